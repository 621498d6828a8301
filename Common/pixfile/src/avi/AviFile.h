// The object behind an AVI handle: an uncompressed AVI with one video stream, being written
// (8-bit gray with a gray palette, or 24-bit colour) or read.
//
// Frames are handed over top row first, rows without gaps. They are stored bottom row first,
// as DIB streams store them; colour rows are padded to 4 bytes in the file, as every DIB reader
// expects. Reading hands a frame back bottom row first, without gaps, whatever the file's own
// row order and padding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/AviReader.h"
#include "avi/AviWriter.h"

class AviFile {
 public:
  // Bytes of a frame as the caller hands it over or receives it.
  static uint64_t FrameBytes(int32_t width, int32_t height, int32_t bitDepth);

  // True when a stream of these sizes and this frame rate can be written: frames below 2 GiB
  // and a frame rate of at least one hundredth of a frame per second.
  static bool CanCreate(int32_t width, int32_t height, int32_t bitDepth, double fps);

  // Creates (or empties) name for a stream of width x height pixels of bitDepth (8 or 24) bits
  // at fps frames per second, cut to hundredths. Returns 0 or -1 (the file cannot be created or
  // written, memory is short; it then leaves no piece, LockedFile::DiscardWritten). Here and in
  // WriteFrame and Close, a failure of the system gives the file and the system's reason to the
  // call's failure record (LogApiFailure).
  int32_t Create(const char* name, int32_t width, int32_t height, int32_t bitDepth, double fps);

  // Opens an existing file and takes its first video stream, which must be uncompressed-sized
  // 8- or 24-bit frames of positive size. Returns 0 or -1.
  int32_t Open(const char* name);

  // Writes a frame as sample picNr. Returns 0 or -1.
  int32_t WriteFrame(int32_t picNr, const void* frame);

  // Reads sample picNr into buffer (FrameBytes bytes). Returns 0 or -1 (no such sample, a sample
  // larger than the buffer, a failed read).
  int32_t ReadFrame(int32_t picNr, void* buffer);

  // Ends the file. Returns 0, or -1 when a written file could not be completed; a file that then
  // holds no frame is left without a piece of it (LockedFile::DiscardWritten).
  int32_t Close();

  int32_t width = 0;
  int32_t height = 0;
  int32_t bitDepth = 0;

 private:
  bool ReadPaddedRows(const pixfile::AviReader::Sample& sample, uint32_t rowBytes, uint32_t stride,
                      uint8_t* out);

  // Gives the file and the system's reason to the call's failure record where a write of the
  // file failed.
  void LogWriteFailure(int error) const;

  std::string name_;
  std::unique_ptr<pixfile::AviWriter> writer_;
  std::unique_ptr<pixfile::AviReader> reader_;
  std::vector<uint8_t> frameBuffer_;  // the stored form of a frame, from the first one written
  bool topDown_ = false;              // the file stores its top row first
};
