// The applet's parameter description XML as grabcore hands it out: its buffer protocol, the
// golden text of the default applet, and what two GenICam implementations make of it (aravis,
// written by others, and the project's own engine): every feature of every category is a node
// of the kind the tree gives, with the tree's limits and enumeration entries.
#include <GenApi/GenApi.h>
#include <arv.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "grabcore.h"
#include "outside/ParameterInfoNode.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {
namespace {

using namespace GenApi;

// What a feature of the description must be, taken from the applet's tree.
struct ExpectedFeature {
  // Selects which of the fields below are filled: min, max and inc for UInt32, minimum and maximum
  // for Double, entries for Enumeration, and none for String.
  std::int32_t kind = 0;
  // An inc of 0 makes both engine tests skip the increment check, since only a non-zero inc is
  // compared.
  std::int64_t min = 0, max = 0, inc = 0;
  // These bounds are stored already passed through Written, so they match what a parser reads back
  // from the description's text.
  double minimum = 0, maximum = 0;
  // Entry name to entry value; if a name repeats, the later value overwrites the earlier one.
  std::map<std::string, std::int64_t> entries;
};

// A double as the description writes it: at most 12 significant digits.
double Written(double value) {
  char text[64];
  // %.12g keeps 12 significant digits. For example, 1.0/3 becomes "0.333333333333", which reads
  // back as a double that differs from 1.0/3. Rounding the tree's value the same way lets
  // EXPECT_DOUBLE_EQ compare it with the parsed value.
  std::snprintf(text, sizeof text, "%.12g", value);
  return std::strtod(text, nullptr);
}

// Every feature of the tree that the description holds, by name.
void Collect(const ParameterInfoNode& category, std::map<std::string, ExpectedFeature>* features) {
  // A category without a children array adds nothing, and childCount is not read in that case.
  if (category.value.category.children == nullptr) return;
  for (std::int32_t i = 0; i < category.value.category.childCount; ++i) {
    const ParameterInfoNode& node = *category.value.category.children[i];
    // Subcategories are walked but not stored themselves, so only leaf features end up in the map.
    if (node.kind == kParameterInfoCategory) {
      Collect(node, features);
      continue;
    }
    // The label tested is that of the immediate category. Features directly under "Direct Register
    // Access" are dropped, but a subcategory below it is checked against its own label. Nodes with
    // listed == 0 are also dropped.
    if (std::strcmp(category.label, "Direct Register Access") == 0 || node.listed == 0) continue;
    ExpectedFeature feature;
    feature.kind = node.kind;
    switch (node.kind) {
      case kParameterInfoUInt32:
        feature.min = node.value.int32Range.min;
        feature.max = node.value.int32Range.max;
        feature.inc = node.value.int32Range.increment;
        break;
      case kParameterInfoDouble:
        feature.minimum = Written(node.value.doubleRange.min);
        feature.maximum = Written(node.value.doubleRange.max);
        break;
      case kParameterInfoEnumeration:
        for (std::int32_t e = 0; e < node.value.enumeration.count; ++e) {
          feature.entries[node.value.enumeration.names[e]] = node.value.enumeration.values[e];
        }
        break;
      case kParameterInfoString:
        break;
      default:
        // Kinds other than the four above are never stored. The feature counts compared later
        // therefore cover only these kinds.
        continue;
    }
    (*features)[node.name] = feature;
  }
}

// SetUp opens the applet on board 0 and gathers expected_ from every root of its parameter tree.
// xml() fetches the description text that the tests compare against expected_.
class DescriptionXml : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree as built: the start-up defaults, which move bounds that follow other
    // parameters, are left out (flags bit 0).
    record_ = Fg_InitEx("Grabmono", 0, 1);
    // With no record yet, the process-wide last error is read by passing nullptr. The ASSERT ends
    // the test before Collect runs.
    ASSERT_NE(nullptr, record_) << Fg_getLastErrorNumber(nullptr);
    // The roots form a list linked through prevRoot, starting from the one that
    // Fg_getParameterInfo returns. Each root is collected into the same map.
    for (auto* root = reinterpret_cast<const ParameterInfoNode*>(Fg_getParameterInfo(record_, 0));
         root != nullptr; root = root->prevRoot) {
      Collect(*root, &expected_);
    }
  }
  void TearDown() override {
    // Only a successful Fg_InitEx is freed; a non-zero result from the free fails the test.
    if (record_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(record_));
    }
  }

  // Uses the two-call protocol. A size query with a null buffer reports the needed size, and the
  // second call fills the string.
  std::string xml() {
    std::uint64_t size = 0;
    EXPECT_EQ(0, Fg_getParameterInfoXML(record_, 0, nullptr, &size));
    std::string text(size, '\0');
    EXPECT_EQ(0, Fg_getParameterInfoXML(record_, 0, &text[0], &size));
    // The reported size counts the terminating NUL, which is dropped here. For example, a size of
    // 5001 gives 5000 characters, and a size of 0 leaves the text empty.
    text.resize(size > 0 ? size - 1 : 0);
    return text;
  }

  Fg_Struct* record_ = nullptr;
  // Filled once in SetUp and read by the two engine tests.
  std::map<std::string, ExpectedFeature> expected_;
};

