// Fuzz target of the description loader: any bytes are loaded as a description; a node map
// that loads is connected to a small memory port and every readable node is read, so that
// evaluation of hostile descriptions (cycles, huge lengths, odd formulas) runs as well.
#include "GenApiTestSupport.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace GenApi;
  std::unique_ptr<INodeMap> map;
  try {
    CNodeMapFactory factory(ContentType_Xml, data, size);
    map.reset(factory.CreateNodeMap());
  } catch (const GenICam::GenericException&) {
    return 0;
  }
  genapi_test::MemoryPort port(0x1000);
  for (size_t i = 0; i < port.memory.size(); ++i) port.memory[i] = static_cast<uint8_t>(i * 7);
  map->Connect(&port);
  NodeList_t nodes;
  map->GetNodes(nodes);
  for (INode* node : nodes) {
    try {
      if (!IsReadable(node->GetAccessMode())) continue;
      if (CValuePtr value = node) value->ToString(true);
      if (CIntegerPtr integer = node) integer->GetMax();
      if (CEnumerationPtr enumeration = node) {
        StringList_t symbolics;
        enumeration->GetSymbolics(symbolics);
      }
    } catch (const GenICam::GenericException&) {
    }
  }
  return 0;
}
