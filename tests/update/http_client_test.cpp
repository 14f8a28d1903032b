// The update service's HTTP client against local servers: what it sends,
// what it hands back for every kind of reply and failure, the proxies it
// goes through, stops, and downloads that reach the disk whole or not at all.
#include "update/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/data_folder.h"
#include "tests/support/http_test_server.h"
#include "tests/support/scoped_env.h"

namespace orvik::update {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::HttpRoute;
using test::RecordedRequest;
using test::TestHttpServer;

constexpr std::string_view kNoLink = "NO_LINK_SERVER";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Bytes that are not text and not all alike: every value, NUL included.
std::string Pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}
// sha256sum of Pattern(300000).
constexpr char kPatternSha256[] =
    "5a67e7e545f6c42a3662c41aa6e0ede53d2a9011915681169310b402a518bf24";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine's own proxy settings must not reach the local servers.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      cleared_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
  }

  // A request whose reply goes into a buffer of `capacity` bytes followed
  // by guard bytes that must stay untouched.
  struct Reply {
    int32_t count = 0;
    std::string bytes;  // the whole buffer
    bool guardIntact = true;
    std::string Text() const { return bytes.substr(0, count > 0 ? static_cast<size_t>(count) : 0); }
  };
  Reply Request(std::string_view method, const std::string& url, const std::string& body = {},
                size_t capacity = 4096) {
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> buffer(capacity + kGuard, 0xA5);
    Reply r;
    r.count =
        HttpRequest(settings_, method, url, body.empty() ? nullptr : body.data(),
                    static_cast<int32_t>(body.size()), std::span<uint8_t>(buffer.data(), capacity));
    r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(capacity));
    r.guardIntact = std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(capacity),
                                buffer.end(), [](uint8_t b) { return b == 0xA5; });
    return r;
  }

  HttpRoute Text(const std::string& body, int status = 200) {
    HttpRoute route;
    route.status = status;
    route.body = body;
    route.contentType = "text/plain";
    return route;
  }

  TestHttpServer server_;
  HttpClientSettings settings_;
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(HttpClientTest, RequestsTheClientCannotSendAreRefusedBeforeSending) {
  server_.SetRoute("/a", Text("ok"));
  const std::string url = server_.HttpUrl("/a");
  const std::string body = "x=1";
  struct Case {
    const char* method;
    std::string url;
    const void* body;
    int32_t bodyLength;
    int lastError;
  };
  const Case cases[] = {
      {"PUT", url, nullptr, 0, kErrorBadMethod},  {"DELETE", url, nullptr, 0, kErrorBadMethod},
      {"", url, nullptr, 0, kErrorBadMethod},     {"GETS", url, nullptr, 0, kErrorBadMethod},
      {"POST", url, nullptr, 5, kErrorBadMethod},  // a length without bytes
      {"GET", "", nullptr, 0, kErrorEmptyUrl},    {"POST", "", body.data(), 3, kErrorEmptyUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.url);
    std::vector<uint8_t> buffer(32, 0xA5);
    EXPECT_EQ(HttpRequest(settings_, c.method, c.url, c.body, c.bodyLength, buffer), -1);
    EXPECT_EQ(settings_.lastError, c.lastError);
    EXPECT_EQ(settings_.lastStatus, 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA5; }));
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, MethodNamesInAnyLetterCase) {
  server_.SetRoute("/m", Text("fine"));
  const struct {
    const char* given;
    const char* sent;
  } cases[] = {
      {"GET", "GET"}, {"get", "GET"}, {"post", "POST"}, {"Post", "POST"}, {"POST", "POST"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const Reply r = Request(c.given, server_.HttpUrl("/m"));
    EXPECT_EQ(r.Text(), "fine");
    EXPECT_EQ(settings_.lastStatus, 200);
    EXPECT_EQ(settings_.lastError, 0);
    ASSERT_FALSE(server_.Requests().empty());
    EXPECT_EQ(server_.Requests().back().method, c.sent);
  }
}

TEST_F(HttpClientTest, AnErrorStatusHandsBackItsBody) {
  server_.SetRoute("/broken", Text("{\"error\":\"busy\"}", 500));
  const struct {
    std::string path;
    long status;
    std::string body;
  } cases[] = {
      {"/nowhere", 404,
       "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>"},
      {"/broken", 500, "{\"error\":\"busy\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply r = Request("GET", server_.HttpUrl(c.path));
    EXPECT_EQ(r.count, static_cast<int32_t>(c.body.size()));
    EXPECT_EQ(r.Text(), c.body);
    EXPECT_EQ(settings_.lastStatus, c.status);
    EXPECT_EQ(settings_.lastError, 0);
  }
}

TEST_F(HttpClientTest, AnEmptyReplyIsNotAFailure) {
  server_.SetRoute("/empty", Text("", 204));
  const Reply r = Request("POST", server_.HttpUrl("/empty"), "a=1");
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(settings_.lastStatus, 204);
  EXPECT_EQ(settings_.lastError, 0);
  EXPECT_NE(r.bytes.substr(0, kNoLink.size()), kNoLink);
}

// Servers that cannot be reached, or cannot be trusted, are the same to the
// caller: no reply, and the text the service's old clients gave back.
TEST_F(HttpClientTest, NoReplyGivesNoLinkServer) {
  server_.SetRoute("/s", Text("secret"));
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()) + "/s";
  const std::string byAddress = "https://127.0.0.1:" + std::to_string(server_.HttpsPort()) + "/s";
  const struct {
    const char* what;
    std::string url;
    bool trustTestCa;
    int lastError;
  } cases[] = {
      {"refused", refused, true, CURLE_COULDNT_CONNECT},
      {"self-signed certificate", server_.UntrustedUrl("/s"), true, CURLE_PEER_FAILED_VERIFICATION},
      {"certificate of another name", byAddress, true, CURLE_PEER_FAILED_VERIFICATION},
      {"CA the system does not know", server_.HttpsUrl("/s"), false,
       CURLE_PEER_FAILED_VERIFICATION},
      {"not http", "ftp://127.0.0.1/s", true, CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.caFile = c.trustTestCa ? server_.CaFile() : "";
    const Reply r = Request("GET", c.url);
    EXPECT_EQ(r.count, 0);
    // The text alone: the byte after it is as the caller left it.
    EXPECT_EQ(r.bytes.substr(0, kNoLink.size() + 1), std::string(kNoLink) + '\xA5');
    EXPECT_EQ(settings_.lastStatus, 0);
    EXPECT_EQ(settings_.lastError, c.lastError);
  }
  for (const RecordedRequest& request : server_.Requests()) {
    EXPECT_NE(request.path, "/s") << "a request reached a server it must not trust";
  }
  // The same request with the trusted certificate and the test CA works.
  settings_.caFile = server_.CaFile();
  EXPECT_EQ(Request("GET", server_.HttpsUrl("/s")).Text(), "secret");
}

TEST_F(HttpClientTest, NoLinkServerIsCutToASmallBuffer) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
  for (size_t capacity : {0u, 1u, 4u, 14u}) {
    SCOPED_TRACE(capacity);
    const Reply r = Request("GET", refused, {}, capacity);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.bytes, std::string(kNoLink.substr(0, capacity)));
    EXPECT_TRUE(r.guardIntact);
  }
}

