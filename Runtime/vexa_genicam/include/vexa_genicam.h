/* The camera-control library's C interface (libgenicam.so).
 *
 * Every function that can fail returns a signed 32-bit status: 0 on success, a negative code
 * otherwise; Vgc_getErrorDescription gives the English text of a code. Handles are tested for
 * null only: a freed or foreign handle is not detected.
 *
 * A board handle lives from Vgc_initBoard/Vgc_initBoardEx until Vgc_freeBoard. Camera handles
 * belong to their board: a port scan of the board (Vgc_scanPorts, Vgc_scanPortsEx), a board
 * configuration load (Vgc_LoadBoardConfiguration) and the board's release delete its cameras,
 * and every camera handle obtained before is invalid afterwards, and so are the texts and node
 * maps that a camera handed out.
 *
 * Several threads may use one board. A call that acts on a board without a camera handle (or on
 * all its cameras) runs wholly before or wholly after a port scan or a board configuration load
 * of that board: a scan waits for the calls already under way and goes next, the calls that
 * come meanwhile wait for it and then go before the next scan. Vgc_getCamera on a port without
 * a camera makes one camera for it, however many threads ask at once. Connecting a camera
 * (Vgc_LinkConnect, with a camera or for all) runs once at a time per camera, and so does a
 * camera's link configuration (Vgc_setBoardPropertyWithType SET_LINK_CONFIG_FREQ): a second
 * connect or configuration of the same camera waits, also while a configuration has the
 * camera's links down and back. Through every handle of a board in the program, a port scan, a
 * camera's link connection and its link configuration take turns on the camera ports they bring
 * up (a scan on every port of the board), in the order they came: a call waits for those before
 * it, however many, and gives up with -1019 only once one of them has held the ports for two
 * minutes, with an error record of the logger "vexa.genicam.VGCBoardInterface" that names the
 * port, the thread that holds it and for how long. A scan holds the ports for its whole discovery:
 * on Camera Link HS its wait for links (discoveryTimeout) too, which is therefore cut to one
 * minute. Calls with handles of different cameras may run together. A call
 * that replaces or drops a camera's node map (Vgc_connectCamera,
 * Vgc_connectCameraWithExternalXml, Vgc_disconnectCamera, and Vgc_UnloadConnectionProfile for
 * the record's cameras) must not overlap another call on the same camera, which would use the
 * node map being deleted. No call with a camera handle may run while a scan, a board
 * configuration load or the release of its board may run: the application keeps them apart,
 * since such a call would use a camera that is being deleted. Board events reach the
 * application's callback on the board's own monitoring thread (VgcEventCallback says what the
 * callback may do).
 *
 * Every program that opens a CoaXPress board shares the board's register lock with every other
 * program on the machine that opens it, of every user. It is held for register accesses only,
 * never while a camera's answer or a transceiver's pause is awaited: one camera's link work (a
 * link connection, a relock after its power came back) holds up no other camera's access, in
 * this program or another, nor a scan in another program. Every wait for it is bounded: a
 * register sequence waits at most 2 s, a camera transfer as long as its time-out and at least
 * 2 s. When another program holds it all that time, the call answers -1019 (a camera transfer
 * -1606, a feature access -1999) and an error record of the logger "vexa.genicam.CxpController"
 * names the lock, its holder and what to do; Vgc_freeBoard returns all the same.
 * docs/simulated-boards.md lists the calls that can wait for the lock. A Camera Link HS board
 * behind PHYs takes the same lock for each MDIO access to its PHYs (command and status reads),
 * waiting at most 10 s: an access that does not get it is not made, and reads as failed.
 *
 * The board handles and programs on a Camera Link or Camera Link HS camera port take turns on it,
 * in the order they came: one command to the camera with its answers at a time (the port's
 * exchange lock, found as the register lock is; the pause after a camera's "busy" answer lets
 * the others go). A wait for it ends after two minutes with -1019, and an error record names the
 * lock and its holder. The handles of a board in one program share each Camera Link serial
 * port's connection, whose answers one reader takes; a scan by one handle renews it for all.
 *
 * A camera's answers are taken by one rule per link protocol, for every access to the camera
 * (registers, memory, features, the port scan, the device information); only a final answer
 * counts as the camera's. The codes named are those of the register and memory accesses (a
 * feature access answers -1999 for any failed camera access):
 * - GenCP (Camera Link, Camera Link HS). A camera that refuses the command (not implemented,
 *   invalid parameter, invalid address, write protect, bad alignment, access denied) gives its
 *   final answer at once: the access answers the negated status, -32769 to -32774. A "busy"
 *   answer has the command sent again, as a new command, after a pause that grows from 10 ms to
 *   200 ms, for up to 2 s after the first; a camera still busy then answers -32775. Pending
 *   acknowledgements are waited for as long as the camera asks, up to 10 s after the first in
 *   all; beyond that the access fails (-32779 on Camera Link, -1602 on Camera Link HS). A command
 *   without an answer, or answered with any other status, is sent again: three tries of 800 ms
 *   on Camera Link (then -32779), four on Camera Link HS (then -1602).
 * - CoaXPress. Wait and pending acknowledgements are followed, for reads as for writes, waiting
 *   the time a wait acknowledgement asks for, up to 10 s after the first in all. A camera that
 *   refuses the command answers its code (-64 to -70); a transfer, read or write, that stops for
 *   any other reason (no acknowledgement in time, a damaged or malformed one, waits beyond 10 s,
 *   the board's register lock held too long by another process) answers -1606: the codes of
 *   those reasons (-71, -1601, -128, -256, and -1997, which a transceiver that is not ready in
 *   time while a bit rate is set answers) are never a transfer's answer.
 * Every answer belongs to its own command. On GenCP links an answer carries its command's
 * request id, and one of another command (the late answer of a command given up) is dropped; a
 * command whose Camera Link connection a scan or link connection closes sends nothing more, and
 * keeps an answer that had arrived. A Camera Link write counts what the camera acknowledges as
 * written: the rest is written again, and a camera that writes nothing three times in a row
 * answers -36863. CoaXPress answers carry no such tag; an acknowledgement is taken only where
 * it fits its command (a write's carries no data, a read's the bytes asked for), and one that
 * does not is another command's and is dropped. After a command that ended without its final
 * answer the port is out of step: before the next command on it is sent, the library sends a
 * read of the camera's first three bootstrap registers (12 bytes, a length no other read asks
 * for: a read that would goes as 8 and 4 bytes) and drops every answer until that read's own has
 * come; the camera answers in order, so no earlier command's answer, however late, is taken as a
 * later one's. What that costs the next command: one exchange more (its round trip, and what the
 * camera still needs for the old command, waited for as long as the command's own time-out,
 * again after each older answer that comes meanwhile, wait acknowledgements followed up to 10 s
 * in all). A camera that answers nothing in that time has the command answer -1606 without being
 * sent (a link configuration's write, whose acknowledgement is optional, goes out all the same),
 * and the next command tries again: a silent camera costs each command its own time-out once
 * (three silent commands with the board's time-out, 2 s, cost 6 s), and the first command after
 * it answers again one exchange more. Since every such read answers alike, that command also
 * takes the answers of the reads the silent commands sent, and the port is in step once the last
 * has come, or once the camera keeps silent for the command's time-out after one of them came.
 * Before any of this, a register access (Vgc_registerReadFromCamera, Vgc_registerWriteToCamera)
 * answers -1202 while the camera's link is not synchronised (the camera is off or unplugged),
 * with nothing sent. A Camera Link board reports its links synchronised at all times: there a
 * camera that is gone answers as a silent camera does. */
