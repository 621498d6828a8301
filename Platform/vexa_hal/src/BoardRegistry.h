// The simulated boards of this process and the device handles opened on them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "SimBoard.h"
#include "outside/HalEntries.h"

namespace vexa::sim {

class BoardRegistry {
 public:
  static BoardRegistry& Instance();

  // Replaces every board by those of the file (null: VEXA_SIM_BOARDS, else the default set)
  // and closes every device handle. Returns the number of boards, or VEXA_SIM_E_BOARDS_FILE
  // with `error` set (the boards are then left as they were). `notes` gets the mistakes of a
  // file that is still used, each with its file and line: a file without a board, and the
  // keys no module of their board reads.
  int32_t Configure(const char* boardsFile, std::string& error, std::vector<std::string>& notes);

  uint32_t Count();
  // The board of that index, or null.
  std::shared_ptr<SimBoard> Board(uint32_t index);

  // Opens a device handle on a board; null when there is no such board, after an error record
  // that names the index and the boards there are (where they come from, how many).
  VHalDevice* Open(uint32_t index);
  // Closes a handle; false when it is not open.
  bool Close(VHalDevice* device);
  // The board of an open handle, or null.
  std::shared_ptr<SimBoard> BoardOf(VHalDevice* device);
  // The board index of an open handle, or -1.
  int64_t IndexOf(VHalDevice* device);
  // The board of an open handle runs another design from now on: a board of the same
  // description whose register file starts from the design's initial values, with its
  // firmware modules made again (on a shared board, recorded as a reset of the whole board).
  // Open handles stay valid. 0, or -1 for a handle that is not open.
  int32_t RunDesign(VHalDevice* device, DesignProfile design);

 private:
  BoardRegistry() = default;
  void ConfigureOnce();  // first use: the file named by VEXA_SIM_BOARDS or the default set
  // Where the boards come from and how many there are, for a record of an index beyond them.
  std::string DescribeBoards() const;

  std::mutex configureOnceMutex_;  // taken before mutex_
  std::mutex mutex_;
  bool configured_ = false;
  std::vector<std::shared_ptr<SimBoard>> boards_;
  std::string boardsFile_;   // the board file of the boards; empty: the default set
  std::string refusedFile_;  // the board file whose mistakes left the process without boards
  std::unordered_set<VHalDevice*> devices_;
};

// Takes what the other programs that share the board of that index recorded since its last look
// (VEXA_SIM_SHARED_BOARDS), for a module's test control that reads the module's state; nothing
// for a board of this program's own or an index without a board.
void CatchUpSharedBoard(uint32_t index);

// The folder this library was loaded from.
std::string ModuleDirectory();
// The folder of installed design profiles: "designs" beside this library.
std::string DesignDirectory();

}  // namespace vexa::sim
