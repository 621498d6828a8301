// The frame-grabber library's own parameter-information tree of an inner handle: the operators
// of the image's design in the layout applets read (outside/ParameterInfoNode.h). Each block of
// the design (a word of the operator paths) is a category; the blocks of the first word are
// roots, chained newest first, the others nested; each operator is a node below the block of
// its path's last word but one, named by its whole path and with the operator's id.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/ParameterInfoNode.h"
#include "profile/DesignProfile.h"

namespace vexa::grabcore {

class ParameterTree {
 public:
  // One operator with the id grabcore gives it.
  struct Entry {
    const vexa::sim::DesignOperator* declared;
    int32_t id;
  };

  explicit ParameterTree(const std::vector<Entry>& operators);

  ParameterTree(const ParameterTree&) = delete;
  ParameterTree& operator=(const ParameterTree&) = delete;

  // The newest root, or null for a design without operators.
  ParameterInfoNode* Root() const { return root_; }

 private:
  ParameterInfoNode* NewNode(int32_t kind, const std::string& label, const std::string* name);
  ParameterInfoNode* Category(const std::string& prefix, const std::string& word,
                              ParameterInfoNode* parent);
  void AddOperator(const vexa::sim::DesignOperator& declared, int32_t id, ParameterInfoNode* parent,
                   const std::string& lastWord);
  void Append(ParameterInfoNode* parent, ParameterInfoNode* child);
  char* Keep(const std::string& text);

  std::deque<ParameterInfoNode> nodes_;
  std::deque<std::string> texts_;
  std::deque<std::vector<ParameterInfoNode*>> childArrays_;
  std::map<ParameterInfoNode*, std::vector<ParameterInfoNode*>*> children_;
  std::deque<std::vector<char*>> textArrays_;
  std::deque<std::vector<int32_t>> valueArrays_;
  std::map<std::string, ParameterInfoNode*> categories_;  // by path prefix
  ParameterInfoNode* root_ = nullptr;
};

// The tree from a root as text, every field of every node through the shared layout: roots
// newest first, each followed by its nodes depth first, one line per node, indented by depth.
std::string DescribeParameterTree(const ParameterInfoNode* root);

}  // namespace vexa::grabcore
