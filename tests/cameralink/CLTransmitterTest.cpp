// The Camera Link serial transmitter on a simulated board: set-up failures, the presence
// probe, the word stream of the receive queue, rate changes, and a GenCP exchange with the
// simulated camera in the packet bytes of the GenCP standard.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ClBoardFixture.h"
#include "cameralink/CLTransmitter.h"

namespace {

using vexa::genicam::CLTransmitter;

// ReadMem of 8 bytes at 0x1D8 (the serial bootstrap register pointer), request id 1.
const std::vector<uint8_t> kReadSbrmPointer = {
    0x01, 0x00, 0xb7, 0xf2, 0xb6, 0x12, 0x00, 0x00, 0x40, 0x00, 0x08, 0x00, 0x00, 0x0c,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xd8, 0x00, 0x00, 0x00, 0x08};

class CLTransmitterTest : public ClBoardFixture {
 protected:
  std::shared_ptr<CLTransmitter> Open(uint32_t port) {
    return CLTransmitter::Create(wrapper_, port);
  }
  static std::string OpenFailure(const std::shared_ptr<vexa::genicam::FGWrapper>& wrapper,
                                 uint32_t port) {
    CLTransmitter transmitter(wrapper, port);
    try {
      transmitter.Open();
    } catch (const std::exception& error) {
      return error.what();
    }
    transmitter.Close();
    return "";
  }
  static std::string RateFailure(CLTransmitter& transmitter, uint32_t flags) {
    try {
      transmitter.SetBaudRate(flags);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  }
  // Sends a packet and collects the answer bytes that arrive within a generous time.
  static std::vector<uint8_t> Exchange(CLTransmitter& transmitter,
                                       const std::vector<uint8_t>& packet, uint64_t answerSize) {
    uint64_t size = packet.size();
    EXPECT_EQ(0, transmitter.Write(packet.data(), &size, 300));
    EXPECT_EQ(packet.size(), size);
    std::vector<uint8_t> answer(answerSize);
    uint64_t got = answerSize;
    EXPECT_EQ(0, transmitter.Read(answer.data(), &got, 2000));
    answer.resize(got);
    return answer;
  }
};

TEST_F(CLTransmitterTest, CameraOnPortZeroAnswersGenCPReadMem) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Full\n"));
  auto transmitter = Open(0);
  ASSERT_TRUE(transmitter);
  EXPECT_EQ(4, transmitter->GetCameraLinkMode());
  EXPECT_TRUE(Eventually([&] { return transmitter->IsOpen(); }));
  const std::vector<uint8_t> answer = Exchange(*transmitter, kReadSbrmPointer, 24);
  ASSERT_EQ(24u, answer.size());
  // Preamble; channel 0, status 0, ReadMemAck, 8 bytes, request id 1; the pointer 0x10000.
  EXPECT_EQ(std::vector<uint8_t>({0x01, 0x00}),
            std::vector<uint8_t>(answer.begin(), answer.begin() + 2));
  const std::vector<uint8_t> header = {0x00, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x08, 0x00, 0x01};
  EXPECT_EQ(header, std::vector<uint8_t>(answer.begin() + 6, answer.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0, 0, 1, 0, 0}),
            std::vector<uint8_t>(answer.begin() + 16, answer.end()));
  uint64_t waiting = 99;
  EXPECT_EQ(0, transmitter->BytesAvailable(&waiting));
  EXPECT_EQ(0u, waiting);
  EXPECT_EQ(-1, transmitter->BytesAvailable(nullptr));
  transmitter->Close();
  EXPECT_FALSE(transmitter->IsOpen());
}

TEST_F(CLTransmitterTest, PresenceFollowsTheCameraStatus) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Base\nclserial.port1.camera = 1\n"));
  auto port0 = Open(0);
  auto port1 = Open(1);
  auto port2 = CLTransmitter::Create(wrapper_, 2);
  ASSERT_TRUE(port0 && port1);
  EXPECT_FALSE(port2);  // the HAL has no third port
  EXPECT_TRUE(Eventually([&] { return port0->IsOpen() && port1->IsOpen(); }));
  SetCameraPresent(1, false);
  EXPECT_TRUE(Eventually([&] { return !port1->IsOpen(); }));
  EXPECT_TRUE(port0->IsOpen());
  SetCameraPresent(1, true);
  EXPECT_TRUE(Eventually([&] { return port1->IsOpen(); }));
  port0->Close();
  port1->Close();
}

