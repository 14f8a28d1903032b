// The settings window's update page against a local update service: the
// rows and their versions, the summary, the date of the last check, the
// confirmation, the downloads with their progress, a keyboard's updater run
// with the keyboard's channel closed, failures told, and the window kept
// open only while something runs.
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "hid/device_ids.h"
#include "platform/app_messages.h"
#include "platform/data_folder.h"
#include "platform/launcher.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_launcher.h"
#include "tests/ui/framework/ui_test_support.h"
#include "tests/ui/windows/windows_test_support.h"
#include "ui/controls/register_controls.h"
#include "ui/controls/update_info_list_item.h"
#include "ui/framework/containers.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/windows/msg_wnd.h"
#include "ui/windows/set_wnd.h"
#include "update/update_check.h"

namespace orvik::ui {
namespace {

namespace fs = std::filesystem;
using test::ClickControl;

// Reads the whole file in binary mode, so zero bytes and line ends come back unchanged. A file
// that cannot be opened gives an empty string, because the stream iterator then starts at its end.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the SHA-256 of the bytes as lowercase hex, two characters per digest byte, so 64
// characters in all. Offer puts this text in the service's reply so the page can check the
// downloaded file against it.
std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the digest's length, which is 32 for SHA-256. EVP_MAX_MD_SIZE is large
  // enough for any digest OpenSSL makes.
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first, then the low half: a byte of 0xA7 adds "a" and then
    // "7".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// Stands in for the main window: records the messages the settings window
// sends it.
class OwnerWindow : public WindowImplBase {
 public:
  QString GetWindowClassName() const override { return QStringLiteral("Owner"); }
  QString GetSkinFile() override { return QStringLiteral("XML_MSG"); }
  // Only the two messages the settings window sends its owner are taken here. Each one is recorded
  // with its parameters in arrival order and answered with 1. Every other message goes on to the
  // base class, so the owner still behaves as a normal window.
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override {
    if (msg == MSG_RELEASE_DEVICE || msg == MSG_UPDATE_BADGE_OFF) {
      handled = true;
      messages.push_back({msg, wParam, lParam});
      return 1;
    }
    return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
  }
  // The defaulted equality lets tests compare whole sequences at once, such as
  // {MSG_RELEASE_DEVICE, 0, 1} followed by {MSG_RELEASE_DEVICE, 0, 0}.
  struct Message {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Message&) const = default;
  };
  // Tests compare this against exact vectors, so an extra or missing message fails them.
  std::vector<Message> messages;
};

// Each test gets its own HTTP server, temporary folder, recording launcher and owner window. The
// settings window under test exists only after Open.
class UpdatePageTest : public ::testing::Test {
 protected:
  // The order matters. The skin and the program's controls must be in place before any window is
  // built. The launcher must be swapped before the settings window can start an updater. The owner
  // must exist before Open makes it the settings window's parent.
  void SetUp() override {
    test::UseSkin(test::SkinDir(), QStringLiteral("lan_en.xml"));
    RegisterProgramControls();  // as the main window does
    std::string error;
    // If the server cannot start, the test ends here and shows the server's error text.
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path().toStdString();
    platform::SetLauncherForTesting(&launcher_);
    ASSERT_TRUE(owner_.Create(nullptr, QStringLiteral("owner")));
  }
  // The settings window is closed before its owner. A test may have closed it already, hence the
  // IsClosed check. Deferred deletes are flushed last, so no window outlives the fixture.
  void TearDown() override {
    if (window_ && !window_->IsClosed()) window_->Close(0);
    window_.reset();
    owner_.Close(0);
    platform::SetLauncherForTesting(nullptr);
    test::FlushDeletes();
  }

