/*
 * Builds the node graph from a description in fixed steps and keeps its caches consistent
 * afterwards. Build creates and configures every node, indexes the names, resolves each node's
 * pending links into pointers and relation lists, and only then lets each node finish; each step
 * needs the one before it. At run time, Related walks the relation lists, and ValueChanged and
 * Invalidate use it to drop caches. Most INodeMap methods take a recursive mutex, so they may call
 * one another while it is held.
 */
#include "NodeMap.h"

#include "NodeFactory.h"
#include "Port.h"

#include <GCBase/GCException.h>

namespace GenApi::impl {
namespace {

const char* NeedText(Need need) {
  switch (need) {
    case Need::Number:
      return "a numeric value";
    case Need::Text:
      return "a text value";
    case Need::Port:
      return "a port";
    default:
      return "";
  }
}

// Need::Any accepts every node, and a port is recognised by its class rather than by a value flag.
bool Satisfies(Node& target, Need need) {
  switch (need) {
    case Need::Number:
      return target.HasNumber();
    case Need::Text:
      return target.HasText();
    case Need::Port:
      return dynamic_cast<Port*>(&target) != nullptr;
    default:
      return true;
  }
}

}  // namespace

NodeMap::NodeMap(const gcstring& deviceName) : deviceName_(deviceName) {}

NodeMap::~NodeMap() = default;

std::unique_ptr<NodeMap> NodeMap::Build(const Description& description,
                                        const gcstring& deviceName) {
  // The map is held in a unique_ptr, so an exception from any step below destroys every node
  // created so far.
  std::unique_ptr<NodeMap> map(new NodeMap(deviceName));
  map->CreateNodes(description);
  map->IndexNames();
  map->ResolveLinks();
  for (const auto& node : map->nodes_) node->Finish();
  return map;
}

void NodeMap::CreateNodes(const Description& description) {
  nodes_.reserve(description.nodes.size());
  for (const NodeDescription& d : description.nodes) {
    std::unique_ptr<Node> node = CreateNode(*this, d);
    if (!node)
      throw GenICam::RuntimeException("Malformed description (line " + std::to_string(d.line) +
                                          "): unknown node kind <" + std::string(d.kind) + ">",
                                      __FILE__, __LINE__);
    // The node is adopted before it is configured, so a node that throws while configuring is
    // still owned and freed. Enumeration entries it adopts follow it in nodes_.
    Adopt(std::move(node)).Configure(d);
  }
}

Node& NodeMap::Adopt(std::unique_ptr<Node> node) {
  nodes_.push_back(std::move(node));
  return *nodes_.back();
}

void NodeMap::IndexNames() {
  byName_.reserve(nodes_.size());
  for (const auto& node : nodes_) {
    // The key views the node's own name, which stays put because each node lives on the heap. A
    // duplicate fails on the later node and names the line of the earlier one.
    const auto [existing, inserted] = byName_.emplace(node->Name(), node.get());
    if (!inserted)
      node->FailProperty("the name is already used by the node at line " +
                             std::to_string(existing->second->Line()),
                         node->Line());
  }
}

void NodeMap::ResolveLinks() {
  for (const auto& node : nodes_) {
    for (const Node::PendingLink& link : node->PendingLinks()) {
      Node* target = Find(link.target);
      if (!target)
        node->FailProperty("<" + std::string(link.property) + "> refers to the unknown node '" +
                               std::string(link.target) + "'",
                           link.line);
      if (!Satisfies(*target, link.need))
        node->FailProperty("<" + std::string(link.property) + "> refers to the node '" +
                               std::string(link.target) + "', which does not offer " +
                               NeedText(link.need),
                           link.line);
      // A list slot is found by index only now, so it is correct even if the list grew after the
      // link was recorded.
      Node*& slot = link.list ? (*link.list)[link.index] : *link.slot;
      slot = target;
      node->Connect(*target, link.role);
    }
    // The pending links view the description's text, so clearing them leaves no view into it once
    // the build is over.
    node->PendingLinks().clear();
    node->PendingLinks().shrink_to_fit();
  }
}

Node* NodeMap::Find(std::string_view name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

void NodeMap::Related(Node& start, bool terminal, std::vector<Node*>& found) {
  // A fresh generation number marks visited nodes, so no marks need resetting between walks.
  const uint64_t generation = ++visitGeneration_;
  std::vector<Node*> pending{&start};
  start.VisitMark() = generation;
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    // In the terminal walk a caching node ends its branch. Example: an Integer A whose pValue is
    // an IntReg R holding a cache yields [R], and R's own children are not visited.
    if (terminal && node->HoldsCache()) {
      found.push_back(node);
      continue;
    }
    if (node != &start && !terminal) found.push_back(node);
    const auto visit = [&](const std::vector<Node*>& next) {
      for (Node* n : next)
        if (n->VisitMark() != generation) {
          n->VisitMark() = generation;
          pending.push_back(n);
        }
    };
    if (terminal) {
      visit(node->WritingChildren());
    } else {
      visit(node->Parents());
      visit(node->InvalidatedNodes());
    }
  }
}

void NodeMap::ValueChanged(Node& changed) {
  std::vector<Node*> dependents;
  Related(changed, false, dependents);
  for (Node* node : dependents) node->DropCache();
}

void NodeMap::Invalidate(Node& node) {
  std::vector<Node*> terminals;
  Related(node, true, terminals);
  for (Node* terminal : terminals) {
    terminal->DropCache();
    ValueChanged(*terminal);
  }
  node.DropCache();
  ValueChanged(node);
}

// ----- INodeMap -----

void NodeMap::GetNodes(NodeList_t& Nodes) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Nodes.clear();
  Nodes.reserve(nodes_.size());
  for (const auto& node : nodes_) Nodes.push_back(node.get());
}

INode* NodeMap::GetNode(const gcstring& Name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(Name.str());
}

void NodeMap::InvalidateNodes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& node : nodes_) node->DropCache();
}

bool NodeMap::Connect(IPort* pPort, const gcstring& PortName) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* port = dynamic_cast<Port*>(Find(PortName.str()));
  if (!port) return false;
  port->Attach(pPort);
  // The caches hold bytes read through the previous port, so every node drops its cache.
  InvalidateNodes();
  return true;
}

bool NodeMap::Connect(IPort* pPort) const {
  return Connect(pPort, "Device");
}

gcstring NodeMap::GetDeviceName() {
  return deviceName_;
}

void NodeMap::Poll(int64_t ElapsedTime) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& node : nodes_)
    if (node->PollElapsed(ElapsedTime)) Invalidate(*node);
}

uint32_t NodeMap::GetNumNodes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<uint32_t>(nodes_.size());
}

}  // namespace GenApi::impl
