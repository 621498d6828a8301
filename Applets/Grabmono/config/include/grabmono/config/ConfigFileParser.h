#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filesave/SaveOutcome.h"

namespace grabmono {

// What a save left short of what it should, beside its answer (filesave/SaveOutcome.h).
using SaveShortfall = filesave::SaveShortfall;

// Reader and writer of the applet's configuration files (.mcf): text files of lines, each ended
// by CR LF. A section line holds a name in square brackets, a value line is key=value; and a text
// line key='text'; . There are no comments and no escapes; lines that no look-up asks for are
// ignored. A parser holds one file for the duration of one save or one load.
//
// Reading takes the whole file into memory once, when the parser is made, and answers every
// look-up from there: CR LF and a lone LF are both a line end. A file that is no regular file,
// that is larger than kMaxFileBytes or that holds a line longer than kMaxLineBytes is not taken
// (readState kUnfit), so a look-up never sees a line cut short and no file holds a load for
// long. Why a file is not taken, and why its caller refused it after its look-ups (refuse), is
// kept as one text that names the line where one is to blame (refusal). Writing composes the whole
// text in memory, lines ended with CR LF; the first line that is refused is kept (writeFailed): a
// line a load would not take, or one that would make the text larger than a load reads
// (kMaxFileBytes). Only close puts a text that holds no refused line into the file, keeping what a
// plain write of the file keeps (links, permissions, owner, group, mode, further names, mounts):
// the file is replaced by a new one where a rename leaves all that as it was, else written in
// place; a failure there is kept too, and what it left (SaveShortfall).
class Fg_ConfigFileParser {
 public:
  // What the text look-ups answer, with the text "Error", when the key is not in the file.
  static constexpr int32_t kKeyMissing = -8000;
  // What the number look-ups answer when the key is missing, its value holds "Error", or its
  // number does not fit a signed 32-bit value.
  static constexpr int32_t kNumberMissing = -1;
  // The header's section, its line end included: the header line ends right after its bracket.
  static constexpr const char* kHeaderSection = "[Kamerasektion]\n";
  // The longest line, its line end not counted, that a file may hold and that a save writes.
  static constexpr std::size_t kMaxLineBytes = 1024;
  // The largest file a load reads, and the largest text a save writes: far above any
  // configuration the applet writes.
  static constexpr std::size_t kMaxFileBytes = 16u << 20;

  // The longest value text that refusal() quotes whole; a longer one is cut there.
  static constexpr std::size_t kQuotedValueBytes = 64;

  // What the parser found when it read its file.
  enum class ReadState {
    kRead,    // the file is held and look-ups answer from it
    kNoFile,  // no path, no ".mcf" in it, nothing to open there, or a directory
    kUnfit,   // no regular file, too large, a line too long, or it could not be read
  };

  // With a path that holds ".mcf", reads that file (readState says how that went); otherwise (a
  // null path too) the parser holds no file.
  explicit Fg_ConfigFileParser(const char* path = nullptr);
  // Closes a file open for writing (close), except while an exception leaves the scope that made
  // the parser (memory that ran out while the text was made): the text is then dropped, never
  // saved cut short.
  ~Fg_ConfigFileParser();

  Fg_ConfigFileParser(const Fg_ConfigFileParser&) = delete;
  Fg_ConfigFileParser& operator=(const Fg_ConfigFileParser&) = delete;

  // True when the path can be opened for reading (it is closed again at once; opening never
  // waits for a writer of a FIFO, and waits for the holder of a lease as a plain open does);
  // false for null.
  static bool checkFileExist(const char* path);
  // True when ".mcf" occurs anywhere in the path (case-sensitive); false for null.
  static bool checkFileType(const char* path);
  // "[Port " followed by the letter A + port and "]": "[Port A]" for port 0, "[Port B]" for 1.
  static std::string portSectionName(int32_t port);

  // A file held for reading, or a text started for saving and not yet closed.
  bool isOpen() const { return saving_ || readState_ == ReadState::kRead; }
  ReadState readState() const { return readState_; }

  // Why the file is not loaded, in English: what reading it found (no ".mcf" in the path, a file
  // that cannot be opened, a line too long: "line 12: longer than 1024 bytes"), else the first
  // reason given to refuse. Empty while nothing is refused.
  const std::string& refusal() const { return refusal_; }
  // Refuses the file for a reason, at a line of it (from 1; 0 where no one line is to blame):
  // "line <line>: <reason>". The first refusal is kept.
  void refuse(std::size_t line, const std::string& reason);
  // The text quoted for a refusal: in double quotes, at most kQuotedValueBytes of it ("..."
  // follows a text cut there), each byte that is no printable ASCII character as \xNN.
  static std::string quoted(std::string_view text);

  // --- Writing. Each operation answers whether its line was taken into the text. ---

