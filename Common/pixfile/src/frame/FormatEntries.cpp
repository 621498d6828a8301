/*
 * Keeps the one entry table in a function-local static, so a filler that runs during another
 * file's static initialization always finds it constructed.
 */
#include "frame/FormatEntries.h"

namespace pixfile {
namespace {

FormatEntries& Table() {
  static FormatEntries table;
  return table;
}

}  // namespace

const FormatEntries& Formats() {
  return Table();
}

// The fill function writes straight into the table that Formats() later hands out read-only.
FormatEntriesFiller::FormatEntriesFiller(void (*fill)(FormatEntries& entries)) {
  fill(Table());
}

}  // namespace pixfile
