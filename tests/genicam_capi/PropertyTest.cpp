// Board and camera properties by name over the controller double: the name tables, the type
// checks and the argument rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PropertyFixture.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;
using capi_test::RecordingBoard;
using capi_test::VGCBoardInterface;
using capi_test::VGCCameraInterface;

// All bits set: the tables expect it as the value of a link whose port or id is unset, and as the
// type written back for an unknown name or a null camera.
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kNoArg = 0xDEAD;  // marks "no argument" in the tables below

// One camera property read: the status returned, and the value and type as the call left them.
struct Read {
  int32_t status;
  uint32_t value;
  uint32_t type;
};

// The value starts at 0xABCD so a case can tell that a failing read left it untouched. The type
// goes in as the type asked for and comes back as the one the library reports. kNoArg passes a
// null argument pointer.
Read GetCamera(VgcCameraHandle* camera, const char* name, uint32_t argument = kNoArg,
               uint32_t type = VGC_PROPERTY_TYPE_UINT32) {
  Read read{0, 0xABCD, type};
  uint32_t arg = argument;
  read.status = Vgc_getCameraPropertyWithType(camera, name, &read.value, &read.type,
                                              argument == kNoArg ? nullptr : &arg);
  return read;
}

// Writes one uint32 with type 1, passing a null argument pointer for kNoArg.
int32_t SetCamera(VgcCameraHandle* camera, const char* name, uint32_t value,
                  uint32_t argument = kNoArg) {
  uint32_t arg = argument;
  return Vgc_setCameraPropertyWithType(camera, name, &value, 1,
                                       argument == kNoArg ? nullptr : &arg);
}

// Camera on port 2 with master id 5, link speed 6250, two links (ports 2 and 3), stream packet
// size 4096; its link is up.
struct PropertyCamera {
  PropertyCamera() {
    // Link 1 is put on board port 3 and link 0 on applet port 1. Link 0's board port stays the
    // camera's own port 2, as FGPORT 0 reads back.
    camera = fixture.AddCamera(2, 5);
    camera->SetLinkSpeed(6250);
    camera->SetLinkCount(2);
    camera->SetStreamPacketSize(4096);
    camera->SetLinkFgPort(1, 3);
    camera->SetLinkAppletPort(0, 1);
  }
  DoubleBoard fixture;
  VgcCameraHandle* camera = nullptr;
};

TEST(CameraProperties, ReadTable) {
  PropertyCamera p;
  struct Case {
    const char* name;
    uint32_t argument;
    Read expected;
  };
  // Names match exactly: lower case or a trailing space gives -1101 and a type of kAll. Link
  // arguments 0 to 3 are accepted, with unset links answering kAll, while 4 or no argument gives
  // -1991 and leaves the value at 0xABCD.
  const Case cases[] = {
      {"STREAMPACKETSIZE", kNoArg, {0, 4096, 1}},
      {"LINKSPEED", kNoArg, {0, 6250, 1}},
      {"CONTROLPACKETSIZE", kNoArg, {0, 512, 1}},
      {"CONNECTED", kNoArg, {0, 1, 1}},
      {"MASTERPORT", kNoArg, {0, 2, 1}},
      {"MASTERID", kNoArg, {0, 5, 1}},
      {"NROFLINKS", kNoArg, {0, 2, 1}},
      {"ISGENICAMCONNECTED", kNoArg, {0, 0, 1}},
      {"LINKORDERINDEX", 3, {0, 3, 1}},
      {"LINKORDERINDEX", 4, {-1991, 0xABCD, 1}},
      {"LINKORDERINDEX", kNoArg, {-1991, 0xABCD, 1}},
      {"MASTERLINK", 0, {0, 1, 1}},
      {"MASTERLINK", 1, {0, 0, 1}},
      {"EXTENSIONLINK", 0, {0, 0, 1}},
      {"EXTENSIONLINK", 1, {0, 1, 1}},
      {"FGPORT", 0, {0, 2, 1}},
      {"FGPORT", 1, {0, 3, 1}},
      {"FGPORT", 2, {0, kAll, 1}},
      {"FGPORT", 4, {-1991, 0xABCD, 1}},
      {"APPLETPORT", 0, {0, 1, 1}},
      {"APPLETLINKORDERINDEX", 0, {0, kAll, 1}},
      {"APPLETMASTERID", 0, {0, kAll, 1}},
      {"APPLETMASTERID", kNoArg, {-1991, 0xABCD, 1}},  // no camera-wide id yet
      {"ISTRANSCEIVERLOCKED", kNoArg, {0, 1, 1}},
      {"linkspeed", kNoArg, {-1101, 0xABCD, kAll}},
      {"LINKSPEED ", kNoArg, {-1101, 0xABCD, kAll}},
  };
  for (const Case& c : cases) {
    const Read read = GetCamera(p.camera, c.name, c.argument);
    EXPECT_EQ(read.status, c.expected.status) << c.name << " " << c.argument;
    EXPECT_EQ(read.value, c.expected.value) << c.name << " " << c.argument;
    EXPECT_EQ(read.type, c.expected.type) << c.name << " " << c.argument;
  }
  // Unsynchronizing port 2, the master port, turns ISTRANSCEIVERLOCKED to 0, so the property
  // follows the controller at each read.
  p.fixture.controller->SetLinkSynchronized(2, false);
  EXPECT_EQ(GetCamera(p.camera, "ISTRANSCEIVERLOCKED").value, 0u);
}

