/*
 * Reads and writes the camera's serial bootstrap registers through a weakly held GenCP connection.
 * Each access locks the connection for that one call, so a connection that is gone makes the next
 * access throw gencp_error. Values travel big-endian, as the camera keeps them.
 */
#include "cameralink/BootstrapRegisters.h"

#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "cameralink/BigEndian.h"

namespace vexa::genicam {

std::shared_ptr<GenCPConnection> LockConnection(const std::weak_ptr<GenCPConnection>& connection) {
  auto locked = connection.lock();
  if (!locked) throw gencp_error("GenCP connection is gone.");
  return locked;
}

// The 8 bytes are read most significant first: 00 00 00 00 00 01 00 00 gives 0x10000.
uint64_t ReadSbrmAddress(std::weak_ptr<GenCPConnection> connection) {
  uint8_t bytes[8] = {};
  const uint64_t address = kSbrmPointer;
  LockConnection(connection)->ReadMemory(&address, bytes, sizeof bytes);
  return ReadBigEndian(bytes, 8);
}

// This takes two reads: the SBRM address is fetched again on every call, then the 4-byte mask at
// its start.
uint32_t ReadSupportedBaudRates(std::weak_ptr<GenCPConnection> connection) {
  const uint64_t address = ReadSbrmAddress(connection);
  uint8_t bytes[4] = {};
  LockConnection(connection)->ReadMemory(&address, bytes, sizeof bytes);
  return static_cast<uint32_t>(ReadBigEndian(bytes, 4));
}

void WriteCurrentBaudRate(std::weak_ptr<GenCPConnection> connection, const uint64_t& sbrmAddress,
                          const uint32_t& rateFlag) {
  uint8_t bytes[4];
  WriteBigEndian(rateFlag, bytes, 4);
  const uint64_t address = sbrmAddress + 4;
  LockConnection(connection)->WriteMemory(&address, bytes, sizeof bytes);
}

}  // namespace vexa::genicam
