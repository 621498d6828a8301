// What a GenCP request sends its command packets through (the port's GenCP connection).
#pragma once

#include <memory>

namespace vexa::genicam {

class GenCPPacket;
class GenCPRequest;

class GenCPSender {
 public:
  // Transmits packet for request. Unless the packet carries the resend flag, the sender first
  // gives it a new request id, writes the id into it and routes acknowledgements with that id
  // to request. Before the bytes leave, it calls request->ExpectAcknowledgement with the
  // packet's id, so that no answer can arrive before the request waits for it. Exceptions pass
  // to the request's caller.
  virtual void Send(GenCPRequest* request, const std::shared_ptr<GenCPPacket>& packet) = 0;

 protected:
  ~GenCPSender() = default;
};

}  // namespace vexa::genicam