TEST_F(HttpClientTest, HeadersGoOneByOneWithTheServicesTexts) {
  server_.SetRoute("/h", Text("ok"));
  const struct {
    const char* method;
    std::string body;
  } cases[] = {{"GET", ""},
               {"POST", "a=1&b=2"},
               // Large enough for libcurl to ask for "100-continue" unless told not to.
               {"POST", std::string(1536 * 1024, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " of " + std::to_string(c.body.size()));
    server_.ClearRoutes();
    server_.SetRoute("/h", Text("ok"));
    ASSERT_EQ(Request(c.method, server_.HttpUrl("/h"), c.body).Text(), "ok");
    const RecordedRequest request = server_.Requests().back();
    const std::vector<std::string>& lines = request.headerLines;
    auto count = [&](const std::string& line) {
      return std::count(lines.begin(), lines.end(), line);
    };
    EXPECT_EQ(count("Content-Type: application/x-www-form-urlencoded"), 1);
    EXPECT_EQ(count("Accept:application/prs.Velto.v1+json"), 1);
    EXPECT_EQ(count("User-Agent: WinHTTP Client/1.0"), 1);
    if (std::string_view(c.method) == "POST") {
      EXPECT_EQ(count("Content-Length: " + std::to_string(c.body.size())), 1);
    }
    for (const std::string& line : lines) {
      const size_t colon = line.find(':');
      ASSERT_NE(colon, std::string::npos) << line;
      EXPECT_NE(line.find_first_not_of(' ', colon + 1), std::string::npos) << "empty: " << line;
      EXPECT_NE(line.substr(0, colon), "Expect") << line;
    }
  }
}

TEST_F(HttpClientTest, BodiesArriveWhole) {
  server_.SetRoute("/b", Text("got it"));
  const struct {
    const char* method;
    std::string body;
  } cases[] = {
      {"POST", ""},
      {"POST", "serial=ABC123&firmware=1.2.3"},
      {"POST", Pattern(300000)},  // every byte value, NUL included, in many pieces
      {"GET", "q=1"},             // rare, but some services take a GET with a body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " of " + std::to_string(c.body.size()));
    ASSERT_EQ(Request(c.method, server_.HttpUrl("/b"), c.body).Text(), "got it");
    const RecordedRequest request = server_.Requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_TRUE(request.body == c.body) << request.body.size() << " bytes arrived";
    if (std::string_view(c.method) == "POST") {
      EXPECT_EQ(request.headers.at("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST_F(HttpClientTest, RoutesCanTellRequestsApartByTheirBody) {
  HttpRoute keyboard = Text("keyboard");
  keyboard.bodyContains = "kind=keyboard";
  server_.SetRoute("/check", keyboard);
  server_.SetRoute("/check", Text("anything else"));
  EXPECT_EQ(Request("POST", server_.HttpUrl("/check"), "kind=keyboard&v=1").Text(), "keyboard");
  EXPECT_EQ(Request("POST", server_.HttpUrl("/check"), "kind=mouse").Text(), "anything else");
}

// The proxy of the environment carries the first attempt; the desktop's is
// not asked when that one works.
TEST_F(HttpClientTest, TheEnvironmentsProxyCarriesTheFirstAttempt) {
  server_.SetRoute("/p", Text("proxied"));
  settings_.caFile = server_.CaFile();
  int lookups = 0;
  settings_.desktopProxy = [&lookups](const std::string&,
                                      const platform::StopEvent*) -> std::optional<ProxyChoice> {
    ++lookups;
    return std::nullopt;
  };
  const struct {
    const char* variable;
    std::string url;
  } cases[] = {{"http_proxy", server_.HttpUrl("/p")}, {"https_proxy", server_.HttpsUrl("/p")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = server_.Requests().size();
    {
      ScopedEnv proxy(c.variable, server_.ProxyUrl().c_str());
      EXPECT_EQ(Request("POST", c.url, "a=1").Text(), "proxied");
    }
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_TRUE(requests.back().viaProxy);
    EXPECT_EQ(requests.back().body, "a=1");
    EXPECT_FALSE(settings_.lastViaDesktopProxy);
  }
  EXPECT_EQ(lookups, 0);
  // And no_proxy is honoured too.
  ScopedEnv proxy("http_proxy", server_.ProxyUrl().c_str());
  ScopedEnv bypass("no_proxy", "127.0.0.1");
  EXPECT_EQ(Request("GET", server_.HttpUrl("/p")).Text(), "proxied");
  EXPECT_FALSE(server_.Requests().back().viaProxy);
}

TEST_F(HttpClientTest, TheDesktopsProxyCarriesWhatTheFirstAttemptCouldNot) {
  server_.SetRoute("/d", Text("second"));
  settings_.caFile = server_.CaFile();
  const std::string dead = "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
  const struct {
    const char* what;
    const char* variable;
    std::string url;
    std::optional<ProxyChoice> desktop;
    bool arrives;
    bool viaProxy;
  } cases[] = {
      {"http through the desktop's proxy", "http_proxy", server_.HttpUrl("/d"),
       ProxyChoice{server_.ProxyUrl(), ""}, true, true},
      {"https tunnelled through it", "https_proxy", server_.HttpsUrl("/d"),
       ProxyChoice{server_.ProxyUrl(), "example.com"}, true, true},
      {"a host the desktop's proxy leaves alone", "http_proxy", server_.HttpUrl("/d"),
       ProxyChoice{server_.ProxyUrl(), "localhost,127.0.0.1"}, true, false},
      {"the desktop has no proxy", "http_proxy", server_.HttpUrl("/d"), std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> asked;
    settings_.desktopProxy = [&](const std::string& url, const platform::StopEvent*) {
      asked.push_back(url);
      return c.desktop;
    };
    ScopedEnv proxy(c.variable, dead.c_str());
    const size_t before = server_.Requests().size();
    const Reply r = Request("POST", c.url, "once=1");
    EXPECT_EQ(asked, std::vector<std::string>{c.url});
    EXPECT_EQ(settings_.lastViaDesktopProxy, c.desktop.has_value());
    const std::vector<RecordedRequest> requests = server_.Requests();
    if (c.arrives) {
      EXPECT_EQ(r.Text(), "second");
      EXPECT_EQ(settings_.lastStatus, 200);
      ASSERT_EQ(requests.size(), before + 1) << "sent once more, and only once";
      EXPECT_EQ(requests.back().viaProxy, c.viaProxy);
      EXPECT_EQ(requests.back().body, "once=1");
    } else {
      EXPECT_EQ(r.count, 0);
      EXPECT_EQ(r.bytes.substr(0, kNoLink.size()), kNoLink);
      EXPECT_EQ(requests.size(), before);
    }
  }
}

TEST_F(HttpClientTest, NoSecondAttemptOnceAReplyCame) {
  server_.SetRoute("/fail", Text("{\"error\":1}", 500));
  int lookups = 0;
  settings_.desktopProxy = [&](const std::string&,
                               const platform::StopEvent*) -> std::optional<ProxyChoice> {
    ++lookups;
    return ProxyChoice{server_.ProxyUrl(), ""};
  };
  for (bool throughEnvironmentProxy : {false, true}) {
    SCOPED_TRACE(throughEnvironmentProxy);
    ScopedEnv proxy("http_proxy", throughEnvironmentProxy ? server_.ProxyUrl().c_str() : nullptr);
    const size_t before = server_.Requests().size();
    const Reply r = Request("POST", server_.HttpUrl("/fail"), "a=1");
    EXPECT_EQ(r.Text(), "{\"error\":1}");
    EXPECT_EQ(settings_.lastStatus, 500);
    EXPECT_FALSE(settings_.lastViaDesktopProxy);
    EXPECT_EQ(server_.Requests().size(), before + 1);
  }
  EXPECT_EQ(lookups, 0);
}

TEST_F(HttpClientTest, AReplyLongerThanTheBufferIsCutAtItsSize) {
  const struct {
    size_t bodySize;
    size_t capacity;
    int32_t count;
    bool cut;
  } cases[] = {
      {100, 100, 100, false},  // fills it exactly
      {99, 100, 99, false},
      {101, 100, 100, true},
      {300000, 1000, 1000, true},    // many pieces; the first alone overflows
      {300000, 20000, 20000, true},  // cut inside a later piece
      {10, 0, 0, true},
  };
  const std::string body = Pattern(300000);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bodySize) + " into " + std::to_string(c.capacity));
    const fs::path file = fs::path(server_.Folder()) / "body.bin";
    WriteFile(file, body.substr(0, c.bodySize));
    server_.ClearRoutes();
    HttpRoute route;
    route.bodyFile = file.string();
    server_.SetRoute("/long", route);
    const Reply r = Request("GET", server_.HttpUrl("/long"), {}, c.capacity);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(settings_.lastCut, c.cut);
    EXPECT_EQ(settings_.lastStatus, 200);
    EXPECT_TRUE(r.Text() == body.substr(0, static_cast<size_t>(c.count)));
    EXPECT_TRUE(r.guardIntact) << "written past the buffer";
  }
}

TEST_F(HttpClientTest, AHugeReplyIsNotReadToItsEnd) {
  // 10 MB in 64 KB pieces 20 ms apart: more than 3 s to read it all.
  const fs::path file = fs::path(server_.Folder()) / "huge.bin";
  WriteFile(file, std::string(10 * 1024 * 1024, 'z'));
  HttpRoute route;
  route.bodyFile = file.string();
  route.chunkBytes = 64 * 1024;
  route.chunkDelayMs = 20;
  server_.SetRoute("/huge", route);
  const Clock::time_point start = Clock::now();
  const Reply r = Request("GET", server_.HttpUrl("/huge"), {}, 4096);
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_EQ(r.count, 4096);
  EXPECT_TRUE(settings_.lastCut);
}

TEST_F(HttpClientTest, AStopEndsAWaitingRequestAtOnce) {
  HttpRoute slow = Text("late");
  slow.delayMs = 5000;
  server_.SetRoute("/slow", slow);
  platform::StopEvent stop;
  settings_.stop = &stop;
  Clock::time_point signalled;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    signalled = Clock::now();
    stop.Signal();
  });
  const Reply r = Request("GET", server_.HttpUrl("/slow"));
  const Clock::time_point returned = Clock::now();
  stopper.join();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - signalled).count(),
            250);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.bytes.substr(0, kNoLink.size()), kNoLink);
  EXPECT_EQ(settings_.lastError, kErrorStopped);
  EXPECT_EQ(server_.Requests().size(), 1u);

  // Signalled before the call: nothing is sent.
  const Clock::time_point start = Clock::now();
  const Reply again = Request("GET", server_.HttpUrl("/slow"));
  EXPECT_LT(MsSince(start), 250);
  EXPECT_EQ(again.count, 0);
  EXPECT_EQ(again.bytes.substr(0, kNoLink.size()), kNoLink);
  EXPECT_EQ(settings_.lastError, kErrorStopped);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientTest, AReplyThatStallsTimesOut) {
  HttpRoute stall = Text("too late");
  stall.delayMs = 5000;
  server_.SetRoute("/stall", stall);
  settings_.sendTimeoutMs = 1000;
  settings_.receiveTimeoutMs = 1000;
  const Clock::time_point start = Clock::now();
  const Reply r = Request("GET", server_.HttpUrl("/stall"));
  const long long took = MsSince(start);
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 3500);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.bytes.substr(0, kNoLink.size()), kNoLink);
  EXPECT_EQ(settings_.lastError, CURLE_OPERATION_TIMEDOUT);

  // A reply that keeps coming is not ended, however long it takes.
  HttpRoute trickle = Text(std::string(40, 't'));
  trickle.chunkBytes = 4;
  trickle.chunkDelayMs = 300;  // 3 s in all, never 1 s without a byte
  server_.SetRoute("/trickle", trickle);
  EXPECT_EQ(Request("GET", server_.HttpUrl("/trickle")).Text(), std::string(40, 't'));
  EXPECT_EQ(settings_.lastError, 0);
}

