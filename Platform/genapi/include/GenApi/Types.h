// Enumerations and list types of the node-map interface.
#pragma once

#include <GCBase/GCString.h>

#include <cstdint>
#include <vector>

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

// What a caller may do with a node at this moment.
enum EAccessMode {
  NI,  // not implemented
  NA,  // not available
  WO,  // write only
  RO,  // read only
  RW,  // read and write
  _UndefinedAccesMode,
  _CycleDetectAccesMode
};

// The main interface a node offers; tells the caller which interface to cast to.
enum EInterfaceType {
  intfIValue,
  intfIBase,
  intfIInteger,
  intfIBoolean,
  intfICommand,
  intfIFloat,
  intfIString,
  intfIRegister,
  intfICategory,
  intfIEnumeration,
  intfIEnumEntry,
  intfIPort
};

// The kind of relation asked for by INode::GetChildren.
enum ELinkType {
  ctParentNodes = 0,           // nodes that read this node
  ctWritingChildren = 1,       // nodes this node writes to
  ctInvalidatingChildren = 2,  // nodes whose change invalidates this node
  ctReadingChildren = 3,       // nodes this node reads (a category's features)
  ctDependingNodes = 4,        // nodes whose value depends on this node
  ctTerminalNodes = 5,         // registers at the end of the value (pValue) chain
  ctValueChangingChildren = 6  // nodes a write to this node changes (pSelected)
};

enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };

enum ECachingMode { NoCache, WriteThrough, WriteAround, _UndefinedCachingMode };

enum ERepresentation {
  Linear,
  Logarithmic,
  Boolean,
  PureNumber,
  HexNumber,
  IPV4Address,
  MACAddress,
  _UndefinedRepresentation
};

enum EEndianess { BigEndian, LittleEndian, _UndefinedEndian };

enum ESign { Signed, Unsigned, _UndefinedSign };

enum EDisplayNotation { fnAutomatic, fnFixed, fnScientific, _UndefinedEDisplayNotation };

enum ESlope { Increasing, Decreasing, Varying, Automatic, _UndefinedESlope };

// Tells whether a mode allows reading or writing.
inline bool IsReadable(EAccessMode mode) {
  return mode == RO || mode == RW;
}
inline bool IsWritable(EAccessMode mode) {
  return mode == WO || mode == RW;
}
inline bool IsAvailable(EAccessMode mode) {
  return mode != NI && mode != NA;
}
inline bool IsImplemented(EAccessMode mode) {
  return mode != NI;
}

struct INode;
struct IValue;
struct IEnumEntry;

using NodeList_t = std::vector<INode*>;
using FeatureList_t = std::vector<IValue*>;
using StringList_t = gcstring_vector;

}  // namespace GenApi
