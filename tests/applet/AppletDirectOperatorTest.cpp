// Direct operator access: operator parameters of the design that VEXA_ENABLE_DFKA or the
// applet's section of inspect.conf selects become DFKA_ parameters, with copies of grabcore's
// nodes in the applet's tree. Each case runs in a fresh process over an installation tree of
// its own, whose "Hardware Applets" folder holds the case's inspect.conf.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "grabcore_sim_control.h"
#include "outside/ParameterInfoNode.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ModuleSymbol.h"
#include "vexa_test/Subprocess.h"

namespace applet_test {
namespace {

using vexa_test::ModuleSymbol;

// The tree's grabcore, as an application calls it.
struct Grabcore {
  // Each export is resolved by name from the given module. The function pointers are usable only
  // while that module stays loaded.
  explicit Grabcore(void* module)
      : init(ModuleSymbol<void* (*)(const char*, std::uint32_t)>(module, "Fg_Init")),
        freeRecord(ModuleSymbol<std::int32_t (*)(void*)>(module, "Fg_FreeGrabber")),
        count(ModuleSymbol<std::int32_t (*)(void*)>(module, "Fg_getNrOfParameter")),
        name(ModuleSymbol<const char* (*)(void*, std::int32_t)>(module, "Fg_getParameterName")),
        id(ModuleSymbol<std::int32_t (*)(void*, std::int32_t)>(module, "Fg_getParameterId")),
        idByName(
            ModuleSymbol<std::int32_t (*)(void*, const char*)>(module, "Fg_getParameterIdByName")),
        lastError(ModuleSymbol<std::int32_t (*)(void*)>(module, "Fg_getLastErrorNumber")),
        info(ModuleSymbol<ParameterInfoNode* (*)(void*, std::uint32_t)>(module,
                                                                        "Fg_getParameterInfo")),
        get(ModuleSymbol<std::int32_t (*)(void*, std::int32_t, void*, std::uint32_t, std::int32_t)>(
            module, "Fg_getParameterWithType")),
        set(ModuleSymbol<std::int32_t (*)(void*, std::int32_t, const void*, std::uint32_t,
                                          std::int32_t)>(module, "Fg_setParameterWithType")),
        readLog(ModuleSymbol<std::int32_t (*)(GrabcoreSimCall*, std::int32_t)>(
            module, "GrabcoreSimReadLog")),
        clearLog(ModuleSymbol<void (*)()>(module, "GrabcoreSimClearLog")) {}

  // The first readLog call, with a null buffer and 0, gives the entry count. The second fills the
  // vector and gives how many it wrote, and the resize trims to that.
  std::vector<GrabcoreSimCall> log() const {
    std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(readLog(nullptr, 0)));
    calls.resize(
        static_cast<std::size_t>(readLog(calls.data(), static_cast<std::int32_t>(calls.size()))));
    return calls;
  }

