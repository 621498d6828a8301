// Port mapping between the board's physical camera ports and the applet ports (camera inputs
// of the hardware design), packed into one 64-bit value of sixteen 4-bit entries:
//   high half, nibble p (bits 32 + 4p .. 35 + 4p): applet port of physical port p;
//   low half,  nibble a (bits 4a .. 4a + 3):       physical port of applet port a.
// 0xF marks a free entry, so ports 0 to 7 can be expressed.
#pragma once

#include <cstdint>

using PortMapping = uint64_t;

namespace port_mapping {

constexpr PortMapping kIdentity = 0x7654321076543210ULL;
constexpr PortMapping kAllFree = ~PortMapping{0};
constexpr uint32_t kFreeEntry = 0xF;
constexpr uint32_t kEntriesPerHalf = 8;

// The applet port of physical port (port mod 8); kFreeEntry when free.
uint32_t AppletOfPhysical(PortMapping mapping, uint32_t port);

// The physical port of applet port (port mod 8); kFreeEntry when free.
uint32_t PhysicalOfApplet(PortMapping mapping, uint32_t port);

// Pairs physical port with applet port in both halves. Does nothing when mapping is null or a
// port is 8 or more; earlier partners of either port are left as they are.
void SetEntry(PortMapping* mapping, uint32_t physical, uint32_t applet);

// Converts a mask of physical ports (bits 0 to 7) into the mask of their applet ports; ports
// without an entry drop out.
uint32_t PhysicalMaskToApplet(PortMapping mapping, uint32_t portMask);

// Converts a mask of applet ports (bits 0 to 7) into the mask of their physical ports.
uint32_t AppletMaskToPhysical(PortMapping mapping, uint32_t portMask);

}  // namespace port_mapping
