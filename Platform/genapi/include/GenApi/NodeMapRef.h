// Creating node maps from GenICam description files.
#pragma once

#include <GenApi/Interfaces.h>

#include <cstddef>
#include <memory>

namespace GenApi {

enum EContentType { ContentType_Auto, ContentType_Xml, ContentType_ZippedXml };

// Reads a description (from a file or from memory) and creates node maps from it. A
// malformed or inconsistent description raises a GenICam::GenericException that names the
// line or the node; no node map is created from it.
class GENICAM_API CNodeMapFactory {
 public:
  CNodeMapFactory() = default;
  // Reads the description file FileName (or, for the content form, the text itself).
  CNodeMapFactory(EContentType ContentType, const gcstring& FileName);
  CNodeMapFactory(EContentType ContentType, const void* pData, size_t Size);
  ~CNodeMapFactory();
  CNodeMapFactory(const CNodeMapFactory&);
  CNodeMapFactory& operator=(const CNodeMapFactory&);

  // Loads the description text into the factory.
  void LoadFromString(const gcstring& Xml);
  void LoadFromFile(const gcstring& FileName);
  bool IsEmpty() const;
  // A new node map over the loaded description; the caller owns it.
  INodeMap* CreateNodeMap(const gcstring& DeviceName = "Device");

 private:
  struct Description;
  std::shared_ptr<const Description> description_;
};

// A reference to a node map: the form in which applications hold one. Copies share the map;
// the map lives until the last reference is destroyed.
class GENICAM_API CNodeMapRef {
 public:
  explicit CNodeMapRef(const gcstring& DeviceName = "Device");
  ~CNodeMapRef();
  CNodeMapRef(const CNodeMapRef&);
  CNodeMapRef& operator=(const CNodeMapRef&);

  // Builds the node map from a description; replaces a map the reference held before only
  // when the new description loads completely.
  void _LoadXMLFromFile(const gcstring& FileName);
  void _LoadXMLFromString(const gcstring& XmlText);
  void _LoadXMLFromFactory(CNodeMapFactory& Factory);
  // Drops the node map.
  void _Destroy();
  bool _IsLoaded() const;

  gcstring _GetDeviceName() const;
  // The node of this name or nullptr; AccessException when no map is loaded.
  INode* _GetNode(const gcstring& Name) const;
  void _GetNodes(NodeList_t& Nodes) const;
  bool _Connect(IPort* pPort, const gcstring& PortName) const;
  bool _Connect(IPort* pPort) const;
  void _Poll(int64_t ElapsedTime);
  void _InvalidateNodes() const;
  // The map itself, or nullptr.
  INodeMap* _Ptr() const { return map_.get(); }

 private:
  INodeMap& Map() const;

  gcstring deviceName_;
  std::shared_ptr<INodeMap> map_;
};

}  // namespace GenApi
