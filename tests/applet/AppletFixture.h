// An applet object bound to the in-process fake grabcore, with the records of the applet's
// logger captured (the back-end is the staged one, found through VEXADIR5_64).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeGrabcore.h"
#include "FgFkWrapperImpl.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace applet_test {

class AppletFixture : public ::testing::Test {
 protected:
  AppletFixture() : capture_(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so") {}

  // Creates the object as Std_entry does after the hardware image is open: binding, inner
  // handle, operator ids, discovery.
  std::int32_t create(std::int32_t flags = 0) {
    object_ = std::make_unique<vexa::wrapper::FgFkWrapperImpl>(1);
    object_->bindGrabcoreEntries(&FakeGrabcore::Lookup, &fake_);
    const std::int32_t status =
        object_->initInnerHandle("Grabmono.kel", &boardContext_, &imageHandle_, flags);
    if (status != 0) return status;
    object_->resolveOperatorIds();
    object_->discoverDesignFeatures();
    return 0;
  }

  // Texts of the records of the applet's logger at a level.
  std::vector<std::string> records(std::uint32_t level) const {
    return capture_.Texts("vexa.wrapper.Grabmono", level);
  }

  // Calls of the fake with that function name.
  std::vector<FakeCall> callsOf(const std::string& function) const {
    std::vector<FakeCall> found;
    for (const FakeCall& call : fake_.calls) {
      if (call.function == function) found.push_back(call);
    }
    return found;
  }

  static std::string threadPrefix();

  FakeGrabcore fake_;
  vexa_test::LogCapture capture_;
  std::unique_ptr<vexa::wrapper::FgFkWrapperImpl> object_;
  int boardContext_ = 0;
  int imageHandle_ = 0;
};

}  // namespace applet_test
