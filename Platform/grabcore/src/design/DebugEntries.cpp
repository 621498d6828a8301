/*
 * Reads the entry declarations once at start, then turns each write of an entry's Insert operator
 * into one pixel injection.
 */
#include "DebugEntries.h"

namespace vexa::grabcore {
namespace {

const std::string kDebug = std::string(kProcess0) + "Debug_";
// The most entries a design declares.
constexpr int kMaxEntries = 16;
constexpr uint64_t kInjectOn = 1;
constexpr uint64_t kMonitorOn = 2;
constexpr uint64_t kEndOfFrame = 1;

}  // namespace

void DebugEntries::Starting(DesignValues& values) {
  const std::string count = values.Text(kDebug + "Entries");
  // The count is the first character read as a digit; the loop also stops at kMaxEntries.
  const int entries = count.empty() ? 0 : count[0] - '0';
  for (int i = 0; i < entries && i < kMaxEntries; ++i) {
    const std::string index = std::to_string(i);
    const std::string path = values.Text(kDebug + "Path" + index);
    // An entry without a path is skipped, so positions in entries_ need not match the declared
    // indices.
    if (path.empty()) continue;
    entries_.push_back(Entry{std::string(kProcess0) + path + "_",
                             values.Text(kDebug + "Type" + index) == "InjectMonitor"});
  }
}

void DebugEntries::Written(DesignValues& values, std::string_view path, uint64_t) {
  for (const Entry& entry : entries_) {
    // Matches exactly the entry's prefix followed by Insert, six characters.
    if (path.size() == entry.path.size() + 6 && path.substr(0, entry.path.size()) == entry.path &&
        path.substr(entry.path.size()) == "Insert") {
      if (values.Integer(path) != 0) Insert(values, entry);
      // A nonzero write injects; any write then reads back as 0, and the first matching entry ends
      // the search.
      values.SetInteger(path, 0);
      return;
    }
  }
}

void DebugEntries::Insert(DesignValues& values, const Entry& entry) {
  const uint64_t mode = values.Integer(entry.path + "OperationMode");
  if ((mode & kInjectOn) == 0) return;
  const uint64_t pixel = values.Integer(entry.path + "Inject_WritePixel");
  if (entry.monitor && (mode & kMonitorOn) != 0)
    values.SetInteger(entry.path + "PixelValue", pixel);
  values.SetInteger(entry.path + "XPosition", 0);
  // Example: YPosition 4 becomes 5 after an injection with flag 0, and 0 after one with flag 1.
  if (values.Integer(entry.path + "Inject_WriteFlag") == kEndOfFrame) {
    values.SetInteger(entry.path + "YPosition", 0);
  } else {
    values.SetInteger(entry.path + "YPosition", values.Integer(entry.path + "YPosition") + 1);
  }
}

}  // namespace vexa::grabcore
