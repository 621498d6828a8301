// Loads the same descriptions in this engine and in aravis, an independent GenICam
// implementation, over the same register contents, and compares every node: access mode,
// value, limits and enumeration entries. Register contents come from the aravis fake
// camera's defaults and from random fills of its memory.
#include "GenApiTestSupport.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace GenApi;
using genapi_test::MemoryPort;

namespace {

// Size of the fake camera's register memory; the random fill and the copy into MemoryPort both
// cover exactly this range from address 0.
constexpr size_t kMemorySize = ARV_FAKE_CAMERA_MEMORY_SIZE;

// One engine's answer to one question: a value (as text or number) or a failure.
struct Answer {
  // ok false marks a failure; numeric picks number or text. For a failure from our engine, text
  // holds the exception type, which CompareBoolean reads even though operator== ignores it.
  bool ok = false;
  bool numeric = false;
  double number = 0;
  std::string text;

  static Answer Failed() { return {}; }
  static Answer Text(std::string value) { return {true, false, 0, std::move(value)}; }
  static Answer Number(double value) { return {true, true, value, {}}; }

  // Failures are equal whatever their kind, text is compared exactly, and a number never equals a
  // text; numbers match when both are NaN, exactly equal, or within 1e-9 of the larger magnitude,
  // e.g. 1e12 and 1e12+500 match (500 <= 1000) while 1.0 and 1.00000001 do not.
  bool operator==(const Answer& other) const {
    if (ok != other.ok) return false;
    if (!ok) return true;  // the kind of failure is not compared
    if (numeric != other.numeric) return false;
    if (!numeric) return text == other.text;
    if (std::isnan(number) && std::isnan(other.number)) return true;
    return number == other.number ||
           std::fabs(number - other.number) <=
               1e-9 * std::max(std::fabs(number), std::fabs(other.number));
  }
  std::string Show() const {
    if (!ok) return "<failure>";
    if (!numeric) return "'" + text + "'";
    std::ostringstream out;
    // Seventeen significant digits tell any two distinct doubles apart in a mismatch report.
    out.precision(17);
    out << number;
    return out.str();
  }
};

// Runs a call of our engine; a GenICam exception is a failure, remembered with its kind.
Answer Ours(const std::function<Answer()>& call) {
  // Only GenICam exceptions become failures; any other exception escapes and fails the test.
  try {
    return call();
  } catch (const GenICam::GenericException& error) {
    Answer failed = Answer::Failed();
    failed.text = error.GetExceptionType();
    return failed;
  }
}

// Runs a call of aravis; a set GError is a failure.
template <class Call>
Answer Theirs(Call call) {
  // Each call gets a fresh error slot; when aravis sets it the returned value is discarded and the
  // error freed, so a value paired with an error never takes part in a comparison.
  GError* error = nullptr;
  Answer answer = call(&error);
  if (error) {
    g_clear_error(&error);
    return Answer::Failed();
  }
  return answer;
}

std::string ReadSourceFile(const std::string& relative) {
  // Paths are relative to VEXA_SOURCE_DIR, or to the working directory when it is unset; an
  // unreadable file yields an empty string, which the test's ASSERT_FALSE(xml.empty()) catches.
  const char* root = std::getenv("VEXA_SOURCE_DIR");
  std::ifstream file(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string AravisFakeCameraXml() {
  // A separate fake camera is created only to take its description; the text is copied with the
  // size aravis reports before the camera is released.
  ArvFakeCamera* camera = arv_fake_camera_new("GENAPI0");
  size_t size = 0;
  const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
  std::string text(xml, size);
  g_object_unref(camera);
  return text;
}

// A node on which aravis is known to be wrong, with the value the standard demands.
struct KnownAravisFault {
  // applies decides from the current register contents whether the fault shows in this case;
  // expected computes the value our engine must return, reading the same port our engine reads.
  const char* reason;
  std::function<bool(const MemoryPort&)> applies;
  std::function<int64_t(const MemoryPort&)> expected;
};

// Reads a big-endian 32-bit register and reinterprets it as signed, e.g. bytes ff ff ff ff give
// -1.
int32_t Signed32(const MemoryPort& port, size_t address) {
  return static_cast<int32_t>(port.Get32BigEndian(address));
}

// Keyed by node name; CompareNode uses an entry only when its applies returns true, otherwise the
// node is compared like any other.
const std::map<std::string, KnownAravisFault>& KnownAravisFaults() {
  static const std::map<std::string, KnownAravisFault> faults = {
      {"GuardedDivision",
       {"aravis evaluates both branches of ?: and fails on the division by zero it guards",
        [](const MemoryPort& p) { return Signed32(p, 0x604) == 0; },
        [](const MemoryPort& p) -> int64_t {
          // GuardedDivision is a known fault only when the divisor register reads zero, and then
          // the expected value is -1.
          const int64_t d = Signed32(p, 0x604);
          return d == 0 ? -1 : Signed32(p, 0x600) / d;
        }}},
      {"VariableNamedLikeFunction",
       {"aravis refuses a variable named like a function", [](const MemoryPort&) { return true; },
        [](const MemoryPort& p) -> int64_t { return int64_t{Signed32(p, 0x600)} + 1; }}},
      {"RoundedFloat",
       {"aravis truncates a float variable of an integer formula; the standard rounds it to the "
        "nearest integer",
        [](const MemoryPort&) { return true; }, [](const MemoryPort&) -> int64_t { return 30; }}},
      {"AbsoluteValue",
       {"aravis refuses ABS inside an IntSwissKnife", [](const MemoryPort&) { return true; },
        [](const MemoryPort& p) -> int64_t {
          // The subtraction is done in 64 bits so that a register reading INT32_MIN cannot
          // overflow; e.g. a register reading -5 gives 15.
          return std::llabs(int64_t{Signed32(p, 0x600)} - 10);
        }}},
  };
  return faults;
}

class Comparison {
 public:
  // Holds references only, so gc, map and port must outlive the comparison; the public fields
  // below carry its results.
  Comparison(ArvGc* gc, CNodeMapRef& map, const MemoryPort& port)
      : gc_(gc), map_(map), port_(port) {}

  // Enumeration entries are checked within their enumerations, and ports are not compared at all.
  void CompareAll() {
    NodeList_t nodes;
    map_._GetNodes(nodes);
    for (INode* node : nodes) {
      const EInterfaceType type = node->GetPrincipalInterfaceType();
      if (type == intfIEnumEntry || type == intfIPort) continue;
      CompareNode(*node);
    }
    // And the other way round: every feature aravis found is a node here as well.
    std::set<std::string> theirNames;
    // This second pass reports features aravis has that our engine lacks; the first pass reports
    // the opposite.
    CollectFeatureNames(ARV_DOM_NODE(gc_), theirNames);
    for (const std::string& name : theirNames)
      if (!map_._GetNode(name.c_str())) mismatches.push_back(name + ": missing in this engine");
  }

  // Mismatches fail the test, notes are only printed, and compared counts nodes found as features
  // in both engines.
  std::vector<std::string> mismatches;
  std::vector<std::string> notes;
  int compared = 0;

 private:
  // Names of the named feature nodes below `parent` in aravis's document. Enumeration entries
  // are left out: aravis names them by their symbolic names, and the entries are compared
  // with their enumerations.
  static void CollectFeatureNames(ArvDomNode* parent, std::set<std::string>& names) {
    // Walks every descendant depth first, including the children of feature nodes.
    for (ArvDomNode* child = arv_dom_node_get_first_child(parent); child;
         child = arv_dom_node_get_next_sibling(child)) {
      if (ARV_IS_GC_FEATURE_NODE(child) && !ARV_IS_GC_ENUM_ENTRY(child))
        if (const char* name = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(child)))
          names.insert(name);
      CollectFeatureNames(child, names);
    }
  }

  void Expect(const std::string& what, const Answer& ours, const Answer& theirs) {
    if (!(ours == theirs))
      mismatches.push_back(what + ": ours " + ours.Show() + ", aravis " + theirs.Show());
  }

  // aravis offers no limits for some kinds (formula nodes among them) and fails when asked;
  // ours then report the whole range of the type (or an increment of 1), which is accepted.
  void ExpectLimit(const std::string& what, const Answer& ours, const Answer& theirs,
                   std::initializer_list<double> unbounded) {
    // Example: aravis fails to give an integer formula's min while ours returns INT64_MIN, which
    // is accepted; any other case goes to Expect, so an unbounded value where aravis has a real
    // limit is still a mismatch.
    if (!theirs.ok && ours.ok && ours.numeric)
      for (double limit : unbounded)
        if (ours.number == limit) return;
    Expect(what, ours, theirs);
  }

  static Answer AccessText(EAccessMode mode) {
    static const char* names[] = {"NI", "NA", "WO", "RO", "RW"};
    // names[mode] relies on NI, NA, WO, RO and RW having the enum values 0 to 4 in this order; any
    // mode above RW is reported as a failure.
    return mode <= RW ? Answer::Text(names[mode]) : Answer::Failed();
  }

  // Builds the same text as AccessText from aravis's separate queries: not implemented wins over
  // not available, which wins over the access mode; an error at any step is a failure.
  Answer TheirAccess(ArvGcFeatureNode* node) {
    GError* error = nullptr;
    const gboolean implemented = arv_gc_feature_node_is_implemented(node, &error);
    if (error) return g_clear_error(&error), Answer::Failed();
    if (!implemented) return Answer::Text("NI");
    const gboolean available = arv_gc_feature_node_is_available(node, &error);
    if (error) return g_clear_error(&error), Answer::Failed();
    if (!available) return Answer::Text("NA");
    switch (arv_gc_feature_node_get_actual_access_mode(node)) {
      case ARV_GC_ACCESS_MODE_RO:
        return Answer::Text("RO");
      case ARV_GC_ACCESS_MODE_WO:
        return Answer::Text("WO");
      case ARV_GC_ACCESS_MODE_RW:
        return Answer::Text("RW");
      default:
        return Answer::Failed();
    }
  }

  // Finds the aravis node of the same name, compares access modes, then either checks a known
  // fault or compares by interface type; readable, from our access mode, gates every value read.
  void CompareNode(INode& node) {
    const std::string name = node.GetName().str();
    ArvGcNode* theirs = arv_gc_get_node(gc_, name.c_str());
    if (!theirs || !ARV_IS_GC_FEATURE_NODE(theirs)) {
      mismatches.push_back(name + ": missing in aravis");
      return;
    }
    // Counted once aravis has a feature node of that name, whatever the later comparisons find.
    ++compared;
    auto* feature = ARV_GC_FEATURE_NODE(theirs);
    const Answer access = Ours([&] { return AccessText(node.GetAccessMode()); });
    Expect(name + " access mode", access, TheirAccess(feature));
    const bool readable = access.ok && (access.text == "RO" || access.text == "RW");

    // The known-fault check comes after the access mode, so those nodes still have their access
    // compared.
    const auto known = KnownAravisFaults().find(name);
    if (known != KnownAravisFaults().end() && known->second.applies(port_)) {
      CompareKnownFault(node, theirs, known->second);
      return;
    }

    switch (node.GetPrincipalInterfaceType()) {
      case intfIInteger:
        CompareInteger(name, CIntegerPtr(&node), theirs, readable);
        break;
      case intfIFloat:
        CompareFloat(name, CFloatPtr(&node), theirs, readable);
        break;
      case intfIBoolean:
        CompareBoolean(name, CBooleanPtr(&node), theirs, readable);
        break;
      case intfIString:
        CompareString(name, CStringPtr(&node), theirs, readable);
        break;
      case intfIEnumeration:
        CompareEnumeration(name, CEnumerationPtr(&node), theirs, readable);
        break;
      case intfIRegister:
        CompareRegister(name, CRegisterPtr(&node), theirs, readable);
        break;
      case intfICategory:
        CompareCategory(name, CCategoryPtr(&node), theirs);
        break;
      default:
        break;
    }
  }

  // Ours must equal the expected value; if aravis equals it too, the fault is gone and the stale
  // entry is reported as a mismatch. The note is added either way.
  void CompareKnownFault(INode& node, ArvGcNode* theirs, const KnownAravisFault& fault) {
    const std::string name = node.GetName().str();
    // Every known fault is read through the integer interface in both engines.
    const Answer ours = Ours([&] { return Answer::Number(CIntegerPtr(&node)->GetValue()); });
    const Answer expected = Answer::Number(static_cast<double>(fault.expected(port_)));
    const Answer aravis = Theirs([&](GError** e) {
      return Answer::Number(
          static_cast<double>(arv_gc_integer_get_value(ARV_GC_INTEGER(theirs), e)));
    });
    if (!(ours == expected))
      mismatches.push_back(name + ": ours " + ours.Show() + ", expected " + expected.Show());
    if (aravis == expected)
      mismatches.push_back(name + ": aravis no longer shows the known fault (" + fault.reason +
                           ")");
    notes.push_back(name + ": ours " + ours.Show() + " is right, aravis " + aravis.Show() + " (" +
                    fault.reason + ")");
  }

  void CompareInteger(const std::string& name, CIntegerPtr ours, ArvGcNode* node, bool readable) {
    if (!ARV_IS_GC_INTEGER(node)) return mismatches.push_back(name + ": not an integer in aravis");
    auto* theirs = ARV_GC_INTEGER(node);
    // Values pass through double, so integers beyond 2^53 lose precision; INT64_MAX and
    // INT64_MAX-1 both become 2^63 and compare equal.
    const auto number = [](int64_t v) { return Answer::Number(static_cast<double>(v)); };
    if (readable)
      Expect(name + " value", Ours([&] { return number(ours->GetValue()); }),
             Theirs([&](GError** e) { return number(arv_gc_integer_get_value(theirs, e)); }));
    // The int64 extremes as doubles, which ours reports as the min and max of an unbounded
    // integer.
    const double low = static_cast<double>(std::numeric_limits<int64_t>::min());
    const double high = static_cast<double>(std::numeric_limits<int64_t>::max());
    ExpectLimit(name + " min", Ours([&] { return number(ours->GetMin()); }),
                Theirs([&](GError** e) { return number(arv_gc_integer_get_min(theirs, e)); }),
                {low});
    ExpectLimit(name + " max", Ours([&] { return number(ours->GetMax()); }),
                Theirs([&](GError** e) { return number(arv_gc_integer_get_max(theirs, e)); }),
                {high});
    ExpectLimit(name + " inc", Ours([&] { return number(ours->GetInc()); }),
                Theirs([&](GError** e) { return number(arv_gc_integer_get_inc(theirs, e)); }), {1});
  }

  void CompareFloat(const std::string& name, CFloatPtr ours, ArvGcNode* node, bool readable) {
    if (!ARV_IS_GC_FLOAT(node)) return mismatches.push_back(name + ": not a float in aravis");
    auto* theirs = ARV_GC_FLOAT(node);
    if (readable)
      Expect(name + " value", Ours([&] { return Answer::Number(ours->GetValue()); }),
             Theirs([&](GError** e) { return Answer::Number(arv_gc_float_get_value(theirs, e)); }));
    // For floats ours reports plus or minus the largest double as unbounded limits.
    const double largest = std::numeric_limits<double>::max();
    ExpectLimit(name + " min", Ours([&] { return Answer::Number(ours->GetMin()); }),
                Theirs([&](GError** e) { return Answer::Number(arv_gc_float_get_min(theirs, e)); }),
                {-largest});
    ExpectLimit(name + " max", Ours([&] { return Answer::Number(ours->GetMax()); }),
                Theirs([&](GError** e) { return Answer::Number(arv_gc_float_get_max(theirs, e)); }),
                {largest});
  }

  void CompareBoolean(const std::string& name, CBooleanPtr ours, ArvGcNode* node, bool readable) {
    if (!ARV_IS_GC_BOOLEAN(node)) return mismatches.push_back(name + ": not a boolean in aravis");
    // Only the type is checked for an unreadable boolean.
    if (!readable) return;
    const Answer our = Ours([&] { return Answer::Number(ours->GetValue()); });
    const Answer their = Theirs([&](GError** e) {
      return Answer::Number(arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), e));
    });
    // A register value that is neither OnValue nor OffValue: ours raises
    // OutOfRangeException, aravis calls it false.
    if (!our.ok && our.text == "OutOfRangeException" && their == Answer::Number(0)) {
      notes.push_back(name +
                      ": neither on nor off; ours raises OutOfRangeException, aravis says false");
      return;
    }
    Expect(name + " value", our, their);
  }

