// The exports of the image-file library.
//
// Each export does what all exports share (the null-handle test of the close and free functions,
// the use count of the calls that create or free a handle or buffer, the call trace with its
// traced arguments and recorded status) and hands the rest to its format: the raw, BMP and TIFF
// bodies directly, the sequence, AVI and image-engine bodies through the format table.
#include <tiffio.h>

#include <cstdlib>
#include <type_traits>

#include "bmp/BmpCalls.h"
#include "bmp/BmpImage.h"
#include "frame/ApiCallTrace.h"
#include "frame/FormatEntries.h"
#include "frame/LibraryUse.h"
#include "frame/ResultCodes.h"
#include "frame/WideName.h"
#include "pixfile/pixfilert.h"
#include "raw/RawFile.h"
#include "tiff/TiffCalls.h"

using pixfile::ApiCallTraceScope;
using pixfile::Arg;
using pixfile::ArgumentFormatter;
using pixfile::CreatingCallUse;
using pixfile::FileSystemName;
using pixfile::Formats;
using pixfile::NoArguments;
using pixfile::SourceLocation;
using pixfile::TraceArgs;
using pixfile::raw::WriterForm;

namespace {

// A close or free export: a null handle returns 0 untraced; otherwise the body runs traced
// (recording 0) and the handle's use count is given back after the Leaving record, so that the
// last release cannot destroy the logger the record is written with.
template <typename Handle, typename Close>
int32_t CloseHandle(Handle* handle, const char* function, SourceLocation where, Close close) {
  // A null handle returns before any trace scope opens and before ReturnUseCount, so closing null
  // neither writes a record nor gives back a count that no create handed out.
  if (handle == nullptr) return IO_OK;
  int32_t result = IO_OK;
  {
    ApiCallTraceScope trace(function, where, NoArguments());
    // The body's own answer, such as a nonzero code from closeSeq, reaches the caller through
    // result, although the trace is never given it.
    result = close(handle);
  }
  // The count goes back whenever the handle was non-null, even if close answered a failure, so
  // each handle created with a kept count gives back exactly one here.
  pixfile::ReturnUseCount();
  return result;
}

// A call that creates a handle or buffer: it holds a use count of its own while create runs and
// hands it to what create made. An int32 result (0 for success) is recorded in the trace; a
// pointer result (null for failure) is not.
template <typename Create>
auto CreateTraced(const char* function, SourceLocation where, const ArgumentFormatter& arguments,
                  Create create) {
  // use is built before trace, so by reverse destruction the trace's Leaving record is written
  // while this call's count is still held, the same order CloseHandle keeps by closing its scope
  // first.
  CreatingCallUse use;
  ApiCallTraceScope trace(function, where, arguments);
  auto result = create();
  // The branch is chosen at compile time by what create returns: IoReadBmp's BmpImage* takes the
  // pointer branch, IoCreateSeq's int32_t takes the other.
  if constexpr (std::is_pointer_v<decltype(result)>) {
    // Keep runs only for a non-null pointer; a null result ends use without Keep, and nothing is
    // recorded in the trace for either outcome.
    if (result != nullptr) use.Keep();
    return result;
  } else {
    // Only IO_OK keeps the count; any other code, negative or positive, ends use without Keep, and
    // trace.Return both records the code and passes it back unchanged.
    if (result == IO_OK) use.Keep();
    return trace.Return(result);
  }
}

// A traced write of a whole raw or BMP file from a narrow or wide name; write receives the name
// in the file system's form.
template <typename Char, typename Write>
int32_t WriteImageTraced(const char* function, SourceLocation where, Write write,
                         const Char* filename, const void* data, int32_t width, int32_t height,
                         int32_t bits) {
  // The arguments are traced as the caller gave them, before the name is converted for the file
  // system.
  const auto arguments = TraceArgs(Arg("filename", filename), Arg("width", width),
                                   Arg("height", height), Arg("bits", bits));
  ApiCallTraceScope trace(function, where, arguments);
  // FileSystemName takes a narrow or a wide name alike, so one template serves both IoWriteRaw and
  // IoWriteRawW; path must outlive write, which it does as a local of this call.
  const FileSystemName path(filename);
  // write receives path.Get() in place of the caller's name, and its result is recorded as the
  // trace's status and returned.
  return trace.Return(write(path.Get(), data, width, height, bits));
}

// A traced TIFF write from a narrow or wide name; form says which of compression and
// RGBSequence the export takes and traces.
template <typename Char>
int32_t WriteTiffTraced(const char* function, SourceLocation where,
                        const pixfile::tiff::WriteTiffForm& form, const Char* filename,
                        const void* data, int32_t width, int32_t height, int32_t bitPerSample,
                        int32_t samplePerPixel, int32_t compression, int32_t RGBSequence) {
  // option refers to whichever of the two parameters the form traces; both are still passed on to
  // WriteTiffCall below, whichever one is traced.
  const int32_t& option = form.takesCompression ? compression : RGBSequence;
  const auto arguments =
      TraceArgs(Arg("filename", filename), Arg("width", width), Arg("height", height),
                Arg("bitPerSample", bitPerSample), Arg("samplePerPixel", samplePerPixel),
                Arg(form.takesCompression ? "compression" : "RGBSequence", option));
  ApiCallTraceScope trace(function, where, arguments);
  const FileSystemName path(filename);
  // The trace itself is handed to WriteTiffCall and its result is returned without trace.Return,
  // so recording the status is left to that call.
  return pixfile::tiff::WriteTiffCall(form, trace, path.Get(), data, width, height, bitPerSample,
                                      samplePerPixel, compression, RGBSequence);
}

// A traced TIFF read from a narrow or wide name.
template <typename Char>
void* ReadTiffTraced(const char* function, SourceLocation where, const char* failureMessage,
                     const Char* filename, void** data, int32_t* width, int32_t* height,
                     int32_t* bitPerSample, int32_t* samplePerPixel, int32_t RGBSequence) {
  // Only the name is traced; the out-pointers are not, since the read fills them.
  const auto arguments = TraceArgs(Arg("filename", filename));
  ApiCallTraceScope trace(function, where, arguments);
  const FileSystemName path(filename);
  // The void* answer is returned without being recorded, and failureMessage travels with the call
  // so the log names the export that failed, narrow or wide.
  return pixfile::tiff::ReadTiffCall(path.Get(), failureMessage, data, width, height, bitPerSample,
                                     samplePerPixel, RGBSequence);
}

// A traced AVI create from a narrow or wide name through the format's create entry.
template <typename Char, typename Create>
int32_t CreateAviTraced(const char* function, SourceLocation where, const Create& create,
                        AviFile** avi, const Char* filename, int32_t width, int32_t height,
                        double fps) {
  // The AVI name is traced and handed to create as given, without FileSystemName, unlike the raw,
  // BMP and TIFF writes.
  const auto arguments = TraceArgs(Arg("filename", filename), Arg("width", width),
                                   Arg("height", height), Arg("fps", fps));
  // create answers an int32_t, so CreateTraced keeps the count only when it is IO_OK; the lambda
  // captures the parameters by reference, which stay valid for the whole call.
  return CreateTraced(function, where, arguments,
                      [&] { return create(avi, filename, width, height, fps); });
}

// An engine getter: records 0, or its answer for a null handle.
template <typename Engine, typename Get>
int32_t GetEngineValue(Engine* engine, const char* function, SourceLocation where, Get get) {
  // get runs even for a null engine; the format table's getter answers for that case itself.
  ApiCallTraceScope trace(function, where, NoArguments());
  const int32_t value = get(engine);
  // A non-null engine's answer, such as a width of 640, is a value and is not recorded as a
  // status; only the null-handle answer is.
  if (engine == nullptr) trace.RecordStatus(value);
  return value;
}

}  // namespace

