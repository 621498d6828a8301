/*
 * Records the state of nodes and operators before they change, so a failed change can be rolled
 * back. open returns a mark and counts nesting. keep ends a change, and undo rolls back every
 * entry newer than the mark, newest first.
 */
#include "ChangeJournal.h"

#include <cstring>

namespace vexa::wrapper {

std::size_t ChangeJournal::open() {
  ++depth_;
  return entries_.size();
}

void ChangeJournal::keep() {
  // An inner keep leaves its entries, so an outer undo can still put them back.
  if (--depth_ == 0) entries_.clear();
}

void ChangeJournal::undo(std::size_t mark, const WriteBack& writeBack) {
  // Newest first, so a value changed twice ends at its oldest recorded state.
  while (entries_.size() > mark) {
    const Entry& entry = entries_.back();
    if (entry.node != nullptr) {
      entry.node->access = entry.access;
      std::memcpy(&entry.node->value, entry.bytes.data(), sizeof entry.node->value);
    } else {
      writeBack(entry.id, entry.dma, entry.type, entry.bytes.data());
    }
    entries_.pop_back();
  }
  // Undo also ends the change, like keep, but never clears older entries.
  --depth_;
}

void ChangeJournal::recordOperator(std::int32_t id, std::uint32_t dma, std::int32_t type,
                                   const void* value, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(value);
  Entry entry;
  entry.id = id;
  entry.dma = dma;
  entry.type = type;
  entry.bytes.assign(bytes, bytes + size);
  entries_.push_back(std::move(entry));
}

void ChangeJournal::recordNode(ParameterInfoNode* node) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&node->value);
  Entry entry;
  entry.node = node;
  entry.access = node->access;
  entry.bytes.assign(bytes, bytes + sizeof node->value);
  entries_.push_back(std::move(entry));
}

}  // namespace vexa::wrapper
