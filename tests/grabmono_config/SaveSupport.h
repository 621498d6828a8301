// What the configuration-file tests save: the header every file carries, and a short text.
#pragma once

#include <cstdint>
#include <string>

#include "grabmono/config/ConfigFile.h"

namespace grabmono_config_test {

// The applet a saved file names in its header.
inline const grabmono::ConfigFileIdentity kIdentity{"Quellmark", "Grabmono", "1.0", 0};

// Writes a short text: the section of port 0 with one key.
inline void WriteShortText(grabmono::Fg_ConfigFileParser& parser) {
  parser.writePortSection(0);
  parser.writeConfigFileIntKey("FG_WIDTH", 1024);
}

// Saves the short text at `path`; the save's status.
inline std::int32_t SaveShortText(const std::string& path) {
  return grabmono::saveConfigFile(path.c_str(), kIdentity, WriteShortText).result;
}

}  // namespace grabmono_config_test
