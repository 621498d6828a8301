// <Register>: a block of device memory read and written as bytes.
#pragma once

#include "RegisterNode.h"

namespace GenApi::impl {

class Register final : public RegisterNode {
 public:
  using RegisterNode::RegisterNode;
};

}  // namespace GenApi::impl
