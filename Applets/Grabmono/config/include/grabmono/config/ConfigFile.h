#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "grabmono/config/ConfigFileParser.h"

namespace grabmono {

// Statuses of saving and loading a configuration file.
constexpr int32_t kConfigPathInvalid = -2076;     // path missing, unreadable or without ".mcf"
constexpr int32_t kConfigFileUnfit = -5000;       // the file does not fit or cannot be read
constexpr int32_t kConfigFileUnwritable = -5001;  // the file cannot be written completely

// What a configuration file's header names.
struct ConfigFileIdentity {
  std::string vendorName;    // "Hersteller"
  std::string appletName;    // "Typ"; a load requires exactly this name
  std::string versionText;   // "Version"
  int32_t loadAppletId = 0;  // "LoadAppletId"
};

// Writes the parameter sections into the open file (the applet's writeConfiguration).
using ConfigSectionWriter = std::function<void(Fg_ConfigFileParser&)>;
// Reads the parameter sections from the open file, true when it read all it needs (the
// applet's readConfiguration).
using ConfigSectionReader = std::function<bool(Fg_ConfigFileParser&)>;

// The outcome of a save or load: the result to return, the code to keep as last error, what a
// save left short, and why a load refused the file (Fg_ConfigFileParser::refusal, naming the line
// where one is to blame) or a save wrote none (Fg_ConfigFileParser::saveRefusal); the applet
// records the last two as errors.
struct ConfigFileStatus {
  int32_t result;
  int32_t lastError;
  SaveShortfall shortfall = SaveShortfall::kNone;
  std::string refusal{};
};

// Saves a configuration file: the header ("[Kamerasektion]", an empty line,
// "ConfigFileVersion=2.0;"), the keys Hersteller, Typ, Version (texts), LoadAppletId and
// AktivePort (0), then what `writeSections` writes. The whole text is composed before the path
// is opened, and the file keeps what a plain write of it keeps (Fg_ConfigFileParser::close).
// kConfigFileUnwritable when the path lacks ".mcf", when a text or a line was refused or the
// text outgrew what a load reads (the path is then never opened), when the kernel refuses to open
// the path for writing or it names no regular file, or when the text could not be put into the
// file: the file then holds its old text byte for byte (where no file was, none is).
// kConfigFileUnwritable, with the shortfall kDamaged, where a write in place failed and its old
// text could not be given back (a disk that fails every write, a copy-on-write file system whose
// room another program takes in the same moment): the file holds neither text whole. Else 0: the
// file holds the new text whole; a shortfall beside it tells what a step after the text took the
// file's name could not do where the old file could not be given its name back (SaveShortfall).
// The text is made (`writeSections` called) and saved as one step in the order of this process's
// saves and loads of the file (filesave/FileStep.h): a save that answers 0 later is never
// overwritten by one whose text was made earlier. The process locale is neither read nor changed.
ConfigFileStatus saveConfigFile(const char* path, const ConfigFileIdentity& identity,
                                const ConfigSectionWriter& writeSections);

// Loads a configuration file: the path must hold ".mcf" and name a file that opens for reading
// and is no directory (else result kConfigPathInvalid with last error kConfigFileUnfit); the file
// must be a regular file within the parser's bounds of file size and line length that no one
// keeps write-locked all through the load's wait (a save writing it in place), the header must
// hold Hersteller, a Typ equal to `appletName` and AktivePort in the header section, and
// `readSections` must answer true (else kConfigFileUnfit for both); else 0. The file is read
// once, completely, under a read lock, before `readSections` is called. A refused file comes with
// the refusal: why, and at which line; `readSections` gives its reason through
// Fg_ConfigFileParser::refuse before it answers false. The read and `readSections` are one step in
// the order of this process's saves and loads of the file (filesave/FileStep.h).
ConfigFileStatus loadConfigFile(const char* path, const std::string& appletName,
                                const ConfigSectionReader& readSections);

}  // namespace grabmono
