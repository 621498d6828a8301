// A stand-in for grabcore inside the test process, bound by an applet object through a look-up
// by name: it serves operators of a small design of its own, logs every call that reaches it
// and can lack any entry.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/GrabcoreEntries.h"

namespace applet_test {

struct FakeOperator {
  std::int32_t id = 0;
  std::string text;         // answered for type 6
  std::uint64_t value = 0;  // answered and stored for the other types
  std::int32_t result = 0;  // the answer of every access
};

struct FakeCall {
  std::string function;
  Fg_Struct* handle;
  std::int32_t id;
  std::string path;  // for look-ups
  std::uint32_t dma;
  std::int32_t type;
  std::uint64_t value;  // the value written, for sets
};

class FakeGrabcore {
 public:
  FakeGrabcore();
  ~FakeGrabcore();

  // Adds an operator; ids are given in order from 1.
  FakeOperator& add(const std::string& path, std::uint64_t value = 0, const std::string& text = "");
  // Adds the 110 operator paths of the applet and the debug and output-format block of the
  // simulated design (two gray inputs, one Inject and one InjectMonitor entry).
  void addDesign();
  FakeOperator* find(const std::string& path);

  // The look-up an applet object binds through (context: the fake).
  static void* Lookup(void* context, const char* name);

  std::set<std::string> missing;        // entries the fake does not export
  std::int32_t unknownPathAnswer = -1;  // Fg_getParameterIdByName for a path it lacks
  bool initFails = false;               // init functions answer null
  std::int32_t initLastError = 0;       // Fg_getLastErrorNumber(NULL) after a failed init
  std::int32_t lastError = 0;           // Fg_getLastErrorNumber of the inner handle
  std::int64_t familyCResult = 0;       // answer of the acquisition entries
  std::int32_t saveConfigResult = 0;    // answer of Fg_saveConfig
  std::vector<FakeCall> calls;          // appended under callsMutex
  std::mutex callsMutex;
  Fg_Struct* innerHandle;
  std::int32_t initFlags = -1;
  std::string initFunction;

 private:
  std::map<std::string, FakeOperator> operators_;
  std::map<std::int32_t, std::string> paths_;
  int handleWord_ = 0;
  friend struct FakeEntries;
};

}  // namespace applet_test
