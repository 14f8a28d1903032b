// The proxies libproxy names for an address, without a desktop: what the
// environment says is all a machine without desktop settings has, and it is
// the same on every CI machine. (The desktop's own settings come from
// libproxy's GNOME and KDE modules, which are not installed there.)
#include "platform/desktop_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace orvik::platform {
namespace {

using test::ScopedEnv;
using Clock = std::chrono::steady_clock;
using List = std::vector<std::string>;

// Every variable libproxy or libcurl reads, cleared for the test.
class DesktopProxiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                             "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      cleared_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
  }
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(DesktopProxiesTest, NamesTheProxyTheSettingsGiveForTheAddress) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* url;
    List proxies;
  } cases[] = {
      {"no proxy anywhere", {}, "http://updates.example/api/", {"direct://"}},
      {"an http proxy",
       {{"http_proxy", "http://web.lan:3128"}},
       "http://updates.example/api/",
       {"http://web.lan:3128"}},
      {"with credentials",
       {{"http_proxy", "http://user:secret@web.lan:3128"}},
       "http://updates.example/",
       {"http://user:secret@web.lan:3128"}},
      {"the https proxy for https",
       {{"http_proxy", "http://web.lan:3128"}, {"https_proxy", "http://secure.lan:8443"}},
       "https://updates.example/",
       {"http://secure.lan:8443"}},
      {"the upper-case name",
       {{"HTTP_PROXY", "http://web.lan:3128"}},
       "http://updates.example/",
       {"http://web.lan:3128"}},
      {"a socks proxy",
       {{"http_proxy", "socks5://s.lan:1080"}},
       "http://updates.example/",
       {"socks5://s.lan:1080"}},
      {"a host left alone",
       {{"http_proxy", "http://web.lan:3128"}, {"no_proxy", "updates.example"}},
       "http://updates.example/",
       {"direct://"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& [name, value] : c.environment)
      set.push_back(std::make_unique<ScopedEnv>(name, value));
    EXPECT_EQ(ReadDesktopProxies(c.url, kDesktopProxyTimeLimit), c.proxies);
  }
}

// A stop ends the wait at once, whatever libproxy is doing.
TEST_F(DesktopProxiesTest, AStoppedLookupGivesNothingAtOnce) {
  StopEvent stop;
  stop.Signal();
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(ReadDesktopProxies("http://updates.example/", kDesktopProxyTimeLimit, &stop).empty());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace orvik::platform
