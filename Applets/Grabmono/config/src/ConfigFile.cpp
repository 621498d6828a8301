#include "grabmono/config/ConfigFile.h"

namespace grabmono {

ConfigFileStatus saveConfigFile(const char* path, const ConfigFileIdentity& identity,
                                const ConfigSectionWriter& writeSections) {
  Fg_ConfigFileParser parser;
  if (!parser.setSaveFile(path)) {
    return {kConfigFileUnwritable, kConfigFileUnwritable};
  }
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
    return {kConfigFileDamaged, kConfigFileDamaged, shortfall};
  }
  if (parser.writeFailed()) {
    return {kConfigFileUnwritable, kConfigFileUnwritable};
  }
  return {0, 0, shortfall};
}

ConfigFileStatus loadConfigFile(const char* path, const std::string& appletName,
                                const ConfigSectionReader& readSections) {
  // The whole file is read and checked here, before the sections are handed on.
  Fg_ConfigFileParser parser(path);
  switch (parser.readState()) {
    case Fg_ConfigFileParser::ReadState::kRead:
      break;
    case Fg_ConfigFileParser::ReadState::kNoFile:
      return {kConfigPathInvalid, kConfigFileUnfit};
    case Fg_ConfigFileParser::ReadState::kUnfit:
      return {kConfigFileUnfit, kConfigFileUnfit};
  }
  std::string text;
  int32_t activePort = 0;
  const bool headerFits = parser.parseKeyFromLine("Hersteller", text) == 0 &&
                          parser.parseKeyFromLine("Typ", text) == 0 && text == appletName &&
                          parser.parseIntKeyFromHeader("AktivePort", activePort) == 0;
  if (!headerFits || !readSections(parser)) {
    return {kConfigFileUnfit, kConfigFileUnfit};
  }
  return {0, 0};
}

}  // namespace grabmono
