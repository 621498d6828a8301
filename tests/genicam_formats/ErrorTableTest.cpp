/*
 * Checks the error-description table and its lookup, Vgc_getErrorDescription, against an expected
 * copy of every row. kExpectedRows keeps the codes and texts in stored order, including a
 * duplicated -1006 and codes out of numeric order. The tests walk the table by index up to a
 * closing row with a null text, and look each code up to get its first row's text as the same
 * pointer every time. They expect "Unknown Error." for codes with no row and require a row for
 * every named status constant.
 */
#include "ErrorTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "StatusCodes.h"

namespace {

// One expected row. The text is a std::string, so EXPECT_EQ compares its content with the table's
// C string rather than pointers.
struct Row {
  int32_t code;
  std::string text;
};

// The published table, row by row in its stored order.
const std::vector<Row> kExpectedRows = {
    {0, "No error"},
    {-1000, "Invalid camera handle"},
    {-1001, "Invalid board handle"},
    {-1002, "File not found"},
    {-1003, "Invalid filename"},
    {-1006, "Error when accessing the file"},
    {-1006, "Error when loading data from file"},
    {-1008, "No data at function argument given"},
    {-1015, "Operation is blocked by another process / thread"},
    {-1016, "No event handler registered"},
    {-1009, "Value out of range"},
    {-1010, "No CXP Interface"},
    {-1011, "Board type does not support GenICam interface"},
    {-1012, "Buffer to small to store all received data"},
    {-1013, "Access denied"},
    {-1100, "No GenICam connection"},
    {-1101, "Tried to access an unknown property"},
    {-1102, "Invalid GenICam feature requested"},
    {-1103, "Invalid GenICam command requested"},
    {-1104, "a VGC_GetValue function tried to read a write only register"},
    {-1105, "a VGC_GetValue function tried to write a read only register"},
    {-1198, "GenICam layer threw an exception, which was caught"},
    {-1200, "Tried to set an invalid link speed"},
    {-1201, "Invalid link index"},
    {-1202, "Camera link not synchronised, or it could not be brought up or configured"},
    {-1211, "No physical layer connection"},
    {-1203, "Combination of bit rate and no. of links not accepted"},
    {-1204, "Extension link does not match to master"},
    {-1205, "Stream packet size is not accepted by camera"},
    {-1206, "Desired link layout does not match"},
    {-1207, "Timeout when establishing link"},
    {-1208, "Function was called by using an invalid port mask or port index"},
    {-1209, "A Master connect didn't take place at a second frame grabber"},
    {-1210, "Automatic discovery didn't find any camera"},
    {-1212, "No master was detected or set for the camera"},
    {-1213, "The camera discovery info is incomplete"},
    {-1990, "Invalid data type for void pointer"},
    {-1991, "Invalid function argument"},
    {-1998, "An internal error occurred"},
    {-1999, "Exception occurred when calling function"},
    {-2000, "Not implemented"},
    {-1017, "Invalid pointer"},
    {-1018, "Not enough memory"},
    {-1019,
     "The board's register lock cannot be opened, or another program held it too long (the log "
     "names the lock and its holder)"},
    {-40018, "Board initialization error"},
    {-40019, "Incompatible underlying library"},
    {-40020, "Underlaying library not loaded"},
    {-1601, "Corrupt CRC at command or acknowledge packet"},
    {-1603, "Invalid GenCP packet received"},
    {-1604, "No acknowledge according to GenCP protocol received"},
    {-1605, "Unknown error code received from device / camera"},
    {-1606, "Too few data received at a read command"},
    {-1607, "No data received at a read command"},
    {-1608, "Pending Acknowledge received"},
    {-1609, "Acknowledge of another ReqId received, while waiting on finalizing pending Ack."},
    {-1610, "An unknown GenCP error code was detected on finalizing pending Ack."},
    {-1611, "An unexpected type of acknowledge was received"},
    {-1602, "Timeout occurred after 3 retrials"},
    {-32769, "GenCP: Command not implemented in the device"},
    {-32770, "GenCP: least one of the command parameter of CD or SCD is invalid or out of range"},
    {-32771, "GenCP: Attempt to access a not existing register address"},
    {-32772, "GenCP: Attempt to write to a read only register"},
    {-32773,
     "GenCP: Attempt to access register with an address which is not aligned according to the "
     "underlying technology"},
    {-32774, "GenCP: Attempt to read a non readable or write a non writable register address"},
    {-32775, "GenCP: The command receiver is currently busy"},
    {-32779, "GenCP: Timeout waiting for an acknowledge"},
    {-32782,
     "GenCP: The header of the received command is invalid. This includes CCD and SCD fields but "
     "not the command payload"},
    {-32783,
     "GenCP: The current receiver configuration does not allow the execution of the sent command"},
    {-36863, "GenCP: Generic error"},
    {-1501, "No command word available in the X-Core (CLHS)"},
    {-1503, "XCore failed receiving a message 10 times (CLHS)"},
    {-1502, "An transmission buffer was full, when trying to send data (CLHS)"},
    {-1505, "XCore failed Sending a message 10 times (CLHS) (no Acknowledge received 10 times)"},
    {-1504, "XCore TX Busy time out (CLHS)"},
    {-1506, "LLDeviceID Rejected by camera (CLHS)"},
    {-1507, "LLDeviceID read back from camera failed (CLHS)"},
    {-256, "CXP: Acknowledgment timeout"},
    {-64, "CXP: Invalid address"},
    {-65, "CXP: Invalid data for the address"},
    {-66, "CXP: Invalid control operation code"},
    {-67, "CXP: Write attempted to a read-only address"},
    {-68, "CXP: Read attempted from a write-only address"},
    {-69,
     "CXP: Size field too large for command message (write) or acknowledgment message (read) "
     "would exceed packet size limit"},
    {-70,
     "CXP: Incorrect size received, Message size is inconsistent with message size indication"},
    {-71, "CXP: Malformed packet"},
    {-128, "CXP: Failed CRC test in last received command"},
    // The codes the library answers beyond the rows above.
    {-1, "Operation failed"},
    {-1014, "Invalid or missing data"},
    {-1020, "CXP: The link kept showing errors once locked, at each of 3 tries"},
    {-1997, "CXP: No acknowledgment within the time-out"},
    {-2031, "CXP: No transceiver interface"},
    {-2075, "CXP: Bit rate not supported by the transceivers"},
    {-2500, "No free camera slot"},
};

TEST(ErrorTable, HoldsEveryRowInStoredOrderAndEndsWithClosingRow) {
  using vexa::genicam::ErrorDescriptionTable;
  // Row i of the list must match row i of the table. An inserted, removed or moved row therefore
  // shifts every later row and fails them all.
  for (size_t i = 0; i < kExpectedRows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(ErrorDescriptionTable[i].code, kExpectedRows[i].code);
    // ASSERT stops the test on a null text before that pointer reaches the string comparison
    // below.
    ASSERT_NE(ErrorDescriptionTable[i].text, nullptr);
    EXPECT_EQ(ErrorDescriptionTable[i].text, kExpectedRows[i].text);
  }
  // The entry right after the last expected row must be the closing row, marked by a null text. A
  // table with more rows than the list fails here.
  EXPECT_EQ(ErrorDescriptionTable[kExpectedRows.size()].text, nullptr);
}

TEST(ErrorTable, EveryCodeAnswersItsFirstRow) {
  for (const Row& row : kExpectedRows) {
    SCOPED_TRACE(row.code);
    // The lookup stops at the first row with a matching code, so the order of the list decides
    // which text a code answers.
    const char* text = Vgc_getErrorDescription(row.code);
    if (row.text == "Error when loading data from file") {
      // The second -1006 row is never reached by the search.
      EXPECT_STREQ(text, "Error when accessing the file");
    } else {
      // Every other code has a single row, so its lookup answers that row's own text.
      EXPECT_EQ(text, row.text);
    }
    // Both arguments are const char*, so EXPECT_EQ compares addresses here: a repeated lookup must
    // return the very same pointer, not just equal text.
    EXPECT_EQ(Vgc_getErrorDescription(row.code), text) << "same pointer on every call";
  }
}

TEST(ErrorTable, CodesWithoutRowAnswerUnknownError) {
  // The probes cover -1007, which falls between the rows -1006 and -1008, and the positive 64,
  // which has no row although -64 does. They also cover both int32 limits and two other codes
  // without rows.
  for (int32_t code : {-2130, -114, 1, 64, -1007, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(Vgc_getErrorDescription(code), "Unknown Error.");
  }
}

// The named status codes are the table's codes: each has its row, the lock of a link that kept
// showing errors (which Vgc_LinkConnect and SET_LINK_CONFIG_FREQ answer) among them.
TEST(ErrorTable, NamedStatusCodesHaveTheirRows) {
  namespace status = vexa::genicam::status;
  // The named constants are split into two lists, and the loop below checks both the same way. The
  // lists check only that a row exists, not which text or which code a name carries.
  const std::initializer_list<int32_t> kSharedCodes = {
      status::kInvalidCamera,    status::kInvalidBoard,     status::kFileNotFound,
      status::kInvalidFilename,  status::kFileAccess,       status::kNoData,
      status::kValueOutOfRange,  status::kNoCxpInterface,   status::kNoEventHandler,
      status::kInvalidPointer,   status::kNoMemory,         status::kNoGenICamConnection,
      status::kUnknownProperty,  status::kInvalidFeature,   status::kReadFromWriteOnly,
      status::kWriteToReadOnly,  status::kGenICamException, status::kInvalidLinkSpeed,
      status::kInvalidLinkIndex, status::kLinkNotUp,        status::kLayoutMismatch,
      status::kLinkTimeout,      status::kInvalidPortMask,  status::kNoCamera,
      status::kNoPhysicalLink,   status::kNoMaster,         status::kIncompleteDiscovery,
      status::kInvalidArgument,  status::kInternal,         status::kException,
      status::kNotImplemented};
  const std::initializer_list<int32_t> kBoardAndLinkCodes = {
      status::kBoardTypeNoGenICam, status::kBufferTooSmall,     status::kAccessDenied,
      status::kInvalidDataType,    status::kXCoreNoMessage,     status::kXCoreBufferFull,
      status::kXCoreReceiveError,  status::kXCoreBusyTimeout,   status::kXCoreSendFailed,
      status::kDeviceIdRejected,   status::kDeviceIdReadBack,   status::kGenCPRetriesExhausted,
      status::kGenCPInvalidPacket, status::kGenCPTooFewData,    status::kGenCPForeignRequestId,
      status::kGenCPUnknownStatus, status::kGenCPUnexpectedAck, status::kInvalidBuffer,
      status::kNoFreeCameraSlot,   status::kBoardLockUnusable,  status::kLockRetry};
  // A named code without a row would answer "Unknown Error.", and STRNE compares text, so any such
  // gap fails here.
  for (const auto& codes : {kSharedCodes, kBoardAndLinkCodes}) {
    for (int32_t code : codes) {
      SCOPED_TRACE(code);
      EXPECT_STRNE(Vgc_getErrorDescription(code), "Unknown Error.");
    }
  }
}

}  // namespace
