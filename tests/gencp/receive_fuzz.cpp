// Feeds arbitrary serial bytes through a GenCP connection's receive path: the bytes arrive in
// bursts, each burst is parsed, and the packets are dispatched to a read and a write request
// waiting for the request ids 1 and 2, as the receive thread does.
#include <cstddef>
#include <cstdint>

#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "ScriptedCamera.h"

using namespace vexa::genicam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto camera = std::make_shared<gencp_test::ScriptedCamera>();
  auto connection = GenCPConnection::Create(camera);
  auto read = GenCPReadRequest::Create(connection.get());
  auto write = GenCPWriteRequest::Create(connection.get());
  connection->Send(read.get(), GenCPReadPacket::Create());
  connection->Send(write.get(), GenCPWritePacket::Create(4));

  // The first byte sets the burst length, the rest are the received bytes.
  const size_t burst = size > 0 ? data[0] % 64 + 1 : 1;
  for (size_t offset = 1; offset < size; offset += burst) {
    const size_t count = std::min(burst, size - offset);
    connection->WithReceiveRing([&](ReceiveRing& ring) {
      ring.Append(data + offset, count);
      try {
        connection->ParseReceivedData(ring);
      } catch (const gencp_error&) {
        // An undeliverable packet ends the pass; the receive loop goes on.
      }
    });
  }
  return 0;
}
