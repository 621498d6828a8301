// The node map: owns the nodes built from one description, resolves their links, and holds
// the one lock that every operation on the map or its nodes takes.
#pragma once

#include "Description.h"
#include "Node.h"

#include <GenApi/Interfaces.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace GenApi::impl {

class NodeMap final : public INodeMap {
 public:
  // Builds a complete node map or raises a GenericException that names the faulty node and
  // its line; nothing of a failed build survives.
  static std::unique_ptr<NodeMap> Build(const Description& description, const gcstring& deviceName);

  ~NodeMap() override;

  // INodeMap
  void GetNodes(NodeList_t& Nodes) const override;
  INode* GetNode(const gcstring& Name) const override;
  void InvalidateNodes() const override;
  bool Connect(IPort* pPort, const gcstring& PortName) const override;
  bool Connect(IPort* pPort) const override;
  gcstring GetDeviceName() override;
  void Poll(int64_t ElapsedTime) override;
  uint32_t GetNumNodes() const override;

  // ----- Model internals -----
  std::recursive_mutex& Mutex() const { return mutex_; }
  Node* Find(std::string_view name) const;
  // Takes ownership of a node created while another is configured (enumeration entries).
  Node& Adopt(std::unique_ptr<Node> node);
  // Drops the caches of every node that depends on `changed`.
  void ValueChanged(Node& changed);
  // Drops the caches of `node`, of the nodes it reads and of the nodes depending on it.
  void Invalidate(Node& node);

  // The nodes depending on `node` (terminal false), or the registers at the end of its value
  // chain, the pValue links (terminal true).
  void Related(Node& node, bool terminal, std::vector<Node*>& found);

  // Link-following depth, guarded by Descent.
  int& Depth() { return depth_; }
  // Tree levels of the formulas being evaluated (see FormulaVariables::EvaluationDepth).
  int& EvaluationDepth() { return evaluationDepth_; }

 private:
  explicit NodeMap(const gcstring& deviceName);
  void CreateNodes(const Description& description);
  void IndexNames();
  void ResolveLinks();

  gcstring deviceName_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unordered_map<std::string_view, Node*> byName_;
  mutable std::recursive_mutex mutex_;
  uint64_t visitGeneration_ = 0;
  int depth_ = 0;
  int evaluationDepth_ = 0;
};

}  // namespace GenApi::impl