// ---- Result codes --------------------------------------------------------------------------

PIXFILE_API const char* IoGetErrorDescription(int32_t code) {
  // Untraced: the code's text comes straight from ResultText, with no scope or use count.
  return pixfile::ResultText(code);
}

// ---- Stubs ---------------------------------------------------------------------------------

PIXFILE_API int32_t IoGetPictureInfo() {
  // Answers IO_OK with nothing done, untraced and without a use count.
  return IO_OK;
}

PIXFILE_API int32_t PixfileOrdinal40() {
  // Answers IO_OK with nothing done, like IoGetPictureInfo.
  return IO_OK;
}

// ---- Raw files -----------------------------------------------------------------------------

PIXFILE_API int64_t IoCalculateBufferSize(int32_t width, int32_t height, int32_t bits) {
  const auto arguments = TraceArgs(Arg("width", width), Arg("height", height), Arg("bits", bits));
  ApiCallTraceScope trace("IoCalculateBufferSize", PIXFILE_HERE, arguments);
  // The int64_t size goes back without trace.Return, so it is not recorded as the call's status.
  return pixfile::raw::CalculateBufferSize(width, height, bits);
}

PIXFILE_API int32_t IoWriteRaw(const char* filename, const void* data, int32_t width,
                               int32_t height, int32_t bits) {
  // The generic lambda receives path, data, width, height and bits as WriteImageTraced passes
  // them, and appends kNarrowName for WriteRawFile.
  return WriteImageTraced(
      "IoWriteRaw", PIXFILE_HERE,
      [](auto... file) { return pixfile::raw::WriteRawFile(file..., WriterForm::kNarrowName); },
      filename, data, width, height, bits);
}

