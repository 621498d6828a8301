/*
 * Simulates a Camera Link HS camera that answers GenCP ReadMem and WriteMem commands arriving as
 * X-Core word messages. The constructor packs the memory map's regions back to back into one byte
 * run of the state space, so all programs on the board share one camera memory. Handle unpacks a
 * message to bytes, spends the caller's fault counts, dispatches to ReadMem or WriteMem and packs
 * the acknowledges back into words. A GenCP write to the hotplug register reaches AfterWrite,
 * which applies the selected configuration and starts the window Relinking reports.
 */
#include "ClhsSimCamera.h"

#include <algorithm>
#include <cstring>

#include "ClhsSimDescription.h"

namespace vexa_sim::clhs {
namespace {

// GenCP command ids and statuses.
constexpr uint16_t kReadMem = 0x0800;
constexpr uint16_t kReadMemAck = 0x0801;
constexpr uint16_t kWriteMem = 0x0802;
constexpr uint16_t kWriteMemAck = 0x0803;
constexpr uint16_t kPendingAck = 0x0805;
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusInvalidHeader = 0x800E;
constexpr uint16_t kFlagAckRequested = 0x4000;
constexpr uint16_t kFlagResend = 0x8000;
constexpr uint32_t kMaxReadLength = 1024;

// The two prefix words that open every message on the X-Core.
constexpr uint8_t kPrefix[8] = {0x40, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

// Camera memory map.
constexpr uint64_t kBootstrapBase = 0x0000;
constexpr uint64_t kBootstrapSize = 0x0300;
constexpr uint64_t kUserNameAddress = 0x0184;
constexpr uint64_t kHeartbeatAddress = 0x01E8;
constexpr uint64_t kLinkBase = 0x10000;
constexpr uint64_t kLinkSize = 0x0180;
constexpr uint64_t kDeviceIdAddress = 0x10000;
constexpr uint64_t kLinkIndexAddress = 0x10004;
constexpr uint64_t kCurrentConfigAddress = 0x10010;
constexpr uint64_t kSelectConfigAddress = 0x10014;
constexpr uint64_t kConfigCountAddress = 0x10018;
constexpr uint64_t kConfigTableAddress = 0x1001C;
constexpr uint64_t kHotplugAddress = 0x10174;
constexpr uint64_t kUserRegisterBase = 0x11000;
constexpr uint64_t kUserRegisterSize = 0x40;
constexpr uint64_t kManifestBase = 0x20000;
constexpr uint64_t kDescriptionBase = 0x21000;
// Plain read-write memory, large enough for transfers of many GenCP messages.
constexpr uint64_t kScratchBase = 0x100000;
constexpr uint64_t kScratchSize = 0x20000;
constexpr uint32_t kMaxResponseTimeMs = 100;

// Device configurations offered: one word per kind the grabber knows (A, B and C fields).
constexpr uint64_t kConfigurations[] = {0x0000000100000000ull, 0x0000000800000000ull,
                                        0x0000100000000000ull};

// Reads two bytes most significant first, e.g. 0x12 0x34 gives 0x1234.
uint16_t Big16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint64_t Big64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = value << 8 | b[at + i];
  return value;
}
// Stores the low `size` bytes of value most significant first and drops higher bits: size 2 with
// 0x12345 stores 0x23 0x45.
void PutBig(std::vector<uint8_t>& b, size_t at, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// Message words carry the byte stream in ascending address order of little-endian words.
std::vector<uint8_t> ToBytes(const Message& words) {
  // Byte i comes from bits 8*(i%4) of word i/4, so the word 0x04030201 yields bytes 01 02 03 04;
  // ToWords below is the inverse and zero-pads a partial last word.
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return bytes;
}
Message ToWords(const std::vector<uint8_t>& bytes) {
  Message words((bytes.size() + 3) / 4, 0);
  for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}

// Layout: the prefix, then big-endian status, acknowledge id, payload length and request id at
// bytes 8, 10, 12 and 14, then the payload from byte 16.
Message Acknowledge(uint16_t status, uint16_t command, uint16_t requestId,
                    const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes(16 + payload.size());
  std::memcpy(bytes.data(), kPrefix, sizeof kPrefix);
  PutBig(bytes, 8, status, 2);
  PutBig(bytes, 10, command, 2);
  PutBig(bytes, 12, payload.size(), 2);
  PutBig(bytes, 14, requestId, 2);
  std::copy(payload.begin(), payload.end(), bytes.begin() + 16);
  return ToWords(bytes);
}

// Copies at most 63 bytes into a 64-byte field, so its last byte keeps the zero of the freshly
// filled buffer; a longer serial is cut.
void PutString(std::vector<uint8_t>& bootstrap, uint64_t address, const std::string& text) {
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 63), bootstrap.begin() + address);
}

bool Take(uint32_t& count) {
  if (count == 0) return false;
  --count;
  return true;
}

}  // namespace

