// The simulated CoaXPress camera: its own packet decoding, bootstrap and feature registers,
// answers per the CoaXPress standard, link configuration, faults and the zipped description.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "SimCameraRegisters.h"
#include "SimDescription.h"
#include "SimHost.h"
#include "vexa_test/InstallTree.h"

using namespace cxp_test;
namespace sim = vexa_sim::cxp;
namespace reg = vexa_sim::cxp::reg;

namespace {

// Test fixture that gives each test a powered camera built with the default setup and its own
// state space.
class SimCameraTest : public ::testing::Test {
 protected:
  // Powering on here matters: ConnectionConfigAndReset shows that an unpowered camera reports rate
  // 0 and returns no acknowledgements.
  SimCameraTest() : camera_(sim::CameraSetup{}, space_) { camera_.SetPowered(true); }
  // Declared before camera_, so it is constructed first and destroyed last; members initialize in
  // declaration order, and camera_ receives it at construction.
  vexa::sim::StateSpace space_;  // where the camera keeps its state
  sim::SimCamera camera_;
};

// Runs the command through popen and returns what it wrote to standard output. Standard error is
// included only when the command redirects it, as the xmllint call does with 2>&1. The exit status
// from pclose is discarded, and a failed popen returns an empty string, which looks the same as a
// command that printed nothing.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace

// Checks the encoder against fixed bytes, then checks a round trip through the decoder and a
// camera.
TEST(SimControlPacket, CommandLayoutsByteForByte) {
  // Untagged read: the CoaXPress standard's example with its published CRC bytes.
  EXPECT_EQ((std::vector<uint8_t>{0x02, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                                  0x00, 0x56, 0x86, 0x5D, 0x6F}),
            sim::EncodeCommand(Read(0, 4)));
  // Tagged write: packet type 0x05, the tag four times, then the body; the CRC covers the body.
  ControlCommand tagged = Write(0x4014, BigEndian(0x00010048));
  tagged.tagged = true;
  tagged.tag = 0x3C;
  const std::vector<uint8_t> bytes = sim::EncodeCommand(tagged);
  const std::vector<uint8_t> head = {0x05, 0x05, 0x05, 0x05, 0x3C, 0x3C, 0x3C, 0x3C, 0x01, 0x00,
                                     0x00, 0x04, 0x00, 0x00, 0x40, 0x14, 0x00, 0x01, 0x00, 0x48};
  // 24 bytes: four type bytes, four tag bytes, a 12-byte body at offsets 8 to 19, and a four-byte
  // CRC at 20 to 23.
  ASSERT_EQ(24u, bytes.size());
  EXPECT_EQ(head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
  // The CRC is zlib crc32 over the body, XORed with all ones, and stored least significant byte
  // first; the uint32_t cast on bytes[23] keeps the shift by 24 out of signed int.
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes.data() + 8, 12)) ^ 0xFFFFFFFFu;
  EXPECT_EQ(crc, bytes[20] | (bytes[21] << 8) | (bytes[22] << 16) | (uint32_t{bytes[23]} << 24));
  const sim::DecodedCommand decoded = sim::DecodeControlCommand(bytes);
  ASSERT_TRUE(decoded.command);
  EXPECT_TRUE(decoded.command->tagged);
  EXPECT_EQ(0x3C, decoded.command->tag);
  EXPECT_EQ(0x4014u, decoded.command->address);

  // A tagged command is answered by a tagged acknowledgement with the same tag; its CRC
  // covers code, size and payload.
  vexa::sim::StateSpace space;
  sim::SimCamera camera{sim::CameraSetup{}, space};
  camera.SetPowered(true);
  ControlCommand read = Read(0, 4);
  read.tagged = true;
  read.tag = 0x3C;
  // Acknowledgements come back as a list because a command can get several, as in InjectedFaults,
  // or none at all.
  const auto acks = camera.HandleCommand(0, sim::EncodeCommand(read));
  ASSERT_EQ(1u, acks.size());
  const std::vector<uint8_t>& ack = acks[0].bytes;
  const std::vector<uint8_t> ackHead = {0x06, 0x06, 0x06, 0x06, 0x3C, 0x3C, 0x3C, 0x3C, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0, 0xA7, 0x9A, 0xE5};
  ASSERT_EQ(24u, ack.size());
  // Four bytes of code 0 follow the tags, then four of size 4; the payload bytes equal the
  // kStandard value from BootstrapRegisters, most significant byte first.
  EXPECT_EQ(ackHead, std::vector<uint8_t>(ack.begin(), ack.begin() + 20));
  // The trailing CRC bytes are left out of the head comparison and are checked only here.
  EXPECT_TRUE(ParseAck(ack).crcOk);
}

