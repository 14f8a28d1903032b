// Linked into every test program that could reach the HID platform: the
// current platform refuses every enumeration, open and presence test and
// fails the running test, so no test ever touches a device of the machine
// it runs on. Tests that want devices plug emulated ones into a virtual bus
// and hand it over explicitly (or install it for their own duration).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/hid_platform.h"

namespace {

class RefusingPlatform : public orvik::platform::HidPlatform {
 public:
  std::unique_ptr<orvik::platform::HidDeviceSet> GetDeviceSet() override {
    ADD_FAILURE() << "a test listed the machine's real HID devices";
    return nullptr;
  }
  std::unique_ptr<orvik::platform::HidHandle> Open(const std::string& path,
                                                   orvik::platform::HidOpenMode,
                                                   orvik::platform::HidOpenStatus*) override {
    ADD_FAILURE() << "a test opened a real HID device: " << path;
    return nullptr;
  }
  bool IsPresent(const std::string& path) override {
    ADD_FAILURE() << "a test asked for a real HID device: " << path;
    return false;
  }
};

RefusingPlatform& Refusing() {
  static RefusingPlatform platform;
  return platform;
}

// Put back before every test: a test that installs a platform of its own
// and restores "the current one" with null gets the refusing one again for
// the next test.
class Installer : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    orvik::platform::SetCurrentHidPlatform(&Refusing());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    orvik::platform::SetCurrentHidPlatform(&Refusing());
  }
};

const bool kInstalled = [] {
  orvik::platform::SetCurrentHidPlatform(&Refusing());
  ::testing::UnitTest::GetInstance()->listeners().Append(new Installer);
  return true;
}();

}  // namespace