#ifndef VEXA_GENICAM_H
#define VEXA_GENICAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The frame-grabber library's board record, as Fg_Init or Fg_InitEx of that library return it
 * (its header names it Fg_Struct; named by its tag here, so both headers go together in C99). */
struct Fg_Struct;

/* Opaque handles of a board and of a camera on it. (The library's own build, which defines
 * VGC_IMPLEMENTATION, names its board and camera objects here instead.) */
#ifndef VGC_IMPLEMENTATION
typedef struct VgcBoardHandle VgcBoardHandle;
typedef struct VgcCameraHandle VgcCameraHandle;
#endif

/* Device information of a camera; each text is null or lives as long as the camera handle. */
typedef struct VgcCameraInfo {
  const char* DeviceVendorName;
  const char* DeviceModelName;
  const char* DeviceFamilyName;
  const char* DeviceVersion;
  const char* DeviceFirmwareVersion;
  const char* DeviceManufacturerInfo;
  const char* DeviceSerialNumber;
  const char* DeviceUserId;
} VgcCameraInfo;

/* ---- Library lifetime ------------------------------------------------------------------- */

/* Takes one use count of the library and binds the HAL, the hardware-applet runtime and the
 * frame-grabber library. Balanced by GenICamDeinit; may be called any number of times. */
void GenICamInit(void);

/* Returns one use count; the last one releases the library's resources (the outside
 * libraries stay loaded). */
void GenICamDeinit(void);

/* The English text of a status code ("Unknown Error." for a code without one); never null,
 * never to be freed. Every code of this library, with its meaning and the calls that answer it,
 * is listed in docs/error-codes.md. */
const char* Vgc_getErrorDescription(int32_t code);

/* ---- Boards ----------------------------------------------------------------------------- */

/* Makes a board handle for the frame-grabber record fg and gives it the link controller of
 * its board type. Bit 0 of controllerFlag and portMask go to a Camera Link HS controller;
 * reserved is not read. The first call of a process also initialises the library (GenICamInit)
 * on the caller's behalf. 0 with *board set; -1991 null fg or board; -1018 no memory; -1011
 * board type without GenICam support (*board set to null); -1019 the board's register lock
 * (shared by every process that opens the board) cannot be opened: no lock folder where every
 * user may make files, another user's file this user may not read, or something at its name
 * that is no lock file (a lock file of root in root's lock folder /run/lock/vexa-locks, where it
 * is there) (an error record of the logger "vexa.genicam.lib" names the file, its owner and mode,
 * and what to do), or another program held it longer than its bound (see above); -1999 the
 * controller failed otherwise. The board's camera ports that no other board handle or program of
 * the board index uses are set up anew (on CoaXPress: each port's control core reset, its LED on,
 * and the port mapping where no port is used); the others are taken as their users left them. */
int32_t Vgc_initBoardEx(struct Fg_Struct* fg, uint32_t controllerFlag, VgcBoardHandle** board,
                        uint32_t portMask, int32_t reserved);
/* Vgc_initBoardEx with port mask 0xFFFF and reserved 0. */
int32_t Vgc_initBoard(struct Fg_Struct* fg, uint32_t controllerFlag, VgcBoardHandle** board);
/* Deletes the board with its cameras and returns its use count; null is ignored. It first waits
 * until the board's running event callback, if any, has returned (VgcEventCallback says when
 * that wait never ends); the board's callback and user data are out of use when it returns. What
 * the board leaves behind it leaves only on the camera ports that no other board handle or
 * program of the board index uses: a CoaXPress port's LED idle, a Camera Link camera back at 9600
 * baud. A board whose register lock another program holds is deleted all the same, its port LEDs
 * left as they are, after the lock's bound (with the lock's error record). */
void Vgc_freeBoard(VgcBoardHandle* board);

/* ---- Port scan and cameras -------------------------------------------------------------- */

/* Deletes the board's cameras, runs the discovery on the ports of portMask and registers the
 * cameras found (and a dummy camera per free applet camera port). A camera found has its links
 * connected by the scan: Vgc_connectCamera may follow at once (Vgc_LinkConnect is what starts
 * the board's watch over a camera's link, and brings back one that was lost). speed: link bit
 * rate in Mbit/s, 0 detects it; discoveryTimeout (ms) and flags go to the controller: the Camera
 * Link HS discovery waits discoveryTimeout for links, at most one minute (a longer one is cut, with
 * a warning record of the logger "vexa.genicam.VGCBoardInterface"), the others do not wait it. The
 * discovery runs on every port of the board at once: on CoaXPress and Camera Link HS boards
 * portMask must hold all of them (bits beyond the board's ports are ignored), and a mask that
 * leaves one out answers -1208 with nothing scanned and an error record that names the board's
 * ports; on Camera Link boards every port is scanned whatever the mask. 0; -1208 mask 0, or a mask
 * that leaves out a port of a CoaXPress or Camera Link HS board; -1001 null board; the controller's
 * codes (on CoaXPress -1202 a camera that refused every link configuration, -1207, -1210 no camera
 * found, -1014 links that came up but no camera that answered the reads that place it on them: a
 * camera switched off, set to another bit rate or still starting while the scan ran, from this
 * program or another; scan again; on Camera Link HS -1200 a speed other than 0 and 10000, -1210 no
 * link up or no camera that answers on the links up, -1506 and -1507 a camera that refused or did
 * not give back its device id; on Camera Link the negated GenCP status: -36863 no camera found or
 * none that answers, -32779 no acknowledgement); -1998 no discovery information, or a camera no
 * camera operator of the applet can take; -1019 another handle or thread of the program held the
 * link work of a port of the board for two minutes (see above), on CoaXPress another program held
 * the board's register lock past its bound, on Camera Link HS a camera port's exchange lock was
 * not had in two minutes; -1999 an exception. On Camera Link a camera that answers
 * "busy" is there: it is found at the baud rate it answered at, and stays there while it is too
 * busy to tell its rates. */