PIXFILE_API int32_t IoWriteRawW(const wchar_t* filename, const void* data, int32_t width,
                                int32_t height, int32_t bits) {
  // The same writer as IoWriteRaw, given kWideName in place of kNarrowName; the wide name has
  // already been converted by FileSystemName.
  return WriteImageTraced(
      "IoWriteRawW", PIXFILE_HERE,
      [](auto... file) { return pixfile::raw::WriteRawFile(file..., WriterForm::kWideName); },
      filename, data, width, height, bits);
}

PIXFILE_API int32_t IoReadRaw(const char* filename, void** data, int32_t* width, int32_t* height,
                              int32_t* bits) {
  const auto arguments = TraceArgs(Arg("filename", filename));
  ApiCallTraceScope trace("IoReadRaw", PIXFILE_HERE, arguments);
  // The name goes to ReadRawFile unconverted, and no CreatingCallUse is taken; IoFreeRaw below
  // gives back no count either, unlike IoFreeTiff.
  return trace.Return(pixfile::raw::ReadRawFile(filename, data, width, height, bits));
}

PIXFILE_API int32_t IoFreeRaw(void* data) {
  // std::free of null does nothing, so a null buffer also answers IO_OK; the call is untraced.
  std::free(data);
  return IO_OK;
}

// ---- BMP files -----------------------------------------------------------------------------

PIXFILE_API BmpImage* IoReadBmp(const char* filename, unsigned char** data, int32_t* width,
                                int32_t* height, int32_t* bits) {
  const auto arguments = TraceArgs(Arg("filename", filename));
  // A BmpImage* answer takes CreateTraced's pointer branch: the count is kept for a non-null image
  // and given back when IoCloseBmp deletes it.
  return CreateTraced("IoReadBmp", PIXFILE_HERE, arguments, [&] {
    return pixfile::bmp::ReadBmpCall(filename, data, width, height, bits);
  });
}

PIXFILE_API int32_t IoCloseBmp(BmpImage* handle) {
  return CloseHandle(handle, "IoCloseBmp", PIXFILE_HERE, [](BmpImage* image) {
    // Deleting the image always answers IO_OK, so IoCloseBmp records and returns 0 for any
    // non-null handle.
    delete image;
    return IO_OK;
  });
}

PIXFILE_API int32_t IoWriteBmp(const char* filename, const void* data, int32_t width,
                               int32_t height, int32_t bits) {
  // The write call is passed as a function pointer, and WriteImageTraced deduces its type.
  return WriteImageTraced("IoWriteBmp", PIXFILE_HERE, &pixfile::bmp::WriteBmpCall, filename, data,
                          width, height, bits);
}

PIXFILE_API int32_t IoWriteBmpW(const wchar_t* filename, const void* data, int32_t width,
                                int32_t height, int32_t bits) {
  // The wide export uses its own writer, WriteBmpWideCall, with the name already converted by
  // FileSystemName.
  return WriteImageTraced("IoWriteBmpW", PIXFILE_HERE, &pixfile::bmp::WriteBmpWideCall, filename,
                          data, width, height, bits);
}

// ---- TIFF files ----------------------------------------------------------------------------

