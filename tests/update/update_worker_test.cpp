// The settings window's workers against a local update service: one
// question per row, answers of every shape, what a stop does, and the
// download and updater slots reporting to their sink.
#include "update/update_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "tests/support/http_test_server.h"
#include "tests/support/recording_launcher.h"

namespace orvik::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Collects the reports; the test waits for the one it needs.
class RecordingSink : public UpdateSink {
 public:
  // Reports arrive on worker threads. Each callback hands its change to Add, so the recorded
  // vectors are changed only under the mutex.
  void RowChecked(size_t index, const UpdateItem& item) override {
    // Capturing by reference is fine here because Add runs the lambda before the callback returns.
    Add([&] { checked.emplace_back(index, item); });
  }
  void CheckDone() override {
    Add([&] { ++done; });
  }
  void DownloadProgress(size_t index, int percent) override {
    Add([&] { progress.emplace_back(index, percent); });
  }
  void DownloadDone(size_t index, DownloadResult result) override {
    Add([&] { downloads.emplace_back(index, result); });
  }
  void UpdaterDone(size_t index, int status) override {
    Add([&] { updaters.emplace_back(index, status); });
  }
  // Evaluates the predicate under the lock and returns false if ms passes first, by default 10 s,
  // so a report that never comes fails the test instead of hanging it.
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(); });
  }

  // The mutex and the recorded vectors are public so a test can lock the mutex and read the
  // vectors directly.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<size_t, UpdateItem>> checked;
  int done = 0;
  std::vector<std::pair<size_t, int>> progress;
  std::vector<std::pair<size_t, DownloadResult>> downloads;
  std::vector<std::pair<size_t, int>> updaters;

 private:
  // Notifies after the lock is released, so a woken waiter can take the mutex at once.
  template <typename F>
  void Add(F f) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      f();
    }
    cv.notify_all();
  }
};

class UpdateWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // An ASSERT in SetUp ends the test before its body runs if the local service cannot start.
    ASSERT_TRUE(server_.Start(&error)) << error;
  }
  static UpdateTableRow Firmware() {
    UpdateTableRow row = DefaultUpdateTable()[0];
    row.localVersion = 0x0104;
    return row;
  }
  static UpdateTableRow App() {
    UpdateTableRow row = DefaultUpdateTable()[kApplicationRow];
    row.localVersion = 1012;
    return row;
  }
  // Sets the route for /api/updates. When contains is set, the route answers only bodies
  // containing that text, so two calls can give the firmware and program questions different
  // answers. delayMs holds the answer back.
  void Reply(const std::string& body, int status = 200, const std::string& contains = {},
             int delayMs = 0) {
    test::HttpRoute route;
    route.body = body;
    route.status = status;
    route.bodyContains = contains;
    route.delayMs = delayMs;
    server_.SetRoute("/api/updates", route);
  }
  // Runs one full check and waits for CheckDone. It stops the threads before reading the sink, so
  // no report can arrive during the read, then returns the statuses in the order they were
  // reported.
  std::vector<int> CheckStatuses(const std::vector<UpdateTableRow>& rows, const std::string& base) {
    RecordingSink sink;
    UpdateWorkers workers(sink, {});
    EXPECT_TRUE(workers.StartCheck(rows, base));
    EXPECT_TRUE(sink.WaitFor([&] { return sink.done == 1; }));
    workers.StopSettingsThreads();
    std::vector<int> statuses;
    for (const auto& [index, item] : sink.checked) statuses.push_back(item.status);
    return statuses;
  }

  test::TestHttpServer server_;
};