TEST_F(CLTransmitterTest, SetUpFailuresTellWhy) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Full\nclserial.port1.busy = 1\n"));
  EXPECT_EQ("Cl port is invalid!", OpenFailure(wrapper_, 5));
  EXPECT_EQ("Cl port is in use!", OpenFailure(wrapper_, 1));
  EXPECT_FALSE(CLTransmitter::Create(wrapper_, 1));
  FailCall("VHalClSerInit", -7, 1);
  EXPECT_EQ("Cl port cannot be initialized!", OpenFailure(wrapper_, 0));
  EXPECT_EQ("", OpenFailure(wrapper_, 0));
}

TEST_F(CLTransmitterTest, BoardTypeWithoutCameraLinkModeFailsBeforeThePortIsTouched) {
  ASSERT_TRUE(Board("type = TB-1200-CXP6-x4\n"));
  EXPECT_EQ("Cannot interpret board type.", OpenFailure(wrapper_, 0));
}

TEST_F(CLTransmitterTest, RateChanges) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Full\n"));
  auto transmitter = Open(0);
  ASSERT_TRUE(transmitter);
  EXPECT_EQ("baudrate is not supported", RateFailure(*transmitter, 0));
  EXPECT_EQ("baudrate is not supported", RateFailure(*transmitter, 256));
  EXPECT_EQ("", RateFailure(*transmitter, 128));
  EXPECT_EQ(921600u, transmitter->GetBaudRate());
  EXPECT_EQ(128u, HostRate(0));
  // The HAL refuses the change but sets the port up anew at the rate.
  FailCall("VHalClSerSetBaudrate", -2130, 1);
  EXPECT_EQ("", RateFailure(*transmitter, 16));
  EXPECT_EQ(115200u, transmitter->GetBaudRate());
  EXPECT_EQ(16u, HostRate(0));
  // Both refused: the rate stays.
  FailCall("VHalClSerSetBaudrate", -2130, 1);
  FailCall("VHalClSerInit", -7, 1);
  EXPECT_EQ("cannot set baudrate", RateFailure(*transmitter, 2));
  EXPECT_EQ(115200u, transmitter->GetBaudRate());
  // The camera still listens at 9600: what the host sends at 115200 is lost on the line.
  EXPECT_TRUE(Exchange(*transmitter, kReadSbrmPointer, 24).empty());
  EXPECT_EQ("", RateFailure(*transmitter, 1));
  EXPECT_EQ(24u, Exchange(*transmitter, kReadSbrmPointer, 24).size());
  transmitter->Close();
}

TEST_F(CLTransmitterTest, WriteAndReadEdges) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Full\n"));
  auto transmitter = Open(0);
  ASSERT_TRUE(transmitter);
  uint64_t size = 4;
  const uint8_t bytes[4] = {};
  EXPECT_EQ(-1, transmitter->Write(bytes, nullptr, 100));
  EXPECT_EQ(-1, transmitter->Write(nullptr, &size, 100));
  const std::vector<std::string> expected = {
      "Cannot write on cl port 0: Cl write failed: Buffer size ptr is invalid",
      "Cannot write on cl port 0: Cl write failed: Buffer ptr is invalid"};
  EXPECT_EQ(expected, Messages("vexa.genicam.CLTransmitter", 4));
  size = 0;
  EXPECT_EQ(0, transmitter->Write(bytes, &size, 100));
  EXPECT_EQ(0u, size);
  FailCall("VHalDataQueueWriteBuffer", -5, 1);
  size = 4;
  EXPECT_EQ(-1, transmitter->Write(bytes, &size, 100));
  // A failed read keeps the size; a read that times out delivers nothing.
  uint8_t buffer[8];
  uint64_t wanted = 8;
  FailCall("VHalDataQueueReadBufferLong", -9, 1);
  EXPECT_EQ(-9, transmitter->Read(buffer, &wanted, 10));
  EXPECT_EQ(8u, wanted);
  EXPECT_EQ(0, transmitter->Read(buffer, &wanted, 10));
  EXPECT_EQ(0u, wanted);
  // Closed, it writes nothing more: the port may be another transmitter's by then.
  transmitter->Close();
  size = 4;
  EXPECT_EQ(-1, transmitter->Write(bytes, &size, 100));
  EXPECT_EQ(0u, PortStats(0).closedWrites);
  EXPECT_EQ("Cannot write on cl port 0: Cl port is closed",
            Messages("vexa.genicam.CLTransmitter", 4).back());
}

}  // namespace