ClhsSimCamera::ClhsSimCamera(uint32_t links, const std::string& serial,
                             vexa::sim::StateSpace& space)
    : links_(links), space_(&space), state_(space.Reserve(State{})) {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> contents;
  std::vector<uint8_t> bootstrap(kBootstrapSize, 0);
  PutBig(bootstrap, 0x0000, 0x00010000, 4);  // GenCP version 1.0
  PutString(bootstrap, 0x0004, "Vexa Simulation");
  PutString(bootstrap, 0x0044, "CLHS Sim Camera");
  PutString(bootstrap, 0x0084, "SimCam");
  PutString(bootstrap, 0x00C4, "1.0");
  PutString(bootstrap, 0x0104, "simulated Camera Link HS camera");
  PutString(bootstrap, 0x0144, serial);
  PutBig(bootstrap, 0x01C4, 0x1, 8);  // capability: user-defined name
  PutBig(bootstrap, 0x01CC, kMaxResponseTimeMs, 4);
  PutBig(bootstrap, 0x01D0, kManifestBase, 8);
  PutBig(bootstrap, 0x01E8, 3000, 4);
  contents.emplace_back(kBootstrapBase, std::move(bootstrap));

  std::vector<uint8_t> link(kLinkSize, 0);
  // Offsets are relative to kLinkBase because this buffer holds only the link region; each
  // configuration is an 8-byte word after the 4-byte count.
  PutBig(link, kConfigCountAddress - kLinkBase, std::size(kConfigurations), 4);
  for (size_t i = 0; i < std::size(kConfigurations); ++i) {
    PutBig(link, kConfigTableAddress - kLinkBase + 8 * i, kConfigurations[i], 8);
  }
  contents.emplace_back(kLinkBase, std::move(link));
  contents.emplace_back(kUserRegisterBase, std::vector<uint8_t>(kUserRegisterSize, 0));

  const std::string& xml = SimCameraDescription();
  std::vector<uint8_t> manifest(8 + 64, 0);
  PutBig(manifest, 0, 1, 8);                  // one entry
  PutBig(manifest, 8, 0x01000000, 4);         // file version 1.0.0
  PutBig(manifest, 12, 0x01010000, 4);        // schema 1.1, uncompressed device description
  PutBig(manifest, 16, kDescriptionBase, 8);  // where it lies
  PutBig(manifest, 24, xml.size(), 8);        // its size
  contents.emplace_back(kManifestBase, std::move(manifest));
  // Device memory is word-granular: the word that holds the file's last bytes reads whole.
  std::vector<uint8_t> description(xml.begin(), xml.end());
  // Rounds up to a multiple of 4, e.g. 1234 bytes become 1236 with two zero bytes, while the
  // manifest keeps the unpadded size.
  description.resize((description.size() + 3) & ~size_t{3}, 0);
  contents.emplace_back(kDescriptionBase, std::move(description));
  contents.emplace_back(kScratchBase, std::vector<uint8_t>(kScratchSize, 0));

  // Regions lie back to back in memory_: bootstrap at offset 0, link at 0x300, user registers at
  // 0x480, manifest at 0x4C0, description at 0x508, scratch after the padded description.
  uint32_t size = 0;
  for (const auto& [base, bytes] : contents) {
    regions_.push_back(Region{base, static_cast<uint32_t>(bytes.size()), size});
    size += static_cast<uint32_t>(bytes.size());
  }
  memory_ = space.ReserveRun<uint8_t>(size);
  for (size_t i = 0; i < contents.size(); ++i) {
    space.Write(memory_, regions_[i].offset, contents[i].second.data(), contents[i].second.size());
  }
}

bool ClhsSimCamera::Relinking(Clock::time_point now) const {
  return vexa::sim::StateTime(now) < S().relinkUntilNs;
}