  // Makes the first row of the default table look like a connected device at local version 0x0104.
  // The tests then expect its request to carry "version=104" and its row to show "V0104".
  static update::UpdateTableRow FirmwareRow() {
    update::UpdateTableRow row = update::DefaultUpdateTable()[0];
    row.localVersion = 0x0104;
    row.productId = hid::KEYBOARD_PID_B1;
    row.deviceIndex = 0;
    return row;
  }
  // Uses the version installed now, so an offer of that number plus one counts as newer.
  static update::UpdateTableRow AppRow() {
    update::UpdateTableRow row = update::DefaultUpdateTable()[update::kApplicationRow];
    row.localVersion = update::ReadInstalledAppVersion();
    return row;
  }
  // The page is pointed at the fixture's server unless another base URL is given, which is how the
  // unreachable cases work. The data, download and updater folders all sit under the temporary
  // folder. Only the download folder is created here.
  UpdateSetup Setup(std::vector<update::UpdateTableRow> rows, std::string baseUrl = {}) {
    UpdateSetup setup;
    setup.rows = std::move(rows);
    setup.baseUrl = baseUrl.empty() ? server_.HttpUrl("/api/") : baseUrl;
    setup.dataFolder = folder_;
    setup.downloadFolder = folder_ / "UpdateData";
    fs::create_directories(setup.downloadFolder);
    setup.updaterFolder = folder_ / "Update";
    return setup;
  }
  // Builds the settings window with an empty language list at index 0, as a tool window owned by
  // owner_, and shows it. Any earlier window_ is replaced. The tests expect the update check to
  // begin at once, without further calls.
  CSetWnd& Open(UpdateSetup setup) {
    window_ = std::make_unique<CSetWnd>(&owner_, std::vector<settings::LanguageEntry>{}, 0,
                                        std::move(setup));
    EXPECT_TRUE(window_->Create(&owner_, QStringLiteral("SetWnd"), Qt::Tool));
    window_->ShowWindow(true);
    return *window_;
  }
  // An offer of the service for the row whose key the request names.
  void Offer(const std::string& key, const std::string& version, const std::string& file,
             const std::string& bytes, const std::string& versionName = {}) {
    // The reply answers only requests whose form names this key. Several Offer calls share the
    // /api/updates path, and the tests rely on each key getting its own reply.
    orvik::test::HttpRoute reply;
    reply.bodyContains = "app_key=" + key;
    Json::Value body(Json::objectValue);
    body["name"] = "offered";
    body["version"] = version;
    if (!versionName.empty()) body["version_name"] = versionName;
    // The download URL is on the same server. The size and the SHA-256 describe the file, and
    // firmware that lacks them is neither fetched nor run.
    body["path"] = server_.HttpUrl(file);
    body["size"] = static_cast<Json::Int64>(bytes.size());
    body["sha256"] = Sha256(bytes);
    Json::StreamWriterBuilder writer;
    // An empty indentation setting makes the JSON come out on one line.
    writer["indentation"] = "";
    reply.body = Json::writeString(writer, body);
    server_.SetRoute("/api/updates", reply);
    orvik::test::HttpRoute download;
    download.body = bytes;
    download.contentType = "application/octet-stream";
    // Slow enough to show progress on the way.
    download.chunkBytes = 32 * 1024;
    // The file is sent 32 KiB at a time with 15 ms between chunks. For 400 KiB that is 13 chunks,
    // 12 full ones and one of 16 KiB, taking about 195 ms. This leaves time to catch progress
    // values strictly between 0 and 100.
    download.chunkDelayMs = 15;
    server_.SetRoute(file, download);
  }
  // An empty name means no offer for the row. The route has no body filter, so it answers every
  // row's request.
  void NothingNewer() {
    orvik::test::HttpRoute reply;
    reply.body = R"({"name":""})";
    server_.SetRoute("/api/updates", reply);
  }
  // Gives an empty string when the control is missing.
  static QString Text(CSetWnd& w, const char* name) {
    CControlUI* c = w.GetPaintManager().FindControl(QString::fromLatin1(name));
    return c ? c->GetText() : QString();
  }
  // Also false when the control is missing, so a renamed control reads as hidden.
  static bool Visible(CSetWnd& w, const char* name) {
    CControlUI* c = w.GetPaintManager().FindControl(QString::fromLatin1(name));
    return c && c->IsVisible();
  }
  // The status text a row shows.
  static QString StatusText(CSetWnd& w, size_t row) {
    // The search is limited to one row, because every row has a control of this name.
    CControlUI* c =
        w.GetPaintManager().FindSubControlByName(w.Row(row), QStringLiteral("update_status_text"));
    return c ? c->GetText() : QString();
  }
  // Polls until the summary matches, and gives false on timeout so callers can ASSERT on it.
  bool SummaryIs(CSetWnd& w, int summary, int timeoutMs = 10000) {
    return test::WaitUntil([&] { return w.Summary() == summary; }, timeoutMs);
  }

