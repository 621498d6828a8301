/*
 * Makes scratch folders and install trees for tests and reads and writes files in them. Every
 * scratch folder made here is entered in a process-wide map with the pid that made it, and
 * RemoveLiveScratchFolders, registered with atexit on the first entry, deletes those of the
 * current process still listed, so a process that exits without running destructors still removes
 * them. InstallTree lays out Lib, Bin and Applets folders in a TemporaryFolder and copies staged
 * build files or writes files into it.
 */
#include "vexa_test/InstallTree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "vexa_test/TestNames.h"

namespace vexa_test {

namespace fs = std::filesystem;

// Empty when VEXA_STAGE_DIR is unset, so StageFromBuild then copies from "/" followed by the
// relative path.
std::string StageDir() {
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  return stage != nullptr ? stage : "";
}

std::string TestLibraryDir() {
  const char* folder = std::getenv("VEXA_TEST_LIBRARY_DIR");
  return folder != nullptr ? folder : "";
}

namespace {

// Guards the map for every thread that enters, leaves or removes scratch folders.
std::mutex liveScratchMutex;

// Each folder with the process that made it; never destroyed, as it is used at exit.
std::map<std::string, pid_t>& LiveScratchFolders() {
  // The map is first made after the atexit handler is registered, so as a static object it would
  // be destroyed before that handler runs; left on the heap, it outlives it.
  static auto* folders = new std::map<std::string, pid_t>;
  return *folders;
}

}  // namespace

void EnterLiveScratchFolder(const std::string& path) {
  // A function-local static, so the handler is registered once per process, on its first folder.
  static const bool removedAtExit = std::atexit(RemoveLiveScratchFolders) == 0;
  (void)removedAtExit;
  const std::lock_guard<std::mutex> hold(liveScratchMutex);
  // A path entered twice keeps the pid of its latest entry.
  LiveScratchFolders()[path] = getpid();
}

void LeaveLiveScratchFolder(const std::string& path) {
  const std::lock_guard<std::mutex> hold(liveScratchMutex);
  LiveScratchFolders().erase(path);
}

void RemoveLiveScratchFolders() {
  const std::lock_guard<std::mutex> hold(liveScratchMutex);
  std::map<std::string, pid_t>& folders = LiveScratchFolders();
  for (auto folder = folders.begin(); folder != folders.end();) {
    // Folders inherited over fork belong to the parent: a child skips them, so its exit does not
    // delete folders the parent still uses.
    if (folder->second != getpid()) {
      ++folder;
      continue;
    }
    std::error_code ignored;
    fs::remove_all(folder->first, ignored);
    folder = folders.erase(folder);
  }
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  // For prefix "x" the pattern is the temporary folder, then the test prefix and "x-XXXXXX";
  // mkdtemp replaces the six Xs in place in the string's buffer.
  std::string pattern = (fs::temp_directory_path() / ScratchName(prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " + pattern);
  }
  path_ = pattern;
  EnterLiveScratchFolder(path_);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  fs::remove_all(path_, ignored);
  LeaveLiveScratchFolder(path_);
}

InstallTree::InstallTree() : folder_("vexa-install") {
  MakeDirectories(Lib());
  MakeDirectories(Bin());
  MakeDirectories(Applets());
}

std::string InstallTree::StageFromBuild(const std::string& relativePath) const {
  // The same relative path names the file in the stage folder and in the tree, so "lib/a.so" is
  // copied to "lib/a.so" here.
  return CopyInto(StageDir() + "/" + relativePath, relativePath);
}

std::string InstallTree::CopyInto(const std::string& source,
                                  const std::string& relativeDestination) const {
  const std::string destination = folder_ / relativeDestination;
  CopyFile(source, destination);
  return destination;
}

std::string InstallTree::WriteFile(const std::string& relativePath,
                                   const std::string& content) const {
  const std::string path = folder_ / relativePath;
  WriteTextFile(path, content);
  return path;
}

void MakeDirectories(const std::string& path) {
  // Throws on failure, as the std::filesystem overload without error_code does; folders that
  // already exist are fine.
  fs::create_directories(path);
}

void CopyFile(const std::string& source, const std::string& destination) {
  MakeDirectories(fs::path(destination).parent_path().string());
  std::error_code error;
  // The parent folder is made first, and an existing destination is overwritten.
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
  if (error) {
    throw std::runtime_error("cannot copy " + source + " to " + destination + ": " +
                             error.message());
  }
}

void WriteTextFile(const std::string& path, const std::string& content) {
  MakeDirectories(fs::path(path).parent_path().string());
  // Binary mode keeps the content byte for byte; trunc replaces any earlier content.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
  // A missing or unreadable file gives an empty string, not an error.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // A missing folder or a read error stops the listing and keeps what was read so far, without
  // throwing.
  for (fs::directory_iterator entry(path, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    names.push_back(entry->path().filename());
  }
  // Sorted, since the order of directory entries is not defined.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vexa_test
