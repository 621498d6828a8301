/*
 * Simulates a GenCP camera on a serial line, keeping its register memory and line state in the
 * board's StateSpace. The constructor fills the bootstrap strings, the SBRM rate registers, the
 * manifest and the description files. Receive gathers bytes across calls and frames packets by
 * preamble and length. Handle checks checksums, applies injected faults and runs ReadMem or
 * WriteMem. Answer then seals the acknowledge and delays, holds, duplicates or damages it. A rate
 * written to the SBRM applies only after its acknowledge. PowerUp resets the line state but keeps
 * the rest of memory.
 */
#include "SimGenCPCamera.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vexa_sim::cl {
namespace {

// Preamble, two checksums, channel, status, command, length and request id, 2 bytes each, at
// offsets 0 to 15.
constexpr size_t kHeaderSize = 16;
// A larger length field is taken as a false preamble; reads are capped at this too.
constexpr size_t kMaxPayload = 496;
constexpr uint16_t kReadMem = 0x0800;
constexpr uint16_t kWriteMem = 0x0802;
constexpr uint16_t kStatusSuccess = 0x0000;
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusBadAlignment = 0x8005;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
// Memory ends where the scratch area ends, so reads past it fail and ReadMem reports an invalid
// address.
constexpr size_t kMemorySize = kScratchAddress + kScratchSize;
constexpr uint16_t kStatusBusy = 0x8007;

// Big-endian helpers for GenCP fields; for example, Be(0x00010000, 4) gives 00 01 00 00.
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t Be64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | p[i];
  return value;
}
void PutBe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
std::vector<uint8_t> Be(uint64_t value, int bytes) {
  std::vector<uint8_t> out;
  PutBe(out, value, bytes);
  return out;
}

// RFC 1071 checksum over big-endian 16-bit words, an odd last byte padded with zero.
uint16_t InternetChecksum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; i += 2)
    sum += static_cast<uint32_t>(bytes[i] << 8 | (i + 1 < count ? bytes[i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Bit-at-a-time CRC with initial and final inversion, the value the ZIP headers below carry.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// ZIP fields are little-endian, unlike the GenCP fields.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A ZIP archive holding one stored (uncompressed) file.
std::vector<uint8_t> StoredZip(const std::string& name, const std::string& data) {
  const uint32_t crc = Crc32(data);
  const auto size = static_cast<uint32_t>(data.size());
  const auto nameLength = static_cast<uint32_t>(name.size());
  std::vector<uint8_t> zip;
  PutLe(zip, 0x04034b50, 4);  // local file header
  PutLe(zip, 20, 2);          // version needed
  PutLe(zip, 0, 2);           // flags
  PutLe(zip, 0, 2);           // method: stored
  PutLe(zip, 0, 4);           // time and date
  PutLe(zip, crc, 4);
  PutLe(zip, size, 4);
  PutLe(zip, size, 4);
  PutLe(zip, nameLength, 2);
  PutLe(zip, 0, 2);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), data.begin(), data.end());
  // The only entry's local header sits at offset 0, so the central directory starts right after
  // the header, the name and the stored data.
  const auto directory = static_cast<uint32_t>(zip.size());
  PutLe(zip, 0x02014b50, 4);  // central directory header
  PutLe(zip, 20, 2);          // version made by
  PutLe(zip, 20, 2);
  PutLe(zip, 0, 2);
  PutLe(zip, 0, 2);
  PutLe(zip, 0, 4);
  PutLe(zip, crc, 4);
  PutLe(zip, size, 4);
  PutLe(zip, size, 4);
  PutLe(zip, nameLength, 2);
  PutLe(zip, 0, 2);  // extra
  PutLe(zip, 0, 2);  // comment
  PutLe(zip, 0, 2);  // disk
  PutLe(zip, 0, 2);  // internal attributes
  PutLe(zip, 0, 4);  // external attributes
  PutLe(zip, 0, 4);  // offset of the local header
  zip.insert(zip.end(), name.begin(), name.end());
  // The directory size and offset let a reader find the entry from the end record.
  const auto directorySize = static_cast<uint32_t>(zip.size()) - directory;
  PutLe(zip, 0x06054b50, 4);  // end of central directory
  PutLe(zip, 0, 4);
  PutLe(zip, 1, 2);
  PutLe(zip, 1, 2);
  PutLe(zip, directorySize, 4);
  PutLe(zip, directory, 4);
  PutLe(zip, 0, 2);
  return zip;
}

// Writes both checksums of a packet.
void Seal(std::vector<uint8_t>& packet) {
  // The first checksum covers the 10 header bytes from offset 6, and the second covers everything
  // from offset 6 to the end. The checksum fields themselves are excluded, so sealing does not
  // change its own input. The packet must be at least 16 bytes long.
  const uint16_t ccd = InternetChecksum(&packet[6], 10);
  const uint16_t scd = InternetChecksum(&packet[6], packet.size() - 6);
  packet[2] = static_cast<uint8_t>(ccd >> 8), packet[3] = static_cast<uint8_t>(ccd);
  packet[4] = static_cast<uint8_t>(scd >> 8), packet[5] = static_cast<uint8_t>(scd);
}

// Takes one of a fault's remaining events; true when there was one.
bool Take(uint32_t& count) {
  if (count == 0) return false;
  --count;
  return true;
}

std::vector<uint8_t> Text(const std::string& text, size_t size) {
  // Zero-filled fixed field. At most size - 1 bytes are copied, so the field always ends in a
  // zero: a 70-character string in 64 bytes keeps 63 characters.
  std::vector<uint8_t> out(size, 0);
  std::memcpy(out.data(), text.data(), std::min(text.size(), size - 1));
  return out;
}

}  // namespace

