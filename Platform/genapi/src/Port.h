// <Port>: the node through which register kinds reach device memory. The application
// attaches its IPort by the port node's name; chunk and event ports (ChunkID, EventID)
// fail reads cleanly until data is attached.
#pragma once

#include "Node.h"

namespace GenApi::impl {

class RegisterNode;

class Port final : public Node, public virtual IPort {
 public:
  using Node::Node;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;

  // The application's port, or nullptr to detach.
  void Attach(IPort* port) { port_ = port; }

  // Device access for the register kinds. A standard exception of the application's port
  // becomes a PortFailureException carrying its text.
  void ReadBytes(void* buffer, int64_t address, int64_t length);
  void WriteBytes(const void* buffer, int64_t address, int64_t length);

  // Registers served by this port, so that a write drops the caches of overlapping ones.
  void AddRegister(RegisterNode& node) { registers_.push_back(&node); }

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  EAccessMode BaseAccessMode() const override;

 private:
  IPort& Attached() const;

  IPort* port_ = nullptr;
  std::string chunkId_;
  std::string eventId_;
  std::vector<RegisterNode*> registers_;
};

}  // namespace GenApi::impl
