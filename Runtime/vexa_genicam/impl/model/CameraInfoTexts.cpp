#include "model/CameraInfoTexts.h"

namespace vexa::genicam {

CameraInfoTexts::CameraInfoTexts(const VgcCameraInfo& source, bool complete) : complete_(complete) {
  VgcCameraInfo fields = source;
  for (int i = 0; i < kCameraInfoFieldCount; ++i) {
    if (const char* text = CameraInfoField(fields, i)) texts_[i] = text;
  }
  Bind();
}

CameraInfoTexts::CameraInfoTexts(const CameraInfoTexts& other)
    : texts_(other.texts_), complete_(other.complete_) {
  Bind();
}

CameraInfoTexts& CameraInfoTexts::operator=(const CameraInfoTexts& other) {
  texts_ = other.texts_;
  complete_ = other.complete_;
  Bind();
  return *this;
}

void CameraInfoTexts::Bind() {
  for (int i = 0; i < kCameraInfoFieldCount; ++i) {
    CameraInfoField(record_, i) = texts_[i] ? texts_[i]->c_str() : nullptr;
  }
}

}  // namespace vexa::genicam