TEST_F(DescriptionXml, BufferProtocol) {
  std::uint64_t size = 0;
  ASSERT_EQ(0, Fg_getParameterInfoXML(record_, 0, nullptr, &size));
  const std::uint64_t needed = size;
  // Requiring more than 1000 bytes keeps the cases below meaningful: needed - 1 is a real short
  // capacity, and a capacity of 100 is below needed.
  ASSERT_GT(needed, 1000u);
  struct Case {
    const char* name;
    std::int32_t port;
    std::uint64_t capacity;
    bool withBuffer;
    std::int32_t result;
    std::uint64_t sizeAfter;
  };
  // Expected outcomes, case by case. Success writes needed back into the size, and a short
  // capacity (-500) leaves the size as given. A zero capacity with a buffer gets -500 even on port
  // 1, yet capacity 100, also short, on port 1 gets -2075. So zero is refused before the port is
  // looked at, and the port before the size comparison.
  const Case cases[] = {
      {"size query", 0, 0, false, 0, needed},
      {"exact capacity", 0, needed, true, 0, needed},
      {"larger capacity, zero-filled", 0, needed + 1000, true, 0, needed},
      {"capacity of the length", 0, needed - 1, true, -500, needed - 1},
      {"capacity 0", 0, 0, true, -500, 0},
      {"capacity 0 before the port test", 1, 0, true, -500, 0},
      {"port 1", 1, 100, true, -2075, 100},
      {"port 1 size query", 1, 7, false, -2075, 7},
      {"port -1", -1, 0, false, -2075, 0},
  };
  const std::string text = xml();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer has 8 sentinel bytes of 'x' beyond the capacity, so any write past the capacity
    // shows. In the size-query cases the buffer is not passed at all.
    std::vector<char> buffer(c.capacity + 8, 'x');
    // Carries the capacity in and the reported size out.
    std::uint64_t inOut = c.capacity;
    EXPECT_EQ(c.result, Fg_getParameterInfoXML(record_, c.port,
                                               c.withBuffer ? buffer.data() : nullptr, &inOut));
    // Every call, successful or not, also leaves its result as the record's last error.
    EXPECT_EQ(c.result, Fg_getLastErrorNumber(record_));
    EXPECT_EQ(c.sizeAfter, inOut);
    if (c.withBuffer && c.result == 0) {
      EXPECT_EQ(text, std::string(buffer.data(), text.size()));
      // Bytes from the text's end up to the capacity must be NUL. With the exact capacity this is
      // only the terminator; with the larger capacity it also covers the 1000 extra bytes.
      for (std::uint64_t i = text.size(); i < c.capacity; ++i) ASSERT_EQ('\0', buffer[i]) << i;
      // buffer[capacity] is the first sentinel byte, which exists because of the +8.
      EXPECT_EQ('x', buffer[c.capacity]) << "nothing beyond the capacity";
    } else if (c.withBuffer) {
      // A failed call leaves the whole buffer untouched, sentinels included.
      EXPECT_EQ(std::string(buffer.size(), 'x'), std::string(buffer.data(), buffer.size()));
    }
  }
  // A null size pointer gives -2070 even on port 0 without a buffer.
  EXPECT_EQ(-2070, Fg_getParameterInfoXML(record_, 0, nullptr, nullptr));
  EXPECT_EQ(-2070, Fg_getLastErrorNumber(record_));
}

