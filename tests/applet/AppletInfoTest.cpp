// What the staged applet says about itself, reached as an application reaches it: through the
// board record of the staged grabcore stand-in (Fg_Init with the applet) over kelrt and the
// simulated board, and through the applet's Info export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "StandInApplet.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"
#include "outside/ParameterInfoNode.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {
namespace {

// Unit text that the microsecond-valued nodes of the fixed tree are expected to carry. It is
// compared through Text as a std::string, so every byte must match exactly.
constexpr const char* kMicroseconds = "\xB5s";

// Reads a field of a node at its byte offset, as a reader that knows only the layout does.
template <typename T>
T At(const void* node, std::size_t offset) {
  T value;
  // memcpy copies the bytes instead of casting the address, so a field at any offset is read
  // without alignment or type-aliasing requirements. T must be trivially copyable, as every type
  // read here is: 32- and 64-bit integers, doubles and pointers.
  std::memcpy(&value, static_cast<const unsigned char*>(node) + offset, sizeof value);
  return value;
}

std::string Text(const char* text) {
  // A null text becomes the marker "<null>". String comparisons and failure messages then work on
  // absent labels, names and units instead of dereferencing null.
  return text != nullptr ? text : "<null>";
}

// Changes the current directory for a scope.
class CurrentDirectory {
 public:
  // Saves the current directory before changing to path. If getcwd fails, for example on a path
  // longer than the 4096-byte buffer, the destructor returns to "/" instead.
  explicit CurrentDirectory(const std::string& path) {
    char buffer[4096];
    previous_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
    EXPECT_EQ(0, chdir(path.c_str()));
  }
  // Restores the saved directory at scope end. A failing ASSERT that leaves the test body early
  // therefore still puts later tests back where they started.
  ~CurrentDirectory() { EXPECT_EQ(0, chdir(previous_.c_str())); }

 private:
  // Directory to return to, set once in the constructor.
  std::string previous_;
};

// A board opened with the applet, switches set for the creation only.
class AppletRecord : public ::testing::Test {
 protected:
  // Frees the record only when open() succeeded. It then clears the three switches, so a switch
  // set by one test cannot change the record that another test opens; unsetenv of a name that is
  // not set does nothing.
  void TearDown() override {
    if (record_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(record_));
    }
    unsetenv("VEXA_ENABLE_DRA");
    unsetenv("VEXA_ENABLE_DFKA");
    unsetenv("__VEXA_FORCE_EXTERNAL_KEL");
  }

  // Opens the record and keeps it in record_ for TearDown. Switches such as VEXA_ENABLE_DRA must
  // be set before this call, since they are meant to act at creation only.
  Fg_Struct* open() {
    // The tree as built: the start-up defaults, which move bounds that follow other
    // parameters, are left out (flags bit 0).
    record_ = Fg_InitEx("Grabmono", 0, 1);
    // On failure the last error is read with a null handle, because there is no record to ask.
    EXPECT_NE(nullptr, record_) << Fg_getLastErrorNumber(nullptr);
    return record_;
  }

  ParameterInfoNode* tree() {
    // Fg_getParameterInfo for port 0 answers the newest root. roots() follows the older ones from
    // it, and every field is read through At by byte offset.
    return reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(record_, 0));
  }

  // The roots of port 0, newest first.
  std::vector<const ParameterInfoNode*> roots() {
    // Follows the pointer at offset 80 from each root to the next older root until it is null, so
    // the list starts with the newest root. The pointer at offset 88 goes the other way, as
    // TreeHoldsEveryFieldOfEveryNodeAtItsOffset checks.
    std::vector<const ParameterInfoNode*> found;
    for (const ParameterInfoNode* root = tree(); root != nullptr;
         root = At<const ParameterInfoNode*>(root, 80)) {
      found.push_back(root);
    }
    return found;
  }

  const ParameterInfoNode* root(const std::string& label) {
    // Linear search of the roots by the label at offset 8. The newest root with that label wins,
    // and nullptr means that no root has it.
    for (const ParameterInfoNode* node : roots()) {
      if (Text(At<const char*>(node, 8)) == label) return node;
    }
    return nullptr;
  }

  std::string xml() {
    std::uint64_t size = 0;
    EXPECT_EQ(0, Fg_getParameterInfoXML(record_, 0, nullptr, &size));
    std::string text(size, '\0');
    EXPECT_EQ(0, Fg_getParameterInfoXML(record_, 0, &text[0], &size));
    text.resize(size > 0 ? size - 1 : 0);
    return text;
  }

  // Null until open() runs; TearDown frees it only when it was set.
  Fg_Struct* record_ = nullptr;
};

// Reads a category's children: a 32-bit count at offset 40 and, at offset 48, a pointer to an
// array of that many node pointers. A count of 0 gives an empty list without reading the array.
std::vector<const ParameterInfoNode*> Children(const ParameterInfoNode* category) {
  std::vector<const ParameterInfoNode*> children;
  const auto count = At<std::int32_t>(category, 40);
  const auto array = At<const ParameterInfoNode* const*>(category, 48);
  for (std::int32_t i = 0; i < count; ++i) children.push_back(array[i]);
  return children;
}

// Every node below a category, depth first in child order, with its parent.
void Walk(const ParameterInfoNode* category,
          std::vector<std::pair<const ParameterInfoNode*, const ParameterInfoNode*>>* nodes) {
  // Pushes each child with its parent before descending, so the order is depth-first preorder.
  for (const ParameterInfoNode* child : Children(category)) {
    nodes->push_back({child, category});
    // Only kind 0 nodes, the categories, are descended into. Other kinds use offsets 40 and 48 for
    // their values, not for a child count and array.
    if (At<std::int32_t>(child, 0) == 0) Walk(child, nodes);
  }
}

// Name and id of one registered parameter, as the registry is expected to answer them at the
// entry's index.
struct SdkEntry {
  const char* name;
  std::int32_t id;
};

// The applet's own parameters in index order.
const SdkEntry kSdkEntries[] = {
    {"FG_TIMEOUT", 600},
    {"FG_APPLET_VERSION", 24020},
    {"FG_APPLET_REVISION", 24030},
    {"FG_APPLET_ID", 24010},
    {"FG_APPLET_BUILD_TIME", 24011},
    {"FG_KEL_FILE", 24108},
    {"FG_DMASTATUS", 24092},
    {"FG_CAMSTATUS", 2000},
    {"FG_CAMSTATUS_EXTENDED", 2050},
    {"FG_SYSTEMMONITOR_FPGA_TEMPERATURE", 200341},
    {"FG_SYSTEMMONITOR_FPGA_VCC_INT", 200342},
    {"FG_SYSTEMMONITOR_FPGA_VCC_AUX", 200343},
    {"FG_SYSTEMMONITOR_FPGA_VCC_BRAM", 200372},
    {"FG_SYSTEMMONITOR_CURRENT_LINK_SPEED", 200374},
    {"FG_SYSTEMMONITOR_PCIE_TRAINED_PAYLOAD_SIZE", 200377},
    {"FG_SYSTEMMONITOR_PCIE_TRAINED_REQUEST_SIZE", 200458},
    {"FG_SYSTEMMONITOR_FPGA_DNA_LOW", 200454},
    {"FG_SYSTEMMONITOR_FPGA_DNA_HIGH", 200455},
    {"FG_SYSTEMMONITOR_CHANNEL_CURRENT", 200350},
    {"FG_SYSTEMMONITOR_CHANNEL_VOLTAGE", 200351},
    {"FG_CXP_DEBUG_PORT", 200456},
    {"FG_SYSTEMMONITOR_EXTERNAL_POWER", 200457},
    {"FG_SYSTEMMONITOR_POWER_OVER_CXP_STATE", 200459},
    {"FG_SYSTEMMONITOR_NOT_IN_TABLE_8B10B_ERROR", 200460},
    {"FG_SYSTEMMONITOR_DISPARITY_8B_10B_ERROR", 200461},
    {"FG_SYSTEMMONITOR_BYTE_ALIGNMENT_8B_10B_LOCKED", 200462},
    {"FG_SYSTEMMONITOR_PORT_BIT_RATE", 200463},
    {"FG_TRANSFER_LEN", 5210},
    {"FG_NR_OF_PROCESSES", 3070},
    {"FG_NR_OF_DMAS", 3050},
    {"FG_NR_OF_CAMS", 3060},
    {"FG_DMA_PORT", 3080},
    {"FG_CAM_PORT", 3090},
    {"FG_APC_STOP_TIMEOUT", 601},
    {"FG_GENTL_INFO_VERSION", 910000},
    {"FG_GENTL_INFO_IGNOREFGFORMAT", 910001},
    {"FG_PIXELFORMAT", 200368},
    {"FG_CXP_TRIGGER_PACKET_MODE", 200369},
    {"FG_CXP_STATUS", 200450},
    {"FG_TRIGGER_EVENT_COUNT", 200451},
    {"FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", 200452},
    {"FG_TRIGGER_WAVE_VIOLATION", 200453},
    {"FG_DEBUGSOURCE", 900001},
    {"FG_DEBUGSOURCENAME", 900006},
    {"FG_DEBUGINENABLE", 900002},
    {"FG_DEBUGFILE", 900000},
    {"FG_DEBUGINSERT", 900003},
    {"FG_DEBUGWRITEPIXEL", 900010},
    {"FG_DEBUGWRITEFLAG", 900011},
    {"FG_DEBUGOUTENABLE", 900004},
    {"FG_DEBUGOUTXPOS", 900007},
    {"FG_DEBUGOUTYPOS", 900008},
    {"FG_DEBUGOUTPIXEL", 900009},
    {"FG_DEBUGREADY", 900012},
    {"FG_DEBUGSAVECONFIG", 900013},
    {"FG_WIDTH", 100},
    {"FG_HEIGHT", 200},
    {"FG_XOFFSET", 300},
    {"FG_YOFFSET", 400},
    {"FG_FILLLEVEL", 110086},
    {"FG_OVERFLOW", 110087},
    {"FG_FORMAT", 700},
    {"FG_BITALIGNMENT", 4010},
    {"FG_PIXELDEPTH", 4000},
    {"FG_CUSTOM_BIT_SHIFT_RIGHT", 200396},
    {"FG_CAMERASIMULATOR_ENABLE", 30099},
    {"FG_CAMERASIMULATOR_WIDTH", 30102},
    {"FG_CAMERASIMULATOR_LINE_GAP", 30105},
    {"FG_CAMERASIMULATOR_HEIGHT", 200322},
    {"FG_CAMERASIMULATOR_FRAME_GAP", 200325},
    {"FG_CAMERASIMULATOR_PATTERN", 200326},
    {"FG_CAMERASIMULATOR_PATTERN_OFFSET", 200356},
    {"FG_CAMERASIMULATOR_ROLL", 200327},
    {"FG_CAMERASIMULATOR_SELECT_MODE", 200328},
    {"FG_CAMERASIMULATOR_PIXEL_FREQUENCY", 30106},
    {"FG_CAMERASIMULATOR_LINERATE", 200329},
    {"FG_CAMERASIMULATOR_FRAMERATE", 200352},
    {"FG_CAMERASIMULATOR_TRIGGER_MODE", 200355},
    {"FG_CAMERASIMULATOR_ACTIVE", 30101},
    {"FG_CAMERASIMULATOR_PASSIVE", 30100},
    {"FG_AREATRIGGERMODE", 300200},
    {"FG_TRIGGERSTATE", 300201},
    {"FG_TRIGGER_FRAMESPERSECOND", 90},
    {"FG_TRIGGER_EXCEEDED_PERIOD_LIMITS", 300202},
    {"FG_TRIGGER_EXCEEDED_PERIOD_LIMITS_CLEAR", 300203},
    {"FG_TRIGGERIN_DEBOUNCE", 300204},
    {"FG_GPI", 140100},
    {"FG_FRONT_GPI", 200382},
    {"FG_TRIGGERIN_SRC", 8110},
    {"FG_TRIGGERIN_POLARITY", 8116},
    {"FG_TRIGGERIN_DOWNSCALE", 300205},
    {"FG_TRIGGERIN_DOWNSCALE_PHASE", 300206},
    {"FG_SENDSOFTWARETRIGGER", 8800},
    {"FG_SOFTWARETRIGGER_IS_BUSY", 110075},
    {"FG_SOFTWARETRIGGER_QUEUE_FILLLEVEL", 8802},
    {"FG_TRIGGERIN_STATS_SOURCE", 200398},
    {"FG_TRIGGERIN_STATS_POLARITY", 200399},
    {"FG_TRIGGERIN_STATS_PULSECOUNT", 300207},
    {"FG_TRIGGERIN_STATS_PULSECOUNT_CLEAR", 300208},
    {"FG_TRIGGERIN_STATS_FREQUENCY", 300209},
    {"FG_TRIGGERIN_STATS_MINFREQUENCY", 300210},
    {"FG_TRIGGERIN_STATS_MAXFREQUENCY", 300211},
    {"FG_TRIGGERIN_STATS_MINMAXFREQUENCY_CLEAR", 300212},
    {"FG_TRIGGER_MULTIPLY_PULSES", 300213},
    {"FG_TRIGGERQUEUE_MODE", 300214},
    {"FG_TRIGGERQUEUE_FILLLEVEL", 300215},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", 300216},
    {"FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", 300217},
    {"FG_TRIGGER_PULSEFORMGEN0_DELAY", 300218},
    {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", 300219},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", 300220},
    {"FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", 300221},
    {"FG_TRIGGER_PULSEFORMGEN1_DELAY", 300222},
    {"FG_TRIGGER_PULSEFORMGEN1_WIDTH", 300223},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", 300224},
    {"FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", 300225},
    {"FG_TRIGGER_PULSEFORMGEN2_DELAY", 300226},
    {"FG_TRIGGER_PULSEFORMGEN2_WIDTH", 300227},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", 300228},
    {"FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", 300229},
    {"FG_TRIGGER_PULSEFORMGEN3_DELAY", 300230},
    {"FG_TRIGGER_PULSEFORMGEN3_WIDTH", 300231},
    {"FG_TRIGGERCAMERA_OUT_SELECT", 200338},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_0", 200392},
    {"FG_TRIGGEROUT_SELECT_FRONT_GPO_1", 200393},
    {"FG_TRIGGEROUT_STATS_SOURCE", 300236},
    {"FG_TRIGGEROUT_STATS_PULSECOUNT", 300237},
    {"FG_TRIGGEROUT_STATS_PULSECOUNT_CLEAR", 300238},
    {"FG_MISSING_CAMERA_FRAME_RESPONSE", 300248},
    {"FG_MISSING_CAMERA_FRAME_RESPONSE_CLEAR", 300249},
};

