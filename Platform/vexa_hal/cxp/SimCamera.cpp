/*
 * A simulated CoaXPress camera: its register map is a list of blocks, each a camera address range
 * packed back to back into one byte run in the state space, so gaps between camera addresses cost
 * no memory. HandleCommand decodes a control packet, carries out a connection reset at once, and
 * otherwise has Answer run any injected fault, then Execute the read or write against the blocks,
 * returning timed acknowledgements. Write checks live in per-block onWrite callbacks. A
 * ConnectionConfig write is only validated and parked in pendingConfig, and Answer switches links
 * and rate after encoding its acknowledgement. All mutable state (counters, faults, link setup,
 * register bytes) lives in the state space, not in members.
 */
#include "SimCamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SimCameraRegisters.h"
#include "SimDescription.h"

namespace vexa_sim::cxp {
namespace {

// Bounds every Width+OffsetX and Height+OffsetY check below.
constexpr uint32_t kSensorSize = 2048;
// Spacing between successive pending acknowledgements, in the same units as TimedAck delays.
constexpr uint32_t kPendingIntervalMs = 20;
// The most wait or pending acknowledgements before one answer (a fault's count beyond is cut).
constexpr uint32_t kMostAcksBefore = 65536;

// Pairs the rate code carried in the low 16 bits of ConnectionConfig with its rate.
struct SpeedCode {
  uint16_t code;
  uint32_t mbps;
};
constexpr SpeedCode kSpeedCodes[] = {{0x28, 1250}, {0x30, 2500},  {0x38, 3125}, {0x40, 5000},
                                     {0x48, 6250}, {0x50, 10000}, {0x58, 12500}};

// Returns 0 for a code not in the table, which ApplyConnectionConfig treats as invalid.
uint32_t MbpsOfCode(uint32_t code) {
  for (const SpeedCode& s : kSpeedCodes) {
    if (s.code == code) return s.mbps;
  }
  return 0;
}
// Returns 0 for a rate not in the table; the constructor uses that to replace unsupported rates.
uint32_t CodeOfMbps(uint32_t mbps) {
  for (const SpeedCode& s : kSpeedCodes) {
    if (s.mbps == mbps) return s.code;
  }
  return 0;
}

// The lowest byte goes last, e.g. BigEndian(0x1234, 4) gives 00 00 12 34; bytes above `bytes` are
// dropped.
std::vector<uint8_t> BigEndian(uint64_t value, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}
// Folds bytes most significant first; with more than four bytes the leading ones shift out of the
// 32-bit result.
uint32_t FromBigEndian(const std::vector<uint8_t>& bytes) {
  uint32_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return v;
}
// Zero-padded or cut to `size`; a text that fills `size` gets no terminating zero.
std::vector<uint8_t> Text(const std::string& text, size_t size) {
  std::vector<uint8_t> out(size, 0);
  std::memcpy(out.data(), text.data(), std::min(size, text.size()));
  return out;
}

// The only values a PixelFormat write accepts.
bool IsPixelFormat(uint32_t v) {
  return v == 0x01080001 || v == 0x01100003 || v == 0x01100005 || v == 0x01080009;
}

}  // namespace

// Setup is normalised before BuildRegisterMap because ConnectionConfigDefault is built from it,
// and ResetConnection runs last because SetRegister needs memory_ to exist.
SimCamera::SimCamera(CameraSetup setup, vexa::sim::StateSpace& space)
    : setup_(std::move(setup)), space_(&space) {
  // E.g. 0 links becomes 1 and 8 becomes 4; the default link count then falls back to all
  // connected links.
  setup_.connectedLinks = std::clamp<uint32_t>(setup_.connectedLinks, 1, 4);
  if (setup_.defaultLinks == 0 || setup_.defaultLinks > setup_.connectedLinks) {
    setup_.defaultLinks = setup_.connectedLinks;
  }
  // An unsupported discovery rate becomes 3125, and an unsupported default rate follows the
  // discovery rate.
  if (CodeOfMbps(setup_.discoveryMbps) == 0) setup_.discoveryMbps = 3125;
  if (CodeOfMbps(setup_.defaultMbps) == 0) setup_.defaultMbps = setup_.discoveryMbps;
  state_ = space.Reserve(State{});
  std::vector<std::vector<uint8_t>> contents;
  BuildRegisterMap(contents);
  uint32_t size = 0;
  // Blocks start at offset 0 and follow each other, so the last block's end is the run's size.
  for (const Block& block : blocks_) size = std::max(size, block.offset + block.size);
  memory_ = space.ReserveRun<uint8_t>(size);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    space.Write(memory_, blocks_[i].offset, contents[i].data(), contents[i].size());
  }
  ResetConnection();
}

