#include "PacketLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam {
namespace {

constexpr int kMaxNameAttempts = 100;

std::string TimeStamp() {
  std::tm local{};
  if (!vexa::templates::platform::GetLocalTime(std::time(nullptr), &local)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void Put(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

PacketLogFile::PacketLogFile(const std::string& baseName, uint32_t linkType, bool addTimeStamp) {
  const std::string stem = addTimeStamp ? baseName + "-" + TimeStamp() : baseName;
  for (int attempt = 0; attempt < kMaxNameAttempts && fd_ == -1; ++attempt) {
    fileName_ = stem + (attempt ? "-" + std::to_string(attempt) : "") + ".pcap";
    fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ == -1 && errno != EEXIST) break;
  }
  if (fd_ == -1) {
    fileName_.clear();
    return;
  }
  // pcap global header, host byte order (little-endian)
  unsigned char header[24];
  Put(header + 0, 0xA1B2C3D4u, 4);
  Put(header + 4, 2, 2);
  Put(header + 6, 4, 2);
  Put(header + 8, 0, 4);
  Put(header + 12, 0, 4);
  Put(header + 16, 65535, 4);
  Put(header + 20, linkType, 4);
  const ssize_t written = ::write(fd_, header, sizeof header);
  (void)written;  // a short header leaves a damaged log, never a failure of the controller
}

PacketLogFile::~PacketLogFile() {
  if (fd_ != -1) ::close(fd_);
}

}  // namespace vexa::genicam
