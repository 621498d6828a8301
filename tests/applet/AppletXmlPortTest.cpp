// The applet's description XML loaded by the project's GenICam engine over a port whose
// register at an address is the applet's parameter of that id, read and written through the
// board record with the register's length: what the engine reads is what the export gives, a
// write through the engine reaches the applet and a refused one comes back as an error.
#include <GenApi/GenApi.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"

namespace applet_test {
namespace {

using namespace GenApi;

constexpr std::int64_t kTextLength = 4096;

// Registers of 4 bytes are 32-bit parameters (type 2), of 8 bytes doubles (type 5), longer
// ones texts (type 6). A refused access throws with the applet's code.
class RecordPort : public IPort {
 public:
  explicit RecordPort(Fg_Struct* record) : record_(record) {}

  EAccessMode GetAccessMode() const override { return RW; }

  void Read(void* buffer, int64_t address, int64_t length) override {
    const std::size_t size = sizeOf(length);
    std::vector<char> value(std::max<std::size_t>(size, 8) + 1, '\0');
    check(Fg_getParameterWithType(record_, static_cast<std::int32_t>(address), value.data(), 0,
                                  typeOf(length)));
    std::memcpy(buffer, value.data(), size);
  }

  void Write(const void* buffer, int64_t address, int64_t length) override {
    const std::size_t size = sizeOf(length);
    std::vector<char> value(size + 1, '\0');
    std::memcpy(value.data(), buffer, size);
    check(Fg_setParameterWithType(record_, static_cast<std::int32_t>(address), value.data(), 0,
                                  typeOf(length)));
  }

 private:
  static std::size_t sizeOf(int64_t length) {
    if (length < 0) throw std::invalid_argument("negative length " + std::to_string(length));
    return static_cast<std::size_t>(length);
  }
  static std::int32_t typeOf(int64_t length) { return length == 4 ? 2 : length == 8 ? 5 : 6; }
  static void check(std::int32_t result) {
    if (result != 0) throw std::runtime_error("applet code " + std::to_string(result));
  }

  Fg_Struct* record_;
};

class XmlOverRecord : public BoardWithApplet {
 protected:
  void SetUp() override {
    BoardWithApplet::SetUp();
    open();
    port_ = RecordPort(record_);
    std::uint64_t size = 0;
    ASSERT_EQ(0, Fg_getParameterInfoXML(record_, 0, nullptr, &size));
    std::string text(size, '\0');
    ASSERT_EQ(0, Fg_getParameterInfoXML(record_, 0, &text[0], &size));
    map_._LoadXMLFromString(text.c_str());
    ASSERT_TRUE(map_._Connect(&port_, "DevicePort"));
  }

  CNodeMapRef map_;
  RecordPort port_{nullptr};
};

TEST_F(XmlOverRecord, EveryNumberReadsWhatTheExportGives) {
  NodeList_t nodes;
  map_._GetNodes(nodes);
  int compared = 0;
  for (INode* node : nodes) {
    const std::string name = node->GetName().c_str();
    if (name.rfind("FG_", 0) != 0 || name.find("_Reg") != std::string::npos) continue;
    SCOPED_TRACE(name);
    const std::int32_t id = Fg_getParameterIdByName(record_, name.c_str());
    if (id <= 0) continue;
    std::uint64_t direct = 0;
    double number = 0;
    switch (node->GetPrincipalInterfaceType()) {
      case intfIInteger:
      case intfIEnumeration: {
        const auto engine = [this, node]() -> std::uint32_t {
          map_._InvalidateNodes();
          return static_cast<std::uint32_t>(node->GetPrincipalInterfaceType() == intfIInteger
                                                ? CIntegerPtr(node)->GetValue()
                                                : CEnumerationPtr(node)->GetIntValue());
        };
        std::uint32_t before = 0;
        try {
          before = engine();
        } catch (...) {
          EXPECT_NE(0, Fg_getParameterWithType(record_, id, &direct, 0, 2));
          continue;
        }
        // The link's error counters keep counting: the export's value lies between two reads
        // of the engine.
        ASSERT_EQ(0, Fg_getParameterWithType(record_, id, &direct, 0, 2));
        const std::uint32_t after = engine();
        EXPECT_LE(before, static_cast<std::uint32_t>(direct));
        EXPECT_LE(static_cast<std::uint32_t>(direct), after);
        ++compared;
        break;
      }
      case intfIFloat: {
        if (Fg_getParameterWithType(record_, id, &number, 0, 5) != 0) {
          EXPECT_ANY_THROW(CFloatPtr(node)->GetValue());
          continue;
        }
        EXPECT_DOUBLE_EQ(number, CFloatPtr(node)->GetValue());
        ++compared;
        break;
      }
      default:
        break;
    }
  }
  EXPECT_GT(compared, 50);
}

TEST_F(XmlOverRecord, WritesReachTheAppletAndRefusalsComeBack) {
  CIntegerPtr width(map_._GetNode("FG_WIDTH"));
  ASSERT_TRUE(width.IsValid());
  width->SetValue(512);
  EXPECT_EQ(512u, get32(100));
  // The design offers no FG_GRAY10 output: the applet refuses what the engine accepts.
  CEnumerationPtr format(map_._GetNode("FG_FORMAT"));
  ASSERT_TRUE(format.IsValid());
  EXPECT_ANY_THROW(format->SetIntValue(21));
  EXPECT_EQ(3u, get32(700));
}

}  // namespace
}  // namespace applet_test
