// The camera's register port for the GenICam engine: every feature read or write of the
// camera's node map becomes a raw memory read, or a register or memory write, of the board's
// link controller on the camera's port; none while the camera refuses its accesses (another
// camera answers there, or its last link connection failed: VGCCameraInterface::AccessRefusal).
#pragma once

#include <atomic>
#include <cstdint>

#include <GenApi/GenApi.h>

namespace vexa::genicam {

class VGCCameraInterface;
class VGCInterface;

class CTransportLayer : public GenApi::IPort {
 public:
  // The port of camera, which outlives it, on board.
  CTransportLayer(VGCInterface* board, const VGCCameraInterface* camera, uint32_t port)
      : port_(port), board_(board), camera_(camera) {}

  // Raw read with the board's access time-out; std::runtime_error with the error table's text
  // of a failed status (-1000 while the camera is replaced).
  void Read(void* buffer, int64_t address, int64_t length) override;
  // Drops writes to the controller's reserved registers without error; 4 bytes go as one
  // register write of their host-order value, other lengths as a memory write.
  // std::runtime_error with the error table's text of a failed status (-1000 while the camera
  // is replaced).
  void Write(const void* buffer, int64_t address, int64_t length) override;
  // Always RW; access restrictions come from the node map.
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

  // The reads and writes the camera has answered so far: those that reached it and succeeded.
  // A feature whose read raises the count reached the camera; one whose value the node map has
  // without it (a constant, a cached value) does not.
  uint64_t Answers() const { return answers_.load(); }

  // The answers of any kind the camera has given at its port so far (a final answer, a refusal,
  // busy, a malformed acknowledgement, ...: FirmwareControllerBase::CameraAnswers). A transfer
  // that failed while it changed was answered.
  uint64_t AnswersHeard() const;

  // Reads the camera's first bootstrap register (address 0, 4 bytes: the CoaXPress "Standard"
  // word, the GenCP version), which a camera of every kind answers whatever its description
  // holds: true when the camera answered, whatever it answered (the value, or a refusal, busy, a
  // malformed acknowledgement, the answer to a damaged command); false only where no answer came
  // within the time-out.
  bool ReadsBootstrapRegister();

 private:
  // Throws while another camera answers on the camera's port.
  void CheckCamera() const;

  uint32_t port_;
  VGCInterface* board_;
  const VGCCameraInterface* camera_;
  std::atomic<uint64_t> answers_{0};
};

// Blanks every "<ToolTip></ToolTip>" of text in place (same length).
void BlankEmptyToolTips(char* text);

// Builds the camera's node map from the zero-terminated description text xml (changed in place
// by BlankEmptyToolTips), connects it to a new register port over the camera's master port and
// hands both to the camera. GenICam exceptions of the load pass on, and the camera keeps what
// it had; a refused connection leaves the camera without node map and port and throws
// std::runtime_error. Does not mark the camera connected.
void LoadCameraXmlIntoGenApi(char* xml, VGCInterface* board, VGCCameraInterface* camera);

}  // namespace vexa::genicam
