/*
 * Looks a code up in a table that ends with a row of null text. Returns the text of the first
 * matching row, else unknown.
 */
#include "vexa/tools/codes/StatusCodeTable.h"

namespace vexa::tools::codes {

const char* FindStatusText(const StatusCodeRow* table, int32_t code, const char* unknown) noexcept {
  for (const StatusCodeRow* row = table; row->text != nullptr; ++row) {
    if (row->code == code) return row->text;
  }
  return unknown;
}

}  // namespace vexa::tools::codes
