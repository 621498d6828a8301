// Transceiver, control-core, power-over-CoaXPress and link-lock access of CxpControllerImpl.
#include <sstream>

#include "cxp/CxpControllerImpl.h"
#include "cxp/CxpStatus.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {
namespace {

using tools::logging::kLevelDetail;
using tools::logging::kLevelError;
using tools::logging::kLevelWarning;

// One row per supported downlink rate. data[i] goes to the DRP address at the same index, so kind
// 1 uses all four values and kind 2 the first three; its fourth value is zero-initialized and
// never written.
struct DrpTable {
  uint32_t mbps;
  uint32_t data[4];
};
constexpr uint32_t kDrpAddresses1[] = {0x1B, 0x1C, 0x1F, 0x20};
constexpr DrpTable kDrp1[] = {{1250, {0x78C0, 0x20, 0x78C0, 0x20}},
                              {2500, {0x38C0, 0x20, 0x38C0, 0x20}},
                              {3125, {0x78C6, 0x20, 0x78C6, 0x20}},
                              {5000, {0x38C4, 0x20, 0x38C4, 0x20}},
                              {6250, {0x38C6, 0x20, 0x38C6, 0x20}}};
constexpr uint32_t kDrpAddresses2[] = {0xA9, 0x5E, 0x88};
constexpr DrpTable kDrp2[] = {{1250, {0x1010, 0x1082, 0x22}},
                              {2500, {0x1020, 0x1082, 0x11}},
                              {3125, {0x1020, 0x1083, 0x11}},
                              {5000, {0x1040, 0x1082, 0x00}},
                              {6250, {0x1040, 0x1083, 0x00}}};
// The index is the bit-rate code written to the transceivers: 1250 gives 0, 3125 gives 2, 12500
// gives 6.
constexpr uint32_t kBitRates[] = {1250, 2500, 3125, 5000, 6250, 10000, 12500};

// Exact match only; nullptr for any other rate, which SetDownlinkBitRate reports as
// kStatusBitRateNotSupported.
const DrpTable* FindDrp(const DrpTable* table, size_t n, uint32_t mbps) {
  for (size_t i = 0; i < n; ++i) {
    if (table[i].mbps == mbps) return &table[i];
  }
  return nullptr;
}

// Bit-rate code of the kinds 3, 6 (up to 6250) and 10 (up to 12500); -1 outside.
int BitRateCode(uint32_t mbps, bool highSpeed) {
  for (int code = 0; code < static_cast<int>(std::size(kBitRates)); ++code) {
    // Codes 0 to 4 are always allowed; 5 and 6 only with highSpeed. For example, 10000 gives code
    // 5, but -1 when highSpeed is false.
    if (kBitRates[code] == mbps) return code <= 4 || highSpeed ? code : -1;
  }
  return -1;
}

// Bit 49 of a transceiver status register: the transceiver takes a new bit rate.
bool TransceiverReady(uint64_t status) {
  return ((status >> 49) & 1u) != 0;
}

// Lower-case hex without a "0x" prefix, e.g. 255 gives "ff".
std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

std::string MaskRecord(uint32_t mask, const std::string& message) {
  return tools::logging::RecordText::Plain().Field("port-mask", mask).WithMessage(message);
}

}  // namespace

// Busy-reads until done(value) holds, with no pause between reads. Address 0 (a register absent
// from the design) fails at once without touching *value. The time-out is only checked from the
// second read on, so at least two reads happen. The last value read is stored in *value whether
// the poll succeeds or fails.
template <typename Done>
bool CxpControllerImpl::Poll(uint32_t address, Done done, uint64_t* value) {
  if (address == 0) return false;
  const uint64_t start = templates::platform::GetMonotonicMilliseconds();
  uint64_t v = 0;
  for (uint32_t reads = 0;; ++reads) {
    Read(address, &v);
    if (done(v)) break;
    // At least two reads, then give up after the poll time-out.
    if (reads >= 1 && templates::platform::GetMonotonicMilliseconds() - start > kPollTimeoutMs) {
      if (value) *value = v;
      return false;
    }
  }
  if (value) *value = v;
  return true;
}

