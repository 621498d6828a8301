// Reads of cameras' first register on a thread of their own, for the tests of one program's reads
// beside other handles' or programs' work on the board (SharedLinkWorkTest.cpp,
// ClhsSharedLinkTest.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "vexa_genicam.h"

namespace board_kinds_test {

// Reads register 0 of each camera in turn, again and again, until Stop or the object goes: the
// reads made, and those that failed (did not answer 0, or, where `expected` is given, read another
// value), with the last failed read's answer.
class CameraReads {
 public:
  explicit CameraReads(std::vector<VgcCameraHandle*> cameras,
                       std::optional<uint32_t> expected = std::nullopt)
      : reader_([this, cameras = std::move(cameras), expected] {
          do {
            for (VgcCameraHandle* camera : cameras) {
              uint32_t value = 0;
              const int32_t answer = Vgc_registerReadFromCamera(camera, &value, 0);
              ++made_;
              if (answer != 0 || (expected.has_value() && value != *expected)) {
                ++failed_;
                last_ = answer;
              }
            }
          } while (!stop_.load());
        }) {}
  ~CameraReads() { Stop(); }
  CameraReads(const CameraReads&) = delete;
  CameraReads& operator=(const CameraReads&) = delete;

  void Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  uint64_t Made() const { return made_.load(); }
  uint64_t Failed() const { return failed_.load(); }
  // The answer of the last read that failed (0 where it answered 0 with another value).
  int32_t LastFailure() const { return last_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> made_{0};
  std::atomic<uint64_t> failed_{0};
  std::atomic<int32_t> last_{0};
  std::thread reader_;
};

}  // namespace board_kinds_test