TEST(CameraProperties, ReadChecksInOrder) {
  PropertyCamera p;
  LibraryRecords records;
  uint32_t value = 0;
  uint32_t type = 1;
  // With a null camera, an empty name, a null value and a null type each give -1991 with their own
  // record, in this order. So the pointers are checked before the handle, and only with valid
  // pointers does the null camera give -1001 with type kAll. Asking LINKSPEED as a double gives
  // -1990, reports the real type 1 and writes no value.
  EXPECT_EQ(Vgc_getCameraPropertyWithType(nullptr, "", &value, &type, nullptr), -1991);
  EXPECT_EQ(Vgc_getCameraPropertyWithType(nullptr, "LINKSPEED", nullptr, &type, nullptr), -1991);
  EXPECT_EQ(Vgc_getCameraPropertyWithType(nullptr, "LINKSPEED", &value, nullptr, nullptr), -1991);
  EXPECT_EQ(records.Messages(5), (std::vector<std::string>{"Invalid propertyname", "Invalid value",
                                                           "Invalid propertyType"}));
  const Read none = GetCamera(nullptr, "LINKSPEED");
  EXPECT_EQ(none.status, -1001);
  EXPECT_EQ(none.type, kAll);
  const Read wrongType = GetCamera(p.camera, "LINKSPEED", kNoArg, VGC_PROPERTY_TYPE_DOUBLE);
  EXPECT_EQ(wrongType.status, -1990);
  EXPECT_EQ(wrongType.type, 1u);
  EXPECT_EQ(wrongType.value, 0xABCDu);
}

