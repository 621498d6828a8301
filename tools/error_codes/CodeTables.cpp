/*
 * Builds, for each library, the table of its error codes that the error-code tool presents: each
 * code with its name, text, meaning and calls, plus the library's description, headers and call
 * groups. Source tables are walked up to a sentinel row whose text or name is null. AddRow keeps
 * the first row of each code. Ordered then sorts each table downward from 0. The hardware shim's
 * table is assembled from its export list instead of from a source table.
 */
#include "CodeTables.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "AppletCodeTable.h"
#include "ErrorTable.h"
#include "ErrorTexts.h"
#include "LogFrontCodes.h"
#include "frame/ResultCodes.h"
#include "outside/FrameGrabberCodes.h"
#include "vexa_hw/ExportList.h"

namespace vexa::error_codes {
namespace {

using tools::codes::StatusCodeRow;

// Adds a row unless the code has one already (the first row of a code is the one a lookup finds).
void AddRow(std::vector<CodeRow>& rows, const CodeRow& row) {
  // A linear search over the rows kept so far, so a later duplicate of a code is dropped and the
  // earlier row's text stands.
  const bool present = std::any_of(rows.begin(), rows.end(),
                                   [&row](const CodeRow& other) { return other.code == row.code; });
  if (!present) rows.push_back(row);
}

// 0 first, then the codes from the one nearest to 0 on.
std::vector<CodeRow> Ordered(std::vector<CodeRow> rows) {
  // The sort is by code descending: {-2, 0, -1} becomes {0, -1, -2}. Being stable, it keeps rows
  // with equal codes in their input order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CodeRow& a, const CodeRow& b) { return a.code > b.code; });
  return rows;
}

std::vector<CodeRow> RowsOf(const StatusCodeRow* table) {
  std::vector<CodeRow> rows;
  // The table must end with a row whose text is null, or the walk runs past its end.
  for (const StatusCodeRow* row = table; row->text != nullptr; ++row) {
    AddRow(rows, {row->code, row->name, row->text, row->meaning, row->calls});
  }
  return Ordered(std::move(rows));
}

std::vector<CallGroup> GroupsOf(const tools::codes::CallGroup* groups) {
  std::vector<CallGroup> named;
  for (const tools::codes::CallGroup* group = groups; group->name != nullptr; ++group) {
    CallGroup entry{group->name, {}};
    std::istringstream calls(group->calls);
    // The calls of a group are one string of names separated by whitespace. For example, "A B  C"
    // gives the three entries A, B and C.
    for (std::string call; calls >> call;) entry.calls.push_back(call);
    named.push_back(std::move(entry));
  }
  return named;
}

std::vector<CodeRow> GrabcoreRows() {
  std::vector<CodeRow> rows;
  // The grabcore list ends with a row whose text is null, like the other tables.
  for (const grabcore::OwnCode* row = grabcore::kOwnCodes; row->text != nullptr; ++row) {
    AddRow(rows, {row->code, row->name, row->text, row->meaning, row->calls});
  }
  return Ordered(std::move(rows));
}

// The hardware shim's codes come from its export list: the answer of each export without a record
// or a service (forwarded results are the board context's own).
std::vector<CodeRow> HardwareShimRows() {
  // The string is built once and is static, so the c_str pointer stored in the -2130 row stays
  // valid for as long as the returned rows are used.
  static const std::string notAvailableCalls = [] {
    std::string names;
    auto add = [&names](const char* name) {
      // Joins the names with ", " and puts no separator before the first name.
      names += (names.empty() ? "" : ", ") + std::string(name);
    };
// Each X-macro expands to one test per export. A forwarding export is listed when its fallback is
// -2130, and a constant export when its value is -2130. Exports of the third kind expand to
// nothing and are covered by the hand-written names below.
#define VEXA_HW_ADD_FORWARD(ordinal, name, kind, offset, fallback) \
  if ((fallback) == -2130) add(#name);
#define VEXA_HW_ADD_CONSTANT(ordinal, name, kind, value) \
  if ((value) == -2130) add(#name);
#define VEXA_HW_ADD_OWN(ordinal, name)
    // The list macro applies the matching macro above to each export. The three macros are
    // undefined right after, so they stay local to this expansion.
    VEXA_HW_EXPORTS(VEXA_HW_ADD_FORWARD, VEXA_HW_ADD_CONSTANT, VEXA_HW_ADD_OWN)
#undef VEXA_HW_ADD_FORWARD
#undef VEXA_HW_ADD_CONSTANT
#undef VEXA_HW_ADD_OWN
    // The exports written out by hand answer it as well (Trampolines.S).
    for (const char* own : {"VexaRegisterWrite", "VexaRegisterRead", "VexaGetBufferStatus",
                            "VexaGetBoardInfoInt", "VexaHwOrdinal49"}) {
      // These names are appended after those taken from the export list, so they come last in the
      // joined string.
      add(own);
    }
    return names;
  }();
  // The rows are given as 0, -2130 and -1, and Ordered turns them into 0, -1, -2130.
  return Ordered({
      {0, nullptr, "No error", "success, or the board context's own result", "every export"},
      {-2130, nullptr, outside::FrameGrabberCodeText(-2130),
       "a null board context record, or a record without the service (an empty slot); the "
       "exports that answer it without a record are fixed answers",
       notAvailableCalls.c_str()},
      {-1, nullptr, outside::FrameGrabberCodeText(-1),
       "no DMA tag: a null record, or a record without the service", "VexaGetDmaTag"},
  });
}

}  // namespace

// Returns six libraries in a fixed order. Where a library has no exports file, call groups or
// aliases, the entry holds nullptr or an empty list for that field. Each call rebuilds the tables
// from their sources, except the hardware shim's cached list of calls.
std::vector<LibraryCodes> AllLibraryCodes() {
  return {
      {"Camera-control library",
       "`libgenicam.so`, header `vexa_genicam.h`. `Vgc_getErrorDescription(code)` gives the text "
       "of each code. The forwarder `libvexa_genicam.so` answers the same codes with the same "
       "texts, its own (-1991, -40019, -40020) among them, also while it cannot load "
       "`libgenicam.so`. `Vgc_CxpConnect` and `Vgc_CxpDisconnect` answer as `Vgc_LinkConnect` "
       "and `Vgc_LinkDisconnect`, which they are. A call that reaches the board passes on a "
       "status the board's HAL refused an access with, where the HAL gave one. The calls that "
       "reach a camera answer its final answer as the top of `vexa_genicam.h` says; a feature "
       "call answers -1999 for any failed camera access.",
       {"genicam"},
       {"vexa_genicam.h"},
       RowsOf(genicam::ErrorDescriptionTable),
       "Runtime/vexa_genicam/genicam.exports",
       GroupsOf(genicam::kCallGroups),
       {{"Vgc_CxpConnect", "Vgc_LinkConnect"}, {"Vgc_CxpDisconnect", "Vgc_LinkDisconnect"}}},
      {"Frame-grabber library",
       "`libgrabcore.so` (the simulated library), header `grabcore.h`. "
       "`getErrorDescription(code)`, "
       "`Fg_getErrorDescription(record, code)` and `Fg_getLastErrorDescription(record)` give the "
       "text of each code below and of each code of the applet (next section). On a record opened "
       "with an applet, the calls answer the applet's codes.",
       {},
       {"grabcore.h"},
       GrabcoreRows(),
       nullptr,
       {},
       {}},
      {"Acquisition applet Grabmono",
       "`libGrabmono.so`, reached through the frame-grabber library's calls on a record opened "
       "with `Fg_Init(\"Grabmono\", index)`; `Fg_getLastErrorNumber(record)` gives the code of "
       "the last failed call. The texts are the frame-grabber library's (`getErrorDescription`). "
       "Besides these codes the applet hands on what the frame-grabber library answered it "
       "(`Fg_AcquireEx` and the other acquisition calls, and a parameter whose design operator "
       "the library refused).",
       {"Grabmono"},
       {},
       RowsOf(wrapper::kAppletCodeTable),
       nullptr,
       {},
       {}},
      {"Image-file library",
       "`libpixfilert.so`, header `pixfile/pixfilert.h`, which names each code. "
       "`IoGetErrorDescription(code)` gives the text of each code. Besides these, `IoWriteRaw`, "
       "`IoWriteRawW` and `IoSaveImageExt` of a `.raw` file answer the system's error number "
       "negated where the file cannot be opened or closed: -2 (`ENOENT`, a folder that is "
       "missing), -13 (`EACCES`, a folder that may not be written), -21 (`EISDIR`, a path that "
       "names a folder), -28 (`ENOSPC`, a full disk) and the others of `errno.h`, whose text "
       "`IoGetErrorDescription` gives too. The close and free calls (`IoCloseSeq`, `IoCloseAVI`, "
       "`IoCloseBmp`, `IoFreeImage`, `AIoFreeImage`, `IoFreeRaw`, `IoFreeTiff`) answer 0 for a "
       "null handle: there is nothing to free.",
       {"pixfilert"},
       {"pixfile/pixfilert.h"},
       RowsOf(pixfile::kResultCodes),
       nullptr,
       {},
       {}},
      {"Logging-library front",
       "`libvexa_log.so`, header `vexa_log.h`. `VexaLog_GetErrorDescription(code)` gives the text "
       "of each code; every other result is the logging library's own.",
       {},
       {"vexa_log.h"},
       RowsOf(core::plex::kLogFrontCodes),
       nullptr,
       {},
       {}},
      {"Hardware shim",
       "`libvexa_hw.so`, headers `vexa_hw/vexa_hw.h` and `vexa_hw/ExportList.h`, called by "
       "hardware applets. Each export answers the result of the board context's function it "
       "forwards to; without a record or a function it answers the codes below, whose texts the "
       "frame-grabber library gives (`getErrorDescription`).",
       {},
       {"vexa_hw/vexa_hw.h", "vexa_hw/ExportList.h"},
       HardwareShimRows(),
       nullptr,
       {},
       {}},
  };
}

}  // namespace vexa::error_codes