int32_t Vgc_scanPortsEx(VgcBoardHandle* board, uint32_t portMask, uint32_t discoveryTimeout,
                        uint32_t speed, uint32_t flags);
/* Vgc_scanPortsEx with flags 0. */
int32_t Vgc_scanPorts(VgcBoardHandle* board, uint32_t portMask, uint32_t discoveryTimeout,
                      uint32_t speed);
/* Number of registered cameras (0 to 4, dummies included); -1001 null board. */
int32_t Vgc_getCameraCount(VgcBoardHandle* board);
/* The camera that holds portIndex, else the one an earlier call made for portIndex and that is
 * not configured yet, else one created and registered for it; threads asking at once get one
 * camera.
 * 0; -1001 null board; -1991 null camera; -1208 a port the board does not have; -2500 all four
 * slots taken. */
int32_t Vgc_getCamera(VgcBoardHandle* board, uint32_t portIndex, VgcCameraHandle** camera);
/* The camera registered in slot index (null for an empty slot or index 4 or more). 0; -1001
 * null board; -1991 null camera pointer. */
int32_t Vgc_getCameraByIndex(VgcBoardHandle* board, uint32_t index, VgcCameraHandle** camera);
/* 1 when a camera that is not a dummy and whose link is up holds the port (or slot): a scan found
 * it, or a Vgc_LinkConnect confirmed it, and no Vgc_LinkConnect of it failed since; else 0. */
int32_t Vgc_isCameraAvailable(VgcBoardHandle* board, uint32_t portIndex);
int32_t Vgc_isCameraAvailableAtIndex(VgcBoardHandle* board, uint32_t index);

/* ---- GenICam connection ----------------------------------------------------------------- */

/* Reads the camera's GenICam description from the camera (unzipping it when needed), builds the
 * camera's node map over it and keeps a copy on the board. 0; -1000 null camera; -1211 the
 * camera's links are not connected (those of a camera a port scan found are; a camera set up by
 * hand, or one whose link connection found another camera, needs Vgc_LinkConnect first); -1202
 * the link is not synchronised
 * (the camera is off or unplugged: the first read answers it); -1009 a description longer than
 * 64 MiB; -1018 no memory for it; -1999 unusable description; the codes of failed camera reads.
 *
 * While it builds the node map (here and in Vgc_connectCameraWithExternalXml) the library sets,
 * for the whole process, the variables through which the GenICam engine finds its files:
 * GENICAM_ROOT (the installation's genicam folder, or VEXA_GENICAM_ROOT), GENICAM_CACHE_V3_1
 * (/var/tmp/GenICam/xml/cache, or VEXA_GENICAM_CACHE_V3_1) and GENICAM_LOG_CONFIG_V3_1 (the
 * genicam folder's log/config/VexaLogging.properties, or VEXA_GENICAM_LOG_CONFIG_V3_1), and puts
 * the engine's folder GENICAM_ROOT/bin/Linux64_x64 in front of PATH once. When the call returns,
 * each of the three that was set before holds its earlier value again; one that was not set
 * keeps the library's value, and PATH keeps the engine's folder, for the rest of the process
 * (Vgc_freeBoard and GenICamDeinit included), since the engine may read them after the node map
 * is built. Calls that build node maps take turns; another thread that reads or sets these
 * variables meanwhile races with them. */
int32_t Vgc_connectCamera(VgcCameraHandle* camera);

/* The camera's device information, read from the camera once and kept; null for a null camera,
 * a camera without information (a dummy camera of a free applet port), or while it cannot be
 * read whole. A read that failed (the camera does not answer, its link is down) is not kept,
 * and the camera is asked again only after a pause: half a second after the first failure,
 * doubling with each failure in a row up to two seconds (calls within the pause answer null at
 * once). Once the camera answers, a caller that keeps asking has the information within about
 * two seconds, on every board kind. A camera that refuses to give a text (its final answer:
 * a refusal, not "busy") has it as "n/a", on every board kind. A camera that does not answer
 * costs a call the tries of one text (about 2.4 s on Camera Link), since the read stops at the
 * first text without an answer, and holds up no reads of the board's cameras on other ports. */
const VgcCameraInfo* Vgc_getCameraInfo(VgcCameraHandle* camera);

/* ---- Feature reads ---------------------------------------------------------------------- */

/* Read a feature by name. 0 with the output written; -1102 null or empty name or no feature of
 * that name and type (an error record names the feature and why); -1991 null output; -1000
 * null camera; -1100 not connected; -1104 a write-only feature; -1198 the GenICam engine
 * refused the access; -1999 a failed camera access. A string read hands out a text that stays
 * valid while the camera handle lives. */
int32_t Vgc_getBooleanValue(VgcCameraHandle* camera, const char* featureName, uint32_t* value);
int32_t Vgc_getIntegerValue(VgcCameraHandle* camera, const char* featureName, int64_t* value);
int32_t Vgc_getFloatValue(VgcCameraHandle* camera, const char* featureName, double* value);
int32_t Vgc_getStringValue(VgcCameraHandle* camera, const char* featureName, const char** value);

/* ---- Camera memory and registers -------------------------------------------------------- */