TEST(CameraProperties, WriteTable) {
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t argument;
    int32_t status;
  };
  // Each case gets a fresh camera so the writes cannot affect one another. LINKSPEED takes 3125
  // but not 3000, NROFLINKS takes 4 but not 5, and STREAMPACKETSIZE takes 124 but not 123.
  // LINKORDERINDEX with no argument gives -1101 where APPLETLINKORDERINDEX gives -1991. CONNECTED
  // and a lower-case name give -1101.
  const Case cases[] = {
      {"LINKSPEED", 3000, kNoArg, -1200},    {"LINKSPEED", 3125, kNoArg, 0},
      {"NROFLINKS", 5, kNoArg, -1991},       {"NROFLINKS", 4, kNoArg, 0},
      {"MASTERLINK", 0, kNoArg, 0},          {"MASTERLINK", 1, kNoArg, -1201},
      {"EXTENSIONLINK", 1, kNoArg, 0},       {"EXTENSIONLINK", 0, kNoArg, -1201},
      {"LINKORDERINDEX", 1, kNoArg, -1101},  {"LINKORDERINDEX", 1, 1, 0},
      {"LINKORDERINDEX", 2, 1, -1991},       {"APPLETLINKORDERINDEX", 2, 1, 0},
      {"APPLETLINKORDERINDEX", 4, 1, -1991}, {"APPLETLINKORDERINDEX", 1, kNoArg, -1991},
      {"FGPORT", 1, kNoArg, -1991},          {"FGPORT", 1, 4, -1991},
      {"APPLETPORT", 1, kNoArg, -1991},      {"APPLETPORT", 1, 4, -1991},
      {"APPLETMASTERID", 3, 4, -1991},       {"STREAMPACKETSIZE", 123, kNoArg, -1205},
      {"STREAMPACKETSIZE", 124, kNoArg, 0},
      {"CONNECTED", 1, kNoArg, -1101},       {"masterid", 1, kNoArg, -1101},
  };
  for (const Case& c : cases) {
    PropertyCamera p;
    EXPECT_EQ(SetCamera(p.camera, c.name, c.value, c.argument), c.status)
        << c.name << " " << c.value << " " << c.argument;
  }
  PropertyCamera p;
  // The new speed reads back, while the MASTERLINK and EXTENSIONLINK writes leave the master id at
  // 5.
  ASSERT_EQ(SetCamera(p.camera, "LINKSPEED", 3125), 0);
  EXPECT_EQ(GetCamera(p.camera, "LINKSPEED").value, 3125u);
  ASSERT_EQ(SetCamera(p.camera, "MASTERLINK", 0), 0);
  ASSERT_EQ(SetCamera(p.camera, "EXTENSIONLINK", 1), 0);
  EXPECT_EQ(GetCamera(p.camera, "MASTERID").value, 5u);  // nothing changed
}

TEST(CameraProperties, WriteChecks) {
  PropertyCamera p;
  LibraryRecords records;
  uint32_t value = 1;
  // For writes the name and the value pointer are checked before the handle. A null handle then
  // gives -1991 with a record naming the property and the value, where a read gives -1001.
  EXPECT_EQ(Vgc_setCameraPropertyWithType(p.camera, nullptr, &value, 1, nullptr), -1991);
  EXPECT_EQ(Vgc_setCameraPropertyWithType(p.camera, "MASTERID", nullptr, 1, nullptr), -1991);
  EXPECT_EQ(Vgc_setCameraPropertyWithType(nullptr, "MASTERID", &value, 1, nullptr), -1991);
  EXPECT_EQ(records.Messages(5),
            (std::vector<std::string>{
                "Invalid propertyName", "Invalid Value",
                "Vgc_setCameraPropertyWithType: MASTERID 1: no camera (a null handle) (-1991)"}));
  // A camera made with no controls and never added to a board gives -1001.
  VGCCameraInterface boardless(nullptr, 0);
  EXPECT_EQ(SetCamera(&boardless, "MASTERID", 1), -1001);
}

TEST(CameraProperties, FgPortEntersTheDiscoveryInformation) {
  DoubleBoard fixture;
  VGCCameraInterface* camera = new VGCCameraInterface(&fixture.board->Controls(), 0);
  ASSERT_EQ(fixture.board->AddCamera(camera, -1), 0);
  // An extension link needs the master id first.
  EXPECT_EQ(SetCamera(camera, "FGPORT", 3, 1), -1212);
  // Writing board port 2 for link 0 makes the master port 2 and the master id read 3, while
  // CONNECTED stays 0. After that, the extension link's port 3 is accepted and reads back.
  ASSERT_EQ(SetCamera(camera, "FGPORT", 2, 0), 0);
  EXPECT_EQ(GetCamera(camera, "MASTERID").value, 3u);
  EXPECT_EQ(GetCamera(camera, "CONNECTED").value, 0u);
  EXPECT_EQ(GetCamera(camera, "MASTERPORT").value, 2u);
  ASSERT_EQ(SetCamera(camera, "FGPORT", 3, 1), 0);
  EXPECT_EQ(GetCamera(camera, "FGPORT", 1).value, 3u);
  // The locked state follows the controller's synchronization of port 2, the master port.
  fixture.controller->SetLinkSynchronized(2, true);
  EXPECT_EQ(GetCamera(camera, "ISTRANSCEIVERLOCKED").value, 1u);
  // A port the board does not have is refused by the discovery information.
  VGCCameraInterface* other = new VGCCameraInterface(&fixture.board->Controls(), 1);
  ASSERT_EQ(fixture.board->AddCamera(other, -1), 0);
  LibraryRecords records;
  EXPECT_EQ(SetCamera(other, "APPLETPORT", 0, 0), 0);
  // Only the FGPORT write fails, with -1998, after the controller's information is replaced by
  // DiscoveryInfo(2). The APPLETPORT write before it logs no error, so exactly one record is left.
  fixture.controller->Info() = vexa::genicam::DiscoveryInfo(2);
  EXPECT_EQ(SetCamera(other, "FGPORT", 3, 0), -1998);
  EXPECT_EQ(records.Messages(5).size(), 1u);
}

