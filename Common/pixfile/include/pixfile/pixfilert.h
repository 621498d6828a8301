// The image-file library (libpixfilert.so): writes and reads images as TIFF, BMP, raw, AVI and
// sequence files, format by format or through image engines that pick the format by the file
// name's extension. A C interface, for C (C99 and later) and C++ programs alike.
//
// Every function returns a status (IO_OK or one of the negative codes below) unless its comment
// says otherwise; handle and pointer results are null on failure. IoGetErrorDescription gives the
// text of a code, and docs/error-codes.md lists every code with the calls that answer it. A TIFF
// or BMP file that cannot be created or opened answers IO_ERROR_OPEN_FAILED, a sequence or AVI
// file IO_ERROR_FAILED; a raw file that cannot be opened or closed for writing answers the
// system's error number negated (-ENOENT, -EACCES, -ENOSPC, ...), so that a caller tells the
// causes apart. A close or free function answers IO_OK for a null handle. docs/image-files.md
// tells the layouts: which sequence calls take a picture number and which a record's position,
// and the row order each AVI call takes and gives.
//
// The library prints nothing itself: its failures are error records (level 5) of the logger
// "vexa.pixfilert.lib", one for each call that fails, which says what failed and then why (the
// file and the system's reason where the system refused a file, libtiff's messages among them),
// and every traced call writes an Entering and a Leaving record at level 1. The logging back-end
// writes records of level 5 and above to standard error unless it is told otherwise
// (LOGRELAY_LEVELS, LOGRELAY_OUTPUT). An answer that is no failure, such as the end of a sequence,
// writes no error record. Handles are opaque: free each one only with its close or free function.
// Each live handle, and each pixel buffer from the TIFF readers, keeps the library initialised
// until it is freed.
//
// File names are narrow strings handed to the file system as they are, or, in the functions whose
// names end in W, wide strings (UTF-32 wchar_t) converted to UTF-8.
#ifndef PIXFILE_PIXFILERT_H
#define PIXFILE_PIXFILERT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
class AviFile;             // an AVI file being written or read
class BmpImage;            // a BMP file read into memory
class SequenceFile;        // a sequence file being written or read
class VexaIoImageEngine;   // an image opened by its file name's extension
class VexaAIoImageEngine;  // an image engine that reports a requested pixel format
extern "C" {
#else
#include <stdbool.h>
typedef struct AviFile AviFile;
typedef struct BmpImage BmpImage;
typedef struct SequenceFile SequenceFile;
typedef struct VexaIoImageEngine VexaIoImageEngine;
typedef struct VexaAIoImageEngine VexaAIoImageEngine;
#endif

#define PIXFILE_API __attribute__((visibility("default")))

// Result codes.
enum PixfileResult {
  IO_OK = 0,
  IO_ERROR_FAILED = -1,
  IO_ERROR_NO_MEMORY = -12,
  IO_ERROR_INVALID_PARAMETER = -1000001,
  IO_ERROR_OPEN_FAILED = -1000002,
  IO_ERROR_WRITE_FAILED = -1000003,
  IO_ERROR_SHORT_READ = -1000006,
  IO_ERROR_UNSUPPORTED_TYPE = -1000007,
  IO_ERROR_INVALID_ENGINE = -1000010,
  IO_ERROR_EMPTY_FILE = -1000012,
  IO_ERROR_CLOSE_FAILED = -1000013,
  IO_ERROR_COMPONENT_MISMATCH = -1000015,
  IO_ERROR_DEPTH_MISMATCH = -1000017,
  IO_ERROR_INVALID_FILE_NAME = -1000018,
  IO_ERROR_BMP_BIT_COUNT = -1000000002,
  IO_ERROR_BMP_WRITE_BIT_COUNT = -1000000003,
  IO_ERROR_BMP_SIZE = -1000000004,
  IO_ERROR_BMP_4BIT = -1000000005,
  IO_ERROR_BMP_PALETTE = -1000000006,
  IO_ERROR_BMP_32BIT = -1000000007,
  IO_ERROR_BMP_COMPRESSED = -1000000008,
  IO_ERROR_BMP_1BIT_WIDTH = -1000000009,
  IO_ERROR_TIFF_PHOTOMETRIC = -10000002,
  IO_ERROR_TIFF_WIDTH = -10000003,
  IO_ERROR_TIFF_HEIGHT = -10000004,
  IO_ERROR_TIFF_BITS_PER_SAMPLE = -10000005,
  IO_ERROR_TIFF_SAMPLES_PER_PIXEL = -10000006,
  IO_ERROR_TIFF_DEPTH = -10000007,
  IO_ERROR_TIFF_READ_STRIP = -10000008,
  IO_ERROR_TIFF_WRITE_SCANLINE = -10000009,
  IO_ERROR_TIFF_1BIT_WIDTH = -10000010,
  IO_ERROR_TIFF_INVALID_INPUT = -10000090,
  IO_ERROR_RAW_HEADER = -100000002,
};

// ---- Result codes --------------------------------------------------------------------------

// The English text of a result code ("Unknown Error." for any other value); never null, never to
// be freed. Added to the original exports: it has no ordinal.
PIXFILE_API const char* IoGetErrorDescription(int32_t code);

// ---- Stubs ---------------------------------------------------------------------------------

// Returns 0 and does nothing else.
PIXFILE_API int32_t IoGetPictureInfo(void);
// The export of ordinal 40 (nameless on the original platform): returns 0 and does nothing else.
PIXFILE_API int32_t PixfileOrdinal40(void);

// ---- Raw files: a 16-byte header (width, height, bits, bytes per pixel) and the pixels ------

// Bytes of an image of height rows of (width * bits + 7) / 8 bytes; 0 when a value is below 1.
PIXFILE_API int64_t IoCalculateBufferSize(int32_t width, int32_t height, int32_t bits);
// Writes data (IoCalculateBufferSize bytes) as a raw file.
PIXFILE_API int32_t IoWriteRaw(const char* filename, const void* data, int32_t width,
                               int32_t height, int32_t bits);
PIXFILE_API int32_t IoWriteRawW(const wchar_t* filename, const void* data, int32_t width,
                                int32_t height, int32_t bits);
// Reads a raw file into a new buffer stored in *data (free it with IoFreeRaw).
PIXFILE_API int32_t IoReadRaw(const char* filename, void** data, int32_t* width, int32_t* height,
                              int32_t* bits);
// Frees a buffer from IoReadRaw (null is allowed); returns 0.
PIXFILE_API int32_t IoFreeRaw(void* data);

// Every image writer (IoWriteRaw*, IoWriteBmp*, IoWriteTiff*, IoSaveImageExt) writes a file that
// is there already (also the one a symbolic link leads to) as a whole, beside it, and puts it in
// its place only once it is complete, so that a write that fails (a full disk, a quota) or is
// killed leaves the old file byte for byte, with its owner, mode, links and attributes kept as a
// plain write keeps them; like a plain write, it does not wait for the disk (a power cut right
// after a write may still lose both). A file that a new one could not stand in for (a second hard
// link, another account's file the caller may write) is written in place: a write that fails
// still leaves the old file byte for byte, but one killed while it writes leaves the old file, the
// new one, or a file whose header is blank (NUL bytes), which every reader refuses, never a
// picture that is neither image. A write in place keeps the old bytes aside until the new ones are
// whole, beyond 16 MiB in an unnamed file in $TMPDIR, else /tmp, where that is on a disk (not a
// tmpfs), else beside the file: it needs room for them there, and without it is refused as a write
// whose bytes could not be written, the old file kept, its error record saying why. A write waits
// up to a minute for another program's write lock on the file (then it fails as a write whose bytes
// could not be written, the old file kept), and a write in place about two seconds for others' read
// locks (then it writes). A new file that cannot be written whole is removed, and nothing else (a
// device, a FIFO, a file another program put at the path meanwhile stays as it is); a close that
// fails after the writes of a new file leaves it. docs/image-files.md gives each writer's codes.

// ---- BMP files: uncompressed 1-bit, 8-bit gray and 24-bit images ---------------------------
// In memory, rows run top to bottom without gaps; 24-bit pixels are blue, green, red.

// Reads a BMP file. *data points into the returned handle and lives until IoCloseBmp. 1-bit
// images come as width / 8 bytes per row, the leftmost pixel in the least significant bit.
PIXFILE_API BmpImage* IoReadBmp(const char* filename, unsigned char** data, int32_t* width,
                                int32_t* height, int32_t* bits);
// Frees a handle from IoReadBmp (null is allowed); returns 0.
PIXFILE_API int32_t IoCloseBmp(BmpImage* handle);
// Writes a 1-, 8- or 24-bit BMP file (as every image writer writes, above). 1-bit data are taken
// as the file stores them: bottom row first, rows padded to 4 bytes, leftmost pixel in the most
// significant bit. A write that fails answers IO_ERROR_WRITE_FAILED for 8 and 24 bits,
// IO_ERROR_FAILED for 1 bit.
PIXFILE_API int32_t IoWriteBmp(const char* filename, const void* data, int32_t width,
                               int32_t height, int32_t bits);
PIXFILE_API int32_t IoWriteBmpW(const wchar_t* filename, const void* data, int32_t width,
                                int32_t height, int32_t bits);

// ---- TIFF files (libtiff) ------------------------------------------------------------------
// In memory, rows run top to bottom, each (width * bitPerSample * samplePerPixel + 7) / 8 bytes;
// 1-bit pixels have the first pixel in the least significant bit; three-sample pixels are
// B, G, R for RGBSequence 0 and R, G, B for RGBSequence 1.

PIXFILE_API int32_t IoWriteTiff(const char* filename, const void* data, int32_t width,
                                int32_t height, int32_t bitPerSample, int32_t samplePerPixel);
PIXFILE_API int32_t IoWriteTiffW(const wchar_t* filename, const void* data, int32_t width,
                                 int32_t height, int32_t bitPerSample, int32_t samplePerPixel);
PIXFILE_API int32_t IoWriteTiffEx(const char* filename, const void* data, int32_t width,
                                  int32_t height, int32_t bitPerSample, int32_t samplePerPixel,
                                  int32_t RGBSequence);
PIXFILE_API int32_t IoWriteTiffExW(const wchar_t* filename, const void* data, int32_t width,
                                   int32_t height, int32_t bitPerSample, int32_t samplePerPixel,
                                   int32_t RGBSequence);
// Writes with a TIFF Compression code (1: none); three-sample data are taken as B, G, R.
PIXFILE_API int32_t IoWriteTiffCompression(const char* filename, const void* data, int32_t width,
                                           int32_t height, int32_t bitPerSample,
                                           int32_t samplePerPixel, int32_t compression);
PIXFILE_API int32_t IoWriteTiffCompressionW(const wchar_t* filename, const void* data,
                                            int32_t width, int32_t height, int32_t bitPerSample,
                                            int32_t samplePerPixel, int32_t compression);
// Reads a TIFF file into a new buffer stored in *data (free it with IoFreeTiff). Returns *data on
// success and null on failure.
PIXFILE_API void* IoReadTiff(const char* filename, void** data, int32_t* width, int32_t* height,
                             int32_t* bitPerSample, int32_t* samplePerPixel);
PIXFILE_API void* IoReadTiffW(const wchar_t* filename, void** data, int32_t* width, int32_t* height,
                              int32_t* bitPerSample, int32_t* samplePerPixel);
PIXFILE_API void* IoReadTiffEx(const char* filename, void** data, int32_t* width, int32_t* height,
                               int32_t* bitPerSample, int32_t* samplePerPixel, int32_t RGBSequence);
PIXFILE_API void* IoReadTiffExW(const wchar_t* filename, void** data, int32_t* width,
                                int32_t* height, int32_t* bitPerSample, int32_t* samplePerPixel,
                                int32_t RGBSequence);
// Frees a buffer from the TIFF readers (null is allowed); returns 0.
PIXFILE_API int32_t IoFreeTiff(void* data);

// ---- Sequence files ------------------------------------------------------------------------
// A stream of pictures of one size and bit depth, each a record holding a picture number that
// the caller gives; a picture is height * ((width * bitDepth + 7) / 8) bytes (docs/image-files.md).

// Creates a sequence file for writing, where it is named, so that a recording cut short is
// readable: a create replaces a file that is there (it empties it); a device (/dev/null) is
// written as it is, as a plain create writes it. A create that fails, and a recording of which
// not one picture reached the file (its close answers IO_ERROR_FAILED), leave no file where none
// was. format must be 1 or more; it is checked and not stored. Until the close, the header counts
// the pictures whose writes, and all before them, have completed: a recording cut short keeps
// those, and loses at most the pictures of the last 32,000,000 bytes given to it
// (docs/image-files.md).
PIXFILE_API int32_t IoCreateSeq(SequenceFile** seq, const char* filename, int32_t width,
                                int32_t height, int32_t bitDepth, int32_t format);
// Appends a picture as the next record, with the picture number picNr (a camera's frame counter:
// numbers never given count as lost images).
PIXFILE_API int32_t IoWriteSeqPicture(SequenceFile* seq, int32_t picNr, const void* buffer);
// Ends a writer (IO_ERROR_FAILED when a write of the file failed) or a reader; null: IO_OK.
PIXFILE_API int32_t IoCloseSeq(SequenceFile* seq);
// Opens a sequence file for reading, at its first record. A recording whose close never came (a
// program killed), also copied, extended or cut shorter, reads the pictures its header counted
// (as far as the file holds them), each with the bytes written as it.
PIXFILE_API int32_t IoOpenSeq(SequenceFile** seq, const char* filename, int32_t* width,
                              int32_t* height, int32_t* bitDepth);
// Reads the record at position picNr (0 for the first record), not the picture numbered picNr.
PIXFILE_API int32_t IoReadSeqPicture(SequenceFile* seq, int32_t picNr, void* buffer);
// Reads the record after the last one read and stores its picture number in *picNr. Returns the
// number of bytes read; at the end of the sequence IO_ERROR_FAILED, which is no error.
PIXFILE_API int32_t IoReadNextSeqPicture(SequenceFile* seq, int32_t* picNr, void* buffer);
// The number of records and of lost images (picture numbers from 0 to the last never given).
PIXFILE_API int32_t IoGetSeqInfo(SequenceFile* seq, int32_t* nrOfImages, int32_t* nrOfLostImages);
// Converts the records at positions startPicNr up to stopPicNr (excluded; at least record
// startPicNr, at most to the last record) of an open 8-bit sequence into an 8-bit gray AVI file
// at 10 frames per second. IO_ERROR_FAILED where the AVI file could not be completed.
PIXFILE_API int32_t IoSeqCreateAvi(SequenceFile* seq, const char* aviFilename, int32_t startPicNr,
                                   int32_t stopPicNr);

// ---- AVI files -----------------------------------------------------------------------------
// Uncompressed 8-bit gray frames (width * height bytes) or 24-bit colour frames (width * height
// * 3 bytes, blue, green, red), numbered from 0. IoWriteAVIPicture takes the rows top first,
// IoReadAVIPicture gives them bottom first, as the file stores them: reverse the rows of a frame
// read back to get the frame written (docs/image-files.md). A create writes the file where it is
// named and replaces (empties) a file that is there; a device (/dev/null) is written as it is, as
// a plain create writes it. A create that fails, and a file of which not one frame was stored
// (its close answers IO_ERROR_FAILED), leave no file where none was. Each frame is in the file
// once IoWriteAVIPicture has returned: a recording whose close never came reads, without an index,
// up to its last whole frame.

PIXFILE_API int32_t IoCreateAVIGray(AviFile** avi, const char* filename, int32_t width,
                                    int32_t height, double fps);
PIXFILE_API int32_t IoCreateAVIGrayW(AviFile** avi, const wchar_t* filename, int32_t width,
                                     int32_t height, double fps);
PIXFILE_API int32_t IoCreateAVIColor(AviFile** avi, const char* filename, int32_t width,
                                     int32_t height, double fps);
PIXFILE_API int32_t IoCreateAVIColorW(AviFile** avi, const wchar_t* filename, int32_t width,
                                      int32_t height, double fps);
// Opens an AVI file of uncompressed 8- or 24-bit frames for reading.
PIXFILE_API int32_t IoOpenAVI(AviFile** avi, const char* filename, int32_t* width, int32_t* height,
                              int32_t* bitDepth);
// Writes frame picNr (the next one appends, an earlier one is replaced, a gap is refused), its
// rows top first.
PIXFILE_API int32_t IoWriteAVIPicture(AviFile* avi, int32_t picNr, const void* buffer);
// Reads frame picNr into buffer, its rows bottom first.
PIXFILE_API int32_t IoReadAVIPicture(AviFile* avi, int32_t picNr, void* buffer);
// Completes and closes the file (IO_ERROR_FAILED when it could not be completed); null: IO_OK.
PIXFILE_API int32_t IoCloseAVI(AviFile* avi);

// ---- Image engines -------------------------------------------------------------------------

PIXFILE_API VexaIoImageEngine* IoOpenImage(const char* filename);
PIXFILE_API int32_t IoImageOpen(const char* filename, VexaIoImageEngine** engine);
PIXFILE_API int32_t IoImageOpenEx(const char* filename, VexaIoImageEngine** engine,
                                  int32_t RGBSequence);
PIXFILE_API VexaIoImageEngine* IoOpenImageExt(const char* filename, void** data, int32_t* width,
                                              int32_t* height, int32_t* bits);
PIXFILE_API int32_t IoSaveImageExt(const char* filename, const void* data, int32_t width,
                                   int32_t height, int32_t bits);
PIXFILE_API int32_t IoFreeImage(VexaIoImageEngine* engine);
PIXFILE_API int32_t IoGetWidth(VexaIoImageEngine* engine);
PIXFILE_API int32_t IoGetHeight(VexaIoImageEngine* engine);
PIXFILE_API int32_t IoGetBitsPerPixel(VexaIoImageEngine* engine);
PIXFILE_API int32_t IoGetBitsPerComponent(VexaIoImageEngine* engine);
PIXFILE_API int32_t IoGetNrOfComponents(VexaIoImageEngine* engine);
PIXFILE_API void* IoImageGetData(VexaIoImageEngine* engine);
PIXFILE_API void IoImageSwapRedBlue(VexaIoImageEngine* engine);
PIXFILE_API int32_t IoConvert1BitTo8BitData(VexaIoImageEngine* engine);

// ---- Converting image engines --------------------------------------------------------------

PIXFILE_API VexaAIoImageEngine* AIoOpenImage(const char* filename, int32_t bits, int32_t components,
                                             bool trans1Bit8BitData);
PIXFILE_API int32_t AIoFreeImage(VexaAIoImageEngine* engine);
PIXFILE_API int32_t AIoGetWidth(VexaAIoImageEngine* engine);
PIXFILE_API int32_t AIoGetHeight(VexaAIoImageEngine* engine);
PIXFILE_API int32_t AIoGetBitsPerPixel(VexaAIoImageEngine* engine);
PIXFILE_API int32_t AIoGetBitsPerComponent(VexaAIoImageEngine* engine);
PIXFILE_API int32_t AIoGetNrOfComponents(VexaAIoImageEngine* engine);
PIXFILE_API void* AIoGetImageData(VexaAIoImageEngine* engine);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PIXFILE_PIXFILERT_H
