#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FgFkWrapper.h"
#include "vexa/templates/platform/DynamicLibrary.h"

namespace vexa::wrapper {

// The state every applet object has: the grabcore binding with the inner grabber handle, the
// board context, the hardware image, the parameter-information list and the last error. The
// binding is filled once while the object is created and only read afterwards.
struct FgFkWrapper::Private {
  explicit Private(std::int32_t portCount) : parameterInfo(portCount) {}

  GrabcoreEntryTable entries;
  Fg_Struct* innerHandle = nullptr;
  void* boardContext = nullptr;
  void* imageHandle = nullptr;
  std::unique_ptr<templates::platform::DynamicLibrary> grabcore;
  GrabcoreSymbolLookup lookup = nullptr;
  void* lookupContext = nullptr;
  grabcore_types::Fg_InitHandleSlaveAware initHandleSlaveAware = nullptr;
  grabcore_types::Fg_InitHandle initHandle = nullptr;
  grabcore_types::Fg_getParameterIdByName getParameterIdByName = nullptr;
  grabcore_types::Fg_getLastErrorNumber initLastErrorNumber = nullptr;
  ParameterInfoList parameterInfo;
  std::atomic<std::int32_t> lastError{0};
};

}  // namespace vexa::wrapper
