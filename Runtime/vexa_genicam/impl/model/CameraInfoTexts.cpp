/*
 * Copies a camera's device-information texts into owned strings and keeps a C record whose fields
 * point into them. Every constructor and assignment ends with Bind, so the record never points
 * into another object's strings. The identity checks look only at vendor, model and serial number,
 * and skip texts that are absent or "n/a".
 */
#include "model/CameraInfoTexts.h"

namespace vexa::genicam {

CameraInfoTexts::CameraInfoTexts(const VgcCameraInfo& source, bool complete) : complete_(complete) {
  // The copy is non-const, the form CameraInfoField is also given when Bind assigns through it.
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
  // record_ is not copied: Bind points it at this object's own strings rather than other's.
  Bind();
  return *this;
}

namespace {
// The fields that tell one camera from another, by their place in the record (kCameraInfoNames).
constexpr int kVendor = 0;
constexpr int kModel = 1;
constexpr int kSerialNumber = 6;
constexpr int kIdentityFields[] = {kVendor, kModel, kSerialNumber};

// What a reader of the device texts keeps for a text the camera refused.
constexpr char kNotTold[] = "n/a";

bool Tells(const std::optional<std::string>& text) {
  return text && *text != kNotTold;
}
}  // namespace

bool CameraInfoTexts::IsSameCamera(const CameraInfoTexts& other) const {
  for (const int field : kIdentityFields) {
    // A field counts only where both tell it. Serial "123" against "n/a" is skipped, so the two
    // are the same camera unless a told field differs.
    if (Tells(texts_[field]) && Tells(other.texts_[field]) &&
        *texts_[field] != *other.texts_[field]) {
      return false;
    }
  }
  return true;
}

bool CameraInfoTexts::TellsIdentityOf(const CameraInfoTexts& kept) const {
  for (const int field : kIdentityFields) {
    // Kept serial "123" against this serial "n/a" returns false; kept "n/a" asks nothing of this
    // one.
    if (Tells(kept.texts_[field]) && !Tells(texts_[field])) return false;
  }
  return true;
}

std::string CameraInfoTexts::Identity() const {
  const auto text = [this](int field) { return texts_[field].value_or(""); };
  return text(kVendor) + " " + text(kModel) + " (serial " + text(kSerialNumber) + ")";
}

void CameraInfoTexts::Bind() {
  for (int i = 0; i < kCameraInfoFieldCount; ++i) {
    CameraInfoField(record_, i) = texts_[i] ? texts_[i]->c_str() : nullptr;
  }
}

}  // namespace vexa::genicam