// Checks the 130 registered parameters both ways, index to name and id and name back to id. The
// last error must stay 0 after each good look-up.
TEST_F(AppletRecord, RegistryHoldsTheSdkParametersInTableOrder) {
  ASSERT_NE(nullptr, open());
  // Exactly 130, the bound the loop also uses to index kSdkEntries, so a longer registry needs a
  // longer table too.
  ASSERT_EQ(130, Fg_getNrOfParameter(record_));
  for (std::int32_t index = 0; index < 130; ++index) {
    const SdkEntry& entry = kSdkEntries[index];
    SCOPED_TRACE(entry.name);
    EXPECT_STREQ(entry.name, Fg_getParameterName(record_, index));
    EXPECT_EQ(entry.id, Fg_getParameterId(record_, index));
    EXPECT_EQ(entry.id, Fg_getParameterIdByName(record_, entry.name));
    EXPECT_EQ(0, Fg_getLastErrorNumber(record_));
  }
  // Name look-up is exact. Null, empty, a lowercase spelling and a trailing space all miss, answer
  // -2070 and leave -2070 as the last error.
  for (const char* name : {static_cast<const char*>(nullptr), "", "fg_timeout", "FG_TIMEOUT "}) {
    SCOPED_TRACE(Text(name));
    EXPECT_EQ(-2070, Fg_getParameterIdByName(record_, name));
    EXPECT_EQ(-2070, Fg_getLastErrorNumber(record_));
  }
  // Index 130 is one past the end and -1 is below the start. The name look-up answers nullptr
  // there, the id look-up -2070.
  EXPECT_EQ(nullptr, Fg_getParameterName(record_, 130));
  EXPECT_EQ(-2070, Fg_getParameterId(record_, -1));
}

// The Grabmono design's registers of its own (besides the board's firmware registers).
struct RegisterCase {
  // Register name without the DRA_ prefix that the registry puts in front of it.
  const char* name;
  // Register address. The DRA parameter id is 1000000 plus it; for example 0x8030 (32816) gives
  // 1032816.
  std::uint32_t address;
  // Bit width. Above 32 the node is kind 9 with 64-bit bounds, otherwise kind 1 with 32-bit
  // bounds.
  std::int32_t width;
  // Writable registers are expected with access 7 in their node, read-only ones with 1.
  bool writable;
};
// The design's own registers in file order. The test expects them as the last seven DRA
// parameters, in this order.
const RegisterCase kOwnRegisters[] = {
    {"GrabmonoEnable", 0x8000, 1, true},      {"GrabmonoPixelShift", 0x8008, 12, true},
    {"GrabmonoImageWidth", 0x8010, 32, true}, {"GrabmonoFrameCounter", 0x8018, 32, false},
    {"GrabmonoDmaAddress", 0x8020, 40, true}, {"GrabmonoTimestamp", 0x8028, 64, false},
    {"GrabmonoScratch", 0x8030, 64, true},
};

// With VEXA_ENABLE_DRA set before the open, the registry grows past the 130 fixed parameters by
// one DRA_ parameter per register. A new root lists them as its children.
TEST_F(AppletRecord, DirectRegisterAccessRegistersEveryDesignRegister) {
  setenv("VEXA_ENABLE_DRA", "1", 1);
  ASSERT_NE(nullptr, open());
  const std::int32_t count = Fg_getNrOfParameter(record_);
  // More than 137 parameters: the seven own registers plus at least one firmware register of the
  // board.
  ASSERT_GT(count, 130 + 7);
  // Register-number order is the design's file order: the board's firmware registers, then
  // the design's own, last.
  const std::int32_t firstOwn = count - 7;
  // Collects the ids. A set as large as the number of DRA parameters proves that no two of them
  // share an id.
  std::set<std::int32_t> ids;
  for (std::int32_t index = 130; index < count; ++index) {
    const std::string name = Text(Fg_getParameterName(record_, index));
    EXPECT_EQ(0u, name.rfind("DRA_", 0)) << name;
    const std::int32_t id = Fg_getParameterId(record_, index);
    // Above 1000000, the base that DRA ids add register addresses to, so they stay apart from
    // every id in kSdkEntries, all of which are below it.
    EXPECT_GT(id, 1000000) << name;
    EXPECT_EQ(id, Fg_getParameterIdByName(record_, name.c_str()));
    ids.insert(id);
  }
  EXPECT_EQ(static_cast<std::size_t>(count - 130), ids.size());

  const ParameterInfoNode* category = root("Direct Register Access");
  ASSERT_NE(nullptr, category);
  // The DRA category is created after the fixed tree, so it must be the newest root that tree()
  // answers.
  EXPECT_EQ(category, tree()) << "the newest root";
  const std::vector<const ParameterInfoNode*> nodes = Children(category);
  // One child per DRA parameter, in the same order as their indices from 130. That lets index -
  // 130 pick a register's node.
  ASSERT_EQ(static_cast<std::size_t>(count - 130), nodes.size());
  for (std::size_t i = 0; i < 7; ++i) {
    const RegisterCase& expected = kOwnRegisters[i];
    SCOPED_TRACE(expected.name);
    const std::string name = std::string("DRA_") + expected.name;
    const std::int32_t index = firstOwn + static_cast<std::int32_t>(i);
    EXPECT_EQ(name, Text(Fg_getParameterName(record_, index)));
    EXPECT_EQ(static_cast<std::int32_t>(1000000 + expected.address),
              Fg_getParameterId(record_, index));
    const ParameterInfoNode* node = nodes[static_cast<std::size_t>(index - 130)];
    // Kind 9 for registers wider than 32 bits, 1 otherwise.
    EXPECT_EQ(expected.width > 32 ? 9 : 1, At<std::int32_t>(node, 0));
    // The label is the bare register name with its width in parentheses, for example
    // "GrabmonoPixelShift (12)". The registered name with its DRA_ prefix sits at offset 16.
    EXPECT_EQ(std::string(expected.name) + " (" + std::to_string(expected.width) + ")",
              Text(At<const char*>(node, 8)));
    EXPECT_EQ(name, Text(At<const char*>(node, 16)));
    EXPECT_EQ(expected.writable ? 7u : 1u, At<std::uint32_t>(node, 24));
    // The attribute at 28 and the word at 32 are 1 for every DRA node.
    EXPECT_EQ(1u, At<std::uint32_t>(node, 28));
    EXPECT_EQ(1u, At<std::uint32_t>(node, 32));
    EXPECT_EQ(static_cast<std::int32_t>(1000000 + expected.address), At<std::int32_t>(node, 36));
    // DRA nodes carry no unit pointer, unlike the fixed parameters, whose unit is at least an
    // empty string.
    EXPECT_EQ(nullptr, At<const char*>(node, 112)) << "no unit";
    if (expected.width > 32) {
      // A 64-bit width takes ~0, since shifting a 64-bit 1 by 64 is undefined. A 40-bit width
      // gives (1 << 40) - 1 = 0xFFFFFFFFFF.
      const std::uint64_t maximum =
          expected.width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << expected.width) - 1;
      // 64-bit layout: minimum, maximum and step at offsets 40, 48 and 56.
      EXPECT_EQ(0u, At<std::uint64_t>(node, 40));
      EXPECT_EQ(maximum, At<std::uint64_t>(node, 48));
      EXPECT_EQ(1u, At<std::uint64_t>(node, 56));
    } else {
      // The same guard for 32-bit bounds: width 32 takes 0xFFFFFFFF directly, width 12 gives (1 <<
      // 12) - 1 = 4095.
      const std::uint32_t maximum =
          expected.width == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << expected.width) - 1;
      // 32-bit layout: the same three fields packed at 40, 44 and 48.
      EXPECT_EQ(0u, At<std::uint32_t>(node, 40));
      EXPECT_EQ(maximum, At<std::uint32_t>(node, 44));
      EXPECT_EQ(1u, At<std::uint32_t>(node, 48));
    }
  }
  // Spot checks with literal numbers, so an error shared by the loop's formula and the code under
  // test cannot hide: PixelShift (12 bits, max 4095) and DmaAddress (40 bits).
  EXPECT_EQ(4095u, At<std::uint32_t>(nodes[static_cast<std::size_t>(firstOwn + 1 - 130)], 44));
  EXPECT_EQ(0xFFFFFFFFFFull,
            At<std::uint64_t>(nodes[static_cast<std::size_t>(firstOwn + 4 - 130)], 48));

  // A DRA_ set, then get, goes through the board's register file.
  const std::int32_t scratch = Fg_getParameterIdByName(record_, "DRA_GrabmonoScratch");
  // A full 64-bit value, so a set or get that kept only 32 bits would show. Set and get use the
  // same type code.
  const std::uint64_t written = 0xFEEDFACECAFEBEEFull;
  EXPECT_EQ(0, Fg_setParameterWithType(record_, scratch, &written, 0, 4));
  std::uint64_t stored = 0;
  // Peeks board 0's register directly, so the check does not rest on the applet's own get. Then
  // the get must give back the same value.
  EXPECT_EQ(0, VexaSimPeekRegister(0, 0x8030, &stored));
  EXPECT_EQ(written, stored);
  std::uint64_t read = 0;
  EXPECT_EQ(0, Fg_getParameterWithType(record_, scratch, &read, 0, 4));
  EXPECT_EQ(written, read);
}

