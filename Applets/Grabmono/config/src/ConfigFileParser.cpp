#include "grabmono/config/ConfigFileParser.h"

#include <cstring>
#include <string_view>

#include "grabmono/config/ConfigNumbers.h"

namespace grabmono {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kMissingText = "Error";
// Longest piece of a line that one read takes, line end included.
constexpr std::size_t kLinePieceBytes = 255;
// Characters that a text line cannot carry: they end the text or the line when it is read back.
constexpr const char* kTextBreakers = "'=;\r\n";

// The next run of characters of `rest` that holds none of `delimiters`, skipping the delimiters
// in front of it; `rest` is left after the run. Empty when no such run is left.
std::string_view NextToken(std::string_view& rest, const char* delimiters) {
  const std::size_t begin = rest.find_first_not_of(delimiters);
  if (begin == std::string_view::npos) {
    rest = std::string_view();
    return std::string_view();
  }
  std::size_t end = rest.find_first_of(delimiters, begin);
  if (end == std::string_view::npos) {
    end = rest.size();
  }
  const std::string_view token = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return token;
}

int32_t KeyMissing(std::string& out) {
  out = kMissingText;
  return Fg_ConfigFileParser::kKeyMissing;
}

}  // namespace

Fg_ConfigFileParser::Fg_ConfigFileParser(const char* path) {
  if (checkFileType(path)) {
    file_ = std::fopen(path, "rb");
  }
}

Fg_ConfigFileParser::~Fg_ConfigFileParser() {
  close();
}

