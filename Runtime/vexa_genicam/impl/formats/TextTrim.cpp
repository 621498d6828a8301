/*
 * Strips white space from both ends of a string.
 */
#include "formats/TextTrim.h"

#include <cctype>

namespace vexa::genicam {

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  // Empty or all-space text leaves begin == end, giving an empty string.
  return text.substr(begin, end - begin);
}

}  // namespace vexa::genicam