TEST_F(DescriptionXml, DefaultAppletGivesTheGoldenText) {
  // The golden file's path is built from the VEXA_SOURCE_DIR environment variable.
  const std::string golden = vexa_test::ReadTextFile(
      std::string(std::getenv("VEXA_SOURCE_DIR")) + "/tests/applet/files/Grabmono.description.xml");
  // An empty golden text stops the test before the comparison.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(golden, xml());
  EXPECT_EQ(xml(), xml()) << "built afresh, the same each time";
}

TEST_F(DescriptionXml, XmllintAcceptsIt) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "description.xml", xml());
  // xmllint --noout only parses, so exit status 0 means the text is well-formed XML. The path is
  // single-quoted to survive spaces.
  EXPECT_EQ(
      0, std::system(("/usr/bin/xmllint --noout '" + (folder / "description.xml") + "'").c_str()));
}

// Every pFeature of every category below Root, depth first.
void CategoryFeatures(ArvGc* gc, const std::string& category, std::set<std::string>* seen,
                      std::vector<std::string>* features) {
  ArvGcNode* node = arv_gc_get_node(gc, category.c_str());
  // An ASSERT in this void helper returns from this call only. The caller goes on with the
  // features gathered so far, and the size checks then report the shortfall.
  ASSERT_TRUE(node != nullptr && ARV_IS_GC_CATEGORY(node)) << category;
  for (const GSList* item = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); item != nullptr;
       item = item->next) {
    const std::string name = static_cast<const char*>(item->data);
    ArvGcNode* feature = arv_gc_get_node(gc, name.c_str());
    ASSERT_NE(nullptr, feature) << name;
    if (ARV_IS_GC_CATEGORY(feature)) {
      // seen, which starts with Root, makes a category listed under several parents be walked
      // once, so its features are not pushed twice.
      if (seen->insert(name).second) CategoryFeatures(gc, name, seen, features);
    } else {
      // A non-category feature listed in two categories is pushed twice. The distinct count
      // checked at 199 catches this.
      features->push_back(name);
    }
  }
}

TEST_F(DescriptionXml, AravisFindsEveryFeatureWithTheTreesLimitsAndEntries) {
  const std::string text = xml();
  GError* error = nullptr;
  // Aravis needs a device to bind the genicam document to; a fake device serves.
  ArvDevice* device = arv_fake_device_new("APPLET0", &error);
  ASSERT_NE(nullptr, device);
  ArvGc* gc = arv_gc_new(device, text.data(), text.size());
  ASSERT_NE(nullptr, gc);
  std::set<std::string> seen{"Root"};
  std::vector<std::string> features;
  CategoryFeatures(gc, "Root", &seen, &features);
  EXPECT_EQ(expected_.size(), features.size());
  // Equal total and distinct counts, together with every name being found in expected_, mean the
  // names match expected_ exactly.
  EXPECT_EQ(expected_.size(), std::set<std::string>(features.begin(), features.end()).size());
  for (const std::string& name : features) {
    SCOPED_TRACE(name);
    const auto expected = expected_.find(name);
    ASSERT_NE(expected_.end(), expected);
    const ExpectedFeature& feature = expected->second;
    ArvGcNode* node = arv_gc_get_node(gc, name.c_str());
    switch (feature.kind) {
      case kParameterInfoUInt32: {
        ASSERT_TRUE(ARV_IS_GC_INTEGER(node));
        // One GError is shared by all getters of this feature and checked once after the switch.
        EXPECT_EQ(feature.min, arv_gc_integer_get_min(ARV_GC_INTEGER(node), &error));
        EXPECT_EQ(feature.max, arv_gc_integer_get_max(ARV_GC_INTEGER(node), &error));
        if (feature.inc != 0) {
          EXPECT_EQ(feature.inc, arv_gc_integer_get_inc(ARV_GC_INTEGER(node), &error));
        }
        break;
      }
      case kParameterInfoDouble:
        ASSERT_TRUE(ARV_IS_GC_FLOAT(node));
        // EXPECT_DOUBLE_EQ allows a few ULPs; the expected bound was already rounded to 12 digits
        // by Written.
        EXPECT_DOUBLE_EQ(feature.minimum, arv_gc_float_get_min(ARV_GC_FLOAT(node), &error));
        EXPECT_DOUBLE_EQ(feature.maximum, arv_gc_float_get_max(ARV_GC_FLOAT(node), &error));
        break;
      case kParameterInfoEnumeration: {
        ASSERT_TRUE(ARV_IS_GC_ENUMERATION(node));
        std::map<std::string, std::int64_t> entries;
        for (const GSList* item = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(node));
             item != nullptr; item = item->next) {
          auto* entry = ARV_GC_ENUM_ENTRY(item->data);
          // Entries are keyed by their node name, the same key Collect used from the tree's names.
          entries[arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(entry))] =
              arv_gc_enum_entry_get_value(entry, &error);
        }
        EXPECT_EQ(feature.entries, entries);
        break;
      }
      case kParameterInfoString:
        EXPECT_TRUE(ARV_IS_GC_STRING(node));
        break;
      default:
        ADD_FAILURE() << "unexpected kind";
    }
    // The streamed message is only evaluated when the assertion fails, that is, when error is
    // non-null.
    ASSERT_EQ(nullptr, error) << error->message;
  }
  // The document is released before the device it was built on.
  g_object_unref(gc);
  g_object_unref(device);
}

