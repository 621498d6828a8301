// The applet's codes as the document of codes (docs/error-codes.md) lists them: what each means
// here and which exports answer it. Their texts are the frame-grabber library's, which describes
// them at run time (outside/FrameGrabberCodes.h).
#include "AppletCodeTable.h"

#include "AppletCodes.h"
#include "outside/FrameGrabberCodes.h"

namespace vexa::wrapper {
namespace {

using tools::codes::StatusCodeRow;

// A row with the frame-grabber library's text of the code; a code without one does not compile
// (a null text would end the table there).
constexpr StatusCodeRow Row(std::int32_t code, const char* meaning, const char* calls) {
  // Code 0 gets its text here, without asking the frame-grabber library. Every other code takes
  // its text from outside::FrameGrabberCodeText. Because each Row call below is evaluated at
  // compile time, that function must be usable in a constant expression. Otherwise the table's
  // initialization cannot be constant.
  const char* text = code == 0 ? "No error" : outside::FrameGrabberCodeText(code);
  // A throw expression is not a constant expression. So when a Row call for the constexpr table
  // reaches this line, that element's initialization is rejected and the build stops. Called
  // outside constant evaluation, Row would instead throw a const char* at run time.
  if (text == nullptr) throw "the frame-grabber library has no text for this code";
  return {code, text, meaning, calls};
}

// This is the only code in the table defined in this file rather than in AppletCodes.h. Row(-1,
// ...) still passes -1 to FrameGrabberCodeText, so the build needs the library to have a text for
// -1 as well.
constexpr std::int32_t kShadingNotAllocated = -1;

}  // namespace

// The earlier extern declaration from AppletCodeTable.h, included above, gives this constexpr
// array external linkage. Without it, a const array at namespace scope would have internal
// linkage, and the header's name would not link to it. The closing {0, nullptr} row is written
// directly, not through Row, because Row refuses a null text. Code 0 also appears in the first
// row, so readers must end the table at the null text, not at code 0.
constexpr StatusCodeRow kAppletCodeTable[] = {
    Row(0, "success", "every export"),
    Row(kShadingNotAllocated, "Fg_AllocShading answered null: the applet has no shading",
        "Fg_getLastErrorNumber after Fg_AllocShading"),
    Row(kReadOnlyParameter,
        "a write to one of the applet's read-only parameters; a read of a DRA_ register that the "
        "design can only write; or grabcore lacks a function the call needs, or the applet's "
        "inner handle is missing (kGrabcoreEntryMissing)",
        "Fg_setParameterWithType, Fg_getParameterWithType (DRA_); Fg_AcquireEx, "
        "Fg_stopAcquireEx, Fg_getAppletId, Fg_getLastPicNumberEx, Fg_getLastPicNumberBlockingEx, "
        "Fg_getStatusEx"),
    Row(kSoftwareTriggerBusy,
        "a software trigger while the pulse generator is busy and the trigger queue is off",
        "Fg_setParameterWithType (the software trigger)"),
    Row(kImageNotOpened,
        "the applet's hardware image cannot be opened, or grabcore made no inner handle without "
        "saying why",
        "Fg_Init, Fg_InitEx (creating the applet's object), then Fg_getLastErrorNumber(NULL)"),
    Row(kBufferTooSmall, "no buffer, or one too small for the answer",
        "Fg_getParameterWithType (texts), Fg_getParameterInfoXML"),
    Row(kInvalidHandle,
        "a null grabber handle (only when the applet is called directly: grabcore never passes "
        "one)",
        "every Fg_* and Shad_* export of the applet"),
    Row(kGrabcoreNotLoaded,
        "grabcore cannot be loaded or has no init function; or a read or write of the design "
        "through it failed",
        "Fg_Init, Fg_InitEx (creating the applet's object); Fg_setParameterWithType, "
        "Fg_getParameterWithType"),
    Row(kInvalidArgument,
        "a null value, a parameter id or name the applet does not know, a type code that is not "
        "the parameter's (nothing set or stored), a DMA index other than 0 (DRA_ and DFKA_ "
        "parameters included: nothing reaches the board), an index where none "
        "is allowed, an event name or mask it does not know, a null size pointer, a field-access "
        "record other than of element 0, a text given back that the applet did not hand out or "
        "that was given back already",
        "the parameter calls, Fg_getParameterIdByName, Fg_getEventMask, Fg_getEventName, "
        "Fg_getParameterInfoXML"),
    Row(kNoParameterInfo, "no parameter-information tree for the port",
        "Fg_getParameterInfoXML; Fg_getParameterInfo (null, and the code as the last error)"),
    Row(kConfigurationPathInvalid,
        "a null path, a path without \".mcf\", or no file that opens for reading; "
        "Fg_getLastErrorNumber then answers -5000",
        "Fg_loadConfig"),
    Row(kDownscaleOutsidePeriod,
        "a pulse-form generator downscale that the trigger period does not allow; a text freed "
        "with another type than 22 (nothing freed; the last error too)",
        "Fg_setParameterWithType, Fg_freeParameterStringWithType"),
    Row(kPulseOutsidePeriod,
        "a pulse delay, pulse width or trigger frame rate that does not fit the trigger period",
        "Fg_setParameterWithType"),
    Row(kNotSupported, "shading is not supported; an unexpected failure inside an export",
        "Fg_FreeShading and the Shad_* calls; any export"),
    Row(kNotSoftwareMode, "a software trigger while the area trigger mode is not ATM_SOFTWARE",
        "Fg_setParameterWithType (the software trigger)"),
    Row(kTriggerNotActive, "a software trigger while the trigger state is not TS_ACTIVE",
        "Fg_setParameterWithType (the software trigger)"),
    Row(kConfigurationNotRead,
        "a configuration file that does not fit the applet or cannot be read (nothing changes); "
        "the last error after Fg_loadConfig answered -2076",
        "Fg_loadConfig"),
    Row(kConfigurationNotWritten,
        "a configuration file that cannot be written: a null or empty path, a path without "
        "\".mcf\", a folder or file that cannot be written (the file keeps its old text); a "
        "save written in place that failed and could not give the file its old text back (its "
        "error record says the file is damaged)",
        "Fg_saveConfig; Fg_setParameterWithType (FG_DEBUGSAVECONFIG, whose save grabcore hands "
        "back)"),
    Row(kValueRefused,
        "a value outside the parameter's list or range, or a combination the image geometry or "
        "output formats do not allow",
        "Fg_setParameterWithType"),
    Row(kNotMultipleOfEight, "FG_WIDTH or FG_XOFFSET not a multiple of 8",
        "Fg_setParameterWithType"),
    {0, nullptr},
};

}  // namespace vexa::wrapper
