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

  // The port's exchange: taken before a command is sent and held until it is answered or given
  // up (not during a pause after a busy answer), so that no other command goes to the camera
  // meanwhile, from this program or another. Taking it may throw (the exchange was not had
  // within its bound). A sender without one takes nothing.
  virtual void TakeExchange() {}
  virtual void GiveBackExchange() {}

 protected:
  ~GenCPSender() = default;
};

// Holds a sender's exchange for a scope (taken at construction, which may throw); it may be given
// back for a while and taken again.
class SenderExchange {
 public:
  explicit SenderExchange(GenCPSender& sender) : sender_(sender) { sender_.TakeExchange(); }
  ~SenderExchange() {
    if (held_) sender_.GiveBackExchange();
  }
  SenderExchange(const SenderExchange&) = delete;
  SenderExchange& operator=(const SenderExchange&) = delete;

  void GiveBack() {
    sender_.GiveBackExchange();
    held_ = false;
  }
  void TakeAgain() {
    sender_.TakeExchange();
    held_ = true;
  }

 private:
  GenCPSender& sender_;
  bool held_ = true;
};

}  // namespace vexa::genicam
