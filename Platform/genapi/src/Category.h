// <Category>: a list of features for presentation.
#pragma once

#include "Node.h"

namespace GenApi::impl {

class Category final : public Node, public virtual ICategory {
 public:
  using Node::Node;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
  void GetFeatures(FeatureList_t& Features) override;
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  // A category has no cached value, so the cache is always reported valid.
  bool IsValueCacheValid() const override { return true; }

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  // Always read-only: ToString returns "" and FromString throws.
  EAccessMode BaseAccessMode() const override { return RO; }

 private:
  // pFeature targets in description order; non-value nodes are dropped only in GetFeatures.
  std::vector<Node*> features_;
};

}  // namespace GenApi::impl