// Discards one read taken right after the caller's write, then polls as Poll does.
template <typename Done>
bool CxpControllerImpl::PollAfterWrite(uint32_t address, Done done) {
  if (address == 0) return false;
  uint64_t stale = 0;
  Read(address, &stale);
  return Poll(address, done);
}

// Read-modify-write under registerLock_, so two callers cannot lose each other's bits. `all`
// covers the existing ports only (4 ports give 0xF); bits above them are ignored. With current
// 0b0011, enabling 0b0100 gives 0b0111 and disabling 0b0001 gives 0b0010. An unchanged mask skips
// the write and returns a default PowerChange.
CxpControllerImpl::PowerChange CxpControllerImpl::ChangePower(uint32_t mask, bool enable) {
  NamedLockGuard guard(registerLock_);
  const uint32_t all = (1u << portCount_) - 1u;
  uint64_t value = 0;
  if (const int32_t status = Read(RegisterAddress(CxpReg::kPowerEnableRead), &value)) {
    return PowerChange{status};
  }
  const uint32_t current = static_cast<uint32_t>(value) & all;
  const uint32_t next = enable ? (current | (mask & all)) : (current & ~mask & all);
  if (next == current) return PowerChange{};
  if (const int32_t status = Write(RegisterAddress(CxpReg::kPowerEnableWrite), next)) {
    return PowerChange{status};
  }
  return PowerChange{0, true, next};
}

CxpControllerImpl::PowerChange CxpControllerImpl::EnablePortPower(uint32_t mask) {
  return ChangePower(mask, true);
}

CxpControllerImpl::PowerChange CxpControllerImpl::DisablePortPower(uint32_t mask) {
  return ChangePower(mask, false);
}

void CxpControllerImpl::RecordMask(uint32_t level, uint32_t mask, const std::string& message) {
  if (Log()->IsEnabled(level)) Log()->Log(level, MaskRecord(mask, message).c_str(), 0, 0);
}

// Locked entry point; WriteControlCoreReset takes no register lock itself.
int CxpControllerImpl::SetControlCoreReset(uint32_t mask, uint32_t state) {
  NamedLockGuard guard(registerLock_);
  return WriteControlCoreReset(mask, state);
}

// Per-port write codes are added up, so only zero versus nonzero is meaningful. coreResetState_
// records the state even when that port's write failed. Ports at or above portCount_ are skipped.
int CxpControllerImpl::WriteControlCoreReset(uint32_t mask, uint32_t state) {
  int sum = 0;
  for (uint32_t port = 0; port < portCount_; ++port) {
    if (!((mask >> port) & 1u)) continue;
    sum += Write(RegisterAddress(CxpReg::kControlCoreReset, port), state);
    const MutexGuard portState(portStateLock_);
    coreResetState_[port] = state;
  }
  if (sum != 0) {
    RecordMask(kLevelError, mask, "Failed to reset CXP Control Core");
  } else {
    RecordMask(kLevelDetail, mask, "CXP Control Core Reset set to " + Hex(state));
  }
  return sum;
}

