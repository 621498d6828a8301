#pragma once

#include <cstdint>
#include <string>

#include "vexa_test/InstallTree.h"

// Access to one loaded copy of the probe library (tests/common/probe), which links its own
// copy of the foundation.
class ProbeLibrary {
 public:
  // Loads the library at path (a copy in a temporary installation tree).
  explicit ProbeLibrary(const std::string& path);

  void Init() const;
  void Deinit() const;
  std::int32_t UseCount() const;
  void RegisterReleaseCallback() const;
  int ReleaseCallbackRuns() const;

  // Null when no installation directory is found.
  const char* InstallDir() const;

  void* LoggingInstance() const;
  bool LoggingBound() const;
  void* GetLogger(const char* name) const;
  std::uint32_t LoggerLevel(void* logger) const;
  bool LoggerEnabled(void* logger, std::uint32_t level) const;
  bool SetThreadSuppressed(void* logger, bool enable) const;
  void Log(void* logger, std::uint32_t level, const char* text) const;
  void LogThreadRecord(void* logger, std::uint32_t level, const char* message) const;

 private:
  template <typename Function>
  Function Get(const char* name) const;

  void* module_;
};

// Copies the staged probe library <name> ("a" or "b") into a tree at relativeFolder and loads
// it from there.
ProbeLibrary LoadProbeCopy(const vexa_test::InstallTree& tree, const std::string& relativeFolder,
                           const std::string& name = "a");

// Copies the logging back-end stand-in into the tree's bin folder; returns the copy's path.
std::string StageLogBackend(const vexa_test::InstallTree& tree);
