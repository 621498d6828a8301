/*
 * Tests where tweak properties come from and how their text becomes typed values. A fresh
 * TweakProperties looks a key up in the user file, then the install file, then the environment,
 * then the row's default, and a value that fails to convert passes the lookup on to the next
 * source. The tests also cover the command line, which is scanned from its last argument. The
 * static Get is run in a child process, where it rereads both files on every call. A last test
 * covers the folder chosen for the user configuration.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "vexa/templates/platform/InstallDir.h"
#include "vexa/templates/platform/KnownFolders.h"
#include "vexa/templates/platform/TweakProperties.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa::templates::platform::kTweakPropertyTable;
using vexa::templates::platform::TweakProperties;

// Sets an environment variable for the scope of a test and restores it afterwards.
class ScopedEnvironment {
 public:
  // A null value unsets the variable. name_ keeps only the pointer, so the name must outlive the
  // object; the tests pass string literals.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, hadOld_ = true;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the earlier value, or unsets the variable if it had none. Objects in one scope undo
  // in reverse order.
  ~ScopedEnvironment() { hadOld_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

class TweakPropertiesTest : public ::testing::Test {
 protected:
  template <typename T>
  T Lookup(const std::string& key, int argc = 0, const char* const* argv = nullptr) {
    TweakProperties properties;
    return properties.GetValue<T>(kTweakPropertyTable, userPath_, installPath_, key, argc, argv);
  }
  void WriteUser(const std::string& text) { vexa_test::WriteTextFile(userPath_, text); }
  void WriteInstall(const std::string& text) { vexa_test::WriteTextFile(installPath_, text); }

  vexa_test::TemporaryFolder folder_;
  const std::string userPath_ = folder_ / "user/rt.conf";
  const std::string installPath_ = folder_ / "install/rt.conf";
};

// Returns the message of the runtime_error that Get throws, or an empty string when the key is
// accepted.
std::string LookupError(const std::string& key) {
  try {
    TweakProperties::Get<int>(key);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Key names must match the table's case exactly ("cxp::" is refused), even though section and key
// names inside files are matched without regard to case.
TEST_F(TweakPropertiesTest, UnknownKeysAreRefusedExactly) {
  EXPECT_EQ("TweakProperties: Unknown property requested: 'cxp::CommandAckTimeout'",
            LookupError("cxp::CommandAckTimeout"));
  EXPECT_EQ("TweakProperties: Unknown property requested: 'No::Such'", LookupError("No::Such"));
}

// Each step adds a source of higher rank: first the default 300, then the environment 100, then
// the install file 400, then the user file 500. Section and key case in the files does not matter.
TEST_F(TweakPropertiesTest, SourcesInOrderUserFileInstallFileEnvironmentDefault) {
  const char* key = "CXP::CommandAckTimeout";
  ScopedEnvironment environment("VEXA_CXP_COMMAND_ACK_TIMEOUT", nullptr);
  EXPECT_EQ(300u, Lookup<unsigned int>(key));
  ScopedEnvironment set("VEXA_CXP_COMMAND_ACK_TIMEOUT", "100");
  EXPECT_EQ(100u, Lookup<unsigned int>(key));
  WriteInstall("[cxp]\ncommandacktimeout = 400\n");
  EXPECT_EQ(400u, Lookup<unsigned int>(key));
  WriteUser("[CXP]\nCommandAckTimeout = 500\n");
  EXPECT_EQ(500u, Lookup<unsigned int>(key));
}

// "abc" fails to convert in the user file and in the environment, so those sources are skipped.
// "250ms" converts through its leading number and gives 250. Once the install value is empty,
// nothing converts and the default 2000 is used.
TEST_F(TweakPropertiesTest, ValueThatDoesNotConvertFallsThrough) {
  const char* key = "CXP::WaitAfterPowerup";
  ScopedEnvironment environment("VEXA_CXP_WAIT_AFTER_POWERUP", "abc");
  WriteUser("[CXP]\nWaitAfterPowerup = abc\n");
  WriteInstall("[CXP]\nWaitAfterPowerup = 250ms\n");
  EXPECT_EQ(250, Lookup<int>(key));
  WriteInstall("[CXP]\nWaitAfterPowerup =\n");
  EXPECT_EQ(2000, Lookup<int>(key)) << "empty value and bad environment pass to the default";
}

// An empty string converts to false as a bool, so the environment decides. As an int it fails to
// convert, so the default 10000 is used.
TEST_F(TweakPropertiesTest, EmptyEnvironmentValueIsFalseForBoolAndPassedOverForNumbers) {
  ScopedEnvironment pcap("VEXA_ENABLE_RECONFIGURATION", "");
  EXPECT_FALSE(Lookup<bool>("Global::EnableReconfig"));  // the default "On" is not consulted
  ScopedEnvironment port("VEXA_PARAM_SYNC_SERVER_PORT", "");
  EXPECT_EQ(10000, Lookup<int>("FG::ParamSyncServerPort"));
}

// on, yes, true and 1 are true in any case. Any other text, even "2", "enabled" or "", converts to
// false. Integers skip leading blanks and stop at the first non-digit, but fail when the text
// starts with a non-digit or overflows the type.
TEST_F(TweakPropertiesTest, BooleanWordsInAnyCase) {
  for (const char* yes : {"ON", "Yes", "TRUE", "1", "on"}) {
    bool value = false;
    EXPECT_TRUE(TweakProperties::ConvertValue<bool>(yes, &value));
    EXPECT_TRUE(value) << yes;
  }
  for (const char* no : {"Off", "no", "2", "enabled", ""}) {
    bool value = true;
    EXPECT_TRUE(TweakProperties::ConvertValue<bool>(no, &value));
    EXPECT_FALSE(value) << no;
  }
  int number = 0;
  EXPECT_FALSE(TweakProperties::ConvertValue<int>("x1", &number));
  EXPECT_TRUE(TweakProperties::ConvertValue<int>("  -12abc", &number));
  EXPECT_EQ(-12, number);
  unsigned int unsignedNumber = 0;
  EXPECT_FALSE(TweakProperties::ConvertValue<unsigned int>("99999999999", &unsignedNumber));
}

// Scanning starts at the end. "---" and a bare "pcap" do not match, so "--PCAP=off" decides, with
// either dash count and any case. "-pcaplimit=bad" fails to convert, so the earlier 12 is used.
TEST_F(TweakPropertiesTest, CommandLineIsExaminedFromTheLastArgument) {
  const char* argv[] = {"prog", "-pcap=on", "--PCAP=off", "pcap", "---"};
  EXPECT_FALSE(Lookup<bool>("Global::EnablePCAP", 5, argv));
  const char* reversed[] = {"--PCAP=off", "-pcap=on"};
  EXPECT_TRUE(Lookup<bool>("Global::EnablePCAP", 2, reversed));
  const char* limit[] = {"-pcaplimit=12", "-pcaplimit=bad"};
  EXPECT_EQ(12, Lookup<int>("Global::PCAPFileSizeLimit", 2, limit));
  WriteUser("[CXP]\nCommandAckTimeout = 500\n");
  const char* noName[] = {"-CommandAckTimeout=1"};
  EXPECT_EQ(500, Lookup<int>("CXP::CommandAckTimeout", 1, noName)) << "row has no command line";
}

TEST_F(TweakPropertiesTest, StaticLookupReadsBothFilesAnewAndCreatesTheUserFolder) {
  vexa_test::InstallTree tree;
  vexa_test::TemporaryFolder appData("vexa-appdata");
  // The child process gets the tree root and a temporary APPDATA. The key's own environment
  // variable is named in the second list, and the first lookup's default of 300 depends on it
  // being absent.
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        using vexa::templates::platform::FindInstallDir;
        const std::string root = getenv("VEXADIR5_64");
        const std::string userFolder = std::string(getenv("APPDATA")) + "/vexa";
        // The skip applies when the installation found is not the staged tree.
        if (FindInstallDir() == nullptr || FindInstallDir() != root) {
          GTEST_SKIP() << "the test program lies below an installation marker folder";
        }
        const char* key = "CXP::WaitAfterLinkResetDone";
        // The first Get also creates APPDATA/vexa, which the next check expects.
        EXPECT_EQ(300u, TweakProperties::Get<unsigned int>(key));
        EXPECT_TRUE(vexa_test::PathExists(userFolder));
        vexa_test::WriteTextFile(root + "/rt.conf", "[CXP]\nWaitAfterLinkResetDone=7\n");
        // Each value (7 from the install file, then 8 and 9 from the user file) is seen right
        // after its write, so Get does not cache file contents.
        EXPECT_EQ(7u, TweakProperties::Get<unsigned int>(key));
        vexa_test::WriteTextFile(userFolder + "/rt.conf", "[CXP]\nWaitAfterLinkResetDone=8\n");
        EXPECT_EQ(8u, TweakProperties::Get<unsigned int>(key));
        vexa_test::WriteTextFile(userFolder + "/rt.conf", "[CXP]\nWaitAfterLinkResetDone=9\n");
        EXPECT_EQ(9u, TweakProperties::Get<unsigned int>(key));
      },
      {{{"VEXADIR5_64", tree.Root()}, {"APPDATA", appData.Path()}},
       {"VEXA_CXP_WAIT_AFTER_LINK_RESET_DONE"}}));
}

// An empty APPDATA passes over to XDG_CONFIG_HOME, and "vexa" is appended to the base folder.
TEST(KnownFoldersTest, UserFolderFollowsAppDataThenXdgThenHome) {
  vexa_test::TemporaryFolder folder;
  {
    ScopedEnvironment appData("APPDATA", "");
    ScopedEnvironment xdg("XDG_CONFIG_HOME", folder.Path().c_str());
    EXPECT_EQ(folder / "vexa", vexa::templates::platform::GetUserConfigDir());
    EXPECT_EQ(folder / "vexa/rt.conf", vexa::templates::platform::GetUserConfigFilePath());
  }
  // When both "missing" and "deeper" are absent, the user folder cannot be made, and both calls
  // return empty strings.
  ScopedEnvironment appData("APPDATA", (folder / "missing/deeper").c_str());
  EXPECT_EQ("", vexa::templates::platform::GetUserConfigDir()) << "only one level is created";
  EXPECT_EQ("", vexa::templates::platform::GetUserConfigFilePath());
}

}  // namespace
