/*
 * Builds a unique file name, creates the file through ExclusiveFileWriter and writes only the
 * 24-byte pcap global header. Creation is retried with a numbered suffix only while the writer
 * reports kExists; any other outcome ends the search. A file that never opens leaves fileName_
 * empty.
 */
#include "PacketLogFile.h"

#include <cstdio>
#include <ctime>

#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam {
namespace {

using vexa::templates::platform::ExclusiveFileWriter;

// Names tried are stem.pcap, stem-1.pcap ... stem-99.pcap; if all 100 exist, the object stays
// closed.
constexpr int kMaxNameAttempts = 100;

std::string TimeStamp() {
  std::tm local{};
  // On failure the stamp is empty, so the name becomes "<baseName>-.pcap".
  if (!vexa::templates::platform::GetLocalTime(std::time(nullptr), &local)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Little-endian store of the low `bytes` bytes: Put(at, 0x1234, 2) writes 0x34, 0x12.
void Put(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

PacketLogFile::PacketLogFile(const std::string& baseName, uint32_t linkType, bool addTimeStamp) {
  const std::string stem = addTimeStamp ? baseName + "-" + TimeStamp() : baseName;
  ExclusiveFileWriter::CreateResult result = ExclusiveFileWriter::CreateResult::kExists;
  for (int attempt = 0;
       attempt < kMaxNameAttempts && result == ExclusiveFileWriter::CreateResult::kExists;
       ++attempt) {
    fileName_ = stem + (attempt ? "-" + std::to_string(attempt) : "") + ".pcap";
    result = file_.Create(fileName_);
  }
  if (!file_.IsOpen()) {
    fileName_.clear();
    return;
  }
  // pcap global header, host byte order (little-endian)
  unsigned char header[24];
  // Fields in order: magic, version 2.4, time-zone offset 0, accuracy 0, snapshot length 65535,
  // then the caller's link type.
  Put(header + 0, 0xA1B2C3D4u, 4);
  Put(header + 4, 2, 2);
  Put(header + 6, 4, 2);
  Put(header + 8, 0, 4);
  Put(header + 12, 0, 4);
  Put(header + 16, 65535, 4);
  Put(header + 20, linkType, 4);
  // A short header leaves a damaged log, never a failure of the controller.
  file_.Write(header, sizeof header);
}

}  // namespace vexa::genicam
