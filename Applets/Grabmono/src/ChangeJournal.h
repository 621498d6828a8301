// What a change of the applet's parameters did to the design and to the parameter-information
// tree, kept so that a change that fails can be put back in reverse order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "outside/ParameterInfoNode.h"

namespace vexa::wrapper {

class ChangeJournal {
 public:
  // Writes an operator's former bytes back: id, DMA index, type code, value.
  using WriteBack =
      std::function<void(std::int32_t, std::uint32_t, std::int32_t, const void* value)>;

  // Starts a change, nested in the one running (if any); the answer marks where it starts.
  std::size_t open();
  // Ends the newest change and keeps what it did. The outermost change's end forgets the
  // entries: nothing older can be put back any more.
  void keep();
  // Ends the change that started at `mark` and puts back, newest first, every node and operator
  // it changed; operators through `writeBack`.
  void undo(std::size_t mark, const WriteBack& writeBack);

  // Whether a change is running: only then are operators and nodes recorded.
  bool recording() const { return depth_ > 0; }
  // An operator as it was before a write: `size` bytes of its value read with that type code.
  void recordOperator(std::int32_t id, std::uint32_t dma, std::int32_t type, const void* value,
                      std::size_t size);
  // A node's access flags and range as they are before a change.
  void recordNode(ParameterInfoNode* node);

 private:
  struct Entry {
    ParameterInfoNode* node = nullptr;  // null for an operator
    std::uint32_t access = 0;
    std::int32_t id = 0;
    std::uint32_t dma = 0;
    std::int32_t type = 0;
    std::vector<unsigned char> bytes;  // the operator's value, or the node's range
  };

  std::vector<Entry> entries_;
  std::size_t depth_ = 0;
};

}  // namespace vexa::wrapper