  void* (*init)(const char*, std::uint32_t);
  std::int32_t (*freeRecord)(void*);
  std::int32_t (*count)(void*);
  const char* (*name)(void*, std::int32_t);
  std::int32_t (*id)(void*, std::int32_t);
  std::int32_t (*idByName)(void*, const char*);
  std::int32_t (*lastError)(void*);
  ParameterInfoNode* (*info)(void*, std::uint32_t);
  std::int32_t (*get)(void*, std::int32_t, void*, std::uint32_t, std::int32_t);
  std::int32_t (*set)(void*, std::int32_t, const void*, std::uint32_t, std::int32_t);
  std::int32_t (*readLog)(GrabcoreSimCall*, std::int32_t);
  void (*clearLog)();
};

// An installation tree with the staged stand-ins, the applet and the case's inspect.conf.
std::string MakeTree(vexa_test::InstallTree& tree, const std::string& inspectConf) {
  // Stages the listed libraries and every file of bin/designs whose name does not begin with '.',
  // which also skips . and .. entries.
  const std::string stage = vexa_test::StageDir();
  for (const char* file :
       {"bin/libgrabcore.so", "bin/libkelrt.so", "bin/libvexa_hal.so",
        "bin/liblogrelay-dispatcher.so", "lib/libvexa_hw.so", "Hardware Applets/libGrabmono.so"}) {
    tree.StageFromBuild(file);
  }
  DIR* designs = opendir((stage + "/bin/designs").c_str());
  EXPECT_NE(nullptr, designs);
  // When opendir failed, the condition yields null at once, so the loop body never runs.
  while (const dirent* entry = designs != nullptr ? readdir(designs) : nullptr) {
    if (entry->d_name[0] != '.') tree.StageFromBuild(std::string("bin/designs/") + entry->d_name);
  }
  if (designs != nullptr) closedir(designs);
  // An empty inspectConf writes no file at all.
  if (!inspectConf.empty()) tree.WriteFile("Hardware Applets/inspect.conf", inspectConf);
  return tree.Root();
}

// In the fresh process: board 0 opened with the applet through the tree's grabcore.
void WithRecord(const std::string& root, const std::function<void(Grabcore&, void*)>& check) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's text.
  void* module = dlopen((root + "/bin/libgrabcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  Grabcore grabcore(module);
  void* record = grabcore.init("Grabmono", 0);
  ASSERT_NE(nullptr, record) << grabcore.lastError(nullptr);
  // An ASSERT inside check returns from the lambda only, so the record is still freed below.
  check(grabcore, record);
  EXPECT_EQ(0, grabcore.freeRecord(record));
}

// The DFKA_ names in index order, from index 130 on.
std::vector<std::string> OperatorNames(Grabcore& grabcore, void* record) {
  std::vector<std::string> names;
  // Starts at index 130 and reads the count on each pass. A null name is recorded as "<null>", so
  // the count still holds and the gap shows in the failure output.
  for (std::int32_t index = 130; index < grabcore.count(record); ++index) {
    const char* name = grabcore.name(record, index);
    names.push_back(name != nullptr ? name : "<null>");
  }
  return names;
}

std::vector<const ParameterInfoNode*> Children(const ParameterInfoNode* category) {
  const ParameterInfoCategory& children = category->value.category;
  // The child pointer array is copied into a vector; a category with childCount 0 gives an empty
  // vector.
  return {children.children, children.children + children.childCount};
}

const ParameterInfoNode* Child(const ParameterInfoNode* category, const std::string& label) {
  for (const ParameterInfoNode* child : Children(category)) {
    // Children without a label are skipped, and the first child with a matching label is returned.
    if (child->label != nullptr && label == child->label) return child;
  }
  return nullptr;
}

constexpr const char* kMonitor = "Device1_Process0_Monitor_";

TEST(DirectOperatorAccess, SwitchSelectsEveryOperatorParameterOfGrabcoresTree) {
  vexa_test::InstallTree tree;
  const std::string root =
      MakeTree(tree, std::string("[Grabmono]\n") + kMonitor + "Offset = Off  # the switch wins\n");
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [root] {
        WithRecord(root, [](Grabcore& grabcore, void* record) {
          const std::vector<std::string> names = OperatorNames(grabcore, record);
          // The design's operators but the two of node kinds 7 and 8.
          const std::string image = vexa_test::ReadTextFile(
              std::string(std::getenv("VEXA_BINARY_DIR")) + "/Applets/Grabmono/Grabmono.kel");
          std::size_t operators = 0;
          // Counts the lines of the design image that begin with "operator ".
          for (std::size_t at = image.find("\noperator "); at != std::string::npos;
               at = image.find("\noperator ", at + 1)) {
            ++operators;
          }
          EXPECT_EQ(operators - 2, names.size());
          // The DFKA_ names follow in byte-wise sorted order.
          EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
          EXPECT_NE(names.end(), std::find(names.begin(), names.end(),
                                           std::string("DFKA_") + kMonitor + "Offset"));
          // Under the switch, these two operators give no DFKA_ name.
          for (const char* left : {"Histogram", "Coefficients"}) {
            EXPECT_EQ(names.end(), std::find(names.begin(), names.end(),
                                             std::string("DFKA_") + kMonitor + left));
          }
        });
      },
      {{{"VEXA_ENABLE_DFKA", "On"}}, {}}));
}

