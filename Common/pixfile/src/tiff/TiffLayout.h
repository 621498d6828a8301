// A TIFF file as libtiff lays it out, handed to the file's writer in pieces (filesave::TextPieces)
// with no copy of the whole file: libtiff writes through a handle onto this object, which keeps
// libtiff's own bytes (the header, the directory, a compressed strip, a write it patches later at
// an earlier offset) and only notes where an uncompressed strip handed by WriteStrip goes; a visit
// then hands the kept bytes and the strips' own memory in the file's order, a strip that the file
// holds in another form converted a chunk at a time into a room of a few hundred KiB, each chunk
// lent to the writer (TextPieces::Put::lend), so no room of the image's size is made.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "filesave/FileSave.h"

namespace pixfile::tiff {

// How rows in memory become the bytes a TIFF file holds (tiff/TiffFile.h tells both forms).
enum class Conversion {
  kNone,
  kReverseBits,  // 1-bit pixels: the bit order of every byte reversed
  kExchange8,    // three 8-bit samples a pixel: the first and the third exchanged
  kExchange16,   // three 16-bit samples a pixel: the first and the third exchanged
};

// Copies `bytes` bytes (whole pixels) from `from` to `to`, which do not overlap, converting them.
void ConvertBytes(Conversion conversion, const uint8_t* from, uint8_t* to, size_t bytes);

class TiffLayout final : public filesave::TextPieces {
 public:
  TiffLayout();
  ~TiffLayout();
  TiffLayout(const TiffLayout&) = delete;
  TiffLayout& operator=(const TiffLayout&) = delete;

  // Opens a libtiff handle that writes the file into this object, which must outlive it. `name`
  // is the file's name in libtiff's messages, which go to the library's log as for a file read
  // (OpenTiffToRead), a write that runs out of memory with the system's reason. Null when memory
  // runs out.
  TIFF* Open(const char* name);

  // Makes the room that a strip of `length` bytes written with a conversion is converted in, a
  // chunk at a time (a few hundred KiB at most); false when memory runs out.
  bool MakeConversionRoom(size_t length);

  // Writes strip `strip` of tif (a handle of Open, uncompressed) as TIFFWriteRawStrip does, from
  // the `length` bytes at `bytes` in the file's form after `conversion` (MakeConversionRoom first
  // where it converts), which are not copied: they must stay unchanged while this object's pieces
  // are visited. False where libtiff refuses the strip (its message logged).
  bool WriteStrip(TIFF* tif, uint32_t strip, const void* bytes, size_t length,
                  Conversion conversion);

  size_t size() const override { return static_cast<size_t>(end_); }
  bool visit(const Put& put) const override;

 private:
  static tmsize_t Write(thandle_t handle, void* data, tmsize_t size);
  static toff_t Seek(thandle_t handle, toff_t offset, int whence);
  static toff_t Size(thandle_t handle);

  bool keep(const char* data, size_t size);

  // A strip's memory, and how it becomes the file's bytes.
  struct Strip {
    std::string_view bytes;
    Conversion conversion;
    size_t size() const { return bytes.size(); }
  };

  // Hands `strip` to `put`: as it is, or converted a chunk at a time into room_, each chunk lent.
  bool putStrip(const Strip& strip, const Put& put) const;

  std::map<uint64_t, std::string> kept_;  // libtiff's own bytes by offset, none touching another
  std::map<uint64_t, Strip> strips_;      // the strips by offset
  const void* handedStrip_ = nullptr;     // the bytes WriteStrip is writing
  Conversion handedConversion_ = Conversion::kNone;
  uint64_t position_ = 0;
  uint64_t end_ = 0;
  int error_ = 0;  // the system's error of a write that failed, for libtiff's next message
  struct FreeRoom {
    void operator()(uint8_t* room) const;
  };
  std::unique_ptr<uint8_t, FreeRoom> room_;  // where converted strips are converted
  size_t roomSize_ = 0;
};

}  // namespace pixfile::tiff