// Family 1 pulses the reset bits for 2 ms, then waits for every masked PLL-detect bit and then
// every reset-done bit. Family 2 asserts reset, waits for the done bits to clear, releases reset
// and waits for them to set. Other families touch nothing and return true.
bool CxpControllerImpl::ResetTransceivers(uint32_t mask) {
  Record(kLevelDetail, "Performing transceiver reset...");
  const uint32_t reset = RegisterAddress(CxpReg::kGtxRxReset);
  const uint32_t pll = RegisterAddress(CxpReg::kRxPllDetect);
  const uint32_t done = RegisterAddress(CxpReg::kRxResetDone);
  auto allSet = [mask](uint64_t v) { return (v & mask) == mask; };
  auto noneSet = [mask](uint64_t v) { return (v & mask) == 0; };
  bool ok = true;
  if (family_ == 1) {
    {
      const NamedLockGuard guard(registerLock_);
      Write(reset, mask);
    }
    // The reset pulse's pause holds no register lock, as the bit-rate change's pauses hold none.
    templates::platform::SleepMilliseconds(2);
    const NamedLockGuard guard(registerLock_);
    Write(reset, 0);
    // A design without the PLL-detect register counts as locked.
    ok = pll == 0 || Poll(pll, allSet);
    if (ok && mask != 0 && done != 0) ok = Poll(done, allSet);
  } else if (family_ == 2) {
    const NamedLockGuard guard(registerLock_);
    Write(reset, mask);
    if (done != 0) ok = Poll(done, noneSet);
    Write(reset, 0);
    // Poll runs first, so the release wait always happens, while the `&& ok` keeps a failure of
    // the earlier wait.
    if (done != 0) ok = Poll(done, allSet) && ok;
  }
  if (!ok) RecordMask(kLevelWarning, mask, "Transceiver reset timed out");
  return ok;
}

// DRP kinds write table values per port and then reset the transceivers. Bit-rate kinds write the
// BitRateCode value, checking the port's ready condition before and after the write. keep()
// records only the first failure; the loop still goes on through the remaining ports.
int CxpControllerImpl::SetDownlinkBitRate(uint32_t mask, uint32_t mbps) {
  // One register sequence per DRP address and data pair, or per port's bit-rate change; the
  // pauses after the DRP writes of kind 1 come between them: no pause holds the board's register
  // lock, which every camera access of the board takes, in every program.
  // The first failure is the answer: a sum of codes would be no code of the table.
  int status = 0;
  const auto keep = [&status](int result) {
    if (status == 0) status = result;
  };
  // Ready and done registers carry one bit per port; bit(2) tests bit 2 of the value read.
  auto bit = [](uint32_t port) { return [port](uint64_t v) { return ((v >> port) & 1u) != 0; }; };
  // Limits the mask to existing ports, e.g. 0x1F with 4 ports gives 0xF. The log records still
  // show the caller's mask.
  const uint32_t ports = mask & ((1u << portCount_) - 1u);
  switch (transceiverKind_) {
    case kTransceiverDrp1:
    case kTransceiverDrp2: {
      const bool kind1 = transceiverKind_ == kTransceiverDrp1;
      const DrpTable* row =
          kind1 ? FindDrp(kDrp1, std::size(kDrp1), mbps) : FindDrp(kDrp2, std::size(kDrp2), mbps);
      if (row == nullptr) {
        status = cxp::kStatusBitRateNotSupported;
        break;
      }
      const uint32_t* addresses = kind1 ? kDrpAddresses1 : kDrpAddresses2;
      const size_t pairs = kind1 ? std::size(kDrpAddresses1) : std::size(kDrpAddresses2);
      const uint32_t ready = RegisterAddress(CxpReg::kDrpReady);
      for (uint32_t port = 0; port < portCount_; ++port) {
        if (!((ports >> port) & 1u)) continue;
        for (size_t i = 0; i < pairs; ++i) {
          {
            const NamedLockGuard guard(registerLock_);
            // Kind 2 waits for the port's ready bit before the first pair only, and after every
            // data write.
            if (!kind1 && i == 0 && !Poll(ready, bit(port))) keep(cxp::kStatusTimeout);
            keep(Write(RegisterAddress(CxpReg::kDrpAddress, port), addresses[i]));
            keep(Write(RegisterAddress(CxpReg::kDrpWriteData, port), row->data[i]));
            if (!kind1 && !PollAfterWrite(ready, bit(port))) keep(cxp::kStatusTimeout);
          }
          // Kind 1 pauses 10 ms after each pair with the lock released, so other register users
          // can run between pairs.
          if (kind1) templates::platform::SleepMilliseconds(10);
        }
        if (speeds_.setDownlink) speeds_.setDownlink(port, mbps);
      }
      break;
    }
    case kTransceiverBitRate:
    case kTransceiverBitRateRxStatus:
    case kTransceiverStatus: {
      // Kind 10 also accepts 10000 and 12500. It waits on bit 49 of the port's own status register
      // instead of the shared done register.
      const bool kind10 = transceiverKind_ == kTransceiverStatus;
      const int code = BitRateCode(mbps, kind10);
      if (code < 0) {
        status = cxp::kStatusBitRateNotSupported;
        break;
      }
      const uint32_t done = RegisterAddress(CxpReg::kSetBitRateDone);
      for (uint32_t port = 0; port < portCount_; ++port) {
        if (!((ports >> port) & 1u)) continue;
        const NamedLockGuard guard(registerLock_);
        if (kind10) {
          const uint32_t statusRegister = RegisterAddress(CxpReg::kTransceiverStatus, port);
          if (!Poll(statusRegister, TransceiverReady)) keep(cxp::kStatusTimeout);
          Write(RegisterAddress(CxpReg::kDownLinkBitRate, port), static_cast<uint64_t>(code));
          if (!Poll(statusRegister, TransceiverReady)) keep(cxp::kStatusTimeout);
        } else {
          if (!Poll(done, bit(port))) keep(cxp::kStatusTimeout);
          keep(Write(RegisterAddress(CxpReg::kSetBitRate, port), static_cast<uint64_t>(code)));
          if (!PollAfterWrite(done, bit(port))) keep(cxp::kStatusTimeout);
        }
        if (speeds_.setDownlink) speeds_.setDownlink(port, mbps);
      }
      break;
    }
    default:
      status = cxp::kStatusNoTransceiverInterface;
  }
  if (status != 0) {
    RecordMask(kLevelError, mask, "Failed to set bitrate of downlink transceivers");
    return status;
  }
  if (transceiverKind_ == kTransceiverDrp1 || transceiverKind_ == kTransceiverDrp2) {
    ResetTransceivers(mask);
  }
  if (Log()->IsEnabled(kLevelDetail)) {
    std::ostringstream text;
    // Rates print in Gbit/s, e.g. 3125 gives "3.125 Gbit/s".
    text << "Downlink transceivers set to " << mbps / 1000.0 << " Gbit/s";
    RecordMask(kLevelDetail, mask, text.str());
  }
  return 0;
}