  // Starts the text of a file to be saved at the path; false when the path fails checkFileType.
  // Nothing is opened or made before close.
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
  // key=value; with the value as "%.*g" with precision 12 writes it in the C locale. A value
  // that is no finite number is not written and counts as a failed write.
  bool wrtiteConfigFileDoubleKey(const char* key, double value);
  // An empty line and the port's section line.
  bool writePortSection(int32_t port);
  // Ends the text: when no line was refused it is saved at the path (a save that fails counts as
  // a failed write), else the path is not touched. Nothing when no text was started.
  void close();
  // True once a line was refused or the save failed since the text was started.
  bool writeFailed() const { return writeFailed_; }
  // Why the text is not saved, in English: a path without ".mcf" (setSaveFile), the first line
  // refused ("\"Typ\" holds ..., a text that a load would not read back ..."), or why the save put
  // no text in the file ("it cannot be written (No space left on device)",
  // filesave/FileReasons.h). Empty while nothing failed.
  const std::string& saveRefusal() const { return saveRefusal_; }
  // What the save left short since the text was started (kNone: nothing, or no save ran).
  SaveShortfall saveShortfall() const { return saveShortfall_; }

  // --- Reading. Every look-up answers from the text read when the parser was made. ---

  // Takes the first line that holds the key anywhere, cuts it at every "=" and apostrophe
  // (dropping empty pieces) and gives the second piece: the text of key='text';, or everything
  // after the "=" of key=value; (";" and line end included). 0, or kKeyMissing and "Error" when
  // no line holds the key or that line has no second piece.
  int32_t parseKeyFromLine(const char* key, std::string& out);
  // The number (from 1) of the line that parseKeyFromLine takes for the key; 0 when none holds it.
  std::size_t lineHolding(const char* key) const;
  // Finds the first line that holds the section text anywhere, then from the next line to the
  // end of the file (past later sections too) the first line that begins with key followed by
  // "=" (keys hold no "="). The value is the first run of characters after the key that holds no
  // "=", ";" or apostrophe, up to the next such character or the end of the line; a run that
  // begins with the line end gives an empty value. 0, or kKeyMissing and "Error" when the
  // section or the key is missing or the line ends before any such run (right after the key or
  // its "=").
  int32_t parseKey(const char* section, const char* key, std::string& out);
  // parseKey in the port's section; kNumberMissing for a null key.
  int32_t parseKey(int32_t port, const char* key, std::string& out);

  // One key of parseKeys, with what parseKey answers for it.
  struct KeyLookup {
    const char* key = nullptr;
    int32_t status = kKeyMissing;
    std::string value = "Error";
    std::size_t line = 0;  // the number (from 1) of the key's line; 0 when none was found
  };
  // parseKey in the section, or the port's section, for every key at once, in one pass over the
  // file.
  void parseKeys(const char* section, std::vector<KeyLookup>& lookups);
  void parseKeys(int32_t port, std::vector<KeyLookup>& lookups);
  // Why a look-up of parseKeys found no value: no line holds the section, none after it begins
  // with the key and "=", or the key's line holds no value.
  std::string whyMissing(const char* section, const KeyLookup& lookup) const;

  // parseKey, then the value read by parseIntValue. kNumberMissing, the output left as it was,
  // when the key is missing or its value does not read.
  int32_t parseIntKey(const char* section, const char* key, int32_t& out);
  int32_t parseIntKey(int32_t port, const char* key, int32_t& out);
  // As parseIntKey, the value read by parseDoubleValue.
  int32_t parseDoubleKey(const char* section, const char* key, double& out);
  int32_t parseDoubleKey(int32_t port, const char* key, double& out);
  // parseIntKey in the header's section.
  int32_t parseIntKeyFromHeader(const char* key, int32_t& out);

  // A value that a look-up gave, read as an integer as atoi reads it, except that a number
  // beyond the signed 32-bit range does not read: 0, or kNumberMissing (output left as it was)
  // for that and for a value holding the text "Error".
  static int32_t parseIntValue(const std::string& value, int32_t& out);
  // As parseIntValue, read as atof reads it (getDoubleValue).
  static int32_t parseDoubleValue(const std::string& value, double& out);

  // The text read as atoi reads it in the C locale (ConfigNumbers.h).
  static int32_t getIntValue(const char* text);
  // The text read as atof reads it in the C locale (ConfigNumbers.h).
  static double getDoubleValue(const char* text);

 private:
  // The lines of the text after the first line holding a section, and the number of the first.
  struct SectionLines {
    bool found = false;  // a line holds the section
    std::string_view lines;
    std::size_t firstLine = 0;
  };

  bool writeLine(const std::string& line);
  // Counts a refused line as a failed write, keeping the first reason; answers false.
  bool failWrite(const std::string& reason);
  SectionLines linesAfterSection(const char* section) const;
  // The first line that holds the key anywhere, with its number; none (0) when no line does.
  std::string_view findLineHolding(const char* key, std::size_t& number) const;

  int unwinding_;         // exceptions under way when the parser was made
  bool saving_ = false;   // a text is started and not yet closed
  std::string savePath_;  // where close saves it
  std::string written_;   // the text so far
  bool writeFailed_ = false;
  SaveShortfall saveShortfall_ = SaveShortfall::kNone;
  std::string saveRefusal_;
  ReadState readState_ = ReadState::kNoFile;
  std::string text_;  // the file read, CR LF turned into LF
  std::string refusal_;
};

}  // namespace grabmono