// The deadline ends a request that keeps moving too slowly to ever end.
TEST_F(HttpClientTest, ARequestEndsAtItsDeadline) {
  HttpRoute trickle = Text(std::string(40, 't'));
  trickle.chunkBytes = 1;
  trickle.chunkDelayMs = 200;  // 8 s in all
  server_.SetRoute("/trickle", trickle);
  settings_.deadlineMs = 1000;
  const Clock::time_point start = Clock::now();
  (void)Request("GET", server_.HttpUrl("/trickle"));
  EXPECT_LT(MsSince(start), 2500);
  EXPECT_EQ(settings_.lastError, CURLE_OPERATION_TIMEDOUT);
  // A reply within it is whole.
  server_.SetRoute("/quick", Text("quick"));
  EXPECT_EQ(Request("GET", server_.HttpUrl("/quick")).Text(), "quick");
  EXPECT_EQ(settings_.lastError, 0);
}

// A redirect is followed only where it keeps the request as safe as it
// was: https stays https, and the port stays the port.
TEST_F(HttpClientTest, RedirectsThatWeakenTheRequestAreRefused) {
  settings_.caFile = server_.CaFile();
  server_.SetRoute("/target", Text("arrived"));
  const std::string otherPort = "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
  const struct {
    const char* what;
    std::string from;  // the first request
    int status;
    std::string location;
    bool followed;
  } cases[] = {
      {"https to http, a POST re-sent by 307", server_.HttpsUrl("/r1"), 307,
       server_.HttpUrl("/target"), false},
      {"https to http by 302", server_.HttpsUrl("/r2"), 302, server_.HttpUrl("/target"), false},
      {"https to https on another port", server_.HttpsUrl("/r3"), 307,
       server_.UntrustedUrl("/target"), false},
      {"http to another port", server_.HttpUrl("/r4"), 302, otherPort + "/target", false},
      {"https to its own place", server_.HttpsUrl("/r5"), 307, "/target", true},
      {"http to its own place", server_.HttpUrl("/r6"), 301, server_.HttpUrl("/target"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRoute redirect = Text("moved", c.status);
    redirect.headers["Location"] = c.location;
    const std::string path = c.from.substr(c.from.rfind('/'));
    server_.SetRoute(path, redirect);
    const size_t before = server_.Requests().size();
    const Reply r = Request("POST", c.from, "secret=1");
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_GE(requests.size(), before + 1);
    if (c.followed) {
      EXPECT_EQ(r.Text(), "arrived");
      EXPECT_EQ(requests.back().path, "/target");
      continue;
    }
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.bytes.substr(0, kNoLink.size()), kNoLink);
    EXPECT_EQ(settings_.lastError, kErrorRefusedRedirect);
    EXPECT_EQ(requests.size(), before + 1) << "nothing went to the redirect's target";
  }
}

TEST_F(HttpClientTest, ResetPutsBackTheSettingsButKeepsTheWiring) {
  platform::StopEvent stop;
  settings_.userAgent = "other";
  settings_.connectTimeoutMs = 1;
  settings_.receiveTimeoutMs = 1;
  settings_.caFile = "/ca.pem";
  settings_.stop = &stop;
  settings_.desktopProxy = [](const std::string&, const platform::StopEvent*) {
    return std::optional<ProxyChoice>();
  };
  settings_.lastError = 7;
  settings_.lastStatus = 500;
  settings_.lastCut = true;
  settings_.lastViaDesktopProxy = true;
  ResetHttpClient(settings_);
  const HttpClientSettings fresh;
  EXPECT_EQ(settings_.userAgent, fresh.userAgent);
  EXPECT_EQ(settings_.connectTimeoutMs, fresh.connectTimeoutMs);
  EXPECT_EQ(settings_.receiveTimeoutMs, fresh.receiveTimeoutMs);
  EXPECT_EQ(settings_.caFile, "/ca.pem");
  EXPECT_EQ(settings_.stop, &stop);
  EXPECT_TRUE(settings_.desktopProxy);
  EXPECT_EQ(settings_.lastError, 0);
  EXPECT_EQ(settings_.lastStatus, 0);
  EXPECT_FALSE(settings_.lastCut);
  EXPECT_FALSE(settings_.lastViaDesktopProxy);
}

TEST(DesktopProxyChoiceTest, TakesTheFirstProxyLibcurlCanUse) {
  using List = std::vector<std::string>;
  const struct {
    const char* what;
    List proxies;
    const char* proxy;  // nullptr: none
  } cases[] = {
      {"a proxy", {"http://web.lan:3128"}, "http://web.lan:3128"},
      {"with credentials", {"http://user:secret@web.lan:3128"}, "http://user:secret@web.lan:3128"},
      {"direct first, then a proxy", {"direct://", "http://web.lan:3128"}, "http://web.lan:3128"},
      {"socks as socks5", {"socks://s.lan:1080"}, "socks5://s.lan:1080"},
      {"socks5", {"SOCKS5://s.lan:1080"}, "socks5://s.lan:1080"},
      {"what libcurl cannot use is passed over",
       {"ftp://f.lan:21", "https://p.lan:443"},
       "https://p.lan:443"},
      {"direct only", {"direct://"}, nullptr},
      {"nothing", {}, nullptr},
      {"not a URL", {"web.lan:3128", "http://"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ProxyChoice> choice = ChooseDesktopProxy(c.proxies);
    if (c.proxy == nullptr) {
      EXPECT_FALSE(choice.has_value());
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->proxy, c.proxy);
    EXPECT_EQ(choice->noProxy, "");
  }
}

// The real lookup, without a desktop: libproxy reads the environment, and
// names HTTP_PROXY, which libcurl leaves alone for http. So the first
// attempt goes straight to a server that is not there, and the second
// through the proxy libproxy named, which answers for the server.
TEST_F(HttpClientTest, TheSecondAttemptGoesThroughTheProxyLibproxyNames) {
  const std::string dead =
      "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()) + "/d";
  ScopedEnv upper("HTTP_PROXY", server_.ProxyUrl().c_str());
  settings_.desktopProxy = DesktopProxyLookup();
  const std::optional<ProxyChoice> choice = settings_.desktopProxy(dead, nullptr);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->proxy, server_.ProxyUrl());
  const Reply r = Request("GET", dead);
  EXPECT_TRUE(settings_.lastViaDesktopProxy);
  // The proxy answered that it could not reach the server either.
  EXPECT_EQ(settings_.lastStatus, 502);
  EXPECT_GT(r.count, 0);
  // A host libproxy is told to leave alone gets no second attempt.
  ScopedEnv bypass("no_proxy", "127.0.0.1");
  EXPECT_FALSE(settings_.desktopProxy(dead, nullptr).has_value());
  EXPECT_EQ(Request("GET", dead).count, 0);
  EXPECT_FALSE(settings_.lastViaDesktopProxy);
}

class HttpDownloadTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    if (HasFatalFailure()) return;
    folder_ = fs::path(server_.Folder()) / "downloads";
    fs::create_directories(folder_);
    target_ = folder_ / "firmware.bin";
    body_ = Pattern(300000);
    WriteFile(fs::path(server_.Folder()) / "firmware.src", body_);
  }
  void TearDown() override { platform::SetWriteFaultHookForTesting({}); }

  HttpRoute Firmware() {
    HttpRoute route;
    route.bodyFile = (fs::path(server_.Folder()) / "firmware.src").string();
    route.contentType = "application/octet-stream";
    return route;
  }
  DownloadResult Download(const std::string& url, const DownloadCheck& check = {},
                          const std::function<void(int64_t, int64_t)>& progress = {}) {
    return HttpDownload(settings_, url, target_, check, progress);
  }

  fs::path folder_;
  fs::path target_;
  std::string body_;
};