  void CompareString(const std::string& name, CStringPtr ours, ArvGcNode* node, bool readable) {
    if (!ARV_IS_GC_STRING(node)) return mismatches.push_back(name + ": not a string in aravis");
    if (!readable) return;
    Expect(name + " value", Ours([&] { return Answer::Text(ours->GetValue().str()); }),
           Theirs([&](GError** e) {
             const char* value = arv_gc_string_get_value(ARV_GC_STRING(node), e);
             // A null string from aravis becomes empty text; when an error is set Theirs discards
             // it anyway.
             return Answer::Text(value ? value : "");
           }));
  }

  void CompareEnumeration(const std::string& name, CEnumerationPtr ours, ArvGcNode* node,
                          bool readable) {
    if (!ARV_IS_GC_ENUMERATION(node))
      return mismatches.push_back(name + ": not an enumeration in aravis");
    auto* theirs = ARV_GC_ENUMERATION(node);
    // aravis keeps entries in reverse order; the sets are compared.
    std::set<std::string> ourEntries;
    NodeList_t entries;
    ours->GetEntries(entries);
    for (INode* entry : entries) {
      CEnumEntryPtr e(entry);
      ourEntries.insert(e->GetSymbolic().str() + "=" + std::to_string(e->GetValue()));
    }
    std::set<std::string> theirEntries;
    for (const GSList* item = arv_gc_enumeration_get_entries(theirs); item; item = item->next) {
      auto* entry = ARV_GC_ENUM_ENTRY(item->data);
      GError* error = nullptr;
      const gint64 value = arv_gc_enum_entry_get_value(entry, &error);
      g_clear_error(&error);
      // The aravis entry's feature node name stands for the symbolic name here.
      theirEntries.insert(std::string(arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(entry))) +
                          "=" + std::to_string(value));
    }
    const auto join = [](const std::set<std::string>& items) {
      std::string text;
      for (const std::string& item : items) text += item + " ";
      return Answer::Text(text);
    };
    Expect(name + " entries", join(ourEntries), join(theirEntries));