bool Fg_ConfigFileParser::checkFileExist(const char* path) {
  if (path == nullptr) {
    return false;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  std::fclose(file);
  return true;
}

bool Fg_ConfigFileParser::checkFileType(const char* path) {
  return path != nullptr && std::strstr(path, ".mcf") != nullptr;
}

std::string Fg_ConfigFileParser::portSectionName(int32_t port) {
  const auto letter = static_cast<char>(static_cast<unsigned char>('A' + port));
  return std::string("[Port ") + letter + "]";
}

bool Fg_ConfigFileParser::setSaveFile(const char* path) {
  if (!checkFileType(path)) {
    return false;
  }
  close();
  // Binary mode: the lines carry their CR LF themselves.
  file_ = std::fopen(path, "wb");
  writeFailed_ = false;
  return file_ != nullptr;
}

bool Fg_ConfigFileParser::writeLine(const std::string& line) {
  if (file_ == nullptr) {
    writeFailed_ = true;
    return false;
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size();
  const bool flushed = std::fflush(file_) == 0;
  if (!written || !flushed) {
    writeFailed_ = true;
  }
  return written && flushed;
}

bool Fg_ConfigFileParser::writeConfigFileHeader() {
  return writeLine(std::string("[Kamerasektion]") + kLineEnd) &&
         writeLine(std::string(kLineEnd) + "ConfigFileVersion=2.0;" + kLineEnd);
}

bool Fg_ConfigFileParser::writeConfigFile(const char* key, const char* text) {
  if (key == nullptr || text == nullptr || std::strpbrk(text, kTextBreakers) != nullptr) {
    writeFailed_ = true;
    return false;
  }
  return writeLine(std::string(key) + "='" + text + "';" + kLineEnd);
}

bool Fg_ConfigFileParser::writeConfigFileValue(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) {
    writeFailed_ = true;
    return false;
  }
  return writeLine(std::string(key) + "=" + value + ";" + kLineEnd);
}

bool Fg_ConfigFileParser::writeConfigFileIntKey(const char* key, int32_t value) {
  return writeConfigFileValue(key, FormatConfigInt(value).c_str());
}

bool Fg_ConfigFileParser::wrtiteConfigFileDoubleKey(const char* key, double value) {
  return writeConfigFileValue(key, FormatConfigDouble(value).c_str());
}

bool Fg_ConfigFileParser::writePortSection(int32_t port) {
  return writeLine(kLineEnd + portSectionName(port) + kLineEnd);
}

void Fg_ConfigFileParser::close() {
  if (file_ == nullptr) {
    return;
  }
  // fclose flushes what is still buffered; its failure means the file may be incomplete.
  if (std::fclose(file_) != 0) {
    writeFailed_ = true;
  }
  file_ = nullptr;
}

bool Fg_ConfigFileParser::rewind() {
  if (file_ == nullptr) {
    return false;
  }
  std::clearerr(file_);
  return std::fseek(file_, 0, SEEK_SET) == 0;
}

bool Fg_ConfigFileParser::readLinePiece(std::string& piece) {
  piece.clear();
  bool readAny = false;
  while (piece.size() < kLinePieceBytes) {
    int c = std::fgetc(file_);
    if (c == EOF) {
      break;
    }
    readAny = true;
    if (c == '\r') {
      // CR LF is one line end, read as LF; a lone CR stays a character of the line.
      const int next = std::fgetc(file_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    piece.push_back(static_cast<char>(c));
    if (c == '\n') {
      break;
    }
  }
  // Lines are C texts: what follows a NUL byte is not part of the line.
  piece.resize(std::strlen(piece.c_str()));
  return readAny;
}

int32_t Fg_ConfigFileParser::parseKeyFromLine(const char* key, std::string& out) {
  if (key == nullptr || !rewind()) {
    return KeyMissing(out);
  }
  std::string line;
  while (readLinePiece(line)) {
    if (line.find(key) == std::string::npos) {
      continue;
    }
    std::string_view rest(line);
    NextToken(rest, "='");
    const std::string_view value = NextToken(rest, "='");
    if (value.empty()) {
      // The line ends right after the key or its "=": no value at all.
      return KeyMissing(out);
    }
    out.assign(value);
    return 0;
  }
  return KeyMissing(out);
}

int32_t Fg_ConfigFileParser::parseKey(const char* section, const char* key, std::string& out) {
  if (section == nullptr || key == nullptr || !rewind()) {
    return KeyMissing(out);
  }
  std::string line;
  bool inSection = false;
  while (!inSection && readLinePiece(line)) {
    inSection = line.find(section) != std::string::npos;
  }
  if (!inSection) {
    return KeyMissing(out);
  }
  const std::size_t keyLength = std::strlen(key);
  while (readLinePiece(line)) {
    if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength ||
        line[keyLength] != '=') {
      continue;
    }
    std::string_view rest(line);
    rest.remove_prefix(keyLength);
    const std::string_view value = NextToken(rest, "=;'");
    if (value.empty()) {
      // The line ends right after the key or its "=": no value at all.
      return KeyMissing(out);
    }
    if (value.front() == '\r' || value.front() == '\n') {
      out.clear();
    } else {
      out.assign(value);
    }
    return 0;
  }
  return KeyMissing(out);
}

int32_t Fg_ConfigFileParser::parseKey(int32_t port, const char* key, std::string& out) {
  if (key == nullptr) {
    return kNumberMissing;
  }
  return parseKey(portSectionName(port).c_str(), key, out);
}

int32_t Fg_ConfigFileParser::numberValue(const char* section, const char* key, std::string& value) {
  if (parseKey(section, key, value) != 0 || value.find(kMissingText) != std::string::npos) {
    return kNumberMissing;
  }
  return 0;
}

int32_t Fg_ConfigFileParser::parseIntKey(const char* section, const char* key, int32_t& out) {
  std::string value;
  if (numberValue(section, key, value) != 0) {
    return kNumberMissing;
  }
  out = getIntValue(value.c_str());
  return 0;
}

int32_t Fg_ConfigFileParser::parseIntKey(int32_t port, const char* key, int32_t& out) {
  return parseIntKey(portSectionName(port).c_str(), key, out);
}

int32_t Fg_ConfigFileParser::parseDoubleKey(const char* section, const char* key, double& out) {
  std::string value;
  if (numberValue(section, key, value) != 0) {
    return kNumberMissing;
  }
  out = getDoubleValue(value.c_str());
  return 0;
}

int32_t Fg_ConfigFileParser::parseDoubleKey(int32_t port, const char* key, double& out) {
  return parseDoubleKey(portSectionName(port).c_str(), key, out);
}

int32_t Fg_ConfigFileParser::parseIntKeyFromHeader(const char* key, int32_t& out) {
  return parseIntKey(kHeaderSection, key, out);
}

int32_t Fg_ConfigFileParser::getIntValue(const char* text) {
  return ParseConfigInt(text);
}

double Fg_ConfigFileParser::getDoubleValue(const char* text) {
  return ParseConfigDouble(text);
}

}  // namespace grabmono
