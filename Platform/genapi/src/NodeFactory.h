// Creates the node object for a node description's kind.
#pragma once

#include "Description.h"
#include "Node.h"

#include <memory>

namespace GenApi::impl {

// The new, not yet configured node, or nullptr when the kind is unknown.
std::unique_ptr<Node> CreateNode(NodeMap& map, const NodeDescription& description);

}  // namespace GenApi::impl