    // Available entries are compared even for unreadable enumerations, since they do not read the
    // value.
    Expect(name + " available entries", Ours([&] {
             StringList_t symbolics;
             ours->GetSymbolics(symbolics);
             std::set<std::string> names;
             for (const auto& s : symbolics) names.insert(s.str());
             return join(names);
           }),
           Theirs([&](GError** e) {
             guint count = 0;
             const char** values =
                 arv_gc_enumeration_dup_available_string_values(theirs, &count, e);
             std::set<std::string> names;
             for (guint i = 0; i < count; ++i) names.insert(values[i]);
             g_free(values);
             return join(names);
           }));
    if (!readable) return;
    // Integer and symbolic values are compared only when readable.
    Expect(name + " int value", Ours([&] { return Answer::Number(ours->GetIntValue()); }),
           Theirs([&](GError** e) {
             return Answer::Number(arv_gc_enumeration_get_int_value(theirs, e));
           }));
    Expect(name + " symbolic value", Ours([&] { return Answer::Text(ours->ToString().str()); }),
           Theirs([&](GError** e) {
             const char* value = arv_gc_enumeration_get_string_value(theirs, e);
             // A null string without an error is still a failure.
             return value ? Answer::Text(value) : Answer::Failed();
           }));
  }

  void CompareRegister(const std::string& name, CRegisterPtr ours, ArvGcNode* node, bool readable) {
    if (!ARV_IS_GC_REGISTER(node)) return mismatches.push_back(name + ": not a register in aravis");
    auto* theirs = ARV_GC_REGISTER(node);
    // Address and length are compared even when the register is not readable.
    Expect(
        name + " address", Ours([&] { return Answer::Number(ours->GetAddress()); }),
        Theirs([&](GError** e) { return Answer::Number(arv_gc_register_get_address(theirs, e)); }));
    Expect(
        name + " length", Ours([&] { return Answer::Number(ours->GetLength()); }),
        Theirs([&](GError** e) { return Answer::Number(arv_gc_register_get_length(theirs, e)); }));
    if (!readable) return;
    // Lowercase hex, two digits per byte, e.g. bytes 0a ff give "0aff".
    const auto hex = [](const std::vector<uint8_t>& bytes) {
      std::string text;
      char digits[3];
      for (uint8_t b : bytes) snprintf(digits, sizeof digits, "%02x", b), text += digits;
      return Answer::Text(text);
    };
    Expect(name + " bytes", Ours([&] {
             std::vector<uint8_t> bytes(static_cast<size_t>(ours->GetLength()));
             ours->Get(bytes.data(), static_cast<int64_t>(bytes.size()));
             return hex(bytes);
           }),
           Theirs([&](GError** e) {
             // aravis's buffer is sized from its own length with the error ignored; a length
             // disagreement has already been reported above.
             std::vector<uint8_t> bytes(arv_gc_register_get_length(theirs, nullptr));
             arv_gc_register_get(theirs, bytes.data(), bytes.size(), e);
             return hex(bytes);
           }));
  }

  void CompareCategory(const std::string& name, CCategoryPtr ours, ArvGcNode* node) {
    if (!ARV_IS_GC_CATEGORY(node)) return mismatches.push_back(name + ": not a category in aravis");
    FeatureList_t features;
    ours->GetFeatures(features);
    std::string ourNames;
    // Category features are joined in order, so unlike enumeration entries a different order is a
    // mismatch.
    for (IValue* feature : features) ourNames += feature->GetNode()->GetName().str() + " ";
    std::string theirNames;
    for (const GSList* item = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); item;
         item = item->next)
      theirNames += std::string(static_cast<const char*>(item->data)) + " ";
    Expect(name + " features", Answer::Text(ourNames), Answer::Text(theirNames));
  }

  ArvGc* gc_;
  CNodeMapRef& map_;
  const MemoryPort& port_;
};