TEST(CameraProperties, AppletIdsAreCompletedFromTheBoardOrThePort) {
  DoubleBoard fixture;
  VGCCameraInterface* camera = new VGCCameraInterface(&fixture.board->Controls(), 0);
  ASSERT_EQ(fixture.board->AddCamera(camera, -1), 0);
  // The board reports no applet ids: the port gives them.
  ASSERT_EQ(SetCamera(camera, "APPLETPORT", 1, 0), 0);
  EXPECT_EQ(GetCamera(camera, "APPLETPORT", 0).value, 1u);
  EXPECT_EQ(GetCamera(camera, "APPLETMASTERID", 0).value, 2u);
  EXPECT_EQ(GetCamera(camera, "APPLETLINKORDERINDEX", 0).value, 1u);
  // The board's own ids win.
  fixture.controller->SetAppletLayout({{1, 0}, {1, 1}, {4, 0}, {4, 1}});
  ASSERT_EQ(SetCamera(camera, "APPLETPORT", 3, 1), 0);
  EXPECT_EQ(GetCamera(camera, "APPLETMASTERID", 1).value, 4u);
  EXPECT_EQ(GetCamera(camera, "APPLETLINKORDERINDEX", 1).value, 1u);
  // A camera-wide applet master id answers for every link.
  ASSERT_EQ(SetCamera(camera, "APPLETMASTERID", 7), 0);
  // The camera-wide id, written with no argument, answers for any link number, 9 included, and for
  // no argument at all.
  for (uint32_t link : {0u, 3u, 9u, kNoArg}) {
    const Read read = GetCamera(camera, "APPLETMASTERID", link);
    EXPECT_EQ(read.status, 0) << link;
    EXPECT_EQ(read.value, 7u) << link;
  }
}

// ---- board properties ----------------------------------------------------------------------