  orvik::test::TestHttpServer server_;
  QTemporaryDir dir_;
  fs::path folder_;
  orvik::test::RecordingLauncher launcher_;
  OwnerWindow owner_;
  // Declared last, so it is destroyed first, while the owner_ it points to still exists.
  std::unique_ptr<CSetWnd> window_;
};

TEST_F(UpdatePageTest, ListsTheVersionsAndUpdatesWhatTheUserConfirms) {
  const std::string firmware(400 * 1024, 'F');
  // A zero byte is put inside the package on the next line. The later byte-for-byte comparison
  // then also checks the data past that zero.
  std::string package(600 * 1024, 'P');
  package[7] = '\0';
  // The offer "105" is shown as "V105", newer than the local 0x0104.
  Offer("QX_1_QM40R12B-1_KB_1", "105", "/files/fw/us.bin", firmware);
  Offer("QX_0_ALL_TZ410_1", std::to_string(update::ReadInstalledAppVersion() + 1),
        "/files/orvik_next_amd64.deb", package, "V9.9.9.9");
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  // The check runs at once; the first opening wrote today's date first.
  EXPECT_EQ(w.LastCheckDate(), update::TodayText());
  ASSERT_TRUE(SummaryIs(w, update::kSummaryFound));
  EXPECT_EQ(Text(w, "Update_Status_text"),
            QStringLiteral("Updates are available. Choose what to update."));
  // The ring shows only while checking and is hidden once the summary is known.
  EXPECT_FALSE(Visible(w, "update_status_ring"));
  ASSERT_EQ(w.RowCount(), 2u);
  CUpdateInfoListItemUI* fw = w.Row(0);
  CUpdateInfoListItemUI* app = w.Row(1);
  EXPECT_EQ(fw->Option()->GetText(), QStringLiteral("TZ4100 Keyboard"));
  EXPECT_EQ(fw->OldRev(), QStringLiteral("V0104"));
  EXPECT_EQ(fw->UpdateRev(), QStringLiteral("V105"));
  EXPECT_EQ(app->Option()->GetText(), QStringLiteral("AP"));
  EXPECT_EQ(app->UpdateRev(), QStringLiteral("V9.9.9.9"));
  // Every row with a newer version starts enabled and selected.
  for (CUpdateInfoListItemUI* row : {fw, app}) {
    EXPECT_EQ(row->RowStatus(), update::kStatusNewer);
    EXPECT_TRUE(row->Option()->IsEnabled());
    EXPECT_TRUE(row->Option()->IsSelected());
  }
  EXPECT_TRUE(Visible(w, "update_fw_and_ap"));

  // What the service was asked: one form per row, with its zero byte.
  std::vector<std::string> bodies;
  // Only the update requests are counted. They arrive in row order: firmware first, then the
  // program.
  for (const orvik::test::RecordedRequest& r : server_.Requests()) {
    if (r.path != "/api/updates") continue;
    bodies.push_back(r.body);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.at("Content-Type"), "application/x-www-form-urlencoded");
  }
  ASSERT_EQ(bodies.size(), 2u);
  // Each form ends with a zero byte after its last field, so the expected text appends '\0'.
  EXPECT_EQ(bodies[0], std::string("app_key=QX_1_QM40R12B-1_KB_1&version=104") + '\0');
  EXPECT_EQ(bodies[1], "app_key=QX_0_ALL_TZ410_1&version=" +
                           std::to_string(update::ReadInstalledAppVersion()) + '\0');

  // Unselecting both hides the update button; one selected shows it again.
  fw->Option()->Selected(false, true);
  // The update button is shown only while at least one row is selected.
  app->Option()->Selected(false, true);
  EXPECT_FALSE(Visible(w, "update_fw_and_ap"));
  fw->Option()->Selected(true, true);
  app->Option()->Selected(true, true);
  ASSERT_TRUE(Visible(w, "update_fw_and_ap"));