// A hardware image of the tests' own, opened as the file Grabmono.kel: no registers, and
// events of several kinds.
constexpr const char* kVariantDesign =
    "design GrabmonoVariant\n"
    "boards TB-1200-CXP12-x1\n"
    "event FirstEvent 0x10\n"
    "event SecondEvent 0x11 kind=2\n"
    "event ThirdEvent 0x12\n"
    "event FourthEvent 0x13 kind=0\n"
    "event FifthEvent 0x14 kind=1\n"
    "event SixthEvent 0x15\n";

// The directory change and __VEXA_FORCE_EXTERNAL_KEL come before open(), because the test expects
// the Grabmono.kel in the current directory to be the image opened. inFolder lives until the test
// body ends.
TEST_F(AppletRecord, VariantImageWithoutRegistersAndWithEventsOfSeveralKinds) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "Grabmono.kel", kVariantDesign);
  CurrentDirectory inFolder(folder.Path());
  setenv("__VEXA_FORCE_EXTERNAL_KEL", "", 1);
  // "On" rather than "1": the test expects this spelling to enable DRA too, since the DRA category
  // still appears.
  setenv("VEXA_ENABLE_DRA", "On", 1);
  ASSERT_NE(nullptr, open());
  // An image without registers adds no DRA parameter. The count stays 130 and the category's child
  // count at offset 40 is 0.
  EXPECT_EQ(130, Fg_getNrOfParameter(record_));
  const ParameterInfoNode* category = root("Direct Register Access");
  ASSERT_NE(nullptr, category);
  EXPECT_EQ(0, At<std::int32_t>(category, 40));

  struct EventCase {
    const char* name;
    std::uint64_t mask;  // 0: not the applet's event
  };
  // Masks follow the event's position in the file, 1 << index, and only for events with no kind or
  // kind=1. FirstEvent (index 0) gets 1, ThirdEvent (2) gets 4, FifthEvent (4) gets 16 and
  // SixthEvent (5) gets 32, while the kind=2 and kind=0 events get 0.
  const EventCase events[] = {{"FirstEvent", 1},  {"SecondEvent", 0}, {"ThirdEvent", 4},
                              {"FourthEvent", 0}, {"FifthEvent", 16}, {"SixthEvent", 32}};
  for (const EventCase& event : events) {
    SCOPED_TRACE(event.name);
    EXPECT_EQ(event.mask, Fg_getEventMask(record_, event.name));
    // The name look-up from a mask is the reverse mapping, so it is checked only for events that
    // have a mask.
    if (event.mask != 0) {
      EXPECT_STREQ(event.name, Fg_getEventName(record_, event.mask));
    }
  }
  // Masks 2 and 8 fall on the positions of the two events without a mask and name nothing.
  EXPECT_EQ(nullptr, Fg_getEventName(record_, 2));
  EXPECT_EQ(nullptr, Fg_getEventName(record_, 8));
  // A mask with two bits set names nothing either; names are only found for a single bit.
  EXPECT_EQ(nullptr, Fg_getEventName(record_, 1 | 4));
  // Event names match case-sensitively.
  EXPECT_EQ(0u, Fg_getEventMask(record_, "firstevent"));
}

// The design's own events: two named events with masks 1 and 2. DebugInjectDone and
// PortPowerChanged answer 0, and mask 4 names nothing.
TEST_F(AppletRecord, EventsOfTheGrabmonoDesign) {
  ASSERT_NE(nullptr, open());
  EXPECT_EQ(1u, Fg_getEventMask(record_, "CameraFrameLost"));
  EXPECT_EQ(2u, Fg_getEventMask(record_, "TriggerQueueOverflow"));
  EXPECT_EQ(0u, Fg_getEventMask(record_, "DebugInjectDone"));
  EXPECT_EQ(0u, Fg_getEventMask(record_, "PortPowerChanged"));
  EXPECT_STREQ("TriggerQueueOverflow", Fg_getEventName(record_, 2));
  EXPECT_EQ(nullptr, Fg_getEventName(record_, 4));
}

