// Camera parameter files: a text dump of the values of a camera's GenICam features, written
// from its node map and read back later to set the same values again.
//
// File layout: "# --- GenICam parameter dump", an empty line, then one "Name=value" line per
// feature in the order of the feature tree below "Root" (each selector value is followed by
// the features it selects). Features that cannot be written back (not read-write, commands,
// unsupported kinds, failed reads, strings holding a line break) appear as "# " comment lines.
// The streams are the caller's; lines end with CR LF, and the reader takes LF as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace GenApi {
struct INode;
struct INodeMap;
}  // namespace GenApi

namespace vexa::genicam {

// Reports each feature line that a load tried: its name and whether the value was set.
using ParameterDumpCallback = void (*)(void* context, const char* featureName, bool success);

// The largest camera parameter file a load reads and a save writes.
constexpr std::size_t kMaxParameterFileBytes = 64u << 20;

// What a dump learns of the camera at its register port, to tell a camera that stopped answering
// from one that refuses single features.
struct CameraAnswers {
  // The reads and writes whose value the camera gave so far (a count that only grows): a feature
  // whose read raises it reached the camera.
  std::function<std::uint64_t()> values;
  // The answers of any kind the camera gave so far (its values, refusals, busy or malformed
  // acknowledgements, answers to damaged commands): a feature that failed at the port while it
  // changed was answered. None: the values alone.
  std::function<std::uint64_t()> heard;
  // Reads a register that every camera of its kind answers, whatever its description holds: true
  // when the camera answered in any way. None: no probe.
  std::function<bool()> probe;
};

// Writes the dump of nodeMap, whose register port tells the camera's answers (`camera`). The
// failure of one feature becomes a comment line and never ends the save; only a camera that
// answers nothing does. A feature that fails at the camera's register port while the camera
// answered it (a refusal, a busy or malformed acknowledgement) shows that the camera answers; one
// that failed unanswered is asked after: a feature whose read the camera answered before is read
// again, and while there is none, the probe is asked. Where that gets no answer either, the camera
// stopped answering: the walk ends, and what was written is no dump. (A feature the node map reads
// without the camera, a constant, tells nothing of the camera, whatever the description's order;
// the probe ends the walk at the first unanswered feature rather than after a time-out for every
// feature left.) False without a node map, where the camera stopped answering, and where features
// failed at the port while the camera answered neither a feature nor the probe. Memory that runs
// out throws std::bad_alloc. Read-write selectors are stepped through their values while the text
// is written and set back afterwards (where the camera still answers).
bool SaveParameterDump(std::ostream& out, GenApi::INodeMap* nodeMap, const CameraAnswers& camera);

// Sets every feature named in the dump, in file order. Comment lines and lines without "=" are
// ignored. A feature that is unknown or cannot be set is reported to the callback (optional)
// and skipped, or ends the load with false when stopOnFailure is set. True at the end of the
// stream; false without a node map or after an exception of an unknown kind.
bool LoadParameterDump(std::istream& in, GenApi::INodeMap* nodeMap, bool stopOnFailure,
                       void* context, ParameterDumpCallback callback);

// Sets one feature from its value text as the dump writes it. With skipIfEqual a feature that
// already holds the value is not written. True when the feature now holds the value;
// exceptions of the node map pass to the caller.
bool SetFeatureFromText(GenApi::INode* node, const std::string& text, bool skipIfEqual);

}  // namespace vexa::genicam
