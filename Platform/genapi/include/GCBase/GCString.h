// GenICam::gcstring, the string type of the node-map interface.
#pragma once

#include <GCBase/GCExport.h>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace GenICam {

// A byte string (UTF-8 by convention) with the std::string operations that callers of the
// node-map interface use. It converts implicitly from C strings and std::string.
class GENICAM_API gcstring {
 public:
  // Same value as std::string::npos, so results from find can be tested against either constant.
  static constexpr size_t npos = std::string::npos;

  gcstring() = default;
  // A null pointer gives an empty string, where std::string would have undefined behaviour.
  gcstring(const char* text) : text_(text ? text : "") {}
  // With a null pointer the length is ignored and the string is empty. Otherwise exactly length
  // bytes are copied, so zero bytes inside the text are kept.
  gcstring(const char* text, size_t length) : text_(text ? std::string(text, length) : "") {}
  gcstring(std::string text) : text_(std::move(text)) {}

  const char* c_str() const { return text_.c_str(); }
  size_t size() const { return text_.size(); }
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Returns npos when the text is not found or from lies past the end, as std::string::find does.
  size_t find(const gcstring& what, size_t from = 0) const { return text_.find(what.text_, from); }
  size_t find(char what, size_t from = 0) const { return text_.find(what, from); }
  // As with std::string, a from greater than size() throws std::out_of_range, not a GenICam
  // exception.
  gcstring substr(size_t from = 0, size_t count = npos) const { return text_.substr(from, count); }
  const std::string& str() const { return text_; }
  // Returns a reference to the internal string, which stays valid only while this gcstring lives
  // and is unchanged.
  operator const std::string&() const { return text_; }

  gcstring& operator+=(const gcstring& other) {
    text_ += other.text_;
    return *this;
  }
  // left is taken by value, so the append changes only the copy and both operands keep their text.
  friend gcstring operator+(gcstring left, const gcstring& right) { return left += right; }
  friend bool operator==(const gcstring& a, const gcstring& b) { return a.text_ == b.text_; }
  friend bool operator!=(const gcstring& a, const gcstring& b) { return a.text_ != b.text_; }
  friend bool operator<(const gcstring& a, const gcstring& b) { return a.text_ < b.text_; }
  // A null C string compares equal to an empty gcstring, the same way the constructor treats null.
  friend bool operator==(const gcstring& a, const char* b) { return a.text_ == (b ? b : ""); }
  friend bool operator!=(const gcstring& a, const char* b) { return !(a == b); }

 private:
  std::string text_;
};

GENICAM_API std::ostream& operator<<(std::ostream& out, const gcstring& text);

using gcstring_vector = std::vector<gcstring>;

}  // namespace GenICam
