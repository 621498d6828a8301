// One packet-log file of a CoaXPress port: a classic pcap capture file holding the global
// header only, which marks that (and when) the board's port was opened.
#pragma once

#include <cstdint>
#include <string>

#include "vexa/templates/platform/ExclusiveFileWriter.h"

namespace vexa::genicam {

class PacketLogFile {
 public:
  // Creates "<baseName>[-YYYYMMDD-hhmmss].pcap" in the current directory and writes the pcap
  // header with `linkType`. The file is always new: an existing name (or a planted link) is
  // never opened; the name then gets a "-1", "-2"... suffix. A file that cannot be created
  // leaves the object closed, without error.
  PacketLogFile(const std::string& baseName, uint32_t linkType, bool addTimeStamp);
  PacketLogFile(const PacketLogFile&) = delete;
  PacketLogFile& operator=(const PacketLogFile&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& FileName() const { return fileName_; }

 private:
  vexa::templates::platform::ExclusiveFileWriter file_;
  std::string fileName_;
};

}  // namespace vexa::genicam
