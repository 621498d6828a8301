/*
 * Tests CxpLinkConfiguration, a link profile of link groups. Each group holds a master id, speed,
 * stream packet size and up to four link slots with phy and fk indexes, written and read as XML
 * under a root element named after the profile's kind. ExampleProfile builds a two-link profile,
 * XmlOf renders it, StateOf adds the master phy indexes the XML leaves out, and MessageOf turns a
 * refused load into its message. Together they check byte-exact writing, round trips, the reader's
 * lenient and strict rules, messages and line numbers, and that a refused load changes nothing.
 */
#include "formats/CxpLinkConfiguration.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "ToolRunner.h"

namespace {

using vexa::core::plex::CxpLinkConfiguration;
using vexa::test::Capture;
using vexa::test::Quote;
using vexa::test::ReadFile;
using vexa::test::ScratchDir;
using vexa::test::WriteFile;

// The value a slot reads as when no port was set, and that GetMarkedMasterSlot returns when no
// link is marked master.
constexpr uint32_t kUnset = CxpLinkConfiguration::kUnset;

// The two-link single-camera profile of the format description.
std::shared_ptr<CxpLinkConfiguration> ExampleProfile(const std::string& kind = "cxp") {
  auto profile = CxpLinkConfiguration::Create(kind);
  // The link and group counts are set first, because the per-group setters need a group in range.
  // AccessorChecks shows GetSpeed(0) throwing on a profile with no groups.
  profile->SetLinks(2);
  profile->SetLinkGroupCount(1);
  profile->SetMasterId(0, 1);
  profile->SetSpeed(0, 6250);
  profile->SetStreamPacketSize(0, 4096);
  profile->SetLinkCount(0, 2);
  // Slot i gets phy and fk index i. The written XML then marks slot 0 as master, as the first test
  // expects.
  for (uint32_t slot = 0; slot < 2; ++slot) {
    profile->SetLinkPhyIndex(0, slot, slot);
    profile->SetLinkFkIndex(0, slot, slot);
  }
  return profile;
}

// Renders the profile through WriteXml into a string, the form most comparisons here use.
std::string XmlOf(const CxpLinkConfiguration& profile) {
  std::ostringstream out;
  profile.WriteXml(out);
  return out.str();
}

// Everything the profile holds, master phy indexes included (the XML does not show them).
std::string StateOf(const CxpLinkConfiguration& profile) {
  // Starts from the XML and adds the master phy index of each group, so a change that the XML
  // alone would hide still shows up.
  std::string state = XmlOf(profile);
  for (uint32_t g = 0; g < profile.GetLinkGroupCount(); ++g) {
    state += " master" + std::to_string(profile.GetMasterPhyIndex(g));
  }
  return state;
}

// Returns the runtime_error text of a refused load, or "<no error>", so an unexpected success
// shows plainly in the comparison.
std::string MessageOf(CxpLinkConfiguration& profile, const std::string& xml) {
  try {
    profile.LoadFromString(xml);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(LinkProfile, ExampleIsWrittenLineByLineWithCrLfAndAcceptedByXmllint) {
  ScratchDir dir;
  const auto file = dir / "profile.xml";
  auto profile = ExampleProfile();
  profile->SetFileName(file.string());
  ASSERT_TRUE(profile->Save());
  // Lines end with CR LF and are indented with tabs. Only the master link carries isMaster, and
  // the other link has no such attribute.
  EXPECT_EQ(ReadFile(file),
            "<cxpconfiguration links=\"2\" linkgroups=\"1\">\r\n"
            "\t<linkgroup masterId=\"1\" speed=\"6250\" streampacketsize=\"4096\">\r\n"
            "\t\t<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
            "\t\t<link phyIndex=\"1\" fkIndex=\"1\" linkIndex=\"1\"/>\r\n"
            "\t</linkgroup>\r\n"
            "</cxpconfiguration>\r\n");
  int status = -1;
  // An xmllint exit status of 0 means the written file is well-formed XML. Its messages are merged
  // into the captured output.
  Capture("/usr/bin/xmllint --noout " + Quote(file) + " 2>&1", &status);
  EXPECT_EQ(status, 0);

  auto loaded = CxpLinkConfiguration::Create("cxp");
  loaded->SetFileName(file.string());
  ASSERT_TRUE(loaded->Load()) << loaded->LastError();
  // The loaded profile renders to the same XML, so load and save lose nothing visible.
  EXPECT_EQ(XmlOf(*loaded), XmlOf(*profile));
  EXPECT_EQ(loaded->GetMasterPhyIndex(0), 0u) << "taken from the link marked as master";
  EXPECT_EQ(loaded->GetLinkFkIndex(0, 1), 1u);
}

TEST(LinkProfile, EveryKindRoundTripsThroughItsOwnRootElement) {
  for (const char* kind : {"cxp", "clhs", "cl"}) {
    SCOPED_TRACE(kind);
    auto profile = ExampleProfile(kind);
    // Growing to two groups keeps group 0 from ExampleProfile and adds group 1 with its own
    // settings.
    profile->SetLinkGroupCount(2);
    profile->SetMasterId(1, 9);
    profile->SetSpeed(1, 12500);
    profile->SetStreamPacketSize(1, 8192);
    profile->SetLinkCount(1, 2);
    // Slots 0 and 2 set, slot 1 left unset.
    profile->SetLinkPhyIndex(1, 0, 3);
    profile->SetLinkFkIndex(1, 0, 2);
    profile->SetLinkPhyIndex(1, 2, 2);
    profile->SetLinkFkIndex(1, 2, 3);
    const std::string xml = XmlOf(*profile);
    // rfind(..., 0) returns 0 only when the text starts with the kind's root element, such as
    // "<clhsconfiguration links" for "clhs".
    EXPECT_EQ(xml.rfind(std::string("<") + kind + "configuration links", 0), 0u);

    auto loaded = CxpLinkConfiguration::Create(kind);
    loaded->LoadFromString(xml);
    EXPECT_EQ(XmlOf(*loaded), xml);
    EXPECT_EQ(loaded->GetLinkPhyIndex(1, 2), 2u);
    // Slot 1 of group 1 was never set, and the round trip keeps it unset rather than closing the
    // gap.
    EXPECT_EQ(loaded->GetLinkPhyIndex(1, 1), kUnset);
    // The master phy index of group 1 comes out as 3, the phy index of its slot 0.
    EXPECT_EQ(loaded->GetMasterPhyIndex(1), 3u);
  }
}

TEST(LinkProfile, ReaderRules) {
  auto profile = CxpLinkConfiguration::Create("cxp");
  profile->LoadFromString(
      "<cxpconfiguration links=\"3abc\" linkgroups=\"3\">"
      // A speed that names no bit rate is kept as such; no stream packet size: the default
      // stays; no master: first link is master.
      "<linkgroup speed=\"4000\"><link phyIndex=\"2\" fkIndex=\"0\"/>"
      "<link phyIndex=\"3\" fkIndex=\"1\" isMaster=\"TRUE\"/></linkgroup>"
      // A master link without masterId makes masterId phyIndex + 1.
      "<linkgroup masterId=\"0\" speed=\"3125\" streampacketsize=\" 2048\">"
      "<link phyIndex=\"1\" fkIndex=\"2\" linkIndex=\"1\" isMaster=\"yes\"/></linkgroup>"
      "<other/><linkgroup masterId=\"7\"><link phyIndex=\"0\" fkIndex=\"3\" isMaster=\"Yes\"/>"
      "</linkgroup></cxpconfiguration>");
  // "3abc" reads as 3 because the counts take their leading digits. The ports in
  // PortsArePlainNumbers refuse the same kind of text.
  EXPECT_EQ(profile->GetLinks(), 3u);
  EXPECT_EQ(profile->GetLinkGroupCount(), 3u);
  // The speed 4000 names no bit rate and reads as kUnknownSpeed. The missing stream packet size
  // leaves the default 4096 below.
  EXPECT_EQ(profile->GetSpeed(0), CxpLinkConfiguration::kUnknownSpeed);
  EXPECT_EQ(profile->GetStreamPacketSize(0), 4096u);
  EXPECT_EQ(profile->GetMasterId(0), 0u);
  EXPECT_EQ(profile->GetMasterPhyIndex(0), 2u);
  // isMaster="TRUE" marks no slot, so group 0 has no marked master. Its master phy index, 2, is
  // that of its first link.
  EXPECT_EQ(profile->GetMarkedMasterSlot(0), kUnset);
  // "yes" marks slot 1. The given masterId of 0 is treated like a missing one, so it becomes
  // phyIndex 1 + 1 = 2.
  EXPECT_EQ(profile->GetMarkedMasterSlot(1), 1u);
  EXPECT_EQ(profile->GetMarkedMasterSlot(2), kUnset);
  EXPECT_EQ(profile->GetLinkCount(0), 2u);
  EXPECT_EQ(profile->GetMasterId(1), 2u);
  EXPECT_EQ(profile->GetMasterPhyIndex(1), 1u);
  EXPECT_EQ(profile->GetSpeed(1), 3125u);
  // The leading space in " 2048" is accepted for the stream packet size.
  EXPECT_EQ(profile->GetStreamPacketSize(1), 2048u);
  EXPECT_EQ(profile->GetLinkFkIndex(1, 1), 2u);
  // The only link of group 1 names linkIndex 1 and lands in slot 1, so slot 0 stays unset.
  EXPECT_EQ(profile->GetLinkPhyIndex(1, 0), kUnset);
  // The <other/> element between the groups is skipped. Group 2's "Yes" marks no slot, yet its
  // only link, at phy 0, is the master, and masterId 7 is kept.
  EXPECT_EQ(profile->GetMasterId(2), 7u);
  EXPECT_EQ(profile->GetMasterPhyIndex(2), 0u);
}

TEST(LinkProfile, MalformedProfilesAreRefusedWithTheirMessageAndChangeNothing) {
  const std::string in = " of XML file '<buffer>'";
  const std::string group = "<linkgroup masterId=\"1\">";
  const std::string link = "<link phyIndex=\"0\" fkIndex=\"0\"/>";
  // Deep enough to exhaust the stack of a parser that descends once per element.
  std::string nested;
  // The input is 100000 opening tags, none of them closed, after the root element.
  for (int depth = 0; depth < 100000; ++depth) nested += "<a>";
  // Each case gives the kind, the input and the exact message. Among them: an empty attribute
  // counts as missing, root names are case-sensitive and must match the kind, more than 4 groups
  // or links is refused, and a second group beyond linkgroups="1" is out of bounds.
  struct Case {
    const char* kind;
    std::string xml;
    std::string message;
  } cases[] = {
      {"cxp", "", "XML file is empty: '<buffer>'"},
      {"cxp", " \r\n\t", "Illegal root node found in XML file '<buffer>': "},
      {"cxp", "<cxpConfiguration links=\"1\" linkgroups=\"1\"/>",
       "Illegal root node found in XML file '<buffer>': cxpConfiguration"},
      {"clhs", "<cxpconfiguration links=\"1\" linkgroups=\"1\"/>",
       "Illegal root node found in XML file '<buffer>': cxpconfiguration"},
      {"cxp", "<cxpconfiguration linkgroups=\"1\"/>",
       "Attribute 'links' not found in <cxpconfiguration>" + in},
      {"cl", "<clconfiguration links=\"1\" linkgroups=\"\"/>",
       "Attribute 'linkgroups' not found in <clconfiguration>" + in},
      {"cxp", "<cxpconfiguration links=\"abc\" linkgroups=\"1\"/>",
       "Illegal value of attribute 'links' in <cxpconfiguration>" + in + ": abc"},
      {"cxp", "<cxpconfiguration links=\"1\" linkgroups=\"5\"/>",
       "No more than 4 physical links and linkgroups allowed!"},
      {"cxp",
       "<cxpconfiguration links=\"4\" linkgroups=\"1\">" + group + link + link + link + link +
           link + "</linkgroup></cxpconfiguration>",
       "No more than 4 links per linkgroup allowed!"},
      {"cxp",
       "<cxpconfiguration links=\"2\" linkgroups=\"1\">" + group + link + "</linkgroup>" + group +
           link + "</linkgroup></cxpconfiguration>",
       "link group index out of bounds."},
      {"cxp",
       "<cxpconfiguration links=\"1\" linkgroups=\"1\">" + group +
           "<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"4\"/></linkgroup></cxpconfiguration>",
       "link index out of bounds."},
      {"cxp",
       "<cxpconfiguration links=\"1\" linkgroups=\"1\">" + group +
           "<link fkIndex=\"0\"/></linkgroup></cxpconfiguration>",
       "Attribute 'phyIndex' not found in <link>" + in},
      {"cxp",
       "<cxpconfiguration links=\"1\" linkgroups=\"1\">" + group +
           "<link phyIndex=\"0\" fkIndex=\"x\"/></linkgroup></cxpconfiguration>",
       "Illegal value of attribute 'fkIndex' in <link>" + in + ": x"},
      {"cxp",
       "<cxpconfiguration links=\"1\" linkgroups=\"1\">" + group +
           "<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"-\"/></linkgroup></cxpconfiguration>",
       "Illegal value of attribute 'linkIndex' in <link>" + in + ": -"},
      {"cxp",
       "<cxpconfiguration links=\"1\" linkgroups=\"1\"><linkgroup masterId=\"q\">" + link +
           "</linkgroup></cxpconfiguration>",
       "Illegal value of attribute 'masterId' in <linkgroup>" + in + ": q"},
      {"cxp", "<cxpconfiguration links=\"1\" linkgroups=\"1\">" + nested,
       "Error parsing XML file '<buffer>': too many nested elements"},
      {"cxp",
       "<cxpconfiguration links=\"2\" linkgroups=\"1\">" + group +
           "<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"1\"/>"
           "<link phyIndex=\"1\" fkIndex=\"1\" linkIndex=\"1\"/></linkgroup></cxpconfiguration>",
       "Link index 1 given twice in <linkgroup>" + in},
      {"cxp",
       "<cxpconfiguration links=\"2\" linkgroups=\"1\">" + group +
           "<link phyIndex=\"0\" fkIndex=\"0\" isMaster=\"true\"/>"
           "<link phyIndex=\"1\" fkIndex=\"1\" isMaster=\"1\"/></linkgroup></cxpconfiguration>",
       "More than one master link in <linkgroup>" + in},
  };
  // Each case starts from ExampleProfile of its kind. The state must be the same before and after,
  // so a refused load leaves no partly read groups behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto profile = ExampleProfile(c.kind);
    const std::string before = StateOf(*profile);
    EXPECT_EQ(MessageOf(*profile, c.xml), c.message);
    EXPECT_EQ(StateOf(*profile), before);
  }
  auto profile = ExampleProfile();
  // A root element cut off before its ">" fails inside the XML parser. Only the prefix is checked,
  // because the parser's own text follows it.
  EXPECT_EQ(MessageOf(*profile, "<cxpconfiguration links=\"1\"")
                .rfind("Error parsing XML file '<buffer>': ", 0),
            0u);
}

// A port is a plain decimal number; any other text is refused, never taken for another port or
// for the unset marker (which would leave the group without the link).
TEST(LinkProfile, PortsArePlainNumbers) {
  const std::string in = " of XML file '<buffer>'";
  const auto withLink = [](const std::string& phy, const std::string& fk) {
    return "<cxpconfiguration links=\"1\" linkgroups=\"1\"><linkgroup masterId=\"1\">"
           "<link phyIndex=\"" +
           phy + "\" fkIndex=\"" + fk + "\"/></linkgroup></cxpconfiguration>";
  };
  // The probes are: a sign, 4294967295 (while 4294967294 below is accepted), a value beyond 32
  // bits, surrounding spaces, a plus sign, trailing letters and hex. Each is refused for both
  // attributes, and the message repeats the text as given.
  for (const char* port : {"-1", "4294967295", "99999999999", " 1", "1 ", "+1", "1x", "0x1"}) {
    SCOPED_TRACE(port);
    auto profile = CxpLinkConfiguration::Create("cxp");
    EXPECT_EQ(MessageOf(*profile, withLink(port, "0")),
              "Illegal value of attribute 'phyIndex' in <link>" + in + ": " + port);
    EXPECT_EQ(MessageOf(*profile, withLink("0", port)),
              "Illegal value of attribute 'fkIndex' in <link>" + in + ": " + port);
  }
  auto profile = CxpLinkConfiguration::Create("cxp");
  // Leading zeros are accepted for ports, so "007" reads as 7, unlike SpeedFromString, which
  // refuses "01250".
  profile->LoadFromString(withLink("4294967294", "007"));
  EXPECT_EQ(profile->GetLinkPhyIndex(0, 0), 4294967294u);
  EXPECT_EQ(profile->GetLinkFkIndex(0, 0), 7u);
}

// A Camera Link camera's speed and packet size of 0 are written as "0" and read back as 0, so
// its profile loads back to the same file; an empty speed and a missing packet size still keep
// the defaults.
TEST(LinkProfile, ZeroSpeedAndPacketSizeReadBackAsZero) {
  auto profile = ExampleProfile("cl");
  profile->SetSpeed(0, 0);
  profile->SetStreamPacketSize(0, 0);
  const std::string xml = XmlOf(*profile);
  // Zero is written out as "0" instead of being left empty, which is what lets the profile load
  // back unchanged.
  EXPECT_NE(xml.find("speed=\"0\" streampacketsize=\"0\""), std::string::npos) << xml;
  auto loaded = CxpLinkConfiguration::Create("cl");
  loaded->LoadFromString(xml);
  EXPECT_EQ(loaded->GetSpeed(0), 0u);
  EXPECT_EQ(loaded->GetStreamPacketSize(0), 0u);
  EXPECT_EQ(XmlOf(*loaded), xml);

  auto old = CxpLinkConfiguration::Create("cl");
  old->LoadFromString(
      "<clconfiguration links=\"1\" linkgroups=\"1\"><linkgroup speed=\"\">"
      "<link phyIndex=\"0\" fkIndex=\"0\"/></linkgroup></clconfiguration>");
  // An empty speed falls back to 1250, and the missing stream packet size falls back to 4096.
  EXPECT_EQ(old->GetSpeed(0), 1250u);
  EXPECT_EQ(old->GetStreamPacketSize(0), 4096u);
}

// A failure names the line of the element or the text it concerns, also where the parser writes
// a string terminator over the line end right after a name; the elements read keep their lines.
TEST(LinkProfile, FailuresNameTheirLine) {
  const std::string head = "<cxpconfiguration links=\"2\" linkgroups=\"1\">\r\n";
  const std::string group = "\t<linkgroup\r\nmasterId=\"1\">\r\n";  // lines 2 and 3
  const std::string end = "\t</linkgroup>\r\n</cxpconfiguration>\r\n";
  const struct {
    std::string xml;
    uint32_t line;
  } cases[] = {
      {"\n\n<cxpConfiguration links=\"1\" linkgroups=\"1\"/>", 3},
      {head + group + "\t\t<link\nphyIndex=\"0\" fkIndex=\"0\"/>\r\n\t\t<link\nphyIndex=\"zero\"" +
           " fkIndex=\"1\"/>\r\n" + end,
       6},
      {head + group + "\t\t<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"4\"/>\r\n" + end, 4},
      {head + group + "\t</linkgroup>\r\n<linkgroup/>\r\n</cxpconfiguration>", 5},
      {head + group + "\t\t<link phyIndex=\"0\"", 4},
      {head + "\n\n\t<linkgroup masterId=\"q\"/>", 4},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto profile = ExampleProfile();
    try {
      profile->LoadFromString(c.xml);
      ADD_FAILURE() << "loaded";
    } catch (const vexa::core::plex::LinkProfileError& e) {
      // Only LinkProfileError carries a line. Any other exception leaves the loop uncaught and
      // fails the test.
      EXPECT_EQ(e.Line(), c.line) << e.what();
    }
  }

  auto profile = CxpLinkConfiguration::Create("cxp");
  profile->LoadFromString(head + group + "\t\t<link phyIndex=\"0\" fkIndex=\"0\"/>\r\n\r\n" +
                          "\t\t<link phyIndex=\"1\" fkIndex=\"1\"/>\r\n" + end);
  EXPECT_EQ(profile->GetLine(0), 2u);
  EXPECT_EQ(profile->GetLinkLine(0, 0), 4u);
  EXPECT_EQ(profile->GetLinkLine(0, 1), 6u);
  EXPECT_EQ(profile->GetLinkLine(0, 2), 0u);
  EXPECT_EQ(ExampleProfile()->GetLine(0), 0u);

  ScratchDir dir;
  WriteFile(dir / "cut.xml", head + group);
  profile->SetFileName((dir / "cut.xml").string());
  EXPECT_FALSE(profile->Load());
  EXPECT_EQ(profile->LastErrorLine(), 4u) << profile->LastError();
  profile->SetFileName((dir / "missing.xml").string());
  EXPECT_FALSE(profile->Load());
  // A file that cannot be opened gives no line, so 0.
  EXPECT_EQ(profile->LastErrorLine(), 0u);
}

TEST(LinkProfile, LoadAndSaveReportTheirFailures) {
  ScratchDir dir;
  auto profile = ExampleProfile();
  const std::string before = StateOf(*profile);

  WriteFile(dir / "bad.xml", "<cxpconfiguration links=\"1\" linkgroups=\"9\"/>\r\n");
  profile->SetFileName((dir / "bad.xml").string());
  EXPECT_FALSE(profile->Load());
  // The failed load makes the profile invalid, yet StateOf below shows its content unchanged.
  EXPECT_FALSE(profile->IsValid());
  EXPECT_EQ(profile->LastError(), "No more than 4 physical links and linkgroups allowed!");
  EXPECT_EQ(StateOf(*profile), before);

  profile->SetFileName((dir / "missing.xml").string());
  EXPECT_FALSE(profile->Load());
  EXPECT_EQ(profile->LastError(),
            "Error opening file '" + (dir / "missing.xml").string() + "' for reading!");

  profile->SetFileName(dir.path().string());
  // A folder fails like a missing file, with the same opening message.
  EXPECT_FALSE(profile->Load()) << "a folder is no profile";
  EXPECT_EQ(profile->LastError(), "Error opening file '" + dir.path().string() + "' for reading!");

  WriteFile(dir / "good.xml", XmlOf(*ExampleProfile()));
  profile->SetFileName((dir / "good.xml").string());
  EXPECT_TRUE(profile->Load());
  EXPECT_TRUE(profile->IsValid());

  // /dev/full opens but refuses every write, so Save reports a write error rather than an opening
  // error.
  profile->SetFileName("/dev/full");
  EXPECT_FALSE(profile->Save());
  EXPECT_EQ(profile->LastError(), "Error writing file '/dev/full'!");
  profile->SetFileName((dir / "no-such-folder" / "p.xml").string());
  EXPECT_FALSE(profile->Save());
  // An empty file name makes both Save and Load fail.
  profile->SetFileName("");
  EXPECT_FALSE(profile->Save());
  EXPECT_FALSE(profile->Load());
}

TEST(LinkProfile, AccessorChecks) {
  auto profile = CxpLinkConfiguration::Create("cxp");
  // With no group yet, group 0 is out of range and GetSpeed throws.
  EXPECT_THROW(profile->GetSpeed(0), std::runtime_error);
  // A count of 5 leaves the group count at 0, and a link count of 5 leaves group 3 at 0 links.
  profile->SetLinkGroupCount(5);
  EXPECT_EQ(profile->GetLinkGroupCount(), 0u);
  profile->SetLinkGroupCount(4);
  profile->SetLinkCount(3, 5);
  EXPECT_EQ(profile->GetLinkCount(3), 0u);
  try {
    // Group 3 is in range, but slot 4 is not, since slots run from 0 to 3.
    profile->SetLinkFkIndex(3, 4, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "link index out of bounds.");
  }
  try {
    // Group 4 is checked first, so the group message comes even though slot 4 is also out of
    // range.
    profile->GetLinkPhyIndex(4, 4);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "link group index out of bounds.");
  }
  // A speed that names no bit rate writes as empty text, while 0 writes as "0".
  EXPECT_EQ(CxpLinkConfiguration::SpeedToString(4000), "");
  EXPECT_EQ(CxpLinkConfiguration::SpeedToString(0), "0");
  // SpeedFromString answers 0 for a leading zero, surrounding spaces, letters and empty text
  // alike.
  for (const char* text : {"01250", " 1250", "1250 ", "abc", ""}) {
    EXPECT_EQ(CxpLinkConfiguration::SpeedFromString(text), 0u) << text;
  }
}

}  // namespace