/* Memory reads on the camera's master port; bytes arrive unconverted. The read time-out is the
 * board's (2000 ms) unless given. -1991 null buffer, length 0 or 4 GiB and more; -1000 null
 * camera, or one whose last Vgc_LinkConnect found another camera on its port; -1202 one whose
 * last Vgc_LinkConnect failed otherwise (in both cases nothing is sent); the link protocol's
 * codes of the camera's answer (at the top of this header). */
int32_t Vgc_memoryReadFromCamera(VgcCameraHandle* camera, void* buffer, uint64_t address,
                                 size_t length);
int32_t Vgc_memoryReadFromCameraWithTimeout(VgcCameraHandle* camera, void* buffer, uint64_t address,
                                            size_t length, uint32_t timeoutMs);
/* As Vgc_memoryReadFromCamera; no terminating zero is added. */
int32_t Vgc_stringReadFromCamera(VgcCameraHandle* camera, char* buffer, uint64_t address,
                                 uint32_t length);
/* Memory writes, bytes unconverted; without a time-out the controller uses its own. */
int32_t Vgc_memoryWriteToCamera(VgcCameraHandle* camera, const void* data, uint64_t address,
                                size_t length);
int32_t Vgc_memoryWriteToCameraWithTimeout(VgcCameraHandle* camera, const void* data,
                                           uint64_t address, size_t length, uint32_t timeoutMs);
/* A 32-bit camera register (big-endian in the camera), in host order. -1991 null value;
 * -1000 null camera, or one whose last Vgc_LinkConnect found another camera on its port; -1202
 * link not synchronised (the camera is off or unplugged), or the camera's last Vgc_LinkConnect
 * failed otherwise; in both cases nothing is sent; the link protocol's codes of the camera's
 * answer (at the top of this header). */
int32_t Vgc_registerReadFromCamera(VgcCameraHandle* camera, uint32_t* value, uint64_t address);
int32_t Vgc_registerWriteToCamera(VgcCameraHandle* camera, uint32_t value, uint64_t address);

/* ---- Direct register access by board and port ------------------------------------------- */

/* Register and memory access on a camera port without a camera handle. Reads take the length
 * through a pointer (not written back). byteSwap non-zero swaps the 32-bit value between host
 * and link order. -1991 null length pointer; -1014 (Vgc_DirectRegisterReadMem: -1991) null
 * data; -1001 null board; -1208 a port the board does not have (each of these with one error
 * record that says why); else the controller's code. */
int32_t Vgc_DirectRegisterRead(VgcBoardHandle* board, uint32_t port, uint32_t address,
                               uint32_t* value);
int32_t Vgc_DirectRegisterRead64(VgcBoardHandle* board, uint32_t port, uint64_t address,
                                 uint32_t* value);
int32_t Vgc_DirectRegisterReadMem(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                  void* buffer, uint32_t* length);
int32_t Vgc_DirectRegisterReadMem64(VgcBoardHandle* board, uint32_t port, uint64_t address,
                                    void* buffer, uint32_t* length);
int32_t Vgc_DirectRegisterReadMemWithTimeOut(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                             void* buffer, uint32_t* length, uint32_t timeoutMs);
int32_t Vgc_DirectRegisterReadMemWithTimeOut64(VgcBoardHandle* board, uint32_t port,
                                               uint64_t address, void* buffer, uint32_t* length,
                                               uint32_t timeoutMs);
int32_t Vgc_DirectRegisterWrite(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                uint32_t value, int32_t byteSwap);
int32_t Vgc_DirectRegisterWrite64(VgcBoardHandle* board, uint32_t port, uint64_t address,
                                  uint32_t value, int32_t byteSwap);
int32_t Vgc_DirectRegisterWriteMem(VgcBoardHandle* board, uint32_t port, uint32_t address,
                                   const void* buffer, uint32_t length);
int32_t Vgc_DirectRegisterWriteMem64(VgcBoardHandle* board, uint32_t port, uint64_t address,
                                     const void* buffer, uint32_t length);
int32_t Vgc_DirectRegisterWriteMemWithTimeOut(VgcBoardHandle* board, uint32_t port,
                                              uint32_t address, const void* buffer, uint32_t length,
                                              uint32_t timeoutMs);
int32_t Vgc_DirectRegisterWriteMemWithTimeOut64(VgcBoardHandle* board, uint32_t port,
                                                uint64_t address, const void* buffer,
                                                uint32_t length, uint32_t timeoutMs);

/* ---- Feature writes --------------------------------------------------------------------- */

/* Write a feature by name, verified by the GenICam engine (access, range, increment, the
 * camera's answer). A Boolean write takes any non-zero value as true; an integer write refuses
 * values below 0; a float is written as given. 0; -1102 null or empty name or no feature of
 * that name and type (an error record names the feature and why); -1991 a negative integer or
 * a null text; -1000 null camera; -1100 not connected; -1105 a read-only feature; -1198 the
 * GenICam engine refused the value (out of range, not writable now); -1999 a failed camera
 * access. */
int32_t Vgc_setBooleanValue(VgcCameraHandle* camera, const char* featureName, uint32_t value);
int32_t Vgc_setIntegerValue(VgcCameraHandle* camera, const char* featureName, int64_t value);
int32_t Vgc_setFloatValue(VgcCameraHandle* camera, const char* featureName, double value);
int32_t Vgc_setStringValue(VgcCameraHandle* camera, const char* featureName, const char* value);

/* ---- Enumerations and commands ---------------------------------------------------------- */

/* The integer value, or the symbolic name, of an enumeration's current entry. The name stays
 * valid while the camera handle lives (a disconnect does not end it); reading the same name
 * again gives the same pointer. 0; -1102 null or empty name or no enumeration of that name;
 * -1991 null output; -1000 null camera; -1100 not connected; -1104 a write-only enumeration;
 * -1014 (name read) the value matches no entry; -1198 the engine refused; -1999 a failed camera
 * access. */
int32_t Vgc_getEnumerationValue(VgcCameraHandle* camera, const char* featureName, int64_t* value);
int32_t Vgc_getEnumerationValueAsString(VgcCameraHandle* camera, const char* featureName,
                                        const char** value);
/* Selects the entry of that symbolic name. -1991 null entry name or no entry of that name (an
 * error record names the feature, the entry and the entries there are); otherwise the codes of
 * the reads. */
int32_t Vgc_setEnumerationValue(VgcCameraHandle* camera, const char* featureName,
                                const char* entryName);

