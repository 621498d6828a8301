/*
 * Builds a synthetic register description XML of roughly a requested size for benchmarks.
 * GenerateDescription writes a fixed header, an empty root category and two constant integers,
 * then calls FeatureBlock until the text reaches the target size. Writer holds the seeded random
 * generator and the growing text, so the same seed and size give the same output. Every block
 * takes fresh register addresses from one counter passed by reference. The root category's
 * pFeature list is spliced in afterwards at a saved offset, because the number of blocks is known
 * only once the loop ends.
 */
#include "DescriptionGenerator.h"

#include <cstdint>
#include <random>

namespace genapi_bench {
namespace {

// Wraps a std::mt19937 and the output text, so every random choice and every appended line goes
// through one shared object in a fixed order.
class Writer {
 public:
  explicit Writer(unsigned seed) : random_(seed) {}

  std::string& Text() { return text_; }

  // A line of prose like the tool tips and descriptions of real files.
  std::string Prose(int minWords, int maxWords) {
    static const char* const kWords[] = {
        "the",         "camera", "sensor", "value",    "register", "selected", "when",
        "enables",     "pixel",  "format", "exposure", "trigger",  "line",     "of",
        "controls",    "in",     "device", "image",    "width",    "height",   "mode",
        "counter",     "timer",  "output", "input",    "signal",   "this",     "feature",
        "acquisition", "stream", "gain",   "black",    "level",    "and",      "is"};
    std::uniform_int_distribution<int> count(minWords, maxWords);
    // The index runs from 0 to the last entry of kWords, inclusive at both ends as
    // uniform_int_distribution requires.
    std::uniform_int_distribution<size_t> word(0, sizeof kWords / sizeof kWords[0] - 1);
    std::string prose;
    // The word count is drawn once, when the loop starts; each word after the first gets a leading
    // space.
    for (int i = count(random_); i > 0; --i) {
      if (!prose.empty()) prose += ' ';
      prose += kWords[word(random_)];
    }
    // Capitalises the first word by shifting its first letter; this works because every entry of
    // kWords starts with a lowercase ASCII letter, and all callers pass minWords of at least 3, so
    // the string is never empty here.
    prose[0] = static_cast<char>(prose[0] - 'a' + 'A');
    return prose + ".";
  }

  // Both bounds are inclusive, so Between(0, 3) yields 0, 1, 2 or 3.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void Line(int indent, const std::string& line) {
    // Each indent level adds two spaces.
    text_.append(static_cast<size_t>(indent) * 2, ' ');
    text_ += line;
    text_ += '\n';
  }
  void Element(int indent, const std::string& name, const std::string& value) {
    Line(indent, "<" + name + ">" + value + "</" + name + ">");
  }
  // Writes the ToolTip, Description, DisplayName and Visibility children that most feature nodes
  // share, drawing one random visibility of the four.
  void Common(int indent, const std::string& name) {
    Element(indent, "ToolTip", Prose(6, 14));
    Element(indent, "Description", Prose(12, 40));
    Element(indent, "DisplayName", name);
    static const char* const kVisibility[] = {"Beginner", "Expert", "Guru", "Invisible"};
    Element(indent, "Visibility", kVisibility[Between(0, 3)]);
  }

