// Feeds arbitrary serial bytes through a GenCP connection's receive path: the bytes arrive in
// bursts, each burst is parsed, and the packets are dispatched to a read and a write request
// waiting for the request ids 1 and 2, as the receive thread does.
#include <cstddef>
#include <cstdint>

#include "ReceiveSeeds.h"
#include "ScriptedCamera.h"

using namespace vexa::genicam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto camera = std::make_shared<gencp_test::ScriptedCamera>();
  auto connection = GenCPConnection::Create(camera);
  auto read = GenCPReadRequest::Create(connection.get());
  auto write = GenCPWriteRequest::Create(connection.get());
  connection->Send(read.get(), GenCPReadPacket::Create());
  connection->Send(write.get(), GenCPWritePacket::Create(4));
  gencp_test::ReplayInBursts(*connection, data, size);
  return 0;
}
