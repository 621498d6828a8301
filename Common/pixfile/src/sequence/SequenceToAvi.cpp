// Conversion of a run of records of an open sequence into an 8-bit gray AVI at 10 frames per
// second, built on the library's own exports so that their traces nest inside this one.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frame/ApiCallTrace.h"
#include "frame/FormatEntries.h"
#include "sequence/SequenceFile.h"

namespace pixfile {
namespace {

constexpr double kAviFramesPerSecond = 10.0;

struct FreeBuffer {
  void operator()(void* p) const { std::free(p); }
};

int32_t SeqCreateAvi(SequenceFile* seq, const char* aviFilename, int32_t startPicNr,
                     int32_t stopPicNr) {
  if (seq == nullptr) {
    LogApiFailure("Invalid Sequence reference");
    return IO_ERROR_INVALID_PARAMETER;
  }
  if (aviFilename == nullptr || *aviFilename == '\0') {
    LogApiFailure("Invalid file name");
    return IO_ERROR_INVALID_PARAMETER;
  }
  // The AVI takes one byte per pixel: other depths would be read short or scrambled.
  if (seq->Header().bitDepth != 8) {
    LogApiFailure("Only sequences of 8 bits per pixel can be converted");
    return IO_ERROR_INVALID_PARAMETER;
  }
  std::unique_ptr<void, FreeBuffer> picture(std::malloc(seq->FrameBytes()));
  if (!picture) {
    LogApiFailure("Failed to allocate memory form image");
    return IO_ERROR_NO_MEMORY;
  }
  AviFile* avi = nullptr;
  int32_t result = IoCreateAVIGray(&avi, aviFilename, seq->Header().width, seq->Header().height,
                                   kAviFramesPerSecond);
  if (result != IO_OK) {
    LogApiFailure("IoSeqCreateAvi failed");
    return result;
  }
  result = IoReadSeqPicture(seq, startPicNr, picture.get());
  if (result == IO_OK) result = IoWriteAVIPicture(avi, 0, picture.get());
  // The AVI is closed before the conversion's message, which then leads the call's record.
  if (result != IO_OK) {
    IoCloseAVI(avi);
    LogApiFailure("IoSeqCreateAvi failed");
    return result;
  }
  // The range ends at the last record: what lies behind it is no picture.
  const int64_t stop = stopPicNr < seq->Header().nrOfImages ? stopPicNr : seq->Header().nrOfImages;
  const int64_t frames = stop - startPicNr;
  for (int32_t i = 1; i < frames; ++i) {
    int32_t picNr = 0;
    if (IoReadNextSeqPicture(seq, &picNr, picture.get()) < 0) {
      IoCloseAVI(avi);
      LogApiFailure("IoSeqCreateAvi failed at read next sequence");
      return IO_ERROR_FAILED;
    }
    // The progress goes to the log: a library does not write on the application's output.
    char progress[32];
    std::snprintf(progress, sizeof progress, "picnr %d", picNr);
    LogApiProgress(progress);
    if (IoWriteAVIPicture(avi, i, picture.get()) != IO_OK) {
      IoCloseAVI(avi);
      LogApiFailure("IoSeqCreateAvi failed at writing avi picture");
      return IO_ERROR_FAILED;
    }
  }
  // An AVI that cannot be completed is no conversion.
  result = IoCloseAVI(avi);
  if (result != IO_OK) LogApiFailure("IoSeqCreateAvi failed");
  return result;
}

const FormatEntriesFiller kSequenceToAviEntry([](FormatEntries& entries) {
  entries.seqCreateAvi = &SeqCreateAvi;
});

}  // namespace
}  // namespace pixfile