void SimCamera::AddBlock(uint32_t address, std::vector<uint8_t> bytes, bool readable, bool writable,
                         bool keeps, std::function<AckCode(uint32_t)> onWrite,
                         std::vector<std::vector<uint8_t>>& contents) {
  // Offsets follow insertion order; the camera address only matters to FindBlock.
  const uint32_t offset = blocks_.empty() ? 0 : blocks_.back().offset + blocks_.back().size;
  blocks_.push_back(Block{address, static_cast<uint32_t>(bytes.size()), offset, readable, writable,
                          keeps, std::move(onWrite)});
  contents.push_back(std::move(bytes));
}

void SimCamera::AddRegister(uint32_t address, uint32_t value, bool writable,
                            std::vector<std::vector<uint8_t>>& contents,
                            std::function<AckCode(uint32_t)> onWrite) {
  // Four-byte big-endian register, always readable, and a successful write is stored.
  AddBlock(address, BigEndian(value, 4), true, writable, true, std::move(onWrite), contents);
}

void SimCamera::AddBytes(uint32_t address, std::vector<uint8_t> bytes, bool writable,
                         std::vector<std::vector<uint8_t>>& contents) {
  // Without onWrite, any part of the block may be written directly.
  AddBlock(address, std::move(bytes), true, writable, true, {}, contents);
}

void SimCamera::AddCommandRegister(uint32_t address, std::function<AckCode(uint32_t)> onWrite,
                                   std::vector<std::vector<uint8_t>>& contents) {
  // Not readable and not kept: reads give kReadFromWriteOnly and written values never reach
  // memory, so it always reads back zero through PeekRegister.
  AddBlock(address, BigEndian(0, 4), false, true, false, std::move(onWrite), contents);
}

