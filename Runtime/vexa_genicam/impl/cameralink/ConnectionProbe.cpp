#include "cameralink/ConnectionProbe.h"

#include <atomic>
#include <memory>

#include "GenCP/GenCPAnswerRule.h"
#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPRequest.h"
#include "cameralink/BootstrapRegisters.h"

namespace vexa::genicam {

namespace {

// A read whose only business is to hear the camera: its handlers, called on the connection's
// receive thread with the packets that carry its request id, keep the best answer, and a final
// one wakes the waiting caller.
class ProbeRequest final : public GenCPRequest {
 public:
  using GenCPRequest::GenCPRequest;

  ProbeAnswer Heard() const { return heard_.load(); }

  void OnReadMem(const std::shared_ptr<GenCPReadPacket>&) override { Hear(ProbeAnswer::kTryAgain); }
  void OnWriteMem(const std::shared_ptr<GenCPWritePacket>&) override {
    Hear(ProbeAnswer::kTryAgain);
  }
  void OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>&) override {
    Hear(ProbeAnswer::kTryAgain);
  }
  void OnReadMemAck(const std::shared_ptr<GenCPReadAckPacket>& packet) override {
    Hear(packet->GetStatus() == gencp::kStatusBusy ? ProbeAnswer::kTryAgain : ProbeAnswer::kFinal);
  }
  void OnWriteMemAck(const std::shared_ptr<GenCPWriteAckPacket>&) override {
    Hear(ProbeAnswer::kFinal);
  }

 private:
  void Hear(ProbeAnswer answer) {
    ProbeAnswer before = heard_.load();
    while (before < answer && !heard_.compare_exchange_weak(before, answer)) {
    }
    if (answer == ProbeAnswer::kFinal) AckReceived();
  }

  std::atomic<ProbeAnswer> heard_{ProbeAnswer::kNone};
};

}  // namespace

ProbeAnswer ProbeCamera(GenCPConnection& connection, uint16_t tries) {
  const auto request = std::make_shared<ProbeRequest>(&connection);
  ProbeAnswer heard = ProbeAnswer::kNone;
  try {
    // The probe and its tries are one exchange of the port, as a command with its tries is.
    const SenderExchange exchange(connection);
    for (uint16_t attempt = 0; attempt < tries && heard == ProbeAnswer::kNone; ++attempt) {
      auto packet = GenCPReadPacket::Create();
      packet->SetAddress(kSbrmPointer);
      packet->SetReadLength(8);
      packet->SetFlags(kGenCPFlagAckRequest);
      connection.Send(request.get(), packet);
      request->WaitForAck(static_cast<int32_t>(kProbeWaitMs));
      heard = request->Heard();
    }
  } catch (...) {
    connection.UnregisterRequest(request);
    throw;
  }
  // Its ids leave the connection's table: a late answer finds no request.
  connection.UnregisterRequest(request);
  return heard;
}

}  // namespace vexa::genicam