const std::string& SimGenCPCamera::DescriptionXml() {
  // Built on the first call and shared by every camera.
  static const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<RegisterDescription ModelName=\"SimCL\" VendorName=\"SimVendor\" ToolTip=\"\" "
      "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
      "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
      "ProductGuid=\"11111111-2222-3333-4444-555555555555\" "
      "VersionGuid=\"66666666-7777-8888-9999-000000000000\" "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
      "  <Category Name=\"Root\"><pFeature>DeviceVendorName</pFeature>"
      "<pFeature>Width</pFeature><pFeature>TestPattern</pFeature></Category>\n"
      "  <StringReg Name=\"DeviceVendorName\">\n"
      "    <Address>0x0004</Address><Length>64</Length><AccessMode>RO</AccessMode>\n"
      "    <pPort>Device</pPort>\n"
      "  </StringReg>\n"
      "  <IntReg Name=\"Width\">\n"
      "    <Address>0x12000</Address><Length>4</Length><AccessMode>RW</AccessMode>\n"
      "    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>\n"
      "  </IntReg>\n"
      "  <IntReg Name=\"TestPattern\">\n"
      "    <Address>0x12004</Address><Length>2</Length><AccessMode>RW</AccessMode>\n"
      "    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>\n"
      "  </IntReg>\n"
      "  <Port Name=\"Device\"/>\n"
      "</RegisterDescription>\n";
  return xml;
}

SimGenCPCamera::SimGenCPCamera(const CameraSetup& setup, vexa::sim::StateSpace& space)
    : space_(&space), startRateFlag_(setup.rateFlag) {
  State initial{};
  initial.rateFlag = setup.rateFlag;
  initial.faults = setup.faults;
  state_ = space.Reserve(initial);
  memory_ = space.ReserveRun<uint8_t>(kMemorySize);
  pending_ = space.ReserveRun<uint8_t>(kPendingBytes);
  held_ = space.ReserveRun<uint8_t>(kAnswerBytes);
  delayed_ = vexa::sim::StateQueue<Delayed>(space, kDelayedAnswers);
  Put(0x0000, Be(0x00010000, 4));  // GenCP version 1.0
  Put(0x0004, Text(setup.vendor, 64));
  Put(0x0044, Text(setup.model, 64));
  Put(0x0084, Text("SimFamily", 64));
  Put(0x00C4, Text("1.0", 64));
  Put(0x0104, Text("simulated", 64));
  Put(0x0144, Text(setup.serial, 64));
  Put(kManifestPointer, Be(kManifestAddress, 8));
  Put(kSbrmPointer, Be(kSbrmAddress, 8));
  // The supported rate flags, with the current flag at +4; WriteMem checks new flags against this
  // word.
  Put(kSbrmAddress, Be(setup.supportedRates, 4));
  Put(kSbrmAddress + 4, Be(setup.rateFlag, 4));
  Put(kFeatureAddress, Be(kWidthInitial, 4));

  // Two manifest entries: the description (zipped or plain) and the plain description.
  const std::string& xml = DescriptionXml();
  const std::vector<uint8_t> plain(xml.begin(), xml.end());
  const bool zipped = setup.firstFile == CameraSetup::FirstFile::kZipped;
  // FirstFile value 2 gives plain bytes in the first entry while the manifest still marks them
  // zipped.
  const bool markedZipped = setup.firstFile != CameraSetup::FirstFile::kPlain;
  const std::vector<uint8_t> first = zipped ? StoredZip("SimCL.xml", xml) : plain;
  const uint64_t firstAddress = kFilesAddress;
  // Rounds up to a multiple of 8; if the first file starts 8-aligned and is 1001 bytes long, the
  // second starts 1008 bytes later.
  const uint64_t secondAddress = (firstAddress + first.size() + 7) & ~uint64_t{7};
  Put(firstAddress, first);
  Put(secondAddress, plain);
  // The count field carries the configured count, but at most two 64-byte entries follow (4+4+8+8
  // bytes plus 40 zero bytes). A count of 0 leaves only the count.
  std::vector<uint8_t> table = Be(setup.manifestCount, 8);
  const struct {
    uint64_t address;
    uint64_t size;
    bool zipped;
  } entries[] = {{firstAddress, first.size(), markedZipped}, {secondAddress, plain.size(), false}};
  for (uint64_t i = 0; i < setup.manifestCount && i < 2; ++i) {
    PutBe(table, 0x01000000, 4);                                    // file version 1.0.0
    PutBe(table, (entries[i].zipped ? 0x0400u : 0u) | 0x0101u, 4);  // type and schema 1.1
    PutBe(table, entries[i].address, 8);
    PutBe(table, entries[i].size, 8);
    table.resize(table.size() + 40, 0);
  }
  Put(kManifestAddress, table);
}

