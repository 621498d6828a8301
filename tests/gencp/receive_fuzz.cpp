// Feeds arbitrary serial bytes to the GenCP packet parser: the packet is built from the ring,
// every accessor and the dump are read, and the ring is consumed the way the receive path does.
#include <cstddef>
#include <cstdint>

#include "GenCP/GenCPPacket.h"
#include "GenCP/ReceiveRing.h"

using namespace vexa::genicam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReceiveRing ring;
  ring.Append(data, size);
  while (ring.Size() >= kGenCPHeaderSize) {
    auto packet = GenCPPacket::Parse(ring);
    if (!packet) {
      ring.Drop(2);
      continue;
    }
    packet->Dump();
    if (packet->IsPendingAck()) {
      static_cast<void>(static_cast<GenCPPendingAckPacket&>(*packet).GetTimeout());
    } else if (packet->IsWriteMemAck()) {
      static_cast<void>(static_cast<GenCPWriteAckPacket&>(*packet).GetLengthWritten());
    }
    ring.Drop(kGenCPHeaderSize + packet->GetLength());
  }
  return 0;
}
