/* The frame-grabber library's entry points for applications (simulated boards of the HAL
 * stand-in). A board record opened here is what the camera-control library's Vgc_initBoard
 * takes. */
#ifndef GRABCORE_H
#define GRABCORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The board record; opaque. */
typedef struct Fg_Struct Fg_Struct;
/* Objects of the library and of applets; opaque. */
typedef struct FgDmaMemory FgDmaMemory;
typedef struct FgShading FgShading;
typedef struct FgParameterInfo FgParameterInfo;

/* Status codes of the simulated library itself. On a record that runs an applet the calls
 * answer the applet's codes as well; getErrorDescription gives the text of both, and
 * docs/error-codes.md lists them with their meanings. */
enum {
  FG_SIM_RECORD_NOT_OPEN = -2,          /* a record that is not open (null included) */
  FG_SIM_BOARD_NOT_OPENED = -101,       /* the board cannot be opened */
  FG_SIM_DESIGN_NOT_LOADED = -102,      /* the board's design cannot be loaded */
  FG_SIM_INVALID_HANDLE = -7100,        /* test control: a handle that is no open inner handle */
  FG_SIM_NO_APPLET_FILE = -7101,        /* <installation>/Hardware Applets/lib<applet>.so missing */
  FG_SIM_NO_APPLET_ENTRY = -7102,       /* the applet has no Std_entry */
  FG_SIM_APPLET_NOT_CREATED = -7103,    /* Std_entry answered no object and status 0 */
  FG_SIM_APPLET_WRONG_BOARD = -7104,    /* the applet is built for another board type */
  FG_SIM_UNKNOWN_REGISTER = -7110,      /* no register of the running design at that index */
  FG_SIM_UNKNOWN_BOARD_CONTEXT = -7111, /* an init got no board context of an open record */
  FG_SIM_UNKNOWN_PARAMETER = -7120,     /* a parameter id or path the design does not declare */
  FG_SIM_READ_ONLY = -7121,             /* a write to a read-only operator */
  FG_SIM_VALUE_OUT_OF_RANGE = -7122,    /* beyond the operator's width, bounds or text capacity */
  FG_SIM_TYPE_NOT_ACCEPTED = -7123,     /* a type code the operator cannot take */
  FG_SIM_NULL_VALUE = -7124,            /* a null value pointer */
  FG_SIM_NOT_HANDED_OUT = -7125,        /* a text to free that was not handed out (or freed) */
  FG_SIM_FILE_NOT_WRITTEN = -7126,      /* Fg_saveConfig: no applet on the board to write it */
  FG_SIM_UNKNOWN_DMA = -7127,           /* a DMA channel the design lacks */
  FG_SIM_PICTURE_TIMEOUT = -2120        /* no picture within the time-out */
};

/* Opens board boardIndex with its hardware design. With an applet name, also loads
 * <installation>/Hardware Applets/lib<applet>.so and creates the applet's object for the board
 * (its Std_entry gets the flags); every call below on such a record goes to the applet. Null
 * when the board cannot be opened or the applet not created: Fg_getLastErrorNumber(NULL) tells
 * why (the codes above, or the status of the applet's creation). A board index beyond the
 * process's boards answers -101, and the HAL's error record (logger "vexa_hal") names the board
 * file and how many boards it describes.
 *
 * Every call below with a record that is not open (null included) answers -2
 * (FG_SIM_RECORD_NOT_OPEN), null or 0, and writes one error record of the logger "grabcore" that
 * names the call and the record; Fg_getLastErrorNumber(NULL) and Fg_getLastErrorDescription(NULL)
 * are the library's own last error, no mistake. On a record opened without an applet the parameter,
 * configuration, event, shading and acquisition calls answer -2130 ("Not supported"), null or
 * 0. */
Fg_Struct* Fg_Init(const char* applet, uint32_t boardIndex);
Fg_Struct* Fg_InitEx(const char* applet, uint32_t boardIndex, int32_t flags);

/* The board type id of board boardIndex (docs/simulated-boards.md lists those of the simulated
 * boards), or -101 (FG_SIM_BOARD_NOT_OPENED) for an index beyond the process's boards. */
int32_t Fg_getBoardType(uint32_t boardIndex);

/* Releases a record (an applet's object first). 0, the applet's result, or -2 for a record
 * that is not open (one freed already, or being freed by another thread, included).
 *
 * A record is in use while a call with it runs. Freeing it while calls with it run on other
 * threads (a caller's mistake) is safe: from the free on, a new call with the record answers -2;
 * a Fg_getLastPicNumberBlockingEx waiting on the record ends at once and answers -2 with an error
 * record; Fg_FreeGrabber then waits until every call with the record has returned (each within
 * its own bound), and frees it. Once Fg_FreeGrabber has returned, the record is out of use: no
 * call of the library reads it, and every call with it answers -2, null or 0. */
int32_t Fg_FreeGrabber(Fg_Struct* grabber);

/* The last error of a record (an applet record: the applet's), or of the last open (null). */
int32_t Fg_getLastErrorNumber(Fg_Struct* grabber);

/* The English text of a code of this library or of its applets ("Unknown Error." for any other
 * code); never null, never to be freed. Fg_getErrorDescription takes the record only for
 * symmetry (it may be null); Fg_getLastErrorDescription gives the text of
 * Fg_getLastErrorNumber(grabber). */
const char* getErrorDescription(int32_t code);
const char* Fg_getErrorDescription(Fg_Struct* grabber, int32_t code);
const char* Fg_getLastErrorDescription(Fg_Struct* grabber);

