// The parameter-information list: roots, categories, features and their value areas.
#include <gtest/gtest.h>

#include <cstring>

#include "ParameterInfoList.h"

namespace {

using vexa::wrapper::ParameterInfoList;

// The list is built for one port, so only port 0 is in range. A new list has no root there. Adding
// to port 1 or -1 answers null, and nothing is recorded for port 0.
TEST(ParameterInfoList, NewListHasNoRootsAndRefusesPortsOutsideTheRange) {
  ParameterInfoList list(1);
  for (const std::int32_t port : {-1, 0, 1}) EXPECT_EQ(nullptr, list.getRoot(port)) << port;
  EXPECT_EQ(nullptr, list.addCategory(1, nullptr, "A"));
  EXPECT_EQ(nullptr, list.addCategory(-1, nullptr, "A"));
  EXPECT_TRUE(list.nodesOf(0).empty());
}

// Each category without a parent becomes the new root. The older root is reached by prevRoot and
// the newer by nextRoot. Roots have depth 0, no parentLabel and a null name.
TEST(ParameterInfoList, RootsChainNewestFirst) {
  ParameterInfoList list(1);
  ParameterInfoNode* a = list.addCategory(0, nullptr, "A");
  ParameterInfoNode* b = list.addCategory(0, nullptr, "B");
  EXPECT_EQ(b, list.getRoot(0));
  EXPECT_EQ(a, b->prevRoot);
  EXPECT_EQ(b, a->nextRoot);
  EXPECT_EQ(nullptr, a->prevRoot);
  EXPECT_EQ(nullptr, b->nextRoot);
  EXPECT_EQ(0, a->depth);
  EXPECT_EQ(nullptr, a->parentLabel);
  EXPECT_STREQ("B", b->label);
  EXPECT_EQ(nullptr, b->name);
}

// Depth is the parent's depth plus one, and parentLabel is the parent's label. A feature node
// cannot take a category, so that add answers null.
TEST(ParameterInfoList, CategoriesNestWithDepthAndParentLabel) {
  ParameterInfoList list(1);
  ParameterInfoNode* root = list.addCategory(0, nullptr, "CoaXPress");
  ParameterInfoNode* child = list.addCategory(0, root, "Link");
  ParameterInfoNode* grandChild = list.addCategory(0, child, "Power");
  EXPECT_EQ(1, child->depth);
  EXPECT_STREQ("CoaXPress", child->parentLabel);
  EXPECT_EQ(2, grandChild->depth);
  EXPECT_STREQ("Link", grandChild->parentLabel);
  ParameterInfoNode* feature =
      list.addUInt32(root, "Width", "FG_WIDTH", 1, 100, 1, 7, 1, 1, "pixel", 100, 0);
  EXPECT_EQ(nullptr, list.addCategory(0, feature, "below a feature"));
}

// Children sit in the parent's array in the order added, each with childIndex equal to its slot.
// nextChildIndex ends at the child count, here 3.
TEST(ParameterInfoList, ChildrenKeepTheirOrderAndIndices) {
  ParameterInfoList list(1);
  ParameterInfoNode* root = list.addCategory(0, nullptr, "Root");
  ParameterInfoNode* children[3];
  for (int i = 0; i < 3; ++i) {
    children[i] = list.addInt32(root, "L", "N", -1, 1, 1, 7, 1, 1, nullptr, i, 0);
  }
  ASSERT_EQ(3, root->value.category.childCount);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i, children[i]->childIndex);
    EXPECT_EQ(children[i], root->value.category.children[i]);
  }
  EXPECT_EQ(3, root->value.category.nextChildIndex);
}

// A feature needs a parent: both adds answer null, and nodesOf(0) holds only the root, one node.
TEST(ParameterInfoList, FeatureWithoutParentIsRefusedAndNotKept) {
  ParameterInfoList list(1);
  list.addCategory(0, nullptr, "Root");
  EXPECT_EQ(nullptr, list.addUInt64(nullptr, "L", "N", 0, 1, 1, 7, 1, 1, nullptr, 1, 0));
  EXPECT_EQ(nullptr, list.addString(nullptr, "L", "N", "t", 7, 1, 1, nullptr, 1, 0));
  EXPECT_EQ(1u, list.nodesOf(0).size());
}