TEST_F(HttpDownloadTest, TheWholeFileArrivesWithProgressRisingToItsSize) {
  HttpRoute route = Firmware();
  route.chunkBytes = 16 * 1024;
  route.chunkDelayMs = 15;  // about 300 ms in all
  server_.SetRoute("/fw", route);
  std::vector<std::pair<int64_t, int64_t>> reports;
  const Clock::time_point start = Clock::now();
  const DownloadResult result =
      Download(server_.HttpUrl("/fw"), {},
               [&](int64_t received, int64_t total) { reports.emplace_back(received, total); });
  const long long took = MsSince(start);
  ASSERT_EQ(result, DownloadResult::Done) << ToString(result);
  EXPECT_TRUE(ReadFile(target_) == body_);
  EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"firmware.bin"});

  const int64_t size = static_cast<int64_t>(body_.size());
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.back(), std::make_pair(size, size));
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, size);
    if (i > 0) {
      EXPECT_GE(reports[i].first, reports[i - 1].first);
    }
  }
  EXPECT_GT(reports.front().first, 0);
  EXPECT_LT(reports.front().first, size);
  // About 20 a second, plus the first and the last.
  EXPECT_LE(static_cast<long long>(reports.size()), took / 50 + 3) << took << " ms";
}

TEST_F(HttpDownloadTest, AFileThatFailsACheckNeverReplacesTheOldOne) {
  server_.SetRoute("/fw", Firmware());
  const int64_t size = static_cast<int64_t>(body_.size());
  std::string upper = kPatternSha256;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::string wrong = kPatternSha256;
  wrong[10] = wrong[10] == '0' ? '1' : '0';
  const struct {
    const char* what;
    DownloadCheck check;
    DownloadResult result;
  } cases[] = {
      {"no checks", {}, DownloadResult::Done},
      {"size and digest", {size, kPatternSha256}, DownloadResult::Done},
      {"upper-case digest", {-1, upper}, DownloadResult::Done},
      {"largest allowed", {-1, "", size}, DownloadResult::Done},
      {"another digest", {-1, wrong}, DownloadResult::ChecksumMismatch},
      {"a digest cut short",
       {-1, std::string(kPatternSha256).substr(0, 63)},
       DownloadResult::ChecksumMismatch},
      {"one byte fewer expected", {size - 1, ""}, DownloadResult::SizeMismatch},
      {"one byte more expected", {size + 1, ""}, DownloadResult::SizeMismatch},
      {"larger than allowed", {-1, "", size - 1}, DownloadResult::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(target_, "the firmware we had");
    const DownloadResult result = Download(server_.HttpUrl("/fw"), c.check);
    EXPECT_EQ(result, c.result) << ToString(result);
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"firmware.bin"});
    if (c.result == DownloadResult::Done) {
      EXPECT_TRUE(ReadFile(target_) == body_);
    } else {
      EXPECT_EQ(ReadFile(target_), "the firmware we had");
    }
  }
}