PIXFILE_API int32_t IoWriteTiff(const char* filename, const void* data, int32_t width,
                                int32_t height, int32_t bitPerSample, int32_t samplePerPixel) {
  // Forwards with RGBSequence 0; the trace that results is IoWriteTiffEx's, not one of this
  // export's own name.
  return IoWriteTiffEx(filename, data, width, height, bitPerSample, samplePerPixel, 0);
}

PIXFILE_API int32_t IoWriteTiffW(const wchar_t* filename, const void* data, int32_t width,
                                 int32_t height, int32_t bitPerSample, int32_t samplePerPixel) {
  // The wide counterpart of IoWriteTiff: RGBSequence 0, traced under IoWriteTiffExW.
  return IoWriteTiffExW(filename, data, width, height, bitPerSample, samplePerPixel, 0);
}

PIXFILE_API int32_t IoWriteTiffEx(const char* filename, const void* data, int32_t width,
                                  int32_t height, int32_t bitPerSample, int32_t samplePerPixel,
                                  int32_t RGBSequence) {
  // compression is fixed at COMPRESSION_NONE here; the caller chooses only RGBSequence, which
  // kWriteTiffEx tells WriteTiffTraced how to trace.
  return WriteTiffTraced("IoWriteTiffEx", PIXFILE_HERE, pixfile::tiff::kWriteTiffEx, filename, data,
                         width, height, bitPerSample, samplePerPixel, COMPRESSION_NONE,
                         RGBSequence);
}

PIXFILE_API int32_t IoWriteTiffExW(const wchar_t* filename, const void* data, int32_t width,
                                   int32_t height, int32_t bitPerSample, int32_t samplePerPixel,
                                   int32_t RGBSequence) {
  // Same as IoWriteTiffEx, with the wide name converted by FileSystemName and the wide form
  // constant.
  return WriteTiffTraced("IoWriteTiffExW", PIXFILE_HERE, pixfile::tiff::kWriteTiffExW, filename,
                         data, width, height, bitPerSample, samplePerPixel, COMPRESSION_NONE,
                         RGBSequence);
}

PIXFILE_API int32_t IoWriteTiffCompression(const char* filename, const void* data, int32_t width,
                                           int32_t height, int32_t bitPerSample,
                                           int32_t samplePerPixel, int32_t compression) {
  // RGBSequence is passed as 0, the value IoWriteTiff also gives, while compression is the
  // caller's.
  return WriteTiffTraced("IoWriteTiffCompression", PIXFILE_HERE,
                         pixfile::tiff::kWriteTiffCompression, filename, data, width, height,
                         bitPerSample, samplePerPixel, compression, 0);
}

PIXFILE_API int32_t IoWriteTiffCompressionW(const wchar_t* filename, const void* data,
                                            int32_t width, int32_t height, int32_t bitPerSample,
                                            int32_t samplePerPixel, int32_t compression) {
  // The wide form of IoWriteTiffCompression, with RGBSequence 0 as well.
  return WriteTiffTraced("IoWriteTiffCompressionW", PIXFILE_HERE,
                         pixfile::tiff::kWriteTiffCompressionW, filename, data, width, height,
                         bitPerSample, samplePerPixel, compression, 0);
}

PIXFILE_API void* IoReadTiff(const char* filename, void** data, int32_t* width, int32_t* height,
                             int32_t* bitPerSample, int32_t* samplePerPixel) {
  // Forwards with RGBSequence 0, so the trace and the failure message are IoReadTiffEx's.
  return IoReadTiffEx(filename, data, width, height, bitPerSample, samplePerPixel, 0);
}

PIXFILE_API void* IoReadTiffW(const wchar_t* filename, void** data, int32_t* width, int32_t* height,
                              int32_t* bitPerSample, int32_t* samplePerPixel) {
  // The wide counterpart of IoReadTiff, forwarding with RGBSequence 0 to IoReadTiffExW.
  return IoReadTiffExW(filename, data, width, height, bitPerSample, samplePerPixel, 0);
}

PIXFILE_API void* IoReadTiffEx(const char* filename, void** data, int32_t* width, int32_t* height,
                               int32_t* bitPerSample, int32_t* samplePerPixel,
                               int32_t RGBSequence) {
  // The failure message names this export, so a failed narrow read can be told from a failed wide
  // one in the log.
  return ReadTiffTraced("IoReadTiffEx", PIXFILE_HERE, "IoReadTiffEx failed", filename, data, width,
                        height, bitPerSample, samplePerPixel, RGBSequence);
}