  // The update button opens the confirmation tab (index 1). OK goes back to tab 0 and starts the
  // work one row at a time: the first row downloads while the second waits.
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("update_fw_and_ap")));
  auto* tabs = qobject_cast<CTabLayoutUI*>(
      w.GetPaintManager().FindControl(QStringLiteral("get_update_tab_layout")));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("update_OK_btn")));
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_EQ(w.Summary(), update::kSummaryUpdating);
  EXPECT_EQ(fw->RowStatus(), update::kStatusDownloading);
  EXPECT_EQ(app->RowStatus(), update::kStatusWaiting);

  // While rows wait or download the window stays.
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("closebtn")));
  // A close while rows wait or download is refused, and the status line says why.
  EXPECT_FALSE(w.IsClosed());
  EXPECT_EQ(Text(w, "Update_Status_text"),
            QStringLiteral("Please wait until the update has finished."));

  // Progress on the way, row after row.
  std::vector<int> fwProgress;
  std::vector<int> appProgress;
  // Progress is sampled only while a row is downloading. The firmware row ends up to date after
  // its updater has run. The program's row ends only downloaded.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        if (fw->RowStatus() == update::kStatusDownloading) fwProgress.push_back(fw->Progress());
        if (app->RowStatus() == update::kStatusDownloading) appProgress.push_back(app->Progress());
        return fw->RowStatus() == update::kStatusUpToDate &&
               app->RowStatus() == update::kStatusDownloaded;
      },
      20000));
  // Each row's samples must be non-empty and never decreasing, and at least one must lie strictly
  // between 0 and 100. This shows that progress was reported during the download, not only at its
  // ends.
  for (const auto* seen : {&fwProgress, &appProgress}) {
    ASSERT_FALSE(seen->empty());
    EXPECT_TRUE(std::is_sorted(seen->begin(), seen->end()));
    EXPECT_TRUE(std::any_of(seen->begin(), seen->end(), [](int p) { return p > 0 && p < 100; }));
  }

  // The firmware went to the keyboard's updater, with the keyboard released
  // for it and taken back afterwards.
  const fs::path fwFile = folder_ / "UpdateData" / "TZ4100 Keyboard.bin";
  // Downloaded files are named after the row's name with its file type: ".bin" for firmware and
  // ".deb" for the package.
  const fs::path appFile = folder_ / "UpdateData" / "AP.deb";
  // Exactly one run was recorded, for the firmware. The downloaded package is left for the user
  // and not run.
  ASSERT_EQ(launcher_.Run().size(), 1u);
  EXPECT_EQ(launcher_.Run()[0],
            (platform::LaunchRequest{
                folder_ / "Update" / "US.exe", {fwFile.string()}, folder_ / "Update"}));
  // lParam 1 releases the device before the updater runs, and lParam 0 takes it back afterwards.
  EXPECT_EQ(owner_.messages, (std::vector<OwnerWindow::Message>{{MSG_RELEASE_DEVICE, 0, 1},
                                                                {MSG_RELEASE_DEVICE, 0, 0}}));
  // After a successful update, the offered version becomes the current one, the offer column
  // clears and the row is unselected.
  EXPECT_EQ(fw->OldRev(), QStringLiteral("V105"));
  EXPECT_EQ(fw->UpdateRev(), QString());
  EXPECT_FALSE(fw->Option()->IsSelected());
  EXPECT_EQ(ReadAll(fwFile), firmware);
  EXPECT_EQ(ReadAll(appFile), package);
  // Only the two downloaded files are in the download folder, with no temporary files left over.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "UpdateData"), fs::directory_iterator()),
            2);
  // The new program version waits for the user to install it.
  ASSERT_TRUE(SummaryIs(w, CSetWnd::kSummaryDownloaded));
  EXPECT_TRUE(Text(w, "Update_Status_text").endsWith(QString::fromStdString(appFile.string())));
  // With nothing running any more, the close button now closes the window.
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("closebtn")));
  EXPECT_TRUE(w.IsClosed());
}