/* Executes a command feature and returns without waiting for it to finish. 0; -1102 null or
 * empty name or no command of that name; -1000; -1100; -1198; -1999. */
int32_t Vgc_executeCommand(VgcCameraHandle* camera, const char* featureName);
/* *done = 1 when the command has finished, else 0. Codes as Vgc_executeCommand, and -1991 for
 * a null done pointer. */
int32_t Vgc_isCommandDone(VgcCameraHandle* camera, const char* featureName, uint32_t* done);
/* Vgc_executeCommand with "AcquisitionStart" and "AcquisitionStop". */
int32_t Vgc_startAcquisition(VgcCameraHandle* camera);
int32_t Vgc_stopAcquisition(VgcCameraHandle* camera);

/* ---- Description files ------------------------------------------------------------------ */

/* Connects the camera with a GenICam description file on disk (plain or zipped) instead of the
 * camera's own; no physical link is needed. The board keeps the file's bytes and a closing
 * zero byte as its copy. 0; -1000 null camera; -1003 null path; -1002 the file does not open;
 * -1006 the file cannot be read or is empty; -1999 not a usable description (the camera is
 * then left disconnected). */
int32_t Vgc_connectCameraWithExternalXml(VgcCameraHandle* camera, const char* path);
/* Drops the camera's node map and stops watching its link; the board's copy and the physical
 * link stay. 0 (also when not connected); -1000 null camera. */
int32_t Vgc_disconnectCamera(VgcCameraHandle* camera);
/* The board's copy of the description (one per board, of the camera connected last or set by
 * Vgc_setGenICamXML). A null buffer asks for the size: *size = the byte count. Otherwise the
 * count bytes are copied (no zero byte is added) and *size = the count; without a copy a
 * buffer of at least one byte receives an empty text. 0; -1014 null size; -1000 null camera;
 * -1010 camera without board; -1991 *size below the count (*size unchanged, an error record
 * names both sizes). */
int32_t Vgc_getGenICamXML(VgcCameraHandle* camera, char* buffer, size_t* size);
/* Replaces the board's copy with size bytes of text; a connected node map is not changed.
 * 0; -1014 null or empty text, or size 0; -1000 null camera; -1010 camera without board. */
int32_t Vgc_setGenICamXML(VgcCameraHandle* camera, const char* text, size_t size);

/* ---- Power, board events and link connection -------------------------------------------- */

/* Event handed to a board event callback; packed (10 bytes), valid during the call only. */
#pragma pack(push, 1)
typedef struct VgcBoardEvent {
  uint16_t eventId;    /* 100: the camera's link lost synchronisation */
  uint32_t cameraSlot; /* index (0 to 3) of the camera in the board's camera list */
  uint32_t reserved;   /* always 0 */
} VgcBoardEvent;
#pragma pack(pop)

/* The application's board event callback. It runs on the board's monitoring thread, one call
 * at a time per board, in the order of the events; its result is ignored. On its own board it
 * may make any call but free it; on other boards it may make any call. Two calls wait until a
 * board's running callback has returned: freeing the board (Vgc_freeBoard, also within
 * Vgc_UnloadConnectionProfile), and Vgc_RegisterEventCallback on it from a thread that is not
 * running a callback (a registration made inside a callback, on any board, does not wait). A
 * callback must not wait, through such a call of its own or of a thread it waits for, for its
 * own board's callback, nor for a board's callback that waits in turn, directly or through
 * further boards, for it: these waits never end. So callbacks must not free each other's boards
 * in a ring of any length (board A's callback frees B while B's frees A, or A's frees B, B's
 * frees C and C's frees A), and a callback must not wait for a thread (join it, or wait for a
 * lock the thread holds) that frees its board or registers a callback on it. */
typedef int32_t (*VgcEventCallback)(VgcBoardHandle* board, VgcCameraHandle* camera,
                                    const VgcBoardEvent* event, void* userData);

/* Switches camera power on the ports of portMask: Vgc_powerSwitchExt with command 0 off, 1 on,
 * 2 off, one second's pause, on (other commands switch nothing); Vgc_powerSwitch cycles (2).
 * Switching on waits for the cameras to start, CXP::WaitAfterPowerup (2000 ms by default), when
 * a port's power was off. Until Vgc_LinkConnect brings a camera back, its link runs at the rate
 * the camera starts at, which the board does not hear: a feature access fails (-1999) once the
 * board's access time-out (2 s) has passed, a register access answers -1202 at once.
 * Bits of ports the board does not have are ignored: 0xF switches every port of a board of one,
 * two or four ports. Boards without power over the camera cable (Camera Link, Camera Link HS)
 * switch nothing and answer 0. 0; -1208 mask 0, or a mask that names none of the board's ports
 * (nothing switched); -1001 null board; the HAL's code where the board refused the switch (a
 * refused off is not followed by the on). */
int32_t Vgc_powerSwitch(VgcBoardHandle* board, uint32_t portMask);
int32_t Vgc_powerSwitchExt(VgcBoardHandle* board, uint32_t portMask, uint32_t command);
/* Registers the board's event callback with its user data, replacing the previous
 * registration; a null callback unregisters. The callback and user data given here are in use
 * from the call on and stay in use until Vgc_freeBoard of the board has returned or a later
 * registration has put them out of use as said below; only then may the user data be freed
 * (never right after registering, nor inside the callback while the registration stands). A
 * callback of the board that is running completes with the registration it started with; the
 * events after it go to the new one. The previous callback and user data are out of use (the
 * user data may be freed):
 * - when the call returns, if it was made from a thread that is not running a callback: it
 *   waits until the board's running callback has returned;
 * - at once, if it was made inside the board's own callback, which alone still holds them;
 * - if it was made inside another board's callback (it does not wait then, so that callbacks
 *   may register on each other's boards), once a callback of the board with this or a later
 *   registration has started, once a later registration on the board from a thread that is
 *   not running a callback has returned, or once Vgc_freeBoard of the board has returned.
 * A camera whose links were connected is reported once (event 100) when its link loses
 * synchronisation: a camera is watched only once Vgc_LinkConnect has connected its links (a port
 * scan alone starts no watch), and not before VGC::SyncMonitorInitialWaitInMs (2000 ms by
 * default) have passed since that Vgc_LinkConnect: every link connection of the camera starts
 * the wait afresh. 0; -1001 null board. */