struct Case {
  const char* file;  // nullptr: the aravis fake camera's own description
  int seed;          // 0: the fake camera's default registers; else a random fill
};

// gtest names allow only letters, digits and underscores, so "tests/genapi/files/camera.xml" with
// seed 3 becomes "tests_genapi_files_camera_xml_random3".
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string file = info.param.file ? info.param.file : "aravis_fake_camera";
  for (char& c : file)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return file + (info.param.seed ? "_random" + std::to_string(info.param.seed) : "_defaults");
}

class AravisComparisonTest : public testing::TestWithParam<Case> {};

TEST_P(AravisComparisonTest, EveryNodeAgrees) {
  const Case& c = GetParam();
  const std::string xml = c.file ? ReadSourceFile(c.file) : AravisFakeCameraXml();
  ASSERT_FALSE(xml.empty());

  GError* error = nullptr;
  // The fake device's memory is the single source of register contents: it is filled, then copied
  // once into port, so both engines read the same bytes.
  ArvDevice* device = arv_fake_device_new("GENAPI1", &error);
  ASSERT_NE(device, nullptr);
  ArvFakeCamera* camera = arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device));
  if (c.seed) {
    std::mt19937 random(static_cast<unsigned>(c.seed));
    std::vector<uint8_t> fill(kMemorySize);
    // mt19937 with a fixed seed makes each case's fill reproducible; each byte is the low 8 bits
    // of one output.
    for (uint8_t& byte : fill) byte = static_cast<uint8_t>(random());
    ASSERT_TRUE(arv_fake_camera_write_memory(camera, 0, kMemorySize, fill.data()));
  }
  MemoryPort port(kMemorySize);
  ASSERT_TRUE(arv_fake_camera_read_memory(camera, 0, kMemorySize, port.memory.data()));

  ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
  ASSERT_NE(gc, nullptr);
  // With the cache off, aravis reads memory on every access.
  arv_gc_set_register_cache_policy(gc, ARV_REGISTER_CACHE_POLICY_DISABLE);

  CNodeMapRef map = genapi_test::Load(xml, port);
  Comparison comparison(gc, map, port);
  comparison.CompareAll();

  // More than 10 compared nodes guards against a description that loads almost nothing and so
  // passes trivially.
  EXPECT_GT(comparison.compared, 10);
  for (const std::string& note : comparison.notes) std::cout << "  note: " << note << "\n";
  // The lambda's listing is streamed only when the expectation fails.
  EXPECT_TRUE(comparison.mismatches.empty()) << [&] {
    std::string all;
    for (const std::string& m : comparison.mismatches) all += "  " + m + "\n";
    return all;
  }();

  g_object_unref(gc);
  g_object_unref(device);
}

// Seed 0 keeps the defaults, other seeds fill memory at random; a null file uses the fake camera's
// own description, and each description runs with its defaults and two or three distinct seeds.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, AravisComparisonTest,
    testing::Values(
        Case{nullptr, 0}, Case{nullptr, 1}, Case{nullptr, 2},
        Case{"tests/genapi/files/camera.xml", 0}, Case{"tests/genapi/files/camera.xml", 3},
        Case{"tests/genapi/files/camera.xml", 4}, Case{"tests/genapi/files/formulas.xml", 0},
        Case{"tests/genapi/files/formulas.xml", 5}, Case{"tests/genapi/files/formulas.xml", 6},
        Case{"tests/genapi/files/elements.xml", 0}, Case{"tests/genapi/files/elements.xml", 7},
        Case{"tests/genapi/files/elements.xml", 8}, Case{"tests/genapi/files/elements.xml", 9},
        Case{"tests/genapi/files/inline.xml", 0}, Case{"tests/genapi/files/inline.xml", 10},
        Case{"tests/genapi/files/inline.xml", 11}),
    CaseName);

}  // namespace
