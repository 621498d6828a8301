#include "model/CTransportLayer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "ErrorTable.h"
#include "StatusCodes.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace vexa::genicam {

namespace {

constexpr char kEmptyToolTip[] = "<ToolTip></ToolTip>";
constexpr size_t kEmptyToolTipLength = sizeof(kEmptyToolTip) - 1;

void ThrowOnFailure(int status) {
  if (status != 0) throw std::runtime_error(Vgc_getErrorDescription(status));
}

// Lengths come from the camera's description: one transfer carries at most 4 GiB - 1.
uint32_t TransferLength(int64_t length) {
  if (length < 0 || length > int64_t{UINT32_MAX}) ThrowOnFailure(status::kInvalidArgument);
  return static_cast<uint32_t>(length);
}

}  // namespace

void CTransportLayer::CheckCamera() const {
  const int refusal = camera_->AccessRefusal();
  if (refusal == status::kInvalidCamera) {
    throw std::runtime_error(std::string(Vgc_getErrorDescription(refusal)) + ": " +
                             camera_->ReplacedText());
  }
  ThrowOnFailure(refusal);
}

void CTransportLayer::Read(void* buffer, int64_t address, int64_t length) {
  CheckCamera();
  const uint32_t bytes = TransferLength(length);
  // Registers of a length that is not a whole number of words (a 2-byte IntReg, an odd
  // StringReg) are read through the controller's padded read, which fills exactly the bytes
  // asked for; the raw read moves whole words.
  if (bytes % 4 != 0) {
    ThrowOnFailure(board_->ReadMemory(port_, static_cast<uint64_t>(address), buffer, bytes));
  } else {
    ThrowOnFailure(board_->ReadMemoryRaw(port_, static_cast<uint64_t>(address), buffer, bytes, 0));
  }
  ++answers_;
}

uint64_t CTransportLayer::AnswersHeard() const {
  return board_->CameraAnswers(port_);
}

bool CTransportLayer::ReadsBootstrapRegister() {
  const uint64_t heard = AnswersHeard();
  uint8_t word[4] = {};
  try {
    Read(word, 0, sizeof word);
    return true;
  } catch (const std::runtime_error&) {
    return AnswersHeard() != heard;
  }
}

void CTransportLayer::Write(const void* buffer, int64_t address, int64_t length) {
  CheckCamera();
  const auto target = static_cast<uint64_t>(address);
  const uint32_t bytes = TransferLength(length);
  if (board_->IsReservedRegister(target)) return;
  if (length == 4) {
    uint32_t value = 0;
    std::memcpy(&value, buffer, sizeof(value));
    ThrowOnFailure(board_->WriteRegister(port_, target, value, 0, 0));
  } else {
    ThrowOnFailure(board_->WriteMemory(port_, target, buffer, bytes, 0));
  }
  ++answers_;
}

void BlankEmptyToolTips(char* text) {
  if (text == nullptr) return;
  for (char* match = std::strstr(text, kEmptyToolTip); match != nullptr;
       match = std::strstr(match, kEmptyToolTip)) {
    std::memset(match, ' ', kEmptyToolTipLength);
  }
}

void LoadCameraXmlIntoGenApi(char* xml, VGCInterface* board, VGCCameraInterface* camera) {
  BlankEmptyToolTips(xml);
  auto nodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
  nodeMap->_LoadXMLFromString(GenICam::gcstring(xml != nullptr ? xml : ""));
  board->TraceLine("[ConnectCamera     ] GenICam XML loaded into GenApi.");

  auto port = std::make_unique<CTransportLayer>(board, camera, camera->GetMasterPort());
  if (!nodeMap->_Connect(port.get(), "Device")) {
    nodeMap.reset();
    port.reset();
    camera->SetGenICamConnected(false);
    throw std::runtime_error("Failed to connect node map to transport layer");
  }
  // The camera's old node map goes before its old port, which it may refer to.
  camera->SetNodeMap(nullptr);
  camera->SetTransportLayer(port.release());
  camera->SetNodeMap(nodeMap.release());
  board->TraceLine("[ConnectCamera     ] Port interface registered to GenApi.");
}

}  // namespace vexa::genicam
