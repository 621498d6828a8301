// Shared pieces of the node-map engine's tests: a register port over memory and a helper
// that wraps node elements into a whole description.
#pragma once

#include <GenApi/GenApi.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace genapi_test {

// Device memory behind an IPort, big enough for the test descriptions. Counts accesses and
// can be told to fail.
class MemoryPort : public GenApi::IPort {
 public:
  explicit MemoryPort(size_t size = 0x10000) : memory(size, 0) {}

  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

  void Read(void* buffer, int64_t address, int64_t length) override {
    ++reads;
    if (!failure.empty()) throw std::runtime_error(failure);
    Check(address, length);
    std::memcpy(buffer, memory.data() + address, static_cast<size_t>(length));
  }

  void Write(const void* buffer, int64_t address, int64_t length) override {
    ++writes;
    if (!failure.empty()) throw std::runtime_error(failure);
    Check(address, length);
    std::memcpy(memory.data() + address, buffer, static_cast<size_t>(length));
  }

  void Put32BigEndian(size_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      memory.at(address + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
  uint32_t Get32BigEndian(size_t address) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | memory.at(address + i);
    return value;
  }
  void Put32LittleEndian(size_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i) memory.at(address + i) = static_cast<uint8_t>(value >> (8 * i));
  }

  std::vector<uint8_t> memory;
  int reads = 0;
  int writes = 0;
  std::string failure;  // when set, every access throws std::runtime_error with this text

 private:
  void Check(int64_t address, int64_t length) const {
    if (address < 0 || length < 0 || static_cast<uint64_t>(address + length) > memory.size())
      throw std::runtime_error("address outside the test memory");
  }
};

// A schema 1.1 description holding `nodes` and a port named "Device".
inline std::string Describe(const std::string& nodes) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"Test\" VendorName=\"Tests\" StandardNameSpace=\"None\"\n"
         " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
         " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\"\n"
         " VersionGuid=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
         nodes + "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

// A 4-byte big-endian read-write IntReg at `address`.
inline std::string IntRegXml(const std::string& name, unsigned address,
                             const std::string& extra = "") {
  return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
         "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>" +
         extra + "</IntReg>";
}

// A node map loaded from `xml` and connected to `port`.
inline GenApi::CNodeMapRef Load(const std::string& xml, MemoryPort& port) {
  GenApi::CNodeMapRef map;
  map._LoadXMLFromString(xml.c_str());
  map._Connect(&port, "Device");
  return map;
}

}  // namespace genapi_test
