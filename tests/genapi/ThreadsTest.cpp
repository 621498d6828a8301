// One lock per node map: several threads reading and writing features of one map never
// overlap inside the register port, and every value they read is one that was written.
#include "GenApiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace GenApi;
using genapi_test::Describe;
using genapi_test::IntRegXml;
using genapi_test::MemoryPort;

namespace {

// Fails the test when two threads are inside the port at the same time.
class ExclusivePort : public MemoryPort {
 public:
  void Read(void* buffer, int64_t address, int64_t length) override {
    Enter();
    MemoryPort::Read(buffer, address, length);
    Leave();
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    Enter();
    MemoryPort::Write(buffer, address, length);
    Leave();
  }
  std::atomic<int> overlaps{0};

 private:
  void Enter() {
    if (inside_.exchange(true)) ++overlaps;
    std::this_thread::yield();
  }
  void Leave() { inside_ = false; }
  std::atomic<bool> inside_{false};
};

TEST(ThreadsTest, ConcurrentUseOfOneNodeMap) {
  ExclusivePort port;
  const std::string xml = Describe(
      IntRegXml("A", 0x10, "<Cachable>NoCache</Cachable>") + IntRegXml("B", 0x14) +
      "<Integer Name='Sel'><Value>0</Value><Min>0</Min><Max>3</Max></Integer>" +
      IntRegXml("PerSel", 0x20, "<pIndex Offset='4'>Sel</pIndex>") +
      "<IntSwissKnife Name='Sum'><pVariable Name='X'>A</pVariable><pVariable Name='Y'>B</pVariable>"
      "<Formula>X + Y</Formula></IntSwissKnife>");
  CNodeMapRef map = genapi_test::Load(xml, port);
  CIntegerPtr a = map._GetNode("A"), b = map._GetNode("B"), sel = map._GetNode("Sel"),
              perSel = map._GetNode("PerSel"), sum = map._GetNode("Sum");

  b->SetValue(1000);
  constexpr int kRounds = 2000;
  std::atomic<int> badValues{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        switch ((i + t) % 4) {
          case 0:
            a->SetValue(i % 100);
            break;
          case 1:
            b->SetValue(1000 + i % 100);
            break;
          case 2:
            if (const int64_t s = sum->GetValue(); s < 1000 || s > 1198) ++badValues;
            break;
          case 3:
            sel->SetValue(t);
            perSel->SetValue(t);  // another thread may have moved Sel in between
            perSel->GetNode()->InvalidateNode();
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(port.overlaps, 0);
  EXPECT_EQ(badValues, 0);
  for (int s = 0; s < 4; ++s) {
    sel->SetValue(s);
    EXPECT_GE(perSel->GetValue(), 0);
    EXPECT_LE(perSel->GetValue(), 3);
  }
}

}  // namespace
