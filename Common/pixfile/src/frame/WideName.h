// Wide file names (UTF-32 wchar_t) in the narrow form of the file system and the log records.
#ifndef PIXFILE_FRAME_WIDENAME_H
#define PIXFILE_FRAME_WIDENAME_H

#include <string>

namespace pixfile {

// The UTF-8 form of a null-terminated wide string; code points that UTF-8 cannot carry become
// U+FFFD. A null pointer gives an empty string.
std::string WideToUtf8(const wchar_t* wide);

// A file name in the file system's form: a narrow name as it is (a null name stays null), a wide
// name converted to UTF-8 (a null name becomes empty).
class FileSystemName {
 public:
  explicit FileSystemName(const char* name) : name_(name) {}
  explicit FileSystemName(const wchar_t* name)
      : converted_(WideToUtf8(name)), name_(converted_.c_str()) {}
  FileSystemName(const FileSystemName&) = delete;
  FileSystemName& operator=(const FileSystemName&) = delete;

  const char* Get() const { return name_; }

 private:
  std::string converted_;
  const char* name_;
};

// True for a null pointer or a name whose first character is 0.
inline bool IsEmptyName(const wchar_t* name) {
  return name == nullptr || name[0] == 0;
}
inline bool IsEmptyName(const char* name) {
  return name == nullptr || name[0] == 0;
}

}  // namespace pixfile

#endif  // PIXFILE_FRAME_WIDENAME_H
