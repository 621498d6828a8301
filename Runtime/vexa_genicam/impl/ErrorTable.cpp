/*
 * Keeps the status-code table of the Vgc_ C interface: for each code a short text, when this
 * run-time answers it and from which calls, along with the named groups of calls those rows point
 * to. Texts that many rows share, and the group names, sit in string constants in the anonymous
 * namespace. kCallGroups spells out which calls each group holds. ErrorDescriptionTable's rows
 * name a group through its constant, or in plain text built from the same words, often with a
 * board kind in brackets. DescribeStatus is the only function here: it hands a code and the table
 * to tools::codes::FindStatusText.
 */
#include "ErrorTable.h"

namespace vexa::genicam {
namespace {

using tools::codes::kEveryCall;
using tools::codes::kNotAnswered;

// The groups of calls that the rows' "calls" name (kCallGroups below says which calls each holds).
constexpr char kCameraHandleCalls[] = "the calls with a camera handle";
// Holds the scans, camera lookups, power switches, event registration, Vgc_LinkConnect, the board
// property calls, the board configuration files and all twelve Vgc_DirectRegister calls. It
// therefore overlaps kPortScans, kPowerSwitches, kBoardProperties and kDirectCalls. The -1001 row
// names it as plain text rather than through this constant.
constexpr char kBoardHandleCalls[] = "the calls with a board handle";
// Its list in kCallGroups is kFeatureReads followed by kFeatureWrites, written out again rather
// than referring to them. A feature call added to one of those groups must also be added here. Row
// -1198 uses the constant; rows -1100 and -1102 name it as plain text.
constexpr char kFeatureCalls[] = "the feature calls";
// Counts Vgc_isCommandDone and Vgc_getEnumerationValueAsString as reads. Only the -1104 row (a
// read of a write-only feature) uses it.
constexpr char kFeatureReads[] = "the feature reads";
// Counts Vgc_executeCommand, Vgc_startAcquisition and Vgc_stopAcquisition as writes. Only the
// -1105 row (a write of a read-only feature) uses it.
constexpr char kFeatureWrites[] = "the feature writes";
// Its two calls also sit in kCameraAccesses and kCameraHandleCalls. Rows -1202 and -1019 name this
// group as plain text, -1019 only for CoaXPress.
constexpr char kRegisterCalls[] = "the camera register calls";
// Holds five calls: the two reads, the string read and the two writes, with and without a timeout.
// They are also listed in kCameraAccesses and kCameraHandleCalls. Row -1202 names the group.
constexpr char kMemoryCalls[] = "the camera memory calls";
// Holds the twelve direct register calls: read and write, single and memory, with and without a
// timeout, each in a plain and a 64 variant. They also sit in kCameraAccesses and
// kBoardHandleCalls, but not in kCameraHandleCalls. Rows -1208 and -1014 name this group.
constexpr char kDirectCalls[] = "the Vgc_DirectRegister calls";
// Both scans are also members of kBoardHandleCalls. Row -1210 uses the constant. Many other rows
// name the group as plain text with a board kind attached, e.g. "the port scans (CoaXPress)" for
// -1014, -1020, -1997 and -2031.
constexpr char kPortScans[] = "the port scans";
// Its two calls belong to no other group in kCallGroups. A code is tied to them only through this
// group or through kEveryCall. Row -1011 uses the constant; rows -1018 and -1019 name it as plain
// text.
constexpr char kBoardInits[] = "the board initialisations";
// Both calls are also in kBoardHandleCalls. Rows -1208 and -1019 name the group; -1019 limits it
// to CoaXPress.
constexpr char kPowerSwitches[] = "the power switches";
// These two calls are in no other group, not even kCameraHandleCalls. Rows -1001, -1101 and -1998
// name the group. Rows -1200, -1201, -1205, -1212, -1990 and -1019 name one of its calls directly
// instead, at times with the property in brackets.
constexpr char kCameraProperties[] = "the camera property calls";
// Both calls are also in kBoardHandleCalls. Rows -1101, -1201, -1208, -1990 and -1998 name the
// group. Several rows name Vgc_setBoardPropertyWithType alone, with SET_LINK_CONFIG_FREQ in
// brackets.
constexpr char kBoardProperties[] = "the board property calls";
// Store and restore belong to no other group. Row -2000 uses the constant; rows -1006 and -1998
// name it as plain text. Vgc_RestoreLowLevelLinkProfile is also named alone, in -1206 and in -1019
// for CoaXPress.
constexpr char kLowLevelProfiles[] = "the low-level link profile calls";
// The calls that reach a camera and answer the link protocol's code of its answer.
constexpr char kCameraAccesses[] = "the camera accesses";
// Has no entry in kCallGroups, so it names no list of calls. Only the -40019 and -40020 rows use
// it; both are failures of the forwarder's loading of the camera-control library.
constexpr char kForwarder[] = "every call (through the forwarder libvexa_genicam.so)";

// What the meaning of the codes of a camera's final answer says.
constexpr char kGenCPStatus[] =
    "the camera refused the command with this GenCP status (the negated status word): its final "
    "answer (vexa_genicam.h, at the top)";
// A failure of the Camera Link HS board's command channel: a failed try of the command.
constexpr char kXCoreTry[] =
    "not answered: a command the board's command channel fails to send, or whose answer it "
    "fails to receive, is a failed try, sent again (-1602 after the last)";
// A GenCP status that is no final answer: the try failed, and the command goes out again.
constexpr char kGenCPFailedTry[] =
    "not answered: a camera's answer with this status is a failed try, sent again (after the "
    "last: -32779 on Camera Link, -1602 on Camera Link HS)";
// Shared by rows -64 to -70, whose calls are the CoaXPress camera accesses. A camera's
// acknowledgment code reaches the caller negated as the answer, e.g. row -67 for a write to a
// read-only address. Any other stop of a transfer uses kCxpStop instead, and the call answers
// -1606.
constexpr char kCxpAck[] =
    "the camera answered this CoaXPress acknowledgment code (negated) to a command: its refusal";
// Where a CoaXPress transfer stops for another reason: -1606 says it.
constexpr char kCxpStop[] =
    "not answered: where a CoaXPress transfer stops for this reason, the call answers -1606";

}  // namespace

// Each entry pairs a group name with its member calls, written as one space-separated string; the
// all-null entry closes the list. The groups overlap, and the wider ones write out their members
// again rather than referring to the narrower groups. A new feature read therefore goes into
// kFeatureReads, kFeatureCalls and kCameraHandleCalls. A new direct register call goes into
// kDirectCalls, kCameraAccesses and kBoardHandleCalls. A renamed group constant must also be
// renamed in the plain-text calls of the rows, or those rows name a group this list lacks.
const tools::codes::CallGroup kCallGroups[] = {
    {kFeatureReads,
     "Vgc_getBooleanValue Vgc_getIntegerValue Vgc_getFloatValue Vgc_getStringValue "
     "Vgc_getEnumerationValue Vgc_getEnumerationValueAsString Vgc_isCommandDone"},
    {kFeatureWrites,
     "Vgc_setBooleanValue Vgc_setIntegerValue Vgc_setFloatValue Vgc_setStringValue "
     "Vgc_setEnumerationValue Vgc_executeCommand Vgc_startAcquisition Vgc_stopAcquisition"},
    {kFeatureCalls,
     "Vgc_getBooleanValue Vgc_getIntegerValue Vgc_getFloatValue Vgc_getStringValue "
     "Vgc_getEnumerationValue Vgc_getEnumerationValueAsString Vgc_isCommandDone "
     "Vgc_setBooleanValue Vgc_setIntegerValue Vgc_setFloatValue Vgc_setStringValue "
     "Vgc_setEnumerationValue Vgc_executeCommand Vgc_startAcquisition Vgc_stopAcquisition"},
    {kRegisterCalls, "Vgc_registerReadFromCamera Vgc_registerWriteToCamera"},
    {kMemoryCalls,
     "Vgc_memoryReadFromCamera Vgc_memoryReadFromCameraWithTimeout Vgc_stringReadFromCamera "
     "Vgc_memoryWriteToCamera Vgc_memoryWriteToCameraWithTimeout"},
    {kDirectCalls,
     "Vgc_DirectRegisterRead Vgc_DirectRegisterRead64 Vgc_DirectRegisterReadMem "
     "Vgc_DirectRegisterReadMem64 Vgc_DirectRegisterReadMemWithTimeOut "
     "Vgc_DirectRegisterReadMemWithTimeOut64 Vgc_DirectRegisterWrite Vgc_DirectRegisterWrite64 "
     "Vgc_DirectRegisterWriteMem Vgc_DirectRegisterWriteMem64 "
     "Vgc_DirectRegisterWriteMemWithTimeOut Vgc_DirectRegisterWriteMemWithTimeOut64"},
    {kCameraAccesses,
     "Vgc_registerReadFromCamera Vgc_registerWriteToCamera Vgc_memoryReadFromCamera "
     "Vgc_memoryReadFromCameraWithTimeout Vgc_stringReadFromCamera Vgc_memoryWriteToCamera "
     "Vgc_memoryWriteToCameraWithTimeout Vgc_DirectRegisterRead Vgc_DirectRegisterRead64 "
     "Vgc_DirectRegisterReadMem Vgc_DirectRegisterReadMem64 Vgc_DirectRegisterReadMemWithTimeOut "
     "Vgc_DirectRegisterReadMemWithTimeOut64 Vgc_DirectRegisterWrite Vgc_DirectRegisterWrite64 "
     "Vgc_DirectRegisterWriteMem Vgc_DirectRegisterWriteMem64 "
     "Vgc_DirectRegisterWriteMemWithTimeOut Vgc_DirectRegisterWriteMemWithTimeOut64 "
     "Vgc_connectCamera"},
    {kCameraHandleCalls,
     "Vgc_getBooleanValue Vgc_getIntegerValue Vgc_getFloatValue Vgc_getStringValue "
     "Vgc_getEnumerationValue Vgc_getEnumerationValueAsString Vgc_isCommandDone "
     "Vgc_setBooleanValue Vgc_setIntegerValue Vgc_setFloatValue Vgc_setStringValue "
     "Vgc_setEnumerationValue Vgc_executeCommand Vgc_startAcquisition Vgc_stopAcquisition "
     "Vgc_registerReadFromCamera Vgc_registerWriteToCamera Vgc_memoryReadFromCamera "
     "Vgc_memoryReadFromCameraWithTimeout Vgc_stringReadFromCamera Vgc_memoryWriteToCamera "
     "Vgc_memoryWriteToCameraWithTimeout Vgc_connectCamera Vgc_connectCameraWithExternalXml "
     "Vgc_disconnectCamera Vgc_getGenICamXML Vgc_setGenICamXML Vgc_LinkDisconnect "
     "Vgc_SaveCameraParameters Vgc_LoadCameraParameters"},
    {kBoardHandleCalls,
     "Vgc_scanPorts Vgc_scanPortsEx Vgc_getCameraCount Vgc_getCamera Vgc_getCameraByIndex "
     "Vgc_powerSwitch Vgc_powerSwitchExt Vgc_RegisterEventCallback Vgc_LinkConnect "
     "Vgc_getBoardPropertyWithType Vgc_setBoardPropertyWithType Vgc_SaveBoardConfiguration "
     "Vgc_LoadBoardConfiguration Vgc_DirectRegisterRead Vgc_DirectRegisterRead64 "
     "Vgc_DirectRegisterReadMem Vgc_DirectRegisterReadMem64 Vgc_DirectRegisterReadMemWithTimeOut "
     "Vgc_DirectRegisterReadMemWithTimeOut64 Vgc_DirectRegisterWrite Vgc_DirectRegisterWrite64 "
     "Vgc_DirectRegisterWriteMem Vgc_DirectRegisterWriteMem64 "
     "Vgc_DirectRegisterWriteMemWithTimeOut Vgc_DirectRegisterWriteMemWithTimeOut64"},
    {kPortScans, "Vgc_scanPorts Vgc_scanPortsEx"},
    {kBoardInits, "Vgc_initBoard Vgc_initBoardEx"},
    {kPowerSwitches, "Vgc_powerSwitch Vgc_powerSwitchExt"},
    {kCameraProperties, "Vgc_getCameraPropertyWithType Vgc_setCameraPropertyWithType"},
    {kBoardProperties, "Vgc_getBoardPropertyWithType Vgc_setBoardPropertyWithType"},
    {kLowLevelProfiles, "Vgc_StoreLowLevelLinkProfile Vgc_RestoreLowLevelLinkProfile"},
    {nullptr, nullptr},
};

// Each row holds a code, its short text, when this run-time answers the code, and the calls that
// answer it. The calls are a group constant, kEveryCall, kNotAnswered, or plain text listing
// groups and single calls. Rows are not in code order: -1009 follows -1016, -1211 follows -1202.
// Code -1006 has two rows, and the second says the first gives its text. kNotAnswered rows keep
// the texts of codes that are never returned, with the code returned instead where one exists
// (-1203 gives way to -1202). The closing row {0, nullptr} gives only its first two fields; its
// other fields take their defaults. Its code 0 matches the first row's, but only the first row has
// a text.
const ErrorDescription ErrorDescriptionTable[] = {
    {0, "No error", "success", kEveryCall},
    {-1000, "Invalid camera handle",
     "a null camera handle; on CoaXPress, a link connection whose links locked on ports that are "
     "not one camera's, or whose master link does not answer as the camera's master connection; "
     "a link connection that finds another camera (another vendor, model or serial number) than "
     "the handle's on its port, and the handle's camera accesses until a link connection finds "
     "its camera again",
     "the calls with a camera handle, Vgc_LinkConnect"},
    {-1001, "Invalid board handle",
     "a null board handle; a camera property read of a null camera, or a write of a camera "
     "without board; a low-level link profile of a board without link controller",
     "the calls with a board handle, the camera property calls"},
    {-1002, "File not found", "the GenICam description file does not open",
     "Vgc_connectCameraWithExternalXml"},
    {-1003, "Invalid filename",
     "a null or empty file name; a file to load that does not open; a camera parameter file that "
     "cannot be opened or made to save it (a folder, no such folder, no permission, a read-only "
     "file system)",
     "Vgc_connectCameraWithExternalXml, Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, "
     "Vgc_LoadCameraParameters, Vgc_SaveCameraParameters, Vgc_LoadConnectionProfile"},
    {-1006, "Error when accessing the file",
     "a file that cannot be read whole or written (a save leaves the earlier file as it was), "
     "or is empty; a board configuration or low-level link profile whose save ran out of memory "
     "(not written)",
     "Vgc_connectCameraWithExternalXml, Vgc_SaveBoardConfiguration, Vgc_SaveCameraParameters, "
     "Vgc_LoadCameraParameters, the low-level link profile calls"},
    {-1006, "Error when loading data from file",
     "never answered: the first row of -1006 gives its text", kNotAnswered},
    {-1008, "No data at function argument given",
     "not answered: an empty description is refused with -1006 or -1014 first", kNotAnswered},
    {-1015, "Operation is blocked by another process / thread", "not answered by this run-time",
     kNotAnswered},
    {-1016, "No event handler registered",
     "a board event arrived while no callback was registered (internal; not handed to a caller)",
     kNotAnswered},
    {-1009, "Value out of range",
     "the camera's description file is longer than the library takes (64 MiB)",
     "Vgc_connectCamera"},
    {-1010, "No CXP Interface",
     "a camera without board: not answered, every camera handle the library hands out has its "
     "board",
     kNotAnswered},
    {-1011, "Board type does not support GenICam interface",
     "the board type has no link controller", kBoardInits},
    {-1012, "Buffer to small to store all received data",
     "a Camera Link HS camera answered more data than was read (what fits is delivered)",
     "the camera accesses (Camera Link HS)"},
    {-1013, "Access denied",
     "not answered: the board property calls know no name that reads the MDIO write or writes "
     "the MDIO read, which the Camera Link HS board refuses with it",
     kNotAnswered},
    {-1100, "No GenICam connection", "the camera is not connected (Vgc_connectCamera first)",
     "the feature calls, Vgc_SaveCameraParameters, Vgc_LoadCameraParameters"},
    {-1101, "Tried to access an unknown property",
     "a property name the board or camera does not know, or one the board does not serve (the "
     "Camera Link HS names and SET_STREAM_PAKET_SIZE elsewhere, the CoaXPress names on Camera "
     "Link)",
     "the board property calls, the camera property calls"},
    {-1102, "Invalid GenICam feature requested",
     "a null or empty feature name, or no feature of that name and type; a parameter file line "
     "that cannot be set (with the stop flag)",
     "the feature calls, Vgc_LoadCameraParameters"},
    {-1103, "Invalid GenICam command requested", "not answered by this run-time", kNotAnswered},
    {-1104, "a VGC_GetValue function tried to read a write only register",
     "a read of a write-only feature", kFeatureReads},
    {-1105, "a VGC_GetValue function tried to write a read only register",
     "a write of a read-only feature", kFeatureWrites},
    {-1198, "GenICam layer threw an exception, which was caught",
     "the GenICam engine refused the access (out of range, not writable now, ...)", kFeatureCalls},
    {-1200, "Tried to set an invalid link speed",
     "a link speed the board or camera does not run; in a board configuration file a speed that "
     "names no bit rate, or 0 where no camera of the group's master id has one to keep",
     "Vgc_setCameraPropertyWithType (LINKSPEED), the port scans, Vgc_LoadBoardConfiguration, "
     "Vgc_SaveBoardConfiguration, Vgc_LoadConnectionProfile"},
    {-1201, "Invalid link index",
     "a link index of 4 or more, or a master or extension link in the wrong slot (a CoaXPress "
     "group without its slot-0 link or with a gap between its slots); a raise of the link count "
     "onto a link whose port the camera does not know; on CoaXPress a board property read of a "
     "port of 4 or more",
     "Vgc_setCameraPropertyWithType, Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, "
     "Vgc_LoadConnectionProfile, the board property calls"},
    {-1202, "Camera link not synchronised, or it could not be brought up or configured",
     "the camera's link is not synchronised (the camera is off or its cable unplugged), for a "
     "register access and so for the first read of Vgc_connectCamera; on CoaXPress, no bit rate "
     "locked any of the camera's ports, or the camera has no master link or refused the link "
     "configuration (bit rate and link count) it was sent; a link connection of a camera that "
     "does not tell its identity (vendor, model, serial number) once its links are up; the "
     "camera's register and memory calls after a link connection of the camera that failed, "
     "until one confirms it (nothing is sent)",
     "the camera register calls, the camera memory calls, Vgc_connectCamera, Vgc_LinkConnect, "
     "the port scans (CoaXPress), Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-1211, "No physical layer connection",
     "the camera's links are not connected: Vgc_LinkConnect first", "Vgc_connectCamera"},
    {-1203, "Combination of bit rate and no. of links not accepted",
     "not answered: a camera that refuses its link configuration answers -1202", kNotAnswered},
    {-1204, "Extension link does not match to master", "not answered by this run-time",
     kNotAnswered},
    {-1205, "Stream packet size is not accepted by camera",
     "on CoaXPress, a camera's stream packet size that is no whole number of 4-byte words, or "
     "that the camera refuses: a linked camera is asked at once, and a refused size is neither "
     "kept nor saved (one a camera refuses at its link connection leaves the camera's own, with "
     "an error record; a size of 0 is none set: the link connection answers -1213)",
     "Vgc_setCameraPropertyWithType (STREAMPACKETSIZE), Vgc_LoadBoardConfiguration, "
     "Vgc_LoadConnectionProfile"},
    {-1206, "Desired link layout does not match",
     "the camera's links do not match the applet's camera operator (the links are up, the camera "
     "is watched); a low-level link profile that records none of an applet link the board has",
     "Vgc_LinkConnect, Vgc_RestoreLowLevelLinkProfile"},
    {-1207, "Timeout when establishing link",
     "a link did not come up in time (on CoaXPress: not every link of the camera locked at the "
     "bit rate it was configured for, or the camera behind a locked link answered no read of "
     "its Standard register)",
     "the port scans, Vgc_LinkConnect, Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-1208, "Function was called by using an invalid port mask or port index",
     "a port mask of 0; a power switch mask that names none of the board's ports (the bits of "
     "ports the board lacks are ignored); a port or channel the board does not have; a port scan "
     "whose mask leaves out one of the board's ports (CoaXPress, Camera Link HS: the scan runs on "
     "all of them); a port or applet port that another camera's link holds (in a board "
     "configuration, one that two links of the file use)",
     "the port scans, Vgc_getCamera, the power switches, the Vgc_DirectRegister calls, "
     "Vgc_LoadBoardConfiguration, Vgc_SaveBoardConfiguration, Vgc_LoadConnectionProfile, "
     "the board property calls"},
    {-1209, "A Master connect didn't take place at a second frame grabber",
     "not answered by this run-time", kNotAnswered},
    {-1210, "Automatic discovery didn't find any camera",
     "the port scan found no camera (on Camera Link HS: no link up, or no camera answers on the "
     "links that are up)",
     kPortScans},
    {-1212, "No master was detected or set for the camera",
     "the camera has no master id or master port for its link connection; a board configuration "
     "with extension links without master id, two cameras with one master id, a CoaXPress "
     "master id of 2^31 or more, or on a Camera Link board whose design runs one camera over "
     "both connectors a link on the second connector that is not that camera's extension link; "
     "an extension link's port set before the camera's master id",
     "Vgc_LinkConnect, Vgc_setCameraPropertyWithType, Vgc_LoadBoardConfiguration, "
     "Vgc_SaveBoardConfiguration, Vgc_LoadConnectionProfile"},
    {-1213, "The camera discovery info is incomplete",
     "the discovery information lacks what the link connection needs (a link speed, a stream "
     "packet size, as a stream packet size of 0 in a board configuration leaves it, a link's "
     "applet port)",
     "Vgc_LinkConnect"},
    {-1990, "Invalid data type for void pointer", "a property value type other than the property's",
     "the board property calls, Vgc_getCameraPropertyWithType"},
    {-1991, "Invalid function argument",
     "a null or out-of-range argument; through the forwarder also a null handle", kEveryCall},
    {-1998, "An internal error occurred",
     "the board keeps no discovery information, or the link controller refused a step; a "
     "physical or applet port the board does not have, for a camera's FGPORT or APPLETPORT or a "
     "link of a board configuration (nothing changed)",
     "the port scans, Vgc_LinkConnect, the board property calls, the camera property calls, "
     "Vgc_LoadBoardConfiguration, Vgc_LoadConnectionProfile, the low-level link profile calls"},
    {-1999, "Exception occurred when calling function",
     "an unexpected failure inside the call: a camera access that failed under the GenICam "
     "engine, an unusable description file (on every board kind, also one the camera gave whole: "
     "a manifest that lists no file or more than 1024, a file marked zipped that is no archive), "
     "memory that ran out (a save of the board's files: -1006), a camera that stopped answering "
     "while its parameters were saved (nothing written)",
     kEveryCall},
    {-2000, "Not implemented", "the call does not apply to the board kind (not CoaXPress)",
     kLowLevelProfiles},
    {-1017, "Invalid pointer",
     "not answered: the calls refuse a null buffer before the link controller would", kNotAnswered},
    {-1018, "Not enough memory",
     "memory ran out for the board object, the description file read from the camera or the "
     "board's copy of a description",
     "the board initialisations, Vgc_connectCamera, Vgc_setGenICamXML, "
     "Vgc_LoadConnectionProfile"},
    {-1019,
     "The board's register lock cannot be opened, or another program held it too long (the log "
     "names the lock and its holder)",
     "the board's cross-process register lock, or the exchange lock of one of its camera ports, "
     "cannot be opened (no lock folder every user may make files in, another user's file this "
     "user may not read, something at its name that is no lock file, something in root's lock "
     "folder that is no lock file of root; a port's state file that cannot be used is no cause: "
     "the program keeps the port's state to itself), or another "
     "program held it for longer than a register sequence waits (2 s); "
     "an error record of the logger vexa.genicam.CxpController names the lock, its holder and "
     "what to do; at a board's opening, a camera port's users' file that cannot be opened, or a "
     "port that another handle or program went on setting up, or whose exchange lock it held, for "
     "two minutes, or that another handle or program uses while its set-up is not known done, at "
     "once (an error record of the board's controller names the port, its users' file and who "
     "holds it); on Camera Link and Camera Link HS, a camera port's exchange lock that cannot be "
     "opened, or that other handles or programs held for two minutes (one command and its answer "
     "at a time); on every board, a camera port's link work (a scan, a link connection or a link "
     "configuration), which another handle, thread or program held for two minutes, or whose "
     "lock file cannot be opened: the wait goes on behind holders that each hold it less, and the "
     "error record of the logger vexa.genicam.VGCBoardInterface names the port, the thread or "
     "program that held it and for how long",
     "the board initialisations, Vgc_LoadConnectionProfile, the port scans, Vgc_LinkConnect, "
     "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ), Vgc_connectCamera (CoaXPress), "
     "the power switches (CoaXPress), Vgc_getBoardPropertyWithType (CoaXPress), "
     "Vgc_getCameraPropertyWithType (CoaXPress), Vgc_RestoreLowLevelLinkProfile (CoaXPress), "
     "the camera register calls (CoaXPress), the camera accesses (Camera Link, Camera Link HS)"},
    {-40018, "Board initialization error", "not answered by this run-time", kNotAnswered},
    {-40019, "Incompatible underlying library",
     "the camera-control library lacks the function the forwarder was asked for", kForwarder},
    {-40020, "Underlaying library not loaded",
     "the forwarder cannot load the camera-control library (libgenicam.so), or a handle from "
     "before its release was used",
     kForwarder},
    {-1601, "Corrupt CRC at command or acknowledge packet", kCxpStop, kNotAnswered},
    {-1603, "Invalid GenCP packet received",
     "a Camera Link HS camera acknowledged a write with another count of bytes written than were "
     "sent",
     "the camera accesses (Camera Link HS)"},
    {-1604, "No acknowledge according to GenCP protocol received", "not answered by this run-time",
     kNotAnswered},
    {-1605, "Unknown error code received from device / camera", "not answered by this run-time",
     kNotAnswered},
    {-1606, "Too few data received at a read command",
     "a camera access that fell short: a Camera Link HS camera answered fewer bytes than were "
     "read; on CoaXPress every transfer, read or write, that stops before its end for another "
     "reason than the camera's refusal (no acknowledgment in time, a damaged or malformed one, a "
     "wait beyond 10 s, the board's register lock or the camera port's exchange lock held too "
     "long by another program or thread), or that is not sent because the camera has not "
     "answered the read that brings its port back in step after a command left unanswered (by "
     "any handle or program)",
     "the camera accesses"},
    {-1607, "No data received at a read command", "not answered by this run-time", kNotAnswered},
    {-1608, "Pending Acknowledge received", "not answered by this run-time", kNotAnswered},
    {-1609, "Acknowledge of another ReqId received, while waiting on finalizing pending Ack.",
     "not answered by this run-time", kNotAnswered},
    {-1610, "An unknown GenCP error code was detected on finalizing pending Ack.",
     "not answered: a status GenCP does not name is a failed try, sent again (-1602 after the "
     "last)",
     kNotAnswered},
    {-1611, "An unexpected type of acknowledge was received",
     "a Camera Link HS camera answered with the acknowledgment of another kind of command",
     "the camera accesses (Camera Link HS)"},
    {-1602, "Timeout occurred after 3 retrials",
     "a Camera Link HS camera did not answer a command, or answered it with a failed try (a "
     "status other than a refusal or busy, a damaged answer, the board's command channel failing "
     "to send or receive it), every one of the four tries; or kept its acknowledgment pending "
     "beyond 10 s; so also a link connection or link configuration of a Camera Link HS camera "
     "that answers no command",
     "the camera accesses (Camera Link HS), Vgc_LinkConnect (Camera Link HS), "
     "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-32769, "GenCP: Command not implemented in the device", kGenCPStatus,
     "the camera accesses (Camera Link, Camera Link HS)"},
    {-32770, "GenCP: least one of the command parameter of CD or SCD is invalid or out of range",
     kGenCPStatus, "the camera accesses (Camera Link, Camera Link HS)"},
    {-32771, "GenCP: Attempt to access a not existing register address", kGenCPStatus,
     "the camera accesses (Camera Link, Camera Link HS)"},
    {-32772, "GenCP: Attempt to write to a read only register", kGenCPStatus,
     "the camera accesses (Camera Link, Camera Link HS)"},
    {-32773,
     "GenCP: Attempt to access register with an address which is not aligned according to the "
     "underlying technology",
     kGenCPStatus, "the camera accesses (Camera Link, Camera Link HS)"},
    {-32774, "GenCP: Attempt to read a non readable or write a non writable register address",
     kGenCPStatus, "the camera accesses (Camera Link, Camera Link HS)"},
    {-32775, "GenCP: The command receiver is currently busy",
     "the camera still answered busy 2 s after the first try",
     "the camera accesses (Camera Link, Camera Link HS)"},
    {-32779, "GenCP: Timeout waiting for an acknowledge",
     "a Camera Link camera did not answer a command, or answered it with a failed try, every one "
     "of the three tries; or kept its acknowledgment pending beyond 10 s",
     "the camera accesses (Camera Link)"},
    {-32782,
     "GenCP: The header of the received command is invalid. This includes CCD and SCD fields but "
     "not the command payload",
     kGenCPFailedTry, kNotAnswered},
    {-32783,
     "GenCP: The current receiver configuration does not allow the execution of the sent command",
     kGenCPFailedTry, kNotAnswered},
    {-36863, "GenCP: Generic error",
     "on Camera Link: no camera on the port (none found, or it is gone), or the board's serial "
     "channel failed",
     "the camera accesses (Camera Link), the port scans (Camera Link), Vgc_LinkConnect (Camera "
     "Link)"},
    {-1501, "No command word available in the X-Core (CLHS)", kXCoreTry, kNotAnswered},
    {-1503, "XCore failed receiving a message 10 times (CLHS)", kXCoreTry, kNotAnswered},
    {-1502, "An transmission buffer was full, when trying to send data (CLHS)", kXCoreTry,
     kNotAnswered},
    {-1505, "XCore failed Sending a message 10 times (CLHS) (no Acknowledge received 10 times)",
     kXCoreTry, kNotAnswered},
    {-1504, "XCore TX Busy time out (CLHS)", kXCoreTry, kNotAnswered},
    {-1506, "LLDeviceID Rejected by camera (CLHS)", "the camera refused the device id it was given",
     "the port scans (Camera Link HS)"},
    {-1507, "LLDeviceID read back from camera failed (CLHS)",
     "the camera's device id could not be read back", "the port scans (Camera Link HS)"},
    {-256, "CXP: Acknowledgment timeout", kCxpStop, kNotAnswered},
    {-64, "CXP: Invalid address", kCxpAck, "the camera accesses (CoaXPress)"},
    {-65, "CXP: Invalid data for the address", kCxpAck, "the camera accesses (CoaXPress)"},
    {-66, "CXP: Invalid control operation code", kCxpAck, "the camera accesses (CoaXPress)"},
    {-67, "CXP: Write attempted to a read-only address", kCxpAck,
     "the camera accesses (CoaXPress)"},
    {-68, "CXP: Read attempted from a write-only address", kCxpAck,
     "the camera accesses (CoaXPress)"},
    {-69,
     "CXP: Size field too large for command message (write) or acknowledgment message (read) "
     "would exceed packet size limit",
     kCxpAck, "the camera accesses (CoaXPress)"},
    {-70,
     "CXP: Incorrect size received, Message size is inconsistent with message size "
     "indication",
     kCxpAck, "the camera accesses (CoaXPress)"},
    {-71, "CXP: Malformed packet", kCxpStop, kNotAnswered},
    {-128, "CXP: Failed CRC test in last received command", kCxpStop, kNotAnswered},
    // Codes the library answers beyond the rows above.
    {-1, "Operation failed",
     "an internal function failed or does not exist; a link controller step failed",
     "Vgc_callInternalFunction"},
    {-1014, "Invalid or missing data",
     "a missing, empty or short data buffer; a board configuration file that is no valid link "
     "profile; an enumeration value that matches no entry; a CoaXPress port scan whose links came "
     "up but where no camera answered the reads that place it on them (a camera switched off, "
     "set to another bit rate or still starting while the scan ran, from this program or "
     "another: scan again)",
     "the Vgc_DirectRegister calls, Vgc_getGenICamXML, Vgc_setGenICamXML, "
     "Vgc_getEnumerationValueAsString, Vgc_LoadBoardConfiguration, Vgc_LoadConnectionProfile, "
     "the port scans (CoaXPress)"},
    {-1020, "CXP: The link kept showing errors once locked, at each of 3 tries",
     "a CoaXPress link that locked at the bit rate counted 8b/10b errors at each of the three "
     "tries of its lock (a cable, or a camera, that does not carry the bit rate cleanly)",
     "Vgc_LinkConnect (CoaXPress), Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ), the port "
     "scans (CoaXPress)"},
    {-1997, "CXP: No acknowledgment within the time-out",
     "a CoaXPress transceiver did not report itself ready in time while a bit rate was set (a "
     "camera that does not acknowledge a command in time answers -1606)",
     "Vgc_LinkConnect (CoaXPress), Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ), the port "
     "scans (CoaXPress)"},
    {-2031, "CXP: No transceiver interface",
     "the board's design offers no CoaXPress transceiver control for the bit rate to be set",
     "Vgc_LinkConnect (CoaXPress), Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ), the port "
     "scans (CoaXPress)"},
    {-2075, "CXP: Bit rate not supported by the transceivers",
     "the board's CoaXPress transceivers do not run the bit rate a camera's links are to run at "
     "(its LINKSPEED, or the bit rate SET_LINK_CONFIG_FREQ asks for)",
     "Vgc_LinkConnect (CoaXPress), Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)"},
    {-2500, "No free camera slot", "every one of the board's four camera slots holds a camera",
     "Vgc_getCamera"},
    {0, nullptr},
};

// Hands the whole table, the code and kUnknownErrorText to tools::codes::FindStatusText and
// returns its pointer unchanged. The pointer is not owned by the caller; the table's texts are
// string literals with static storage. Because of noexcept, an exception leaving the lookup ends
// the program through std::terminate rather than reaching the caller. For -1206 the table holds
// one row, with the text "Desired link layout does not match". For -1006 it holds two rows, which
// is why the order of those rows matters to this lookup.
const char* DescribeStatus(int32_t code) noexcept {
  // The table is passed by name with no row count, so FindStatusText learns its extent either from
  // the array's type or from the closing row. Keep {0, nullptr} as the last row either way.
  // kUnknownErrorText comes from ErrorTable.h; it goes along with every lookup, whether or not the
  // code has a row.
  return tools::codes::FindStatusText(ErrorDescriptionTable, code, kUnknownErrorText);
}

}  // namespace vexa::genicam
