// What the fake camera-control library records (FakeCameraControlLibrary.cpp).
#pragma once

#include <cstdint>

struct FakeGenicamState {
  int initCalls = 0;
  int deinitCalls = 0;
  int freeCalls = 0;
  uintptr_t words[6] = {};  // the arguments of the last recording call
  double number = 0;
};
