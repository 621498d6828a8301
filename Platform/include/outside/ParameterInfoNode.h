/* One node of an acquisition applet's parameter-information tree, as the applet builds it and
 * the frame-grabber library (and an application) reads it through Fg_getParameterInfo. The
 * frame-grabber library's own tree uses the same record and the same kind codes.
 *
 * A port's tree is walked from its newest root along prevRoot; within a category its children
 * are visited from index 0 to childCount - 1. Every text and array a node points to belongs to
 * the node's owner (the applet); readers never free them. */
#ifndef VEXA_OUTSIDE_PARAMETER_INFO_NODE_H
#define VEXA_OUTSIDE_PARAMETER_INFO_NODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Value kinds (the node's kind field). */
enum ParameterInfoKind {
  kParameterInfoCategory = 0,
  kParameterInfoUInt32 = 1,
  kParameterInfoEnumeration = 3,
  kParameterInfoString = 5,
  kParameterInfoDouble = 6,
  kParameterInfoDoubleArray = 8,
  kParameterInfoUInt64 = 9,
  kParameterInfoInt32 = 11,
  kParameterInfoInt64 = 12
};

struct ParameterInfoNode;

/* Kind 0: the children in creation order. */
typedef struct ParameterInfoCategory {
  int32_t childCount;
  int32_t reserved0;
  struct ParameterInfoNode** children; /* null while empty */
  int32_t nextChildIndex;              /* the childIndex the next child receives */
} ParameterInfoCategory;

/* Kind 1 (unsigned) and 11 (signed, same bits). */
typedef struct ParameterInfoInt32Range {
  uint32_t min;
  uint32_t max;
  uint32_t increment;
  uint32_t value; /* 0, not maintained */
} ParameterInfoInt32Range;

/* Kind 9 (unsigned) and 12 (signed, same bits). */
typedef struct ParameterInfoInt64Range {
  uint64_t min;
  uint64_t max;
  uint64_t increment;
} ParameterInfoInt64Range;

/* Kind 6. */
typedef struct ParameterInfoDoubleRange {
  double min;
  double max;
  double increment;
  double value; /* not maintained */
} ParameterInfoDoubleRange;

/* Kind 8. */
typedef struct ParameterInfoDoubleArrayRange {
  double min;
  double max;
  uint32_t count;
  uint32_t reserved0; /* 0 */
  double value;       /* min at creation */
} ParameterInfoDoubleArrayRange;

/* Kind 3: entry i is (labels[i], values[i], names[i]); names may hold nulls. */
typedef struct ParameterInfoEnumeration {
  int32_t count;
  int32_t reserved0;
  char** labels;
  int32_t* values;
  int32_t value; /* not maintained */
  int32_t reserved1;
  char** names;
} ParameterInfoEnumeration;

/* Kind 5. */
typedef struct ParameterInfoString {
  void* reserved0;
  char* text; /* owned copy of the default text, or null */
} ParameterInfoString;

typedef struct ParameterInfoNode {
  int32_t kind;       /* ParameterInfoKind */
  int32_t childIndex; /* position in the parent's children; nothing in a root */
  char* label;        /* display text; a category's name */
  char* name;         /* SDK parameter name; null in categories */
  uint32_t access;    /* bit 0 readable, bit 1 writable, higher bits carried */
  uint32_t level;
  uint32_t listed; /* 0 keeps the feature out of the description XML */
  int32_t id;      /* parameter id */
  union {
    ParameterInfoCategory category;
    ParameterInfoInt32Range int32Range;
    ParameterInfoInt64Range int64Range;
    ParameterInfoDoubleRange doubleRange;
    ParameterInfoDoubleArrayRange doubleArray;
    ParameterInfoEnumeration enumeration;
    ParameterInfoString string;
    unsigned char bytes[40];
  } value;
  struct ParameterInfoNode* prevRoot; /* roots: the next older root of the port */
  struct ParameterInfoNode* nextRoot; /* roots: the next newer root of the port */
  int32_t depth;                      /* categories: 0 in a root, parent's depth + 1 below */
  int32_t reserved0;
  char* parentLabel; /* categories below a root: copy of the parent's label */
  char* unit;        /* unit text or null; null in categories */
  int32_t port;
  int32_t reserved1;
} ParameterInfoNode;

#ifdef __cplusplus
#define VEXA_PIN_ASSERT(condition, text) static_assert(condition, text)
#else
#define VEXA_PIN_ASSERT(condition, text) _Static_assert(condition, text)
#endif

VEXA_PIN_ASSERT(sizeof(ParameterInfoNode) == 128, "node size");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, kind) == 0, "kind");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, childIndex) == 4, "childIndex");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, label) == 8, "label");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, name) == 16, "name");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, access) == 24, "access");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, level) == 28, "level");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, listed) == 32, "listed");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, id) == 36, "id");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, value) == 40, "value area");
VEXA_PIN_ASSERT(sizeof(((ParameterInfoNode*)0)->value) == 40, "value area size");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, prevRoot) == 80, "prevRoot");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, nextRoot) == 88, "nextRoot");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, depth) == 96, "depth");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, parentLabel) == 104, "parentLabel");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, unit) == 112, "unit");
VEXA_PIN_ASSERT(offsetof(ParameterInfoNode, port) == 120, "port");
/* Value area fields, relative to the node. */
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoCategory, childCount) == 40, "childCount");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoCategory, children) == 48, "children");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoCategory, nextChildIndex) == 56, "nextChildIndex");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoInt32Range, max) == 44, "int32 max");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoInt32Range, increment) == 48, "int32 increment");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoInt32Range, value) == 52, "int32 value");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoInt64Range, max) == 48, "int64 max");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoInt64Range, increment) == 56, "int64 increment");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleRange, max) == 48, "double max");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleRange, increment) == 56, "double increment");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleRange, value) == 64, "double value");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleArrayRange, max) == 48, "array max");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleArrayRange, count) == 56, "array count");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleArrayRange, reserved0) == 60, "array zero");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoDoubleArrayRange, value) == 64, "array value");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoEnumeration, count) == 40, "enum count");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoEnumeration, labels) == 48, "enum labels");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoEnumeration, values) == 56, "enum values");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoEnumeration, value) == 64, "enum value");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoEnumeration, names) == 72, "enum names");
VEXA_PIN_ASSERT(40 + offsetof(ParameterInfoString, text) == 48, "string text");

#undef VEXA_PIN_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* VEXA_OUTSIDE_PARAMETER_INFO_NODE_H */
