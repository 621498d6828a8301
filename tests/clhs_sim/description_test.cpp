// The camera's GenICam description, read from camera memory where its manifest points, as
// an independent GenICam implementation understands it.
#include <arv.h>

#include "ClhsSimBoard.h"

using namespace clhs_sim_test;

namespace {

// Reads camera memory of board 0, channel 0 through the simulator's control function, so no X-Core
// needs releasing first; a nonzero return only records a failure, and the buffer is still
// returned.
Bytes Peek(uint64_t address, uint32_t length) {
  Bytes bytes(length);
  EXPECT_EQ(0, VexaSimClhsPeekCamera(0, 0, address, bytes.data(), length));
  return bytes;
}

// Joins two 32-bit words from Big32 into one 64-bit value, with the word at `at` as the high half;
// e.g. words 0x1 and 0x2 give 0x100000002.
uint64_t Big64(const Bytes& b, size_t at) {
  return uint64_t{Big32(b, at)} << 32 | Big32(b, at + 4);
}

TEST(ClhsDescription, ManifestEntryLeadsToADescriptionWithTheCameraFeatures) {
  ClhsSimBoard board;
  const uint64_t manifest = Big64(Peek(0x1D0, 8), 0);
  const Bytes entry = Peek(manifest, 8 + 64);
  // The manifest's first 64-bit word must read 1; the entry after it gives the description's
  // address at byte 16 and its size at byte 24.
  ASSERT_EQ(1u, Big64(entry, 0));
  const Bytes xml = Peek(Big64(entry, 16), static_cast<uint32_t>(Big64(entry, 24)));

  // Aravis gets the whole description as one buffer; a null result means it could not build a node
  // tree from it.
  ArvGc* gc = arv_gc_new(nullptr, xml.data(), xml.size());
  ASSERT_NE(nullptr, gc);
  const struct {
    const char* name;
    GType type;
  } features[] = {{"Width", ARV_TYPE_GC_INT_REG_NODE},
                  {"Height", ARV_TYPE_GC_INT_REG_NODE},
                  {"DeviceLinkConfiguration", ARV_TYPE_GC_INT_REG_NODE},
                  {"DeviceVendorName", ARV_TYPE_GC_STRING_REG_NODE},
                  {"DeviceUserID", ARV_TYPE_GC_STRING_REG_NODE},
                  {"Root", ARV_TYPE_GC_CATEGORY}};
  for (const auto& feature : features) {
    ArvGcNode* node = arv_gc_get_node(gc, feature.name);
    ASSERT_NE(nullptr, node) << feature.name;
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(node, feature.type)) << feature.name;
  }
  g_object_unref(gc);
}

}  // namespace
