// Two handles of one CoaXPress board in one program (two board objects of the board index), as the
// board's registers show them: a handle sets up, at its opening, only the ports that no other
// handle or program uses, and sets a port's LED idle at its release only where it was the port's
// last user.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CxpLinkFixture.h"
#include "cxp/CxpRegisterTable.h"

namespace cxplink_test {
namespace {

using vexa::genicam::CxpReg;

constexpr uint32_t kPorts = 4;
constexpr uint64_t kCoreHeld = 6;
constexpr uint64_t kLedOn = 1;
constexpr uint64_t kLedIdle = 2;
// Applet ports 0 and 1 of physical ports 1 and 0.
constexpr PortMapping kSwapped = 0x7654320176543201ull;

// The value of a per-port register of board 0 on each port, read behind the HAL's back.
using PortValues = std::array<uint64_t, kPorts>;
PortValues Peek(SimControl& sim, const CxpControllerImpl& impl, CxpReg reg) {
  PortValues values{};
  for (uint32_t port = 0; port < kPorts; ++port) {
    EXPECT_EQ(0, sim.peekRegister(0, impl.RegisterAddress(reg, port), &values[port]));
  }
  return values;
}

// Writes to the control-core reset registers of board 0 since the access log was cleared.
int CoreResetWrites(SimControl& sim, const CxpControllerImpl& impl) {
  std::vector<VexaSimAccess> log(4096);
  const int32_t count = sim.readLog(0, log.data(), static_cast<uint32_t>(log.size()));
  int writes = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (uint32_t port = 0; port < kPorts; ++port) {
      if (log[i].kind == VEXA_SIM_WRITE &&
          log[i].address == impl.RegisterAddress(CxpReg::kControlCoreReset, port)) {
        ++writes;
      }
    }
  }
  return writes;
}

// The first handle scans the board (its cameras' cores run, their LEDs show a camera) and swaps the
// applet ports of the first two cameras. A second handle opened and freed beside it takes every
// port as it is: the cores, the LEDs and the port mapping stay as the first left them, and the
// second's controller holds the cores it did not write as running and no LED mode. The first
// handle's release, the last, sets every LED idle; a handle opened alone on the board then resets
// every core and holds it, sets every LED on and the identity port mapping.
TEST(CxpBoardHandles, ASecondHandleTakesThePortsAsTheFirstLeftThem) {
  SimBoards boards("four_rates.boards");
  SimControl& sim = boards.control;
  auto first = std::make_unique<Board>(0);
  ASSERT_EQ(0, first->CreateStatus());
  ASSERT_EQ(0, first->Scan());
  ASSERT_EQ(0, first->Controller().SetPortMapping(kSwapped));
  const CxpControllerImpl& firstImpl = *first->Controller().Impl();
  const PortValues cores = Peek(sim, firstImpl, CxpReg::kControlCoreReset);
  const PortValues leds = Peek(sim, firstImpl, CxpReg::kLedModeRead);

  {
    Board second(0);
    ASSERT_EQ(0, second.CreateStatus());
    CxpControllerImpl& secondImpl = *second.Controller().Impl();
    for (uint32_t port = 0; port < kPorts; ++port) {
      EXPECT_EQ(0u, secondImpl.GetControlCoreResetState(port)) << "port " << port;
      EXPECT_EQ(0, secondImpl.GetPortLedMode(port)) << "port " << port;
    }
    EXPECT_EQ(cores, Peek(sim, firstImpl, CxpReg::kControlCoreReset)) << "after the opening";
    EXPECT_EQ(leds, Peek(sim, firstImpl, CxpReg::kLedModeRead)) << "after the opening";
    // A link connection of the second handle sets the mapping the board has already: no core of
    // the first handle's cameras is held for it.
    sim.clearLog(0);
    ASSERT_EQ(0, second.Controller().SetPortMapping(kSwapped));
    EXPECT_EQ(0, CoreResetWrites(sim, firstImpl)) << "a mapping already set";
  }
  EXPECT_EQ(cores, Peek(sim, firstImpl, CxpReg::kControlCoreReset)) << "after the release";
  EXPECT_EQ(leds, Peek(sim, firstImpl, CxpReg::kLedModeRead)) << "after the release";
  EXPECT_EQ(kSwapped, first->Controller().GetPortMapping());

  std::array<uint32_t, kPorts> ledAddresses{};
  for (uint32_t port = 0; port < kPorts; ++port) {
    ledAddresses[port] = firstImpl.RegisterAddress(CxpReg::kLedModeRead, port);
  }
  first.reset();
  for (uint32_t port = 0; port < kPorts; ++port) {
    uint64_t led = 0;
    EXPECT_EQ(0, sim.peekRegister(0, ledAddresses[port], &led));
    EXPECT_EQ(kLedIdle, led) << "port " << port;
  }

  Board alone(0);
  ASSERT_EQ(0, alone.CreateStatus());
  CxpControllerImpl& aloneImpl = *alone.Controller().Impl();
  EXPECT_EQ(PortValues({kCoreHeld, kCoreHeld, kCoreHeld, kCoreHeld}),
            Peek(sim, aloneImpl, CxpReg::kControlCoreReset));
  EXPECT_EQ(PortValues({kLedOn, kLedOn, kLedOn, kLedOn}),
            Peek(sim, aloneImpl, CxpReg::kLedModeRead));
  for (uint32_t port = 0; port < kPorts; ++port) {
    EXPECT_EQ(kCoreHeld, aloneImpl.GetControlCoreResetState(port)) << "port " << port;
  }
  EXPECT_EQ(port_mapping::kIdentity, alone.Controller().GetPortMapping());
}

}  // namespace
}  // namespace cxplink_test