TEST_F(HttpDownloadTest, ADownloadRedirectedToClearTextIsRefused) {
  settings_.caFile = server_.CaFile();
  server_.SetRoute("/fw", Firmware());
  HttpRoute redirect = Text("moved", 302);
  redirect.headers["Location"] = server_.HttpUrl("/fw");
  server_.SetRoute("/moved", redirect);
  const DownloadResult result = Download(server_.HttpsUrl("/moved"));
  EXPECT_EQ(result, DownloadResult::RedirectRefused) << ToString(result);
  EXPECT_TRUE(FolderNames(folder_).empty());
  EXPECT_EQ(server_.Requests().back().path, "/moved");
}

TEST_F(HttpDownloadTest, AFailedDownloadLeavesNoFile) {
  HttpRoute cut = Firmware();
  cut.cutAfter = 100000;
  server_.SetRoute("/cut", cut);
  HttpRoute cutHeadersOnly = Firmware();
  cutHeadersOnly.cutAfter = 0;
  server_.SetRoute("/cut0", cutHeadersOnly);
  server_.SetRoute("/denied", Text("{\"error\":\"no such firmware\"}", 403));
  settings_.caFile = server_.CaFile();
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()) + "/fw";
  const struct {
    const char* what;
    std::string url;
    fs::path target;
    DownloadResult result;
  } cases[] = {
      {"cut short", server_.HttpUrl("/cut"), target_, DownloadResult::Interrupted},
      {"cut short over TLS", server_.HttpsUrl("/cut"), target_, DownloadResult::Interrupted},
      {"cut before the body", server_.HttpUrl("/cut0"), target_, DownloadResult::Interrupted},
      {"not found", server_.HttpUrl("/none"), target_, DownloadResult::HttpError},
      {"refused by the service", server_.HttpUrl("/denied"), target_, DownloadResult::HttpError},
      {"no server", refused, target_, DownloadResult::NoLink},
      {"untrusted server", server_.UntrustedUrl("/cut"), target_, DownloadResult::NoLink},
      {"empty URL", "", target_, DownloadResult::BadUrl},
      {"relative URL", "/fw", target_, DownloadResult::BadUrl},
      {"another scheme", "ftp://127.0.0.1/fw", target_, DownloadResult::BadUrl},
      {"no such folder", server_.HttpUrl("/cut"), folder_ / "missing" / "fw.bin",
       DownloadResult::CannotWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DownloadResult result = HttpDownload(settings_, c.url, c.target, {}, {});
    EXPECT_EQ(result, c.result) << ToString(result);
    EXPECT_TRUE(FolderNames(folder_).empty());
  }
}