// Only the status kind writes anything: 1 for 10000 or 12500, otherwise 0. The setUplink callback
// gets that 0 or 1, not Mbit/s. The other listed kinds succeed without register access and log
// "low" speed.
int CxpControllerImpl::SetUplinkBitRate(uint32_t mask, uint32_t mbps) {
  NamedLockGuard guard(registerLock_);
  uint64_t value = 0;
  switch (transceiverKind_) {
    case kTransceiverStatus: {
      value = (mbps == 10000 || mbps == 12500) ? 1 : 0;
      for (uint32_t port = 0; port < portCount_; ++port) {
        if (!((mask >> port) & 1u)) continue;
        Poll(RegisterAddress(CxpReg::kTransceiverStatus, port), TransceiverReady);
        Write(RegisterAddress(CxpReg::kUpLinkBitRate, port), value);
        if (speeds_.setUplink) speeds_.setUplink(port, static_cast<uint32_t>(value));
      }
      break;
    }
    case kTransceiverDrp1:
    case kTransceiverDrp2:
    case kTransceiverBitRate:
    case kTransceiverBitRateRxStatus:
      break;
    default:
      RecordMask(kLevelError, mask, "Failed to set bitrate of uplink transceivers");
      return cxp::kStatusNoTransceiverInterface;
  }
  RecordMask(kLevelDetail, mask,
             std::string("Uplink transceivers set to ") + (value == 1 ? "high" : "low") + " speed");
  return 0;
}