// Restores the start rate in the state and the SBRM register, drops partial input and held and
// delayed answers, and keeps the faults and other memory, such as a Width the host wrote.
void SimGenCPCamera::PowerUp() {
  State& state = S();
  state.rateFlag = startRateFlag_;
  state.pendingRateFlag = 0;
  state.pendingBytes = 0;
  state.heldBytes = 0;
  delayed_.Clear();
  Put(kSbrmAddress + 4, Be(startRateFlag_, 4));
}

// Works in queue order: an answer not yet due holds back those behind it, even ones already due.
void SimGenCPCamera::TakeDueAnswers(std::vector<uint8_t>& answer) {
  const int64_t now = vexa::sim::StateTimeNow();
  while (!delayed_.Empty() && delayed_.Front().dueNs <= now) {
    const Delayed due = delayed_.Front();
    answer.insert(answer.end(), due.bytes, due.bytes + std::min(due.length, kAnswerBytes));
    delayed_.Pop();
  }
}

bool SimGenCPCamera::Peek(uint64_t address, uint8_t* bytes, uint32_t length) const {
  return space_->Read(memory_, address, bytes, length);
}

bool SimGenCPCamera::Poke(uint64_t address, const uint8_t* bytes, uint32_t length) {
  return space_->Write(memory_, address, bytes, length);
}

void SimGenCPCamera::Put(uint64_t address, const std::vector<uint8_t>& bytes) {
  space_->Write(memory_, address, bytes.data(), bytes.size());
}

uint32_t SimGenCPCamera::MemoryBe32(uint64_t address) const {
  uint8_t bytes[4] = {};
  space_->Read(memory_, address, bytes, 4);
  return Be32(bytes);
}

void SimGenCPCamera::Receive(const uint8_t* bytes, uint32_t count, uint32_t hostRateFlag,
                             std::vector<uint8_t>& answer) {
  // Bytes at a mismatched rate are dropped entirely, not kept for later framing.
  if (hostRateFlag != S().rateFlag) return;  // garbled on the line: the camera sees nothing
  std::vector<uint8_t> pending(std::min(S().pendingBytes, kPendingBytes));
  space_->Read(pending_, 0, pending.data(), pending.size());
  pending.insert(pending.end(), bytes, bytes + count);
  for (;;) {
    // Resynchronise on the preamble.
    size_t skip = 0;
    // Stops with one byte left, so a preamble split across two writes survives; "FF 01" becomes
    // "01".
    while (pending.size() - skip >= 2 && !(pending[skip] == 0x01 && pending[skip + 1] == 0x00)) {
      ++skip;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(skip));
    if (pending.size() < kHeaderSize) break;
    const size_t length = Be16(&pending[12]);
    // Dropping one byte and resynchronising keeps a false 01 00 in noise from stalling the
    // framing.
    if (length > kMaxPayload) {
      pending.erase(pending.begin());
      continue;
    }
    if (pending.size() < kHeaderSize + length) break;
    const std::vector<uint8_t> packet(
        pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + length));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(packet.size()));
    Handle(packet, answer);
  }
  // What stays for the next bytes: no packet is longer than the camera keeps.
  if (pending.size() > kPendingBytes) pending.erase(pending.begin(), pending.end() - kPendingBytes);
  space_->Write(pending_, 0, pending.data(), pending.size());
  S().pendingBytes = static_cast<uint32_t>(pending.size());
}

