// The names a formula node offers its formulas: <pVariable> links to other nodes (with the
// members NAME.Value, NAME.Min, NAME.Max, NAME.Inc and NAME.Entry.SYMBOL), <Constant> and
// <Expression> definitions, and a converter's input (TO or FROM).
#pragma once

#include "Formula.h"
#include "Node.h"

#include <deque>
#include <string>
#include <vector>

namespace GenApi::impl {

class FormulaScope final : public FormulaVariables {
 public:
  explicit FormulaScope(Node& owner) : owner_(owner) {}

  // Takes <pVariable>, <Constant> and <Expression>.
  bool Configure(const PropertyDescription& property);
  // Names the converter input that the next parsed formula refers to ("TO" or "FROM").
  void DeclareInput(const std::string& name) { inputName_ = name; }
  // Parses a formula element's text, and the expressions it uses; faults raise
  // PropertyException naming node and line.
  Formula Parse(const PropertyDescription& formula);
  // Sets the converter input for the next evaluation.
  void SetInput(int64_t integer, double real) {
    inputInteger_ = integer;
    inputReal_ = real;
  }

  int Find(std::string_view name) override;
  int64_t IntegerValue(int index, bool ignoreCache) override;
  double FloatValue(int index, bool ignoreCache) override;
  int& EvaluationDepth() override;

 private:
  enum class Kind { Link, Constant, Expression, Input };
  enum class Member { Value, Min, Max, Inc, Entry };

  struct Definition {
    std::string name;
    Kind kind = Kind::Constant;
    Node* link = nullptr;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    uint32_t line = 0;
    Formula formula;
    bool queued = false;  // an expression in use, parsed or waiting to be
    bool busy = false;    // being evaluated: guards against self-reference
  };

  struct Use {
    Definition* definition;
    Member member;
    std::string entry;
  };

  static Definition InputDefinition() {
    Definition input;
    input.kind = Kind::Input;
    return input;
  }
  Definition* FindDefinition(std::string_view name);
  Formula ParseText(std::string_view text, uint32_t line);
  template <class T>
  T Evaluate(int index, bool ignoreCache);

  Node& owner_;
  std::deque<Definition> definitions_;  // stable addresses: links and uses point into it
  std::deque<Use> uses_;
  std::vector<Definition*> unparsed_;  // expressions in use whose text is not parsed yet
  Definition input_ = InputDefinition();
  std::string inputName_;
  int64_t inputInteger_ = 0;
  double inputReal_ = 0;
};

}  // namespace GenApi::impl