TEST_F(SimCameraTest, BootstrapRegisters) {
  struct Case {
    uint32_t address, value;
  } cases[] = {{reg::kStandard, 0xC0A79AE5},
               {reg::kRevision, 0x00020000},
               {reg::kXmlManifestSize, 1},
               {reg::kXmlSchemaVersion, 0x00010100},
               {reg::kXmlUrlAddress, reg::kDescriptionUrl},
               {reg::kDeviceConnectionId, 0},
               {reg::kControlPacketSizeMax, 1024},
               {reg::kConnectionConfig, 0x00010038},
               {reg::kConnectionConfigDefault, 0x00010048},
               {reg::kWidth, 2048},
               {reg::kPixelFormat, 0x01080001}};
  // Streaming the address in hex on failure identifies which case went wrong.
  for (const Case& c : cases) {
    const Ack ack = Exchange(camera_, Read(c.address, 4));
    EXPECT_EQ(0, ack.code) << std::hex << c.address;
    EXPECT_TRUE(ack.crcOk);
    EXPECT_EQ(c.value, Value(ack)) << std::hex << c.address;
  }
  const Ack vendor = Exchange(camera_, Read(reg::kDeviceVendorName, 32));
  // Building the string from the raw pointer stops at the first zero byte, so this check depends
  // on the name being zero-terminated within the 32-byte payload.
  EXPECT_EQ("Vexa Imaging", std::string(reinterpret_cast<const char*>(vendor.payload.data())));
}

// Each refused packet must get exactly one acknowledgement with its own error code and a valid
// CRC.
TEST_F(SimCameraTest, RefusesWhatACameraRefuses) {
  std::vector<uint8_t> badCrc = sim::EncodeCommand(Read(0, 4));
  badCrc.back() ^= 0x40;
  std::vector<uint8_t> badOpcode = sim::EncodeCommand(Read(0, 4));
  // In an untagged packet, byte 4 is the first body byte, right after the four type bytes.
  badOpcode[4] = 0x07;
  // recompute the CRC so only the opcode is wrong
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, badOpcode.data() + 4, 8)) ^ 0xFFFFFFFFu;
  std::memcpy(badOpcode.data() + 12, &crc, 4);
  ControlCommand shortWrite = Write(reg::kWidth, BigEndian(1024));
  // Overriding size after Write leaves the size field disagreeing with the single four-byte value
  // that is actually carried.
  shortWrite.size = 8;  // announces more than it carries
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    uint8_t code;
  } cases[] = {
      {"crc", badCrc, 0x80},
      {"opcode", badOpcode, 0x42},
      {"address", sim::EncodeCommand(Read(0x5000, 4)), 0x40},
      {"read-only", sim::EncodeCommand(Write(reg::kStandard, BigEndian(1))), 0x43},
      {"write-only", sim::EncodeCommand(Read(reg::kAcquisitionStart, 4)), 0x44},
      {"too large", sim::EncodeCommand(Read(reg::kDescriptionFile, 1020)), 0x45},
      {"size", sim::EncodeCommand(shortWrite), 0x46},
      {"data", sim::EncodeCommand(Write(reg::kWidth, BigEndian(17))), 0x41},
  };
  for (const Case& c : cases) {
    // Each packet is sent on connection 0 to the same camera, so earlier cases must not change the
    // state that later cases rely on.
    const auto acks = camera_.HandleCommand(0, c.packet);
    ASSERT_EQ(1u, acks.size()) << c.name;
    const Ack ack = ParseAck(acks[0].bytes);
    EXPECT_EQ(c.code, ack.code) << c.name;
    EXPECT_TRUE(ack.crcOk) << c.name;
  }
}