TEST(DirectOperatorAccess, InspectConfSelectsCopiesAndRoutes) {
  vexa_test::InstallTree tree;
  const std::string root =
      MakeTree(tree, std::string("[Grabmono]\n") + kMonitor + "Offset = 1\n" + kMonitor +
                         "ExposureTime = Yes\n" + kMonitor + "ExposureMode = TRUE\n" + kMonitor +
                         "Histogram = on\n" + kMonitor + "Coefficients = on\n" +
                         "Device1_Process0_Debug_OutputMonitor_PixelValue = y\n"
                         "Device1_Process0_Debug_OutputMonitor_XPosition = enabled\n"
                         "Device1_Process0_Debug_OutputMonitor_YPosition = 2\n"
                         "Device1_Process0_NotInTheDesign = On\n"
                         "[Other]\n" +
                         kMonitor + "Offset = Off\n");
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [root] {
        WithRecord(root, [](Grabcore& grabcore, void* record) {
          // Selected: the five Monitor operators (byte-wise order); not resolved: none of them.
          const std::vector<std::string> expected = {
              std::string("DFKA_") + kMonitor + "Coefficients",
              std::string("DFKA_") + kMonitor + "ExposureMode",
              std::string("DFKA_") + kMonitor + "ExposureTime",
              std::string("DFKA_") + kMonitor + "Histogram",
              std::string("DFKA_") + kMonitor + "Offset"};
          EXPECT_EQ(expected, OperatorNames(grabcore, record));
          // The first DFKA_ index, 130, gives -2070 through Fg_getParameterId and leaves it as the
          // last error. Looking up the Offset name gives -2070 as well.
          EXPECT_EQ(-2070, grabcore.id(record, 130));
          EXPECT_EQ(-2070, grabcore.lastError(record));
          EXPECT_EQ(-2070, grabcore.idByName(record, expected[4].c_str()));

          // The copies: one chain of categories for all, kinds 7 and 8 left out.
          const ParameterInfoNode* top = grabcore.info(record, 0);
          ASSERT_NE(nullptr, top);
          EXPECT_STREQ("Direct FK Access", top->label);
          const ParameterInfoNode* device = Child(top, "Device1");
          ASSERT_NE(nullptr, device);
          ASSERT_EQ(1u, Children(top).size());
          const ParameterInfoNode* process = Child(device, "Process0");
          ASSERT_NE(nullptr, process);
          ASSERT_EQ(1u, Children(device).size());
          const ParameterInfoNode* monitor = Child(process, "Monitor");
          ASSERT_NE(nullptr, monitor);
          EXPECT_EQ(3, monitor->depth);
          EXPECT_STREQ("Process0", monitor->parentLabel);
          const std::vector<const ParameterInfoNode*> copies = Children(monitor);
          // Five names are selected, but only three have copies: Histogram and Coefficients have
          // none.
          ASSERT_EQ(3u, copies.size());
          std::map<std::string, const ParameterInfoNode*> byName;
          // Copies are keyed by their full DFKA_ name, the same strings as in expected.
          for (const ParameterInfoNode* copy : copies) byName[copy->name] = copy;

          const ParameterInfoNode* time = byName[expected[2]];
          ASSERT_NE(nullptr, time);
          EXPECT_EQ(kParameterInfoDouble, time->kind);
          EXPECT_STREQ("Exposure", time->label);
          EXPECT_STREQ("us", time->unit);
          EXPECT_EQ(3u, time->access);
          EXPECT_EQ(0.0, time->value.doubleRange.min);
          EXPECT_EQ(1000.0, time->value.doubleRange.max);
          EXPECT_GT(time->id, 2000000);

          const ParameterInfoNode* mode = byName[expected[1]];
          ASSERT_NE(nullptr, mode);
          ASSERT_EQ(kParameterInfoEnumeration, mode->kind);
          EXPECT_STREQ("ExposureMode", mode->label);
          EXPECT_EQ(nullptr, mode->unit);
          ASSERT_EQ(3, mode->value.enumeration.count);
          EXPECT_STREQ("EXPOSURE_TRIGGERED", mode->value.enumeration.names[2]);
          EXPECT_STREQ("EXPOSURE_TRIGGERED", mode->value.enumeration.labels[2]);
          EXPECT_EQ(2, mode->value.enumeration.values[2]);

          const ParameterInfoNode* offset = byName[expected[4]];
          ASSERT_NE(nullptr, offset);
          EXPECT_EQ(kParameterInfoInt32, offset->kind);
          // The bounds are read back through int32 casts, so -100 compares as a signed value.
          EXPECT_EQ(-100, static_cast<std::int32_t>(offset->value.int32Range.min));
          EXPECT_EQ(100, static_cast<std::int32_t>(offset->value.int32Range.max));

          // Gets and sets of the DFKA_ id reach the operator.
          grabcore.clearLog();
          const std::int32_t written = -7;
          // The set and the get use the same trailing arguments (0, 2), and the value written
          // comes back.
          EXPECT_EQ(0, grabcore.set(record, offset->id, &written, 0, 2));
          std::int32_t read = 0;
          EXPECT_EQ(0, grabcore.get(record, offset->id, &read, 0, 2));
          EXPECT_EQ(-7, read);
          const std::vector<GrabcoreSimCall> calls = grabcore.log();
          ASSERT_EQ(2u, calls.size());
          EXPECT_STREQ("Fg_setParameterWithType", calls[0].function);
          EXPECT_STREQ((std::string(kMonitor) + "Offset").c_str(), calls[0].path);
          EXPECT_EQ(offset->id - 2000000, calls[0].id);
          // The value is logged as text, "-7".
          EXPECT_STREQ("-7", calls[0].value);
          EXPECT_STREQ("Fg_getParameterWithType", calls[1].function);
        });
      },
      {{}, {"VEXA_ENABLE_DFKA"}}));
}

}  // namespace
}  // namespace applet_test