TEST_F(UpdateWorkerTest, AsksOncePerRowAndReadsEachAnswer) {
  // The firmware answer offers 0x105 against 0x104, which is newer. The program answer matches
  // 1012, so it is up to date.
  Reply(R"({"name":"x","version":"105","path":"http://h/fw.bin"})", 200, "app_key=QX_1_");
  Reply(R"({"name":"x","version":"1012"})", 200, "app_key=QX_0_");
  EXPECT_EQ(CheckStatuses({Firmware(), App()}, server_.HttpUrl("/api/")),
            (std::vector<int>{kStatusNewer, kStatusUpToDate}));
  const std::vector<test::RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/updates");
  // Each question body is sent with a trailing NUL byte after the key and version.
  EXPECT_EQ(requests[0].body, std::string("app_key=QX_1_QM40R12B-1_KB_1&version=104") + '\0');
  EXPECT_EQ(requests[1].body, std::string("app_key=QX_0_ALL_TZ410_1&version=1012") + '\0');
  EXPECT_EQ(requests[0].headers.at("Accept"), "application/prs.Velto.v1+json");
}

TEST_F(UpdateWorkerTest, AnswersOfTheWrongShapeAreFailedChecks) {
  struct Case {
    const char* what;
    std::string body;
    int status;
  };
  // "huge" exceeds kUpdateReplyCapacity by 10 bytes. "nested deeply" is 5000 levels of arrays.
  const Case cases[] = {
      {"malformed", "{\"name\": \"x\", ", 200},
      {"wrong types", R"({"name":["x"],"version":{"v":1}})", 200},
      {"not found", R"({"name":"x","version":"105","path":"http://h/a"})", 404},
      {"server error", "<html>oops</html>", 503},
      {"huge", "{\"name\":\"" + std::string(kUpdateReplyCapacity + 10, 'x') + "\"}", 200},
      {"nested deeply", std::string(5000, '[') + std::string(5000, ']'), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Routes are cleared so the previous case's answer cannot answer this one.
    server_.ClearRoutes();
    Reply(c.body, c.status);
    EXPECT_EQ(CheckStatuses({Firmware()}, server_.HttpUrl("/api/")),
              (std::vector<int>{kStatusCheckFailed}));
    EXPECT_EQ(SummaryAfterCheck({kStatusCheckFailed}), kSummaryUnreachable);
  }
}

TEST_F(UpdateWorkerTest, AnUnreachableServiceFailsEveryRowQuickly) {
  // Nothing listens on an unused port, so connections are refused. Both rows must fail within 3 s
  // rather than wait for a timeout.
  const std::string base =
      "http://127.0.0.1:" + std::to_string(test::TestHttpServer::UnusedPort()) + "/api/";
  const auto start = Clock::now();
  EXPECT_EQ(CheckStatuses({Firmware(), App()}, base),
            (std::vector<int>{kStatusCheckFailed, kStatusCheckFailed}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(UpdateWorkerTest, AStopEndsTheCheckAtOnceAndReportsNothingMore) {
  // The 10 s delay keeps the first question waiting, and the 200 ms sleep below gives it time to
  // reach the service.
  Reply(R"({"name":""})", 200, "", 10000);
  RecordingSink sink;
  UpdateWorkers workers(sink, {});
  ASSERT_TRUE(workers.StartCheck({Firmware(), App()}, server_.HttpUrl("/api/")));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  workers.StopSettingsThreads();
  // Stopping must return well before the delayed answer, and afterwards no row report and no
  // CheckDone may have been delivered.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  std::lock_guard<std::mutex> lock(sink.mutex);
  EXPECT_TRUE(sink.checked.empty());
  EXPECT_EQ(sink.done, 0);
}

// A service that answers a byte now and then fails each question once its
// time is up, instead of keeping the check waiting.
TEST_F(UpdateWorkerTest, AQuestionThatTakesTooLongFails) {
  test::HttpRoute trickle;
  // The blanks make the body long enough that, at 1 byte every 250 ms, it would take far longer
  // than the deadline.
  trickle.body = R"({"name":"",                                          "x":1})";
  trickle.chunkBytes = 1;
  trickle.chunkDelayMs = 250;  // about 15 s for the whole reply
  server_.SetRoute("/api/updates", trickle);
  RecordingSink sink;
  HttpWiring wiring;
  // A 1000 ms deadline per question means two questions fail in about 2 s, inside the 4 s bound
  // below.
  wiring.queryDeadlineMs = 1000;
  UpdateWorkers workers(sink, wiring);
  const auto start = Clock::now();
  ASSERT_TRUE(workers.StartCheck({Firmware(), App()}, server_.HttpUrl("/api/")));
  ASSERT_TRUE(sink.WaitFor([&] { return sink.done == 1; }, 8000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
  workers.StopSettingsThreads();
  ASSERT_EQ(sink.checked.size(), 2u);
  for (const auto& [index, item] : sink.checked) EXPECT_EQ(item.status, kStatusCheckFailed);
  // A default wiring carries kUpdateQueryDeadlineMs as its deadline.
  EXPECT_EQ(HttpWiring().queryDeadlineMs, kUpdateQueryDeadlineMs);
}

// An https service's offer of a file over plain http is no offer.
TEST_F(UpdateWorkerTest, AnHttpsServiceOffersFilesOverHttpsOnly) {
  const struct {
    const char* what;
    std::string path;
    int status;
  } cases[] = {
      {"https", server_.HttpsUrl("/fw.bin"), kStatusNewer},
      {"plain http", server_.HttpUrl("/fw.bin"), kStatusCheckFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.ClearRoutes();
    Reply(R"({"name":"x","version":"105","path":")" + c.path + R"("})");
    HttpClientSettings http;
    // The CA file lets the client trust the test service's own certificate.
    http.caFile = server_.CaFile();
    // QueryUpdate runs one question on the calling thread and returns its item directly, without a
    // sink.
    EXPECT_EQ(QueryUpdate(http, server_.HttpsUrl("/api/"), Firmware()).status, c.status);
    // From an http service either is taken.
    EXPECT_EQ(QueryUpdate(http, server_.HttpUrl("/api/"), Firmware()).status, kStatusNewer);
  }
}

TEST_F(UpdateWorkerTest, DownloadAndUpdaterSlotsReportToTheSink) {
  // 256 KiB sent in 16 KiB chunks with 5 ms between them gives 16 chunks, enough for several
  // progress reports.
  const std::string bytes(256 * 1024, 'z');
  test::HttpRoute file;
  file.body = bytes;
  file.contentType = "application/octet-stream";
  file.chunkBytes = 16 * 1024;
  file.chunkDelayMs = 5;
  server_.SetRoute("/f.bin", file);
  const fs::path folder = fs::path(server_.Folder()) / "downloads";
  fs::create_directories(folder);

  test::RecordingLauncher launcher;
  // The guard installs the recording launcher for this test's scope, and every run it records
  // returns 5.
  launcher.runResult = 5;
  test::LauncherGuard guard(&launcher);
  RecordingSink sink;
  UpdateWorkers workers(sink, {});
  UpdateItem item;
  item.downloadUrl = server_.HttpUrl("/f.bin");
  item.localFile = (folder / "TZ4100 Keyboard.bin").string();
  // The expected size and digest must match the bytes served for the download to be kept.
  item.size = static_cast<int64_t>(bytes.size());
  // sha256sum of the 256 KiB of 'z'.
  item.sha256 = "31389c5ddf0f64d2f9453bb537ed2797b9e153691e8ab24639e805054be22079";
  // The slot index 3 is passed back unchanged in every report for this download.
  ASSERT_TRUE(workers.StartDownload(3, item));
  ASSERT_TRUE(sink.WaitFor([&] { return !sink.downloads.empty(); }));
  EXPECT_EQ(sink.downloads[0], std::make_pair(size_t{3}, DownloadResult::Done));
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_FALSE(sink.progress.empty());
    // The last progress report is 100, and every report is higher than the one before it.
    EXPECT_EQ(sink.progress.back(), std::make_pair(size_t{3}, 100));
    for (size_t i = 1; i < sink.progress.size(); ++i)
      EXPECT_LT(sink.progress[i - 1].second, sink.progress[i].second);
  }
  std::ifstream in(item.localFile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

  // A second download while the first slot's job is over reuses the slot;
  // a wrong size is refused and leaves nothing.
  item.localFile = (folder / "other.bin").string();
  // A size of 5 against 262144 bytes served fails the check, and the partial file is removed.
  item.size = 5;
  ASSERT_TRUE(workers.StartDownload(4, item));
  ASSERT_TRUE(sink.WaitFor([&] { return sink.downloads.size() == 2; }));
  EXPECT_NE(sink.downloads[1].second, DownloadResult::Done);
  EXPECT_FALSE(fs::exists(item.localFile));

  // Without the size or the digest of the service nothing is fetched or kept.
  const size_t asked = server_.Requests().size();
  const auto whole = static_cast<int64_t>(bytes.size());
  for (const auto& [size, digest] : {std::pair<int64_t, std::string>{-1, item.sha256},
                                     std::pair<int64_t, std::string>{whole, ""}}) {
    item.localFile = (folder / "unchecked.bin").string();
    item.size = size;
    item.sha256 = digest;
    const size_t before = sink.downloads.size();
    ASSERT_TRUE(workers.StartDownload(5, item));
    ASSERT_TRUE(sink.WaitFor([&] { return sink.downloads.size() == before + 1; }));
    EXPECT_EQ(sink.downloads.back(), std::make_pair(size_t{5}, DownloadResult::Unverifiable));
    EXPECT_FALSE(fs::exists(item.localFile));
  }
  EXPECT_EQ(server_.Requests().size(), asked);

  // The launch request holds the program, its arguments and its working folder.
  const platform::LaunchRequest request{"/opt/Update/US.exe", {"/x/fw.bin"}, "/opt/Update"};
  ASSERT_TRUE(workers.StartUpdater(3, request));
  ASSERT_TRUE(sink.WaitFor([&] { return !sink.updaters.empty(); }));
  EXPECT_EQ(sink.updaters[0], std::make_pair(size_t{3}, 5));
  // The launcher recorded exactly one run, with the request unchanged, and its result 5 reached
  // the sink as the updater status.
  EXPECT_EQ(launcher.Run(), std::vector<platform::LaunchRequest>{request});
}

}  // namespace
}  // namespace orvik::update
