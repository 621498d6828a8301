// The design's debug entries (count, names, types and paths in its "Debug_" text operators).
// Per entry: "_OperationMode" bit 0 turns injection on, bit 1 (monitor entries) the output
// monitor; "_Insert" puts the pixel of "_Inject_WritePixel" in at "_XPosition", "_YPosition"
// once and reads 0 again; "_Inject_WriteFlag" ends the line (0: next line) or the frame (1: back
// to the first line); a monitor entry with its monitor on shows the pixel in "_PixelValue";
// "_Inject_ReadyForInjection" stays 1; "_DebugFile" keeps its text.
#pragma once

#include <string>
#include <vector>

#include "DesignBlock.h"

namespace vexa::grabcore {

class DebugEntries : public DesignBlock {
 public:
  void Starting(DesignValues& values) override;
  void Written(DesignValues& values, std::string_view path, uint64_t previous) override;

 private:
  struct Entry {
    std::string path;  // full operator prefix of the entry
    bool monitor = false;
  };
  void Insert(DesignValues& values, const Entry& entry);

  std::vector<Entry> entries_;
};

}  // namespace vexa::grabcore
