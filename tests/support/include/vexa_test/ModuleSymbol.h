// An exported function of a library that a test opened with dlopen, as a typed pointer.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace vexa_test {

// The symbol's address as a Function; a missing symbol fails the test and answers null.
template <typename Function>
Function ModuleSymbol(void* module, const char* name) {
  void* address = dlsym(module, name);
  EXPECT_NE(nullptr, address) << name;
  return reinterpret_cast<Function>(address);
}

}  // namespace vexa_test