TEST_F(UpdatePageTest, WithoutTheServiceItSaysSoAndNothingWaits) {
  // A port with nothing listening, so each request fails to connect.
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(orvik::test::TestHttpServer::UnusedPort()) + "/api/";
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}, unreachable));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryUnreachable, 5000));
  EXPECT_TRUE(Text(w, "Update_Status_text")
                  .startsWith(QStringLiteral("The update service could not be reached")));
  // Each row that could not be checked is marked failed and disabled, so it cannot be chosen.
  for (size_t k = 0; k < w.RowCount(); ++k) {
    EXPECT_EQ(w.Row(k)->RowStatus(), update::kStatusCheckFailed);
    EXPECT_FALSE(w.Row(k)->Option()->IsEnabled());
  }
  EXPECT_FALSE(Visible(w, "update_fw_and_ap"));
  // Not up to date: the badge stays.
  EXPECT_TRUE(owner_.messages.empty());
  // "Later" closes the window because nothing is running.
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("laterbtn")));
  EXPECT_TRUE(w.IsClosed());
}

TEST_F(UpdatePageTest, UpToDateShowsTheLastCheckAndTakesTheBadgeAway) {
  // An older date is stored first. The status line shows that date, and the check then replaces it
  // with today's.
  ASSERT_TRUE(update::WriteLastCheckDate(folder_, "2024-3-7"));
  NothingNewer();
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryUpToDate));
  EXPECT_EQ(Text(w, "Update_Status_text"),
            QStringLiteral("Everything is up to date. Last check: 2024-3-7"));
  // Exactly one message is sent, the badge removal. Nothing newer means no device is released.
  EXPECT_EQ(owner_.messages, (std::vector<OwnerWindow::Message>{{MSG_UPDATE_BADGE_OFF, 0, 0}}));
  EXPECT_EQ(w.Row(0)->RowStatus(), update::kStatusUpToDate);
  EXPECT_EQ(w.Row(0)->UpdateRev(), QString());
  // This check is the last one now.
  EXPECT_EQ(update::ReadLastCheckDate(folder_), update::TodayText());
  // The line follows the language.
  test::UseSkin(test::SkinDir(), QStringLiteral("lan_cn.xml"));
  (void)w.SendMessage(MSG_LANGUAGE_CHANGED, 1, 0);
  EXPECT_EQ(Text(w, "Update_Status_text"), QStringLiteral("全部已是最新版本。上次检查：2024-3-7"));
}

// The date of the check that cannot be kept is told once, and the check
// goes on.
TEST_F(UpdatePageTest, ADateThatCannotBeKeptIsToldOnce) {
  NothingNewer();
  std::vector<QString> told;
  // Message boxes are caught and answered with 1 instead of being shown, and their texts are
  // recorded.
  SetMessageResponder([&](const MessageRequest& request) {
    told.push_back(request.text);
    return 1;
  });
  // Every write now fails with ENOSPC, so the date file cannot be written.
  platform::SetWriteFaultHookForTesting([](platform::WriteStage, size_t) { return ENOSPC; });
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  // The result is kept and the hooks are reset before any ASSERT. An ASSERT returns from the test
  // at once and would otherwise leave the hooks in place for later tests.
  const bool checked = SummaryIs(w, update::kSummaryUpToDate);
  // Gives a second message box time to appear, if one were going to.
  test::Pump(50);
  platform::SetWriteFaultHookForTesting({});
  SetMessageResponder(nullptr);
  ASSERT_TRUE(checked);
  ASSERT_EQ(told.size(), 1u);
  // The message must name the date file and give the system's text for ENOSPC.
  EXPECT_TRUE(told[0].contains(QString::fromStdString((folder_ / update::kUpdateTimeFile).string())));
  EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
  EXPECT_FALSE(fs::exists(folder_ / update::kUpdateTimeFile));
}