// The default width is 2048 (see BootstrapRegisters); after offset 512 is set, width 2048 is
// refused with 0x41 and the stored width stays 1024.
TEST_F(SimCameraTest, FeatureRegistersFollowWrites) {
  EXPECT_EQ(0, Exchange(camera_, Write(reg::kWidth, BigEndian(1024))).code);
  EXPECT_EQ(0, Exchange(camera_, Write(reg::kOffsetX, BigEndian(512))).code);
  EXPECT_EQ(0x41, Exchange(camera_, Write(reg::kWidth, BigEndian(2048))).code);  // past the edge
  EXPECT_EQ(1024u, Value(Exchange(camera_, Read(reg::kWidth, 4))));
  // Trigger mode and source follow the trigger selector.
  EXPECT_EQ(
      0, Exchange(camera_, Write(reg::kTriggerModeBase + reg::kTriggerStride, BigEndian(1))).code);
  // Each selector slot has its own register kTriggerStride apart, so writing the second slot
  // leaves the base slot at 0.
  EXPECT_EQ(0u, Value(Exchange(camera_, Read(reg::kTriggerModeBase, 4))));
  EXPECT_EQ(1u, Value(Exchange(camera_, Read(reg::kTriggerModeBase + reg::kTriggerStride, 4))));
  // The write-only start register takes effect immediately: the status then reads 1.
  EXPECT_EQ(0, Exchange(camera_, Write(reg::kAcquisitionStart, BigEndian(1))).code);
  EXPECT_EQ(1u, Value(Exchange(camera_, Read(reg::kAcquisitionStatus, 4))));
}

// Uses its own two-link, initially unpowered camera instead of the fixture's, so the off state can
// be checked first.
TEST_F(SimCameraTest, ConnectionConfigAndReset) {
  sim::CameraSetup setup;
  setup.connectedLinks = 2;
  vexa::sim::StateSpace space;
  sim::SimCamera camera(setup, space);
  EXPECT_EQ(0u, camera.LinkRateMbps(0));  // not powered
  EXPECT_TRUE(camera.HandleCommand(0, sim::EncodeCommand(Read(0, 4))).empty());
  camera.SetPowered(true);
  EXPECT_EQ(3125u, camera.LinkRateMbps(1));
  // With the extra argument 1, the read returns connection id 1, unlike the 0 returned without it
  // in BootstrapRegisters.
  EXPECT_EQ(1u, Value(Exchange(camera, Read(reg::kDeviceConnectionId, 4), 1)));
  EXPECT_EQ(0, Exchange(camera, Write(reg::kMasterHostConnectionId, BigEndian(0x103))).code);
  // The value written without the extra argument reads back the same with it, so the master host
  // id is shared across both paths.
  EXPECT_EQ(0x103u, Value(Exchange(camera, Read(reg::kMasterHostConnectionId, 4), 1)));
  // One link at 6250: acknowledged at the old rate, then link 1 goes dark.
  EXPECT_EQ(0, Exchange(camera, Write(reg::kConnectionConfig, BigEndian(0x00010048))).code);
  EXPECT_EQ(6250u, camera.LinkRateMbps(0));
  EXPECT_EQ(0u, camera.LinkRateMbps(1));
  // A different value for the same register is refused with code 0x41.
  EXPECT_EQ(0x41, Exchange(camera, Write(reg::kConnectionConfig, BigEndian(0x00040048))).code);
  // ConnectionReset is never acknowledged and restores the discovery state.
  EXPECT_TRUE(
      camera.HandleCommand(0, sim::EncodeCommand(Write(reg::kConnectionReset, BigEndian(1))))
          .empty());
  // After the reset, link 1 again reports 3125 and the master host id reads 0 again.
  EXPECT_EQ(3125u, camera.LinkRateMbps(1));
  EXPECT_EQ(0u, Value(Exchange(camera, Read(reg::kMasterHostConnectionId, 4))));
}

