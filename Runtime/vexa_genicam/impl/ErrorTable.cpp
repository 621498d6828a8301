#include "ErrorTable.h"

namespace vexa::genicam {
namespace {

// The calls of the document's "calls" column that many rows share (the document's introduction
// says which calls reach a camera, tools/error_codes/CodeTables.cpp).
constexpr char kEveryCall[] = "every call";
constexpr char kCameraCalls[] = "every call with a camera handle";
constexpr char kFeatureCalls[] = "the feature calls";
constexpr char kCameraAccess[] = "calls that reach a camera";
constexpr char kCxpAccess[] = "calls that reach a CoaXPress camera";
constexpr char kGenCPAccess[] = "calls that reach a Camera Link or Camera Link HS camera";
constexpr char kClhsAccess[] = "calls that reach a Camera Link HS camera or board";
constexpr char kForwarder[] = "every call through libvexa_genicam.so (the forwarder)";
constexpr char kNotAnswered[] = "none: the run-time does not answer it";
constexpr char kGenCPStatus[] =
    "the camera answered this GenCP status (the negated status word) to a command";
constexpr char kCxpAck[] = "the camera answered this CoaXPress acknowledgment code (negated)";

}  // namespace

const ErrorDescription ErrorDescriptionTable[] = {
    {0, "No error", "success", kEveryCall},
    {-1000, "Invalid camera handle", "a null camera handle", kCameraCalls},
    {-1001, "Invalid board handle",
     "a null board handle; a board without link controller; a camera property call on a camera "
     "without board",
     "every call with a board handle; the camera property calls"},
    {-1002, "File not found", "the GenICam description file does not open",
     "Vgc_connectCameraWithExternalXml"},
    {-1003, "Invalid filename",
     "a null or empty file name; a file to load that does not open; a camera parameter file to "
     "save at a path that names a folder or leads into no folder",
     "Vgc_connectCameraWithExternalXml, Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, "
     "Vgc_LoadCameraParameters, Vgc_SaveCameraParameters"},
    {-1006, "Error when accessing the file",
     "a file that cannot be read whole or written (a save leaves the earlier file as it was), "
     "or is empty",
     "Vgc_connectCameraWithExternalXml, Vgc_SaveBoardConfiguration, Vgc_SaveCameraParameters, "
     "Vgc_LoadCameraParameters, Vgc_StoreLowLevelLinkProfile, Vgc_RestoreLowLevelLinkProfile"},
    {-1006, "Error when loading data from file",
     "never answered: the first row of -1006 gives its text", kNotAnswered},
    {-1008, "No data at function argument given", "a memory access of length 0",
     "the camera memory calls"},
    {-1015, "Operation is blocked by another process / thread", "not answered by this run-time",
     kNotAnswered},
    {-1016, "No event handler registered",
     "a board event arrived while no callback was registered (internal; not handed to a caller)",
     kNotAnswered},
    {-1009, "Value out of range", "a description file URL of the camera that cannot be used",
     "Vgc_connectCamera"},
    {-1010, "No CXP Interface", "the camera has no board behind it",
     "the camera register, memory and description-copy calls (Vgc_getGenICamXML, "
     "Vgc_setGenICamXML)"},
    {-1011, "Board type does not support GenICam interface",
     "the board type has no link controller", "Vgc_initBoard, Vgc_initBoardEx"},
    {-1012, "Buffer to small to store all received data",
     "the camera answered more data than the buffer holds", kClhsAccess},
    {-1013, "Access denied", "a Camera Link HS board property that cannot be read or written now",
     "Vgc_getBoardPropertyWithType, Vgc_setBoardPropertyWithType"},
    {-1100, "No GenICam connection", "the camera is not connected (Vgc_connectCamera first)",
     "the feature calls, Vgc_SaveCameraParameters, Vgc_LoadCameraParameters"},
    {-1101, "Tried to access an unknown property",
     "a property name the board or camera does not know or serve",
     "Vgc_getBoardPropertyWithType, Vgc_setBoardPropertyWithType, Vgc_getCameraPropertyWithType, "
     "Vgc_setCameraPropertyWithType"},
    {-1102, "Invalid GenICam feature requested",
     "a null or empty feature name, or no feature of that name and type; a parameter file line "
     "that cannot be set (with the stop flag)",
     "the feature calls, Vgc_LoadCameraParameters"},
    {-1103, "Invalid GenICam command requested", "not answered by this run-time", kNotAnswered},
    {-1104, "a VGC_GetValue function tried to read a write only register",
     "a read of a write-only feature", "the feature reads"},
    {-1105, "a VGC_GetValue function tried to write a read only register",
     "a write of a read-only feature", "the feature writes"},
    {-1198, "GenICam layer threw an exception, which was caught",
     "the GenICam engine refused the access (out of range, not writable now, ...)", kFeatureCalls},
    {-1200, "Tried to set an invalid link speed",
     "a link speed the board or camera does not run; in a board configuration file a speed that "
     "names no bit rate, or 0 where no camera of the group's master id has one to keep",
     "Vgc_setCameraPropertyWithType (LINKSPEED), Vgc_scanPorts(Ex), Vgc_LoadBoardConfiguration, "
     "Vgc_SaveBoardConfiguration, Vgc_LoadConnectionProfile"},
    {-1201, "Invalid link index",
     "a link index of 4 or more, or a master or extension link in the wrong slot (a CoaXPress "
     "group without its slot-0 link or with a gap between its slots); a raise of the link count "
     "onto a link whose port the camera does not know",
     "Vgc_setCameraPropertyWithType, Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, "
     "Vgc_LoadConnectionProfile, Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-1202, "Camera doesn't accept the given stream packet size", "not answered by this run-time",
     kNotAnswered},
    {-1211, "No physical layer connection",
     "the camera's link is not up: not connected (Vgc_LinkConnect first), not synchronised (the "
     "camera is off or its cable unplugged), or no bit rate locked any port",
     "Vgc_connectCamera, the camera register and memory calls, Vgc_scanPorts(Ex), "
     "Vgc_LinkConnect"},
    {-1203, "Combination of bit rate and no. of links not accepted",
     "the camera did not take the link configuration (bit rate and link count) it was sent",
     "Vgc_LinkConnect, Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-1204, "Extension link does not match to master", "not answered by this run-time",
     kNotAnswered},
    {-1205, "Stream packet size is not accepted by camera",
     "a board configuration file with a stream packet size of 0 on a CoaXPress or Camera Link HS "
     "board, whose links need one",
     "Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, Vgc_LoadConnectionProfile"},
    {-1206, "Desired link layout does not match",
     "the camera's links do not match the applet's (the cameras are still registered)",
     "Vgc_scanPorts(Ex), Vgc_LinkConnect, Vgc_StoreLowLevelLinkProfile, "
     "Vgc_RestoreLowLevelLinkProfile"},
    {-1207, "Timeout when establishing link", "a link did not come up in time",
     "Vgc_scanPorts(Ex), Vgc_LinkConnect, the board property calls"},
    {-1208, "Function was called by using an invalid port mask or port index",
     "a port mask of 0, or a port the board does not have; a port or applet port that another "
     "camera's link holds",
     "Vgc_scanPorts(Ex), Vgc_getCamera, Vgc_powerSwitch(Ext), the Vgc_DirectRegister calls, "
     "Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, Vgc_LoadConnectionProfile, "
     "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-1209, "A Master connect didn't take place at a second frame grabber",
     "not answered by this run-time", kNotAnswered},
    {-1210, "Automatic discovery didn't find any camera", "the port scan found no camera",
     "Vgc_scanPorts(Ex)"},
    {-1212, "No master was detected or set for the camera",
     "the camera has no master link, two cameras would have one master id, or a CoaXPress master "
     "id of 2^31 or more",
     "Vgc_LinkConnect, Vgc_setCameraPropertyWithType, Vgc_LoadBoardConfiguration, "
     "Vgc_SaveBoardConfiguration, Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-1213, "The camera discovery info is incomplete",
     "the discovery information lacks what the link connection needs", "Vgc_LinkConnect"},
    {-1990, "Invalid data type for void pointer", "a property value type other than the property's",
     "Vgc_getBoardPropertyWithType, Vgc_setBoardPropertyWithType, Vgc_getCameraPropertyWithType"},
    {-1991, "Invalid function argument",
     "a null or out-of-range argument; through the forwarder also a null handle", kEveryCall},
    {-1998, "An internal error occurred",
     "the board keeps no discovery information, or the link controller refused a step",
     "Vgc_scanPorts(Ex), Vgc_LinkConnect, the property calls, Vgc_LoadBoardConfiguration, "
     "Vgc_RestoreLowLevelLinkProfile, Vgc_StoreLowLevelLinkProfile"},
    {-1999, "Exception occurred when calling function",
     "an unexpected failure inside the call: a camera access that failed under the GenICam "
     "engine, an unusable description file, memory that ran out, a camera that stopped answering "
     "while its parameters were saved (nothing written)",
     kEveryCall},
    {-2000, "Not implemented", "the call does not apply to the board kind (not CoaXPress)",
     "Vgc_StoreLowLevelLinkProfile, Vgc_RestoreLowLevelLinkProfile"},
    {-1017, "Invalid pointer", "a null buffer, or a controller without its implementation",
     kCxpAccess},
    {-1018, "Not enough memory", "memory ran out",
     "Vgc_initBoard(Ex), Vgc_connectCamera, Vgc_LoadConnectionProfile and other calls that "
     "allocate"},
    {-1019,
     "The board's register lock cannot be opened, or another program held it too long (the log "
     "names the lock and its holder)",
     "the board's cross-process register lock cannot be opened (no lock folder every user may "
     "make files in, another user's file this user may not read, something at its name that is "
     "no lock file), or another program held it for longer than a register sequence waits (2 s); "
     "an error record of the logger vexa.genicam.CxpController names the lock, its holder and "
     "what to do",
     "Vgc_initBoard, Vgc_initBoardEx, and on a CoaXPress board Vgc_scanPorts, Vgc_scanPortsEx, "
     "Vgc_connectCamera, Vgc_connectCameraWithExternalXml, Vgc_LinkConnect, Vgc_CxpConnect, "
     "Vgc_powerSwitch, Vgc_powerSwitchExt, Vgc_getBoardPropertyWithType, "
     "Vgc_getCameraPropertyWithType, Vgc_RestoreLowLevelLinkProfile, Vgc_LoadConnectionProfile, "
     "Vgc_registerReadFromCamera, Vgc_registerWriteToCamera"},
    {-40018, "Board initialization error", "not answered by this run-time", kNotAnswered},
    {-40019, "Incompatible underlying library",
     "the camera-control library lacks the function the forwarder was asked for", kForwarder},
    {-40020, "Underlaying library not loaded",
     "the forwarder cannot load the camera-control library (libgenicam.so), or a handle from "
     "before its release was used",
     kForwarder},
    {-1601, "Corrupt CRC at command or acknowledge packet",
     "an acknowledgment whose CRC does not match", kCxpAccess},
    {-1603, "Invalid GenCP packet received",
     "an acknowledgment that could not be read, or one still pending at the end", kCameraAccess},
    {-1604, "No acknowledge according to GenCP protocol received", "not answered by this run-time",
     kNotAnswered},
    {-1605, "Unknown error code received from device / camera", "not answered by this run-time",
     kNotAnswered},
    {-1606, "Too few data received at a read command",
     "the camera answered fewer bytes than were read; on CoaXPress also a transfer whose wait for "
     "the board's register lock ran out (the log names the lock and its holder)",
     kCameraAccess},
    {-1607, "No data received at a read command", "not answered by this run-time", kNotAnswered},
    {-1608, "Pending Acknowledge received", "not answered by this run-time", kNotAnswered},
    {-1609, "Acknowledge of another ReqId received, while waiting on finalizing pending Ack.",
     "not answered by this run-time", kNotAnswered},
    {-1610, "An unknown GenCP error code was detected on finalizing pending Ack.",
     "the camera answered a GenCP status the run-time does not know", kClhsAccess},
    {-1611, "An unexpected type of acknowledge was received",
     "an acknowledgment of another command arrived", kClhsAccess},
    {-1602, "Timeout occurred after 3 retrials",
     "the camera did not acknowledge a command after every retry", kClhsAccess},
    {-32769, "GenCP: Command not implemented in the device", kGenCPStatus, kGenCPAccess},
    {-32770, "GenCP: least one of the command parameter of CD or SCD is invalid or out of range",
     kGenCPStatus, kGenCPAccess},
    {-32771, "GenCP: Attempt to access a not existing register address", kGenCPStatus,
     kGenCPAccess},
    {-32772, "GenCP: Attempt to write to a read only register", kGenCPStatus, kGenCPAccess},
    {-32773,
     "GenCP: Attempt to access register with an address which is not aligned according to the "
     "underlying technology",
     kGenCPStatus, kGenCPAccess},
    {-32774, "GenCP: Attempt to read a non readable or write a non writable register address",
     kGenCPStatus, kGenCPAccess},
    {-32775, "GenCP: The command receiver is currently busy", kGenCPStatus, kGenCPAccess},
    {-32779, "GenCP: Timeout waiting for an acknowledge",
     "no acknowledgment from a Camera Link camera (or the GenCP status)", kGenCPAccess},
    {-32782,
     "GenCP: The header of the received command is invalid. This includes CCD and SCD fields but "
     "not the command payload",
     kGenCPStatus, kGenCPAccess},
    {-32783,
     "GenCP: The current receiver configuration does not allow the execution of the sent command",
     kGenCPStatus, kGenCPAccess},
    {-36863, "GenCP: Generic error",
     "a generic GenCP failure; on Camera Link also: no camera found, or none that answers",
     kGenCPAccess},
    {-1501, "No command word available in the X-Core (CLHS)",
     "the board's command channel held no answer", kClhsAccess},
    {-1503, "XCore failed receiving a message 10 times (CLHS)",
     "the command channel failed to receive", kClhsAccess},
    {-1502, "An transmission buffer was full, when trying to send data (CLHS)",
     "the command channel's send buffer was full", kClhsAccess},
    {-1505, "XCore failed Sending a message 10 times (CLHS) (no Acknowledge received 10 times)",
     "the command channel failed to send", kClhsAccess},
    {-1504, "XCore TX Busy time out (CLHS)", "the command channel stayed busy", kClhsAccess},
    {-1506, "LLDeviceID Rejected by camera (CLHS)", "the camera refused the device id it was given",
     "Vgc_scanPorts(Ex) on Camera Link HS"},
    {-1507, "LLDeviceID read back from camera failed (CLHS)",
     "the camera's device id could not be read back", "Vgc_scanPorts(Ex) on Camera Link HS"},
    {-256, "CXP: Acknowledgment timeout", "not answered by this run-time (see -1997)",
     kNotAnswered},
    {-64, "CXP: Invalid address", kCxpAck, kCxpAccess},
    {-65, "CXP: Invalid data for the address", kCxpAck, kCxpAccess},
    {-66, "CXP: Invalid control operation code", kCxpAck, kCxpAccess},
    {-67, "CXP: Write attempted to a read-only address", kCxpAck, kCxpAccess},
    {-68, "CXP: Read attempted from a write-only address", kCxpAck, kCxpAccess},
    {-69,
     "CXP: Size field too large for command message (write) or acknowledgment message (read) "
     "would exceed packet size limit",
     kCxpAck, kCxpAccess},
    {-70,
     "CXP: Incorrect size received, Message size is inconsistent with message size "
     "indication",
     kCxpAck, kCxpAccess},
    {-71, "CXP: Malformed packet", "a malformed acknowledgment", kCxpAccess},
    {-128, "CXP: Failed CRC test in last received command", kCxpAck, kCxpAccess},
    // Codes the library answers beyond the rows above.
    {-1, "Operation failed",
     "an internal function failed or does not exist; a link controller step failed",
     "Vgc_callInternalFunction; the controller's codes of the board calls"},
    {-1014, "Invalid or missing data",
     "a missing, empty or short data buffer or acknowledgment; a board configuration file that is "
     "no valid link profile; an enumeration value that matches no entry",
     "the Vgc_DirectRegister calls, Vgc_getGenICamXML, Vgc_setGenICamXML, "
     "Vgc_getEnumerationValueAsString, Vgc_LoadBoardConfiguration; calls that reach a CoaXPress "
     "camera"},
    {-1997, "CXP: No acknowledgment within the time-out",
     "a CoaXPress camera did not acknowledge a command in time", kCxpAccess},
    {-2031, "CXP: No transceiver interface",
     "the board's design offers no CoaXPress transceiver control", kCxpAccess},
    {-2075, "CXP: Bit rate not supported by the transceivers",
     "the CoaXPress transceivers cannot run the bit rate", kCxpAccess},
    {-2500, "No free camera slot", "every one of the board's four camera slots holds a camera",
     "Vgc_getCamera"},
    {0, nullptr},
};

const char* DescribeStatus(int32_t code) noexcept {
  return tools::codes::FindStatusText(ErrorDescriptionTable, code, kUnknownErrorText);
}

}  // namespace vexa::genicam
