// Giving a loaded module back to the loader. The run-time itself never does it; the operations
// exist for owners that want a library gone.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa_test/InstallTree.h"

namespace {

using vexa::templates::platform::DynamicLibrary;

// The module lives in the test library folder of the staged installation.
std::string UnloadablePath() {
  return vexa_test::TestLibraryDir() + "/libvexa_test_unloadable.so";
}

bool LoadedInProcess(const std::string& path) {
  // RTLD_NOLOAD gives a handle only for a module that is already loaded, and that handle adds a
  // reference, so it is closed again at once.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

TEST(DynamicLibraryUnloadTest, CloseGivesTheModuleBackAndTheObjectCanLoadAgain) {
  const std::string path = UnloadablePath();
  // From these tests, the second flag loads at construction and the first unloads on destruction;
  // here neither is set, so Load must be called.
  DynamicLibrary library(path.c_str(), false, false);
  EXPECT_EQ(0, library.Close());  // nothing loaded: nothing to do

  library.Load();
  ASSERT_TRUE(library.IsLoaded()) << library.GetErrorText();
  EXPECT_TRUE(LoadedInProcess(path));
  EXPECT_EQ(0, library.Close());
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_FALSE(LoadedInProcess(path));

  library.Load();
  ASSERT_TRUE(library.IsLoaded());
  // The reloaded module answers through its symbol, so a Close followed by Load gives a working
  // module.
  EXPECT_EQ(42, reinterpret_cast<int (*)()>(library.GetSymbol("unloadable_answer"))());
  EXPECT_EQ(0, library.Close());
}

TEST(DynamicLibraryUnloadTest, UnloadFreesAHandleAndRefusesNone) {
  const std::string path = UnloadablePath();
  // The handle opened here is the module's only reference, so unloading it takes the module out of
  // the process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  EXPECT_EQ(0, DynamicLibrary::Unload(module));
  EXPECT_FALSE(LoadedInProcess(path));
  EXPECT_EQ(-1, DynamicLibrary::Unload(nullptr));
}

TEST(DynamicLibraryUnloadTest, OnlyAnOwnerThatAsksUnloadsOnDestruction) {
  const std::string path = UnloadablePath();
  { DynamicLibrary library(path.c_str(), true, true); }
  EXPECT_FALSE(LoadedInProcess(path));
  {
    const auto kept = std::make_unique<DynamicLibrary>(path.c_str(), false, true);
    ASSERT_TRUE(kept->IsLoaded());
  }
  // The second object never asked to unload, so the module stays in the process after it is
  // destroyed.
  EXPECT_TRUE(LoadedInProcess(path));
}

}  // namespace
