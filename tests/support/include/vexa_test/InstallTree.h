#pragma once

#include <string>
#include <vector>

namespace vexa_test {

// The build's staged installation tree (VEXA_STAGE_DIR, set by ctest); empty when unset.
std::string StageDir();
// Where the build puts the libraries that only tests load (VEXA_TEST_LIBRARY_DIR); empty when
// unset.
std::string TestLibraryDir();

// A folder made under the system's temporary folder and removed with everything in it when
// the object ends.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "vexa-test");
  ~TemporaryFolder();

  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The scratch folders alive in this process (TemporaryFolder, TmpfsFolder enter and leave them),
// which go when the process ends, also where their owners' destructors never run: those a
// process made and still holds at its exit (a folder kept for the whole program) are removed
// then, and a process that ends without exit (the child that RunInFreshProcess starts) removes
// them with RemoveLiveScratchFolders. A forked child never removes its parent's.
void EnterLiveScratchFolder(const std::string& path);
void LeaveLiveScratchFolder(const std::string& path);
void RemoveLiveScratchFolders();

// An installation tree in a temporary folder: <root>/lib, <root>/bin, <root>/Hardware Applets.
// Libraries copied into it find the tree as their installation directory, exactly as in an
// installation.
class InstallTree {
 public:
  InstallTree();

  const std::string& Root() const { return folder_.Path(); }
  std::string Lib() const { return folder_ / "lib"; }
  std::string Bin() const { return folder_ / "bin"; }
  std::string Applets() const { return folder_ / "Hardware Applets"; }

  // Copies <stage>/<relativePath> of the build to <root>/<relativePath>; returns the copy's path.
  std::string StageFromBuild(const std::string& relativePath) const;
  // Copies a file to <root>/<relativeDestination>, creating folders; returns the copy's path.
  std::string CopyInto(const std::string& source, const std::string& relativeDestination) const;
  // Writes a text file at <root>/<relativePath>, creating folders; returns its path.
  std::string WriteFile(const std::string& relativePath, const std::string& content) const;

 private:
  TemporaryFolder folder_;
};

// Creates a folder and its missing parents.
void MakeDirectories(const std::string& path);
// Copies a file (throws std::runtime_error when it cannot).
void CopyFile(const std::string& source, const std::string& destination);
// Writes a text file (throws std::runtime_error when it cannot).
void WriteTextFile(const std::string& path, const std::string& content);
// Reads a whole file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
bool PathExists(const std::string& path);
// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& path);

}  // namespace vexa_test
