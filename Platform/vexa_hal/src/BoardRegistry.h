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
  // and closes every device handle. Each board is shared with every program on its lock files
  // (SimBoard::Share): `anew`, it starts at power-up for all of them; else this program takes it
  // as they left it. Returns the number of boards, or VEXA_SIM_E_BOARDS_FILE with `error` set
  // (the boards are then left as they were). `notes` gets the mistakes of a file that is still
  // used, each with its file and line (a file without a board, the keys no module of their board
  // reads), and the boards that stay this program's own, with why.
  int32_t Configure(const char* boardsFile, bool anew, std::string& error,
                    std::vector<std::string>& notes);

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

 private:
  BoardRegistry();
  void ConfigureOnce();  // first use: the file named by VEXA_SIM_BOARDS or the default set
  int32_t ConfigureLocked(const char* boardsFile, bool anew, std::string& error,
                          std::vector<std::string>& notes);
  // Where the boards come from and how many there are, for a record of an index beyond them.
  std::string DescribeBoards() const;
  // The fork handlers: a child of fork() finds every lock of the registry and its boards free,
  // whatever the parent's threads were doing (pthread_atfork).
  static void PrepareFork();
  static void ParentAfterFork();
  static void ChildAfterFork();

  std::mutex configureMutex_;  // held by each configuration; taken before mutex_
  std::mutex mutex_;           // guards everything below
  bool configured_ = false;
  std::vector<std::shared_ptr<SimBoard>> boards_;
  std::string boardsFile_;   // the board file of the boards; empty: the default set
  std::string refusedFile_;  // the board file whose mistakes left the process without boards
  std::unordered_set<VHalDevice*> devices_;
};

// Runs `control` on the module of type Module of board `index`, in one access of the board;
// VEXA_SIM_E_NO_BOARD where the board has none, VEXA_SIM_E_BOARD_HELD where another program held it.
template <typename Module, typename Control>
int32_t WithModule(uint32_t index, Control control) {
  const auto board = BoardRegistry::Instance().Board(index);
  if (!board) return VEXA_SIM_E_NO_BOARD;
  return board->Transact([&]() -> int32_t {
    for (const auto& module : board->Modules()) {
      if (auto* found = dynamic_cast<Module*>(module.get())) return control(*found);
    }
    return VEXA_SIM_E_NO_BOARD;
  });
}

// The folder this library was loaded from.
std::string ModuleDirectory();
// The folder of installed design profiles: "designs" beside this library.
std::string DesignDirectory();

}  // namespace vexa::sim
