#include "SimCamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SimCameraRegisters.h"
#include "SimDescription.h"

namespace vexa_sim::cxp {
namespace {

constexpr uint32_t kSensorSize = 2048;
constexpr uint32_t kPendingIntervalMs = 20;

struct SpeedCode {
  uint16_t code;
  uint32_t mbps;
};
constexpr SpeedCode kSpeedCodes[] = {{0x28, 1250}, {0x30, 2500},  {0x38, 3125}, {0x40, 5000},
                                     {0x48, 6250}, {0x50, 10000}, {0x58, 12500}};

uint32_t MbpsOfCode(uint32_t code) {
  for (const SpeedCode& s : kSpeedCodes) {
    if (s.code == code) return s.mbps;
  }
  return 0;
}
uint32_t CodeOfMbps(uint32_t mbps) {
  for (const SpeedCode& s : kSpeedCodes) {
    if (s.mbps == mbps) return s.code;
  }
  return 0;
}

std::vector<uint8_t> BigEndian(uint64_t value, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}
uint32_t FromBigEndian(const std::vector<uint8_t>& bytes) {
  uint32_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return v;
}
std::vector<uint8_t> Text(const std::string& text, size_t size) {
  std::vector<uint8_t> out(size, 0);
  std::memcpy(out.data(), text.data(), std::min(size, text.size()));
  return out;
}

bool IsPixelFormat(uint32_t v) {
  return v == 0x01080001 || v == 0x01100003 || v == 0x01100005 || v == 0x01080009;
}

}  // namespace

SimCamera::SimCamera(CameraSetup setup) : setup_(std::move(setup)) {
  setup_.connectedLinks = std::clamp<uint32_t>(setup_.connectedLinks, 1, 4);
  if (setup_.defaultLinks == 0 || setup_.defaultLinks > setup_.connectedLinks) {
    setup_.defaultLinks = setup_.connectedLinks;
  }
  if (CodeOfMbps(setup_.discoveryMbps) == 0) setup_.discoveryMbps = 3125;
  if (CodeOfMbps(setup_.defaultMbps) == 0) setup_.defaultMbps = setup_.discoveryMbps;
  BuildRegisterMap();
  ResetConnection();
}

void SimCamera::AddRegister(uint32_t address, uint32_t value, bool writable,
                            std::function<AckCode(uint32_t)> onWrite) {
  Block block{address, BigEndian(value, 4), true, writable, {}};
  if (onWrite) {
    block.onWrite = [onWrite](Block& b, const std::vector<uint8_t>& data) {
      const AckCode code = onWrite(FromBigEndian(data));
      if (code == AckCode::kSuccess) b.bytes = data;
      return code;
    };
  }
  blocks_.push_back(std::move(block));
}

void SimCamera::AddBytes(uint32_t address, std::vector<uint8_t> bytes, bool writable) {
  blocks_.push_back(Block{address, std::move(bytes), true, writable, {}});
}

void SimCamera::AddCommandRegister(uint32_t address, std::function<AckCode(uint32_t)> onWrite) {
  Block block{address, BigEndian(0, 4), false, true, {}};
  block.onWrite = [onWrite](Block&, const std::vector<uint8_t>& data) {
    return onWrite(FromBigEndian(data));
  };
  blocks_.push_back(std::move(block));
}

void SimCamera::BuildRegisterMap() {
  using namespace reg;
  const std::vector<uint8_t>& zip = CameraDescriptionZip();
  char url[128];
  std::snprintf(url, sizeof url, "Local:%s;%X;%zX", CameraDescriptionFileName(), kDescriptionFile,
                zip.size());

  AddRegister(kStandard, kStandardMagic, false);
  AddRegister(kRevision, setup_.revision, false);
  AddRegister(kXmlManifestSize, 1, false);
  AddRegister(kXmlManifestSelector, 0, true,
              [](uint32_t v) { return v == 0 ? AckCode::kSuccess : AckCode::kInvalidData; });
  AddRegister(kXmlVersion, 0x00010200, false);        // description version 1.2.0
  AddRegister(kXmlSchemaVersion, 0x00010100, false);  // schema 1.1.0
  AddRegister(kXmlUrlAddress, kDescriptionUrl, false);
  AddRegister(kIidc2Address, 0, false);
  AddBytes(kDeviceVendorName, Text(setup_.vendorName, 32), false);
  AddBytes(kDeviceModelName, Text(setup_.modelName, 32), false);
  AddBytes(kDeviceManufacturerInfo, Text(setup_.manufacturerInfo, 48), false);
  AddBytes(kDeviceVersion, Text(setup_.deviceVersion, 32), false);
  if (setup_.revision >= 0x00010001) {
    AddBytes(kDeviceFirmwareVersion, Text(setup_.firmwareVersion, 32), false);
  }
  AddBytes(kDeviceSerialNumber, Text(setup_.serialNumber, 16), false);
  AddBytes(kDeviceUserId, Text(setup_.userId, 16), true);

  // ConnectionReset is handled before the map (it is never acknowledged).
  AddRegister(kDeviceConnectionId, 0, false);  // per link, filled on read
  AddRegister(kMasterHostConnectionId, 0, true, [](uint32_t) { return AckCode::kSuccess; });
  AddRegister(kControlPacketSizeMax, setup_.controlPacketSizeMax, false);
  AddRegister(kStreamPacketSizeMax, setup_.streamPacketSizeMax, true, [this](uint32_t v) {
    return v >= 64 && v <= setup_.streamPacketSizeMax && v % 4 == 0 ? AckCode::kSuccess
                                                                    : AckCode::kInvalidData;
  });
  AddRegister(kConnectionConfig, 0, true, [this](uint32_t v) { return ApplyConnectionConfig(v); });
  AddRegister(kConnectionConfigDefault,
              (setup_.defaultLinks << 16) | CodeOfMbps(setup_.defaultMbps), false);
  AddRegister(kTestMode, 0, true,
              [](uint32_t v) { return v <= 1 ? AckCode::kSuccess : AckCode::kInvalidData; });
  AddRegister(kTestErrorCountSelector, 0, true, [this](uint32_t v) {
    return v < setup_.connectedLinks ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kTestErrorCount, 0, true, [](uint32_t) { return AckCode::kSuccess; });
  AddBytes(kTestPacketCountTx, BigEndian(0, 8), false);
  AddBytes(kTestPacketCountRx, BigEndian(0, 8), false);
  AddRegister(kVersionsSupported, setup_.revision >= 0x00020000 ? 0x7 : 0x3, false);
  AddRegister(kVersionUsed, setup_.revision >= 0x00020000 ? 0x4 : 0x2, true, [this](uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0 && (v & Register(kVersionsSupported))
               ? AckCode::kSuccess
               : AckCode::kInvalidData;
  });

  // Features of the description; every write is checked as the camera would.
  AddRegister(kSensorWidth, kSensorSize, false);
  AddRegister(kSensorHeight, kSensorSize, false);
  AddRegister(kWidth, kSensorSize, true, [this](uint32_t v) {
    return v >= 16 && v % 16 == 0 && v + Register(kOffsetX) <= kSensorSize ? AckCode::kSuccess
                                                                           : AckCode::kInvalidData;
  });
  AddRegister(kHeight, kSensorSize, true, [this](uint32_t v) {
    return v >= 1 && v + Register(kOffsetY) <= kSensorSize ? AckCode::kSuccess
                                                           : AckCode::kInvalidData;
  });
  AddRegister(kOffsetX, 0, true, [this](uint32_t v) {
    return v % 16 == 0 && v + Register(kWidth) <= kSensorSize ? AckCode::kSuccess
                                                              : AckCode::kInvalidData;
  });
  AddRegister(kOffsetY, 0, true, [this](uint32_t v) {
    return v + Register(kHeight) <= kSensorSize ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kPixelFormat, 0x01080001, true, [](uint32_t v) {
    return IsPixelFormat(v) ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kAcquisitionMode, 0, true,
              [](uint32_t v) { return v <= 2 ? AckCode::kSuccess : AckCode::kInvalidData; });
  AddRegister(kAcquisitionStatus, 0, false);
  AddCommandRegister(kAcquisitionStart, [this](uint32_t v) {
    if (v != 1) return AckCode::kInvalidData;
    SetRegister(reg::kAcquisitionStatus, 1);
    return AckCode::kSuccess;
  });
  AddCommandRegister(kAcquisitionStop, [this](uint32_t v) {
    if (v != 1) return AckCode::kInvalidData;
    SetRegister(reg::kAcquisitionStatus, 0);
    return AckCode::kSuccess;
  });
  AddRegister(kExposureTimeRaw, 100000, true, [](uint32_t v) {
    return v >= 100 && v <= 10000000 ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kGain, 0, true, [](uint32_t v) {
    float gain;
    std::memcpy(&gain, &v, sizeof gain);
    return gain >= 0.0f && gain <= 24.0f ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kTriggerSelector, 0, true, [](uint32_t v) {
    return v < kTriggerSelectorCount ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  for (uint32_t i = 0; i < kTriggerSelectorCount; ++i) {
    AddRegister(kTriggerModeBase + i * kTriggerStride, 0, true,
                [](uint32_t v) { return v <= 1 ? AckCode::kSuccess : AckCode::kInvalidData; });
    AddRegister(kTriggerSourceBase + i * kTriggerStride, 0, true,
                [](uint32_t v) { return v <= 3 ? AckCode::kSuccess : AckCode::kInvalidData; });
  }
  AddBytes(kDescriptionUrl, Text(url, 128), false);
  AddBytes(kTestPattern, std::vector<uint8_t>(4, 0), true);
  AddBytes(kScratchMemory, std::vector<uint8_t>(kScratchMemorySize, 0), true);
  AddBytes(kDescriptionFile, zip, false);
}

SimCamera::Block* SimCamera::FindBlock(uint32_t address, uint32_t size) {
  for (Block& b : blocks_) {
    if (address >= b.address && uint64_t{address} + size <= uint64_t{b.address} + b.bytes.size()) {
      return &b;
    }
  }
  return nullptr;
}

const SimCamera::Block* SimCamera::FindBlock(uint32_t address, uint32_t size) const {
  return const_cast<SimCamera*>(this)->FindBlock(address, size);
}

void SimCamera::SetRegister(uint32_t address, uint32_t value) {
  FindBlock(address, 4)->bytes = BigEndian(value, 4);
}

uint32_t SimCamera::Register(uint32_t address) const {
  return FromBigEndian(FindBlock(address, 4)->bytes);
}

void SimCamera::ResetConnection() {
  activeLinks_ = setup_.connectedLinks;
  rateMbps_ = setup_.discoveryMbps;
  pendingConfig_ = 0;
  SetRegister(reg::kConnectionConfig, (activeLinks_ << 16) | CodeOfMbps(rateMbps_));
  SetRegister(reg::kMasterHostConnectionId, 0);
}

AckCode SimCamera::ApplyConnectionConfig(uint32_t value) {
  const uint32_t links = value >> 16;
  const uint32_t mbps = MbpsOfCode(value & 0xFFFF);
  const bool linksOk = links == 1 || links == 2 || links == 4;
  if (!linksOk || links > setup_.connectedLinks || mbps == 0 || mbps > setup_.maxMbps) {
    return AckCode::kInvalidData;
  }
  pendingConfig_ = value;  // takes effect once the acknowledgement has left
  return AckCode::kSuccess;
}

void SimCamera::SetPowered(bool powered) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (powered == powered_) return;
  powered_ = powered;
  ResetConnection();
}

bool SimCamera::Powered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return powered_;
}

uint32_t SimCamera::LinkRateMbps(uint32_t link) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return powered_ && link < activeLinks_ ? rateMbps_ : 0;
}

void SimCamera::InjectFault(CameraFault fault, uint32_t count, uint32_t param) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (fault) {
    case CameraFault::kCorruptCommand:
      corruptCount_ = count;
      return;
    default:
      fault_ = count ? fault : CameraFault::kNone;
      faultCount_ = count;
      faultParam_ = param;
  }
}

bool SimCamera::TakeCommandCorruption() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (corruptCount_ == 0) return false;
  --corruptCount_;
  return true;
}

bool SimCamera::PeekRegister(uint32_t address, uint32_t* value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Block* b = FindBlock(address, 4);
  if (b == nullptr) return false;
  *value = FromBigEndian(std::vector<uint8_t>(b->bytes.begin() + (address - b->address),
                                              b->bytes.begin() + (address - b->address) + 4));
  return true;
}

bool SimCamera::PokeBytes(uint32_t address, const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  Block* b = FindBlock(address, length);
  if (b == nullptr) return false;
  std::copy(bytes, bytes + length, b->bytes.begin() + (address - b->address));
  return true;
}

std::vector<TimedAck> SimCamera::HandleCommand(uint32_t link, const std::vector<uint8_t>& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!powered_ || link >= activeLinks_) return {};
  ++packetsRx_;
  const DecodedCommand decoded = DecodeControlCommand(packet);
  if (!decoded.command && !decoded.refusal) return {};  // not a control command
  // A connection reset is carried out at once and never acknowledged.
  if (decoded.command && decoded.command->opcode == 1 &&
      decoded.command->address == reg::kConnectionReset && decoded.command->size == 4) {
    if (FromBigEndian(decoded.command->data) == 1) ResetConnection();
    return {};
  }
  std::vector<TimedAck> acks = Answer(link, decoded);
  packetsTx_ += acks.size();
  return acks;
}

std::vector<TimedAck> SimCamera::Answer(uint32_t link, const DecodedCommand& decoded) {
  const bool tagged = decoded.tagged;
  const uint8_t tag = decoded.tag;
  auto ack = [&](uint32_t delay, uint8_t code, const std::vector<uint8_t>& payload = {}) {
    return TimedAck{delay, EncodeAck(tagged, tag, code, payload)};
  };

  // Injected faults replace or precede the answer.
  std::vector<TimedAck> acks;
  uint32_t delay = 0;
  uint8_t finalSuccess = static_cast<uint8_t>(AckCode::kSuccess);
  if (fault_ != CameraFault::kNone && faultCount_ > 0) {
    switch (fault_) {
      case CameraFault::kSilence:
        // `param` commands are answered before the silence begins.
        if (faultParam_ > 0) {
          --faultParam_;
          break;
        }
        --faultCount_;
        return {};
      case CameraFault::kMalformed: {
        --faultCount_;
        TimedAck bad = ack(0, 0x00, {0x12, 0x34, 0x56, 0x78});
        bad.bytes[11] = 0x10;  // announces 16 bytes of payload, carries 4
        return {bad};
      }
      case CameraFault::kErrorAck:
        --faultCount_;
        return {ack(0, static_cast<uint8_t>(faultParam_))};
      case CameraFault::kLate:
        --faultCount_;
        delay = faultParam_;
        break;
      case CameraFault::kWait:
      case CameraFault::kSlowWait:
      case CameraFault::kPending: {
        const bool wait = fault_ != CameraFault::kPending;
        const uint32_t interval = fault_ == CameraFault::kSlowWait ? 2 * faultParam_
                                  : wait ? std::max<uint32_t>(faultParam_ / 2, 1)
                                         : kPendingIntervalMs;
        for (uint32_t i = 0; i < faultCount_; ++i, delay += interval) {
          acks.push_back(
              wait ? ack(delay, static_cast<uint8_t>(AckCode::kWait), BigEndian(faultParam_, 4))
                   : ack(delay, static_cast<uint8_t>(AckCode::kPending)));
        }
        finalSuccess = static_cast<uint8_t>(AckCode::kSuccessAfterWait);
        fault_ = CameraFault::kNone;
        faultCount_ = 0;
        break;
      }
      default:
        break;
    }
  }

  if (decoded.refusal) {
    acks.push_back(ack(delay, static_cast<uint8_t>(*decoded.refusal)));
    return acks;
  }
  std::vector<uint8_t> payload;
  bool applyConfig = false;
  const AckCode code = Execute(link, *decoded.command, &payload, &applyConfig);
  acks.push_back(
      ack(delay, code == AckCode::kSuccess ? finalSuccess : static_cast<uint8_t>(code), payload));
  if (applyConfig && pendingConfig_ != 0) {
    activeLinks_ = pendingConfig_ >> 16;
    rateMbps_ = MbpsOfCode(pendingConfig_ & 0xFFFF);
    pendingConfig_ = 0;
  }
  return acks;
}

AckCode SimCamera::ReadRange(uint32_t link, uint32_t address, uint32_t size,
                             std::vector<uint8_t>* payload) {
  const uint64_t end = uint64_t{address} + size;
  for (uint64_t at = address; at < end;) {
    Block* block = FindBlock(static_cast<uint32_t>(at), 1);
    if (block == nullptr) return AckCode::kInvalidAddress;
    if (!block->readable) return AckCode::kReadFromWriteOnly;
    if (block->address == reg::kDeviceConnectionId) block->bytes = BigEndian(link, 4);
    if (block->address == reg::kTestPacketCountRx) block->bytes = BigEndian(packetsRx_, 8);
    if (block->address == reg::kTestPacketCountTx) block->bytes = BigEndian(packetsTx_, 8);
    const uint64_t stop = std::min<uint64_t>(end, uint64_t{block->address} + block->bytes.size());
    payload->insert(payload->end(), block->bytes.begin() + static_cast<long>(at - block->address),
                    block->bytes.begin() + static_cast<long>(stop - block->address));
    at = stop;
  }
  return AckCode::kSuccess;
}

AckCode SimCamera::Execute(uint32_t link, const ControlCommand& command,
                           std::vector<uint8_t>* payload, bool* applyConfig) {
  // Both directions must fit the camera's control packet size (24 bytes of framing).
  if (command.size + 24 > Register(reg::kControlPacketSizeMax)) return AckCode::kSizeTooLarge;
  if (command.size == 0) return AckCode::kIncorrectSize;
  if (command.opcode == 0) {
    const AckCode code = ReadRange(link, command.address, command.size, payload);
    if (code != AckCode::kSuccess) payload->clear();
    return code;
  }
  Block* block = FindBlock(command.address, command.size);
  if (block == nullptr) return AckCode::kInvalidAddress;
  const size_t offset = command.address - block->address;
  if (!block->writable) return AckCode::kWriteToReadOnly;
  if (block->onWrite) {
    // Registers with side effects are written as a whole.
    if (offset != 0 || command.size != block->bytes.size()) return AckCode::kInvalidAddress;
    const AckCode code = block->onWrite(*block, command.data);
    *applyConfig = code == AckCode::kSuccess && block->address == reg::kConnectionConfig;
    return code;
  }
  std::copy(command.data.begin(), command.data.end(),
            block->bytes.begin() + static_cast<long>(offset));
  return AckCode::kSuccess;
}

}  // namespace vexa_sim::cxp