// Value areas are checked by raw byte offset inside the node. For example, the Int64 node keeps
// min -5 at 40, max 5 at 48 and increment 2 at 56. The double array's 1 sits at 56 and its min at
// 64.
TEST(ParameterInfoList, ValueAreasStandAtTheirOffsets) {
  ParameterInfoList list(1);
  ParameterInfoNode* root = list.addCategory(0, nullptr, "Root");
  const auto bytes = [](const ParameterInfoNode* node, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(node) + offset;
  };
  // memcpy reads the value rather than casting the node pointer, so nothing is read through a
  // pointer of another type or alignment.
  const auto read = [&](const ParameterInfoNode* node, std::size_t offset, auto sample) {
    decltype(sample) value;
    std::memcpy(&value, bytes(node, offset), sizeof value);
    return value;
  };

  ParameterInfoNode* array =
      list.addDoubleArray(root, "Gain", "FG_GAIN", 1, -100000.0, 100000.0, 7, 1, 1, "", 5, 0);
  EXPECT_EQ(8, array->kind);
  EXPECT_EQ(1u, read(array, 56, std::uint32_t{}));
  EXPECT_EQ(0u, read(array, 60, std::uint32_t{}));
  EXPECT_EQ(-100000.0, read(array, 64, double{}));

  ParameterInfoNode* wide = list.addInt64(root, "L", "N", -5, 5, 2, 7, 2, 1, "us", 6, 0);
  EXPECT_EQ(12, wide->kind);
  EXPECT_EQ(-5, read(wide, 40, std::int64_t{}));
  EXPECT_EQ(5, read(wide, 48, std::int64_t{}));
  EXPECT_EQ(2, read(wide, 56, std::int64_t{}));
  EXPECT_STREQ("us", wide->unit);

  ParameterInfoNode* real = list.addDouble(root, "L", "N", 0.5, 9.5, 0.25, 7, 1, 1, nullptr, 7, 0);
  EXPECT_EQ(6, real->kind);
  EXPECT_EQ(9.5, read(real, 48, double{}));
  EXPECT_EQ(nullptr, real->unit);

  ParameterInfoNode* narrow = list.addUInt32(root, "L", "N", 1, 8, 1, 5, 2, 0, nullptr, 8, 0);
  EXPECT_EQ(1, narrow->kind);
  EXPECT_EQ(8u, read(narrow, 44, std::uint32_t{}));
  EXPECT_EQ(0u, read(narrow, 52, std::uint32_t{}));
  // Argument order of the integer adders, traced by this node: min, max, increment, access (5),
  // level (2), listed (0), unit, id (8).
  EXPECT_EQ(5u, narrow->access);
  EXPECT_EQ(2u, narrow->level);
  EXPECT_EQ(0u, narrow->listed);
  EXPECT_EQ(8, narrow->id);
}

// An enumeration of count 5 keeps empty slots null and 0. A second set at slot 4 replaces label
// and name. Slot 5 is beyond the count yet still answers 0, and the count stays 5.
TEST(ParameterInfoList, EnumerationEntriesNotSetStayEmpty) {
  ParameterInfoList list(1);
  ParameterInfoNode* root = list.addCategory(0, nullptr, "Root");
  ParameterInfoNode* node =
      list.addEnumeration(root, "Format", "FG_FORMAT", 5, 7, 1, 1, nullptr, 200368, 0);
  EXPECT_EQ(0, list.setEnumEntry(node, 0, "Mono8", 257, "Mono8"));
  EXPECT_EQ(0, list.setEnumEntry(node, 4, "Yes", 1, nullptr));
  EXPECT_EQ(0, list.setEnumEntry(node, 4, "No", 0, "FG_NO"));  // replaces
  EXPECT_EQ(0, list.setEnumEntry(node, 5, "Outside", 9, nullptr));
  const ParameterInfoEnumeration& entries = node->value.enumeration;
  EXPECT_EQ(5, entries.count);
  EXPECT_STREQ("Mono8", entries.labels[0]);
  EXPECT_EQ(257, entries.values[0]);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(nullptr, entries.labels[i]);
    EXPECT_EQ(nullptr, entries.names[i]);
    EXPECT_EQ(0, entries.values[i]);
  }
  EXPECT_STREQ("No", entries.labels[4]);
  EXPECT_STREQ("FG_NO", entries.names[4]);
}

// The string node holds its own copy of the text (a different pointer), and a null text stays
// null.
TEST(ParameterInfoList, StringCopiesItsText) {
  ParameterInfoList list(1);
  ParameterInfoNode* root = list.addCategory(0, nullptr, "Root");
  const char text[] = "*.mcf";
  ParameterInfoNode* withText =
      list.addString(root, "File", "FG_FILE", text, 7, 1, 1, nullptr, 1, 0);
  ParameterInfoNode* without =
      list.addString(root, "File", "FG_FILE", nullptr, 7, 1, 1, nullptr, 2, 0);
  EXPECT_STREQ("*.mcf", withText->value.string.text);
  EXPECT_NE(text, withText->value.string.text);
  EXPECT_EQ(nullptr, without->value.string.text);
}

// clearPort empties only its port: port 1's root survives. Clearing the same port again, or port 7
// outside the range, is accepted.
TEST(ParameterInfoList, ClearPortForgetsEverythingAndIsRepeatable) {
  ParameterInfoList list(2);
  ParameterInfoNode* root = list.addCategory(0, nullptr, "Root");
  list.addEnumeration(root, "E", "N", 2, 7, 1, 1, "u", 1, 0);
  list.addCategory(1, nullptr, "Other");
  list.clearPort(0);
  EXPECT_EQ(nullptr, list.getRoot(0));
  EXPECT_TRUE(list.nodesOf(0).empty());
  list.clearPort(0);
  list.clearPort(7);
  EXPECT_STREQ("Other", list.getRoot(1)->label);
}

}  // namespace