PIXFILE_API void* IoReadTiffExW(const wchar_t* filename, void** data, int32_t* width,
                                int32_t* height, int32_t* bitPerSample, int32_t* samplePerPixel,
                                int32_t RGBSequence) {
  return ReadTiffTraced("IoReadTiffExW", PIXFILE_HERE, "IoReadTiffExW failed", filename, data,
                        width, height, bitPerSample, samplePerPixel, RGBSequence);
}

PIXFILE_API int32_t IoFreeTiff(void* data) {
  // A null buffer is no buffer a read handed out, so it gives back no count and answers IO_OK
  // untraced.
  if (data != nullptr) {
    std::free(data);
    // One count is given back for each freed buffer, matching the count ReadTiff keeps with
    // use.Keep when it hands a buffer out.
    pixfile::ReturnUseCount();
  }
  return IO_OK;
}

// ---- Sequence files ------------------------------------------------------------------------

PIXFILE_API int32_t IoCreateSeq(SequenceFile** seq, const char* filename, int32_t width,
                                int32_t height, int32_t bitDepth, int32_t format) {
  const auto arguments = TraceArgs(Arg("filename", filename));
  // Only the name is traced; width, height, bitDepth and format go to the table's createSeq
  // untraced.
  return CreateTraced("IoCreateSeq", PIXFILE_HERE, arguments, [&] {
    // An int32_t answer: the count is kept on IO_OK and given back when IoCloseSeq closes the
    // handle.
    return Formats().createSeq(seq, filename, width, height, bitDepth, format);
  });
}

PIXFILE_API int32_t IoWriteSeqPicture(SequenceFile* seq, int32_t picNr, const void* buffer) {
  const auto arguments = TraceArgs(Arg("picNr", picNr));
  ApiCallTraceScope trace("IoWriteSeqPicture", PIXFILE_HERE, arguments);
  // picNr is traced, the buffer is not, and writeSeqPicture's answer is recorded and returned.
  return trace.Return(Formats().writeSeqPicture(seq, picNr, buffer));
}

PIXFILE_API int32_t IoCloseSeq(SequenceFile* seq) {
  // closeSeq's answer reaches the caller through CloseHandle, and the handle's count is given back
  // after the trace closes.
  return CloseHandle(seq, "IoCloseSeq", PIXFILE_HERE,
                     [](SequenceFile* file) { return Formats().closeSeq(file); });
}

PIXFILE_API int32_t IoOpenSeq(SequenceFile** seq, const char* filename, int32_t* width,
                              int32_t* height, int32_t* bitDepth) {
  const auto arguments = TraceArgs(Arg("filename", filename));
  // Opening creates a handle as createSeq does, so it keeps a count on IO_OK that IoCloseSeq gives
  // back.
  return CreateTraced("IoOpenSeq", PIXFILE_HERE, arguments,
                      [&] { return Formats().openSeq(seq, filename, width, height, bitDepth); });
}

PIXFILE_API int32_t IoReadSeqPicture(SequenceFile* seq, int32_t picNr, void* buffer) {
  const auto arguments = TraceArgs(Arg("picNr", picNr));
  ApiCallTraceScope trace("IoReadSeqPicture", PIXFILE_HERE, arguments);
  return trace.Return(Formats().readSeqPicture(seq, picNr, buffer));
}

PIXFILE_API int32_t IoReadNextSeqPicture(SequenceFile* seq, int32_t* picNr, void* buffer) {
  ApiCallTraceScope trace("IoReadNextSeqPicture", PIXFILE_HERE, NoArguments());
  const int32_t result = Formats().readNextSeqPicture(seq, picNr, buffer);
  // A successful read answers its byte count but is recorded as 0.
  trace.RecordStatus(result < 0 ? result : IO_OK);
  // The caller gets the unaltered answer: a read answering 4096 records 0 and returns 4096, while
  // one answering -3 records and returns -3.
  return result;
}