TEST_F(UpdatePageTest, AFailedDownloadOrUpdaterIsToldAndTheRowCanBeTriedAgain) {
  const std::string firmware(300 * 1024, 'F');
  Offer("QX_1_QM40R12B-1_KB_1", "105", "/files/us.bin", firmware);
  // The program's file is cut short on the way.
  orvik::test::HttpRoute appOffer;
  // The program's offer is written by hand and has no size or SHA-256. Its version is the
  // installed one plus one.
  appOffer.bodyContains = "app_key=QX_0_ALL_TZ410_1";
  appOffer.body = R"({"name":"AP","version":")" +
                  std::to_string(update::ReadInstalledAppVersion() + 1) + R"(","path":")" +
                  server_.HttpUrl("/files/next.deb") + R"("})";
  server_.SetRoute("/api/updates", appOffer);
  orvik::test::HttpRoute cut;
  cut.body = std::string(300 * 1024, 'P');
  // The connection is cut after 1000 of the 300 KiB, so the download fails partway.
  cut.cutAfter = 1000;
  server_.SetRoute("/files/next.deb", cut);
  // The keyboard's updater cannot be started: the user is told.
  launcher_.runResult = platform::kRunNotStarted;
  std::vector<QString> told;
  SetMessageResponder([&](const MessageRequest& request) {
    told.push_back(request.text);
    return 1;
  });
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryFound));
  // Starts the update directly, without the confirmation tab.
  w.ConfirmUpdate();
  ASSERT_TRUE(test::WaitUntil(
      [&] { return !w.UpdateBusy() && w.Summary() != update::kSummaryUpdating; }, 20000));
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(w.Row(k)->RowStatus(), update::kStatusFailed);
    // Failed rows can be chosen again.
    EXPECT_TRUE(w.Row(k)->Option()->IsEnabled());
  }
  // The summary goes back to "found", so the failed rows can be tried again.
  EXPECT_EQ(w.Summary(), update::kSummaryFound);
  EXPECT_TRUE(
      Text(w, "Update_Status_text").startsWith(QStringLiteral("Some items could not be updated")));
  // Only the updater failure is told in a message box, and its text names the updater's path. The
  // row's tooltip repeats the same text.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].contains(QString::fromStdString((folder_ / "Update" / "US.exe").string())));
  EXPECT_EQ(w.Row(0)->toolTip(), told[0]);
  SetMessageResponder(nullptr);
  // No part of the cut file stays behind; the firmware the updater refused does.
  EXPECT_FALSE(fs::exists(folder_ / "UpdateData" / "AP.deb"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "UpdateData"), fs::directory_iterator()),
            1);
  // The keyboard was given back after its updater failed too.
  EXPECT_EQ(owner_.messages.back(), (OwnerWindow::Message{MSG_RELEASE_DEVICE, 0, 0}));
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("closebtn")));
  EXPECT_TRUE(w.IsClosed());
}

// Firmware reaches the keyboard's updater only when the service said what
// the file is: without its size and SHA-256 nothing is fetched or run.
TEST_F(UpdatePageTest, FirmwareTheServiceDidNotDescribeNeverReachesTheUpdater) {
  // This offer names a file but gives no size or SHA-256.
  orvik::test::HttpRoute offer;
  offer.body =
      R"({"name":"KB","version":"105","path":")" + server_.HttpUrl("/files/us.bin") + R"("})";
  server_.SetRoute("/api/updates", offer);
  orvik::test::HttpRoute file;
  file.body = std::string(1024, 'F');
  file.contentType = "application/octet-stream";
  // The file would be served if asked for, so the loop below shows that it never was requested.
  server_.SetRoute("/files/us.bin", file);
  CSetWnd& w = Open(Setup({FirmwareRow()}));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryFound));
  w.ConfirmUpdate();
  ASSERT_TRUE(test::WaitUntil(
      [&] { return !w.UpdateBusy() && w.Summary() != update::kSummaryUpdating; }, 10000));
  EXPECT_EQ(w.Row(0)->RowStatus(), update::kStatusFailed);
  EXPECT_TRUE(launcher_.Run().empty());
  EXPECT_TRUE(owner_.messages.empty());
  // Nothing was downloaded, nothing was run and no device was released.
  EXPECT_TRUE(fs::is_empty(folder_ / "UpdateData"));
  for (const orvik::test::RecordedRequest& r : server_.Requests())
    EXPECT_NE(r.path, "/files/us.bin");
}

