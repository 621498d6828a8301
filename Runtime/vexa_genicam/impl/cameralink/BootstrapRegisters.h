// The camera's serial bootstrap registers (SBRM), reached over a port's GenCP connection: the
// block's address, the supported baud rates and the current baud rate, each a set of
// baud-rate flags. Every failure of the connection reaches the caller unchanged.
#pragma once

#include <cstdint>
#include <memory>

namespace vexa::genicam {

class GenCPConnection;

// Bootstrap register holding the address of the manifest table.
constexpr uint64_t kManifestTablePointer = 0x1D0;
// Bootstrap register holding the address of the serial bootstrap registers.
constexpr uint64_t kSbrmPointer = 0x1D8;

// The SBRM address (8 bytes at 0x1D8).
uint64_t ReadSbrmAddress(std::weak_ptr<GenCPConnection> connection);
// The supported-rate mask (4 bytes at SBRM + 0).
uint32_t ReadSupportedBaudRates(std::weak_ptr<GenCPConnection> connection);
// Writes the one flag of the selected rate to SBRM + 4.
void WriteCurrentBaudRate(std::weak_ptr<GenCPConnection> connection, const uint64_t& sbrmAddress,
                          const uint32_t& rateFlag);

// Locks a connection for one access; throws gencp_error when it has gone away.
std::shared_ptr<GenCPConnection> LockConnection(const std::weak_ptr<GenCPConnection>& connection);

}  // namespace vexa::genicam