void SimCamera::BuildRegisterMap(std::vector<std::vector<uint8_t>>& contents) {
  using namespace reg;
  const std::vector<uint8_t>& zip = CameraDescriptionZip();
  // snprintf cuts the URL at 127 characters; the address and size are printed in hex.
  char url[128];
  std::snprintf(url, sizeof url, "Local:%s;%X;%zX", CameraDescriptionFileName(), kDescriptionFile,
                zip.size());

  AddRegister(kStandard, kStandardMagic, false, contents);
  AddRegister(kRevision, setup_.revision, false, contents);
  AddRegister(kXmlManifestSize, 1, false, contents);
  // Only selector 0 is accepted, matching the manifest size of 1.
  AddRegister(kXmlManifestSelector, 0, true, contents,
              [](uint32_t v) { return v == 0 ? AckCode::kSuccess : AckCode::kInvalidData; });
  AddRegister(kXmlVersion, 0x00010200, false, contents);        // description version 1.2.0
  AddRegister(kXmlSchemaVersion, 0x00010100, false, contents);  // schema 1.1.0
  AddRegister(kXmlUrlAddress, kDescriptionUrl, false, contents);
  AddRegister(kIidc2Address, 0, false, contents);
  AddBytes(kDeviceVendorName, Text(setup_.vendorName, 32), false, contents);
  AddBytes(kDeviceModelName, Text(setup_.modelName, 32), false, contents);
  AddBytes(kDeviceManufacturerInfo, Text(setup_.manufacturerInfo, 48), false, contents);
  AddBytes(kDeviceVersion, Text(setup_.deviceVersion, 32), false, contents);
  // Absent below this revision, so reads of that address give kInvalidAddress.
  if (setup_.revision >= 0x00010001) {
    AddBytes(kDeviceFirmwareVersion, Text(setup_.firmwareVersion, 32), false, contents);
  }
  AddBytes(kDeviceSerialNumber, Text(setup_.serialNumber, 16), false, contents);
  AddBytes(kDeviceUserId, Text(setup_.userId, 16), true, contents);

  // ConnectionReset is handled before the map (it is never acknowledged).
  AddRegister(kDeviceConnectionId, 0, false, contents);  // per link, filled on read
  AddRegister(kMasterHostConnectionId, 0, true, contents,
              [](uint32_t) { return AckCode::kSuccess; });
  AddRegister(kControlPacketSizeMax, setup_.controlPacketSizeMax, false, contents);
  // E.g. with a configured maximum of 1024, 96 is accepted while 98 and 2048 are refused.
  AddRegister(kStreamPacketSizeMax, setup_.streamPacketSizeMax, true, contents, [this](uint32_t v) {
    return v >= 64 && v <= setup_.streamPacketSizeMax && v % 4 == 0 ? AckCode::kSuccess
                                                                    : AckCode::kInvalidData;
  });
  // Only validates and parks the value; the stored register holds the new value, but links and
  // rate change in Answer after the acknowledgement.
  AddRegister(kConnectionConfig, 0, true, contents,
              [this](uint32_t v) { return ApplyConnectionConfig(v); });
  // E.g. two default links at 3125 give 0x00020038.
  AddRegister(kConnectionConfigDefault,
              (setup_.defaultLinks << 16) | CodeOfMbps(setup_.defaultMbps), false, contents);
  AddRegister(kTestMode, 0, true, contents,
              [](uint32_t v) { return v <= 1 ? AckCode::kSuccess : AckCode::kInvalidData; });
  AddRegister(kTestErrorCountSelector, 0, true, contents, [this](uint32_t v) {
    return v < setup_.connectedLinks ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kTestErrorCount, 0, true, contents, [](uint32_t) { return AckCode::kSuccess; });
  AddBytes(kTestPacketCountTx, BigEndian(0, 8), false, contents);
  AddBytes(kTestPacketCountRx, BigEndian(0, 8), false, contents);
  AddRegister(kVersionsSupported, setup_.revision >= 0x00020000 ? 0x7 : 0x3, false, contents);
  // Must be a single bit present in VersionsSupported: with 0x3, values 1 and 2 pass, 3 and 4
  // fail.
  AddRegister(kVersionUsed, setup_.revision >= 0x00020000 ? 0x4 : 0x2, true, contents,
              [this](uint32_t v) {
                return v != 0 && (v & (v - 1)) == 0 && (v & Register(kVersionsSupported))
                           ? AckCode::kSuccess
                           : AckCode::kInvalidData;
              });

  // Features of the description; every write is checked as the camera would.
  AddRegister(kSensorWidth, kSensorSize, false, contents);
  AddRegister(kSensorHeight, kSensorSize, false, contents);
  // Width and OffsetX are each checked against the other's stored value, so write order matters:
  // with Width 2048, OffsetX 16 is refused until Width is at most 2032.
  AddRegister(kWidth, kSensorSize, true, contents, [this](uint32_t v) {
    return v >= 16 && v % 16 == 0 && v + Register(kOffsetX) <= kSensorSize ? AckCode::kSuccess
                                                                           : AckCode::kInvalidData;
  });
  AddRegister(kHeight, kSensorSize, true, contents, [this](uint32_t v) {
    return v >= 1 && v + Register(kOffsetY) <= kSensorSize ? AckCode::kSuccess
                                                           : AckCode::kInvalidData;
  });
  AddRegister(kOffsetX, 0, true, contents, [this](uint32_t v) {
    return v % 16 == 0 && v + Register(kWidth) <= kSensorSize ? AckCode::kSuccess
                                                              : AckCode::kInvalidData;
  });
  AddRegister(kOffsetY, 0, true, contents, [this](uint32_t v) {
    return v + Register(kHeight) <= kSensorSize ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kPixelFormat, 0x01080001, true, contents, [](uint32_t v) {
    return IsPixelFormat(v) ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kAcquisitionMode, 0, true, contents,
              [](uint32_t v) { return v <= 2 ? AckCode::kSuccess : AckCode::kInvalidData; });
  AddRegister(kAcquisitionStatus, 0, false, contents);
  // Only the value 1 starts; the status block is not host-writable, so SetRegister is the only way
  // it changes.
  AddCommandRegister(
      kAcquisitionStart,
      [this](uint32_t v) {
        if (v != 1) return AckCode::kInvalidData;
        SetRegister(reg::kAcquisitionStatus, 1);
        return AckCode::kSuccess;
      },
      contents);
  AddCommandRegister(
      kAcquisitionStop,
      [this](uint32_t v) {
        if (v != 1) return AckCode::kInvalidData;
        SetRegister(reg::kAcquisitionStatus, 0);
        return AckCode::kSuccess;
      },
      contents);
  AddRegister(kExposureTimeRaw, 100000, true, contents, [](uint32_t v) {
    return v >= 100 && v <= 10000000 ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  // The 32-bit value is read as a float; NaN fails both comparisons and is refused.
  AddRegister(kGain, 0, true, contents, [](uint32_t v) {
    float gain;
    std::memcpy(&gain, &v, sizeof gain);
    return gain >= 0.0f && gain <= 24.0f ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  AddRegister(kTriggerSelector, 0, true, contents, [](uint32_t v) {
    return v < kTriggerSelectorCount ? AckCode::kSuccess : AckCode::kInvalidData;
  });
  // One mode and one source register per selector, spaced by kTriggerStride.
  for (uint32_t i = 0; i < kTriggerSelectorCount; ++i) {
    AddRegister(kTriggerModeBase + i * kTriggerStride, 0, true, contents,
                [](uint32_t v) { return v <= 1 ? AckCode::kSuccess : AckCode::kInvalidData; });
    AddRegister(kTriggerSourceBase + i * kTriggerStride, 0, true, contents,
                [](uint32_t v) { return v <= 3 ? AckCode::kSuccess : AckCode::kInvalidData; });
  }
  // The text that the XmlUrlAddress register points to.
  AddBytes(kDescriptionUrl, Text(url, 128), false, contents);
  AddBytes(kTestPattern, std::vector<uint8_t>(4, 0), true, contents);
  AddBytes(kScratchMemory, std::vector<uint8_t>(kScratchMemorySize, 0), true, contents);
  AddBytes(kDescriptionFile, zip, false, contents);
}

// Linear search for the first block holding all of [address, address+size); 64-bit sums keep the
// end from wrapping, and a range spanning two blocks finds none.
const SimCamera::Block* SimCamera::FindBlock(uint32_t address, uint32_t size) const {
  for (const Block& b : blocks_) {
    if (address >= b.address && uint64_t{address} + size <= uint64_t{b.address} + b.size) {
      return &b;
    }
  }
  return nullptr;
}

// Bypasses the writable flag and onWrite checks; the address must belong to a block.
void SimCamera::SetRegister(uint32_t address, uint32_t value) {
  const Block* block = FindBlock(address, 4);
  const std::vector<uint8_t> bytes = BigEndian(value, 4);
  space_->Write(memory_, block->offset + (address - block->address), bytes.data(), 4);
}

uint32_t SimCamera::Register(uint32_t address) const {
  const Block* block = FindBlock(address, 4);
  std::vector<uint8_t> bytes(4);
  space_->Read(memory_, block->offset + (address - block->address), bytes.data(), 4);
  return FromBigEndian(bytes);
}

// All connected links at the discovery rate with no pending config, e.g. four links at 3125 store
// 0x00040038 in ConnectionConfig.
void SimCamera::ResetConnection() {
  State& state = S();
  state.activeLinks = setup_.connectedLinks;
  state.rateMbps = setup_.discoveryMbps;
  state.pendingConfig = 0;
  SetRegister(reg::kConnectionConfig, (state.activeLinks << 16) | CodeOfMbps(state.rateMbps));
  SetRegister(reg::kMasterHostConnectionId, 0);
}

// E.g. 0x00020040 asks for 2 links at 5000; it is refused on a one-link camera or when maxMbps is
// below 5000, and 3 links are always refused.
AckCode SimCamera::ApplyConnectionConfig(uint32_t value) {
  const uint32_t links = value >> 16;
  const uint32_t mbps = MbpsOfCode(value & 0xFFFF);
  const bool linksOk = links == 1 || links == 2 || links == 4;
  if (!linksOk || links > setup_.connectedLinks || mbps == 0 || mbps > setup_.maxMbps) {
    return AckCode::kInvalidData;
  }
  S().pendingConfig = value;  // takes effect once the acknowledgement has left
  return AckCode::kSuccess;
}

// A change in either direction resets the connection; setting the current state does nothing.
void SimCamera::SetPowered(bool powered) {
  if (powered == Powered()) return;
  S().powered = powered ? 1 : 0;
  ResetConnection();
}

bool SimCamera::Powered() const {
  return S().powered != 0;
}

// Zero for a link beyond the active count or while unpowered.
uint32_t SimCamera::LinkRateMbps(uint32_t link) const {
  return Powered() && link < S().activeLinks ? S().rateMbps : 0;
}

// Command corruption has its own counter; every other fault is one slot, so a new one replaces the
// old and a count of 0 clears it.
void SimCamera::InjectFault(CameraFault fault, uint32_t count, uint32_t param) {
  State& state = S();
  switch (fault) {
    case CameraFault::kCorruptCommand:
      state.corruptCount = count;
      return;
    default:
      state.fault = static_cast<uint32_t>(count ? fault : CameraFault::kNone);
      state.faultCount = count;
      state.faultParam = param;
  }
}

// Uses up one corruption each time it returns true.
bool SimCamera::TakeCommandCorruption() {
  State& state = S();
  if (state.corruptCount == 0) return false;
  --state.corruptCount;
  return true;
}

// Unlike Register, it checks the address, and it ignores the readable flag.
bool SimCamera::PeekRegister(uint32_t address, uint32_t* value) const {
  const Block* b = FindBlock(address, 4);
  if (b == nullptr) return false;
  std::vector<uint8_t> bytes(4);
  space_->Read(memory_, b->offset + (address - b->address), bytes.data(), 4);
  *value = FromBigEndian(bytes);
  return true;
}

// The range must lie in one block; writable and onWrite are not consulted.
bool SimCamera::PokeBytes(uint32_t address, const uint8_t* bytes, uint32_t length) {
  const Block* b = FindBlock(address, length);
  if (b == nullptr) return false;
  return space_->Write(memory_, b->offset + (address - b->address), bytes, length);
}

// Commands on an inactive link or to an unpowered camera vanish; packetsRx counts every other
// packet, even undecodable ones.
std::vector<TimedAck> SimCamera::HandleCommand(uint32_t link, const std::vector<uint8_t>& packet) {
  if (!Powered() || link >= S().activeLinks) return {};
  ++S().packetsRx;
  const DecodedCommand decoded = DecodeControlCommand(packet);
  if (!decoded.command && !decoded.refusal) return {};  // not a control command
  // A connection reset is carried out at once and never acknowledged.
  if (decoded.command && decoded.command->opcode == 1 &&
      decoded.command->address == reg::kConnectionReset && decoded.command->size == 4) {
    // Values other than 1 are dropped without effect or answer.
    if (FromBigEndian(decoded.command->data) == 1) ResetConnection();
    return {};
  }
  std::vector<TimedAck> acks = Answer(link, decoded);
  // Wait and pending acknowledgements count as sent packets too.
  S().packetsTx += acks.size();
  return acks;
}

std::vector<TimedAck> SimCamera::Answer(uint32_t link, const DecodedCommand& decoded) {
  const bool tagged = decoded.tagged;
  const uint8_t tag = decoded.tag;
  auto ack = [&](uint32_t delay, uint8_t code, const std::vector<uint8_t>& payload = {}) {
    return TimedAck{delay, EncodeAck(tagged, tag, code, payload)};
  };

  // Injected faults replace or precede the answer.
  State& state = S();
  std::vector<TimedAck> acks;
  uint32_t delay = 0;
  uint8_t finalSuccess = static_cast<uint8_t>(AckCode::kSuccess);
  const auto fault = static_cast<CameraFault>(state.fault);
  if (fault != CameraFault::kNone && state.faultCount > 0) {
    switch (fault) {
      // faultCount falls only after faultParam reaches zero, so faultParam commands are answered
      // and then faultCount commands go unanswered.
      case CameraFault::kSilence:
        // `param` commands are answered before the silence begins.
        if (state.faultParam > 0) {
          --state.faultParam;
          break;
        }
        --state.faultCount;
        return {};
      case CameraFault::kMalformed: {
        --state.faultCount;
        TimedAck bad = ack(0, 0x00, {0x12, 0x34, 0x56, 0x78});
        bad.bytes[11] = 0x10;  // announces 16 bytes of payload, carries 4
        return {bad};
      }
      // The command is not executed; faultParam is sent as the acknowledgement code.
      case CameraFault::kErrorAck:
        --state.faultCount;
        return {ack(0, static_cast<uint8_t>(state.faultParam))};
      // The real answer is executed normally, only delayed by faultParam.
      case CameraFault::kLate:
        --state.faultCount;
        delay = state.faultParam;
        break;
      case CameraFault::kWait:
      case CameraFault::kSlowWait:
      // E.g. kWait with param 100 and count 3 sends waits at 0, 50 and 100, each carrying 100,
      // then the answer at 150; kSlowWait uses 200 and answers at 600. This fault is used up by
      // one command.
      case CameraFault::kPending: {
        const bool wait = fault != CameraFault::kPending;
        const uint32_t param = state.faultParam;
        const uint32_t interval = fault == CameraFault::kSlowWait ? 2 * param
                                  : wait                          ? std::max<uint32_t>(param / 2, 1)
                                                                  : kPendingIntervalMs;
        // A larger count is cut to kMostAcksBefore.
        const uint32_t count = std::min(state.faultCount, kMostAcksBefore);
        for (uint32_t i = 0; i < count; ++i, delay += interval) {
          acks.push_back(wait
                             ? ack(delay, static_cast<uint8_t>(AckCode::kWait), BigEndian(param, 4))
                             : ack(delay, static_cast<uint8_t>(AckCode::kPending)));
        }
        // Replaces only a plain success; error codes from Execute go out unchanged.
        finalSuccess = static_cast<uint8_t>(AckCode::kSuccessAfterWait);
        state.fault = static_cast<uint32_t>(CameraFault::kNone);
        state.faultCount = 0;
        break;
      }
      default:
        break;
    }
  }

  // Fault acknowledgements still precede the refusal, and nothing is executed.
  if (decoded.refusal) {
    acks.push_back(ack(delay, static_cast<uint8_t>(*decoded.refusal)));
    return acks;
  }
  std::vector<uint8_t> payload;
  bool applyConfig = false;
  const AckCode code = Execute(link, *decoded.command, &payload, &applyConfig);
  acks.push_back(
      ack(delay, code == AckCode::kSuccess ? finalSuccess : static_cast<uint8_t>(code), payload));
  // Applied after the acknowledgement is encoded, so that answer goes out on the old setup and the
  // next command sees the new links and rate.
  if (applyConfig && S().pendingConfig != 0) {
    State& now = S();
    now.activeLinks = now.pendingConfig >> 16;
    now.rateMbps = MbpsOfCode(now.pendingConfig & 0xFFFF);
    now.pendingConfig = 0;
  }
  return acks;
}

// Walks block by block so one read may span adjacent blocks; a gap gives kInvalidAddress and a
// write-only block gives kReadFromWriteOnly, with Execute discarding the partial payload.
AckCode SimCamera::ReadRange(uint32_t link, uint32_t address, uint32_t size,
                             std::vector<uint8_t>* payload) {
  const uint64_t end = uint64_t{address} + size;
  for (uint64_t at = address; at < end;) {
    const Block* block = FindBlock(static_cast<uint32_t>(at), 1);
    if (block == nullptr) return AckCode::kInvalidAddress;
    if (!block->readable) return AckCode::kReadFromWriteOnly;
    const uint64_t stop = std::min<uint64_t>(end, uint64_t{block->address} + block->size);
    const size_t from = static_cast<size_t>(at - block->address);
    const size_t count = static_cast<size_t>(stop - at);
    // What the camera counts and tells each link of its own is made as it is read; the rest is
    // read from the camera's memory, only the bytes asked for (a block may be megabytes long).
    std::vector<uint8_t> made;
    // `from` indexes into the made value as into memory, so two bytes read at DeviceConnectionId+2
    // give the low half of the link number.
    if (block->address == reg::kDeviceConnectionId) {
      made = BigEndian(link, 4);
    } else if (block->address == reg::kTestPacketCountRx) {
      made = BigEndian(S().packetsRx, 8);
    } else if (block->address == reg::kTestPacketCountTx) {
      made = BigEndian(S().packetsTx, 8);
    }
    const size_t before = payload->size();
    payload->resize(before + count);
    if (made.empty()) {
      space_->Read(memory_, block->offset + from, payload->data() + before, count);
    } else {
      std::copy_n(made.begin() + static_cast<long>(from), count,
                  payload->begin() + static_cast<long>(before));
    }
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
  // Unlike reads, a write must fit in one block.
  const Block* block = FindBlock(command.address, command.size);
  if (block == nullptr) return AckCode::kInvalidAddress;
  const size_t offset = command.address - block->address;
  if (!block->writable) return AckCode::kWriteToReadOnly;
  if (block->onWrite) {
    // Registers with side effects are written as a whole.
    if (offset != 0 || command.size != block->size) return AckCode::kInvalidAddress;
    const AckCode code = block->onWrite(FromBigEndian(command.data));
    // Command registers have keeps false, so their value is never stored.
    if (code == AckCode::kSuccess && block->keeps) {
      space_->Write(memory_, block->offset, command.data.data(), command.data.size());
    }
    *applyConfig = code == AckCode::kSuccess && block->address == reg::kConnectionConfig;
    return code;
  }
  // Plain blocks accept partial writes at any offset.
  space_->Write(memory_, block->offset + offset, command.data.data(), command.data.size());
  return AckCode::kSuccess;
}

}  // namespace vexa_sim::cxp
