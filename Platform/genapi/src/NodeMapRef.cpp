/*
 * Turns description text, given as a file, a string or raw bytes, into node maps. CNodeMapFactory
 * parses the text once into a description held by a shared pointer, so copies of a factory share
 * it, and each CreateNodeMap call builds a new map from it. CNodeMapRef loads through a factory
 * and forwards the INodeMap calls to the map it holds, failing with an AccessException while none
 * is loaded.
 */
#include <GenApi/NodeMapRef.h>

#include "NodeMap.h"
#include "XmlReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace GenApi {

struct CNodeMapFactory::Description {
  impl::Description content;
};

namespace {

std::string ReadFile(const gcstring& fileName) {
  std::ifstream file(fileName.str(), std::ios::binary);
  if (!file)
    throw GenICam::RuntimeException("Cannot open the description file '" + fileName.str() + "'",
                                    __FILE__, __LINE__);
  // Reads the whole file as bytes. The stream iterators stop at end of file, and bad() tells a
  // read error apart from that end.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    throw GenICam::RuntimeException("Cannot read the description file '" + fileName.str() + "'",
                                    __FILE__, __LINE__);
  return text;
}

bool LooksZipped(const void* data, size_t size) {
  // These are the first four bytes of a ZIP local file header; data shorter than four bytes never
  // counts as zipped.
  return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

}  // namespace

CNodeMapFactory::CNodeMapFactory(EContentType ContentType, const gcstring& FileName) {
  // The file text lives only for this call; the delegated constructor parses it into the
  // description before the call ends.
  const std::string text = ReadFile(FileName);
  *this = CNodeMapFactory(ContentType, text.data(), text.size());
}

CNodeMapFactory::CNodeMapFactory(EContentType ContentType, const void* pData, size_t Size) {
  // A null pointer with zero size passes through to the reader as empty data.
  if (!pData && Size > 0)
    throw GenICam::InvalidArgumentException("No description data", __FILE__, __LINE__);
  if (ContentType == ContentType_ZippedXml ||
      (ContentType == ContentType_Auto && LooksZipped(pData, Size)))
    throw GenICam::RuntimeException(
        "Zipped descriptions are not read by this engine; unpack the description first", __FILE__,
        __LINE__);
  auto description = std::make_shared<Description>();
  description->content = impl::ReadDescription(static_cast<const char*>(pData), Size);
  description_ = std::move(description);
}

CNodeMapFactory::~CNodeMapFactory() = default;
CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory&) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory&) = default;

// The new content is parsed into a temporary first, so a parse error leaves this factory's
// previous description in place.
void CNodeMapFactory::LoadFromString(const gcstring& Xml) {
  *this = CNodeMapFactory(ContentType_Xml, Xml.c_str(), Xml.size());
}

void CNodeMapFactory::LoadFromFile(const gcstring& FileName) {
  *this = CNodeMapFactory(ContentType_Auto, FileName);
}

bool CNodeMapFactory::IsEmpty() const {
  return !description_;
}

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName) {
  if (!description_)
    throw GenICam::LogicalErrorException("No description loaded into the node map factory",
                                         __FILE__, __LINE__);
  // The caller receives ownership of the raw pointer.
  return impl::NodeMap::Build(description_->content, DeviceName).release();
}

// ----- CNodeMapRef -----

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName) : deviceName_(DeviceName) {}
CNodeMapRef::~CNodeMapRef() = default;
CNodeMapRef::CNodeMapRef(const CNodeMapRef&) = default;
CNodeMapRef& CNodeMapRef::operator=(const CNodeMapRef&) = default;

void CNodeMapRef::_LoadXMLFromFile(const gcstring& FileName) {
  CNodeMapFactory factory(ContentType_Auto, FileName);
  _LoadXMLFromFactory(factory);
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& XmlText) {
  CNodeMapFactory factory(ContentType_Xml, XmlText.c_str(), XmlText.size());
  _LoadXMLFromFactory(factory);
}

void CNodeMapRef::_LoadXMLFromFactory(CNodeMapFactory& Factory) {
  // CreateNodeMap runs before reset, so a failed build keeps the previously loaded map.
  map_.reset(Factory.CreateNodeMap(deviceName_));
}

void CNodeMapRef::_Destroy() {
  map_.reset();
}

bool CNodeMapRef::_IsLoaded() const {
  return map_ != nullptr;
}

// Every forwarding method below goes through here.
INodeMap& CNodeMapRef::Map() const {
  if (!map_)
    throw GenICam::AccessException("Feature not present (reference not valid)", __FILE__, __LINE__);
  return *map_;
}

gcstring CNodeMapRef::_GetDeviceName() const {
  return deviceName_;
}
INode* CNodeMapRef::_GetNode(const gcstring& Name) const {
  return Map().GetNode(Name);
}
void CNodeMapRef::_GetNodes(NodeList_t& Nodes) const {
  Map().GetNodes(Nodes);
}
bool CNodeMapRef::_Connect(IPort* pPort, const gcstring& PortName) const {
  return Map().Connect(pPort, PortName);
}
bool CNodeMapRef::_Connect(IPort* pPort) const {
  return Map().Connect(pPort);
}
void CNodeMapRef::_Poll(int64_t ElapsedTime) {
  Map().Poll(ElapsedTime);
}
void CNodeMapRef::_InvalidateNodes() const {
  Map().InvalidateNodes();
}

}  // namespace GenApi
