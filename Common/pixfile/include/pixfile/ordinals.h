// The fixed export ordinals of the image-file library and the names that stand for them. ELF has
// no ordinals, so a caller that knows an export by its ordinal looks its name up here and binds
// the name (ordinal 40 is nameless on the original platform and is exported as PixfileOrdinal40).
#ifndef PIXFILE_ORDINALS_H
#define PIXFILE_ORDINALS_H

#include <cstddef>
#include <cstdint>

namespace pixfile {

struct ExportOrdinal {
  uint16_t ordinal;
  const char* name;
};

inline constexpr ExportOrdinal kExportOrdinals[] = {
    {1, "IoCloseAVI"},
    {2, "IoCloseBmp"},
    {3, "IoCloseSeq"},
    {4, "IoCreateAVIColor"},
    {5, "IoCreateAVIColorW"},
    {6, "IoCreateAVIGray"},
    {7, "IoCreateAVIGrayW"},
    {8, "IoCreateSeq"},
    {9, "IoFreeRaw"},
    {10, "IoGetPictureInfo"},
    {11, "IoGetSeqInfo"},
    {12, "IoOpenSeq"},
    {13, "IoReadBmp"},
    {14, "IoReadNextSeqPicture"},
    {15, "IoReadRaw"},
    {16, "IoReadSeqPicture"},
    {17, "IoSeqCreateAvi"},
    {18, "IoWriteAVIPicture"},
    {19, "IoWriteBmp"},
    {20, "IoWriteBmpW"},
    {21, "IoWriteRaw"},
    {22, "IoWriteRawW"},
    {23, "IoWriteSeqPicture"},
    {24, "IoWriteTiff"},
    {25, "IoWriteTiffW"},
    {26, "IoReadTiff"},
    {27, "IoReadTiffW"},
    {28, "IoFreeTiff"},
    {29, "IoReadAVIPicture"},
    {30, "IoOpenAVI"},
    {31, "IoWriteTiffCompression"},
    {32, "IoWriteTiffCompressionW"},
    {33, "IoOpenImage"},
    {34, "IoFreeImage"},
    {35, "IoGetWidth"},
    {36, "IoGetHeight"},
    {37, "IoGetBitsPerPixel"},
    {38, "IoGetBitsPerComponent"},
    {39, "IoGetNrOfComponents"},
    {40, "PixfileOrdinal40"},
    {41, "IoOpenImageExt"},
    {42, "IoSaveImageExt"},
    {53, "AIoOpenImage"},
    {54, "AIoFreeImage"},
    {55, "AIoGetWidth"},
    {56, "AIoGetHeight"},
    {57, "AIoGetBitsPerPixel"},
    {58, "AIoGetBitsPerComponent"},
    {59, "AIoGetNrOfComponents"},
    {60, "AIoGetImageData"},
    {61, "IoImageOpen"},
    {62, "IoImageGetData"},
    {63, "IoConvert1BitTo8BitData"},
    {64, "IoImageSwapRedBlue"},
    {65, "IoCalculateBufferSize"},
    {66, "IoImageOpenEx"},
    {80, "IoReadTiffEx"},
    {81, "IoReadTiffExW"},
    {90, "IoWriteTiffEx"},
    {91, "IoWriteTiffExW"},
};

// The name exported for an ordinal, or null when the ordinal is not in use.
inline constexpr const char* ExportNameOfOrdinal(uint16_t ordinal) {
  for (const ExportOrdinal& entry : kExportOrdinals) {
    if (entry.ordinal == ordinal) return entry.name;
  }
  return nullptr;
}

}  // namespace pixfile

#endif  // PIXFILE_ORDINALS_H
