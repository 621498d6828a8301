#include "FileSave.h"

#include <fcntl.h>

#include <string>

#include "ReplacementFile.h"
#include "SaveTarget.h"

namespace grabmono {
namespace {

enum class RenameResult {
  kDone,          // the text replaced the target
  kNotAsInPlace,  // a rename would not leave what a write in place leaves; nothing changed
  kFailed,        // the replacement failed; the target is as it was
};

// Replaces the open target by a new file holding the text, where a rename leaves what a write in
// place would leave (SaveFileText).
RenameResult ReplaceByRename(const SaveTarget& target, std::string_view text) {
  // The folder of the file the descriptor names, not of a link that led to it.
  const std::string path = target.resolvedPath();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return RenameResult::kNotAsInPlace;
  const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  // Read access lets the folder be flushed after the rename and searched for leftovers.
  const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return RenameResult::kNotAsInPlace;
  ReplacementFile replacement(folder.get(), path.substr(slash + 1));
  replacement.removeLeftovers();
  if (target.status().st_nlink != 1 || !replacement.create() ||
      !replacement.takeOwnerAndMode(target.status())) {
    return RenameResult::kNotAsInPlace;
  }
  if (!replacement.write(text)) return RenameResult::kFailed;
  if (!replacement.name()) return RenameResult::kNotAsInPlace;
  switch (replacement.replace(target.status())) {
    case ReplacementFile::Outcome::kReplaced:
      return RenameResult::kDone;
    case ReplacementFile::Outcome::kRefused:
      return RenameResult::kNotAsInPlace;
    case ReplacementFile::Outcome::kFailed:
      break;
  }
  return RenameResult::kFailed;
}

}  // namespace

bool SaveFileText(const char* path, std::string_view text) {
  SaveTarget target;
  if (!target.open(path)) return false;
  switch (ReplaceByRename(target, text)) {
    case RenameResult::kDone:
      return true;
    case RenameResult::kNotAsInPlace:
      if (target.writeInPlace(text)) return true;
      break;
    case RenameResult::kFailed:
      break;
  }
  target.removeIfMade();
  return false;
}

}  // namespace grabmono