int32_t Vgc_RegisterEventCallback(VgcBoardHandle* board, VgcEventCallback callback, void* userData);
/* Brings up the links of camera, or of every camera of the board for a null camera (the
 * result is then the code of the last camera that failed; the placeholder cameras a scan
 * registered for free ports are passed over, as empty slots are: connect one set up by hand by
 * its handle), and starts watching them. A camera that came back after its link was lost (its
 * power cut and back, its cable pulled and plugged back) is brought back: its links are found
 * again at the rate the camera starts at and set to the rate it had, and its handle, texts and
 * node map stay valid. A Camera Link camera whose serial port has no connection, or whose camera
 * no longer answers it, has that port discovered anew, on its own. A camera links only itself:
 * once its links are up, the camera that answers on them is asked its vendor, model and serial
 * number, which are compared with the handle's device information (Vgc_getCameraInfo; a scan
 * reads it, and a camera that a board configuration load made keeps what its first link
 * connection reads), and another camera there (one plugged in its place while it was away)
 * answers -1000: the handle is not linked, keeps its texts and node map, and reaches no camera
 * until a Vgc_LinkConnect finds it again (a port scan takes the other camera, with new handles).
 * A link connection that fails in any other way leaves the camera not linked either
 * (Vgc_isCameraAvailable 0), not watched, and its register, memory and feature accesses
 * reaching no camera (-1202, features -1999) until a Vgc_LinkConnect confirms it; only a
 * mismatch with the applet (-1206) leaves it linked. 0; -1001 null board;
 * -1000 another camera answers in the camera's place; -1212 no master; -1213 incomplete
 * discovery information; -1206 the links do not match the applet; -1202 (CoaXPress) no bit
 * rate locked any of the camera's ports (the camera is off or unplugged), or the camera has no
 * master link or refused the link configuration, and on every board kind a camera that does not
 * tell its identity (not linked anew); -1207 a link did not come up in time (on CoaXPress also
 * a camera that answers no command on its locked links); -1602 (Camera Link HS) the camera
 * answers no command; -1019 another handle or thread of the program held the link work of a
 * port of the camera for two minutes (see above), on CoaXPress another program held the board's
 * register lock past its bound, on Camera Link HS a camera port's exchange lock was not had in two
 * minutes; -1999 an exception; the controller's codes.
 * Vgc_CxpConnect is the same. */
int32_t Vgc_LinkConnect(VgcBoardHandle* board, VgcCameraHandle* camera);
int32_t Vgc_CxpConnect(VgcBoardHandle* board, VgcCameraHandle* camera);
/* Stops watching the camera's link; the link itself stays up. 0; -1000 null camera.
 * Vgc_CxpDisconnect is the same. */
int32_t Vgc_LinkDisconnect(VgcCameraHandle* camera);
int32_t Vgc_CxpDisconnect(VgcCameraHandle* camera);
/* Saves or restores the port mapping, the applet's camera links and the port bit rates of a
 * CoaXPress board in a text file (its format: docs/board-configuration.md). The store makes the
 * whole text before it touches the file and puts it in the file's place so that every answer but
 * 0 leaves an earlier file as it was; the restore reads the file whole (at most 1 MiB) under the
 * lock that saves respect, never a file half saved. Both touch the file without holding the
 * board: one that waits for another process's lock on the file (up to a minute) holds up no other
 * call on the board. 0; -1991 null board, null or empty file name;
 * -1001 no link controller; -2000 not a CoaXPress board; -1006 the file cannot be written or
 * read, or the store ran out of memory (nothing written); -1999 the restore ran out of memory
 * (nothing applied). Restore also: -1991 an incomplete
 * file, or one whose links the board cannot take (a port outside 0 to 3, a bit rate it does not
 * run), with nothing applied; -1206 the applet's links are not in the file; -1998 the controller
 * refused a step. A restore that answers a code writes one error record (level 5, logger
 * "vexa.genicam.lib") naming the file, the line or key it refuses and why. */
int32_t Vgc_StoreLowLevelLinkProfile(VgcBoardHandle* board, const char* fileName);
int32_t Vgc_RestoreLowLevelLinkProfile(VgcBoardHandle* board, const char* fileName);

/* ---- Board and camera properties by name ------------------------------------------------- */

/* Type code of a property value: VGC_PROPERTY_TYPE_UINT32 (the value is a uint32_t) or
 * VGC_PROPERTY_TYPE_DOUBLE (a double). Every camera property is of the first type. */
typedef uint32_t PropertyValueType;
#define VGC_PROPERTY_TYPE_UINT32 ((PropertyValueType)1)
#define VGC_PROPERTY_TYPE_DOUBLE ((PropertyValueType)2)

/* A camera's link-level property (names are exact and case-sensitive: STREAMPACKETSIZE,
 * LINKSPEED, DISCOVERYSPEED, CONTROLPACKETSIZE, CONNECTED, MASTERPORT, MASTERID, NROFLINKS,
 * ISGENICAMCONNECTED, ISTRANSCEIVERLOCKED, and per link LINKORDERINDEX, APPLETMASTERID, MASTERLINK,
 * EXTENSIONLINK, FGPORT, APPLETPORT, APPLETLINKORDERINDEX with the link index 0 to 3 in
 * *propertyArgument). *propertyType holds the expected type on entry and the property's type on
 * return (all ones for an unknown name or a null camera). 0; -1991 null or empty name, null
 * value or type, a missing argument or a link index of 4 or more; -1001 null camera; -1101
 * unknown name; -1990 another type expected. Each refusal writes one error record (logger
 * "vexa.genicam.lib") that names the property and why. */
int32_t Vgc_getCameraPropertyWithType(VgcCameraHandle* camera, const char* propertyName,
                                      uint32_t* value, uint32_t* propertyType,
                                      uint32_t* propertyArgument);