TEST_F(SimCameraTest, InjectedFaults) {
  // Asks for two wait acknowledgements carrying 100 before the final one, so three come back.
  camera_.InjectFault(sim::CameraFault::kWait, 2, 100);
  auto acks = camera_.HandleCommand(0, sim::EncodeCommand(Write(reg::kGain, BigEndian(0))));
  ASSERT_EQ(3u, acks.size());
  EXPECT_EQ(0x04, ParseAck(acks[0].bytes).code);
  EXPECT_EQ(100u, Value(ParseAck(acks[0].bytes)));
  // Delays increase: the second wait arrives before 100 ms and the final answer after it.
  EXPECT_LT(acks[1].delayMs, 100u);
  EXPECT_EQ(0x01, ParseAck(acks[2].bytes).code);  // final, after waits
  EXPECT_GT(acks[2].delayMs, acks[1].delayMs);

  // A count of 1 limits the fault to one command, so the next read is answered normally.
  camera_.InjectFault(sim::CameraFault::kSilence, 1, 0);
  EXPECT_TRUE(camera_.HandleCommand(0, sim::EncodeCommand(Read(0, 4))).empty());
  EXPECT_EQ(1u, camera_.HandleCommand(0, sim::EncodeCommand(Read(0, 4))).size());

  camera_.InjectFault(sim::CameraFault::kErrorAck, 1, 0x41);
  EXPECT_EQ(0x41, Exchange(camera_, Read(0, 4)).code);
  camera_.InjectFault(sim::CameraFault::kMalformed, 1, 0);
  // After the single malformed answer, the camera answers normally again.
  EXPECT_FALSE(Exchange(camera_, Read(0, 4)).crcOk);  // length fits no form
  EXPECT_EQ(0, Exchange(camera_, Read(0, 4)).code);
}

// The camera serves its description zipped at the address its "Local:" URL names; unzip
// (an independent reader) extracts the XML that the project ships, and xmllint accepts it.
TEST_F(SimCameraTest, ServesZippedDescription) {
  const Ack urlAck = Exchange(camera_, Read(reg::kDescriptionUrl, 128));
  const std::string url(reinterpret_cast<const char*>(urlAck.payload.data()));
  char name[64] = {};
  unsigned address = 0, length = 0;
  // The name is taken up to the ';' (at most 63 characters, to fit the 64-byte buffer), then two
  // hex numbers; all three conversions must succeed.
  ASSERT_EQ(3, std::sscanf(url.c_str(), "Local:%63[^;];%x;%x", name, &address, &length)) << url;
  EXPECT_STREQ("VexaSimCxpCamera.zip", name);
  std::vector<uint8_t> zip;
  // Reads at most 512 bytes at a time, staying well below the 1020 bytes refused as too large; for
  // example, length 1300 gives reads of 512, 512 and 276 at offsets 0, 512 and 1024.
  for (unsigned at = 0; at < length; at += 512) {
    const Ack part = Exchange(camera_, Read(address + at, std::min(512u, length - at)));
    ASSERT_EQ(0, part.code);
    zip.insert(zip.end(), part.payload.begin(), part.payload.end());
  }
  const vexa_test::TemporaryFolder folder("cxp-description");
  const std::string path = folder / "description.zip";
  // The temporary stream is flushed and closed at the end of this statement, before unzip reads
  // the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  // unzip -t tests the archive and must report "No errors detected".
  EXPECT_NE(std::string::npos, Shell("/usr/bin/unzip -t " + path).find("No errors detected"));
  const std::string xml = Shell("/usr/bin/unzip -p " + path + " VexaSimCxpCamera.xml");
  std::ifstream source(std::string(getenv("VEXA_SOURCE_DIR")) +
                       "/Platform/vexa_hal/cxp/camera/VexaSimCxpCamera.xml");
  std::stringstream expected;
  expected << source.rdbuf();
  EXPECT_EQ(expected.str(), xml);
  // The camera's in-memory XML must match the shipped file too, so the zipped copy and the direct
  // one agree.
  EXPECT_EQ(expected.str(), sim::CameraDescriptionXml());
  // xmllint --noout prints nothing for well-formed input; merging stderr makes any complaint show
  // up as non-empty output.
  EXPECT_EQ("", Shell("/usr/bin/unzip -p " + path + " | /usr/bin/xmllint --noout - 2>&1"));
}