 private:
  std::mt19937 random_;
  std::string text_;
};

// Builds uppercase hex by prepending the lowest nibble each round; the do-while makes 0 come out
// as "0x0", and 0x5000 gives "0x5000".
std::string Hex(uint64_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return "0x" + digits;
}

// One block of features: a category and about fifty nodes around it.
void FeatureBlock(Writer& w, int block, uint64_t& address) {
  const std::string b = std::to_string(block);
  const std::string capabilities = "Block" + b + "Capabilities";
  w.Line(1, "<!-- ===== Block " + b + ": " + w.Prose(3, 6) + " ===== -->");
  w.Line(1, "<Group Comment=\"Block " + b + "\">");
  w.Line(2, "<Category Name=\"Block" + b + "Control\" NameSpace=\"Standard\">");
  w.Common(3, "Block " + b + " Control");
  for (int f = 0; f < 8; ++f) w.Element(3, "pFeature", "Block" + b + "Feature" + std::to_string(f));
  w.Element(3, "pFeature", "Block" + b + "Selector");
  w.Element(3, "pFeature", "Block" + b + "Mode");
  w.Element(3, "pFeature", "Block" + b + "Ratio");
  w.Element(3, "pFeature", "Block" + b + "Execute");
  w.Element(3, "pFeature", "Block" + b + "Name");
  w.Line(2, "</Category>");

  // Capability flags: a StructReg addressed by an inline IntSwissKnife.
  w.Line(2, "<StructReg Comment=\"" + capabilities + "\">");
  w.Line(3, "<IntSwissKnife Name=\"" + capabilities + "Address\">");
  w.Line(4, "<pVariable Name=\"BASE\">CapabilitiesBase</pVariable>");
  // Each block reads its own capability word: block 3 gives "BASE + 0xC", four bytes past block 2.
  // With CapabilitiesBase at 0x4000, these words stay below 0x5000 while there are fewer than 1024
  // blocks.
  w.Element(4, "Formula", "BASE + " + Hex(4u * static_cast<unsigned>(block)));
  w.Line(3, "</IntSwissKnife>");
  w.Element(3, "Length", "4");
  w.Element(3, "AccessMode", "RO");
  w.Element(3, "pPort", "Device");
  w.Element(3, "Cachable", "WriteThrough");
  w.Element(3, "Endianess", "BigEndian");
  for (int f = 0; f < 8; ++f) {
    const std::string n = std::to_string(f);
    w.Line(3, "<StructEntry Name=\"Block" + b + "Feature" + n + "Implemented\">");
    w.Element(4, "ToolTip", w.Prose(4, 8));
    // Implemented flags use bits 31 down to 24 and Available flags use bits 23 down to 16, so the
    // two sets of flags never share a bit.
    w.Element(4, "Bit", std::to_string(31 - f));
    w.Line(3, "</StructEntry>");
    w.Line(3, "<StructEntry Name=\"Block" + b + "Feature" + n + "Available\">");
    w.Element(4, "Bit", std::to_string(23 - f));
    w.Line(3, "</StructEntry>");
  }
  w.Line(2, "</StructReg>");

  // The selector and the features it selects.
  w.Line(2, "<Enumeration Name=\"Block" + b + "Selector\" NameSpace=\"Standard\">");
  w.Common(3, "Block " + b + " Selector");
  for (int f = 0; f < 8; ++f)
    w.Element(3, "pSelected", "Block" + b + "Feature" + std::to_string(f));
  for (int e = 0; e < 4; ++e) {
    const std::string n = std::to_string(e);
    w.Line(3, "<EnumEntry Name=\"Unit" + n + "\" NameSpace=\"Standard\">");
    w.Element(4, "ToolTip", w.Prose(4, 10));
    w.Element(4, "DisplayName", "Unit " + n);
    w.Element(4, "Value", n);
    w.Line(3, "</EnumEntry>");
  }
  w.Element(3, "pValue", "Block" + b + "SelectorReg");
  w.Line(2, "</Enumeration>");
  w.Line(2, "<IntReg Name=\"Block" + b + "SelectorReg\">");
  w.Element(3, "Address", Hex(address));
  // The selector register occupies four bytes.
  address += 4;
  for (const char* line : {"<Length>4</Length>", "<AccessMode>RW</AccessMode>",
                           "<pPort>Device</pPort>", "<Cachable>WriteThrough</Cachable>",
                           "<Sign>Unsigned</Sign>", "<Endianess>BigEndian</Endianess>"})
    w.Line(3, line);
  w.Line(2, "</IntReg>");

  for (int f = 0; f < 8; ++f) {
    const std::string name = "Block" + b + "Feature" + std::to_string(f);
    w.Line(2, "<Integer Name=\"" + name + "\" NameSpace=\"Custom\">");
    w.Common(3, name);
    w.Element(3, "pIsImplemented", name + "Implemented");
    w.Element(3, "pIsAvailable", name + "Available");
    w.Element(3, "pIsLocked", "TLParamsLocked");
    w.Element(3, "pValue", name + "Reg");
    w.Element(3, "pMin", name + "Min");
    w.Element(3, "pMax", name + "Max");
    // Inc is a power of two from 1 to 16.
    w.Element(3, "Inc", std::to_string(1 << w.Between(0, 4)));
    w.Element(3, "Representation", "Linear");
    w.Line(2, "</Integer>");
    w.Line(2, "<IntReg Name=\"" + name + "Reg\">");
    w.Element(3, "Address", Hex(address));
    // With Offset 4 and selector values 0 to 3, the register's address moves by four bytes per
    // selected unit. Four units times four bytes is 16, which is why the counter advances by 16
    // here.
    w.Line(3, "<pIndex Offset=\"4\">Block" + b + "SelectorReg</pIndex>");
    address += 16;
    for (const char* line : {"<Length>4</Length>", "<AccessMode>RW</AccessMode>",
                             "<pPort>Device</pPort>", "<Cachable>WriteThrough</Cachable>",
                             "<Sign>Unsigned</Sign>", "<Endianess>BigEndian</Endianess>"})
      w.Line(3, line);
    // Ties this register's cache to the selector register, so a cached value is dropped when the
    // selector is written.
    w.Element(3, "pInvalidator", "Block" + b + "SelectorReg");
    w.Line(2, "</IntReg>");
    for (const char* limit : {"Min", "Max"}) {
      w.Line(2, "<IntReg Name=\"" + name + limit + "\">");
      w.Element(3, "Visibility", "Invisible");
      w.Element(3, "Address", Hex(address));
      address += 4;
      for (const char* line : {"<Length>4</Length>", "<AccessMode>RO</AccessMode>",
                               "<pPort>Device</pPort>", "<Cachable>NoCache</Cachable>",
                               "<Sign>Unsigned</Sign>", "<Endianess>BigEndian</Endianess>"})
        w.Line(3, line);
      w.Line(2, "</IntReg>");
    }
  }

  // An enumeration with many entries, each guarded by a flag.
  const int entries = w.Between(12, 30);
  w.Line(2, "<Enumeration Name=\"Block" + b + "Mode\" NameSpace=\"Standard\">");
  w.Common(3, "Block " + b + " Mode");
  for (int e = 0; e < entries; ++e) {
    const std::string n = std::to_string(e);
    w.Line(3, "<EnumEntry Name=\"Mode" + n + "\" NameSpace=\"Custom\">");
    w.Element(4, "ToolTip", w.Prose(4, 12));
    w.Element(4, "Description", w.Prose(8, 20));
    w.Element(4, "DisplayName", "Mode " + n);
    w.Element(4, "pIsImplemented", "Block" + b + "Feature" + std::to_string(e % 8) + "Implemented");
    w.Element(4, "Value", std::to_string(e));
    w.Line(3, "</EnumEntry>");
  }
  w.Element(3, "pValue", "Block" + b + "ModeReg");
  w.Line(2, "</Enumeration>");
  w.Line(2, "<IntReg Name=\"Block" + b + "ModeReg\">");
  w.Element(3, "Address", Hex(address));
  address += 4;
  for (const char* line :
       {"<Length>4</Length>", "<AccessMode>RW</AccessMode>", "<pPort>Device</pPort>",
        "<Sign>Unsigned</Sign>", "<Endianess>BigEndian</Endianess>"})
    w.Line(3, line);
  w.Line(2, "</IntReg>");

  // A float through a converter, with a table of alternatives in its formula.
  std::string table;
  std::string closing;
  // Builds a nested conditional: alternative 0 adds "(MODE = 0) ? 1.5 : (", and so on up to 11.
  // The chain ends with "1" and twelve closing parentheses, so a MODE outside 0 to 11 yields 1.
  for (int alternative = 0; alternative < 12; ++alternative) {
    table += "(MODE = " + std::to_string(alternative) + ") ? " + std::to_string(alternative + 1) +
             ".5 : (";
    closing += ")";
  }
  table += "1" + closing;
  w.Line(2, "<Float Name=\"Block" + b + "Ratio\" NameSpace=\"Custom\">");
  w.Common(3, "Block " + b + " Ratio");
  w.Element(3, "pValue", "Block" + b + "RatioConverter");
  w.Element(3, "Min", "0.0");
  w.Element(3, "Max", "1000.0");
  w.Element(3, "Unit", "dB");
  w.Line(2, "</Float>");
  w.Line(2, "<Converter Name=\"Block" + b + "RatioConverter\">");
  w.Line(3, "<pVariable Name=\"MODE\">Block" + b + "ModeReg</pVariable>");
  // Writing scales the value by 16; FormulaFrom divides by 16 and multiplies by the factor chosen
  // from the MODE table.
  w.Element(3, "FormulaTo", "FROM * 16");
  w.Element(3, "FormulaFrom", "TO / 16 * " + table);
  w.Element(3, "pValue", "Block" + b + "Feature0Reg");
  w.Line(2, "</Converter>");

  w.Line(2, "<Command Name=\"Block" + b + "Execute\" NameSpace=\"Standard\">");
  w.Common(3, "Block " + b + " Execute");
  w.Element(3, "pIsAvailable", "Block" + b + "Feature1Available");
  w.Element(3, "pValue", "Block" + b + "ModeReg");
  w.Element(3, "CommandValue", "1");
  w.Line(2, "</Command>");
  w.Line(2, "<StringReg Name=\"Block" + b + "Name\" NameSpace=\"Custom\">");
  w.Common(3, "Block " + b + " Name");
  w.Element(3, "Address", Hex(address));
  // The string register reserves 32 bytes, matching its Length.
  address += 32;
  for (const char* line :
       {"<Length>32</Length>", "<AccessMode>RO</AccessMode>", "<pPort>Device</pPort>"})
    w.Line(3, line);
  w.Line(2, "</StringReg>");
  // The Enable boolean is not listed in the block's category, so the category lists only the other
  // block features.
  w.Line(2, "<Boolean Name=\"Block" + b + "Enable\">");
  w.Common(3, "Block " + b + " Enable");
  w.Element(3, "pValue", "Block" + b + "ModeReg");
  w.Element(3, "OnValue", "1");
  w.Element(3, "OffValue", "0");
  w.Line(2, "</Boolean>");
  w.Line(1, "</Group>");
}

}  // namespace