PIXFILE_API int32_t IoGetSeqInfo(SequenceFile* seq, int32_t* nrOfImages, int32_t* nrOfLostImages) {
  ApiCallTraceScope trace("IoGetSeqInfo", PIXFILE_HERE, NoArguments());
  // The count out-parameters are not traced; getSeqInfo's code is recorded and returned.
  return trace.Return(Formats().getSeqInfo(seq, nrOfImages, nrOfLostImages));
}

PIXFILE_API int32_t IoSeqCreateAvi(SequenceFile* seq, const char* aviFilename, int32_t startPicNr,
                                   int32_t stopPicNr) {
  const auto arguments = TraceArgs(Arg("aviFilename", aviFilename), Arg("startPicNr", startPicNr),
                                   Arg("stopPicNr", stopPicNr));
  ApiCallTraceScope trace("IoSeqCreateAvi", PIXFILE_HERE, arguments);
  // The range is traced as given, and seqCreateAvi's code is recorded and returned.
  return trace.Return(Formats().seqCreateAvi(seq, aviFilename, startPicNr, stopPicNr));
}

// ---- AVI files -----------------------------------------------------------------------------

PIXFILE_API int32_t IoCreateAVIGray(AviFile** avi, const char* filename, int32_t width,
                                    int32_t height, double fps) {
  // Each create export passes its own table entry; CreateAviTraced deduces the entry's type and
  // keeps the count on IO_OK.
  return CreateAviTraced("IoCreateAVIGray", PIXFILE_HERE, Formats().createAviGray, avi, filename,
                         width, height, fps);
}

PIXFILE_API int32_t IoCreateAVIGrayW(AviFile** avi, const wchar_t* filename, int32_t width,
                                     int32_t height, double fps) {
  // The wide entry receives the wide name itself, as CreateAviTraced hands names on without
  // conversion.
  return CreateAviTraced("IoCreateAVIGrayW", PIXFILE_HERE, Formats().createAviGrayW, avi, filename,
                         width, height, fps);
}

PIXFILE_API int32_t IoCreateAVIColor(AviFile** avi, const char* filename, int32_t width,
                                     int32_t height, double fps) {
  // Same as IoCreateAVIGray, through the color entry.
  return CreateAviTraced("IoCreateAVIColor", PIXFILE_HERE, Formats().createAviColor, avi, filename,
                         width, height, fps);
}

PIXFILE_API int32_t IoCreateAVIColorW(AviFile** avi, const wchar_t* filename, int32_t width,
                                      int32_t height, double fps) {
  // Same as IoCreateAVIGrayW, through the wide color entry.
  return CreateAviTraced("IoCreateAVIColorW", PIXFILE_HERE, Formats().createAviColorW, avi,
                         filename, width, height, fps);
}

PIXFILE_API int32_t IoOpenAVI(AviFile** avi, const char* filename, int32_t* width, int32_t* height,
                              int32_t* bitDepth) {
  // The out-pointers themselves are traced, before openAvi fills them.
  const auto arguments = TraceArgs(Arg("filename", filename), Arg("width", width),
                                   Arg("height", height), Arg("bitDepth", bitDepth));
  return CreateTraced("IoOpenAVI", PIXFILE_HERE, arguments,
                      [&] { return Formats().openAvi(avi, filename, width, height, bitDepth); });
}

PIXFILE_API int32_t IoWriteAVIPicture(AviFile* avi, int32_t picNr, const void* buffer) {
  const auto arguments = TraceArgs(Arg("picNr", picNr));
  ApiCallTraceScope trace("IoWriteAVIPicture", PIXFILE_HERE, arguments);
  // Only picNr is traced; writeAviPicture's code is recorded and returned.
  return trace.Return(Formats().writeAviPicture(avi, picNr, buffer));
}

PIXFILE_API int32_t IoReadAVIPicture(AviFile* avi, int32_t picNr, void* buffer) {
  const auto arguments = TraceArgs(Arg("picNr", picNr));
  ApiCallTraceScope trace("IoReadAVIPicture", PIXFILE_HERE, arguments);
  // Only picNr is traced; readAviPicture's code is recorded and returned.
  return trace.Return(Formats().readAviPicture(avi, picNr, buffer));
}

