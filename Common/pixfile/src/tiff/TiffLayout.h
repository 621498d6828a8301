// A TIFF file as libtiff lays it out, handed to the file's writer in pieces (filesave::TextPieces)
// with no copy of the whole file: libtiff writes through a handle onto this object, which keeps
// libtiff's own bytes (the header, the directory, a compressed strip, a write it patches later at
// an earlier offset) and only notes where an uncompressed strip handed by WriteStrip goes; a visit
// then hands the kept bytes and the strips' own memory in the file's order.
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

  // Room of `length` bytes for a strip that the caller makes (rows converted to the file's form),
  // owned by this object so that it lives as long as the pieces; null when memory runs out.
  uint8_t* StripRoom(size_t length);

  // Writes strip `strip` of tif (a handle of Open, uncompressed) as TIFFWriteRawStrip does, from
  // the `length` bytes at `bytes`, which are not copied: they must stay unchanged while this
  // object's pieces are visited. False where libtiff refuses the strip (its message logged).
  bool WriteStrip(TIFF* tif, uint32_t strip, const void* bytes, size_t length);

  size_t size() const override { return static_cast<size_t>(end_); }
  bool visit(const Put& put) const override;

 private:
  static tmsize_t Write(thandle_t handle, void* data, tmsize_t size);
  static toff_t Seek(thandle_t handle, toff_t offset, int whence);
  static toff_t Size(thandle_t handle);

  bool keep(const char* data, size_t size);

  std::map<uint64_t, std::string> kept_;  // libtiff's own bytes by offset, none touching another
  std::map<uint64_t, std::string_view> strips_;  // the strips' memory by offset
  const void* handedStrip_ = nullptr;            // the bytes WriteStrip is writing
  uint64_t position_ = 0;
  uint64_t end_ = 0;
  int error_ = 0;  // the system's error of a write that failed, for libtiff's next message
  struct FreeRoom {
    void operator()(uint8_t* room) const;
  };
  std::unique_ptr<uint8_t, FreeRoom> room_;
};

}  // namespace pixfile::tiff
