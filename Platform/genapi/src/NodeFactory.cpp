/*
 * Maps a description's kind name to the node class that implements it, using a fixed table
 * searched in order. The node map calls CreateNode for each described node and then configures the
 * result. Several kinds with no value of their own share PlainNode.
 */
#include "NodeFactory.h"

#include "Boolean.h"
#include "Category.h"
#include "Command.h"
#include "Converter.h"
#include "Enumeration.h"
#include "Float.h"
#include "FloatReg.h"
#include "IntConverter.h"
#include "IntReg.h"
#include "Integer.h"
#include "MaskedIntReg.h"
#include "PlainNode.h"
#include "Port.h"
#include "Register.h"
#include "String.h"
#include "StringReg.h"
#include "SwissKnife.h"

#include <string_view>

namespace GenApi::impl {
namespace {

// One instantiation per kind, so the table can hold plain function pointers.
template <class Kind>
std::unique_ptr<Node> Make(NodeMap& map, const NodeDescription& description) {
  return std::make_unique<Kind>(map, description);
}

struct KindEntry {
  std::string_view kind;
  std::unique_ptr<Node> (*create)(NodeMap&, const NodeDescription&);
};

constexpr KindEntry kKinds[] = {
    {"Category", Make<Category>},
    {"Integer", Make<Integer>},
    {"IntReg", Make<IntReg>},
    {"MaskedIntReg", Make<MaskedIntReg>},
    {"Float", Make<Float>},
    {"FloatReg", Make<FloatReg>},
    {"Converter", Make<Converter>},
    {"IntConverter", Make<IntConverter>},
    {"SwissKnife", Make<SwissKnife>},
    {"IntSwissKnife", Make<IntSwissKnife>},
    {"Boolean", Make<Boolean>},
    {"Command", Make<Command>},
    {"Enumeration", Make<Enumeration>},
    {"String", Make<String>},
    {"StringReg", Make<StringReg>},
    {"Register", Make<Register>},
    {"Port", Make<Port>},
    {"Node", Make<PlainNode>},
    {"ConfRom", Make<PlainNode>},
    {"TextDesc", Make<PlainNode>},
    {"IntKey", Make<PlainNode>},
    {"AdvFeatureLock", Make<PlainNode>},
    {"SmartFeature", Make<PlainNode>},
};

}  // namespace

std::unique_ptr<Node> CreateNode(NodeMap& map, const NodeDescription& description) {
  // This is a linear search over the table. A kind not in the table yields nullptr, which the node
  // map turns into a malformed-description error.
  for (const KindEntry& entry : kKinds)
    if (entry.kind == description.kind) return entry.create(map, description);
  return nullptr;
}

}  // namespace GenApi::impl
