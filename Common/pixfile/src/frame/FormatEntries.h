// The one table through which the exports reach the bodies of the sequence, AVI and image-engine
// formats.
//
// The exports themselves (vexaIoInterface.cpp) do what every export shares: the null-handle test of
// the close and free functions, the library use count, the call trace with the traced arguments
// and the status that the Leaving record shows. An entry is the export's own body: its argument
// checks with their failure records (LogApiFailure), its work and its result, exactly as the
// export returns it. Entries are called with the export's trace open; a close or free entry is
// called only for a non-null handle, and the export gives the handle's use count back after it.
//
// A format fills its entries once, while the library is loaded, with a static filler object in
// one of its source files:
//   const pixfile::FormatEntriesFiller kAviEntries([](pixfile::FormatEntries& entries) {
//     entries.createAviGray = &CreateAviGrayBody;
//     ...
//   });
// An entry that no format has filled answers IO_ERROR_FAILED (a null handle or pointer, nothing
// for void) without touching anything.
#ifndef PIXFILE_FRAME_FORMATENTRIES_H
#define PIXFILE_FRAME_FORMATENTRIES_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "pixfile/pixfilert.h"

namespace pixfile {

template <typename Signature>
struct UnfilledEntry;

template <typename Result, typename... Arguments>
struct UnfilledEntry<Result(Arguments...)> {
  static Result Call(Arguments...) {
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else if constexpr (!std::is_void_v<Result>) {
      return IO_ERROR_FAILED;
    }
  }
};

// One entry of the table: a function of the given signature.
template <typename Signature>
class Entry {
 public:
  Entry& operator=(Signature* function) {
    function_ = function;
    return *this;
  }
  template <typename... Arguments>
  decltype(auto) operator()(Arguments&&... arguments) const {
    return function_(std::forward<Arguments>(arguments)...);
  }

 private:
  Signature* function_ = &UnfilledEntry<Signature>::Call;
};

struct FormatEntries {
  // Sequence files.
  Entry<int32_t(SequenceFile** seq, const char* filename, int32_t width, int32_t height,
                int32_t bitDepth, int32_t format)>
      createSeq;
  Entry<int32_t(SequenceFile* seq, int32_t picNr, const void* buffer)> writeSeqPicture;
  Entry<int32_t(SequenceFile* seq)> closeSeq;
  Entry<int32_t(SequenceFile** seq, const char* filename, int32_t* width, int32_t* height,
                int32_t* bitDepth)>
      openSeq;
  Entry<int32_t(SequenceFile* seq, int32_t picNr, void* buffer)> readSeqPicture;
  Entry<int32_t(SequenceFile* seq, int32_t* picNr, void* buffer)> readNextSeqPicture;
  Entry<int32_t(SequenceFile* seq, int32_t* nrOfImages, int32_t* nrOfLostImages)> getSeqInfo;
  Entry<int32_t(SequenceFile* seq, const char* aviFilename, int32_t startPicNr, int32_t stopPicNr)>
      seqCreateAvi;

  // AVI files.
  Entry<int32_t(AviFile** avi, const char* filename, int32_t width, int32_t height, double fps)>
      createAviGray;
  Entry<int32_t(AviFile** avi, const wchar_t* filename, int32_t width, int32_t height, double fps)>
      createAviGrayW;
  Entry<int32_t(AviFile** avi, const char* filename, int32_t width, int32_t height, double fps)>
      createAviColor;
  Entry<int32_t(AviFile** avi, const wchar_t* filename, int32_t width, int32_t height, double fps)>
      createAviColorW;
  Entry<int32_t(AviFile** avi, const char* filename, int32_t* width, int32_t* height,
                int32_t* bitDepth)>
      openAvi;
  Entry<int32_t(AviFile* avi, int32_t picNr, const void* buffer)> writeAviPicture;
  Entry<int32_t(AviFile* avi, int32_t picNr, void* buffer)> readAviPicture;
  Entry<int32_t(AviFile* avi)> closeAvi;

  // Image engines.
  Entry<VexaIoImageEngine*(const char* filename)> openImage;
  Entry<int32_t(const char* filename, VexaIoImageEngine** engine, int32_t RGBSequence)> imageOpenEx;
  Entry<VexaIoImageEngine*(const char* filename, void** data, int32_t* width, int32_t* height,
                           int32_t* bits)>
      openImageExt;
  Entry<int32_t(const char* filename, const void* data, int32_t width, int32_t height,
                int32_t bits)>
      saveImageExt;
  Entry<int32_t(VexaIoImageEngine* engine)> freeImage;
  Entry<int32_t(VexaIoImageEngine* engine)> getWidth;
  Entry<int32_t(VexaIoImageEngine* engine)> getHeight;
  Entry<int32_t(VexaIoImageEngine* engine)> getBitsPerPixel;
  Entry<int32_t(VexaIoImageEngine* engine)> getBitsPerComponent;
  Entry<int32_t(VexaIoImageEngine* engine)> getNrOfComponents;
  Entry<void*(VexaIoImageEngine* engine)> imageGetData;
  Entry<void(VexaIoImageEngine* engine)> imageSwapRedBlue;
  Entry<int32_t(VexaIoImageEngine* engine)> convert1BitTo8BitData;

  // Converting image engines.
  Entry<VexaAIoImageEngine*(const char* filename, int32_t bits, int32_t components,
                            bool trans1Bit8BitData)>
      aOpenImage;
  Entry<int32_t(VexaAIoImageEngine* engine)> aFreeImage;
  Entry<int32_t(VexaAIoImageEngine* engine)> aGetWidth;
  Entry<int32_t(VexaAIoImageEngine* engine)> aGetHeight;
  Entry<int32_t(VexaAIoImageEngine* engine)> aGetBitsPerPixel;
  Entry<int32_t(VexaAIoImageEngine* engine)> aGetBitsPerComponent;
  Entry<int32_t(VexaAIoImageEngine* engine)> aGetNrOfComponents;
  Entry<void*(VexaAIoImageEngine* engine)> aGetImageData;
};

// The table the exports call through.
const FormatEntries& Formats();

// Fills entries of the table when constructed (a static object of a format's source file).
class FormatEntriesFiller {
 public:
  explicit FormatEntriesFiller(void (*fill)(FormatEntries& entries));
};

}  // namespace pixfile

#endif  // PIXFILE_FRAME_FORMATENTRIES_H