PIXFILE_API int32_t IoCloseAVI(AviFile* avi) {
  // closeAvi's answer is returned, and the handle's count is given back after the Leaving record.
  return CloseHandle(avi, "IoCloseAVI", PIXFILE_HERE,
                     [](AviFile* file) { return Formats().closeAvi(file); });
}

// ---- Image engines -------------------------------------------------------------------------

PIXFILE_API VexaIoImageEngine* IoOpenImage(const char* filename) {
  // A count of its own for the duration of the call; the engine keeps the one IoImageOpen took.
  CreatingCallUse use;
  const auto arguments = TraceArgs(Arg("filename", filename));
  ApiCallTraceScope trace("IoOpenImage", PIXFILE_HERE, arguments);
  // Keep is never called and the engine pointer is not recorded, so this call's count ends with it
  // whatever openImage answers.
  return Formats().openImage(filename);
}

PIXFILE_API int32_t IoImageOpen(const char* filename, VexaIoImageEngine** engine) {
  // Forwards with RGBSequence 0, so the trace and the kept count are IoImageOpenEx's.
  return IoImageOpenEx(filename, engine, 0);
}

PIXFILE_API int32_t IoImageOpenEx(const char* filename, VexaIoImageEngine** engine,
                                  int32_t RGBSequence) {
  const auto arguments = TraceArgs(Arg("filename", filename), Arg("RGBSequence", RGBSequence));
  // The count is kept on IO_OK and given back by IoFreeImage through CloseHandle.
  return CreateTraced("IoImageOpenEx", PIXFILE_HERE, arguments,
                      [&] { return Formats().imageOpenEx(filename, engine, RGBSequence); });
}

PIXFILE_API VexaIoImageEngine* IoOpenImageExt(const char* filename, void** data, int32_t* width,
                                              int32_t* height, int32_t* bits) {
  const auto arguments = TraceArgs(Arg("filename", filename));
  // A pointer answer: the count is kept for a non-null engine, and the out-parameters are left to
  // openImageExt.
  return CreateTraced("IoOpenImageExt", PIXFILE_HERE, arguments,
                      [&] { return Formats().openImageExt(filename, data, width, height, bits); });
}

PIXFILE_API int32_t IoSaveImageExt(const char* filename, const void* data, int32_t width,
                                   int32_t height, int32_t bits) {
  CreatingCallUse use;  // for the duration of the call only
  const auto arguments = TraceArgs(Arg("filename", filename), Arg("width", width),
                                   Arg("height", height), Arg("bits", bits));
  ApiCallTraceScope trace("IoSaveImageExt", PIXFILE_HERE, arguments);
  // use ends without Keep, so no count outlives the save; saveImageExt's code is recorded and
  // returned.
  return trace.Return(Formats().saveImageExt(filename, data, width, height, bits));
}

PIXFILE_API int32_t IoFreeImage(VexaIoImageEngine* engine) {
  // freeImage's answer is returned, and the engine's count is given back after the trace closes.
  return CloseHandle(engine, "IoFreeImage", PIXFILE_HERE,
                     [](VexaIoImageEngine* image) { return Formats().freeImage(image); });
}

PIXFILE_API int32_t IoGetWidth(VexaIoImageEngine* engine) {
  // Through GetEngineValue: a width from a valid engine is not recorded, while the answer for a
  // null engine is.
  return GetEngineValue(engine, "IoGetWidth", PIXFILE_HERE,
                        [](VexaIoImageEngine* image) { return Formats().getWidth(image); });
}

PIXFILE_API int32_t IoGetHeight(VexaIoImageEngine* engine) {
  return GetEngineValue(engine, "IoGetHeight", PIXFILE_HERE,
                        [](VexaIoImageEngine* image) { return Formats().getHeight(image); });
}

PIXFILE_API int32_t IoGetBitsPerPixel(VexaIoImageEngine* engine) {
  return GetEngineValue(engine, "IoGetBitsPerPixel", PIXFILE_HERE,
                        [](VexaIoImageEngine* image) { return Formats().getBitsPerPixel(image); });
}

PIXFILE_API int32_t IoGetBitsPerComponent(VexaIoImageEngine* engine) {
  return GetEngineValue(
      engine, "IoGetBitsPerComponent", PIXFILE_HERE,
      [](VexaIoImageEngine* image) { return Formats().getBitsPerComponent(image); });
}