TEST(BoardProperties, ReadTableRoutesToTheController) {
  RecordingBoard fixture;
  // Answer sets what reads of ids 9, 7 and 10 return. An id without an answer returns 0 and leaves
  // the value as it was.
  fixture.controller->Answer(9, 0, 11.5);
  fixture.controller->Answer(7, 0, 1);
  fixture.controller->Answer(10, -1101, 0);
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t argument;
    int32_t status;
    std::string call;  // empty: the controller is not asked
  };
  // Each name maps to a controller id, with the type and the argument passed through;
  // CLHSReadMDIO's 0x01020003 is recorded in decimal. CxpPowerAdIn's -1101 is the controller's own
  // answer for id 10. A wrong type (-1990), a missing argument (-1991) or an unknown or wrong-case
  // name (-1101) fails without asking the controller. CLHSFecEnable reaches the controller with a
  // null argument, shown as "-".
  const Case cases[] = {
      {"CxpPowerSense", 2, 1, 0, "Get:9:2:1"},
      {"CxpPowerVin", 2, 2, 0, "Get:8:2:2"},
      {"CxpPowerAdIn", 2, 0, -1101, "Get:10:2:0"},
      {"CxpPowerStatus", 1, 3, 0, "Get:7:1:3"},
      {"CxpTransceiverNotInTable", 1, 0, 0, "Get:11:1:0"},
      {"CxpTransceiverDisparityError", 1, 0, 0, "Get:12:1:0"},
      {"CLHSFecEnable", 1, kNoArg, 0, "Get:1:1:-"},
      {"CLHSReadMDIO", 1, 0x01020003, 0, "Get:3:1:16908291"},
      {"CLHSLinkState", 1, 2, 0, "Get:5:1:2"},
      {"CLHSLinkDetectionEnable", 1, 2, 0, "Get:6:1:2"},
      {"CxpPowerSense", 1, 1, -1990, ""},
      {"CxpPowerStatus", 2, 1, -1990, ""},
      {"CxpPowerStatus", 1, kNoArg, -1991, ""},
      {"SET_STREAM_PAKET_SIZE", 1, 0, -1101, ""},
      {"nrofcameras", 1, kNoArg, -1101, ""},
  };
  for (const Case& c : cases) {
    fixture.controller->ClearCalls();
    // The event count is taken before each call, so the check holds whether or not ClearCalls also
    // empties the recorded events.
    const size_t before = fixture.controller->Events().size();
    double value = 0;
    uint32_t arg = c.argument;
    EXPECT_EQ(Vgc_getBoardPropertyWithType(fixture.board, c.name, &value, c.type,
                                           c.argument == kNoArg ? nullptr : &arg),
              c.status)
        << c.name;
    const std::vector<std::string> events = fixture.controller->Events();
    if (c.call.empty()) {
      EXPECT_EQ(events.size(), before) << c.name;
    } else {
      ASSERT_EQ(events.size(), before + 1) << c.name;
      EXPECT_EQ(events.back(), c.call) << c.name;
    }
  }
  double sense = 0;
  uint32_t port = 1;
  ASSERT_EQ(Vgc_getBoardPropertyWithType(fixture.board, "CxpPowerSense", &sense, 2, &port), 0);
  // The answer 11.5 for id 9 arrives whole through the double pointer.
  EXPECT_EQ(sense, 11.5);
}

TEST(BoardProperties, CamerasAndLockedTransceivers) {
  DoubleBoard fixture;
  fixture.AddCamera(0, 1);
  VgcCameraHandle* down = fixture.AddCamera(1, 2);
  // NrOfCameras counts only connected cameras, 1 of 2 here. With port 1 unsynchronized, the locked
  // mask is 0xD: bit 1 clear, bits 0, 2 and 3 set.
  down->SetLinkConnected(false);
  fixture.controller->SetLinkSynchronized(1, false);
  uint32_t value = 0;
  ASSERT_EQ(Vgc_getBoardPropertyWithType(fixture.board, "NrOfCameras", &value, 1, nullptr), 0);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(
      Vgc_getBoardPropertyWithType(fixture.board, "TransceiversLockedMask", &value, 1, nullptr), 0);
  EXPECT_EQ(value, 0xDu);
}

TEST(BoardProperties, ReadChecks) {
  RecordingBoard fixture;
  LibraryRecords records;
  uint32_t value = 0;
  // The null board is checked first (-1001, even with a null name and value), then the empty name,
  // then the null value (-1991 each), and the records come in that order.
  EXPECT_EQ(Vgc_getBoardPropertyWithType(nullptr, nullptr, nullptr, 1, nullptr), -1001);
  EXPECT_EQ(Vgc_getBoardPropertyWithType(fixture.board, "", &value, 1, nullptr), -1991);
  EXPECT_EQ(Vgc_getBoardPropertyWithType(fixture.board, "NrOfCameras", nullptr, 1, nullptr), -1991);
  EXPECT_EQ(
      records.Messages(5),
      (std::vector<std::string>{"Invalid boardHandle", "Invalid propertyName", "Invalid value"}));
}

