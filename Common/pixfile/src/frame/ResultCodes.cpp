/*
 * Holds every result code's text, meaning and answering calls in one table, and answers the text
 * for a code. ResultText looks the code up in kResultCodes first. Otherwise it takes a negative
 * code in the system's error range as a negated error number and asks the C library for its
 * description, and it falls back to the fixed unknown text. The shared call lists below give rows
 * that name the same calls one wording, and PIXFILE_ROW adds each code's own name as text.
 */
#include "frame/ResultCodes.h"

#include <cstring>

#include "pixfile/pixfilert.h"

namespace pixfile {
namespace {

// The calls column of the rows for IO_OK, IO_ERROR_NO_MEMORY and IO_ERROR_INVALID_PARAMETER, which
// any status-answering call can give.
constexpr char kEveryCall[] = "every call that answers a status";
// The calls that answer IO_ERROR_INVALID_FILE_NAME for a null or empty name. The parenthesis names
// the three calls that answer IO_ERROR_INVALID_PARAMETER for the same name, so a reader of this
// one row learns both answers.
constexpr char kNamedFiles[] =
    "IoWriteTiff*, IoWriteBmpW, IoWriteRaw*, IoReadRaw, IoCreateSeq, IoOpenSeq, IoCreateAVIGray*, "
    "IoCreateAVIColor*, IoOpenAVI (IoWriteBmp, IoSaveImageExt and IoSeqCreateAvi answer "
    "IO_ERROR_INVALID_PARAMETER for it)";
// Shared by the rows for BMP contents the readers refuse: an empty file, an unread bit count, and
// 4-bit, non-gray palette, 32-bit and compressed files.
constexpr char kBmpReaders[] = "IoReadBmp and the image engines (IoImageOpen, IoOpenImage, ...)";
// Shared by the TIFF rows for missing fields, an unread strip and a 1-bit width not a multiple of
// 8. It notes that IoReadTiff* answers a null pointer instead of the code.
constexpr char kTiffReaders[] =
    "the image engines; the TIFF readers (IoReadTiff*), which answer null for it";

}  // namespace

// Each row is written as name, text, meaning, calls, and the macro adds the name itself as a
// fifth, stringized field. For example, PIXFILE_ROW(IO_OK, "No error", "success", kEveryCall)
// gives {IO_OK, "No error", "success", kEveryCall, "IO_OK"}. The #undef after the table keeps the
// macro local to this file.
#define PIXFILE_ROW(name, text, meaning, calls) \
  { name, text, meaning, calls, #name }

// The closing row with code 0 and a null text must stay last, since it marks where the lookup
// stops. A new code needs its row above that line, or ResultText falls back to the system or
// unknown text for it.
const vexa::tools::codes::StatusCodeRow kResultCodes[] = {
    PIXFILE_ROW(IO_OK, "No error", "success", kEveryCall),
    PIXFILE_ROW(
        IO_ERROR_FAILED, "Operation failed",
        "a failure without a code of its own: a sequence or AVI file to write that cannot "
        "be created or opened (a folder that is missing or not writable, a path that names "
        "a folder, a file another handle holds), a sequence or AVI file to read that cannot "
        "be opened or is damaged, a read or write of one that failed, a record beyond the "
        "file's end, or a check of the call (IoConvert1BitTo8BitData on data that are not "
        "1-bit); a BMP write of a 1-bit image that failed (a full disk: a file that was there "
        "keeps its data, a new one is removed), or of an image too large for a BMP file",
        "the sequence, AVI and image-engine calls, IoWriteBmp*"),
    PIXFILE_ROW(IO_ERROR_NO_MEMORY, "Not enough memory", "memory ran out", kEveryCall),
    PIXFILE_ROW(IO_ERROR_INVALID_PARAMETER, "Invalid parameter",
                "a null pointer or handle (a close or free call answers 0 for a null handle), a "
                "size below its limit, or another argument out of range; `IoSaveImageExt` of a "
                "`.rsd` name (a sequence, written with `IoCreateSeq`)",
                kEveryCall),
    PIXFILE_ROW(IO_ERROR_OPEN_FAILED, "File cannot be opened",
                "a TIFF or BMP file to write cannot be created or opened (a folder that is missing "
                "or not writable, a path that names a folder); a raw, BMP or TIFF file to read "
                "cannot be opened",
                "IoWriteTiff*, IoWriteBmp*, IoSaveImageExt (.tif, .bmp), IoReadRaw, IoReadBmp, the "
                "image engines"),
    PIXFILE_ROW(IO_ERROR_WRITE_FAILED, "File not written completely",
                "a write stored fewer bytes than asked (a full disk, a quota, the file size limit: "
                "a BMP or raw file that was there keeps its data, a new one is removed), or "
                "another program kept the file there locked for writing for a minute (it keeps "
                "its data)",
                "IoWriteBmp*, IoWriteRaw*, IoSaveImageExt"),
    PIXFILE_ROW(IO_ERROR_SHORT_READ, "File too short", "a file held fewer bytes than needed",
                "IoReadBmp, IoReadRaw, the image engines"),
    PIXFILE_ROW(IO_ERROR_UNSUPPORTED_TYPE, "Unsupported file type",
                "no image format for the file name's extension, or an engine without data",
                "the image engines, IoSaveImageExt"),
    PIXFILE_ROW(IO_ERROR_INVALID_ENGINE, "Invalid image engine",
                "a null engine handle given to a getter",
                "IoGetWidth, IoGetHeight, IoGetBitsPerPixel, IoGetBitsPerComponent, "
                "IoGetNrOfComponents and their AIo* twins"),
    PIXFILE_ROW(IO_ERROR_EMPTY_FILE, "Empty file", "a BMP file of length 0", kBmpReaders),
    PIXFILE_ROW(IO_ERROR_CLOSE_FAILED, "File not closed",
                "closing a written BMP file failed: its last bytes may not have reached the disk",
                "IoWriteBmp*, IoSaveImageExt (.bmp)"),
    PIXFILE_ROW(IO_ERROR_COMPONENT_MISMATCH, "Component count mismatch",
                "the requested number of components differs from the image's", "AIoOpenImage"),
    PIXFILE_ROW(IO_ERROR_DEPTH_MISMATCH, "Bit depth mismatch",
                "three 16-bit components requested from an 8-bit image", "AIoOpenImage"),
    PIXFILE_ROW(IO_ERROR_INVALID_FILE_NAME, "Invalid file name", "the file name is null or empty",
                kNamedFiles),
    PIXFILE_ROW(IO_ERROR_BMP_BIT_COUNT, "BMP bit count not supported",
                "a BMP file of a bit count the library does not read", kBmpReaders),
    PIXFILE_ROW(IO_ERROR_BMP_WRITE_BIT_COUNT, "BMP bit count not writable",
                "bits other than 1, 8 or 24 given to a BMP writer", "IoWriteBmp*, IoSaveImageExt"),
    PIXFILE_ROW(IO_ERROR_BMP_SIZE, "BMP size out of range",
                "a BMP width or height above 131072; also a null frame buffer of an AVI picture "
                "call",
                "IoReadBmp, IoWriteBmp*, IoWriteAVIPicture, IoReadAVIPicture"),
    PIXFILE_ROW(IO_ERROR_BMP_4BIT, "4-bit BMP not supported", "a 4-bit BMP file", kBmpReaders),
    PIXFILE_ROW(IO_ERROR_BMP_PALETTE, "BMP palette not gray",
                "an 8-bit BMP file whose palette is not gray", kBmpReaders),
    PIXFILE_ROW(IO_ERROR_BMP_32BIT, "32-bit BMP not supported", "a 32-bit BMP file", kBmpReaders),
    PIXFILE_ROW(IO_ERROR_BMP_COMPRESSED, "Compressed BMP not supported", "a compressed BMP file",
                kBmpReaders),
    PIXFILE_ROW(IO_ERROR_BMP_1BIT_WIDTH, "1-bit BMP width not a multiple of 8",
                "a 1-bit BMP whose width is not a multiple of 8",
                "IoReadBmp, IoWriteBmp*, the image engines"),
    PIXFILE_ROW(IO_ERROR_TIFF_PHOTOMETRIC, "TIFF without Photometric",
                "a TIFF file without the Photometric field", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_WIDTH, "TIFF without ImageWidth",
                "a TIFF file without the ImageWidth field", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_HEIGHT, "TIFF without ImageLength",
                "a TIFF file without the ImageLength field", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_BITS_PER_SAMPLE, "TIFF without BitsPerSample",
                "a TIFF file without the BitsPerSample field", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_SAMPLES_PER_PIXEL, "TIFF without SamplesPerPixel",
                "a TIFF file without the SamplesPerPixel field", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_DEPTH, "Bit depth not writable as TIFF",
                "bits per pixel that the engine cannot save as TIFF", "IoSaveImageExt"),
    PIXFILE_ROW(IO_ERROR_TIFF_READ_STRIP, "TIFF strip not read",
                "reading a TIFF strip failed (a damaged file)", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_WRITE_SCANLINE, "TIFF not written completely",
                "writing a TIFF scanline, or the file, failed (a compression without an encoder; a "
                "full disk: a file that was there keeps its data, a new one is removed; a new "
                "file's close that failed)",
                "IoWriteTiff*, IoSaveImageExt"),
    PIXFILE_ROW(IO_ERROR_TIFF_1BIT_WIDTH, "1-bit TIFF width not a multiple of 8",
                "a 1-bit TIFF whose width is not a multiple of 8", kTiffReaders),
    PIXFILE_ROW(IO_ERROR_TIFF_INVALID_INPUT, "Invalid input to the TIFF writer",
                "invalid input to the TIFF writer, or an RGBSequence other than 0 and 1 for "
                "three-sample images",
                "IoWriteTiff*, IoSaveImageExt"),
    PIXFILE_ROW(IO_ERROR_RAW_HEADER, "Raw header invalid",
                "a raw file's header field missing or out of range",
                "IoReadRaw, the image engines"),
    {0, nullptr},
};

#undef PIXFILE_ROW

// Never answers null: each path ends in a static text, from the table, from the C library, or
// kUnknownResultText.
const char* ResultText(int32_t code) {
  // The table is asked first, so a result code whose value is also a negated error number gets its
  // own row's text.
  if (const char* text = vexa::tools::codes::FindStatusText(kResultCodes, code, nullptr)) {
    return text;
  }
  // The system's error numbers run from 1 to 4095.
  if (code < 0 && code > -4096) {
    // strerrordesc_np is the glibc call that gives the English description of an error number
    // without regard to the locale, or null for a number it does not know, which falls through.
    // For example, -ENOENT asks for ENOENT and gives "No such file or directory".
    if (const char* text = strerrordesc_np(-code)) return text;
  }
  // Reached for positive codes without a row, for unknown error numbers, and for -4096 and below.
  // For example, -4096 gives "Unknown Error." unless a row has that code.
  return kUnknownResultText;
}

}  // namespace pixfile
