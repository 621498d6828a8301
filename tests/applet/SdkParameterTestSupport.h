// A board opened with the staged applet through the staged grabcore, as an application opens
// it, with grabcore's operator log and the applet's log records at hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "grabcore.h"
#include "grabcore_sim_control.h"
#include "outside/ParameterInfoNode.h"
#include "vexa/templates/platform/ThreadId.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace applet_test {

// The operator writes of grabcore's log: the path and the value written, as text.
struct OperatorWrite {
  std::string path;
  std::string value;
  bool operator==(const OperatorWrite& other) const {
    return path == other.path && value == other.value;
  }
};

inline std::ostream& operator<<(std::ostream& out, const OperatorWrite& write) {
  return out << write.path << " <- " << write.value;
}

// A caller's value of exactly the bytes a type code names, on the heap (a text's: one byte),
// filled with 0xA5, so that AddressSanitizer reports any byte a call reads or writes beyond it.
class ExactValue {
 public:
  explicit ExactValue(std::int32_t type)
      : size_(type == 1 || type == 2 ? 4
              : type == 6            ? 1
                                     : 8),
        bytes_(new unsigned char[size_]) {
    std::memset(bytes_.get(), 0xA5, size_);
  }
  void* get() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::vector<unsigned char> bytes() const { return {bytes_.get(), bytes_.get() + size_}; }
  bool untouched() const { return bytes() == std::vector<unsigned char>(size_, 0xA5); }
  // The bytes as an unsigned number (of 4 or 8 bytes).
  std::uint64_t number() const {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes_.get(), std::min<std::size_t>(size_, sizeof value));
    return value;
  }

 private:
  std::size_t size_;
  std::unique_ptr<unsigned char[]> bytes_;
};

inline std::vector<GrabcoreSimCall> GrabcoreCalls() {
  std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(GrabcoreSimReadLog(nullptr, 0)));
  const std::int32_t count =
      GrabcoreSimReadLog(calls.data(), static_cast<std::int32_t>(calls.size()));
  calls.resize(std::min(calls.size(), static_cast<std::size_t>(count)));
  return calls;
}

// Operator writes on inner handles, oldest first; "Device1_Process0_" and "Device1_Process1_"
// are left out of the paths.
inline std::vector<OperatorWrite> OperatorWrites() {
  std::vector<OperatorWrite> writes;
  for (const GrabcoreSimCall& call : GrabcoreCalls()) {
    if (std::strcmp(call.function, "Fg_setParameterWithType") != 0) continue;
    std::string path = call.path;
    if (path.rfind("Device1_Process", 0) == 0 && path.size() > 17) path = path.substr(17);
    writes.push_back({path, call.value});
  }
  return writes;
}

// Every node of a tree that is no category, depth first from each root.
inline std::vector<const ParameterInfoNode*> Features(const ParameterInfoNode* root) {
  std::vector<const ParameterInfoNode*> features;
  for (const ParameterInfoNode* node = root; node != nullptr; node = node->prevRoot) {
    std::vector<const ParameterInfoNode*> work{node};
    while (!work.empty()) {
      const ParameterInfoNode* current = work.back();
      work.pop_back();
      if (current->kind != kParameterInfoCategory) {
        features.push_back(current);
        continue;
      }
      for (std::int32_t i = 0; i < current->value.category.childCount; ++i) {
        work.push_back(current->value.category.children[i]);
      }
    }
  }
  return features;
}

// The first node of that id that is no category, depth first from each root of a tree.
inline const ParameterInfoNode* FindNode(const ParameterInfoNode* root, std::int32_t id) {
  for (const ParameterInfoNode* node : Features(root)) {
    if (node->id == id) return node;
  }
  return nullptr;
}

inline std::string ThreadPrefix() {
  return "thread-id=" + std::to_string(vexa::templates::platform::CurrentThreadId()) + "|";
}

class BoardWithApplet : public ::testing::Test {
 protected:
  BoardWithApplet() : capture_(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so") {}

  void SetUp() override { GrabcoreSimReset(); }

  void TearDown() override {
    close();
    GrabcoreSimReset();
  }

  // Opens board 0 with the applet; the log and the records start empty afterwards.
  void open(std::int32_t flags = 0) {
    close();
    record_ = Fg_InitEx("Grabmono", 0, flags);
    ASSERT_NE(nullptr, record_) << Fg_getLastErrorNumber(nullptr);
    GrabcoreSimClearLog();
    capture_.Clear();
  }

  void close() {
    if (record_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(record_));
    }
    record_ = nullptr;
  }

  std::int32_t set32(std::int32_t id, std::uint32_t value) {
    return Fg_setParameterWithType(record_, id, &value, 0, 2);
  }
  std::int32_t setDouble(std::int32_t id, double value) {
    return Fg_setParameterWithType(record_, id, &value, 0, 5);
  }
  std::uint32_t get32(std::int32_t id) {
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(0, Fg_getParameterWithType(record_, id, &value, 0, 2)) << "id " << id;
    return value;
  }
  double getDouble(std::int32_t id) {
    double value = -1;
    EXPECT_EQ(0, Fg_getParameterWithType(record_, id, &value, 0, 5)) << "id " << id;
    return value;
  }
  std::string getText(std::int32_t id) {
    char text[1024] = {};
    EXPECT_EQ(0, Fg_getParameterWithType(record_, id, text, 0, 6)) << "id " << id;
    return text;
  }

  // The node of a parameter in the board's tree of port 0, as Fg_getParameterInfo answers it.
  const ParameterInfoNode* infoNode(std::int32_t id) {
    return FindNode(reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(record_, 0)), id);
  }

  // Texts of the applet logger's records at a level.
  std::vector<std::string> records(std::uint32_t level) const {
    return capture_.Texts("vexa.wrapper.Grabmono", level);
  }

  vexa_test::LogCapture capture_;
  Fg_Struct* record_ = nullptr;
};

}  // namespace applet_test
