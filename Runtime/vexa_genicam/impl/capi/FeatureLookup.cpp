/*
 * Builds the reason text that a failed feature lookup adds to its failure line. The reason says
 * either that the node map has no node of that name, or which interface the node has against the
 * one asked for. Interfaces outside the nine listed read as "another kind of".
 */
#include "capi/FeatureLookup.h"

namespace vexa::genicam::capi {
namespace {

// "an integer", "a float", ...: a feature of that interface, as a failure line names it.
const char* KindOf(GenApi::EInterfaceType type) {
  // Each answer carries its own article, so it reads on after both "it is" and "asked for as".
  switch (type) {
    case GenApi::intfIInteger:
      return "an integer";
    case GenApi::intfIBoolean:
      return "a Boolean";
    case GenApi::intfICommand:
      return "a command";
    case GenApi::intfIFloat:
      return "a float";
    case GenApi::intfIString:
      return "a string";
    case GenApi::intfIRegister:
      return "a register";
    case GenApi::intfICategory:
      return "a category";
    case GenApi::intfIEnumeration:
      return "an enumeration";
    case GenApi::intfIEnumEntry:
      return "an enumeration entry";
    default:
      return "another kind of";
  }
}

}  // namespace

std::string WhyNoFeature(const GenApi::INode* node, GenApi::EInterfaceType asked) {
  if (node == nullptr) return ": the camera's description has no feature of that name";
  return std::string(": it is ") + KindOf(node->GetPrincipalInterfaceType()) +
         " feature, asked for as " + KindOf(asked);
}

}  // namespace vexa::genicam::capi
