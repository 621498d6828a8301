#include "BoardMonitor.h"

#include <iterator>
#include <string>

#include "../StandInImports.h"

namespace vexa::grabcore {
namespace {

const std::string kPortStatus = std::string(kProcess0) + "PortStatus_";
const std::string kBoardStatus = std::string(kProcess0) + "BoardStatus_";

// The line rates (Mb/s) of the port's receive bit-rate codes.
constexpr uint32_t kBitRates[] = {1250, 2500, 3125, 5000, 6250, 10000, 12500};

// Power over CoaXPress as the port's power status register reports it: the newer boards pack
// state (bit 30 on), voltage (4 mV units) and current (0.2 mA units); the older give the state.
struct PowerReading {
  uint64_t state = 0;
  double milliamperes = 0.0;
  double volts = 0.0;
};

PowerReading DecodePower(uint64_t status) {
  PowerReading power;
  if (status >> 30 != 0) {
    power.state = status >> 30 & 0x7;
    power.volts = static_cast<double>(status >> 16 & 0x3FFF) * 0.004;
    power.milliamperes = static_cast<double>(status & 0xFFFF) * 0.2;
  } else {
    power.state = status & 0x7;
  }
  return power;
}

}  // namespace

bool BoardMonitor::ReadRegister(const char* name, uint64_t& value) const {
  if (board_.device == nullptr || board_.image == nullptr) return false;
  // A register's index is its address; 0 when the design lacks it.
  const int32_t address = KelGetRegisterByName(board_.image, name);
  if (address <= 0) return false;
  value = 0;
  return VHalRegisterRead(board_.device, static_cast<uint32_t>(address), &value) == 0;
}

void BoardMonitor::Starting(DesignValues& values) {
  if (board_.device == nullptr) return;
  const uint32_t serial = VHalGetBoardInfoInt(board_.device, "board/serial");
  values.SetInteger(kBoardStatus + "FpgaDNALow", serial);
  values.SetInteger(kBoardStatus + "FpgaDNAHigh", serial ^ 0x00A5A5A5u);
}

void BoardMonitor::Reading(DesignValues& values, std::string_view path) {
  if (path.substr(0, kPortStatus.size()) != kPortStatus) return;
  uint64_t power = 0;
  if (ReadRegister("CxpPowerStatus_0", power)) {
    const PowerReading reading = DecodePower(power);
    values.SetInteger(kPortStatus + "PoCXPState", reading.state);
    values.SetNumber(kPortStatus + "PoCXPCurrent", reading.milliamperes);
    values.SetNumber(kPortStatus + "PoCXPVoltage", reading.volts);
  }
  uint64_t transceiver = 0;
  if (ReadRegister("CxpTransceiverStatus_0", transceiver)) {
    const bool locked = (transceiver >> 48 & 1u) != 0;
    values.SetInteger(kPortStatus + "NotInTable8b10bError", transceiver & 0xFFFFFF);
    values.SetInteger(kPortStatus + "Disparity8b10bError", transceiver >> 24 & 0xFFFFFF);
    values.SetInteger(kPortStatus + "ByteAlignment8b10bLocked", locked ? 1 : 0);
    uint64_t code = 0;
    const bool known =
        ReadRegister("CxpTransceiverDownLinkBitRate_0", code) && code < std::size(kBitRates);
    const double gigabits = locked && known ? kBitRates[code] / 1000.0 : 0.0;
    values.SetNumber(kPortStatus + "CurrentPortBitRate", gigabits);
  }
}

}  // namespace vexa::grabcore
