// A simulated Camera Link HS board opened through the HAL stand-in, its registers addressed by
// the names of its design, and GenCP messages built and taken apart byte by byte as they
// travel over the X-Core command channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "profile/DesignProfile.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

// The type is left incomplete; the test only passes the handle to the C functions below.
struct VHalDevice;
extern "C" {
VHalDevice* VHalInitDevice(uint32_t boardIndex, int32_t* status);
int32_t VHalFreeDevice(VHalDevice* device);
int32_t VHalRegisterWrite(VHalDevice* device, uint32_t address, uint64_t value);
int32_t VHalRegisterRead(VHalDevice* device, uint32_t address, uint64_t* value);
}

namespace clhs_sim_test {

using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// Byte i goes into bits 8*(i%4) of word i/4, so the packing is little-endian and the last word is
// zero-padded. For example, 5 bytes give 2 words, and the second word holds only byte 4 in its low
// bits.
inline Words ToWords(const Bytes& bytes) {
  Words words((bytes.size() + 3) / 4, 0);
  for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}
// Each word always gives back 4 bytes, so padding added by ToWords comes back as trailing zeros,
// and the length is rounded up to a multiple of four.
inline Bytes ToBytes(const Words& words) {
  Bytes bytes;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return bytes;
}
// The low `size` bytes are appended most significant first. For example, Put(b, 0x0802, 2) appends
// 0x08, 0x02.
inline void Put(Bytes& b, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A GenCP command: prefix, flags, command id, length, request id, address, body.
inline Words Command(uint16_t flags, uint16_t id, uint16_t requestId, uint64_t address,
                     const Bytes& body) {
  // This fixed eight-byte prefix comes before the fields, and ParseAck skips the same 8 bytes.
  // Flags, id, length and request id then take bytes 8 to 15, the address bytes 16 to 23, and the
  // body starts at byte 24.
  Bytes b = {0x40, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  Put(b, flags, 2);
  Put(b, id, 2);
  // The length counts the 8-byte address plus the body; ReadMem's 4-byte body gives 12.
  Put(b, 8 + body.size(), 2);
  Put(b, requestId, 2);
  Put(b, address, 8);
  b.insert(b.end(), body.begin(), body.end());
  return ToWords(b);
}
inline Words ReadMem(uint16_t requestId, uint64_t address, uint16_t length,
                     uint16_t flags = 0x4000) {
  Bytes body;
  // The read body is two zero bytes followed by the requested length, both big-endian.
  Put(body, 0, 2);
  Put(body, length, 2);
  return Command(flags, 0x0800, requestId, address, body);
}
inline Words WriteMem(uint16_t requestId, uint64_t address, const Bytes& data) {
  return Command(0x4000, 0x0802, requestId, address, data);
}

struct Ack {
  uint16_t status = 0, command = 0, length = 0, requestId = 0;
  Bytes payload;
  // The number of words received is kept, so a short answer can be recognised even though its
  // other fields stay zero.
  size_t words = 0;
};
inline Ack ParseAck(const Words& words) {
  Ack ack;
  ack.words = words.size();
  const Bytes b = ToBytes(words);
  // An answer shorter than four words leaves every field zero and the payload empty. A zero
  // command also ends the loop in Exchange.
  if (b.size() < 16) return ack;
  // The fields are read big-endian from the same byte positions where Command writes flags, id,
  // length and request id; in an answer, the first of these is the status.
  ack.status = static_cast<uint16_t>(b[8] << 8 | b[9]);
  ack.command = static_cast<uint16_t>(b[10] << 8 | b[11]);
  ack.length = static_cast<uint16_t>(b[12] << 8 | b[13]);
  ack.requestId = static_cast<uint16_t>(b[14] << 8 | b[15]);
  // The payload is everything after byte 16, including padding from the last word, so it can be
  // longer than `length`.
  ack.payload.assign(b.begin() + 16, b.end());
  return ack;
}
inline uint32_t Big32(const Bytes& b, size_t at = 0) {
  // The caller must make sure that at + 4 does not exceed the size.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

class ClhsSimBoard {
 public:
  // `type`: board type name; `keys`: further lines of the board's section.
  explicit ClhsSimBoard(const std::string& keys = "", const std::string& type = "TB-1200-CLHS-x2",
                        const std::string& design = "") {
    const vexa_test::TemporaryFolder folder("clhs-sim-boards");
    const std::string file = folder / "boards.txt";
    const std::string section = "[board]\ntype = " + type + "\n" +
                                (design.empty() ? "" : "design = " + design + "\n") + keys + "\n";
    vexa_test::WriteTextFile(file, section);
    // The written file holds one board section, so the configuration must report exactly one
    // board.
    EXPECT_EQ(1, VexaSimConfigure(file.c_str())) << VexaSimLastError();
    // An explicit design name wins. Otherwise the PHY board type uses clhs_x2_phy, and every other
    // type uses clhs_x2.
    const std::string name = !design.empty()                 ? design
                             : type == "TB-1200-CLHS-x2-PHY" ? "clhs_x2_phy"
                                                             : "clhs_x2";
    std::string error;
    auto profile = vexa::sim::DesignProfile::Load(
        std::string(std::getenv("VEXA_STAGE_DIR")) + "/bin/designs/" + name + ".design", error);
    EXPECT_TRUE(profile.has_value()) << error;
    design_ = std::move(profile);
    int32_t status = 0;
    // Index 0 is the single board configured above.
    device_ = VHalInitDevice(0, &status);
    EXPECT_NE(nullptr, device_) << status;
  }
  ~ClhsSimBoard() {
    if (device_ != nullptr) VHalFreeDevice(device_);
  }

  // An unknown name, or a profile that failed to load, gives 0, which Read and Write report as a
  // failure.
  uint32_t Address(const std::string& name) const { return design_ ? design_->AddressOf(name) : 0; }
  uint64_t Read(const std::string& name) {
    uint64_t value = 0;
    EXPECT_NE(0u, Address(name)) << name;
    EXPECT_EQ(0, VHalRegisterRead(device_, Address(name), &value)) << name;
    return value;
  }
  void Write(const std::string& name, uint64_t value) {
    EXPECT_NE(0u, Address(name)) << name;
    EXPECT_EQ(0, VHalRegisterWrite(device_, Address(name), value)) << name;
  }
  static std::string Reg(const char* base, uint32_t channel) {
    return base + std::to_string(channel);
  }

  // Releases the channel's X-Core from its power-up reset.
  void ReleaseXCore(uint32_t channel) { Write(Reg("ClhsControlCoreReset_", channel), 0); }

  // Writes the words and the send command; returns the transmit status read afterwards.
  uint64_t Send(uint32_t channel, const Words& words) {
    for (uint32_t w : words) Write(Reg("ClhsTxCmdData_", channel), w);
    // After the data words comes 0x81, the same command value the X-Core send test expects.
    Write(Reg("ClhsTxCmdCommand_", channel), 0x81);
    return Read(Reg("ClhsTxCmdStatus_", channel));
  }
  // Reads one message the way the host does: status bit 0, then words while bit 7 is set.
  // Returns the words; `status` gets the first status read.
  Words Receive(uint32_t channel, uint64_t* status = nullptr) {
    Words message;
    uint64_t s = Read(Reg("ClhsRxCmdStatus_", channel));
    if (status != nullptr) *status = s;
    // Nothing is read when bit 0 is clear or bit 24 is set; `status` still receives the value, so
    // the caller can tell these cases apart.
    if (!(s & 0x1) || (s & 0x1000000)) return message;
    while (s & 0x80) {
      const uint64_t data = Read(Reg("ClhsRxCmdData_", channel));
      // Only entries with bit 32 set are kept, as their low 32 bits. The status is read again
      // after each entry, and the loop ends when bit 7 clears.
      if (data >> 32 & 1) message.push_back(static_cast<uint32_t>(data));
      s = Read(Reg("ClhsRxCmdStatus_", channel));
    }
    return message;
  }
  // One command and its final acknowledge (pending acknowledges skipped).
  Ack Exchange(uint32_t channel, const Words& command) {
    // Bit 1 of the transmit status must be clear after the send.
    EXPECT_EQ(0u, Send(channel, command) & 0x2);
    Ack ack;
    do {
      ack = ParseAck(Receive(channel));
    } while (ack.command == 0x0805);
    return ack;
  }
  std::string ReadString(uint32_t channel, uint64_t address) {
    // Sixty-four bytes are read with request id 7. The text ends at the first zero byte or at the
    // end of the payload, so strnlen never reads past it.
    const Ack ack = Exchange(channel, ReadMem(7, address, 64));
    const char* text = reinterpret_cast<const char*>(ack.payload.data());
    return std::string(text, strnlen(text, ack.payload.size()));
  }

 private:
  std::optional<vexa::sim::DesignProfile> design_;
  VHalDevice* device_ = nullptr;
};

}  // namespace clhs_sim_test
