// The library's use count and its logger.
//
// Every live handle, and every pixel buffer from the TIFF reader, holds one use count of this
// library (its own LibraryInitController). The first count creates the controller's instance and
// registers ResetLibraryLogger as a release callback; the last one runs the release, which clears
// the logger cache and destroys the logging singleton.
#ifndef PIXFILE_FRAME_LIBRARYUSE_H
#define PIXFILE_FRAME_LIBRARYUSE_H

#include <cstdint>

namespace vexa::tools::logging {
class Logger;
}

namespace pixfile {

// The logger "vexa.pixfilert.lib", looked up once and cached.
vexa::tools::logging::Logger* GetLibraryLogger();

// Forgets the cached logger; runs at the last release, before the logging singleton goes.
void ResetLibraryLogger();

// The count of a call that creates a handle or buffer: taken on construction (with the first-use
// registration), given back on destruction unless Keep() handed it to what the call created.
class CreatingCallUse {
 public:
  CreatingCallUse();
  ~CreatingCallUse();
  CreatingCallUse(const CreatingCallUse&) = delete;
  CreatingCallUse& operator=(const CreatingCallUse&) = delete;

  void Keep() { kept_ = true; }

 private:
  bool kept_ = false;
};

// Gives back the count that a handle or buffer held.
void ReturnUseCount();

// The current use count.
int32_t UseCount();

}  // namespace pixfile

#endif  // PIXFILE_FRAME_LIBRARYUSE_H
