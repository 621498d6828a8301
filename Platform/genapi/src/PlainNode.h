// <Node>: a node without a value, used to group invalidations or as a placeholder. The
// schema 1.0 kinds of the IEEE 1394 cameras (ConfRom, TextDesc, IntKey, AdvFeatureLock,
// SmartFeature) are loaded as such nodes as well, so that descriptions naming them load.
#pragma once

#include "Node.h"

namespace GenApi::impl {

class PlainNode final : public Node {
 public:
  using Node::Node;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }

 protected:
  EAccessMode BaseAccessMode() const override { return RO; }
};

}  // namespace GenApi::impl