// The status kind packs both counters into one register: bits 0 to 23 hold the not-in-table count
// and bits 24 to 47 the disparity count. A bad port or unknown kind returns 0, the same as a clean
// link.
uint64_t CxpControllerImpl::ErrorCount(uint32_t port, bool notInTable) {
  NamedLockGuard guard(registerLock_);
  if (port >= portCount_) return 0;
  uint64_t value = 0;
  switch (transceiverKind_) {
    case kTransceiverDrp1:
    case kTransceiverDrp2:
    case kTransceiverBitRate:
    case kTransceiverBitRateRxStatus:
      Read(RegisterAddress(notInTable ? CxpReg::kNotInTable : CxpReg::kDisparityError, port),
           &value);
      return value;
    case kTransceiverStatus:
      Read(RegisterAddress(CxpReg::kTransceiverStatus, port), &value);
      return notInTable ? (value & 0xFFFFFF) : ((value >> 24) & 0xFFFFFF);
    default:
      Record(kLevelWarning, "Failed to check transceiver lock: Invalid GTX interface");
      return 0;
  }
}

uint64_t CxpControllerImpl::GetNotInTableErrorCount(uint32_t port) {
  return ErrorCount(port, true);
}

uint64_t CxpControllerImpl::GetDisparityErrorCount(uint32_t port) {
  return ErrorCount(port, false);
}

// A port counts as locked once its not-in-table count reads the same twice in a row. There are at
// most 10 back-to-back passes with no pause. A port locked with a nonzero count sets
// kStatusLockRetry but stays in the mask. A masked port at or above portCount_ reads 0 both times,
// so it locks on pass 0.
int CxpControllerImpl::WaitForLinkLock(uint32_t mask, uint32_t* lockedMask) {
  RecordMask(kLevelDetail, mask, "Waiting for lock on links");
  uint64_t last[kMaxPorts] = {};
  for (uint32_t port = 0; port < kMaxPorts; ++port) {
    if ((mask >> port) & 1u) last[port] = GetNotInTableErrorCount(port);
  }
  Record(kLevelDetail,
         "Waiting for the transceivers to establish the link; port mask " + Hex(mask) + "...");
  // Once locked, a port is not examined again (the same rule for every port).
  uint32_t locked = 0;
  int result = 0;
  // Counts 5, 5 lock on pass 0 with a retry request; 0, 3, 3 lock on pass 1, also with a retry.
  for (int pass = 0; pass < 10 && locked != mask; ++pass) {
    for (uint32_t port = 0; port < kMaxPorts; ++port) {
      if (!((mask >> port) & 1u) || ((locked >> port) & 1u)) continue;
      const uint64_t now = GetNotInTableErrorCount(port);
      if (Log()->IsEnabled(kLevelDetail)) {
        Record(kLevelDetail, "[" + std::to_string(port) + "] " + std::to_string(last[port]) +
                                 " <-> " + std::to_string(now));
      }
      const bool still = now == last[port];
      last[port] = now;
      if (!still) continue;
      Record(kLevelDetail,
             "Link " + std::to_string(port) + " locked (loop " + std::to_string(pass) + ")");
      locked |= 1u << port;
      if (now != 0) {
        Record(kLevelDetail,
               "Link " + std::to_string(port) + " error count was not zero; requesting retry");
        result = cxp::kStatusLockRetry;
      }
    }
  }
  Record(kLevelDetail, "Link locked mask: " + Hex(locked));
  // These kinds also need a link-up bit. For the Rx-status kind that is bit 2*port+1 of one
  // register (port 2 uses bit 5); for the status kind it is bit 48 of the port's register. Locked
  // ports without it are dropped.
  if (transceiverKind_ == kTransceiverBitRateRxStatus || transceiverKind_ == kTransceiverStatus) {
    NamedLockGuard guard(registerLock_);
    uint32_t up = 0;
    uint64_t value = 0;
    if (transceiverKind_ == kTransceiverBitRateRxStatus) {
      Read(RegisterAddress(CxpReg::kRxStatus), &value);
      for (uint32_t port = 0; port < kMaxPorts; ++port) {
        if ((value >> (2 * port + 1)) & 1u) up |= 1u << port;
      }
    } else {
      for (uint32_t port = 0; port < portCount_; ++port) {
        if (!((mask >> port) & 1u)) continue;
        Read(RegisterAddress(CxpReg::kTransceiverStatus, port), &value);
        if ((value >> 48) & 1u) up |= 1u << port;
      }
    }
    Record(kLevelDetail, "Link up status mask: " + Hex(up));
    locked &= up;
  }
  *lockedMask = locked;
  return result;
}

