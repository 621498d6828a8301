// What an application can see of a board with the applet, as one map of texts: the applet's
// writable parameters as reads answer them, the access flags and ranges of their information
// nodes, and every writable operator of the design behind the applet (with grabcore's own
// image time-out). Status counters and measurements are left out: they move on their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"
#include "outside/OperatorText.h"

namespace applet_test {

// The ids the applet's setters take, with the width their reads store.
enum class ReadKind { Word, DoubleWord, Floating, Text };

struct WritableParameter {
  std::int32_t id;
  ReadKind kind;
};

inline const std::vector<WritableParameter>& WritableParameters() {
  static const std::vector<WritableParameter> parameters = [] {
    std::vector<WritableParameter> list;
    for (const std::int32_t id :
         {100,    200,    300,    400,    600,    700,    4010,   8110,   8116,   8800,   30099,
          30102,  30105,  200322, 200325, 200326, 200327, 200328, 200338, 200355, 200356, 200368,
          200369, 200392, 200393, 200396, 200398, 200399, 200456, 300200, 300201, 300203, 300205,
          300206, 300208, 300212, 300213, 300214, 300216, 300217, 300220, 300221, 300224, 300225,
          300228, 300229, 300236, 300238, 300249, 900001, 900002, 900003, 900004, 900011}) {
      list.push_back({id, ReadKind::Word});
    }
    for (const std::int32_t id : {90, 30106, 200329, 200352, 300204, 300218, 300219, 300222, 300223,
                                  300226, 300227, 300230, 300231}) {
      list.push_back({id, ReadKind::Floating});
    }
    list.push_back({900010, ReadKind::DoubleWord});
    list.push_back({900000, ReadKind::Text});
    list.push_back({900013, ReadKind::Text});
    return list;
  }();
  return parameters;
}

inline std::string Hex(const void* bytes, std::size_t size) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<const unsigned char*>(bytes)[i]);
    text += digits;
  }
  return text;
}

// The value of a read as text: the answer code, then the value.
inline std::string ReadAsText(Fg_Struct* handle, std::int32_t id, ReadKind kind) {
  char buffer[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  const std::int32_t type = kind == ReadKind::Word         ? 2
                            : kind == ReadKind::DoubleWord ? 4
                            : kind == ReadKind::Floating   ? 5
                                                           : 6;
  const std::int32_t result = Fg_getParameterWithType(handle, id, buffer, 0, type);
  std::string value = std::to_string(result) + ":";
  switch (kind) {
    case ReadKind::Word:
      return value + Hex(buffer, 4);
    case ReadKind::DoubleWord:
    case ReadKind::Floating:
      return value + Hex(buffer, 8);
    case ReadKind::Text:
      return value + buffer;
  }
  return value;
}

// The kind of read that suits an operator node of grabcore's tree.
inline ReadKind OperatorReadKind(std::int32_t nodeKind) {
  switch (nodeKind) {
    case kParameterInfoUInt64:
    case kParameterInfoInt64:
      return ReadKind::DoubleWord;
    case kParameterInfoDouble:
    case kParameterInfoDoubleArray:
      return ReadKind::Floating;
    case kParameterInfoString:
      return ReadKind::Text;
    default:
      return ReadKind::Word;
  }
}

inline std::map<std::string, std::string> BoardState(Fg_Struct* record) {
  std::map<std::string, std::string> state;
  const auto* tree = reinterpret_cast<const ParameterInfoNode*>(Fg_getParameterInfo(record, 0));
  for (const WritableParameter& parameter : WritableParameters()) {
    const std::string key = "applet " + std::to_string(parameter.id);
    state[key] = ReadAsText(record, parameter.id, parameter.kind);
    if (const ParameterInfoNode* node = FindNode(tree, parameter.id)) {
      state[key + " node"] =
          std::to_string(node->access) + ":" + Hex(&node->value, sizeof node->value);
    }
  }
  Fg_Struct* inner = GrabcoreSimInnerHandle(record);
  const auto* operators = reinterpret_cast<const ParameterInfoNode*>(Fg_getParameterInfo(inner, 0));
  for (const ParameterInfoNode* node : Features(operators)) {
    if ((node->access & 2u) == 0) continue;
    state[std::string("design ") + node->name] =
        ReadAsText(inner, node->id, OperatorReadKind(node->kind));
  }
  state["design time-out"] = ReadAsText(inner, 600, ReadKind::Word);
  return state;
}

// The entries of two states that differ, one text each.
inline std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after) {
  std::vector<std::string> differences;
  for (const auto& [key, value] : before) {
    const auto found = after.find(key);
    const std::string now = found == after.end() ? "(none)" : found->second;
    if (now != value) differences.push_back(key + ": " + value + " -> " + now);
  }
  for (const auto& [key, value] : after) {
    if (before.count(key) == 0) differences.push_back(key + ": (none) -> " + value);
  }
  return differences;
}

}  // namespace applet_test
