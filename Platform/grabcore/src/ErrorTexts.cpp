/*
 * Holds the table of the library's own status codes, one row per code with its grabcore.h name,
 * its short text, and its meaning and answering calls for the codes document. DescribeCode answers
 * a code's text by scanning this table first. It falls back to the texts of the codes shared with
 * applets, and then to kUnknownCodeText. The table ends at its first row with a null text, so
 * every row before the closing one needs a non-null text.
 */
#include "ErrorTexts.h"

#include "grabcore.h"
#include "outside/FrameGrabberCodes.h"
#include "outside/GrabcoreEntries.h"

namespace vexa::grabcore {
namespace {

// Shared calls column of the four parameter-refusal rows: read-only, out of range, type not
// accepted and null value.
constexpr char kInnerHandleParameterCalls[] =
    "an applet's parameter calls on its inner handle (the applet may hand the code on); an error "
    "record of the logger grabcore names the parameter and why";
// Shared calls column of the five rows for failures while opening a board or creating its applet.
constexpr char kOpeningCalls[] = "Fg_Init, Fg_InitEx, then Fg_getLastErrorNumber(NULL)";

}  // namespace

// The name is null on rows that have no name in grabcore.h: success and the code shared with
// applets. That shared row still needs its own text here, because otherwise the scan would stop
// early at it. The order of the rows does not matter except for the closing row, which must stay
// last. If a code appeared twice, the first row would win.
const OwnCode kOwnCodes[] = {
    {0, nullptr, "No error", "success", "every call"},
    {FG_SIM_RECORD_NOT_OPEN, "FG_SIM_RECORD_NOT_OPEN", "Record not open",
     "a board record that is not open: null, freed (or being freed by another thread), or not "
     "one the library handed out (an error record of the logger grabcore names the call); a "
     "wait for a picture on a record that another thread freed meanwhile",
     "every call with a board record; Fg_getLastPicNumberBlockingEx beside Fg_FreeGrabber"},
    {vexa::outside::kGrabcoreMissing, nullptr,
     vexa::outside::FrameGrabberCodeText(vexa::outside::kGrabcoreMissing),
     "the record runs no applet (Fg_Init without an applet name), or its applet lacks the "
     "function",
     "the parameter, configuration, event, shading and acquisition calls"},
    {FG_SIM_BOARD_NOT_OPENED, "FG_SIM_BOARD_NOT_OPENED", "Board cannot be opened",
     "no board of that index (see the board file of VEXA_SIM_BOARDS), or it failed to open",
     "Fg_Init, Fg_InitEx, then Fg_getLastErrorNumber(NULL); Fg_getBoardType"},
    {FG_SIM_DESIGN_NOT_LOADED, "FG_SIM_DESIGN_NOT_LOADED", "Design cannot be loaded",
     "the board's hardware design cannot be loaded", kOpeningCalls},
    {FG_SIM_INVALID_HANDLE, "FG_SIM_INVALID_HANDLE", "Handle not open",
     "a handle that is no open inner handle of an applet",
     "the test control functions of grabcore_sim_control.h"},
    {FG_SIM_NO_APPLET_FILE, "FG_SIM_NO_APPLET_FILE", "Applet file not found",
     "<installation>/Hardware Applets/lib<applet>.so is missing or does not load (an error "
     "record of the logger grabcore says why and names the applets there)",
     kOpeningCalls},
    {FG_SIM_NO_APPLET_ENTRY, "FG_SIM_NO_APPLET_ENTRY", "Applet has no Std_entry",
     "the applet library lacks its entry function", kOpeningCalls},
    {FG_SIM_APPLET_NOT_CREATED, "FG_SIM_APPLET_NOT_CREATED", "Applet created no object",
     "the applet's entry answered neither an object nor a failure", kOpeningCalls},
    {FG_SIM_APPLET_WRONG_BOARD, "FG_SIM_APPLET_WRONG_BOARD", "Applet built for another board type",
     "the applet runs on another board type than the board's (Grabmono: TB-1200-CXP12-x1); an "
     "error record of the logger grabcore names both types",
     kOpeningCalls},
    {FG_SIM_UNKNOWN_REGISTER, "FG_SIM_UNKNOWN_REGISTER", "No register of the design at that index",
     "a register index the running design does not have (a DRA_ parameter of Grabmono: an error "
     "record of the applet names it)",
     "the register slots of the board context (through libvexa_hw.so)"},
    {FG_SIM_UNKNOWN_BOARD_CONTEXT, "FG_SIM_UNKNOWN_BOARD_CONTEXT", "Unknown board context",
     "an applet's inner handle was asked for a board context of no open record",
     "Fg_InitHandle, Fg_InitHandleSlaveAware (applets)"},
    {FG_SIM_UNKNOWN_PARAMETER, "FG_SIM_UNKNOWN_PARAMETER", "Unknown parameter",
     "a parameter id or operator path the design does not declare; a status Fg_getStatusEx does "
     "not know",
     "an applet's parameter calls on its inner handle (the applet may hand the code on); "
     "Fg_getStatusEx (through the applet); an error record of the logger grabcore names the "
     "parameter or status and why"},
    {FG_SIM_READ_ONLY, "FG_SIM_READ_ONLY", "Parameter is read-only",
     "a write to a read-only operator", kInnerHandleParameterCalls},
    {FG_SIM_VALUE_OUT_OF_RANGE, "FG_SIM_VALUE_OUT_OF_RANGE", "Value out of range",
     "a value beyond the operator's width, bounds or text capacity", kInnerHandleParameterCalls},
    {FG_SIM_TYPE_NOT_ACCEPTED, "FG_SIM_TYPE_NOT_ACCEPTED", "Type not accepted",
     "a type code the operator or the library's own parameter cannot take (an error record of "
     "the logger grabcore names the codes it takes)",
     kInnerHandleParameterCalls},
    {FG_SIM_NULL_VALUE, "FG_SIM_NULL_VALUE", "Null value pointer", "a null value pointer",
     kInnerHandleParameterCalls},
    {FG_SIM_NOT_HANDED_OUT, "FG_SIM_NOT_HANDED_OUT", "Text not handed out",
     "a text to free that the library did not hand out, or freed already (an error record of the "
     "logger grabcore names the parameter)",
     "Fg_freeParameterStringWithType on an applet's inner handle"},
    {FG_SIM_FILE_NOT_WRITTEN, "FG_SIM_FILE_NOT_WRITTEN", "Configuration not written",
     "no applet runs on the inner handle's board to write its configuration",
     "Fg_saveConfig on an applet's inner handle (Grabmono's FG_DEBUGSAVECONFIG hands it on)"},
    {FG_SIM_UNKNOWN_DMA, "FG_SIM_UNKNOWN_DMA", "Unknown DMA channel",
     "a DMA channel the design lacks",
     "the acquisition calls and Fg_getStatusEx with another DMA channel than 0 (through the "
     "applet)"},
    {FG_SIM_PICTURE_TIMEOUT, "FG_SIM_PICTURE_TIMEOUT", "No picture within the time-out",
     "the picture waited for did not arrive in time, or acquisition is not running",
     "Fg_getLastPicNumberBlockingEx (through the applet)"},
    {0, nullptr, nullptr, nullptr, nullptr},
};

// Linear scan, first match wins. For example, FG_SIM_READ_ONLY gives "Parameter is read-only", and
// code 0 gives "No error" from the first row.
const char* DescribeCode(int32_t code) {
  // The loop stops on the null text, not on the code. The closing row also has code 0, so a code
  // test alone could not find the end.
  for (const OwnCode* row = kOwnCodes; row->text != nullptr; ++row) {
    if (row->code == code) return row->text;
  }
  // Only reached for a code with no own row. A code unknown here too gets the fixed unknown text,
  // so callers never receive null.
  const char* shared = vexa::outside::FrameGrabberCodeText(code);
  return shared != nullptr ? shared : kUnknownCodeText;
}

}  // namespace vexa::grabcore