/* Parameters: type codes 1 (int32_t), 2 (uint32_t), 3 (int64_t), 4 (uint64_t), 5 (double), 6
 * (text), 22 (a copy of a text, given back with Fg_freeParameterStringWithType). A parameter
 * takes the codes of its value's width; another answers a code with an error record
 * (docs/applet-parameters.md). */
int32_t Fg_setParameterWithType(Fg_Struct* grabber, int32_t id, const void* value, uint32_t dma,
                                int32_t type);
int32_t Fg_getParameterWithType(Fg_Struct* grabber, int32_t id, void* value, uint32_t dma,
                                int32_t type);
int32_t Fg_freeParameterStringWithType(Fg_Struct* grabber, int32_t id, void* value, uint32_t dma,
                                       int32_t type);
int32_t Fg_getParameterIdByName(Fg_Struct* grabber, const char* name);
const char* Fg_getParameterName(Fg_Struct* grabber, int32_t index);
int32_t Fg_getParameterId(Fg_Struct* grabber, int32_t index);
int32_t Fg_getNrOfParameter(Fg_Struct* grabber);
/* The root of a port's parameter-information tree (ParameterInfoNode.h). */
FgParameterInfo* Fg_getParameterInfo(Fg_Struct* grabber, uint32_t port);
int32_t Fg_getParameterInfoXML(Fg_Struct* grabber, int32_t port, char* text, uint64_t* size);
int32_t Fg_saveConfig(Fg_Struct* grabber, const char* path);
int32_t Fg_loadConfig(Fg_Struct* grabber, const char* path);
int32_t Fg_getAppletId(Fg_Struct* grabber, const char* applet);

/* Events. */
uint64_t Fg_getEventMask(Fg_Struct* grabber, const char* name);
const char* Fg_getEventName(Fg_Struct* grabber, uint64_t mask);

/* Acquisition, on a record opened with an applet (docs/acquisition.md has a complete program).
 * The simulated board's pictures come from the applet's camera simulator, which is off at
 * start-up: Grabmono's FG_CAMERASIMULATOR_ENABLE = FG_CAMERASIMULATOR switches it on, else no
 * picture ever comes. The board moves no image data: pictures are numbered 1, 2, ... as each
 * frame period of the simulator ends.
 *
 * Fg_AcquireEx starts the acquisition and answers at once: dma is the DMA channel (0: Grabmono
 * has one; another answers -7127, FG_SIM_UNKNOWN_DMA), count the pictures to take (0 or less:
 * until stopped), flags the acquisition mode (0), memory the buffer memory the pictures would be
 * written into: this library allocates none and passes it on unread, so pass NULL (as every
 * memory argument below). A new start numbers the pictures from 1 again.
 * Fg_stopAcquireEx stops it and wakes the waits for its pictures; the last number stays.
 * Fg_getLastPicNumberEx answers the last picture's number without waiting (0: none yet).
 * Fg_getStatusEx answers a status of the acquisition, by `parameter`: FG_SIM_STATUS_PICTURES the
 * pictures delivered (the last picture's number), FG_SIM_STATUS_ACQUIRING 1 while an acquisition
 * runs, else 0 (`data` is not read); another parameter answers -7120 (FG_SIM_UNKNOWN_PARAMETER),
 * another DMA channel -7127 (FG_SIM_UNKNOWN_DMA), each with an error record of the logger
 * "grabcore" and as the record's last error.
 * Fg_getLastPicNumberBlockingEx waits up to timeoutSeconds for picture `picture` and answers the
 * last picture's number (picture or later); when the picture does not come in time (at once
 * when no acquisition runs, or for a picture beyond the count) it answers -2120
 * (FG_SIM_PICTURE_TIMEOUT), the record's last error, with one error record of the logger
 * "grabcore" that names the picture, the time-out and why it did not come. */
enum { FG_SIM_STATUS_PICTURES = 1, FG_SIM_STATUS_ACQUIRING = 2 };
int32_t Fg_AcquireEx(Fg_Struct* grabber, uint32_t dma, int64_t count, int32_t flags,
                     FgDmaMemory* memory);
int32_t Fg_stopAcquireEx(Fg_Struct* grabber, uint32_t dma, FgDmaMemory* memory, int32_t flags);
int64_t Fg_getLastPicNumberEx(Fg_Struct* grabber, uint32_t dma, FgDmaMemory* memory);
int64_t Fg_getLastPicNumberBlockingEx(Fg_Struct* grabber, int64_t picture, uint32_t dma,
                                      int32_t timeoutSeconds, FgDmaMemory* memory);
int64_t Fg_getStatusEx(Fg_Struct* grabber, int32_t parameter, int64_t data, uint32_t dma,
                       FgDmaMemory* memory);

/* Shading. */
FgShading* Fg_AllocShading(Fg_Struct* grabber, int32_t set, uint32_t port);
int32_t Fg_FreeShading(Fg_Struct* grabber, FgShading* shading);
int32_t Shad_GetAccess(Fg_Struct* grabber, FgShading* shading);
int32_t Shad_FreeAccess(Fg_Struct* grabber, FgShading* shading);
int32_t Shad_GetMaxLine(Fg_Struct* grabber, FgShading* shading);
int32_t Shad_SetSubValueLine(Fg_Struct* grabber, FgShading* shading, int32_t x, int32_t channel,
                             float value);
int32_t Shad_SetMultValueLine(Fg_Struct* grabber, FgShading* shading, int32_t x, int32_t channel,
                              float value);
int32_t Shad_SetFixedPatternNoiseLine(Fg_Struct* grabber, FgShading* shading, int32_t x,
                                      int32_t channel, int32_t on);

#ifdef __cplusplus
}
#endif

#endif /* GRABCORE_H */
