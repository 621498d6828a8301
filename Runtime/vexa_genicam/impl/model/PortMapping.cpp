/*
 * Reads and writes the 4-bit entries of a packed port mapping. Nibble and SetNibble address one
 * entry by its bit shift, the lookups pick the high or low half, and MapMask translates each set
 * port bit through one half.
 */
#include "model/PortMapping.h"

namespace port_mapping {
namespace {

constexpr uint32_t kHighHalfShift = 32;

uint32_t Nibble(PortMapping mapping, uint32_t shift) {
  return static_cast<uint32_t>(mapping >> shift) & kFreeEntry;
}

// Clears the four bits first; SetEntry(m, 1, 3) puts 3 in bits 36 to 39 and 1 in bits 12 to 15.
void SetNibble(PortMapping* mapping, uint32_t shift, uint32_t value) {
  *mapping = (*mapping & ~(PortMapping{kFreeEntry} << shift)) | (PortMapping{value} << shift);
}

uint32_t MapMask(PortMapping mapping, uint32_t portMask, uint32_t halfShift) {
  uint32_t result = 0;
  for (uint32_t port = 0; port < kEntriesPerHalf; ++port) {
    if ((portMask & (1u << port)) == 0) continue;
    const uint32_t partner = Nibble(mapping, halfShift + 4 * port);
    // A free partner (0xF) is skipped, so that port drops out of the result.
    if (partner < kEntriesPerHalf) result |= 1u << partner;
  }
  return result;
}

}  // namespace

uint32_t AppletOfPhysical(PortMapping mapping, uint32_t port) {
  return Nibble(mapping, kHighHalfShift + 4 * (port % kEntriesPerHalf));
}

uint32_t PhysicalOfApplet(PortMapping mapping, uint32_t port) {
  return Nibble(mapping, 4 * (port % kEntriesPerHalf));
}

void SetEntry(PortMapping* mapping, uint32_t physical, uint32_t applet) {
  if (mapping == nullptr || physical >= kEntriesPerHalf || applet >= kEntriesPerHalf) return;
  SetNibble(mapping, kHighHalfShift + 4 * physical, applet);
  SetNibble(mapping, 4 * applet, physical);
}

uint32_t PhysicalMaskToApplet(PortMapping mapping, uint32_t portMask) {
  return MapMask(mapping, portMask, kHighHalfShift);
}

uint32_t AppletMaskToPhysical(PortMapping mapping, uint32_t portMask) {
  return MapMask(mapping, portMask, 0);
}

}  // namespace port_mapping
