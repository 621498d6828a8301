#include "formats/ParameterDump.h"

#include <GenApi/GenApi.h>

#include <istream>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <vector>

#include "formats/TextTrim.h"

namespace vexa::genicam {
namespace {

using GenApi::INode;

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kHeader = "# --- GenICam parameter dump";

// Numbers are written and read in the classic "C" form, whatever the process locale says.
template <typename Number>
std::string NumberText(Number value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

template <typename Number>
bool ReadNumber(const std::string& text, Number& value) {
  if (text.empty()) return false;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  return !in.fail();
}

bool IsSelector(INode* node) {
  const auto* selector = dynamic_cast<GenApi::ISelector*>(node);
  return selector != nullptr && selector->IsSelector();
}

std::vector<INode*> SelectedNodes(INode* node) {
  GenApi::FeatureList_t features;
  dynamic_cast<GenApi::ISelector&>(*node).GetSelectedFeatures(features);
  std::vector<INode*> nodes;
  for (GenApi::IValue* feature : features) {
    if (feature != nullptr && feature->GetNode() != nullptr) nodes.push_back(feature->GetNode());
  }
  return nodes;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Ends the walk of a dump where the camera stopped answering: a dump of values the camera no
// longer gives is no record of the camera.
struct CameraStoppedAnswering {};

// Re-reads the value of a node that the walk read before, past the node map's cache, so that the
// read reaches the camera; exceptions pass to the caller.
void ReadAgain(INode* node) {
  switch (node->GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger:
      GenApi::CIntegerPtr(node)->GetValue(false, true);
      break;
    case GenApi::intfIBoolean:
      GenApi::CBooleanPtr(node)->GetValue(false, true);
      break;
    case GenApi::intfIFloat:
      GenApi::CFloatPtr(node)->GetValue(false, true);
      break;
    case GenApi::intfIString:
      GenApi::CStringPtr(node)->GetValue(false, true);
      break;
    case GenApi::intfIEnumeration:
      GenApi::CEnumerationPtr(node)->GetIntValue(false, true);
      break;
    default:
      break;
  }
}

bool HoldsAValue(INode* node) {
  switch (node->GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger:
    case GenApi::intfIBoolean:
    case GenApi::intfIFloat:
    case GenApi::intfIString:
    case GenApi::intfIEnumeration:
      return true;
    default:
      return false;
  }
}

// Writes one save's lines and keeps the nodes already written as selected features, so a
// category walked later within the same top-level feature does not write them again.
class DumpWriter {
 public:
  DumpWriter(std::ostream& out, const CameraAnswers& camera) : out_(out), camera_(camera) {}

  void WriteFeatureLine(INode* node, bool nested) {
    // A node met again below itself (a category listed inside itself, a selector selecting
    // itself) is being written already: a camera's description must not make the walk endless.
    if (node == nullptr || IsBeingWritten(node)) return;
    if (!nested) selected_.clear();
    const std::string name = node->GetName().str();
    path_.push_back(node);
    const std::uint64_t heardBefore = Heard();
    try {
      const std::uint64_t valuesBefore = camera_.values();
      WriteNode(node, name);
      // Only a value the camera gave tells later whether it still answers.
      if (HoldsAValue(node) && camera_.values() != valuesBefore) answered_ = node;
    } catch (const CameraStoppedAnswering&) {
      throw;
    } catch (const GenICam::PortFailureException& e) {
      CheckTheCameraAnswers(Heard() != heardBefore);
      Comment(name + ": genicam exception - " + e.GetDescription());
    } catch (const GenICam::GenericException& e) {
      Comment(name + ": genicam exception - " + e.GetDescription());
    } catch (const std::bad_alloc&) {
      // Memory that runs out is no failure of the feature: the dump is not made.
      throw;
    } catch (const std::exception& e) {
      Comment(name + ": exception - " + e.what());
    } catch (...) {
      Comment(name + ": unknown exception");
    }
    path_.pop_back();
    if (!nested) selected_.clear();
  }

  // True when the walk wrote what the camera answered: the camera gave it a value or answered a
  // failed feature or the probe, or the walk never failed to reach it. A camera that answered
  // nothing cannot be told from one that stopped.
  bool CameraAnswered() const { return answered_ != nullptr || heardAnswer_ || !portFailed_; }

 private:
  void WriteNode(INode* node, const std::string& name) {
    const bool readWrite = node->GetAccessMode() == GenApi::RW;
    switch (node->GetPrincipalInterfaceType()) {
      case GenApi::intfIInteger: {
        GenApi::CIntegerPtr integer(node);
        if (IsSelector(node)) return WriteIntegerSelector(node, *integer, name, readWrite);
        return Line(!readWrite, name, NumberText(integer->GetValue()));
      }
      case GenApi::intfIBoolean:
        return Line(!readWrite, name, GenApi::CBooleanPtr(node)->GetValue() ? "1" : "0");
      case GenApi::intfICommand:
        return Line(true, name, GenApi::CCommandPtr(node)->IsDone(true) ? "1" : "0");
      case GenApi::intfIFloat:
        return Line(!readWrite, name, NumberText(GenApi::CFloatPtr(node)->GetValue()));
      case GenApi::intfIString: {
        const std::string value = GenApi::CStringPtr(node)->GetValue().str();
        // A line break would end the line early and make the rest read as another feature.
        if (HasLineBreak(value)) return Comment(name + ": value holds a line break, not saved");
        return Line(!readWrite, name, "\"" + value + "\"");
      }
      case GenApi::intfIEnumeration: {
        GenApi::CEnumerationPtr enumeration(node);
        if (IsSelector(node)) return WriteEnumerationSelector(node, *enumeration, name, readWrite);
        return Line(!readWrite, name, SymbolicOfCurrent(*enumeration));
      }
      case GenApi::intfICategory:
        return WriteCategory(*GenApi::CCategoryPtr(node));
      default:
        return Comment(name + ": not supported");
    }
  }

  void WriteCategory(GenApi::ICategory& category) {
    GenApi::FeatureList_t features;
    category.GetFeatures(features);
    for (GenApi::IValue* feature : features) {
      INode* child = feature != nullptr ? feature->GetNode() : nullptr;
      if (child != nullptr && !IsSelected(child->GetName().str())) {
        WriteFeatureLine(child, true);
      }
    }
  }

  // One group per selector value: the selector's line, then the features it selects. An
  // increment of 0 or less has no walk, so the selector's current value stands alone.
  void WriteIntegerSelector(INode* node, GenApi::IInteger& selector, const std::string& name,
                            bool readWrite) {
    const int64_t noted = selector.GetValue();
    const int64_t min = selector.GetMin();
    const int64_t max = selector.GetMax();
    const int64_t inc = selector.GetInc();
    const std::vector<INode*> selectedNodes = SelectedNodes(node);
    if (inc <= 0) {
      Line(!readWrite, name, NumberText(noted));
      WriteSelected(selectedNodes);
      return;
    }
    for (int64_t value = min; value <= max; value += inc) {
      if (readWrite) selector.SetValue(value, true);
      Line(!readWrite, name, NumberText(value));
      WriteSelected(selectedNodes);
      // The next step would pass max; the distance is taken unsigned, as a range may be wider
      // than the largest signed value.
      if (static_cast<uint64_t>(max) - static_cast<uint64_t>(value) < static_cast<uint64_t>(inc)) {
        break;
      }
    }
    if (readWrite) selector.SetValue(noted, true);
  }

  void WriteEnumerationSelector(INode* node, GenApi::IEnumeration& selector,
                                const std::string& name, bool readWrite) {
    const int64_t noted = selector.GetIntValue();
    const std::vector<INode*> selectedNodes = SelectedNodes(node);
    GenApi::NodeList_t entries;
    selector.GetEntries(entries);
    for (INode* entryNode : entries) {
      GenApi::CEnumEntryPtr entry(entryNode);
      if (!entry) continue;
      if (readWrite) selector.SetIntValue(entry->GetValue(), true);
      Line(!readWrite, name, entry->GetSymbolic().str());
      WriteSelected(selectedNodes);
    }
    if (readWrite) selector.SetIntValue(noted, true);
  }

  void WriteSelected(const std::vector<INode*>& nodes) {
    for (INode* selected : nodes) {
      selected_.push_back(selected->GetName().str());
      WriteFeatureLine(selected, true);
    }
  }

  // An enumeration whose value matches no entry has no symbolic name: an empty text.
  static std::string SymbolicOfCurrent(GenApi::IEnumeration& enumeration) {
    GenApi::IEnumEntry* current = enumeration.GetCurrentEntry();
    return current != nullptr ? current->GetSymbolic().str() : std::string();
  }

  // The answers of any kind the camera gave so far; its values where the port tells no more.
  std::uint64_t Heard() const { return camera_.heard ? camera_.heard() : camera_.values(); }

  // A feature that failed at the camera's register port is one the camera refuses, or the camera
  // stopped answering. Where the camera answered the failed feature (`answeredNow`: a refusal, a
  // busy or malformed acknowledgement), it answers. Else, asked again, a value it gave before
  // tells which, and while it gave none, the probe's register: any answer there counts. A camera
  // that stopped answering ends the walk at once, rather than at a time-out for every feature
  // left.
  void CheckTheCameraAnswers(bool answeredNow) {
    portFailed_ = true;
    if (answeredNow) {
      heardAnswer_ = true;
      return;
    }
    if (answered_ == nullptr) {
      if (!camera_.probe) return;
      if (!camera_.probe()) throw CameraStoppedAnswering();
      heardAnswer_ = true;
      return;
    }
    const std::uint64_t heardBefore = Heard();
    try {
      ReadAgain(answered_);
    } catch (const GenICam::PortFailureException&) {
      if (Heard() == heardBefore) throw CameraStoppedAnswering();
    } catch (...) {
    }
  }

  bool IsBeingWritten(const INode* node) const {
    for (const INode* open : path_) {
      if (open == node) return true;
    }
    return false;
  }

  bool IsSelected(const std::string& name) const {
    for (const std::string& selected : selected_) {
      if (selected == name) return true;
    }
    return false;
  }

  void Line(bool comment, const std::string& name, const std::string& value) {
    out_ << (comment ? "# " : "") << name << '=' << value << kLineEnd;
  }

  void Comment(const std::string& text) { out_ << "# " << text << kLineEnd; }

  std::ostream& out_;
  const CameraAnswers& camera_;
  std::vector<std::string> selected_;
  // The nodes from the top-level feature down to the one being written.
  std::vector<const INode*> path_;
  // The last node whose value the camera gave when the walk read it; null while none.
  INode* answered_ = nullptr;
  // True once a feature failed at the camera's register port.
  bool portFailed_ = false;
  // True once the camera answered a feature that failed, or the probe.
  bool heardAnswer_ = false;
};

void Report(ParameterDumpCallback callback, void* context, const std::string& name, bool ok) {
  if (callback != nullptr) callback(context, name.c_str(), ok);
}

bool SetFromTextOrFalse(INode* node, const std::string& text) {
  try {
    return SetFeatureFromText(node, text, true);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool SaveParameterDump(std::ostream& out, GenApi::INodeMap* nodeMap, const CameraAnswers& camera) {
  if (nodeMap == nullptr) return false;
  out << kHeader << kLineEnd << kLineEnd;
  INode* root = nodeMap->GetNode("Root");
  if (root == nullptr) return true;
  GenApi::NodeList_t children;
  root->GetChildren(children, GenApi::ctReadingChildren);
  DumpWriter writer(out, camera);
  try {
    for (INode* child : children) {
      writer.WriteFeatureLine(child, false);
    }
  } catch (const CameraStoppedAnswering&) {
    return false;
  }
  return writer.CameraAnswered();
}

bool LoadParameterDump(std::istream& in, GenApi::INodeMap* nodeMap, bool stopOnFailure,
                       void* context, ParameterDumpCallback callback) {
  if (nodeMap == nullptr) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Only a "#" in the very first column makes a comment.
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));

    INode* node = nullptr;
    try {
      node = nodeMap->GetNode(name);
    } catch (...) {
      node = nullptr;
    }
    if (node == nullptr) {
      Report(callback, context, name, false);
      if (stopOnFailure) return false;
      continue;
    }
    try {
      const bool ok = SetFeatureFromText(node, value, false);
      Report(callback, context, node->GetName().str(), ok);
      if (!ok && stopOnFailure) return false;
    } catch (const GenICam::GenericException&) {
      Report(callback, context, name, false);
      if (stopOnFailure) return false;
    } catch (const std::exception&) {
      // Tried once more without writing a value that the feature already holds.
      const bool ok = SetFromTextOrFalse(node, value);
      Report(callback, context, name, ok);
      if (!ok && stopOnFailure) return false;
    } catch (...) {
      Report(callback, context, name, false);
      return false;
    }
  }
  return true;
}

bool SetFeatureFromText(INode* node, const std::string& text, bool skipIfEqual) {
  switch (node->GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger: {
      int64_t value = 0;
      if (!ReadNumber(text, value)) return false;
      GenApi::CIntegerPtr integer(node);
      if (skipIfEqual && integer->GetValue() == value) return true;
      integer->SetValue(value, true);
      return true;
    }
    case GenApi::intfIBoolean: {
      int64_t value = 0;
      if (!ReadNumber(text, value)) return false;
      GenApi::CBooleanPtr boolean(node);
      if (skipIfEqual && static_cast<int64_t>(boolean->GetValue()) == value) return true;
      boolean->SetValue(value != 0, true);
      return true;
    }
    case GenApi::intfICommand: {
      int64_t value = 0;
      if (!ReadNumber(text, value)) return false;
      if (value != 0) GenApi::CCommandPtr(node)->Execute(true);
      return true;
    }
    case GenApi::intfIFloat: {
      double value = 0;
      if (!ReadNumber(text, value)) return false;
      GenApi::CFloatPtr number(node);
      if (skipIfEqual && number->GetValue() == value) return true;
      number->SetValue(value, true);
      return true;
    }
    case GenApi::intfIString: {
      if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
      const std::string value = text.substr(1, text.size() - 2);
      GenApi::CStringPtr string(node);
      if (skipIfEqual && string->GetValue().str() == value) return true;
      string->SetValue(value, true);
      return true;
    }
    case GenApi::intfIEnumeration: {
      if (text.empty()) return false;
      GenApi::CEnumerationPtr enumeration(node);
      if (skipIfEqual) {
        GenApi::IEnumEntry* current = enumeration->GetCurrentEntry();
        if (current != nullptr && current->GetSymbolic().str() == text) return true;
      }
      GenApi::NodeList_t entries;
      enumeration->GetEntries(entries);
      for (INode* entryNode : entries) {
        GenApi::CEnumEntryPtr entry(entryNode);
        if (entry && entry->GetSymbolic().str() == text) {
          enumeration->SetIntValue(entry->GetValue(), true);
          return true;
        }
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace vexa::genicam