TEST(BoardProperties, WriteTable) {
  RecordingBoard fixture;
  // Id 2's answer of -1101 makes CLHSSendRevisionMessage fail after the controller has been
  // called. The controller gets the argument before the value: the value 0xBEEF with argument
  // 0x01000010 is recorded as Set:4:16777232:48879. A wrong type or a missing argument fails
  // before any call. CxpPowerStatus is refused for writing with -1101.
  fixture.controller->Answer(2, -1101, 0);
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t type;
    uint32_t argument;
    int32_t status;
    std::string call;  // recorded controller call, or empty
  };
  const Case cases[] = {
      {"CLHSFecEnable", 1, 1, 0, 0, "Set:1:0:1"},
      {"CLHSSendRevisionMessage", 1, 1, 2, -1101, "Set:2:2:1"},
      {"CLHSWriteMDIO", 0xBEEF, 1, 0x01000010, 0, "Set:4:16777232:48879"},
      {"CLHSLinkDetectionEnable", 0, 1, 3, 0, "Set:6:3:0"},
      {"CLHSFecEnable", 1, 2, 0, -1990, ""},
      {"CLHSFecEnable", 1, 1, kNoArg, -1991, ""},
      {"SET_STREAM_PAKET_SIZE", 1, 2, 0, 0, ""},  // the type is not checked
      {"CxpPowerStatus", 1, 1, 0, -1101, ""},
  };
  for (const Case& c : cases) {
    // New records per case, so each failed write is checked for its own "Error when calling" text
    // with its status.
    LibraryRecords records;
    const size_t before = fixture.controller->Events().size();
    uint32_t value = c.value;
    uint32_t arg = c.argument;
    EXPECT_EQ(Vgc_setBoardPropertyWithType(fixture.board, c.name, &value, c.type,
                                           c.argument == kNoArg ? nullptr : &arg),
              c.status)
        << c.name;
    const std::vector<std::string> events = fixture.controller->Events();
    if (!c.call.empty()) {
      ASSERT_EQ(events.size(), before + 1) << c.name;
      EXPECT_EQ(events.back(), c.call) << c.name;
    }
    if (c.status != 0) {
      EXPECT_TRUE(records.HasMessage(
          "Error when calling Vgc_setBoardPropertyWithType: " + std::to_string(c.status), 5))
          << c.name;
    }
  }
}

TEST(BoardProperties, LinkConfigAndPacketSizeReachTheController) {
  DoubleBoard fixture;
  uint32_t rate = 6250;
  uint32_t master = 3;
  // The argument goes to the controller as the master id, the type argument 2 as the link count
  // and the value as the rate: 3, 2 and 6250.
  ASSERT_EQ(Vgc_setBoardPropertyWithType(fixture.board, "SET_LINK_CONFIG_FREQ", &rate, 2, &master),
            0);
  const auto config = fixture.controller->CallsOf("SetLinkConfig");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].port, 3u);    // master id
  EXPECT_EQ(config[0].length, 2u);  // links: the type argument
  EXPECT_EQ(config[0].value, 6250u);
  uint32_t bytes = 8192;
  uint32_t port = 1;
  // With type 0, the argument reaches SetStreamPacketSize as the port and the value as the byte
  // count.
  ASSERT_EQ(Vgc_setBoardPropertyWithType(fixture.board, "SET_STREAM_PAKET_SIZE", &bytes, 0, &port),
            0);
  const auto packet = fixture.controller->CallsOf("SetStreamPacketSize");
  ASSERT_EQ(packet.size(), 1u);
  EXPECT_EQ(packet[0].port, 1u);
  EXPECT_EQ(packet[0].value, 8192u);

  LibraryRecords records;
  // An empty name and a null value give -1991 with their own records. A null board gives -1001
  // and, unlike for reads, is logged as an error text with its status.
  EXPECT_EQ(Vgc_setBoardPropertyWithType(fixture.board, "", &bytes, 0, &port), -1991);
  EXPECT_EQ(Vgc_setBoardPropertyWithType(fixture.board, "CLHSFecEnable", nullptr, 1, &port), -1991);
  EXPECT_EQ(Vgc_setBoardPropertyWithType(nullptr, "CLHSFecEnable", &bytes, 1, &port), -1001);
  EXPECT_EQ(records.Messages(5),
            (std::vector<std::string>{"Invalid propertyName", "Invalid propertyValuePtr",
                                      "Error when calling Vgc_setBoardPropertyWithType: -1001"}));
}

}  // namespace
