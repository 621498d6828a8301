// The hardware-applet runtime (kelrt) as the acquisition applet imports it: by ordinal. Linux has
// no export ordinals, so each ordinal the applet uses maps to the runtime's export name here; the
// applet binds through this table and the kelrt stand-in exports these names.
#pragma once

#include <cstdint>

extern "C" {
// One event of an opened hardware design, as kelrt answers it for an event index.
struct KelEventRecord {
  intptr_t id;       // the design's own id of the event
  const char* name;  // NUL-terminated event name; owned by the design
  int32_t kind;      // 1 for events the applet reports; other kinds are not its own
};
}

namespace vexa::outside {

struct KelrtOrdinal {
  int ordinal;
  const char* name;
};

// Every kelrt ordinal the applet imports, with the export it stands for.
inline constexpr KelrtOrdinal kKelrtOrdinals[] = {
    {37,
     "KelLoadKelFileWithTypeEx"},     // open a hardware image from a file (path, board type, flags)
    {38, "KelUnloadKelFile"},         // release a hardware image
    {42, "KelGetNrOfRegister"},       // number of design registers
    {43, "KelGetRegisterName"},       // register name by number, 1 to the count
    {45, "KelGetRegisterByName"},     // register index (its address) by name, 0 for none
    {46, "KelGetRegisterBitRange"},   // register width in bits by index
    {49, "KelGetRegisterDirection"},  // 0 read only, 2 write only, else read and written
    {143, "KelLoadDesignFromBuffer"},  // open a hardware image from memory (data, length, flags)
    {150, "KelGetEvent"},              // event record by index, null past the last
};

// The export name of a kelrt ordinal, or null for an ordinal the applet does not import.
constexpr const char* KelrtExportName(int ordinal) {
  for (const KelrtOrdinal& entry : kKelrtOrdinals) {
    if (entry.ordinal == ordinal) return entry.name;
  }
  return nullptr;
}

}  // namespace vexa::outside
