// What of a file written by an overlapped writer is whole, recorded in the file by the one who
// knows it: the writer. Writes complete in any order; the recorder is told of each completion
// (as the writer's completion listener) and keeps the whole prefix, the length of the file's
// start before which every byte has been written by a completed write. Each time the prefix
// grows, a thread of the recorder's own hands it to a record function that writes it into the
// file (a picture count in a header, say), one record at a time, the newest value each time. A
// record is thus written only after every write it speaks for has completed, never ahead of
// them; where the writes are write-through, the bytes it speaks for are on the disk before it
// is started. Holes, zeros and the file's length are never looked at.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "vexa/templates/patterns/ThreadAnnotations.h"

namespace pixfile {

class PrefixRecorder {
 public:
  // Writes into the file that its first `prefix` bytes are whole. Returns 0, or the system's
  // error (errno) of a record that could not be written. Called on the recorder's thread.
  using Record = std::function<int(uint64_t prefix)>;

  // Starts the recorder's thread; null when it cannot be started.
  static std::unique_ptr<PrefixRecorder> Start(Record record);

  // Stop().
  ~PrefixRecorder();
  PrefixRecorder(const PrefixRecorder&) = delete;
  PrefixRecorder& operator=(const PrefixRecorder&) = delete;

  // A write that began at offset completed with result (the bytes it wrote from there, or a
  // negated errno value). Never waits for a record. Called on the writer's threads.
  void Completed(uint64_t offset, int64_t result);

  // Waits until a record written in the file speaks for the first `end` bytes. Returns false at
  // once when a record failed or the recorder was stopped, and otherwise waits: the caller knows
  // that every write before end has completed whole.
  bool WaitRecorded(uint64_t end);

  // No record starts any more; waits for one being written. The file can then be written by
  // others without a record landing after them.
  void Stop();

  // The system's error of the first record that failed (0 while none did).
  int Error();

 private:
  explicit PrefixRecorder(Record record);
  void Run();

  const Record record_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Completed writes that lie beyond the whole prefix: their offsets and ends.
  std::map<uint64_t, uint64_t> beyond_ GUARDED_BY(mutex_);
  uint64_t whole_ GUARDED_BY(mutex_) = 0;     // every byte before it written by a completed write
  uint64_t recorded_ GUARDED_BY(mutex_) = 0;  // the prefix the last record written speaks for
  int error_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace pixfile