void SimGenCPCamera::Handle(const std::vector<uint8_t>& packet, std::vector<uint8_t>& answer) {
  // A packet damaged on the line is dropped; the host resends.
  if (InternetChecksum(&packet[6], 10) != Be16(&packet[2]) ||
      InternetChecksum(&packet[6], packet.size() - 6) != Be16(&packet[4]))
    return;
  // Recorded even when the packet then gets silence or a busy answer.
  S().lastRequestId = Be16(&packet[14]);
  AnswerFaults& faults = S().faults;
  // The first answeredFirst packets are handled, then silence packets go unanswered. With
  // answeredFirst 2 and silence 1, packets 1 and 2 are answered, 3 is dropped and 4 is answered.
  if (faults.silence != 0 && faults.answeredFirst != 0) {
    --faults.answeredFirst;
  } else if (Take(faults.silence)) {
    return;
  }
  if (Take(faults.busy)) {
    // The command comes back with the resend bit and error 7 in its flags, "busy", without being
    // carried out.
    std::vector<uint8_t> busy(packet);
    busy[8] = static_cast<uint8_t>(kStatusBusy >> 8), busy[9] = static_cast<uint8_t>(kStatusBusy);
    Seal(busy);
    // A late answer still held goes out ahead of the busy answer.
    SendHeld(answer);
    answer.insert(answer.end(), busy.begin(), busy.end());
    return;
  }
  const uint16_t command = Be16(&packet[10]);
  const uint16_t length = Be16(&packet[12]);
  std::vector<uint8_t> payload;
  uint16_t status = kStatusNotImplemented;
  // The acknowledge is the command plus one: 0x0800 gives 0x0801 and 0x0802 gives 0x0803.
  uint16_t ackCommand = static_cast<uint16_t>(command + 1);
  if ((command == kReadMem || command == kWriteMem) && Take(S().faults.errors)) {
    // Refused: nothing is carried out; a write acknowledge reports no byte written.
    status = static_cast<uint16_t>(S().faults.errorStatus);
    if (command == kWriteMem) PutBe(payload, 0, 4);
  } else if (command == kReadMem && length == 12) {
    status = ReadMem(Be64(&packet[16]), Be16(&packet[26]), payload);
  } else if (command == kWriteMem && length >= 8) {
    uint32_t count = length - 8u;
    // Carried out in part: the acknowledge tells how much.
    if (Take(S().faults.shortWrites)) count = std::min(count, S().faults.shortWriteBytes);
    status = WriteMem(Be64(&packet[16]), &packet[24], count);
    // The write acknowledge: 2 zero bytes, then the count written, which is 0 on failure.
    PutBe(payload, 0, 2);
    PutBe(payload, status == kStatusSuccess ? count : 0, 2);
  } else {
    // An unknown or malformed command keeps status NotImplemented and is acknowledged with 0x0801.
    ackCommand = 0x0801;
  }
  std::vector<uint8_t> ack;
  PutBe(ack, 0x0100, 2);
  PutBe(ack, 0, 4);  // checksums, filled below
  PutBe(ack, 0, 2);  // channel id
  PutBe(ack, status, 2);
  PutBe(ack, ackCommand, 2);
  PutBe(ack, payload.size(), 2);
  ack.insert(ack.end(), &packet[14], &packet[16]);  // the command's request id
  ack.insert(ack.end(), payload.begin(), payload.end());
  Answer(std::move(ack), answer);
  // A new rate applies after the acknowledgement went out at the old one.
  if (S().pendingRateFlag != 0) {
    S().rateFlag = S().pendingRateFlag;
    S().pendingRateFlag = 0;
  }
}

// Releases a late answer ahead of the next bytes and clears it, so it goes out only once.
void SimGenCPCamera::SendHeld(std::vector<uint8_t>& answer) {
  std::vector<uint8_t> held(std::min(S().heldBytes, kAnswerBytes));
  space_->Read(held_, 0, held.data(), held.size());
  answer.insert(answer.end(), held.begin(), held.end());
  S().heldBytes = 0;
}