/* Sets a camera's link-level property (STREAMPACKETSIZE, LINKSPEED, NROFLINKS, MASTERLINK,
 * EXTENSIONLINK, MASTERID, and per link FGPORT, APPLETPORT, LINKORDERINDEX, APPLETMASTERID (no
 * argument: for all links), APPLETLINKORDERINDEX); used before Vgc_LinkConnect. type is not
 * read. 0; -1991 null or empty name, null value, null camera, a missing argument or a value
 * out of range; -1001 camera without board; -1998 no discovery information, or a port the
 * board does not have; -1101 unknown name; -1200 unsupported link speed; -1201 invalid link
 * index; -1205 (CoaXPress) a stream packet size that is no whole number of 4-byte words, or that
 * the camera refuses: a linked camera is asked at once (a code of its link when it cannot be
 * asked), one that is not linked at its Vgc_LinkConnect, which then keeps the camera's own size
 * (a size of 0 sets none, without asking: Vgc_LinkConnect then answers -1213);
 * -1212 an extension link's port set before the master id. A refused value changes nothing (the
 * property reads, and a board configuration saves, what it did before), and each refusal writes
 * one error record (logger "vexa.genicam.lib") that names the property, the value and why. */
int32_t Vgc_setCameraPropertyWithType(VgcCameraHandle* camera, const char* propertyName,
                                      uint32_t* value, uint32_t type, uint32_t* propertyArgument);
/* A board property: CxpPowerSense, CxpPowerVin, CxpPowerAdIn (double), CxpPowerStatus,
 * CxpTransceiverNotInTable, CxpTransceiverDisparityError (port in *propertyArgument),
 * CLHSFecEnable, CLHSReadMDIO (packed MDIO address), CLHSLinkState, CLHSLinkDetectionEnable
 * (channel), NrOfCameras, TransceiversLockedMask (bit n: port n synchronised). value points to
 * a uint32_t or a double as type says. 0; -1001 null board; -1991 null or empty name, null
 * value, a missing argument; -1101 unknown name or not served by the board (nothing read: the
 * Cxp names on other boards than CoaXPress, CxpPowerAdIn, the CLHS names other than
 * CLHSLinkState and CLHSLinkDetectionEnable on other boards than Camera Link HS); -1990 another
 * type than the property's; -1201 (CoaXPress) a port of 4 or more; -1998 an MDIO read that
 * failed, nothing written: the PHY's bus reported an error, or the read was not made (the bus, or
 * the board's register lock, held 10 s by another thread or program); the controller's codes.
 * Each refusal of a name, type, argument or port writes one error record (logger
 * "vexa.genicam.lib") that names the property and why. */
int32_t Vgc_getBoardPropertyWithType(VgcBoardHandle* board, const char* propertyName, void* value,
                                     uint32_t type, uint32_t* propertyArgument);
/* Sets a board property: SET_LINK_CONFIG_FREQ (bit rate of camera master *propertyArgument, type
 * = number of links, 0 for as many as now), SET_STREAM_PAKET_SIZE (bytes, port in
 * *propertyArgument), CLHSFecEnable, CLHSSendRevisionMessage, CLHSWriteMDIO (packed MDIO
 * address), CLHSLinkDetectionEnable (channel; these four with type VGC_PROPERTY_TYPE_UINT32).
 * On a CoaXPress board SET_LINK_CONFIG_FREQ changes what the board runs for the camera of that
 * master id: its LINKSPEED and NROFLINKS then read what its links run, its links beyond the
 * count have no ports (FGPORT, APPLETPORT all ones) and their ports are free, and every later
 * Vgc_LinkConnect (of the camera, of all cameras, after a link loss) and a save bring up and
 * record exactly these links. A count raised again takes back the links the camera had on this
 * board, onto their ports; -1208 when another camera's link holds such a port or its applet
 * port, -1201 when the board does not know the port of such a link (the scan gave it to a
 * placeholder camera), -1991 more than four links, each with nothing changed; -1202 no camera
 * has that master id, or the camera refused the configuration (nothing changed); -1207 the
 * links did not come up again at the new rate. On a Camera Link HS board it switches the camera
 * of that master id to its first device configuration of kind type (1, 2 or 4); -1602 when the
 * camera answers no command, -1019 when a camera port's exchange lock was not had in two minutes.
 * On every board SET_LINK_CONFIG_FREQ answers -1019 when another handle or thread of the program
 * held the link work of a port of the camera (of the board, for a master id the handle has no
 * camera of) for two minutes (see above). 0; -1991 null or empty name, null value or
 * argument; -1001 null board; -1101 unknown name or one the board does not serve, with nothing
 * done (the CLHS names on other boards than Camera Link HS, SET_STREAM_PAKET_SIZE on other
 * boards than CoaXPress); -1990 another type; -1999 an exception; -1998 an MDIO write that
 * failed: the PHY's bus reported an error, or the write was not made (the bus, or the board's
 * register lock, held 10 s by another thread or program); the controller's codes. */
int32_t Vgc_setBoardPropertyWithType(VgcBoardHandle* board, const char* propertyName,
                                     uint32_t* value, uint32_t type, uint32_t* propertyArgument);

/* ---- Board configurations, camera parameter files, connection profiles ------------------ */

/* Writes the link layout of the board's cameras (per camera: link count, master id, stream
 * packet size, link speed, and per link its physical and applet port) as a link-profile XML
 * file (its format: docs/board-configuration.md), as the board runs it. Every connected camera
 * is saved, and every camera that a board configuration load registered, in slot order, each of
 * its links in its link slot; the dummy camera of a free port is left out, and so is a camera
 * none of whose links is on an applet port (with a record at level 2). A speed of 0 (a Camera
 * Link camera's) is written as "0". A file the save writes, the same board's load takes back to
 * the same cameras; a stream packet size of 0 is written as "0" and loaded back as 0. 0; -1001
 * null board; -1003 null or empty file name; -1006 the file cannot be written, or memory ran out
 * (with the error record of a file not saved); the load's codes for a layout it would refuse
 * (-1208, -1201, -1212, -1200; with an error record as the load writes it); the codes of the
 * camera and property calls (nothing is written then). The whole text is made before the file is
 * touched and put in the file's place as one step: every answer but 0 leaves an earlier file
 * byte for byte. The file is written once the board is no longer held: a save that waits for
 * another process's lock on the file (up to a minute) holds up no other call on the board. */
