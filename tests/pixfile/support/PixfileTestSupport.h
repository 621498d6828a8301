// Helpers of the image-file library's tests: record capture through the logging back-end
// stand-in, temporary folders, files, outside tools.
#ifndef PIXFILE_TEST_SUPPORT_H
#define PIXFILE_TEST_SUPPORT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pixfile_test {

inline constexpr char kLibraryLogger[] = "vexa.pixfilert.lib";

struct Record {
  uint32_t level;
  std::string text;
};

// Captures the records of the library logger that reach the staged back-end stand-in (the one
// the library loads from <stage>/bin) and sets that logger's threshold.
class RecordCapture {
 public:
  RecordCapture();
  ~RecordCapture();
  RecordCapture(const RecordCapture&) = delete;
  RecordCapture& operator=(const RecordCapture&) = delete;

  // Records of the library logger since the last Clear.
  std::vector<Record> Records() const;
  void Clear();
  void SetLevel(uint32_t level);
  // Logging front ends attached to the back-end: the library's logging singleton is one.
  int AttachedCount() const;

 private:
  static void Hook(void* context, const char* loggerName, uint32_t level, const char* text);
  void* Symbol(const char* name) const;

  void* module_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

// A folder under /tmp, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// Runs a shell command; its standard output, and the exit status in *status.
std::string Run(const std::string& command, int* status = nullptr);

// The calling thread's kernel id as the records write it.
std::string ThreadIdText();

// Pixels of a deterministic test pattern.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed);

// Reference tools, by their full paths.
inline constexpr char kPython[] = "/usr/bin/python3";
inline constexpr char kConvert[] = "/usr/bin/convert";
// The helper script beside the tests (tools/image_tool.py in the source tree).
std::string ImageTool();

}  // namespace pixfile_test

#endif  // PIXFILE_TEST_SUPPORT_H