void SimGenCPCamera::Answer(std::vector<uint8_t> ack, std::vector<uint8_t>& answer) {
  // Sealed before faults apply, so a lost or damaged byte makes the checksums fail at the host.
  Seal(ack);
  // Delayed answers that fell due before this one are on the line ahead of it, as on a serial
  // line, also where nobody read the port since they fell due.
  TakeDueAnswers(answer);
  SendHeld(answer);
  AnswerFaults& faults = S().faults;
  // The answer is held until the next answer or busy reply goes out.
  if (Take(faults.late)) {
    space_->Write(held_, 0, ack.data(), std::min<size_t>(ack.size(), kAnswerBytes));
    S().heldBytes = static_cast<uint32_t>(std::min<size_t>(ack.size(), kAnswerBytes));
    return;
  }
  if (Take(faults.delayed)) {
    Delayed delayed{};
    // With delayMs 50, the answer falls due 50,000,000 ns later.
    delayed.dueNs = vexa::sim::StateTimeNow() + int64_t{faults.delayMs} * 1000000;
    delayed.length = static_cast<uint32_t>(std::min<size_t>(ack.size(), kAnswerBytes));
    std::copy_n(ack.begin(), delayed.length, delayed.bytes);
    delayed_.Push(delayed);  // beyond the answers under way the camera keeps, lost
    return;
  }
  // A pending acknowledge asking for pendingMs, with the acknowledge's request id.
  const auto pending = [&] {
    // Copies the sealed header, keeping the channel and request id. The payload is 2 zero bytes
    // plus the low 16 bits of pendingMs, so 70000 becomes 4464.
    std::vector<uint8_t> bytes(ack.begin(), ack.begin() + 16);
    bytes[8] = bytes[9] = 0;             // status
    bytes[10] = 0x08, bytes[11] = 0x05;  // PendingAck
    bytes[12] = 0, bytes[13] = 4;        // length
    PutBe(bytes, 0, 2);
    PutBe(bytes, S().faults.pendingMs, 2);
    Seal(bytes);
    answer.insert(answer.end(), bytes.begin(), bytes.end());
  };
  // A stall sends only the pending acknowledge; the real answer never goes out.
  if (Take(faults.stalls)) {
    pending();
    return;
  }
  if (Take(faults.pending)) pending();
  // The duplicate is inserted before any byte fault, so only the second copy can be damaged.
  if (Take(faults.duplicate)) answer.insert(answer.end(), ack.begin(), ack.end());
  if (Take(faults.lostByte)) {
    // Removes the middle byte: a 20-byte acknowledge loses byte 10 and goes out with 19. At most
    // one of the two byte faults applies per answer.
    ack.erase(ack.begin() + static_cast<std::ptrdiff_t>(ack.size() / 2));
  } else if (Take(faults.damagedByte)) {
    ack[ack.size() / 2] ^= 0x5A;
  }
  answer.insert(answer.end(), ack.begin(), ack.end());
}

uint16_t SimGenCPCamera::ReadMem(uint64_t address, uint16_t count, std::vector<uint8_t>& payload) {
  // A count over the limit is an invalid parameter; a failed read returns an empty payload and an
  // invalid address.
  if (count > kMaxPayload) return kStatusInvalidParameter;
  payload.resize(count);
  if (!space_->Read(memory_, address, payload.data(), count)) {
    payload.clear();
    return kStatusInvalidAddress;
  }
  return kStatusSuccess;
}

uint16_t SimGenCPCamera::WriteMem(uint64_t address, const uint8_t* data, uint32_t count) {
  // The current-rate register takes exactly 4 bytes. A valid flag is stored at once but applies
  // only through pendingRateFlag, after the acknowledge. With supported rates 0xFF, flag 0x03 has
  // two bits and is refused, while 0x10 is accepted.
  if (address == kSbrmAddress + 4) {
    if (count != 4) return kStatusBadAlignment;
    const uint32_t flag = Be32(data);
    const uint32_t supported = MemoryBe32(kSbrmAddress);
    // Exactly one supported rate bit.
    if (flag == 0 || (flag & (flag - 1)) != 0 || (flag & supported) == 0)
      return kStatusInvalidParameter;
    Put(address, Be(flag, 4));
    S().pendingRateFlag = flag;
    return kStatusSuccess;
  }
  const auto within = [&](uint64_t start, uint64_t size) {
    // Subtracts rather than adding address and count, so a large count cannot overflow. In the
    // 8-byte feature window, 4 bytes at +4 fit and 4 bytes at +6 do not.
    return address >= start && address - start < size && count <= size - (address - start);
  };
  // Only the feature window and the scratch area are writable; the strings, pointers and manifest
  // answer WriteProtect.
  if (!within(kFeatureAddress, 8) && !within(kScratchAddress, kScratchSize)) {
    return kStatusWriteProtect;
  }
  space_->Write(memory_, address, data, count);
  return kStatusSuccess;
}

}  // namespace vexa_sim::cl
