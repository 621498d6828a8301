// A value read back writes back: every writable parameter of the applet, in each select mode of
// the camera simulator, read and written back unchanged, is accepted and changes nothing (no
// parameter of the applet and no operator of the design reads otherwise afterwards).
#include <map>
#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"

namespace applet_test {
namespace {

constexpr std::int32_t kSimSelectMode = 200328;

// Writes with an action of their own (a pulse sent, a counter cleared, a file saved): a write of
// any value is the action, so they have no value to write back.
bool IsAction(std::int32_t id) {
  static const std::int32_t kActions[] = {8800, 300203, 300208, 300212, 300238, 300249, 900013};
  for (std::int32_t action : kActions) {
    if (action == id) return true;
  }
  return false;
}

// The type code that reads a node's value as it is kept.
std::int32_t TypeOf(const ParameterInfoNode* node) {
  switch (node->kind) {
    case kParameterInfoDouble:
      return 5;
    case kParameterInfoString:
      return 6;
    case kParameterInfoUInt64:
    case kParameterInfoInt64:
      return 4;
    default:
      return 2;
  }
}

class WriteBack : public BoardWithApplet {
 protected:
  struct Value {
    std::int32_t result = 0;
    std::string bytes;
    bool operator==(const Value& other) const {
      return result == other.result && bytes == other.bytes;
    }
  };

  Value read(Fg_Struct* handle, std::int32_t id, std::int32_t type) {
    char buffer[1024] = {};
    Value value;
    value.result = Fg_getParameterWithType(handle, id, buffer, 0, type);
    value.bytes = type == 6 ? std::string(buffer) : std::string(buffer, type == 2 ? 4 : 8);
    return value;
  }

  // Every parameter of a tree read by its node's type code, keyed by id.
  std::map<std::int32_t, Value> snapshot(Fg_Struct* handle) {
    std::map<std::int32_t, Value> values;
    for (const ParameterInfoNode* node :
         Features(reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(handle, 0)))) {
      if (node->id == 24114) continue;  // the description query reads the caller's buffer
      values[node->id] = read(handle, node->id, TypeOf(node));
    }
    return values;
  }

  // The applet's parameters and the design's operators, where two reads agree.
  std::map<std::int32_t, Value> state() {
    Fg_Struct* inner = GrabcoreSimInnerHandle(record_);
    std::map<std::int32_t, Value> first = snapshot(record_);
    for (const auto& [id, value] : snapshot(inner)) first[-id] = value;
    std::map<std::int32_t, Value> second = snapshot(record_);
    for (const auto& [id, value] : snapshot(inner)) second[-id] = value;
    std::map<std::int32_t, Value> stable;
    for (const auto& [id, value] : first) {
      if (second[id] == value) stable[id] = value;
    }
    return stable;
  }
};

TEST_F(WriteBack, EveryWritableParameterInEverySimulatorMode) {
  open();
  for (std::uint32_t mode : {0u, 1u, 2u}) {
    ASSERT_EQ(0, set32(kSimSelectMode, mode));
    for (const ParameterInfoNode* node :
         Features(reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(record_, 0)))) {
      const std::int32_t id = node->id;
      if (IsAction(id) || id == 24114) continue;
      const std::int32_t type = TypeOf(node);
      char value[1024] = {};
      if (Fg_getParameterWithType(record_, id, value, 0, type) != 0) continue;
      const std::map<std::int32_t, Value> before = state();
      const std::int32_t result = Fg_setParameterWithType(record_, id, value, 0, type);
      if (result == -12) continue;  // read only
      SCOPED_TRACE("mode " + std::to_string(mode) + ", " + node->name);
      EXPECT_EQ(0, result) << ::testing::PrintToString(records(5));
      const std::map<std::int32_t, Value> after = state();
      for (const auto& [key, was] : before) {
        const auto now = after.find(key);
        if (now == after.end()) continue;
        EXPECT_TRUE(now->second == was) << "changed: " << key;
      }
    }
  }
}

}  // namespace
}  // namespace applet_test
