// The desktop's manual proxy: the text gsettings prints, and gsettings run
// for real (on a settings file of the test's own) or stood in for by scripts
// that fail, hang or talk too much.
#include "platform/desktop_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/run_program.h"
#include "tests/support/scoped_env.h"

namespace orvik::platform {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What `gsettings list-recursively org.gnome.system.proxy` prints, with
// the given values in its own text forms.
std::string Listing(const std::string& mode, const std::string& httpHost,
                    const std::string& httpPort, const std::string& httpsHost,
                    const std::string& httpsPort, const std::string& ignoreHosts) {
  return "org.gnome.system.proxy autoconfig-url ''\n"
         "org.gnome.system.proxy ignore-hosts " +
         ignoreHosts +
         "\n"
         "org.gnome.system.proxy mode " +
         mode +
         "\n"
         "org.gnome.system.proxy use-same-proxy true\n"
         "org.gnome.system.proxy.ftp host 'ftp.lan'\n"
         "org.gnome.system.proxy.ftp port 21\n"
         "org.gnome.system.proxy.http authentication-password ''\n"
         "org.gnome.system.proxy.http authentication-user ''\n"
         "org.gnome.system.proxy.http enabled false\n"
         "org.gnome.system.proxy.http host " +
         httpHost +
         "\n"
         "org.gnome.system.proxy.http port " +
         httpPort +
         "\n"
         "org.gnome.system.proxy.http use-authentication false\n"
         "org.gnome.system.proxy.https host " +
         httpsHost +
         "\n"
         "org.gnome.system.proxy.https port " +
         httpsPort +
         "\n"
         "org.gnome.system.proxy.socks host 'socks.lan'\n"
         "org.gnome.system.proxy.socks port 1080\n";
}

const std::string kDefaultIgnore = "['localhost', '127.0.0.0/8', '::1']";

std::string Describe(const std::optional<DesktopProxy>& p) {
  if (!p) return "none";
  std::string text = "http=" + p->httpHost + ":" + std::to_string(p->httpPort) +
                     " https=" + p->httpsHost + ":" + std::to_string(p->httpsPort) + " ignore=";
  for (const std::string& h : p->ignoreHosts) text += "[" + h + "]";
  return text;
}

TEST(DesktopProxyParseTest, ReadsTheManualProxyFromGsettingsText) {
  const struct {
    const char* what;
    std::string text;
    const char* expected;
  } cases[] = {
      {"manual, http only", Listing("'manual'", "'proxy.lan'", "3128", "''", "0", kDefaultIgnore),
       "http=proxy.lan:3128 https=:0 ignore=[localhost][127.0.0.0/8][::1]"},
      {"manual, http and https",
       Listing("'manual'", "'web.lan'", "8080", "'secure.lan'", "8443", "@as []"),
       "http=web.lan:8080 https=secure.lan:8443 ignore="},
      {"manual, https only", Listing("'manual'", "''", "8080", "'secure.lan'", "443", "[]"),
       "http=:8080 https=secure.lan:443 ignore="},
      {"mode none", Listing("'none'", "'proxy.lan'", "3128", "''", "0", kDefaultIgnore), "none"},
      {"mode auto", Listing("'auto'", "'proxy.lan'", "3128", "''", "0", kDefaultIgnore), "none"},
      {"manual without a host (only the socks one)",
       Listing("'manual'", "''", "8080", "''", "0", kDefaultIgnore), "none"},
      {"quotes and escapes",
       Listing("'manual'", "\"it's.lan\"", "3128", "'a\\'b.lan'", "1",
               "['x\\'y', \"z's\", '\\u00e9.lan']"),
       "http=it's.lan:3128 https=a'b.lan:1 ignore=[x'y][z's][\xc3\xa9.lan]"},
      {"typed and bad ports",
       Listing("'manual'", "'proxy.lan'", "uint32 3128", "'secure.lan'", "70000", "['*.lan']"),
       "http=proxy.lan:3128 https=secure.lan:0 ignore=[*.lan]"},
      {"negative port", Listing("'manual'", "'proxy.lan'", "-1", "''", "0", "[]"),
       "http=proxy.lan:0 https=:0 ignore="},
      {"bad ignore list", Listing("'manual'", "'proxy.lan'", "3128", "''", "0", "['a', 'b'"),
       "http=proxy.lan:3128 https=:0 ignore="},
      {"an ignore list that is no list",
       Listing("'manual'", "'proxy.lan'", "3128", "''", "0", "'localhost'"),
       "http=proxy.lan:3128 https=:0 ignore="},
      {"carriage returns",
       "org.gnome.system.proxy mode 'manual'\r\norg.gnome.system.proxy.http host 'p.lan'\r\n"
       "org.gnome.system.proxy.http port 3128\r\n",
       "http=p.lan:3128 https=:0 ignore="},
      {"mode not quoted", Listing("manual", "'proxy.lan'", "3128", "''", "0", "[]"), "none"},
      {"host not closed", Listing("'manual'", "'proxy.lan", "3128", "''", "0", "[]"), "none"},
      {"host with something after it", Listing("'manual'", "'a' 'b'", "3128", "''", "0", "[]"),
       "none"},
      {"empty", "", "none"},
      {"garbage", "\x01\xff\n\n   \norg.gnome.system.proxy\n' mode\n", "none"},
      {"another schema's mode",
       "org.gnome.system.proxyx mode 'manual'\norg.gnome.system.proxy.http host 'p.lan'\n", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Describe(ParseGnomeProxySettings(c.text)), c.expected);
  }
}

class ReadDesktopProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/orvik-desktop-proxy-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_F(ReadDesktopProxyTest, ReadsWhatTheDesktopSettingsHold) {
  const std::string gsettings = FindOnPath("gsettings");
  if (gsettings.empty()) GTEST_SKIP() << "gsettings is not installed";
  // The settings of this test only, in a file under its own folder.
  ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
  ScopedEnv config("XDG_CONFIG_HOME", folder_.string());
  auto set = [&](const std::string& schema, const std::string& key, const std::string& value) {
    const std::string command =
        "'" + gsettings + "' set " + schema + " " + key + " \"" + value + "\" 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  EXPECT_FALSE(ReadDesktopProxy().has_value()) << "a fresh desktop has no proxy";

  set("org.gnome.system.proxy", "mode", "manual");
  set("org.gnome.system.proxy.http", "host", "web.lan");
  set("org.gnome.system.proxy.http", "port", "3128");
  set("org.gnome.system.proxy.https", "host", "secure.lan");
  set("org.gnome.system.proxy.https", "port", "8443");
  set("org.gnome.system.proxy", "ignore-hosts", "['localhost', '*.corp.example', 'it\\\\'s']");
  EXPECT_EQ(Describe(ReadDesktopProxy()),
            "http=web.lan:3128 https=secure.lan:8443 ignore=[localhost][*.corp.example][it's]");

  set("org.gnome.system.proxy", "mode", "none");
  EXPECT_FALSE(ReadDesktopProxy().has_value());
}

// gsettings stood in for by scripts on a PATH of the test's own.
TEST_F(ReadDesktopProxyTest, AGsettingsThatFailsHangsOrFloodsGivesNothing) {
  const std::string manual =
      "org.gnome.system.proxy mode 'manual'\\norg.gnome.system.proxy.http host 'p.lan'\\n";
  const struct {
    const char* what;
    std::string script;  // empty: no gsettings at all
    bool found;
    long long atMostMs;
  } cases[] = {
      {"answers", "printf \"" + manual + "\"", true, 1500},
      {"fails", "printf \"" + manual + "\"; exit 1", false, 1500},
      {"hangs", "printf \"" + manual + "\"; exec /bin/sleep 20", false, 3000},
      {"floods", "exec /usr/bin/yes \"org.gnome.system.proxy mode 'manual'\"", false, 1500},
      {"missing", "", false, 1500},
  };
  ScopedEnv path("PATH", folder_.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tool = folder_ / "gsettings";
    fs::remove(tool);
    if (!c.script.empty()) {
      // Answers only to the arguments ReadDesktopProxy must give.
      std::ofstream(tool) << "#!/bin/sh\n"
                          << "[ \"$*\" = \"list-recursively org.gnome.system.proxy\" ] || exit 3\n"
                          << c.script << "\n";
      ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    }
    const Clock::time_point start = Clock::now();
    const std::optional<DesktopProxy> proxy = ReadDesktopProxy();
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(proxy.has_value(), c.found) << Describe(proxy);
    EXPECT_LT(took, c.atMostMs);
  }
}

}  // namespace
}  // namespace orvik::platform
