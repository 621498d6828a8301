#include "SimGenCPCamera.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vexa_sim::cl {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxPayload = 496;
constexpr uint16_t kReadMem = 0x0800;
constexpr uint16_t kWriteMem = 0x0802;
constexpr uint16_t kStatusSuccess = 0x0000;
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusBadAlignment = 0x8005;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
constexpr size_t kMemorySize = kScratchAddress + kScratchSize;
constexpr uint16_t kStatusBusy = 0x8007;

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

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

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
  std::vector<uint8_t> out(size, 0);
  std::memcpy(out.data(), text.data(), std::min(text.size(), size - 1));
  return out;
}

}  // namespace

const std::string& SimGenCPCamera::DescriptionXml() {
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

SimGenCPCamera::SimGenCPCamera(const CameraSetup& setup)
    : memory_(kMemorySize, 0),
      startRateFlag_(setup.rateFlag),
      rateFlag_(setup.rateFlag),
      faults_(setup.faults) {
  Put(0x0000, Be(0x00010000, 4));  // GenCP version 1.0
  Put(0x0004, Text(setup.vendor, 64));
  Put(0x0044, Text(setup.model, 64));
  Put(0x0084, Text("SimFamily", 64));
  Put(0x00C4, Text("1.0", 64));
  Put(0x0104, Text("simulated", 64));
  Put(0x0144, Text(setup.serial, 64));
  Put(kManifestPointer, Be(kManifestAddress, 8));
  Put(kSbrmPointer, Be(kSbrmAddress, 8));
  Put(kSbrmAddress, Be(setup.supportedRates, 4));
  Put(kSbrmAddress + 4, Be(setup.rateFlag, 4));
  Put(kFeatureAddress, Be(kWidthInitial, 4));

  // Two manifest entries: the description (zipped or plain) and the plain description.
  const std::string& xml = DescriptionXml();
  const std::vector<uint8_t> plain(xml.begin(), xml.end());
  const bool zipped = setup.firstFile == CameraSetup::FirstFile::kZipped;
  const bool markedZipped = setup.firstFile != CameraSetup::FirstFile::kPlain;
  const std::vector<uint8_t> first = zipped ? StoredZip("SimCL.xml", xml) : plain;
  const uint64_t firstAddress = kFilesAddress;
  const uint64_t secondAddress = (firstAddress + first.size() + 7) & ~uint64_t{7};
  Put(firstAddress, first);
  Put(secondAddress, plain);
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

void SimGenCPCamera::PowerUp() {
  rateFlag_ = startRateFlag_;
  pendingRateFlag_ = 0;
  pending_.clear();
  held_.clear();
  delayed_.clear();
  Put(kSbrmAddress + 4, Be(startRateFlag_, 4));
}

std::optional<std::chrono::steady_clock::time_point> SimGenCPCamera::TakeDueAnswers(
    std::vector<uint8_t>& answer) {
  const auto now = std::chrono::steady_clock::now();
  while (!delayed_.empty() && delayed_.front().first <= now) {
    answer.insert(answer.end(), delayed_.front().second.begin(), delayed_.front().second.end());
    delayed_.pop_front();
  }
  if (delayed_.empty()) return std::nullopt;
  return delayed_.front().first;
}

bool SimGenCPCamera::Peek(uint64_t address, uint8_t* bytes, uint32_t length) const {
  if (address > memory_.size() || length > memory_.size() - address) return false;
  std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(address), length, bytes);
  return true;
}

bool SimGenCPCamera::Poke(uint64_t address, const uint8_t* bytes, uint32_t length) {
  if (address > memory_.size() || length > memory_.size() - address) return false;
  std::copy_n(bytes, length, memory_.begin() + static_cast<std::ptrdiff_t>(address));
  return true;
}

void SimGenCPCamera::Put(uint64_t address, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<std::ptrdiff_t>(address));
}

void SimGenCPCamera::Receive(const uint8_t* bytes, uint32_t count, uint32_t hostRateFlag,
                             std::vector<uint8_t>& answer) {
  if (hostRateFlag != rateFlag_) return;  // garbled on the line: the camera sees nothing
  pending_.insert(pending_.end(), bytes, bytes + count);
  for (;;) {
    // Resynchronise on the preamble.
    while (pending_.size() >= 2 && !(pending_[0] == 0x01 && pending_[1] == 0x00))
      pending_.erase(pending_.begin());
    if (pending_.size() < kHeaderSize) return;
    const size_t length = Be16(&pending_[12]);
    if (length > kMaxPayload) {
      pending_.erase(pending_.begin());
      continue;
    }
    if (pending_.size() < kHeaderSize + length) return;
    const std::vector<uint8_t> packet(
        pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(packet.size()));
    Handle(packet, answer);
  }
}