// The columns stay where their headings are: a row without an offered
// version shows its status in the status column, like the others.
TEST_F(UpdatePageTest, EachColumnKeepsItsPlace) {
  const std::string firmware(1024, 'F');
  Offer("QX_1_QM40R12B-1_KB_1", "105", "/files/us.bin", firmware);
  // The firmware offer answers only its own key, so the program's row gets this "nothing newer"
  // reply.
  NothingNewer();
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryFound));
  // Lets the layout settle before positions are read.
  test::Pump(50);
  ASSERT_FALSE(w.Row(0)->UpdateRev().isEmpty());
  ASSERT_TRUE(w.Row(1)->UpdateRev().isEmpty());
  // Returns the control's x position in window coordinates, or -1 when the control is missing. The
  // GT check on row 0 then also catches a missing control.
  const auto left = [&](size_t row, const char* name) {
    CControlUI* c = w.GetPaintManager().FindSubControlByName(w.Row(row), QString::fromLatin1(name));
    return c ? c->mapTo(&w, QPoint(0, 0)).x() : -1;
  };
  for (const char* name : {"OldRev", "update_status_text"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(left(0, name), 0);
    EXPECT_EQ(left(0, name), left(1, name));
  }
}

// A long summary wraps onto a second line instead of being cut short.
TEST_F(UpdatePageTest, ALongSummaryIsShownWhole) {
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(orvik::test::TestHttpServer::UnusedPort()) + "/api/";
  CSetWnd& w = Open(Setup({FirmwareRow()}, unreachable));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryUnreachable, 5000));
  test::Pump(50);
  auto* text = qobject_cast<CLabelUI*>(
      w.GetPaintManager().FindControl(QStringLiteral("Update_Status_text")));
  ASSERT_NE(text, nullptr);
  // TextFits tells whether the whole text fits in the label. The text is printed on failure.
  EXPECT_TRUE(text->TextFits()) << text->GetText().toStdString();
}

// A launcher whose updater runs until the test lets it end.
class HeldLauncher : public platform::Launcher {
 public:
  // Reports the updater as started without starting anything.
  platform::LaunchResult Open(const platform::LaunchRequest&, int*) override {
    return platform::LaunchResult::Started;
  }
  // Runs on a thread other than the test's, polling every 2 ms until the test sets release or the
  // window signals stop. A stop returns kRunStopped. Otherwise it returns exitStatus as the test
  // last set it.
  int Run(const platform::LaunchRequest&, const platform::StopEvent& stop) override {
    running = true;
    while (!release && !stop.IsSignalled())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    running = false;
    return stop.IsSignalled() ? platform::kRunStopped : exitStatus.load();
  }
  // These are atomic because the test thread and the thread calling Run both read and write them.
  std::atomic<bool> running{false};
  std::atomic<bool> release{false};
  std::atomic<int> exitStatus{0};
};