// Returns the region holding the whole range, or null; comparing length with the room left after
// the offset keeps address + length from overflowing.
const ClhsSimCamera::Region* ClhsSimCamera::RegionOf(uint64_t address, uint32_t length) const {
  for (const Region& region : regions_) {
    if (address >= region.base && address - region.base <= region.size &&
        length <= region.size - (address - region.base)) {
      return &region;
    }
  }
  return nullptr;
}

bool ClhsSimCamera::Peek(uint32_t link, uint64_t address, uint8_t* bytes, uint32_t length) const {
  const Region* region = RegionOf(address, length);
  if (region == nullptr) return false;
  space_->Read(memory_, region->offset + (address - region->base), bytes, length);
  // Each link reports its own link index; everything else is the camera's.
  for (uint64_t i = 0; i < 4; ++i) {
    // Only the low byte carries the link: reading 8 bytes at 0x10000 on link 1 gives bytes 4..6
    // zero and byte 7 equal to 1, whatever memory holds there.
    const uint64_t at = kLinkIndexAddress + i;
    if (at >= address && at - address < length)
      bytes[at - address] = i == 3 ? static_cast<uint8_t>(link) : 0;
  }
  return true;
}

bool ClhsSimCamera::Poke(uint64_t address, const uint8_t* bytes, uint32_t length) {
  const Region* region = RegionOf(address, length);
  if (region == nullptr) return false;
  return space_->Write(memory_, region->offset + (address - region->base), bytes, length);
}

