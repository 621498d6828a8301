#include "BoardRegistry.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ConfigurationReport.h"
#include "StandInLog.h"

// A device handle: the board it was opened on.
struct VHalDevice {
  uint32_t index;
};

namespace vexa::sim {
namespace {

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The boards of the descriptions with their designs loaded and modules attached; false with
// `error` set when a design cannot be loaded or does not run on its board.
bool BuildBoards(const std::vector<BoardDescription>& descriptions,
                 std::vector<std::shared_ptr<SimBoard>>& boards, std::string& error) {
  for (const BoardDescription& description : descriptions) {
    std::optional<DesignProfile> design;
    if (description.designGiven || FileExists(description.designPath)) {
      design = DesignProfile::Load(description.designPath, error);
      if (!design) return false;
    } else {
      design = DesignProfile::Parse("design " + DefaultDesignName(description.type), "default", ".",
                                    error);
    }
    if (!design->RunsOn(description.type)) {
      error = description.designPath + ": the design does not run on board " +
              std::to_string(description.index);
      return false;
    }
    boards.push_back(std::make_shared<SimBoard>(description, std::move(*design)));
  }
  return true;
}

}  // namespace

std::string ModuleDirectory() {
  return standin::StandInDirectory();
}

std::string DesignDirectory() {
  return ModuleDirectory() + "/designs";
}

// Never destroyed: boards and their modules stay up until the process ends, so that no
// module is torn down during exit after the statics it uses are gone.
BoardRegistry& BoardRegistry::Instance() {
  static BoardRegistry* const registry = new BoardRegistry;
  return *registry;
}

BoardRegistry::BoardRegistry() {
  pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork);
}

void BoardRegistry::PrepareFork() {
  // No configuration and no access of a board under way while the process forks: the child's
  // copy of every lock is free, and of what they guard, whole. (The boards cannot change while
  // the registry's locks are held.)
  BoardRegistry& registry = Instance();
  registry.configureMutex_.lock();
  registry.mutex_.lock();
  for (const auto& board : registry.boards_) board->LockForFork();
}

void BoardRegistry::ParentAfterFork() {
  BoardRegistry& registry = Instance();
  for (auto board = registry.boards_.rbegin(); board != registry.boards_.rend(); ++board) {
    (*board)->UnlockAfterFork();
  }
  registry.mutex_.unlock();
  registry.configureMutex_.unlock();
}

void BoardRegistry::ChildAfterFork() {
  SharedBoardFile::ForkedChild();
  ParentAfterFork();
}

int32_t BoardRegistry::Configure(const char* boardsFile, bool anew, std::string& error,
                                 std::vector<std::string>& notes) {
  std::lock_guard<std::mutex> configuring(configureMutex_);
  return ConfigureLocked(boardsFile, anew, error, notes);
}

int32_t BoardRegistry::ConfigureLocked(const char* boardsFile, bool anew, std::string& error,
                                       std::vector<std::string>& notes) {
  const std::string designDir = DesignDirectory();
  std::vector<BoardDescription> descriptions;
  const char* path = boardsFile != nullptr ? boardsFile : std::getenv("VEXA_SIM_BOARDS");
  if (path != nullptr && *path != '\0') {
    auto loaded = LoadBoardDescriptions(path, designDir, error, notes);
    if (!loaded) return VEXA_SIM_E_BOARDS_FILE;
    descriptions = std::move(*loaded);
  } else {
    descriptions = DefaultBoardDescriptions(designDir);
  }
  std::vector<std::shared_ptr<SimBoard>> boards;
  if (!BuildBoards(descriptions, boards, error)) return VEXA_SIM_E_BOARDS_FILE;
  // Modules look their keys up when they attach; what is left, none reads.
  for (const BoardDescription& description : descriptions) {
    for (std::string& unread : description.UnreadModuleKeys()) notes.push_back(std::move(unread));
  }
  for (const auto& board : boards) {
    std::string why;
    if (!board->Share(anew, why)) {
      notes.push_back("board " + std::to_string(board->Description().index) +
                      " is this program's own: other programs on its lock files do not see what "
                      "this program does to it, nor it theirs: " +
                      why);
    }
  }

  std::vector<std::shared_ptr<SimBoard>> retired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retired.swap(boards_);
    boards_ = std::move(boards);
    boardsFile_ = path != nullptr ? path : "";
    refusedFile_.clear();
    for (VHalDevice* device : devices_) delete device;
    devices_.clear();
    configured_ = true;
  }
  return static_cast<int32_t>(descriptions.size());
}

void BoardRegistry::ConfigureOnce() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (configured_) return;
  }
  // Held throughout, so that two first users do not both configure: the second configuration
  // would close the handle the first has just opened.
  std::lock_guard<std::mutex> configuring(configureMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (configured_) return;
  }
  std::string error;
  std::vector<std::string> notes;
  const bool configured = ConfigureLocked(nullptr, false, error, notes) >= 0;
  // A file that is used says its mistakes all the same: a misspelt key is taken for none.
  for (const std::string& note : notes) ReportConfigurationError(note);
  if (!configured) {
    // A broken description file leaves the process without boards rather than with
    // boards it did not ask for, and says why once: every later call only finds no board.
    ReportConfigurationError(error);
    std::lock_guard<std::mutex> lock(mutex_);
    configured_ = true;
    const char* file = std::getenv("VEXA_SIM_BOARDS");
    refusedFile_ = file != nullptr ? file : "";
  }
}

uint32_t BoardRegistry::Count() {
  ConfigureOnce();
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(boards_.size());
}

std::shared_ptr<SimBoard> BoardRegistry::Board(uint32_t index) {
  ConfigureOnce();
  std::lock_guard<std::mutex> lock(mutex_);
  return index < boards_.size() ? boards_[index] : nullptr;
}

VHalDevice* BoardRegistry::Open(uint32_t index) {
  ConfigureOnce();
  std::string boards;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < boards_.size()) {
      auto* device = new VHalDevice{index};
      devices_.insert(device);
      return device;
    }
    boards = DescribeBoards();
  }
  LogError("board " + std::to_string(index) + " cannot be opened: " + boards);
  return nullptr;
}

std::string BoardRegistry::DescribeBoards() const {
  if (!refusedFile_.empty()) {
    return "the board file " + refusedFile_ + " was refused for its mistake (named when it was " +
           "read), so there is no board";
  }
  const size_t count = boards_.size();
  std::string boards =
      count == 0   ? "no board"
      : count == 1 ? "one board (0)"
                   : std::to_string(count) + " boards (0 to " + std::to_string(count - 1) + ")";
  if (boardsFile_.empty()) {
    return "no board file is named (VEXA_SIM_BOARDS), and the default set has " + boards;
  }
  return "the board file " + boardsFile_ + " describes " + boards;
}

bool BoardRegistry::Close(VHalDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (devices_.erase(device) == 0) return false;
  delete device;
  return true;
}

std::shared_ptr<SimBoard> BoardRegistry::BoardOf(VHalDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (devices_.count(device) == 0 || device->index >= boards_.size()) return nullptr;
  return boards_[device->index];
}

int64_t BoardRegistry::IndexOf(VHalDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(device) != 0 ? static_cast<int64_t>(device->index) : -1;
}

}  // namespace vexa::sim