TEST_F(HttpDownloadTest, AFullDiskLeavesNoFile) {
  server_.SetRoute("/fw", Firmware());
  WriteFile(target_, "old");
  platform::SetWriteFaultHookForTesting([](platform::WriteStage stage, size_t offset) {
    return stage == platform::WriteStage::Write && offset >= 50000 ? ENOSPC : 0;
  });
  EXPECT_EQ(Download(server_.HttpUrl("/fw")), DownloadResult::CannotWrite);
  platform::SetWriteFaultHookForTesting({});
  EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"firmware.bin"});
  EXPECT_EQ(ReadFile(target_), "old");
}

TEST_F(HttpDownloadTest, AStopEndsADownloadAndLeavesNoFile) {
  HttpRoute slow = Firmware();
  slow.chunkBytes = 4096;
  slow.chunkDelayMs = 50;  // several seconds in all
  server_.SetRoute("/fw", slow);
  platform::StopEvent stop;
  settings_.stop = &stop;
  Clock::time_point signalled;
  const DownloadResult result =
      Download(server_.HttpUrl("/fw"), {}, [&](int64_t received, int64_t) {
        if (received > 0 && !stop.IsSignalled()) {
          signalled = Clock::now();
          stop.Signal();
        }
      });
  EXPECT_EQ(result, DownloadResult::Stopped) << ToString(result);
  EXPECT_LT(MsSince(signalled), 250);
  EXPECT_EQ(settings_.lastError, kErrorStopped);
  EXPECT_TRUE(FolderNames(folder_).empty());

  // Signalled before the call: nothing is asked for.
  const size_t requests = server_.Requests().size();
  EXPECT_EQ(Download(server_.HttpUrl("/fw")), DownloadResult::Stopped);
  EXPECT_TRUE(FolderNames(folder_).empty());
  EXPECT_EQ(server_.Requests().size(), requests);
}

}  // namespace
}  // namespace orvik::update
