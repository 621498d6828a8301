// The AVI exports' own work: argument checks with their failure records, then the AviFile
// object. The exports around them trace the calls and keep the use count.
#include <new>
#include <string>

#include "avi/AviFile.h"
#include "frame/ApiCallTrace.h"
#include "frame/FormatEntries.h"
#include "frame/WideName.h"

namespace pixfile {
namespace {

// The null-handle message of every check here except the narrow gray create, which reports a null
// handle with its own text.
constexpr char kNullAvi[] = "Avi reference is null";

// What distinguishes the four create exports.
struct CreateKind {
  // 8 for gray and 24 for colour, passed to both CanCreate and AviFile::Create.
  int32_t bitDepth;
  const char* nullHandleMessage;
  const char* failedMessage;
};

// The only kind whose null-handle message differs from kNullAvi.
constexpr CreateKind kGray{8, "Invalid AviRef", "IoCreateAVIGray failed"};
constexpr CreateKind kGrayW{8, kNullAvi, "IoCreateAVIGrayW failed"};
constexpr CreateKind kColor{24, kNullAvi, "IoCreateAVIColor failed"};
constexpr CreateKind kColorW{24, kNullAvi, "IoCreateAVIColorW failed"};

// The checks run in a fixed order and the first one that fails names the failure: null handle,
// empty name, non-positive sizes or rate, then range. emptyName comes from the caller because the
// wide exports judge emptiness on the wide name, before conversion. *avi is set only on success;
// on a failed Create the object is deleted and *avi is left untouched.
int32_t CreateAvi(const CreateKind& kind, AviFile** avi, const char* filename, bool emptyName,
                  int32_t width, int32_t height, double fps) {
  if (avi == nullptr) return ApiFailure(kind.nullHandleMessage, IO_ERROR_INVALID_PARAMETER);
  if (emptyName) return ApiFailure("Invalid file name", IO_ERROR_INVALID_FILE_NAME);
  // Writing the rate test as !(fps > 0) also rejects NaN, since every comparison with NaN is
  // false.
  if (width < 1 || height < 1 || !(fps > 0)) {
    return ApiFailure("The value of width, height and fps should be greater than 0",
                      IO_ERROR_INVALID_PARAMETER);
  }
  // A frame must fit the 32-bit sizes of the file, and the rate must not be cut to 0.
  if (!AviFile::CanCreate(width, height, kind.bitDepth, fps)) {
    return ApiFailure("The frame size or the frame rate is out of range",
                      IO_ERROR_INVALID_PARAMETER);
  }
  // Allocation uses nothrow new, so that running out of memory becomes IO_ERROR_NO_MEMORY instead
  // of an exception leaving the export.
  auto* file = new (std::nothrow) AviFile;
  if (file == nullptr)
    return ApiFailure("Failed to allocate memory for avi object", IO_ERROR_NO_MEMORY);
  const int32_t result = file->Create(filename, width, height, kind.bitDepth, fps);
  if (result != 0) {
    delete file;
    return ApiFailure(kind.failedMessage, result);
  }
  *avi = file;
  return IO_OK;
}

// A template on a reference to a constant: each instantiation is a plain function holding no
// state, so its address fits the entries table.
template <const CreateKind& kind>
int32_t CreateNarrow(AviFile** avi, const char* filename, int32_t width, int32_t height,
                     double fps) {
  return CreateAvi(kind, avi, filename, IsEmptyName(filename), width, height, fps);
}

template <const CreateKind& kind>
int32_t CreateWide(AviFile** avi, const wchar_t* filename, int32_t width, int32_t height,
                   double fps) {
  std::string name;
  try {
    // The conversion can throw bad_alloc; it is reported with the same memory failure as the
    // allocation of the object.
    name = WideToUtf8(filename);
  } catch (const std::bad_alloc&) {
    return ApiFailure("Failed to allocate memory for avi object", IO_ERROR_NO_MEMORY);
  }
  // Emptiness is tested on the wide name as the caller gave it, not on its converted form.
  return CreateAvi(kind, avi, name.c_str(), IsEmptyName(filename), width, height, fps);
}

int32_t OpenAvi(AviFile** avi, const char* filename, int32_t* width, int32_t* height,
                int32_t* bitDepth) {
  if (avi == nullptr) return ApiFailure(kNullAvi, IO_ERROR_INVALID_PARAMETER);
  if (IsEmptyName(filename))
    return ApiFailure("File name is null or empty", IO_ERROR_INVALID_FILE_NAME);
  // The output pointers are checked before anything is opened, and they are written only once Open
  // has succeeded.
  if (width == nullptr || height == nullptr || bitDepth == nullptr) {
    return ApiFailure("Output parameter for width, height or bit depth is null",
                      IO_ERROR_INVALID_PARAMETER);
  }
  auto* file = new (std::nothrow) AviFile;
  if (file == nullptr)
    return ApiFailure("Failed to allocate memory for avi object", IO_ERROR_NO_MEMORY);
  const int32_t result = file->Open(filename);
  if (result != 0) {
    delete file;
    return ApiFailure("IoOpenAVI failed", result);
  }
  *avi = file;
  *width = file->width;
  *height = file->height;
  *bitDepth = file->bitDepth;
  return IO_OK;
}

int32_t WriteAviPicture(AviFile* avi, int32_t picNr, const void* buffer) {
  if (avi == nullptr) return ApiFailure(kNullAvi, IO_ERROR_INVALID_PARAMETER);
  // A null buffer is reported with IO_ERROR_BMP_SIZE, not as an invalid parameter.
  if (buffer == nullptr) return ApiFailure("Invalid buffer", IO_ERROR_BMP_SIZE);
  const int32_t result = avi->WriteFrame(picNr, buffer);
  if (result != 0) return ApiFailure("IoWriteAVIPicture failed", result);
  return IO_OK;
}

int32_t ReadAviPicture(AviFile* avi, int32_t picNr, void* buffer) {
  if (avi == nullptr) return ApiFailure(kNullAvi, IO_ERROR_INVALID_PARAMETER);
  if (buffer == nullptr) return ApiFailure("Invalid buffer", IO_ERROR_BMP_SIZE);
  const int32_t result = avi->ReadFrame(picNr, buffer);
  if (result != 0) return ApiFailure("IoReadAVIPicture failed", result);
  return IO_OK;
}

int32_t CloseAvi(AviFile* avi) {
  // The object is deleted whether or not Close succeeded, so the handle is gone after this call
  // either way.
  const int32_t result = avi->Close();
  delete avi;
  if (result != 0) return ApiFailure("IoCloseAVI failed", result);
  return IO_OK;
}

// Stores these functions in the format's entries table; the two narrow creates share CreateNarrow
// and the two wide ones share CreateWide, differing only in their CreateKind.
const FormatEntriesFiller kAviEntries([](FormatEntries& entries) {
  entries.createAviGray = &CreateNarrow<kGray>;
  entries.createAviGrayW = &CreateWide<kGrayW>;
  entries.createAviColor = &CreateNarrow<kColor>;
  entries.createAviColorW = &CreateWide<kColorW>;
  entries.openAvi = &OpenAvi;
  entries.writeAviPicture = &WriteAviPicture;
  entries.readAviPicture = &ReadAviPicture;
  entries.closeAvi = &CloseAvi;
});

}  // namespace
}  // namespace pixfile