std::string GenerateDescription(size_t targetBytes, unsigned seed) {
  Writer w(seed);
  std::string& text = w.Text();
  // The size check runs before each block, so the final text overshoots targetBytes by up to one
  // block plus the trailer; the extra reserved space absorbs some of that growth.
  text.reserve(targetBytes + 64 * 1024);
  text +=
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<RegisterDescription ModelName=\"Generated\" VendorName=\"Bench\" ToolTip=\"Generated\"\n"
      "    StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\"\n"
      "    SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" "
      "SubMinorVersion=\"0\"\n"
      "    ProductGuid=\"0\" VersionGuid=\"0\" "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\"\n"
      "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  w.Line(1, "<Category Name=\"Root\" NameSpace=\"Standard\">");
  // Marks the position just after the opening Root tag, where the collected pFeature lines are
  // inserted later. Appending lines after this offset leaves it valid.
  const size_t rootFeatures = text.size();
  w.Line(1, "</Category>");
  w.Line(1, "<Integer Name=\"CapabilitiesBase\"><Value>0x4000</Value></Integer>");
  w.Line(1, "<Integer Name=\"TLParamsLocked\" NameSpace=\"Standard\"><Value>0</Value></Integer>");
  std::string features;
  // Register addresses start at 0x5000 and only increase as blocks consume them.
  uint64_t address = 0x5000;
  int block = 0;
  // A target smaller than the header gives zero blocks and an empty Root category.
  while (text.size() < targetBytes) {
    FeatureBlock(w, block, address);
    features += "    <pFeature>Block" + std::to_string(block) + "Control</pFeature>\n";
    ++block;
  }
  // Insertion happens after the loop because the list of block categories is complete only then.
  text.insert(rootFeatures, features);
  w.Line(1, "<Port Name=\"Device\" NameSpace=\"Standard\"/>");
  text += "</RegisterDescription>\n";
  return text;
}

}  // namespace genapi_bench
