// Fixture of the Camera Link HS tests: a simulated board of a board description file under
// tests/clhs/boards, opened through the HAL and kelrt stand-ins, with the simulation's test
// controls (register back door and access log).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "vexa_sim_control.h"

namespace clhs_test {

// Returns the VEXA_STAGE_DIR value; SimBoard loads the HAL library from its bin directory.
inline std::string StageDir() {
  return std::getenv("VEXA_STAGE_DIR");
}

// Sets an environment variable for the life of the object (unsets it for a null value).
class ScopedEnv {
 public:
  // Saves any previous value first, so that the destructor can restore it; hadOld_ tells an unset
  // variable apart from one whose old value is empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      hadOld_ = true;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the variable to its state before construction: the saved value if it had one,
  // otherwise unset.
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the caller's name string must outlive the object.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// Board 0 of a board description file, opened with its design.
class SimBoard {
 public:
  // The HAL is opened with RTLD_NOW so that all its symbols are resolved at load. The simulation's
  // test controls are then looked up by name. After that, the board description file under
  // tests/clhs/boards is configured, device 0 is opened, and the design named by the board's
  // "design/file" info is loaded with the board's type.
  explicit SimBoard(const std::string& file) {
    hal_ = dlopen((StageDir() + "/bin/libvexa_hal.so").c_str(), RTLD_NOW);
    EXPECT_NE(nullptr, hal_) << dlerror();
    configure_ = reinterpret_cast<decltype(configure_)>(dlsym(hal_, "VexaSimConfigure"));
    lastError_ = reinterpret_cast<decltype(lastError_)>(dlsym(hal_, "VexaSimLastError"));
    readLog_ = reinterpret_cast<decltype(readLog_)>(dlsym(hal_, "VexaSimReadAccessLog"));
    clearLog_ = reinterpret_cast<decltype(clearLog_)>(dlsym(hal_, "VexaSimClearAccessLog"));
    peek_ = reinterpret_cast<decltype(peek_)>(dlsym(hal_, "VexaSimPeekRegister"));
    poke_ = reinterpret_cast<decltype(poke_)>(dlsym(hal_, "VexaSimPokeRegister"));
    inject_ = reinterpret_cast<decltype(inject_)>(dlsym(hal_, "VexaSimInjectFault"));
    clearFaults_ = reinterpret_cast<decltype(clearFaults_)>(dlsym(hal_, "VexaSimClearFaults"));
    const std::string path =
        std::string(std::getenv("VEXA_SOURCE_DIR")) + "/tests/clhs/boards/" + file;
    // Configuring must report at least one board. On failure, the simulation's last error text is
    // printed.
    EXPECT_GE(configure_(path.c_str()), 1) << lastError_();
    int32_t status = 0;
    device_ = VHalInitDevice(0, &status);
    EXPECT_NE(nullptr, device_) << status;
    char designFile[4096] = {};
    VHalGetBoardInfoString(device_, "design/file", designFile, sizeof designFile);
    design_ = KelLoadKelFileWithType(
        designFile, static_cast<int32_t>(VHalGetBoardInfoInt(device_, "board/type")));
    EXPECT_NE(nullptr, design_) << designFile;
  }
  // Releases in reverse order of construction: the design first, then the device.
  ~SimBoard() {
    KelUnloadKelFile(design_);
    VHalFreeDevice(device_);
  }
  // The destructor frees the device and design, so a copy would free them twice.
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  VHalDevice* Device() const { return device_; }
  KelDesign* Design() const { return design_; }
  // The register's address is looked up by name in the loaded design and cut to 32 bits. It is
  // used for every back-door and log call on board 0.
  uint32_t Address(const char* name) const {
    return static_cast<uint32_t>(KelGetRegisterByName(design_, name));
  }
  // Reads the register through the simulation's back door on board 0. If the peek does not store a
  // value, the result stays 0.
  uint64_t Peek(const char* name) const {
    uint64_t value = 0;
    peek_(0, Address(name), &value);
    return value;
  }
  void Poke(const char* name, uint64_t value) const { poke_(0, Address(name), value); }
  void ClearLog() const { clearLog_(0); }
  // Reads at most 65536 entries into a buffer of that size, then shrinks the buffer to the
  // reported count. A negative count gives an empty vector.
  std::vector<VexaSimAccess> Log() const {
    std::vector<VexaSimAccess> entries(65536);
    const int32_t count = readLog_(0, entries.data(), static_cast<uint32_t>(entries.size()));
    entries.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return entries;
  }
  // Values written to the register, in order.
  std::vector<uint64_t> Writes(const char* name) const {
    std::vector<uint64_t> out;
    for (const VexaSimAccess& entry : Log()) {
      // The address is looked up again for each entry. Reads and writes to other registers are
      // skipped.
      if (entry.kind == VEXA_SIM_WRITE && entry.address == Address(name)) {
        out.push_back(entry.value);
      }
    }
    return out;
  }
  // Makes every access of the register answer status.
  void FailRegister(const char* name, uint32_t access, int32_t status) const {
    // Zero-initialises the fault, then sets it to an address fault on board 0 for this register.
    // The access and status arguments are passed through unchanged.
    VexaSimFault fault{};
    fault.board = 0;
    fault.kind = VEXA_SIM_FAULT_ADDRESS;
    fault.address = Address(name);
    fault.access = access;
    fault.status = status;
    inject_(&fault);
  }
  void ClearFaults() const { clearFaults_(0); }

 private:
  void* hal_ = nullptr;
  decltype(&VexaSimConfigure) configure_;
  decltype(&VexaSimLastError) lastError_;
  decltype(&VexaSimReadAccessLog) readLog_;
  decltype(&VexaSimClearAccessLog) clearLog_;
  decltype(&VexaSimPeekRegister) peek_;
  decltype(&VexaSimPokeRegister) poke_;
  decltype(&VexaSimInjectFault) inject_;
  decltype(&VexaSimClearFaults) clearFaults_;
  VHalDevice* device_ = nullptr;
  KelDesign* design_ = nullptr;
};

}  // namespace clhs_test
