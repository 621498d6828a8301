// The applet objects' references to the frame-grabber library, in a process that holds exactly
// one reference of its own: after any number of objects have come and gone, closing that one
// unloads the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vexa_test/InstallTree.h"
#include "vexa_test/ModuleSymbol.h"

namespace {

using vexa_test::ModuleSymbol;

TEST(AppletLifetime, EveryObjectGivesItsGrabcoreReferenceBack) {
  const std::string path = vexa_test::StageDir() + "/bin/libgrabcore.so";
  void* grabcore = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, grabcore) << dlerror();
  auto init =
      ModuleSymbol<void* (*)(const char*, std::uint32_t, std::int32_t)>(grabcore, "Fg_InitEx");
  auto freeGrabber = ModuleSymbol<std::int32_t (*)(void*)>(grabcore, "Fg_FreeGrabber");
  for (int object = 0; object < 3; ++object) {
    void* record = init("Grabmono", 0, 0);
    ASSERT_NE(nullptr, record) << object;
    ASSERT_EQ(0, freeGrabber(record)) << object;
  }
  ASSERT_EQ(0, dlclose(grabcore));
  void* left = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  EXPECT_EQ(nullptr, left) << "references left behind by the applet objects";
  if (left != nullptr) dlclose(left);
}

}  // namespace