int32_t Vgc_SaveBoardConfiguration(VgcBoardHandle* board, const char* file);
/* Reads a link-profile file (its format: docs/board-configuration.md) and applies it: the board's
 * cameras are replaced by one camera per link group, registered with the layout of the file, each
 * link in the link slot the file names, and the board's record of its cameras' links becomes the
 * file's. A camera whose master link is on another board (Camera Link HS) is registered at the port
 * of its first link on this board; a group with no link on this board is skipped. The cameras are
 * registered with their links not connected (Vgc_LinkConnect brings them up). A speed of 0 keeps
 * the camera's own bit rate: that of the board's camera with the group's master id (on a Camera
 * Link board, whose links have none, there may be none). The whole file is read (at most 1 MiB,
 * under the lock that saves respect, never a file half saved; before the board is held, so a load
 * that waits for another process's write lock on the file holds up no other call on the board) and
 * checked, against the board and against itself, and only a layout that Vgc_LinkConnect can bring
 * up is taken, but for a stream packet size of 0, which is taken as it stands (on CoaXPress and
 * Camera Link HS boards, whose links need one, that camera's Vgc_LinkConnect answers -1213; the
 * other cameras come up); the new cameras are made before the board changes, in one step: a file
 * the board refuses, or any failure on the way (memory included), changes nothing, and the cameras
 * and their handles stay as they were. A refused file writes one error record (level 5, logger
 * "vexa.genicam.lib") naming the file, the element and its line, and why. 0; -1001 null board;
 * -1003 null or empty file name, or no such file; -1014 not a valid link profile (also: a phyIndex
 * or fkIndex that is not a plain unsigned number, a link slot named twice or two master links in
 * one group); -1998 a link on a physical or applet port the board lacks; -1208 a link on a port
 * another link of the file uses; -1201 a master port that is not the port of the link in slot 0
 * alone, a link marked isMaster outside slot 0, or on a CoaXPress board a group whose links are not
 * in slots 0 upwards without a gap; -1212 a group of extension links without master id, a master id
 * that two groups' cameras would have, on a CoaXPress board a master id of 2^31 or more, or on a
 * Camera Link board whose design runs one camera over both connectors (Medium, Full) a link on the
 * second connector that is not that camera's extension link; -1200 a speed that names no bit rate
 * (the bit rates are 1250, 2500, 3125, 5000, 6250, 10000 and 12500), on a CoaXPress board a speed
 * its links do not run, or speed 0 where the board has no camera of that master id to keep the bit
 * rate of (CoaXPress, Camera Link HS); -1998 the board keeps no record of its cameras' links; -1999
 * memory ran out. */
int32_t Vgc_LoadBoardConfiguration(VgcBoardHandle* board, const char* file);

/* Writes the values of the connected camera's features as a camera parameter file. The whole
 * text is made before the file is touched and put in the file's place as one step: every answer
 * but 0 leaves an earlier file byte for byte. 0; -1000 null camera; -1100 not connected; -1003
 * null or empty file name, or a file that cannot be opened or made (the path names a folder or
 * leads into no folder, no permission, a read-only file system); -1006 the file could not be
 * written; -1999 the dump failed (the camera stopped answering during it: a feature that failed
 * at the camera, and one whose value the camera gave before failing too when read again, whatever
 * the description's order; features the camera never reads, constants, tell nothing) or memory
 * ran out. */
int32_t Vgc_SaveCameraParameters(VgcCameraHandle* camera, const char* file);
/* Sets the features named in a camera parameter file, read whole (at most 64 MiB) under the
 * lock that saves respect, never a file half saved. Bit 0 of flags set: the first feature that
 * is missing or cannot be set ends the load with -1102 (the features before it stay set);
 * clear: such features are skipped. 0; -1000 null camera; -1100 not connected; -1003 null or
 * empty file name, or no regular file opens there; -1006 the file cannot be read whole; -1102;
 * -1999 memory ran out. */
int32_t Vgc_LoadCameraParameters(VgcCameraHandle* camera, const char* file, uint32_t flags);

/* A board brought up from a link-profile file by Vgc_LoadConnectionProfile. The layout is
 * fixed: fields on 4-byte boundaries. Until Vgc_UnloadConnectionProfile the caller may read all
 * of it and use its board; its camera handles and camera information are its board's, and a
 * port scan or a board configuration load on that board deletes them (the pointers in the
 * arrays are then not to be used); board, cameraCount and the results stay valid whatever the
 * caller does with the board. */
#pragma pack(push, 4)
typedef struct VgcConnectionProfile {
  VgcBoardHandle* board;             /* owned by the record */
  int32_t cameraCount;               /* entries of the three arrays */
  VgcCameraHandle** cameras;         /* null where no camera could be had */
  const VgcCameraInfo** cameraInfos; /* null where the camera was not linked */
  uint32_t* results; /* 0 no camera, 1 link failed, 2 linked but GenICam connection failed,
                        3 linked and connected */
} VgcConnectionProfile;
#pragma pack(pop)

/* Initialises a board for fg (port mask 0xFFFF), applies the link-profile file, links and
 * connects every camera of the layout and hands out the record in *profile. Per-camera
 * failures are reported in the record's results only. 0; -1991 null argument or empty file
 * name; -1999 memory ran out for the record; the codes of the board initialisation (-1018 among
 * them) and of Vgc_LoadBoardConfiguration (*profile null). */
int32_t Vgc_LoadConnectionProfile(struct Fg_Struct* fg, const char* file,
                                  VgcConnectionProfile** profile);
/* Disconnects the cameras the record's board holds (those of the record, or those a later scan
 * or load made), frees the board and the record. 0; -1991 null record. */
int32_t Vgc_UnloadConnectionProfile(VgcConnectionProfile* profile);

/* ---- Internal functions ----------------------------------------------------------------- */

/* Argument record of internal function 1: resets the Ethernet PHYs of the board's camera
 * ports selected by portMask (bits 0 to 3) over MDIO through the loaded hardware design. */
typedef struct ResetPhyArguments {
  uint32_t boardIndex;
  uint32_t portMask;
} ResetPhyArguments;

/* Argument record of internal function 3: switches the connection trace of the board's link
 * controller (step lines on standard output) on (enable non-zero) or off. */
typedef struct ConnectionTraceArguments {
  VgcBoardHandle* board;
  uint8_t enable;
} ConnectionTraceArguments;

/* Runs internal function functionId with its argument record; reserved is not read. 0 on
 * success; -1 on failure and for every other function id. */
int32_t Vgc_callInternalFunction(int32_t functionId, void* argument, void* reserved);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_GENICAM_H */
