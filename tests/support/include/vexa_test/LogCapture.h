#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vexa_test {

// A record that a logging front end handed to the back-end stand-in.
struct CapturedRecord {
  std::string loggerName;
  std::uint32_t level;
  std::string text;
};

// Captures the records reaching one loaded copy of the logging back-end stand-in and drives
// its control interface. Open it on the back-end file the libraries under test load
// (<install tree>/bin/liblogrelay-dispatcher.so).
class LogCapture {
 public:
  explicit LogCapture(const std::string& dispatcherPath);
  ~LogCapture();

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> Records() const;
  // The texts of the records of one logger at one level, oldest first.
  std::vector<std::string> Texts(const std::string& loggerName, std::uint32_t level) const;
  void Clear();
  // The error records (level 5 and above) of every logger, oldest first, each as
  // "<logger>: <text>"; the capture is emptied.
  std::vector<std::string> TakeErrors();

  // Changes a name's threshold from the back-end's own thread; returns the front ends told.
  int SetLevel(const std::string& loggerName, std::uint32_t level);
  // Detaches every front end from the back-end's own thread; returns the front ends told.
  int DetachAll();
  int AttachedCount();

 private:
  static void Hook(void* context, const char* loggerName, std::uint32_t level, const char* text);
  void* Symbol(const char* name) const;

  void* module_;
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

}  // namespace vexa_test