TEST_F(DescriptionXml, ProjectEngineFindsTheSame) {
  const std::string text = xml();
  CNodeMapRef map;
  try {
    map._LoadXMLFromString(text.c_str());
  } catch (const GenICam::GenericException& error) {
    // A parse error ends the test with the engine's description.
    FAIL() << error.GetDescription();
  }
  std::vector<std::string> features;
  std::vector<std::string> categories{"Root"};
  // categories is a work list grown during the loop, which walks it breadth first. It is indexed
  // rather than iterated because push_back may reallocate.
  for (std::size_t i = 0; i < categories.size(); ++i) {
    CCategoryPtr category(map._GetNode(categories[i].c_str()));
    ASSERT_TRUE(category.IsValid()) << categories[i];
    FeatureList_t list;
    category->GetFeatures(list);
    for (IValue* value : list) {
      const std::string name = value->GetNode()->GetName().c_str();
      // The principal interface type tells categories from features, as ARV_IS_GC_CATEGORY does in
      // the aravis test.
      if (value->GetNode()->GetPrincipalInterfaceType() == intfICategory) {
        categories.push_back(name);
      } else {
        features.push_back(name);
      }
    }
  }
  EXPECT_EQ(expected_.size(), features.size());
  for (const std::string& name : features) {
    SCOPED_TRACE(name);
    const auto expected = expected_.find(name);
    ASSERT_NE(expected_.end(), expected);
    const ExpectedFeature& feature = expected->second;
    INode* node = map._GetNode(name.c_str());
    ASSERT_NE(nullptr, node);
    // A GenICam exception from any getter is counted as a failure of this feature, and the loop
    // goes on with the next one.
    try {
      switch (feature.kind) {
        case kParameterInfoUInt32: {
          CIntegerPtr integer(node);
          ASSERT_TRUE(integer.IsValid());
          EXPECT_EQ(feature.min, integer->GetMin());
          EXPECT_EQ(feature.max, integer->GetMax());
          if (feature.inc != 0) {
            EXPECT_EQ(feature.inc, integer->GetInc());
          }
          break;
        }
        case kParameterInfoDouble: {
          CFloatPtr number(node);
          ASSERT_TRUE(number.IsValid());
          EXPECT_DOUBLE_EQ(feature.minimum, number->GetMin());
          EXPECT_DOUBLE_EQ(feature.maximum, number->GetMax());
          break;
        }
        case kParameterInfoEnumeration: {
          CEnumerationPtr enumeration(node);
          ASSERT_TRUE(enumeration.IsValid());
          NodeList_t list;
          enumeration->GetEntries(list);
          std::map<std::string, std::int64_t> entries;
          for (INode* entry : list) {
            CEnumEntryPtr e(entry);
            // GetSymbolic gives the entry name without the enumeration prefix, matching the names
            // taken from the tree.
            entries[e->GetSymbolic().c_str()] = e->GetValue();
          }
          EXPECT_EQ(feature.entries, entries);
          break;
        }
        case kParameterInfoString:
          EXPECT_TRUE(CStringPtr(node).IsValid());
          break;
        default:
          ADD_FAILURE() << "unexpected kind";
      }
    } catch (const GenICam::GenericException& error) {
      ADD_FAILURE() << error.GetDescription();
    }
  }
}

}  // namespace
}  // namespace applet_test
