// The one lookup through which every feature export finds a camera feature by name.
#pragma once

#include <GenApi/GenApi.h>

#include <string>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "model/VGCCameraInterface.h"

namespace vexa::genicam::capi {

// The GenApi interface a feature export asks for.
template <typename T>
constexpr GenApi::EInterfaceType kInterfaceOf = GenApi::intfIValue;
template <>
inline constexpr GenApi::EInterfaceType kInterfaceOf<GenApi::IBoolean> = GenApi::intfIBoolean;
template <>
inline constexpr GenApi::EInterfaceType kInterfaceOf<GenApi::ICommand> = GenApi::intfICommand;
template <>
inline constexpr GenApi::EInterfaceType kInterfaceOf<GenApi::IEnumeration> =
    GenApi::intfIEnumeration;
template <>
inline constexpr GenApi::EInterfaceType kInterfaceOf<GenApi::IInteger> = GenApi::intfIInteger;
template <>
inline constexpr GenApi::EInterfaceType kInterfaceOf<GenApi::IString> = GenApi::intfIString;
template <>
inline constexpr GenApi::EInterfaceType kInterfaceOf<GenApi::IFloat> = GenApi::intfIFloat;

// Why the node map gave no feature `name` as asked: ": the camera's description has no feature
// of that name", or ": it is a float feature, asked for as an integer" (node: what the name
// gives, null when nothing).
std::string WhyNoFeature(const GenApi::INode* node, GenApi::EInterfaceType asked);

// Finds the feature `name` of the camera's node map as interface T. 0 with node set; -1000 null
// camera; -1100 the camera has no node map; -1102 no node of that name implementing T. A null
// camera and a feature name the camera does not have as asked (a name misspelt, a feature of
// another type) write their failure line with the call's argument text, the latter naming the
// feature and why. A camera not connected is an answer a program may ask for (is the camera
// connected yet?), no failure: its line is a detail record (level 2). Exceptions of the node map
// pass to the caller.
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
  GenApi::INode* found = nodeMap->_GetNode(GenICam::gcstring(name));
  node = found;
  if (!node.IsValid()) {
    LogFailureWith(args, [name, found] {
      return std::string("Failed to get feature ") + name + WhyNoFeature(found, kInterfaceOf<T>);
    });
    return status::kInvalidFeature;
  }
  return 0;
}

}  // namespace vexa::genicam::capi