void SimGenCPCamera::Handle(const std::vector<uint8_t>& packet, std::vector<uint8_t>& answer) {
  // A packet damaged on the line is dropped; the host resends.
  if (InternetChecksum(&packet[6], 10) != Be16(&packet[2]) ||
      InternetChecksum(&packet[6], packet.size() - 6) != Be16(&packet[4]))
    return;
  lastRequestId_ = Be16(&packet[14]);
  if (faults_.silence != 0 && faults_.answeredFirst != 0) {
    --faults_.answeredFirst;
  } else if (Take(faults_.silence)) {
    return;
  }
  if (Take(faults_.busy)) {
    // The command comes back with the resend bit and error 7 in its flags, "busy", without being
    // carried out.
    std::vector<uint8_t> busy(packet);
    busy[8] = static_cast<uint8_t>(kStatusBusy >> 8), busy[9] = static_cast<uint8_t>(kStatusBusy);
    Seal(busy);
    answer.insert(answer.end(), held_.begin(), held_.end());
    held_.clear();
    answer.insert(answer.end(), busy.begin(), busy.end());
    return;
  }
  const uint16_t command = Be16(&packet[10]);
  const uint16_t length = Be16(&packet[12]);
  std::vector<uint8_t> payload;
  uint16_t status = kStatusNotImplemented;
  uint16_t ackCommand = static_cast<uint16_t>(command + 1);
  if ((command == kReadMem || command == kWriteMem) && Take(faults_.errors)) {
    // Refused: nothing is carried out; a write acknowledge reports no byte written.
    status = static_cast<uint16_t>(faults_.errorStatus);
    if (command == kWriteMem) PutBe(payload, 0, 4);
  } else if (command == kReadMem && length == 12) {
    status = ReadMem(Be64(&packet[16]), Be16(&packet[26]), payload);
  } else if (command == kWriteMem && length >= 8) {
    uint32_t count = length - 8u;
    // Carried out in part: the acknowledge tells how much.
    if (Take(faults_.shortWrites)) count = std::min(count, faults_.shortWriteBytes);
    status = WriteMem(Be64(&packet[16]), &packet[24], count);
    PutBe(payload, 0, 2);
    PutBe(payload, status == kStatusSuccess ? count : 0, 2);
  } else {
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
  if (pendingRateFlag_ != 0) {
    rateFlag_ = pendingRateFlag_;
    pendingRateFlag_ = 0;
  }
}

void SimGenCPCamera::Answer(std::vector<uint8_t> ack, std::vector<uint8_t>& answer) {
  Seal(ack);
  // Delayed answers that fell due before this one are on the line ahead of it, as on a serial
  // line, also where nobody read the port since they fell due.
  TakeDueAnswers(answer);
  answer.insert(answer.end(), held_.begin(), held_.end());
  held_.clear();
  if (Take(faults_.late)) {
    held_ = ack;
    return;
  }
  if (Take(faults_.delayed)) {
    delayed_.emplace_back(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(faults_.delayMs),
        std::move(ack));
    return;
  }
  // A pending acknowledge asking for pendingMs, with the acknowledge's request id.
  const auto pending = [&] {
    std::vector<uint8_t> bytes(ack.begin(), ack.begin() + 16);
    bytes[8] = bytes[9] = 0;             // status
    bytes[10] = 0x08, bytes[11] = 0x05;  // PendingAck
    bytes[12] = 0, bytes[13] = 4;        // length
    PutBe(bytes, 0, 2);
    PutBe(bytes, faults_.pendingMs, 2);
    Seal(bytes);
    answer.insert(answer.end(), bytes.begin(), bytes.end());
  };
  if (Take(faults_.stalls)) {
    pending();
    return;
  }
  if (Take(faults_.pending)) pending();
  if (Take(faults_.duplicate)) answer.insert(answer.end(), ack.begin(), ack.end());
  if (Take(faults_.lostByte)) {
    ack.erase(ack.begin() + static_cast<std::ptrdiff_t>(ack.size() / 2));
  } else if (Take(faults_.damagedByte)) {
    ack[ack.size() / 2] ^= 0x5A;
  }
  answer.insert(answer.end(), ack.begin(), ack.end());
}

uint16_t SimGenCPCamera::ReadMem(uint64_t address, uint16_t count, std::vector<uint8_t>& payload) {
  if (count > kMaxPayload) return kStatusInvalidParameter;
  if (address > memory_.size() || count > memory_.size() - address) return kStatusInvalidAddress;
  payload.assign(memory_.begin() + static_cast<std::ptrdiff_t>(address),
                 memory_.begin() + static_cast<std::ptrdiff_t>(address + count));
  return kStatusSuccess;
}

uint16_t SimGenCPCamera::WriteMem(uint64_t address, const uint8_t* data, uint32_t count) {
  if (address == kSbrmAddress + 4) {
    if (count != 4) return kStatusBadAlignment;
    const uint32_t flag = Be32(data);
    const uint32_t supported = Be32(&memory_[kSbrmAddress]);
    // Exactly one supported rate bit.
    if (flag == 0 || (flag & (flag - 1)) != 0 || (flag & supported) == 0)
      return kStatusInvalidParameter;
    Put(address, Be(flag, 4));
    pendingRateFlag_ = flag;
    return kStatusSuccess;
  }
  const auto within = [&](uint64_t start, uint64_t size) {
    return address >= start && address - start < size && count <= size - (address - start);
  };
  if (!within(kFeatureAddress, 8) && !within(kScratchAddress, kScratchSize)) {
    return kStatusWriteProtect;
  }
  std::copy(data, data + count, memory_.begin() + static_cast<std::ptrdiff_t>(address));
  return kStatusSuccess;
}

}  // namespace vexa_sim::cl
