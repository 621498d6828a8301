/*
 * Streams a gcstring by writing the std::string its str() returns.
 */
#include <GCBase/GCString.h>

#include <ostream>

namespace GenICam {

std::ostream& operator<<(std::ostream& out, const gcstring& text) {
  return out << text.str();
}

}  // namespace GenICam