// The updater reports through the forward messages the main window passes
// on: its progress shows, its "finished" marks the row, and the next row
// waits until the updater has ended.
TEST_F(UpdatePageTest, TheUpdatersForwardMessagesDriveTheCurrentRow) {
  const std::string firmware(64 * 1024, 'F');
  Offer("QX_1_QM40R12B-1_KB_1", "105", "/files/us.bin", firmware);
  const std::string package(64 * 1024, 'P');
  Offer("QX_0_ALL_TZ410_1", std::to_string(update::ReadInstalledAppVersion() + 1),
        "/files/next.deb", package);
  HeldLauncher held;
  // Replaces the recording launcher for this test. It is set back at the end, before held goes out
  // of scope.
  platform::SetLauncherForTesting(&held);
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryFound));
  w.ConfirmUpdate();
  // Waits until the updater is running, so the row is in its updating state.
  ASSERT_TRUE(test::WaitUntil([&] { return held.running.load(); }, 10000));
  ASSERT_EQ(w.Row(0)->RowStatus(), update::kStatusUpdating);
  EXPECT_EQ(w.Row(0)->Progress(), 0);
  (void)w.SendMessage(MSG_LINK_FORWARD, 4, 55);
  EXPECT_EQ(w.Row(0)->Progress(), 55);
  (void)w.SendMessage(MSG_LINK_FORWARD, 1, 0);
  EXPECT_EQ(w.Row(0)->RowStatus(), update::kStatusUpToDate);
  EXPECT_EQ(w.Row(0)->OldRev(), QStringLiteral("V105"));
  // The updater still runs: the program's row waits for it.
  test::Pump(200);
  EXPECT_EQ(w.Row(1)->RowStatus(), update::kStatusWaiting);
  EXPECT_EQ(w.CurrentRow(), 0);
  // Forward messages of no row in progress, or unknown, change nothing.
  (void)w.SendMessage(MSG_LINK_FORWARD, 9, 0);
  // The row was already told "finished", so an exit status of 1 leaves it up to date.
  held.exitStatus = 1;  // its exit no longer changes the outcome it told
  held.release = true;
  ASSERT_TRUE(SummaryIs(w, CSetWnd::kSummaryDownloaded));
  EXPECT_EQ(w.Row(0)->RowStatus(), update::kStatusUpToDate);
  EXPECT_EQ(w.Row(1)->RowStatus(), update::kStatusDownloaded);
  // A current row of -1 means no row is in progress.
  EXPECT_EQ(w.CurrentRow(), -1);
  (void)w.SendMessage(MSG_LINK_FORWARD, 2, 0);
  EXPECT_EQ(w.Row(1)->RowStatus(), update::kStatusDownloaded);
  platform::SetLauncherForTesting(&launcher_);
}

// A row shows that it is being checked until its own answer has come.
TEST_F(UpdatePageTest, EachRowSaysCheckingUntilItsAnswerComes) {
  // Both routes share /api/updates and differ by a body filter. The "QX_1_" requests are answered
  // at once, the "QX_0_" ones after 1500 ms.
  orvik::test::HttpRoute quick;
  quick.bodyContains = "app_key=QX_1_";
  quick.body = R"({"name":""})";
  server_.SetRoute("/api/updates", quick);
  orvik::test::HttpRoute slow = quick;
  slow.bodyContains = "app_key=QX_0_";
  slow.delayMs = 1500;
  server_.SetRoute("/api/updates", slow);
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  ASSERT_EQ(w.RowCount(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Straight after Open, every row says it is checking and cannot be selected.
    EXPECT_EQ(StatusText(w, k), QStringLiteral("Checking..."));
    EXPECT_FALSE(w.Row(k)->Option()->IsEnabled());
  }
  ASSERT_TRUE(
      test::WaitUntil([&] { return w.Row(0)->RowStatus() == update::kStatusUpToDate; }, 5000));
  EXPECT_EQ(StatusText(w, 0), QStringLiteral("Up to date"));
  EXPECT_EQ(StatusText(w, 1), QStringLiteral("Checking..."));
  ASSERT_TRUE(SummaryIs(w, update::kSummaryUpToDate));
  EXPECT_EQ(StatusText(w, 1), QStringLiteral("Up to date"));
}

TEST_F(UpdatePageTest, ClosingDuringASlowCheckDoesNotWaitForTheService) {
  orvik::test::HttpRoute slow;
  slow.body = R"({"name":""})";
  // The reply would take 10 s.
  slow.delayMs = 10000;
  server_.SetRoute("/api/updates", slow);
  CSetWnd& w = Open(Setup({FirmwareRow(), AppRow()}));
  // Right after Open, the check is under way and the ring shows.
  EXPECT_EQ(w.Summary(), update::kSummaryChecking);
  EXPECT_TRUE(Visible(w, "update_status_ring"));
  // 200 ms lets the requests reach the server before the close.
  QTest::qWait(200);
  QElapsedTimer timer;
  timer.start();
  ClickControl(w.GetPaintManager().FindControl(QStringLiteral("closebtn")));
  EXPECT_TRUE(w.IsClosed());
  // The close returns in under a second instead of waiting for the 10-second reply.
  EXPECT_LT(timer.elapsed(), 1000);
}

}  // namespace
}  // namespace orvik::ui
