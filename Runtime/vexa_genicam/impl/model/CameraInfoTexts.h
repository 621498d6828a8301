// A camera's device-information texts held by value: what a reader takes out of a record that
// other threads may change or free (a camera master of the discovery information), so that its
// texts stay whole for as long as the reader keeps them.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "model/VgcTypes.h"

namespace vexa::genicam {

class CameraInfoTexts {
 public:
  // Copies the texts that source points at; a null field stays absent. complete: every text was
  // read from the camera (none stands for a read that failed).
  explicit CameraInfoTexts(const VgcCameraInfo& source, bool complete = true);
  CameraInfoTexts(const CameraInfoTexts& other);
  CameraInfoTexts& operator=(const CameraInfoTexts& other);

  // The texts as the C interface's record. Its fields point into this object: they are valid
  // while it lives and is not assigned to.
  const VgcCameraInfo& Record() const { return record_; }
  // False when a text stands for a read that failed: such texts are not kept as the camera's.
  bool IsComplete() const { return complete_; }
  // Whether the texts name the same camera as other: vendor, model and serial number alike
  // wherever both tell them (a text the camera refused, "n/a", tells nothing).
  bool IsSameCamera(const CameraInfoTexts& other) const;
  // Whether the texts tell each of vendor, model and serial number that kept tells.
  bool TellsIdentityOf(const CameraInfoTexts& kept) const;
  // Vendor, model and serial number, as a record names the camera: "<vendor> <model> (serial
  // <serial>)".
  std::string Identity() const;

 private:
  // Points the record's fields at the texts held.
  void Bind();

  std::array<std::optional<std::string>, kCameraInfoFieldCount> texts_;
  bool complete_ = true;
  VgcCameraInfo record_{};
};

}  // namespace vexa::genicam