// The fixed tree in creation order. Integers: min, max and step (kind 1 and 9; for kind 8 the
// count as step); doubles: min, max and step (kind 6; min and max of kind 8).
struct ExpectedNode {
  // Nesting level, 0 for roots. It is compared only for categories, at offset 96.
  std::int32_t depth;
  // Node kind as read at offset 0; 0 is a category. The kind selects which value fields the switch
  // compares.
  std::int32_t kind;
  const char* label;
  // Registered name. It is null for categories, whose name pointer is expected null.
  const char* name;
  // Integer bounds for kinds 1 and 9. For kind 8 only step is used, as the count expected at
  // offset 56.
  std::uint64_t min, max, step;
  // Double bounds for kind 6. Kind 8 uses minimum and maximum and expects the minimum again at
  // offset 64.
  double minimum, maximum, increment;
  // Expected words at offsets 24 and 28.
  std::uint32_t access;
  std::uint32_t attribute;
  // Unit text, an empty string when the parameter has none, because parameter nodes are expected
  // never to carry a null unit.
  const char* unit;
  // Number of entries of an enumeration (kind 3).
  std::int32_t entries;
  // Text of a kind 5 node, read through the pointer at offset 48.
  const char* text;
};
// One row per node in creation order: each root, oldest first, followed by its nodes depth first,
// exactly the order the test rebuilds.
const ExpectedNode kFixedTree[] = {
    {0, 0, "CoaXPress", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 3, "Pixel Format", "FG_PIXELFORMAT", 0, 0, 0, 0, 0, 0, 7, 1, "", 5, nullptr},
    {1, 3, "CXP Trigger Packet Mode", "FG_CXP_TRIGGER_PACKET_MODE", 0, 0, 0, 0, 0, 0, 7, 1, "", 2,
     nullptr},
    {1, 1, "CXP Status", "FG_CXP_STATUS", 0, 255, 1, 0, 0, 0, 1, 1, "", 0, nullptr},
    {1, 1, "Trigger Event Count", "FG_TRIGGER_EVENT_COUNT", 0, 1048575, 1, 0, 0, 0, 1, 1, "", 0,
     nullptr},
    {1, 1, "Trigger Ackknowledgement Count", "FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", 0, 1048575, 1, 0,
     0, 0, 1, 1, "", 0, nullptr},
    {1, 1, "Trigger Wave Violation", "FG_TRIGGER_WAVE_VIOLATION", 0, 1048575, 1, 0, 0, 0, 1, 1, "",
     0, nullptr},
    {0, 0, "ROI", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 1, "Width", "FG_WIDTH", 8, 65536, 8, 0, 0, 0, 3, 2, "pixel", 0, nullptr},
    {1, 1, "Height", "FG_HEIGHT", 1, 65535, 1, 0, 0, 0, 3, 2, "pixel", 0, nullptr},
    {1, 1, "XOffset", "FG_XOFFSET", 0, 65528, 8, 0, 0, 0, 3, 2, "pixel", 0, nullptr},
    {1, 1, "YOffset", "FG_YOFFSET", 0, 65534, 1, 0, 0, 0, 3, 2, "pixel", 0, nullptr},
    {0, 0, "Synchronisation", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 0, "Trigger Input", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 0, "External", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {3, 6, "Input Debounce", "FG_TRIGGERIN_DEBOUNCE", 0, 0, 0, 0.009600000000000001,
     0.6048000000000001, 0.009600000000000001, 7, 1, kMicroseconds, 0, nullptr},
    {3, 1, "Digital Input at GPI", "FG_GPI", 0, 255, 1, 0, 0, 0, 1, 1, "", 0, nullptr},
    {3, 1, "Digital Input at Front GPI", "FG_FRONT_GPI", 0, 15, 1, 0, 0, 0, 1, 1, "", 0, nullptr},
    {3, 3, "Source", "FG_TRIGGERIN_SRC", 0, 0, 0, 0, 0, 0, 7, 1, "", 4, nullptr},
    {3, 3, "Polarity", "FG_TRIGGERIN_POLARITY", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {3, 1, "Input Downscale", "FG_TRIGGERIN_DOWNSCALE", 1, 2147483647, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {3, 1, "Downscale Phase", "FG_TRIGGERIN_DOWNSCALE_PHASE", 0, 0xFFFFFFFEu, 1, 0, 0, 0, 7, 2, "",
     0, nullptr},
    {2, 0, "Software Trigger", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {3, 1, "Send Pulses", "FG_SENDSOFTWARETRIGGER", 1, 1, 1, 0, 0, 0, 7, 2, "pulses", 0, nullptr},
    {3, 3, "Software Trigger Busy", "FG_SOFTWARETRIGGER_IS_BUSY", 0, 0, 0, 0, 0, 0, 1, 1, "", 2,
     nullptr},
    {3, 1, "Software Trigger Queue Filllevel", "FG_SOFTWARETRIGGER_QUEUE_FILLLEVEL", 0, 2040, 1, 0,
     0, 0, 1, 2, "pulses", 0, nullptr},
    {2, 0, "Statistics", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {3, 3, "Statistics Source", "FG_TRIGGERIN_STATS_SOURCE", 0, 0, 0, 0, 0, 0, 7, 1, "", 4,
     nullptr},
    {3, 3, "Statistics Polarity", "FG_TRIGGERIN_STATS_POLARITY", 0, 0, 0, 0, 0, 0, 7, 1, "", 2,
     nullptr},
    {3, 1, "Input Pulses", "FG_TRIGGERIN_STATS_PULSECOUNT", 0, 65535, 1, 0, 0, 0, 1, 1, "pulses", 0,
     nullptr},
    {3, 3, "Clear Pulse Count", "FG_TRIGGERIN_STATS_PULSECOUNT_CLEAR", 0, 0, 0, 0, 0, 0, 7, 1, "",
     1, nullptr},
    {3, 6, "Current Frequency", "FG_TRIGGERIN_STATS_FREQUENCY", 0, 0, 0, 0.0, 312500000.0,
     2.220446049250313e-16, 1, 1, "Hz", 0, nullptr},
    {3, 6, "Minimum Frequency", "FG_TRIGGERIN_STATS_MINFREQUENCY", 0, 0, 0, 0.0, 312500000.0,
     2.220446049250313e-16, 1, 1, "Hz", 0, nullptr},
    {3, 6, "Maximum Frequency", "FG_TRIGGERIN_STATS_MAXFREQUENCY", 0, 0, 0, 0.0, 312500000.0,
     2.220446049250313e-16, 1, 1, "Hz", 0, nullptr},
    {3, 3, "Clear MinMax Frequency", "FG_TRIGGERIN_STATS_MINMAXFREQUENCY_CLEAR", 0, 0, 0, 0, 0, 0,
     7, 1, "", 1, nullptr},
    {1, 0, "Sequencer", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 1, "Upscale Trigger Pulses", "FG_TRIGGER_MULTIPLY_PULSES", 1, 65535, 1, 0, 0, 0, 7, 1, "",
     0, nullptr},
    {1, 0, "Queue", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 3, "Queue Mode", "FG_TRIGGERQUEUE_MODE", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {2, 1, "Filllevel", "FG_TRIGGERQUEUE_FILLLEVEL", 0, 2040, 1, 0, 0, 0, 1, 1, "pulses", 0,
     nullptr},
    {1, 0, "Pulse Form Generator 0", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 1, "Downscale", "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", 1, 7, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 1, "Phase", "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", 0, 6, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 6, "Delay", "FG_TRIGGER_PULSEFORMGEN0_DELAY", 0, 0, 0, 0.0, 34000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {2, 6, "Signal Width", "FG_TRIGGER_PULSEFORMGEN0_WIDTH", 0, 0, 0, 1.0, 68000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {1, 0, "Pulse Form Generator 1", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 1, "Downscale", "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", 1, 7, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 1, "Phase", "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", 0, 6, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 6, "Delay", "FG_TRIGGER_PULSEFORMGEN1_DELAY", 0, 0, 0, 0.0, 34000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {2, 6, "Signal Width", "FG_TRIGGER_PULSEFORMGEN1_WIDTH", 0, 0, 0, 1.0, 68000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {1, 0, "Pulse Form Generator 2", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 1, "Downscale", "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", 1, 7, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 1, "Phase", "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", 0, 6, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 6, "Delay", "FG_TRIGGER_PULSEFORMGEN2_DELAY", 0, 0, 0, 0.0, 34000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {2, 6, "Signal Width", "FG_TRIGGER_PULSEFORMGEN2_WIDTH", 0, 0, 0, 1.0, 68000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {1, 0, "Pulse Form Generator 3", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 1, "Downscale", "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", 1, 7, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 1, "Phase", "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", 0, 6, 1, 0, 0, 0, 7, 2, "", 0,
     nullptr},
    {2, 6, "Delay", "FG_TRIGGER_PULSEFORMGEN3_DELAY", 0, 0, 0, 0.0, 34000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {2, 6, "Signal Width", "FG_TRIGGER_PULSEFORMGEN3_WIDTH", 0, 0, 0, 1.0, 68000000.0, 0.0032, 7, 1,
     kMicroseconds, 0, nullptr},
    {1, 0, "Camera Out Signal Mapping", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 3, "Camera Trigger Out Mapping", "FG_TRIGGERCAMERA_OUT_SELECT", 0, 0, 0, 0, 0, 0, 7, 1, "",
     26, nullptr},
    {1, 0, "Digital Output", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 0, "Statistics", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {3, 3, "Trigger Exceeded Period Limits", "FG_TRIGGER_EXCEEDED_PERIOD_LIMITS", 0, 0, 0, 0, 0, 0,
     1, 1, "", 2, nullptr},
    {3, 3, "Clear Exceeded Period Limits Register", "FG_TRIGGER_EXCEEDED_PERIOD_LIMITS_CLEAR", 0, 0,
     0, 0, 0, 0, 7, 1, "", 1, nullptr},
    {3, 3, "Source", "FG_TRIGGEROUT_STATS_SOURCE", 0, 0, 0, 0, 0, 0, 7, 1, "", 4, nullptr},
    {3, 1, "Pulse Count", "FG_TRIGGEROUT_STATS_PULSECOUNT", 0, 65535, 1, 0, 0, 0, 1, 1, "pulses", 0,
     nullptr},
    {3, 3, "Clear pulse counter", "FG_TRIGGEROUT_STATS_PULSECOUNT_CLEAR", 0, 0, 0, 0, 0, 0, 7, 1,
     "", 1, nullptr},
    {3, 3, "Missing Camera Frame Response", "FG_MISSING_CAMERA_FRAME_RESPONSE", 0, 0, 0, 0, 0, 0, 1,
     1, "", 2, nullptr},
    {3, 3, "Clear Frame Response Register", "FG_MISSING_CAMERA_FRAME_RESPONSE_CLEAR", 0, 0, 0, 0, 0,
     0, 7, 1, "", 1, nullptr},
    {2, 3, "Output Front GPO 0", "FG_TRIGGEROUT_SELECT_FRONT_GPO_0", 0, 0, 0, 0, 0, 0, 7, 1, "", 26,
     nullptr},
    {2, 3, "Output Front GPO 1", "FG_TRIGGEROUT_SELECT_FRONT_GPO_1", 0, 0, 0, 0, 0, 0, 7, 1, "", 26,
     nullptr},
    {1, 3, "Area Trigger Mode", "FG_AREATRIGGERMODE", 0, 0, 0, 0, 0, 0, 7, 1, "", 3, nullptr},
    {1, 3, "Trigger State", "FG_TRIGGERSTATE", 0, 0, 0, 0, 0, 0, 7, 1, "", 3, nullptr},
    {1, 6, "Frames/Sec", "FG_TRIGGER_FRAMESPERSECOND", 0, 0, 0, 0.07275957614183425,
     31249999.999999996, 2.220446049250313e-16, 7, 2, "Hz", 0, nullptr},
    {0, 0, "BufferStatus", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 1, "Buffer fill level", "FG_FILLLEVEL", 0, 100, 1, 0, 0, 0, 1, 1, "%", 0, nullptr},
    {1, 1, "Buffer overflow", "FG_OVERFLOW", 0, 1, 1, 0, 0, 0, 1, 1, "", 0, nullptr},
    {0, 0, "Output Format", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 3, "Output Format", "FG_FORMAT", 0, 0, 0, 0, 0, 0, 3, 1, "", 5, nullptr},
    {1, 3, "Alignment", "FG_BITALIGNMENT", 0, 0, 0, 0, 0, 0, 7, 1, "", 3, nullptr},
    {1, 1, "Pixel Depth", "FG_PIXELDEPTH", 0, 128, 1, 0, 0, 0, 1, 1, "bit", 0, nullptr},
    {1, 1, "Bit Shift Right", "FG_CUSTOM_BIT_SHIFT_RIGHT", 0, 15, 1, 0, 0, 0, 7, 2, "bit", 0,
     nullptr},
    {0, 0, "Camera Simulator", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 3, "Image Source", "FG_CAMERASIMULATOR_ENABLE", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {1, 1, "Width", "FG_CAMERASIMULATOR_WIDTH", 1, 131072, 1, 0, 0, 0, 7, 2, "pixel", 0, nullptr},
    {1, 1, "Line Gap", "FG_CAMERASIMULATOR_LINE_GAP", 0, 131072, 1, 0, 0, 0, 7, 2, "pixel", 0,
     nullptr},
    {1, 1, "Height", "FG_CAMERASIMULATOR_HEIGHT", 1, 65536, 1, 0, 0, 0, 7, 2, "pixel", 0, nullptr},
    {1, 1, "Frame Gap", "FG_CAMERASIMULATOR_FRAME_GAP", 0, 65536, 1, 0, 0, 0, 7, 2, "pixel", 0,
     nullptr},
    {1, 3, "Pattern", "FG_CAMERASIMULATOR_PATTERN", 0, 0, 0, 0, 0, 0, 7, 1, "", 3, nullptr},
    {1, 1, "Pattern Offset", "FG_CAMERASIMULATOR_PATTERN_OFFSET", 0, 255, 1, 0, 0, 0, 7, 2,
     "pixel value", 0, nullptr},
    {1, 3, "Roll", "FG_CAMERASIMULATOR_ROLL", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {1, 3, "Speed Mode", "FG_CAMERASIMULATOR_SELECT_MODE", 0, 0, 0, 0, 0, 0, 7, 1, "", 3, nullptr},
    // The start-up discovery gives the simulator's pixel frequency 2500, the bound of the design.
    {1, 6, "Pixel Frequency", "FG_CAMERASIMULATOR_PIXEL_FREQUENCY", 0, 0, 0, 0.0, 2500.0,
     2.220446049250313e-16, 7, 2, "MHz", 0, nullptr},
    // It gives the line and frame rates the bounds of the start geometry (1024 x 1024) at the
    // maximum pixel rate: R / (1024 + 8) and R / ((1024 + 8) x 1024).
    {1, 6, "Line Rate", "FG_CAMERASIMULATOR_LINERATE", 0, 0, 0, 0.1, 2.5e9 / 1032.0,
     2.220446049250313e-16, 7, 2, "Hz", 0, nullptr},
    {1, 6, "Framerate", "FG_CAMERASIMULATOR_FRAMERATE", 0, 0, 0, 0.1, 2.5e9 / (1032.0 * 1024),
     2.220446049250313e-16, 7, 2, "Hz", 0, nullptr},
    {1, 3, "Trigger Mode", "FG_CAMERASIMULATOR_TRIGGER_MODE", 0, 0, 0, 0, 0, 0, 7, 1, "", 3,
     nullptr},
    {1, 1, "Active Parts", "FG_CAMERASIMULATOR_ACTIVE", 1, 2000, 1, 0, 0, 0, 1, 1, "pixel", 0,
     nullptr},
    {1, 1, "Passive Parts", "FG_CAMERASIMULATOR_PASSIVE", 1, 2000, 1, 0, 0, 0, 1, 1, "pixel", 0,
     nullptr},
    {0, 0, "Miscellaneous", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {1, 0, "Debug", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 0, "Input", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {3, 3, "Debug Input Mode", "FG_DEBUGINENABLE", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {3, 5, "Debug File", "FG_DEBUGFILE", 0, 0, 0, 0, 0, 0, 7, 1, "", 0, ""},
    {3, 3, "Debug Insert Image", "FG_DEBUGINSERT", 0, 0, 0, 0, 0, 0, 7, 1, "", 1, nullptr},
    {3, 9, "Debug Write Pixel", "FG_DEBUGWRITEPIXEL", 0, 0x1FFFFFFFFFFFFFFull, 1, 0, 0, 0, 7, 2, "",
     0, nullptr},
    {3, 3, "Debug Write Flag", "FG_DEBUGWRITEFLAG", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {3, 3, "Debug Write Ready", "FG_DEBUGREADY", 0, 0, 0, 0, 0, 0, 1, 1, "", 2, nullptr},
    {2, 0, "Output", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {3, 3, "Debug Output Mode", "FG_DEBUGOUTENABLE", 0, 0, 0, 0, 0, 0, 1, 1, "", 2, nullptr},
    {3, 1, "Debug Output XPosition", "FG_DEBUGOUTXPOS", 8, 65536, 1, 0, 0, 0, 1, 1, "pixel", 0,
     nullptr},
    {3, 1, "Debug Output YPosition", "FG_DEBUGOUTYPOS", 1, 65535, 1, 0, 0, 0, 1, 1, "pixel", 0,
     nullptr},
    {3, 1, "Debug Output Pixel", "FG_DEBUGOUTPIXEL", 0, 0xFFFFFFFFu, 1, 0, 0, 0, 1, 2, "pixel", 0,
     nullptr},
    {2, 3, "CXP debug Port", "FG_CXP_DEBUG_PORT", 0, 0, 0, 0, 0, 0, 7, 1, "", 2, nullptr},
    {2, 1, "Debug Source", "FG_DEBUGSOURCE", 0, 10, 1, 0, 0, 0, 7, 2, "", 0, nullptr},
    {2, 5, "Debug Source Name", "FG_DEBUGSOURCENAME", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, ""},
    {2, 5, "Debug Save Config", "FG_DEBUGSAVECONFIG", 0, 0, 0, 0, 0, 0, 7, 1, "", 0, "*.mcf"},
    {1, 0, "GenTL", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
    {2, 5, "Version", "FG_GENTL_INFO_VERSION", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, ""},
    {2, 5, "IgnoreFGFormat", "FG_GENTL_INFO_IGNOREFGFORMAT", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, ""},
    {1, 1, "Timeout", "FG_TIMEOUT", 2, 2147483646, 1, 0, 0, 0, 7, 1, "seconds", 0, nullptr},
    {1, 1, "Applet version", "FG_APPLET_VERSION", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, nullptr},
    {1, 1, "Applet revision", "FG_APPLET_REVISION", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, nullptr},
    {1, 5, "Applet Id", "FG_APPLET_ID", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, ""},
    {1, 5, "Build Time", "FG_APPLET_BUILD_TIME", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, ""},
    {1, 5, "KEL file", "FG_KEL_FILE", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, "*.kel"},
    {1, 1, "DMA Status", "FG_DMASTATUS", 0, 0, 0, 0, 0, 0, 1, 1, "", 0, nullptr},
    {1, 1, "Camera Status", "FG_CAMSTATUS", 0, 1, 1, 0, 0, 0, 1, 1, "", 0, nullptr},
    {1, 1, "Camera Status Extended", "FG_CAMSTATUS_EXTENDED", 0, 255, 1, 0, 0, 0, 1, 1, "", 0,
     nullptr},
    {1, 6, "FGPA Temperature", "FG_SYSTEMMONITOR_FPGA_TEMPERATURE", 0, 0, 0, 0.0, 1000.0, 0.0, 1, 1,
     "Celsius", 0, nullptr},
    {1, 6, "FGPA Vcc Int", "FG_SYSTEMMONITOR_FPGA_VCC_INT", 0, 0, 0, -1000.0, 1000.0, 0.0, 1, 1,
     "V", 0, nullptr},
    {1, 6, "FGPA Vcc Aux", "FG_SYSTEMMONITOR_FPGA_VCC_AUX", 0, 0, 0, -1000.0, 1000.0, 0.0, 1, 1,
     "V", 0, nullptr},
    {1, 6, "FGPA Vcc BRAM", "FG_SYSTEMMONITOR_FPGA_VCC_BRAM", 0, 0, 0, -1000.0, 1000.0, 0.0, 1, 1,
     "V", 0, nullptr},
    {1, 6, "Current Link Speed", "FG_SYSTEMMONITOR_CURRENT_LINK_SPEED", 0, 0, 0, 0.0, 1000.0, 0.0,
     1, 1, "GB/s", 0, nullptr},
    {1, 1, "PCIe Trained Payload Size", "FG_SYSTEMMONITOR_PCIE_TRAINED_PAYLOAD_SIZE", 0, 1024, 0, 0,
     0, 0, 1, 1, "byte", 0, nullptr},
    {1, 1, "PCIe Trained Request Size", "FG_SYSTEMMONITOR_PCIE_TRAINED_REQUEST_SIZE", 0, 4096, 0, 0,
     0, 0, 1, 1, "byte", 0, nullptr},
    {1, 9, "FPGA DNA Low", "FG_SYSTEMMONITOR_FPGA_DNA_LOW", 0, 0x1FFFFFFFFFFFFFFull, 0, 0, 0, 0, 1,
     1, "", 0, nullptr},
    {1, 1, "FPGA DNA High", "FG_SYSTEMMONITOR_FPGA_DNA_HIGH", 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1, 1, "",
     0, nullptr},
    {1, 8, "Channel Current", "FG_SYSTEMMONITOR_CHANNEL_CURRENT", 0, 0, 1, -100000.0, 100000.0, 0,
     1, 1, "A", 0, nullptr},
    {1, 8, "Channel Voltage", "FG_SYSTEMMONITOR_CHANNEL_VOLTAGE", 0, 0, 1, -100000.0, 100000.0, 0,
     1, 1, "V", 0, nullptr},
    {1, 3, "External Power", "FG_SYSTEMMONITOR_EXTERNAL_POWER", 0, 0, 0, 0, 0, 0, 1, 1, "", 2,
     nullptr},
    {1, 3, "Power Over CXP State", "FG_SYSTEMMONITOR_POWER_OVER_CXP_STATE", 0, 0, 0, 0, 0, 0, 1, 1,
     "", 9, nullptr},
    {1, 1, "Not In Table Table 8b10b Error", "FG_SYSTEMMONITOR_NOT_IN_TABLE_8B10B_ERROR", 0,
     16777215, 0, 0, 0, 0, 1, 1, "", 0, nullptr},
    {1, 1, "Disparity 8b10b Error", "FG_SYSTEMMONITOR_DISPARITY_8B_10B_ERROR", 0, 16777215, 0, 0, 0,
     0, 1, 1, "", 0, nullptr},
    {1, 3, "Byte Alignment 8B 10 B Locked", "FG_SYSTEMMONITOR_BYTE_ALIGNMENT_8B_10B_LOCKED", 0, 0,
     0, 0, 0, 0, 1, 1, "", 2, nullptr},
    {1, 6, "Port Bit Rate", "FG_SYSTEMMONITOR_PORT_BIT_RATE", 0, 0, 0, 0.0, 12.5, 0.625, 1, 1,
     "Gb/s", 0, nullptr},
};

TEST_F(AppletRecord, TreeHoldsEveryFieldOfEveryNodeAtItsOffset) {
  ASSERT_NE(nullptr, open());
  // Only port 0 has a tree; port 1 answers nullptr.
  EXPECT_EQ(nullptr, Fg_getParameterInfo(record_, 1));
  const std::vector<const ParameterInfoNode*> newestFirst = roots();
  // Seven fixed roots, the seven depth-0 categories of kFixedTree, listed newest first.
  ASSERT_EQ(7u, newestFirst.size());
  const char* const labels[] = {"Miscellaneous", "Camera Simulator", "Output Format",
                                "BufferStatus",  "Synchronisation",  "ROI",
                                "CoaXPress"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(labels[i], Text(At<const char*>(newestFirst[i], 8)));
    // Each root's pointer at offset 88 leads to the next newer root, and the newest has none. This
    // is the reverse of the offset-80 chain that roots() follows.
    EXPECT_EQ(i > 0 ? newestFirst[i - 1] : nullptr,
              At<const ParameterInfoNode*>(newestFirst[i], 88));
  }
  // Creation order: oldest root first, each followed by its nodes depth first.
  std::vector<std::pair<const ParameterInfoNode*, const ParameterInfoNode*>> nodes;
  // Reversing the newest-first list gives creation order, the order of kFixedTree.
  for (auto root = newestFirst.rbegin(); root != newestFirst.rend(); ++root) {
    nodes.push_back({*root, nullptr});
    Walk(*root, &nodes);
  }
  // Equal counts before the rows are paired, so a missing or extra node fails here instead of
  // shifting every later comparison.
  ASSERT_EQ(std::size(kFixedTree), nodes.size());
  std::size_t parameters = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ExpectedNode& expected = kFixedTree[i];
    const ParameterInfoNode* node = nodes[i].first;
    const ParameterInfoNode* parent = nodes[i].second;
    SCOPED_TRACE(expected.label);
    // ASSERT on the kind: a wrong kind would send the switch to the wrong offsets, so the rest of
    // that row is not compared.
    ASSERT_EQ(expected.kind, At<std::int32_t>(node, 0));
    EXPECT_EQ(expected.label, Text(At<const char*>(node, 8)));
    // Ties the header's ParameterInfoNode layout to the offset 120 that the raw reads use for the
    // port.
    EXPECT_EQ(120u, offsetof(ParameterInfoNode, port));
    EXPECT_EQ(0, At<std::int32_t>(node, 120));
    // Categories have no name and no unit, keep their depth at 96, and keep at 104 the label of
    // their parent category, or null for a root.
    if (expected.kind == 0) {
      EXPECT_EQ(nullptr, At<const char*>(node, 16));
      EXPECT_EQ(expected.depth, At<std::int32_t>(node, 96));
      EXPECT_EQ(nullptr, At<const char*>(node, 112));
      if (parent != nullptr) {
        EXPECT_EQ(Text(At<const char*>(parent, 8)), Text(At<const char*>(node, 104)));
      } else {
        EXPECT_EQ(nullptr, At<const char*>(node, 104));
      }
      continue;
    }
    ++parameters;
    // Every parameter node sits under some category, since all roots are categories.
    ASSERT_NE(nullptr, parent);
    EXPECT_EQ(expected.name, Text(At<const char*>(node, 16)));
    EXPECT_EQ(expected.access, At<std::uint32_t>(node, 24));
    EXPECT_EQ(expected.attribute, At<std::uint32_t>(node, 28));
    EXPECT_EQ(1u, At<std::uint32_t>(node, 32));
    // The id in the node must be the one the registry gives for the same name, which ties the tree
    // to the registry.
    EXPECT_EQ(Fg_getParameterIdByName(record_, expected.name), At<std::int32_t>(node, 36));
    EXPECT_EQ(expected.unit, Text(At<const char*>(node, 112)));
    // Parameter nodes leave the parent-label field at 104 null; only categories fill it.
    EXPECT_EQ(nullptr, At<const char*>(node, 104));
    switch (expected.kind) {
      // 32-bit integers: min, max and step at 40, 44 and 48.
      case 1:
        EXPECT_EQ(expected.min, At<std::uint32_t>(node, 40));
        EXPECT_EQ(expected.max, At<std::uint32_t>(node, 44));
        EXPECT_EQ(expected.step, At<std::uint32_t>(node, 48));
        break;
      // 64-bit integers: min, max and step at 40, 48 and 56.
      case 9:
        EXPECT_EQ(expected.min, At<std::uint64_t>(node, 40));
        EXPECT_EQ(expected.max, At<std::uint64_t>(node, 48));
        EXPECT_EQ(expected.step, At<std::uint64_t>(node, 56));
        break;
      // Doubles: minimum, maximum and increment at 40, 48 and 56.
      case 6:
        EXPECT_EQ(expected.minimum, At<double>(node, 40));
        EXPECT_EQ(expected.maximum, At<double>(node, 48));
        EXPECT_EQ(expected.increment, At<double>(node, 56));
        break;
      // Double bounds at 40 and 48, a 32-bit count at 56 with 0 beside it at 60, and the minimum
      // again at 64.
      case 8:
        EXPECT_EQ(expected.minimum, At<double>(node, 40));
        EXPECT_EQ(expected.maximum, At<double>(node, 48));
        EXPECT_EQ(expected.step, At<std::uint32_t>(node, 56));
        EXPECT_EQ(0u, At<std::uint32_t>(node, 60));
        EXPECT_EQ(expected.minimum, At<double>(node, 64));
        break;
      case 5:
        // Kind 5 keeps a text pointer at 48. No expected text is null, so the pointer must be set
        // even when the text is empty.
        EXPECT_EQ(expected.text, Text(At<const char*>(node, 48)));
        break;
      case 3: {
        // Entry count at 40, with two parallel arrays: labels at 48 and names at 72. The ASSERT
        // keeps the loop from reading more entries than the node has.
        ASSERT_EQ(expected.entries, At<std::int32_t>(node, 40));
        const auto labelArray = At<const char* const*>(node, 48);
        const auto nameArray = At<const char* const*>(node, 72);
        for (std::int32_t entry = 0; entry < expected.entries; ++entry) {
          EXPECT_NE(nullptr, labelArray[entry]);
          EXPECT_NE(nullptr, nameArray[entry]);
        }
        break;
      }
      default:
        // Any kind other than 1, 3, 5, 6, 8 or 9 in a row counts as a failure instead of being
        // skipped.
        ADD_FAILURE() << "unexpected kind";
    }
  }
  // 123 parameter nodes, fewer than the 130 registered. The registry holds parameters such as
  // FG_TRANSFER_LEN and FG_NR_OF_DMAS that the tree does not list.
  EXPECT_EQ(123u, parameters);
}

// Entry arrays of a few enumerations: label, value and name of each entry.
struct EntryCase {
  const char* parameter;
  // Label, value and name of each entry, in array order.
  std::vector<std::tuple<std::string, std::int32_t, std::string>> entries;
};

TEST_F(AppletRecord, EnumerationsCarryTheirWholeEntryLists) {
  ASSERT_NE(nullptr, open());
  std::map<std::string, const ParameterInfoNode*> byName;
  for (const ParameterInfoNode* root : roots()) {
    std::vector<std::pair<const ParameterInfoNode*, const ParameterInfoNode*>> nodes;
    Walk(root, &nodes);
    for (const auto& entry : nodes) {
      // Every enumeration (kind 3) node of all roots, keyed by its registered name. The kind is
      // checked first because categories carry a null name at 16.
      if (At<std::int32_t>(entry.first, 0) == 3)
        byName[Text(At<const char*>(entry.first, 16))] = entry.first;
    }
  }
  const EntryCase cases[] = {
      {"FG_PIXELFORMAT",
       {{"Mono8", 257, "Mono8"},
        {"Mono10", 258, "Mono10"},
        {"Mono12", 259, "Mono12"},
        {"Mono14", 260, "Mono14"},
        {"Mono16", 261, "Mono16"}}},
      {"FG_DEBUGINSERT", {{"Apply", 1, "FG_APPLY"}}},
      {"FG_TRIGGERIN_STATS_PULSECOUNT_CLEAR", {{"Apply", 1, "FG_APPLY"}}},
      {"FG_TRIGGER_EXCEEDED_PERIOD_LIMITS", {{"Yes", 1, "FG_YES"}, {"No", 0, "FG_NO"}}},
      {"FG_BITALIGNMENT",
       {{"Left Aligned", 1, "FG_LEFT_ALIGNED"},
        {"Right Aligned", 0, "FG_RIGHT_ALIGNED"},
        {"Custom Bit Shift", 2, "FG_CUSTOM_BIT_SHIFT_MODE"}}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.parameter);
    // operator[] inserts a null for a name that is not there, and the ASSERT turns that into a
    // failure for this case only.
    const ParameterInfoNode* node = byName[c.parameter];
    ASSERT_NE(nullptr, node);
    // The count must match before the arrays are indexed.
    ASSERT_EQ(static_cast<std::int32_t>(c.entries.size()), At<std::int32_t>(node, 40));
    const auto labels = At<const char* const*>(node, 48);
    // Values are a third parallel array at 56, of 32-bit integers, beside the labels at 48 and the
    // names at 72.
    const auto values = At<const std::int32_t*>(node, 56);
    const auto names = At<const char* const*>(node, 72);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(std::get<0>(c.entries[i]), Text(labels[i]));
      EXPECT_EQ(std::get<1>(c.entries[i]), values[i]);
      EXPECT_EQ(std::get<2>(c.entries[i]), Text(names[i]));
    }
  }
  for (const char* outputSource :
       {"FG_TRIGGERCAMERA_OUT_SELECT", "FG_TRIGGEROUT_SELECT_FRONT_GPO_0",
        "FG_TRIGGEROUT_SELECT_FRONT_GPO_1"}) {
    const ParameterInfoNode* node = byName[outputSource];
    ASSERT_NE(nullptr, node);
    // The three output selectors each have 26 entries, and the last name is NOT_PULSEGEN3. Only
    // the count and that last name are checked.
    EXPECT_EQ(26, At<std::int32_t>(node, 40));
    EXPECT_STREQ("NOT_PULSEGEN3", At<const char* const*>(node, 72)[25]);
  }
}

// Info, called as grabcore calls it: no applet object needed.
struct InfoCase {
  std::int32_t query;
  std::int32_t index;
  std::uint32_t flags;
  // Expected return: for some queries the answer itself, otherwise a status. In this table, -2070
  // comes with an index or flags a query does not take, and -2130 with a query number it does not
  // know.
  std::int32_t result;
  // The test compares the text place as a std::string, so an expected text is the whole string the
  // applet points to.
  const char* text;  // null: the text place stays untouched
};
// Rows for the same query with another index or flags show which arguments a query accepts. For
// example, 4624 answers 1 for index 0 with flags 9 but -2070 for index 1.
const InfoCase kInfoCases[] = {
    {848, 0, 0, 0, nullptr},
    {1040, 0, 0, 0, nullptr},
    {1043, 0, 0, 0, "5e0a9c17-7b42-4d6e-a1f3-2c8d90b4e615"},
    {1044, 0, 0, 0, "91d4f2a8-0c36-4b7e-8e25-6fa1c3d7b092"},
    {1045, 0, 0, 1, nullptr},
    {1792, 0, 0, 1, nullptr},
    {1872, 0, 0, 1, nullptr},
    {1888, 0, 0, 1, nullptr},
    {2048, 0, 0, 131073, nullptr},
    {2160, 0, 0, 0, nullptr},
    {2176, 0, 0, 2915, nullptr},
    {2192, 0, 0, 0, nullptr},
    {2560, 0, 0, 0, nullptr},
    {2816, 0, 0, 1, nullptr},
    {3072, 0, 0, 0, nullptr},
    {3328, 5, 7, 0, nullptr},
    {4096, 0, 0, 0,
     "Acquisition Applet with support of QDMA7 technology, CoaXPress Gray area scan camera with 1 "
     "port (12.5 Gbps) and supported transfer speed of CXP-1 (1.250 Gbps) to CXP-12 (12.500 "
     "Gbps)."},
    {4112, 0, 0, 0, "Capturekits:Area"},
    {4128, 0, 0, 0,
     "class=standard,family=acquisition,type=single,sensortype=area,color=gray,interface=cxp,"
     "lag=1"},
    {4176, 0, 0, 0, "Grabmono"},
    {4192, 3, 3, 0, "2.1.1.0"},
    {4208, 0, 0, 0, "2.1.1.0.20190819.023339"},
    {4608, 0, 0, 1, nullptr},
    {4624, 0, 9, 1, nullptr},
    {4624, 1, 0, -2070, nullptr},
    {4640, 0, 9, 1, nullptr},
    {4640, -1, 0, -2070, nullptr},
    {4656, 0, 0, 0, nullptr},
    {4656, 0, 1, -2070, nullptr},
    {4672, 0, 0, 0, nullptr},
    {4672, 2, 0, -2070, nullptr},
    {4688, 0, 1, 1, nullptr},
    {4688, 1, 0, -2070, nullptr},
    {4704, 0, 0, 9, nullptr},
    {4704, 3, 0, -2070, nullptr},
    {12345, 0, 0, -2130, nullptr},
    {0, 0, 0, -2130, nullptr},
    {4353, 0, 0, -2130, nullptr},
};

// Markers put in the output places before each call. Finding them unchanged shows that the call
// wrote nothing there.
const char* const kUntouchedText = "untouched";
constexpr std::uintptr_t kUntouchedValue = 0x5A5A5A5A5A5A5A5Aull;

// Calls the applet's Info export directly, with no board record or applet object.
TEST(AppletInfo, AnswersEveryQueryOfItsTable) {
  const StandInApplet* applet = LoadStagedApplet();
  ASSERT_NE(nullptr, applet);
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.query);
    std::uintptr_t value = kUntouchedValue;
    const char* text = kUntouchedText;
    EXPECT_EQ(c.result, applet->Info(c.query, c.index, c.flags, &value, &text));
    // No query of the table writes the value place. Its answers come back as the return value or
    // as text.
    EXPECT_EQ(kUntouchedValue, value);
    EXPECT_EQ(c.text != nullptr ? c.text : kUntouchedText, std::string(text));
    // The same call with both output places null must answer the same, so each query must also
    // work without writing them.
    EXPECT_EQ(c.result, applet->Info(c.query, c.index, c.flags, nullptr, nullptr));
  }
  std::uintptr_t value = kUntouchedValue;
  // 2304 writes a signed 32-bit 0 into the value place. Only the place's first four bytes are read
  // back, since the test expects just those to be written.
  EXPECT_EQ(0, applet->Info(2304, 0, 0, &value, nullptr));
  std::int32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  EXPECT_EQ(0, word) << "a signed 32-bit 0 at the value place";
  EXPECT_EQ(0, applet->Info(2304, 0, 0, nullptr, nullptr));
}

struct EnumValue {
  const char* name;
  std::int32_t value;
};
// Names and the values query 4352 answers for them. Several names share a value, for example
// FG_YES and FG_ON are both 1, since the look-up goes by name only.
const EnumValue kEnumValues[] = {
    {"FG_YES", 1},
    {"FG_NO", 0},
    {"FG_GOOD", 1},
    {"FG_NO_POWER", 0},
    {"FG_POCXP_STATE_BOOTING", 1},
    {"FG_POCXP_STATE_NOCABLE", 2},
    {"FG_POCXP_STATE_NOPOCXP", 4},
    {"FG_POCXP_STATE_POCXPOK", 8},
    {"FG_POCXP_STATE_MIN_CURR", 16},
    {"FG_POCXP_STATE_MAX_CURR", 32},
    {"FG_POCXP_STATE_LOW_VOLT", 64},
    {"FG_POCXP_STATE_OVER_VOLT", 128},
    {"FG_POCXP_STATE_ADC_CHIP_ERROR", 256},
    {"Mono8", 257},
    {"Mono10", 258},
    {"Mono12", 259},
    {"Mono14", 260},
    {"Mono16", 261},
    {"FG_STANDARD", 0},
    {"FG_RISING_EDGE_ONLY", 1},
    {"FG_ON", 1},
    {"FG_OFF", 0},
    {"FG_APPLY", 1},
    {"FG_ENDOFLINE", 0},
    {"FG_ENDOFFRAME", 1},
    {"FG_GRAY", 3},
    {"FG_GRAY10", 21},
    {"FG_GRAY12", 22},
    {"FG_GRAY14", 23},
    {"FG_GRAY16", 1},
    {"FG_LEFT_ALIGNED", 1},
    {"FG_RIGHT_ALIGNED", 0},
    {"FG_CUSTOM_BIT_SHIFT_MODE", 2},
    {"FG_CAMPORT", 0},
    {"FG_CAMERASIMULATOR", 1},
    {"FG_HORIZONTAL", 1},
    {"FG_VERTICAL", 2},
    {"FG_DIAGONAL", 3},
    {"FG_PIXEL_FREQUENCY", 0},
    {"FG_LINERATE", 1},
    {"FG_FRAMERATE", 2},
    {"SIMULATION_FREE_RUN", 0},
    {"RISING_EDGE_TRIGGERS_LINE", 8},
    {"RISING_EDGE_TRIGGERS_FRAME", 9},
    {"ATM_GENERATOR", 1},
    {"ATM_EXTERNAL", 2},
    {"ATM_SOFTWARE", 4},
    {"TS_ACTIVE", 0},
    {"TS_ASYNC_STOP", 1},
    {"TS_SYNC_STOP", 2},
    {"TRGINSRC_FRONT_GPI_0", 16},
    {"TRGINSRC_FRONT_GPI_1", 17},
    {"TRGINSRC_FRONT_GPI_2", 18},
    {"TRGINSRC_FRONT_GPI_3", 19},
    {"LOW_ACTIVE", 1},
    {"HIGH_ACTIVE", 0},
    {"IS_BUSY", 1},
    {"IS_NOT_BUSY", 0},
    {"VCC", 5},
    {"GND", 4},
    {"CAM_A_PULSEGEN0", 50},
    {"CAM_A_PULSEGEN1", 51},
    {"CAM_A_PULSEGEN2", 52},
    {"CAM_A_PULSEGEN3", 53},
    {"CAM_A_NOT_PULSEGEN0", 60},
    {"CAM_A_NOT_PULSEGEN1", 61},
    {"CAM_A_NOT_PULSEGEN2", 62},
    {"CAM_A_NOT_PULSEGEN3", 63},
    {"BYPASS_FRONT_GPI_0", 30},
    {"NOT_BYPASS_FRONT_GPI_0", 40},
    {"BYPASS_FRONT_GPI_1", 31},
    {"NOT_BYPASS_FRONT_GPI_1", 41},
    {"BYPASS_FRONT_GPI_2", 32},
    {"NOT_BYPASS_FRONT_GPI_2", 42},
    {"BYPASS_FRONT_GPI_3", 33},
    {"NOT_BYPASS_FRONT_GPI_3", 43},
    {"PULSEGEN0", 0},
    {"PULSEGEN1", 1},
    {"PULSEGEN2", 2},
    {"PULSEGEN3", 3},
    {"NOT_PULSEGEN0", 6},
    {"NOT_PULSEGEN1", 7},
    {"NOT_PULSEGEN2", 8},
    {"NOT_PULSEGEN3", 9},
};

TEST(AppletInfo, EnumerationValuesByName) {
  const StandInApplet* applet = LoadStagedApplet();
  ASSERT_NE(nullptr, applet);
  // Pins the table at 84 rows, so a row lost from it fails here.
  ASSERT_EQ(84u, std::size(kEnumValues));
  const char* untouched = kUntouchedText;
  // Two rounds, so a second look-up of the same name must give the same value as the first.
  for (int round = 0; round < 2; ++round) {
    for (const EnumValue& entry : kEnumValues) {
      SCOPED_TRACE(entry.name);
      // The name goes in the value place, cast to char*. The text place gets the marker, which
      // must survive every call.
      EXPECT_EQ(entry.value, applet->Info(4352, 0, 0, const_cast<char*>(entry.name), &untouched));
    }
  }
  EXPECT_STREQ(kUntouchedText, untouched);
  // Exact-match look-up: lowercase, a trailing space, empty and an unknown name all answer -2070,
  // as does a null name.
  for (const char* name : {"fg_gray", "FG_GRAY ", "", "PULSEGEN4"}) {
    EXPECT_EQ(-2070, applet->Info(4352, 0, 0, const_cast<char*>(name), nullptr)) << name;
  }
  EXPECT_EQ(-2070, applet->Info(4352, 0, 0, nullptr, nullptr));
}

// Runs a command; its exit status and standard output.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  // popen runs the command through the shell and gives its standard output; standard error is not
  // captured.
  FILE* pipe = popen(command.c_str(), "r");
  // Answers -1 with empty output when the pipe could not be opened.
  if (pipe == nullptr) return {-1, output};
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  // pclose answers the wait status, which is 0 only for a normal exit with code 0.
  return {pclose(pipe), output};
}

TEST(AppletInfo, IconIsA32By32RgbaPng) {
  const StandInApplet* applet = LoadStagedApplet();
  ASSERT_NE(nullptr, applet);
  std::uintptr_t size = 0;
  const char* bytes = nullptr;
  // Query 1041 with index 0 and flags 0 answers the icon's byte count in the value place and a
  // pointer to its bytes in the text place.
  ASSERT_EQ(0, applet->Info(1041, 0, 0, &size, &bytes));
  ASSERT_EQ(2839u, size);
  ASSERT_NE(nullptr, bytes);
  vexa_test::TemporaryFolder folder;
  // The string is built with an explicit size, so it keeps any zero bytes the image holds.
  vexa_test::WriteTextFile(folder / "icon.png", std::string(bytes, size));
  // Python with PIL loads the file and prints format, width, height and mode. The path is in
  // single quotes for the shell.
  const auto [status, output] = RunCommand(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "im.load(); print(im.format, im.size[0], im.size[1], im.mode)\" '" +
      (folder / "icon.png") + "'");
  EXPECT_EQ(0, status);
  EXPECT_EQ("PNG 32 32 RGBA\n", output);

  // Any other index or flags still answer 0, but with size 0 and a null pointer, both overwriting
  // the markers.
  for (const auto& [index, flags] : {std::pair<std::int32_t, std::uint32_t>{1, 0}, {0, 1}}) {
    std::uintptr_t noSize = kUntouchedValue;
    const char* noBytes = kUntouchedText;
    EXPECT_EQ(0, applet->Info(1041, index, flags, &noSize, &noBytes));
    EXPECT_EQ(0u, noSize);
    EXPECT_EQ(nullptr, noBytes);
  }
}

TEST(AppletInfo, HardwareImageIsTheBuildTreesKelFile) {
  const StandInApplet* applet = LoadStagedApplet();
  ASSERT_NE(nullptr, applet);
  std::uintptr_t size = 0;
  const char* bytes = nullptr;
  // Query 1042 answers the hardware image's size and bytes. They are compared byte for byte with
  // the Grabmono.kel of the build tree under VEXA_BINARY_DIR.
  ASSERT_EQ(0, applet->Info(1042, 0, 0, &size, &bytes));
  ASSERT_EQ(14267141u, size);
  const std::string file = vexa_test::ReadTextFile(std::string(std::getenv("VEXA_BINARY_DIR")) +
                                                   "/Applets/Grabmono/Grabmono.kel");
  ASSERT_EQ(size, file.size());
  EXPECT_EQ(0, std::memcmp(file.data(), bytes, size));
  std::uintptr_t sizeOnly = 0;
  // With a null text place the size is still written.
  EXPECT_EQ(0, applet->Info(1042, 0, 0, &sizeOnly, nullptr));
  EXPECT_EQ(14267141u, sizeOnly);
}

// grabcore's own walk of a tree, as text (one line per node).
std::vector<std::string> StandInWalk(Fg_Struct* handle) {
  // The first call, with no buffer and size 0, answers the text length; a negative answer gives no
  // lines.
  const std::int32_t length = GrabcoreSimDescribeParameterTree(handle, 0, nullptr, 0);
  if (length < 0) return {};
  // One extra byte for the terminator the second call writes, trimmed off afterwards.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GrabcoreSimDescribeParameterTree(handle, 0, &text[0], length + 1);
  text.resize(static_cast<std::size_t>(length));
  std::vector<std::string> lines;
  // Splits the text at each newline, keeping each line without its newline.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Quoted(const char* text) {
  // Formats a text as grabcore's walk prints it: in double quotes, or the bare word null for a
  // null pointer.
  return text != nullptr ? "\"" + std::string(text) + "\"" : "null";
}

TEST_F(AppletRecord, GrabcoresOwnWalkReadsTheSameTree) {
  ASSERT_NE(nullptr, open());
  // Each root, newest first, followed by its nodes depth first. This order must match grabcore's
  // lines one to one.
  std::vector<const ParameterInfoNode*> nodes;
  for (const ParameterInfoNode* root : roots()) {
    nodes.push_back(root);
    std::vector<std::pair<const ParameterInfoNode*, const ParameterInfoNode*>> below;
    Walk(root, &below);
    for (const auto& entry : below) nodes.push_back(entry.first);
  }
  const std::vector<std::string> lines = StandInWalk(record_);
  ASSERT_EQ(nodes.size(), lines.size());
  std::size_t parameters = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ParameterInfoNode* node = nodes[i];
    SCOPED_TRACE(lines[i]);
    const std::string kind = "kind=" + std::to_string(At<std::int32_t>(node, 0));
    const std::size_t start = lines[i].find_first_not_of(' ');
    ASSERT_NE(std::string::npos, start);
    // Leading indentation is skipped, and the kind is compared with its following space, so kind=1
    // cannot match the start of a longer kind number.
    EXPECT_EQ(kind + " ", lines[i].substr(start, kind.size() + 1));
    // Label and name must appear next to each other in the line, each quoted or null.
    EXPECT_NE(std::string::npos, lines[i].find(" label=" + Quoted(At<const char*>(node, 8)) +
                                               " name=" + Quoted(At<const char*>(node, 16))));
    EXPECT_NE(std::string::npos,
              lines[i].find(" id=" + std::to_string(At<std::int32_t>(node, 36))));
    EXPECT_NE(std::string::npos, lines[i].find(" unit=" + Quoted(At<const char*>(node, 112))));
    if (At<std::int32_t>(node, 0) != 0) ++parameters;
  }
  // The same 123 parameter nodes as in the fixed tree, counted from grabcore's walk.
  EXPECT_EQ(123u, parameters);
  // The first line is the newest root, Miscellaneous. The last is the final node under the oldest
  // root, CoaXPress.
  EXPECT_NE(std::string::npos,
            lines.front().find("kind=0 label=\"Miscellaneous\" name=null access=0"));
  EXPECT_NE(std::string::npos, lines.back().find("name=\"FG_TRIGGER_WAVE_VIOLATION\" access=1 "
                                                 "level=1 listed=1 id=200453 min=0 max=1048575 "
                                                 "inc=1 value=0 unit=\"\" port=0"));
}

// The inner handle the applet made: the handle of the id look-ups in grabcore's log.
Fg_Struct* InnerHandleOfLog() {
  // Reads grabcore's call log in two calls, the count first and then the entries. The vector is
  // shrunk to the number actually copied.
  std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(GrabcoreSimReadLog(nullptr, 0)));
  calls.resize(static_cast<std::size_t>(
      GrabcoreSimReadLog(calls.data(), static_cast<std::int32_t>(calls.size()))));
  for (const GrabcoreSimCall& call : calls) {
    // The first Fg_getParameterIdByName in the log gives the handle taken as the applet's inner
    // handle; nullptr when no such call was logged.
    if (std::strcmp(call.function, "Fg_getParameterIdByName") == 0) {
      return static_cast<Fg_Struct*>(const_cast<void*>(call.handle));
    }
  }
  return nullptr;
}

TEST_F(AppletRecord, GrabcoresOwnTreeDescribesTheDesignsOperators) {
  // Clears the log before opening, so the look-ups found belong to this record's creation.
  GrabcoreSimClearLog();
  ASSERT_NE(nullptr, open());
  Fg_Struct* inner = InnerHandleOfLog();
  ASSERT_NE(nullptr, inner);
  // The inner handle's tree has nothing on port 1. On port 0 it has a single root, Device1, whose
  // prevRoot is null.
  EXPECT_EQ(nullptr, Fg_getParameterInfo(inner, 1));
  const auto* root = reinterpret_cast<const ParameterInfoNode*>(Fg_getParameterInfo(inner, 0));
  ASSERT_NE(nullptr, root);
  EXPECT_STREQ("Device1", root->label);
  EXPECT_EQ(nullptr, root->prevRoot);
  std::map<std::string, const ParameterInfoNode*> operators;
  std::vector<std::pair<const ParameterInfoNode*, const ParameterInfoNode*>> nodes;
  Walk(root, &nodes);
  for (const auto& [node, parent] : nodes) {
    // Non-category nodes, keyed by their name, the full path.
    if (node->kind != 0) operators[node->name] = node;
  }
  struct OperatorCase {
    const char* path;
    std::int32_t kind;
    const char* label;
    const char* parent;
  };
  // Per operator: the path, the expected kind and label, and the label of its direct parent in the
  // walk.
  const OperatorCase cases[] = {
      {"Device1_Process0_Buffer_0_XLength", 1, "XLength", "0"},
      {"Device1_Process0_AppletProperties_AppletUid", 5, "AppletUid", "AppletProperties"},
      {"Device1_Process0_BoardStatus_FpgaTemperature", 6, "FpgaTemperature", "BoardStatus"},
      {"Device1_Process0_Debug_Name0", 5, "Name0", "Debug"},
      {"Device1_Process0_Monitor_ExposureTime", 6, "Exposure", "Monitor"},
      {"Device1_Process0_Monitor_ExposureMode", 3, "ExposureMode", "Monitor"},
      {"Device1_Process0_Monitor_Offset", 11, "Offset", "Monitor"},
      {"Device1_Process0_Monitor_Histogram", 7, "Histogram", "Monitor"},
      {"Device1_Process0_Monitor_Coefficients", 8, "Coefficients", "Monitor"},
      {"Device1_Process0_Debug_OutputMonitor_PixelValue", 1, "PixelValue", "OutputMonitor"},
  };
  for (const OperatorCase& c : cases) {
    SCOPED_TRACE(c.path);
    const ParameterInfoNode* node = operators[c.path];
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(c.kind, node->kind);
    EXPECT_STREQ(c.label, node->label);
    EXPECT_GT(node->id, 0);
    // Finds the node's pair in the walk to compare the label of its parent.
    for (const auto& [child, parent] : nodes) {
      if (child == node) {
        EXPECT_STREQ(c.parent, parent->label);
      }
    }
  }
  // Field access through the struct instead of offsets: value.int32Range.max and unit.
  EXPECT_EQ(65535u,
            operators["Device1_Process0_Debug_OutputMonitor_PixelValue"]->value.int32Range.max);
  EXPECT_STREQ("us", operators["Device1_Process0_Monitor_ExposureTime"]->unit);
  // Its ids are the ones grabcore gives by path.
  std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(GrabcoreSimReadLog(nullptr, 0)));
  calls.resize(static_cast<std::size_t>(
      GrabcoreSimReadLog(calls.data(), static_cast<std::int32_t>(calls.size()))));
  std::size_t compared = 0;
  for (const GrabcoreSimCall& call : calls) {
    // Only look-ups that gave a positive id are compared. Each must name a node of the tree that
    // has the same id.
    if (std::strcmp(call.function, "Fg_getParameterIdByName") != 0 || call.id <= 0) continue;
    ASSERT_NE(nullptr, operators[call.path]) << call.path;
    EXPECT_EQ(call.id, operators[call.path]->id) << call.path;
    ++compared;
  }
  // More than 100 compared, so an almost empty log cannot pass.
  EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace applet_test