PIXFILE_API int32_t IoGetNrOfComponents(VexaIoImageEngine* engine) {
  return GetEngineValue(engine, "IoGetNrOfComponents", PIXFILE_HERE, [](VexaIoImageEngine* image) {
    return Formats().getNrOfComponents(image);
  });
}

PIXFILE_API void* IoImageGetData(VexaIoImageEngine* engine) {
  ApiCallTraceScope trace("IoImageGetData", PIXFILE_HERE, NoArguments());
  // Neither the data pointer nor any status is recorded, and no count changes hands.
  return Formats().imageGetData(engine);
}

PIXFILE_API void IoImageSwapRedBlue(VexaIoImageEngine* engine) {
  ApiCallTraceScope trace("IoImageSwapRedBlue", PIXFILE_HERE, NoArguments());
  // Nothing is answered or recorded beyond the trace's own scope.
  Formats().imageSwapRedBlue(engine);
}

PIXFILE_API int32_t IoConvert1BitTo8BitData(VexaIoImageEngine* engine) {
  ApiCallTraceScope trace("IoConvert1BitTo8BitData", PIXFILE_HERE, NoArguments());
  // The conversion's code is recorded and returned.
  return trace.Return(Formats().convert1BitTo8BitData(engine));
}

// ---- Converting image engines --------------------------------------------------------------

PIXFILE_API VexaAIoImageEngine* AIoOpenImage(const char* filename, int32_t bits, int32_t components,
                                             bool trans1Bit8BitData) {
  // All four arguments are traced before the table's aOpenImage runs.
  const auto arguments =
      TraceArgs(Arg("filename", filename), Arg("bits", bits), Arg("compression", components),
                Arg("trans1Bit8BitData", trans1Bit8BitData));
  return CreateTraced("AIoOpenImage", PIXFILE_HERE, arguments, [&] {
    // A pointer answer: the count is kept for a non-null engine and given back by AIoFreeImage.
    return Formats().aOpenImage(filename, bits, components, trans1Bit8BitData);
  });
}

PIXFILE_API int32_t AIoFreeImage(VexaAIoImageEngine* engine) {
  // aFreeImage's answer is returned, and the count is given back after the Leaving record.
  return CloseHandle(engine, "AIoFreeImage", PIXFILE_HERE,
                     [](VexaAIoImageEngine* image) { return Formats().aFreeImage(image); });
}

PIXFILE_API int32_t AIoGetWidth(VexaAIoImageEngine* engine) {
  // Like IoGetWidth: only a null engine's answer is recorded.
  return GetEngineValue(engine, "AIoGetWidth", PIXFILE_HERE,
                        [](VexaAIoImageEngine* image) { return Formats().aGetWidth(image); });
}

PIXFILE_API int32_t AIoGetHeight(VexaAIoImageEngine* engine) {
  return GetEngineValue(engine, "AIoGetHeight", PIXFILE_HERE,
                        [](VexaAIoImageEngine* image) { return Formats().aGetHeight(image); });
}

PIXFILE_API int32_t AIoGetBitsPerPixel(VexaAIoImageEngine* engine) {
  return GetEngineValue(engine, "AIoGetBitsPerPixel", PIXFILE_HERE, [](VexaAIoImageEngine* image) {
    return Formats().aGetBitsPerPixel(image);
  });
}

PIXFILE_API int32_t AIoGetBitsPerComponent(VexaAIoImageEngine* engine) {
  return GetEngineValue(
      engine, "AIoGetBitsPerComponent", PIXFILE_HERE,
      [](VexaAIoImageEngine* image) { return Formats().aGetBitsPerComponent(image); });
}

PIXFILE_API int32_t AIoGetNrOfComponents(VexaAIoImageEngine* engine) {
  return GetEngineValue(
      engine, "AIoGetNrOfComponents", PIXFILE_HERE,
      [](VexaAIoImageEngine* image) { return Formats().aGetNrOfComponents(image); });
}

PIXFILE_API void* AIoGetImageData(VexaAIoImageEngine* engine) {
  ApiCallTraceScope trace("AIoGetImageData", PIXFILE_HERE, NoArguments());
  // Untraced result: the data pointer goes back without a status, and no count changes hands.
  return Formats().aGetImageData(engine);
}