// Reads through link 0; an unmapped address yields 0 because the buffer starts zeroed and the Peek
// result is ignored.
uint32_t ClhsSimCamera::ReadBig32(uint64_t address) const {
  uint8_t b[4] = {};
  Peek(0, address, b, 4);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

void ClhsSimCamera::WriteBig32(uint64_t address, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Poke(address, b, 4);
}

bool ClhsSimCamera::Writable(uint32_t link, uint64_t address, uint32_t length) const {
  // True when the range starts inside the field and ends within it.
  const auto within = [&](uint64_t start, uint64_t size) {
    return address >= start && address - start < size && length <= size - (address - start);
  };
  if (within(kDeviceIdAddress, 4)) return link == 0;  // the device id belongs to the master link
  // Ranges outside these fields, such as the bootstrap strings, current configuration,
  // configuration table, manifest or description, are write-protected over GenCP; Poke skips this
  // test.
  return within(kUserNameAddress, 64) || within(kHeartbeatAddress, 4) ||
         within(kSelectConfigAddress, 4) || within(kHotplugAddress, 4) ||
         within(kUserRegisterBase, kUserRegisterSize) || within(kScratchBase, kScratchSize);
}

std::vector<Message> ClhsSimCamera::Handle(uint32_t link, const Message& command,
                                           AnswerFaults& faults, Clock::time_point now) {
  const std::vector<uint8_t> bytes = ToBytes(command);
  // Messages that are too short or lack the prefix get no answer and are not counted in the
  // statistics.
  if (bytes.size() < 16 || !std::equal(kPrefix, kPrefix + 8, bytes.begin())) return {};
  const uint16_t flags = Big16(bytes, 8);
  const uint16_t commandId = Big16(bytes, 10);
  const uint16_t length = Big16(bytes, 12);
  const uint16_t requestId = Big16(bytes, 14);
  LinkStats& stats = S().stats[link & 1];
  ++stats.commands;
  if (flags & kFlagResend) ++stats.resends;
  stats.lastRequestId = requestId;
  // Silence 2 with answeredFirst 1 answers the next command, then drops two; answeredFirst is
  // spent only while silence remains.
  if (faults.silence != 0 && faults.answeredFirst != 0) {
    --faults.answeredFirst;
  } else if (Take(faults.silence)) {
    return {};
  }

  std::vector<uint8_t> payload;
  uint16_t status = 0;
  uint16_t ackId = 0;
  const std::vector<uint8_t> body(bytes.begin() + 16, bytes.end());
  // A length longer than the body fails before the error fault or the command is touched.
  if (length > body.size()) {
    status = kStatusInvalidHeader;
  } else if (Take(faults.errors)) {
    status = static_cast<uint16_t>(faults.errorStatus);
  } else if (commandId == kReadMem) {
    ackId = kReadMemAck;
    // ReadMem needs exactly 12 body bytes: an 8-byte address, 2 bytes it does not read and a
    // 2-byte count.
    status = length == 12 ? ReadMem(link, body, payload) : kStatusInvalidHeader;
  } else if (commandId == kWriteMem) {
    ackId = kWriteMemAck;
    // WriteMem gets the address plus exactly `length` bytes, so data sent beyond the length field
    // is ignored.
    status = length >= 8 ? WriteMem(link, {body.begin(), body.begin() + length}, payload, now)
                         : kStatusInvalidHeader;
  } else {
    status = kStatusNotImplemented;
  }
  if (status != 0) payload.clear();
  // Unknown commands are acknowledged with their id plus one, e.g. 0x0900 gets 0x0901.
  if (ackId == 0) ackId = static_cast<uint16_t>(commandId + 1);
  // Without the ack flag the command has still executed and spent any silence or error count,
  // while the acknowledge faults below stay for a later command.
  if (!(flags & kFlagAckRequested)) return {};

  const uint16_t answeredId =
      Take(faults.wrongRequestId) ? static_cast<uint16_t>(requestId + 1) : requestId;
  std::vector<Message> answers;
  // A stall sends one pending acknowledge and no final answer; pending counts are left for later
  // commands.
  if (Take(faults.stalls)) {
    std::vector<uint8_t> wait(4, 0);
    PutBig(wait, 2, faults.pendingMs, 2);
    answers.push_back(Acknowledge(0, kPendingAck, answeredId, wait));
    return answers;
  }
  // All remaining pending counts go to this command, each ack carrying pendingMs (low 16 bits) in
  // payload bytes 2..3.
  for (; faults.pending > 0; --faults.pending) {
    std::vector<uint8_t> wait(4, 0);
    PutBig(wait, 2, faults.pendingMs, 2);
    answers.push_back(Acknowledge(0, kPendingAck, answeredId, wait));
  }
  Message final = Acknowledge(status, ackId, answeredId, payload);
  // Three words keep the first 12 bytes, losing the request id and payload.
  if (Take(faults.shortAcks)) final.resize(3);
  answers.push_back(std::move(final));
  return answers;
}

uint16_t ClhsSimCamera::ReadMem(uint32_t link, const std::vector<uint8_t>& body,
                                std::vector<uint8_t>& payload) const {
  const uint64_t address = Big64(body, 0);
  const uint16_t count = Big16(body, 10);
  if (count > kMaxReadLength) return kStatusInvalidParameter;
  payload.assign(count, 0);
  if (!Peek(link, address, payload.data(), count)) return kStatusInvalidAddress;
  return 0;
}

uint16_t ClhsSimCamera::WriteMem(uint32_t link, const std::vector<uint8_t>& body,
                                 std::vector<uint8_t>& payload, Clock::time_point now) {
  const uint64_t address = Big64(body, 0);
  const uint32_t count = static_cast<uint32_t>(body.size() - 8);
  // The order of checks picks the status: unmapped ranges get kStatusInvalidAddress before
  // protection is tested.
  if (RegionOf(address, count) == nullptr) return kStatusInvalidAddress;
  if (!Writable(link, address, count)) return kStatusWriteProtect;
  // Only a 4-byte write exactly at the select register is validated: with three configurations,
  // index 3 or above is refused and memory is left unchanged.
  if (address == kSelectConfigAddress && count == 4) {
    const uint32_t index =
        uint32_t{body[8]} << 24 | uint32_t{body[9]} << 16 | uint32_t{body[10]} << 8 | body[11];
    if (index >= std::size(kConfigurations)) return kStatusInvalidParameter;
  }
  Poke(address, body.data() + 8, count);
  AfterWrite(address, now);
  payload.assign(4, 0);
  PutBig(payload, 2, count, 2);
  return 0;
}

// Acts only when the write started at the hotplug register and it now reads 1: clears it, copies
// the selected index to the current configuration, counts the hotplug and sets the re-link
// deadline kRelinkTime after now; other values stay stored without effect.
void ClhsSimCamera::AfterWrite(uint64_t address, Clock::time_point now) {
  if (address != kHotplugAddress || ReadBig32(kHotplugAddress) != 1) return;
  WriteBig32(kHotplugAddress, 0);
  WriteBig32(kCurrentConfigAddress, ReadBig32(kSelectConfigAddress));
  ++S().hotplugs;
  S().relinkUntilNs = vexa::sim::StateTime(now + kRelinkTime);
}

}  // namespace vexa_sim::clhs
