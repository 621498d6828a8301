#include "grabmono/config/ConfigFile.h"

#include <optional>
#include <vector>

#include "filesave/FileStep.h"

namespace grabmono {

ConfigFileStatus saveConfigFile(const char* path, const ConfigFileIdentity& identity,
                                const ConfigSectionWriter& writeSections) {
  Fg_ConfigFileParser parser;
  if (!parser.setSaveFile(path)) {
    return {kConfigFileUnwritable, kConfigFileUnwritable, SaveShortfall::kNone,
            parser.saveRefusal()};
  }
  // The text (the parameters as they are now) and its save are one step in the order of this
  // process's saves and loads of the file: a save that answers later is never overwritten by an
  // older text.
  const filesave::FileStep step(path, filesave::FileStep::Kind::kSave);
  parser.writeConfigFileHeader();
  parser.writeConfigFile("Hersteller", identity.vendorName.c_str());
  parser.writeConfigFile("Typ", identity.appletName.c_str());
  parser.writeConfigFile("Version", identity.versionText.c_str());
  parser.writeConfigFileIntKey("LoadAppletId", identity.loadAppletId);
  parser.writeConfigFileIntKey("AktivePort", 0);
  writeSections(parser);
  parser.close();
  const SaveShortfall shortfall = parser.saveShortfall();
  if (shortfall == SaveShortfall::kDamaged) {
    return {kConfigFileUnwritable, kConfigFileUnwritable, shortfall};
  }
  if (parser.writeFailed()) {
    return {kConfigFileUnwritable, kConfigFileUnwritable, SaveShortfall::kNone,
            parser.saveRefusal()};
  }
  return {0, 0, shortfall};
}

namespace {

// Refuses the file where its header lacks Hersteller, a Typ naming the applet, or AktivePort in
// the header's section; true when it holds them.
bool HeaderFits(Fg_ConfigFileParser& parser, const std::string& appletName) {
  std::string text;
  for (const char* key : {"Hersteller", "Typ"}) {
    if (parser.parseKeyFromLine(key, text) != 0) {
      const std::size_t line = parser.lineHolding(key);
      parser.refuse(line, line == 0 ? "no line holds " + Fg_ConfigFileParser::quoted(key)
                                    : Fg_ConfigFileParser::quoted(key) + " without a value");
      return false;
    }
  }
  if (text != appletName) {
    parser.refuse(parser.lineHolding("Typ"), "\"Typ\" names the applet " +
                                                 Fg_ConfigFileParser::quoted(text) + ", not " +
                                                 Fg_ConfigFileParser::quoted(appletName));
    return false;
  }
  std::vector<Fg_ConfigFileParser::KeyLookup> activePort(1);
  activePort[0].key = "AktivePort";
  parser.parseKeys(Fg_ConfigFileParser::kHeaderSection, activePort);
  int32_t port = 0;
  if (activePort[0].status != 0) {
    parser.refuse(0, parser.whyMissing(Fg_ConfigFileParser::kHeaderSection, activePort[0]));
    return false;
  }
  if (Fg_ConfigFileParser::parseIntValue(activePort[0].value, port) != 0) {
    parser.refuse(activePort[0].line, "\"AktivePort\" holds " +
                                          Fg_ConfigFileParser::quoted(activePort[0].value) +
                                          ", not a whole number of 32 bits");
    return false;
  }
  return true;
}

}  // namespace

ConfigFileStatus loadConfigFile(const char* path, const std::string& appletName,
                                const ConfigSectionReader& readSections) {
  // The read and the parameters it sets are one step in the order of this process's saves and
  // loads of the file (a path the parser does not read takes none).
  std::optional<filesave::FileStep> step;
  if (Fg_ConfigFileParser::checkFileType(path)) step.emplace(path, filesave::FileStep::Kind::kLoad);
  // The whole file is read and checked here, before the sections are handed on.
  Fg_ConfigFileParser parser(path);
  switch (parser.readState()) {
    case Fg_ConfigFileParser::ReadState::kRead:
      break;
    case Fg_ConfigFileParser::ReadState::kNoFile:
      return {kConfigPathInvalid, kConfigFileUnfit, SaveShortfall::kNone, parser.refusal()};
    case Fg_ConfigFileParser::ReadState::kUnfit:
      return {kConfigFileUnfit, kConfigFileUnfit, SaveShortfall::kNone, parser.refusal()};
  }
  if (!HeaderFits(parser, appletName) || !readSections(parser)) {
    // A section reader that answers false names its reason; one that does not is named here.
    parser.refuse(0, "the applet's parameters do not load from it");
    return {kConfigFileUnfit, kConfigFileUnfit, SaveShortfall::kNone, parser.refusal()};
  }
  return {0, 0};
}

}  // namespace grabmono
