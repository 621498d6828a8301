// Writes the installed header of the applet's parameters from the applet's own tables: the id of
// each of its parameters (SdkParameters.cpp) and the value of each entry of its enumerations
// (EnumEntryRecords.cpp), so that the header never differs from what the applet answers.
//
//   MakeParameterHeader <output file>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "EnumEntryRecords.h"
#include "SdkParameters.h"

namespace {

using vexa::wrapper::EnumEntryArray;
using vexa::wrapper::EnumEntryRecord;

constexpr char kHead[] =
    R"(/* grabmono_parameters.h: the acquisition applet Grabmono's own parameters and the values of its
 * enumerations, for the frame-grabber library's parameter calls on a board record opened with
 * Fg_Init("Grabmono", index) (grabcore.h):
 *
 *   uint32_t width = 1024, mode = ATM_SOFTWARE;
 *   Fg_setParameterWithType(grabber, FG_WIDTH, &width, 0, 2);
 *   Fg_setParameterWithType(grabber, FG_AREATRIGGERMODE, &mode, 0, 2);
 *
 * The applet's parameter tree (Fg_getParameterInfo) tells each parameter's type, range and
 * entries. Written by the build from the applet's own tables; C and C++. */
#ifndef GRABMONO_PARAMETERS_H
#define GRABMONO_PARAMETERS_H

/* The ids of the applet's parameters. */
enum GrabmonoParameter {
)";

constexpr char kTail[] = R"(
#endif /* GRABMONO_PARAMETERS_H */
)";

// A text as the body of a C comment: a "*/" in it would end the comment.
std::string CommentText(std::string text) {
  for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) {
    text.replace(at, 2, "* /");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: MakeParameterHeader <output file>\n";
    return 2;
  }
  std::map<std::string, long long> written;
  // Every name once: a name given twice must have one value.
  const auto take = [&written](const std::string& name, long long value) {
    const auto [at, fresh] = written.emplace(name, value);
    if (!fresh && at->second != value) {
      std::cerr << name << " has two values: " << at->second << " and " << value << "\n";
      std::exit(1);
    }
    return fresh;
  };
  std::string text = kHead;
  for (std::size_t i = 0; i < vexa::wrapper::kSdkParameterCount; ++i) {
    const vexa::wrapper::SdkParameter& parameter = vexa::wrapper::kSdkParameters[i];
    if (!take(parameter.name, parameter.id)) continue;
    text += "  " + std::string(parameter.name) + " = " + std::to_string(parameter.id) + ",";
    if (parameter.description[0] != '\0')
      text += " /* " + CommentText(parameter.description) + " */";
    text += "\n";
  }
  text += "};\n";
  text +=
      "\n/* The values of the applet's enumerations, a list for each, with the label its parameter "
      "tree\n"
      " * shows for each value. */\n";
  for (std::size_t list = 0; list < vexa::wrapper::kAllEnumEntryArrayCount; ++list) {
    const EnumEntryArray& entries = *vexa::wrapper::kAllEnumEntryArrays[list];
    std::string body;
    for (std::size_t e = 0; e < entries.count; ++e) {
      const EnumEntryRecord& entry = entries.records[e];
      if (!take(entry.name, entry.value)) continue;
      if (!body.empty()) body += ",\n";
      body += "  " + std::string(entry.name) + " = " + std::to_string(entry.value) + " /* " +
              CommentText(entry.label) + " */";
    }
    if (!body.empty()) text += "enum {\n" + body + "\n};\n";
  }
  text += kTail;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << argv[1] << ": not written\n";
    return 1;
  }
  return 0;
}