// Returns 9 for a bad port, an unsupported family, or a state that is not exactly one bit. Family
// 1 returns 8 for bit 7, otherwise a single bit 0-6 gives its index (0x10 gives 4). Family 2
// returns 8 for bit 8, otherwise a single bit 0-7 gives its index.
PoCxpStatusCode CxpControllerImpl::ReadPoCxpStatus(uint32_t port) {
  if (port >= portCount_) return 9;
  uint64_t value = 0;
  Read(RegisterAddress(CxpReg::kPowerStatus, port), &value);
  auto oneHot = [](uint64_t state, uint32_t bits) -> int {
    for (uint32_t i = 0; i < bits; ++i) {
      if (state == (1ull << i)) return static_cast<int>(i);
    }
    return -1;
  };
  int code = -1;
  switch (family_) {
    case 1:
      code = (value & 0x80) ? 8 : oneHot(value & 0xFF, 7);
      break;
    case 2:
      code = (value & 0x100) ? 8 : oneHot(value & 0x1FF, 8);
      break;
    // Family 3 returns 8 for bit 35. Otherwise a single bit among 30 to 33 maps to 0, 3, 5 or 6
    // (bit 32 gives 5); bits 34 and 35 fall outside and give 9.
    case 3: {
      static constexpr int kCodes[] = {0, 3, 5, 6};
      if ((value >> 35) & 1u) {
        code = 8;
      } else {
        const int bit = oneHot((value >> 30) & 0x3F, 4);
        code = bit < 0 ? -1 : kCodes[bit];
      }
      break;
    }
    default:
      Record(kLevelWarning, "Failed to get PoCXP status: board not supported");
      return 9;
  }
  if (code < 0) {
    Record(kLevelWarning, "Failed to get PoCXP status: invalid value");
    return 9;
  }
  return static_cast<PoCxpStatusCode>(code);
}

// Returns 0.0 when the status is 8 or 9, reading the power status register first. Family 1 scales
// the 12-bit current by 0.4 and the voltage by 0.025, so 480 gives 12.0. Family 2 uses unsigned 16
// bits times 0.2 for current and 14 bits times 0.004 for voltage, so 3000 gives 12.0.
double CxpControllerImpl::ReadPoCxpValue(uint32_t port, bool current) {
  if (ReadPoCxpStatus(port) >= 8) return 0.0;
  uint64_t value = 0;
  switch (family_) {
    case 1:
      Read(RegisterAddress(current ? CxpReg::kPowerSense : CxpReg::kPowerVin, port), &value);
      return current ? (value & 0xFFF) * 0.0004 * 1000.0 : (value & 0xFFF) * 0.025;
    case 2:
      Read(RegisterAddress(current ? CxpReg::kPowerShuntVoltage : CxpReg::kPowerBusVoltage, port),
           &value);
      return current ? (value & 0xFFFF) * 0.2 : (value & 0x3FFF) * 0.004;
    case 3:
      Read(RegisterAddress(CxpReg::kPowerStatus, port), &value);
      // The low 16 bits are signed, so 0xFFFB gives -1.0; bits 16 to 29 are scaled by 0.004.
      return current ? static_cast<int16_t>(value & 0xFFFF) * 0.2
                     : ((value >> 16) & 0x3FFF) * 0.004;
    default:
      Record(kLevelWarning, "Failed to get PoCXP voltage: board not supported");
      return 0.0;
  }
}

// A passes current=true; B reads the voltage-side register.
double CxpControllerImpl::ReadPoCxpValueA(uint32_t port) {
  return ReadPoCxpValue(port, true);
}

double CxpControllerImpl::ReadPoCxpValueB(uint32_t port) {
  return ReadPoCxpValue(port, false);
}

}  // namespace vexa::genicam
