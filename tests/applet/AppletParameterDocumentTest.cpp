// The document of the applet's parameters (docs/applet-parameters.md, as the build stages it)
// against what the applet answers through the board record: its table lists every parameter in
// the applet's order with its id, each reads with the type code the table gives, and a set tells
// the table's access: a read-only parameter refuses it (-12), a writable one names the table's
// type code when it meets another.
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {
namespace {

struct DocumentedParameter {
  std::string name;
  std::int32_t id;
  std::int32_t type;  // the first type code of the row
  bool writable;
};

std::vector<DocumentedParameter> DocumentedParameters() {
  std::ifstream document(vexa_test::StageDir() + "/docs/applet-parameters.md");
  EXPECT_TRUE(document) << "no staged docs/applet-parameters.md";
  const std::regex row(
      R"(^\| `([A-Z0-9_]+)` \| (\d+) \| (\d+)[^|]* \| (read only|read and write) \|)");
  std::vector<DocumentedParameter> parameters;
  std::smatch match;
  for (std::string line; std::getline(document, line);) {
    if (!std::regex_search(line, match, row)) continue;
    parameters.push_back(
        {match[1], std::stoi(match[2]), std::stoi(match[3]), match[4] == "read and write"});
  }
  return parameters;
}

TEST_F(BoardWithApplet, TheDocumentOfTheParametersIsWhatTheAppletAnswers) {
  open();
  const std::vector<DocumentedParameter> parameters = DocumentedParameters();
  ASSERT_EQ(static_cast<std::size_t>(Fg_getNrOfParameter(record_)), parameters.size());
  for (std::size_t index = 0; index < parameters.size(); ++index) {
    const DocumentedParameter& parameter = parameters[index];
    SCOPED_TRACE(parameter.name);
    EXPECT_STREQ(parameter.name.c_str(),
                 Fg_getParameterName(record_, static_cast<std::int32_t>(index)));
    EXPECT_EQ(parameter.id, Fg_getParameterIdByName(record_, parameter.name.c_str()));
    char value[4096] = {};
    EXPECT_NE(-2070, Fg_getParameterWithType(record_, parameter.id, value, 0, parameter.type));
    capture_.Clear();
    const std::uint64_t nothing = 0;
    const std::int32_t set = Fg_setParameterWithType(record_, parameter.id, &nothing, 0, 99);
    if (!parameter.writable) {
      EXPECT_EQ(-12, set);
      continue;
    }
    EXPECT_EQ(-2070, set);
    const std::vector<std::string> errors = records(5);
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos,
              errors[0].find("takes the type code " + std::to_string(parameter.type) + " ("))
        << errors[0];
  }
}

}  // namespace
}  // namespace applet_test
