// Wide file names (UTF-32 wchar_t) in the narrow form of the file system and the log records.
#ifndef PIXFILE_FRAME_WIDENAME_H
#define PIXFILE_FRAME_WIDENAME_H

#include <string>

namespace pixfile {

// The UTF-8 form of a null-terminated wide string; code points that UTF-8 cannot carry become
// U+FFFD. A null pointer gives an empty string.
std::string WideToUtf8(const wchar_t* wide);

// True for a null pointer or a name whose first character is 0.
inline bool IsEmptyName(const wchar_t* name) {
  return name == nullptr || name[0] == 0;
}
inline bool IsEmptyName(const char* name) {
  return name == nullptr || name[0] == 0;
}

}  // namespace pixfile

#endif  // PIXFILE_FRAME_WIDENAME_H
