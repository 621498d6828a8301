// The one lookup through which every feature export finds a camera feature by name.
#pragma once

#include <GenApi/GenApi.h>

#include <string>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "model/VGCCameraInterface.h"

namespace vexa::genicam::capi {

// Finds the feature `name` of the camera's node map as interface T. 0 with node set; -1000 null
// camera; -1100 the camera has no node map; -1102 no node of that name implementing T. A null
// camera writes its failure line with the call's argument text. A camera not connected and a
// feature it does not have as asked are answers a program may ask for (does the camera have the
// feature, as that type?), no failures: their lines are detail records (level 2), not errors.
// Exceptions of the node map pass to the caller.
template <typename T>
int32_t GetFeatureNode(VGCCameraInterface* camera, const char* name, GenApi::CPointer<T>& node,
                       const ApiArgumentFormatter& args) {
  if (camera == nullptr) {
    LogFailure(args, "Invalid camera handle");
    return status::kInvalidCamera;
  }
  GenApi::CNodeMapRef* nodeMap = camera->GetNodeMap();
  if (nodeMap == nullptr) {
    LogApiRecord(tools::logging::kLevelDetail, &args,
                 [] { return std::string("Failed to get camera node map"); });
    return status::kNoGenICamConnection;
  }
  node = nodeMap->_GetNode(GenICam::gcstring(name));
  if (!node.IsValid()) {
    LogApiRecord(tools::logging::kLevelDetail, &args,
                 [name] { return std::string("Failed to get feature ") + name; });
    return status::kInvalidFeature;
  }
  return 0;
}

}  // namespace vexa::genicam::capi
