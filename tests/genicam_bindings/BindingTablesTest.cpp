// The three binding tables: their entries, what they bind from the staged stand-ins, the
// answers of missing entries, and GenICamInit/GenICamDeinit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SimControl.h"
#include "bindings/GrabcoreBinding.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "outside/BoardRecord.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"

namespace {

using vexa::genicam::bindings::BindingEntry;

struct TableCase {
  const char* library;  // file in <stage>/bin
  std::vector<BindingEntry> (*entries)();
  size_t count;
  size_t required;
};

// Adding, removing or re-flagging an entry in a binding table changes these counts, so this row
// must be updated with it or EveryEntryOnceAndBoundToTheStandInsExport fails.
const TableCase kTables[] = {
    {"libvexa_hal.so", &vexa::genicam::bindings::HalBindingEntries, 117, 56},
    {"libkelrt.so", &vexa::genicam::bindings::KelrtBindingEntries, 86, 44},
    {"libgrabcore.so", &vexa::genicam::bindings::GrabcoreBindingEntries, 110, 80},
};

// RTLD_NOLOAD makes dlopen return a handle only when this exact staged file is already loaded, so
// a non-null result shows the binder loaded it rather than this test.
void* LoadedStandIn(const char* file) {
  const std::string path = vexa_test::StageDir() + "/bin/" + file;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

TEST(BindingTables, EveryEntryOnceAndBoundToTheStandInsExport) {
  ASSERT_EQ(0, vexa::genicam::bindings::BindHalLibrary());
  ASSERT_EQ(0, vexa::genicam::bindings::BindKelrtLibrary());
  ASSERT_EQ(0, vexa::genicam::bindings::BindGrabcoreLibrary(nullptr));
  for (const TableCase& table : kTables) {
    SCOPED_TRACE(table.library);
    void* module = LoadedStandIn(table.library);
    ASSERT_NE(nullptr, module);
    const std::vector<BindingEntry> entries = table.entries();
    EXPECT_EQ(table.count, entries.size());
    std::set<std::string> names;
    size_t required = 0;
    for (const BindingEntry& entry : entries) {
      EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
      required += entry.required ? 1 : 0;
      const std::string exported =
          std::string(entry.name) == "VHalReadFirmware" ? "VHalTx4ReadSPI" : entry.name;
      EXPECT_EQ(dlsym(module, exported.c_str()), entry.address) << entry.name;
    }
    EXPECT_EQ(table.required, required);
  }
}

TEST(BindingTables, MissingEntriesAnswerWithoutCalling) {
  ASSERT_EQ(0, vexa::genicam::bindings::BindHalLibrary());
  // The stand-ins do not export these: the stubs answer their group's result.
  EXPECT_EQ(-2130, VHalAuxPortAcquireLock(nullptr, 0));
  EXPECT_EQ(-2130, VHalDmaStart(nullptr, 0, 1, 0));
  EXPECT_EQ(-1, VHalDevMgmGetPCIAddressForDeviceId(1, nullptr, 0));
  EXPECT_EQ(nullptr, VHalGetBoardFeaturesXml(nullptr));
  EXPECT_EQ(0, VHalDataQueueAcquireLock(nullptr, 0));
  EXPECT_EQ(-114, KelGetNrOfUserInfos(nullptr));
  EXPECT_EQ(-114, KelGetNrOfModules(nullptr));
  EXPECT_EQ(0.0, KelGetParamValueDouble(nullptr, 0));
  EXPECT_EQ(nullptr, KelGetParameterName(nullptr, 0));
  EXPECT_EQ(-2130, Fg_findApplet(0, nullptr, 0));
  EXPECT_EQ(0, Fg_getParameterType(nullptr, 0));
  EXPECT_EQ(-2130, Fg_sendImage(nullptr, 0, 1, 0, 0));
}

TEST(BindingTables, ReadFirmwareFallsBackToTheOlderExport) {
  // Opens board 0 through grabcore, which binds the libraries on the way; the record must be
  // released with Fg_FreeGrabber.
  Fg_Struct* record = Fg_InitTrampoline(0);
  ASSERT_NE(nullptr, record);
  unsigned char bytes[4] = {};
  EXPECT_EQ(0, VHalReadFirmware(vexa::outside::BoardRecordDevice(record), 0x100, bytes, 4));
  EXPECT_EQ(0xFF, bytes[3]);
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

// With times set to 1 the fault fires once: only the first read at 0x7F00 returns -42, and the
// later write and read reach the register and read back 9.
TEST(BindingTables, InjectedFaultReachesTheCallerAsTheHalStatus) {
  SimControl sim;
  ASSERT_TRUE(sim.Open());
  ASSERT_EQ(1, sim.Configure(nullptr)) << sim.LastError();
  VHalDevice* device = VHalInitDevice(0, nullptr);
  ASSERT_NE(nullptr, device);
  VexaSimFault fault{};
  fault.kind = VEXA_SIM_FAULT_ADDRESS;
  fault.address = 0x7F00;
  fault.status = -42;
  fault.times = 1;
  ASSERT_GE(sim.InjectFault(&fault), 0);
  uint64_t value = 0;
  EXPECT_EQ(-42, VHalRegisterRead(device, 0x7F00, &value));
  EXPECT_EQ(0, VHalRegisterWrite(device, 0x7F00, 9));
  EXPECT_EQ(0, VHalRegisterRead(device, 0x7F00, &value));
  EXPECT_EQ(9u, value);
  EXPECT_EQ(0, VHalFreeDevice(device));
}

// Each GenICamInit adds one use and each GenICamDeinit removes one, so two of each return the
// count to its starting value.
TEST(BindingTables, GenICamInitBindsEachTimeAndCountsUses) {
  using vexa::core::plex::LibraryInitController;
  const int32_t before = LibraryInitController::GetUseCount();
  GenICamInit();
  const auto first = vexa::genicam::bindings::HalBindingEntries();
  GenICamInit();
  const auto second = vexa::genicam::bindings::HalBindingEntries();
  EXPECT_EQ(before + 2, LibraryInitController::GetUseCount());
  ASSERT_EQ(first.size(), second.size());
  // Rebinding on the second GenICamInit must produce the same address for every entry.
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].address, second[i].address);
  EXPECT_NE(nullptr, first[2].address);  // VHalInitDevice, the bound marker
  GenICamDeinit();
  GenICamDeinit();
  EXPECT_EQ(before, LibraryInitController::GetUseCount());
  // Released, the library stays bound.
  EXPECT_EQ(first[2].address, vexa::genicam::bindings::HalBindingEntries()[2].address);
}

}  // namespace
