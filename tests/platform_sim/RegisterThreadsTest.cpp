// The register file of a simulated board under concurrent access from several threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "HalDeclarations.h"
#include "vexa_test/InstallTree.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2000;
constexpr uint32_t kSharedAddress = 0x7F000000;

TEST(RegisterThreads, ConcurrentReadsAndWritesKeepEveryValueAndLogEveryAccess) {
  // A board without firmware modules: plain register file.
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "boards.txt",
                           "[board]\ntype = TB-1200-CL-Full\nmodules = none\n");
  ASSERT_EQ(1, VexaSimConfigure((folder / "boards.txt").c_str())) << VexaSimLastError();
  VHalDevice* device = VHalInitDevice(0, nullptr);
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(0, VexaSimClearAccessLog(0));

  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t own = 0x7F001000 + 8u * static_cast<uint32_t>(t);
      for (int round = 0; round < kRounds; ++round) {
        const uint64_t value = (static_cast<uint64_t>(t) << 32) | static_cast<uint64_t>(round);
        uint64_t back = 0;
        if (VHalRegisterWrite(device, own, value) != 0) ++failures[t];
        if (VHalRegisterRead(device, own, &back) != 0 || back != value) ++failures[t];
        // The shared register only ever holds a value some thread wrote whole.
        if (VHalRegisterWrite(device, kSharedAddress, value) != 0) ++failures[t];
        if (VHalRegisterRead(device, kSharedAddress, &back) != 0 ||
            (back >> 32) >= static_cast<uint64_t>(kThreads) || (back & 0xFFFFFFFF) >= kRounds) {
          ++failures[t];
        }
      }
    });
  }
  // Meanwhile a test drives the control interface: faults on an address nobody else uses,
  // and reads of the access log while it grows.
  int controlFailures = 0;
  std::thread control([&] {
    VexaSimFault stuck{};
    stuck.kind = VEXA_SIM_FAULT_STUCK_BITS;
    stuck.address = 0x7E000000;
    stuck.mask = 1;
    std::vector<VexaSimAccess> recent(64);
    for (int round = 0; round < kRounds / 10; ++round) {
      if (VexaSimInjectFault(&stuck) < 0 || VexaSimClearFaults(0) != 0) ++controlFailures;
      if (VexaSimReadAccessLog(0, recent.data(), static_cast<uint32_t>(recent.size())) < 0) {
        ++controlFailures;
      }
    }
  });
  for (auto& thread : threads) thread.join();
  control.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  EXPECT_EQ(0, controlFailures);

  std::vector<VexaSimAccess> log(kThreads * kRounds * 4 + 16);
  const int32_t count = VexaSimReadAccessLog(0, log.data(), static_cast<uint32_t>(log.size()));
  ASSERT_EQ(kThreads * kRounds * 4, count);
  for (int32_t i = 1; i < count; ++i) ASSERT_LT(log[i - 1].sequence, log[i].sequence);
  EXPECT_EQ(0, VHalFreeDevice(device));
}

}  // namespace
