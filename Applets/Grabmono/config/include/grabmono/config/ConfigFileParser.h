#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace grabmono {

// Reader and writer of the applet's configuration files (.mcf): text files of lines, each ended
// by CR LF. A section line holds a name in square brackets, a value line is key=value; and a text
// line key='text'; . There are no comments and no escapes; lines that no look-up asks for are
// ignored. A parser holds one open file for the duration of one save or one load.
//
// Reading takes CR LF and a lone LF alike as a line end, reads lines in pieces of at most 255
// bytes (a longer line is read as several pieces, each taken as a line) and starts every look-up
// again at the beginning of the file. Writing writes CR LF explicitly and flushes after every
// line; the first failure of a write, a flush or the close is kept (writeFailed), so a caller can
// tell a complete file from a cut one.
class Fg_ConfigFileParser {
 public:
  // What the text look-ups answer, with the text "Error", when the key is not in the file.
  static constexpr int32_t kKeyMissing = -8000;
  // What the number look-ups answer when the key is missing (or its value holds "Error").
  static constexpr int32_t kNumberMissing = -1;
  // The header's section, its line end included: the header line ends right after its bracket.
  static constexpr const char* kHeaderSection = "[Kamerasektion]\n";

  // With a path that holds ".mcf" and names an existing file, opens that file for reading;
  // otherwise (a null path too) the parser holds no file.
  explicit Fg_ConfigFileParser(const char* path = nullptr);
  // Flushes and closes the file when one is open.
  ~Fg_ConfigFileParser();

  Fg_ConfigFileParser(const Fg_ConfigFileParser&) = delete;
  Fg_ConfigFileParser& operator=(const Fg_ConfigFileParser&) = delete;

  // True when the file can be opened for reading (it is closed again at once); false for null.
  static bool checkFileExist(const char* path);
  // True when ".mcf" occurs anywhere in the path (case-sensitive); false for null.
  static bool checkFileType(const char* path);
  // "[Port " followed by the letter A + port and "]": "[Port A]" for port 0, "[Port B]" for 1.
  static std::string portSectionName(int32_t port);

  bool isOpen() const { return file_ != nullptr; }

  // --- Writing. Each operation answers whether its line reached the file. ---

  // Opens the path for writing, creating or emptying the file; false (nothing opened) when the
  // path fails checkFileType or the file cannot be opened.
  bool setSaveFile(const char* path);
  // "[Kamerasektion]", an empty line, "ConfigFileVersion=2.0;".
  bool writeConfigFileHeader();
  // key='text'; . A text holding an apostrophe, ";", "=", CR or LF would read back cut short or
  // as further keys: it is not written and counts as a failed write. So does a null key or text.
  bool writeConfigFile(const char* key, const char* text);
  // key=value; (a null key or value counts as a failed write).
  bool writeConfigFileValue(const char* key, const char* value);
  // key=value; with the value in signed decimal.
  bool writeConfigFileIntKey(const char* key, int32_t value);
  // key=value; with the value as "%.*g" with precision 12 writes it in the C locale.
  bool wrtiteConfigFileDoubleKey(const char* key, double value);
  // An empty line and the port's section line.
  bool writePortSection(int32_t port);
  // Flushes and closes the file (a failure counts as a failed write); nothing when none is open.
  void close();
  // True once a write, flush or close failed, or a line was refused, since the file was opened.
  bool writeFailed() const { return writeFailed_; }

  // --- Reading. Outputs of the text look-ups hold at most 255 bytes. ---

  // Takes the first line that holds the key anywhere, cuts it at every "=" and apostrophe
  // (dropping empty pieces) and gives the second piece: the text of key='text';, or everything
  // after the "=" of key=value; (";" and line end included). 0, or kKeyMissing and "Error" when
  // no line holds the key or that line has no second piece.
  int32_t parseKeyFromLine(const char* key, std::string& out);
  // Finds the first line that holds the section text anywhere, then from the next line to the
  // end of the file (past later sections too) the first line that begins with key followed by
  // "=". The value is the first run of characters after the key that holds no "=", ";" or
  // apostrophe, up to the next such character or the end of the line; a run that begins with the
  // line end gives an empty value. 0, or kKeyMissing and "Error" when the section or the key is
  // missing or the line ends before any such run (right after the key or its "=").
  int32_t parseKey(const char* section, const char* key, std::string& out);
  // parseKey in the port's section; kNumberMissing for a null key.
  int32_t parseKey(int32_t port, const char* key, std::string& out);
  // parseKey, then the value read as getIntValue reads it. kNumberMissing, the output left as it
  // was, when the key is missing or its value holds the text "Error".
  int32_t parseIntKey(const char* section, const char* key, int32_t& out);
  int32_t parseIntKey(int32_t port, const char* key, int32_t& out);
  // As parseIntKey, the value read as getDoubleValue reads it.
  int32_t parseDoubleKey(const char* section, const char* key, double& out);
  int32_t parseDoubleKey(int32_t port, const char* key, double& out);
  // parseIntKey in the header's section.
  int32_t parseIntKeyFromHeader(const char* key, int32_t& out);

  // The text read as atoi reads it in the C locale (ConfigNumbers.h).
  static int32_t getIntValue(const char* text);
  // The text read as atof reads it in the C locale (ConfigNumbers.h).
  static double getDoubleValue(const char* text);

 private:
  bool writeLine(const std::string& line);
  bool rewind();
  bool readLinePiece(std::string& piece);
  int32_t numberValue(const char* section, const char* key, std::string& value);

  std::FILE* file_ = nullptr;
  bool writeFailed_ = false;
};

}  // namespace grabmono
