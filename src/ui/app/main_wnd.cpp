/*
 * Runs the program's main window. It turns arrival and removal messages into bar items and device
 * pages, and routes UI notifications to the current device's panels or to handlers registered by
 * control name. It also owns the input hook that key capture and macro recording share, and
 * `recordingPanel_` together with the hook's mode decides which of the two holds it. Custom
 * messages arrive through HandleCustomMessage; those after its `awake_` check are dropped while
 * the system sleeps. The constructor registers controls, InitWindow registers handlers, and the
 * windowinit notification applies the language, then the skin, then creates the devices and starts
 * discovery.
 */
#include "ui/app/main_wnd.h"

#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <utility>

#include "devices/corvane_usb_device.h"
#include "devices/device_host.h"
#include "devices/device_tables.h"
#include "devices/macro_image.h"
#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "platform/desktop_settings.h"
#include "platform/file_chooser.h"
#include "platform/launcher.h"
#include "platform/memory.h"
#include "platform/product.h"
#include "settings/json_file.h"
#include "settings/languages.h"
#include "settings/profile_list.h"
#include "sim/simulation.h"
#include "ui/controls/register_controls.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/menu_wnd.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/progress.h"
#include "ui/framework/resource_manager.h"
#include "ui/pages/device_manager.h"
#include "ui/pages/device_page.h"
#include "ui/pages/register_pages.h"
#include "ui/panels/device_profile.h"
#include "ui/panels/key_set_control.h"
#include "ui/panels/light_control.h"
#include "ui/panels/macro_control.h"
#include "ui/panels/register_panels.h"
#include "ui/windows/msg_wnd.h"
#include "update/firmware_gate.h"
#include "update/update_check.h"

namespace orvik::ui {

using platform::DebugLine;
using platform::LogCategory;

namespace {

// Pool slot the discovery thread runs in. OnWindowInit starts it there, and OnDestroy and the
// destructor stop it through `pool_.StopAll`.
constexpr size_t kDiscoverySlot = 0;
// Text ids for the `control_light_status` label. SetLightControlState picks the first while
// `lightControl_` is 1 and the second while it is 0.
constexpr const char* kLightOnText = "控制灯光";
constexpr const char* kLightOffText = "不控制灯光";

// Sends a line to the Ui log category, converting the QString to a std::string first.
void Debug(const QString& line) { DebugLine(LogCategory::Ui, line.toStdString()); }

}  // namespace

// Registered once per process, because the function-local static is initialised on the first call
// only. PostFirstPassDone posts this number, and HandleCustomMessage compares incoming messages
// against it.
uint32_t CMainWnd::AppTitleMessage() {
  static const uint32_t number = RegisterWindowMessage(QString::fromUtf8(platform::kProductTitle));
  return number;
}

// Both sides of the work area must exceed their limits. A 1920x1040 area gives 144, while 1920x900
// and 1500x1000 give 96 because one side is not strictly larger.
int CMainWnd::DpiForWorkArea(const QSize& workArea) {
  return workArea.width() > 1500 && workArea.height() > 960 ? 144 : 96;
}

// `clock_` starts here, so every hook and recording timestamp is a count of milliseconds since the
// window was built.
CMainWnd::CMainWnd(Options options)
    : options_(options), devices_(std::make_unique<CDeviceManager>(options.hid, this)) {
  clock_.start();
  // The skin window's choices reach this window.
  ObserverImpl::Instance().AddReceiver(this);
  // The hook uses the backend supplied in the options when there is one, and the platform default
  // otherwise. The lambda turns hook message names into registered numbers, which OnKeyHookMessage
  // and OnMouseHookMessage later compare through `hook_->MessageNumber`.
  hook_ = std::make_unique<hook::CDeviceHook>(
      options_.inputHook ? options_.inputHook() : platform::CreateInputHookBackend(),
      [](std::string_view name) {
        // The size is passed explicitly because a string_view need not end in a terminator.
        return RegisterWindowMessage(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
      });
  SetDPIErrorLine(QStringLiteral("MAIN_WND DPI SET ERROR"));
  // The layouts of the device pages and the bar use the program's own
  // controls.
  RegisterProgramControls();
  RegisterPanelControls();
}

// Teardown starts with the observer and the hook, so that no skin change or key event reaches a
// window that is being destroyed.
CMainWnd::~CMainWnd() {
  RemoveObserver();
  hook_->Uninstall();
  // Threads first: the discovery thread may be waiting on this window, the
  // drivers' threads may post to it.
  pool_.StopAll();
  devices_->Shutdown();
}

// Prepares resources, icon and tray before the layout's windowinit notification arrives. The
// user's language choice is applied later in OnWindowInit.
void CMainWnd::InitWindow() {
  Debug(QStringLiteral("InitWindow"));
  auto& resources = CResourceManager::GetInstance();
  // The window supplies no texts of its own: every text comes from the
  // language files.
  resources.SetTextQueryInterface([](const QString&) { return QString(); });
  // Loaded as a starting language so texts resolve before OnWindowInit applies the stored choice.
  resources.LoadLanguage(QStringLiteral("lan_cn.xml"));

  SetIcon(QStringLiteral("common/app_icon.svg"));
  // Without a system tray, `tray_` is never created and the two tray handlers below never fire.
  if (CTrayIcon::IsAvailable()) {
    tray_.Create(GetPaintManager().GetImage(QStringLiteral("common/app_icon.svg"), QSize(64, 64)),
                 QString::fromUtf8(platform::kProductTitle));
    tray_.SetLeftClickHandler([this] { ToggleWindowFromTray(); });
    // The right click only arms a 10 ms timer. The kWmTimer case in HandleCustomMessage kills it
    // and calls OpenTrayMenu, so the menu opens after the tray's click handling has returned.
    tray_.SetRightClickHandler([this] { SetTimer(TIMER_TRAY_MENU, 10); });
    tray_.Show();
  }
  RegisterClickHandlers();
}

namespace {

// The family of the interface's fonts (installed with the program).
constexpr char kInterfaceFontFamily[] = "DejaVu Sans";

// Re-reads Language.config on every call. ReadLanguageSetting, ApplyLanguage and OpenSettings each
// get a fresh list.
std::vector<settings::LanguageEntry> Languages() {
  return settings::ReadLanguageList(platform::DefaultDataFolder() / "Language.config");
}

}  // namespace

// Created and loaded on first use, even from const methods. The result of Load is discarded, so
// later reads see whatever the store holds after a failed load.
settings::IniStore& CMainWnd::SettingsStore() const {
  if (!settingsStore_) {
    settingsStore_ = std::make_unique<settings::IniStore>(platform::UserConfigFolder() / "settings.ini");
    (void)settingsStore_->Load();
  }
  return *settingsStore_;
}

// A stored id wins over the desktop locale. An id with no entry in the list makes
// LanguageIndexForId negative, and the method then falls back to entry 0.
int CMainWnd::ReadLanguageSetting() const {
  const std::vector<settings::LanguageEntry> list = Languages();
  // Until the user chooses, the desktop's language.
  const std::optional<uint32_t> stored =
      SettingsStore().GetNumber(settings::kLanguageSection, settings::kLanguageKey);
  const int64_t id = stored ? static_cast<int64_t>(*stored)
                            : settings::LocaleLanguageId(QLocale::system().name().toStdString());
  const int index = settings::LanguageIndexForId(list, id);
  return index < 0 ? 0 : index;
}

// Returns false when the index is out of range, the entry is not usable, or its file does not
// load. In each of these cases `languageIndex_` and the loaded texts stay as they were. The same
// index returns true at once without reloading.
bool CMainWnd::ApplyLanguage(int index) {
  const std::vector<settings::LanguageEntry> list = Languages();
  if (index < 0 || static_cast<size_t>(index) >= list.size() || !list[static_cast<size_t>(index)].Usable()) {
    Debug(QStringLiteral("language %1: no such entry in Language.config").arg(index));
    return false;
  }
  if (index == languageIndex_) return true;
  const settings::LanguageEntry& entry = list[static_cast<size_t>(index)];
  auto& resources = CResourceManager::GetInstance();
  if (!resources.LoadLanguage(QString::fromStdString(entry.file))) {
    Debug(QStringLiteral("language %1: %2 does not load").arg(index).arg(QString::fromStdString(entry.file)));
    return false;
  }
  // Runs before `languageIndex_` is overwritten because it compares the old index with the new
  // one.
  if (settings::LanguageSwitchResetsFonts(languageIndex_, index)) ApplyFontFamily(QString::fromLatin1(kInterfaceFontFamily));
  languageIndex_ = index;
  resources.SetLanguage(QString::fromStdString(entry.name));
  resources.ReloadText();
  // Entries with a negative id are not stored. A failed store is only logged and the method still
  // returns true, so the switch works for this run but is not kept.
  if (entry.id >= 0 && !StoreLanguageSetting(entry.id)) {
    Debug(QStringLiteral("language %1: the choice is not kept (%2)")
              .arg(index)
              .arg(QString::fromLocal8Bit(std::strerror(SettingsStore().LastError()))));
  }
  update();
  // Open settings and about windows are told so they can reload their own texts. The QPointer
  // checks skip windows that have closed.
  if (!settings_.isNull()) (void)settings_->SendMessage(MSG_LANGUAGE_CHANGED, 0, 0);
  if (!about_.isNull()) (void)about_->SendMessage(MSG_LANGUAGE_CHANGED, 0, 0);
  GetPaintManager().NeedUpdate();
  return true;
}

// Only ids from 0 to 0xFFFFFFFF fit the uint32_t setting, so -1 and 0x100000000 both return false
// without writing.
bool CMainWnd::StoreLanguageSetting(int64_t languageId) {
  if (languageId < 0 || languageId > 0xFFFFFFFFLL) return false;
  return SettingsStore().SetNumber(settings::kLanguageSection, settings::kLanguageKey,
                                   static_cast<uint32_t>(languageId));
}

void CMainWnd::ApplyFontFamily(const QString& family) {
  GetPaintManager().SetFontFamily(family);
}

// A link is created when the system buses are requested or when an explicit bus address is given.
// An explicit address gets its own connection named "orvik-link"; otherwise AppLink's default
// constructor is used.
void CMainWnd::OnWindowInit() {
  if (options_.useSystemBuses || !options_.linkBusAddress.isEmpty()) {
    link_ = options_.linkBusAddress.isEmpty()
                ? std::make_unique<platform::AppLink>()
                : std::make_unique<platform::AppLink>(QDBusConnection::connectToBus(
                      options_.linkBusAddress, QStringLiteral("orvik-link")));
    link_->SetHandler([this](platform::LinkMessage m, uint32_t w, int32_t l) {
      OnLinkMessage(m, w, l);
    });
    // The announcement is sent only when the link has started.
    if (link_->Start()) link_->Broadcast(platform::LinkMessage::Announce, 1, 1);
  }
  if (options_.useSystemBuses) {
    sleep_ = std::make_unique<platform::SleepWatcher>();
    // The handler receives true on suspend and false on resume, and OnSleep turns this into
    // `awake_`.
    sleep_->SetHandler([this](bool suspending) { OnSleep(suspending); });
    (void)sleep_->Start();
  }
  // Falls back to entry 0 when the stored choice fails. If that fails too, the texts loaded in
  // InitWindow stay in place.
  if (!ApplyLanguage(ReadLanguageSetting())) (void)ApplyLanguage(0);
  // Runs after the layout exists, because RestoreSkin reads the "root" control's colour.
  RestoreSkin();
  // The primary screen's size is stored once here. Device pages and drivers receive it as width
  // and height on every request that passes `screen_`.
  if (QScreen* screen = QGuiApplication::primaryScreen()) screen_ = screen->size();
  // The bar items must exist before discovery starts, because OnDeviceArrival indexes `barItems_`
  // with the device the manager returns.
  CreateDevices();
  // The window starts hidden; the tray or a device arrival brings it up.
  ShowWindow(false);
  if (options_.startDiscovery) {
    // The pool lambda captures the raw discovery pointer, so the thread never reads `discovery_`
    // itself. OnDestroy resets `discovery_` only when StopAll reports that the thread has ended.
    discovery_ = std::make_unique<hid::DeviceDiscovery>(slots_, *this, options_.hid);
    pool_.Start(kDiscoverySlot,
                [d = discovery_.get()](const platform::StopEvent& stop) { d->Run(stop); });
  }
  // A one-shot layout pass 100 ms from now. The kWmTimer case kills the timer and then calls
  // LayoutForMonitor.
  SetTimer(TIMER_DPI_LAYOUT, 100);
  initialised_ = true;
}

void CMainWnd::RegisterClickHandlers() {
  // Closing from the title bar hides to the tray. Only the "exit" menu item ends the program,
  // through ExitProgram.
  router_.On("click", "closebtn", [this](TNotifyUI&) { ShowWindow(false); });
  router_.On("click", "nodevice_ok_btn", [this](TNotifyUI&) { ShowWindow(false); });
  router_.On("click", "minbtn", [this](TNotifyUI&) { showMinimized(); });
  // Maximise and restore swap which of the two buttons is visible, so only the one that applies is
  // offered.
  router_.On("click", "maxbtn", [this](TNotifyUI&) {
    showMaximized();
    if (auto* c = GetPaintManager().FindControl("maxbtn")) c->SetVisible(false);
    if (auto* c = GetPaintManager().FindControl("restorebtn")) c->SetVisible(true);
  });
  router_.On("click", "restorebtn", [this](TNotifyUI&) {
    showNormal();
    if (auto* c = GetPaintManager().FindControl("maxbtn")) c->SetVisible(true);
    if (auto* c = GetPaintManager().FindControl("restorebtn")) c->SetVisible(false);
  });
  router_.On("click", "about_menu", [this](TNotifyUI&) { OpenAbout(); });
  router_.On("click", "setbtn", [this](TNotifyUI&) { OpenSettings(false); });
  router_.On("click", "skinbtn", [this](TNotifyUI&) { OpenSkinFrame(); });
  // Flips between 0 and 1. The broadcast argument is true so that other programs on the link hear
  // a change made by a click here.
  router_.On("click", "control_light_status",
             [this](TNotifyUI&) { SetLightControlState(lightControl_ ? 0 : 1, true); });
  // Device, profile and macro handlers are added to the same router after the window's own
  // buttons.
  RegisterDeviceHandlers();
  RegisterProfileHandlers();
  RegisterMacroHandlers();
}

// The first taker in this order wins: windowinit, bar-item timers, the key assignment, lighting
// and macro panels of the current device, the current page, and last the handlers registered by
// name. Timer notifications are left out of the log because they are frequent.
void CMainWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != QLatin1String("timer")) {
    Debug(msg.sType + QLatin1Char(' ') + (msg.pSender ? msg.pSender->GetName() : QString()));
  }
  if (msg.sType == QLatin1String("windowinit")) {
    OnWindowInit();
    return;
  }
  if (msg.sType == QLatin1String("timer")) {
    // The bar items' timers drive their devices.
    if (auto* item = dynamic_cast<CDeviceOptionUI*>(msg.pSender)) {
      // wParam carries the timer id, such as TIMER_CONNECT, which OnDeviceArrival starts with a
      // 500 ms period. A timer from any other sender falls through to the routing below.
      item->OnTimer(static_cast<uint32_t>(msg.wParam));
      return;
    }
  }
  // `||` stops at the first panel that takes the notification, so one notification never reaches
  // two panels.
  if (RouteToKeySetPanel(msg) || RouteToLightPanel(msg) || RouteToMacroPanel(msg)) return;
  // The current device's page takes the notifications of its own controls
  // (its options, sliders, edits and buttons); the rest go by name.
  if (CDevicePageUI* page = CurrentDevice();
      page && page->OnPageNotify(msg, screen_.width(), screen_.height())) {
    return;
  }
  router_.Route(msg);
}

// Reached through MSG_HOOK_SWITCH when the capture edit gains or loses focus. There are three
// outcomes: the global hook is installed; on X11 a failed install is reported as unavailable; on
// other platforms the edit captures typed keys itself.
void CMainWnd::SwitchKeyCapture(bool on) {
  CDevicePageUI* page = CurrentDevice();
  CKeySetControlUI* panel = page ? page->KeySetPanel() : nullptr;
  if (!on || !panel) {
    ReleaseKeyCapture();
    return;
  }
  // Already taken for this edit (the window was shown again, say): taking
  // it again would give it back for a moment.
  if (hook_->IsInstalled() && hook_->Mode() == hook::kModeSingleKey) return;
  // An Install result of 1 is taken as success. Any other value falls to the platform checks
  // below.
  if (hook_->Install(0, hook::kModeSingleKey, this, true, true) == 1) {
    Debug(QStringLiteral("key capture: the keyboard is taken"));
    panel->SetInWindowCapture(false);
    panel->SetCaptureState(QString());
  } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Another program holds the keyboard: nothing can be captured now.
    Debug(QStringLiteral("key capture: the keyboard cannot be taken"));
    panel->SetInWindowCapture(false);
    panel->SetCaptureState(QStringLiteral("keyset_capture_unavailable"));
  } else {
    // No desktop keyboard to take (Wayland, offscreen): the keys typed into
    // the capture edit are captured instead.
    panel->SetInWindowCapture(true);
    panel->SetCaptureState(QStringLiteral("keyset_capture_window_only"));
  }
}

// The hook is uninstalled only while it is in single-key mode, so a macro recording keeps its
// hook. Every page's panel leaves in-window capture, because the page that started it may no
// longer be current.
void CMainWnd::ReleaseKeyCapture() {
  // A macro recording holds the hook in its own modes; it ends its own way.
  if (hook_ && hook_->IsInstalled() && hook_->Mode() == hook::kModeSingleKey &&
      hook_->Uninstall() == 1) {
    Debug(QStringLiteral("key capture: the keyboard is given back"));
  }
  for (size_t i = 0; devices_ && i < devices_->Count(); ++i) {
    CDevicePageUI* page = devices_->Page(i);
    if (CKeySetControlUI* panel = page ? page->KeySetPanel() : nullptr) {
      panel->SetInWindowCapture(false);
    }
  }
}

// Messages are matched by comparing registered numbers with `hook_->MessageNumber`. While a
// recording is running, the four macro messages go to the recorder, with down derived from the
// key-down or system-key-down wParam. Otherwise only the single-key message is used.
void CMainWnd::OnKeyHookMessage(uint32_t message, uint32_t wParam, hook::KeyHookRecord record) {
  if (message == 0) return;
  // ScanKey holds the scan code in a uint8_t, so codes above 0xFF are not recorded.
  if (recordingPanel_ != nullptr && record.scanCode <= 0xFF) {
    for (const char* name : {"WM_HOOK_KEY_KBMACRO_MSG", "WM_HOOK_KEY_KBMACROPREVIOUS_MSG",
                             "WM_HOOK_KEY_KBMACROLATER_MSG", "WM_HOOK_KEY_KBMACROSINGLE_MSG"}) {
      if (message != hook_->MessageNumber(name)) continue;
      const bool down = wParam == hook::kKeyDown || wParam == hook::kSysKeyDown;
      (void)recordingPanel_->OnKeyHook(
          devices::ScanKey{static_cast<uint8_t>(record.scanCode), (record.flags & hook::kKeyExtended) != 0},
          down, static_cast<uint32_t>(clock_.elapsed()));
      return;
    }
  }
  if (message != hook_->MessageNumber("WM_HOOK_KEY_SINGLEKEY_MSG")) return;
  // A key is captured when it goes down: its release (a modifier let go
  // after the key, say) must not replace what was just captured.
  if ((record.flags & hook::kKeyReleased) != 0 || record.scanCode > 0xFF) return;
  CDevicePageUI* page = CurrentDevice();
  if (CKeySetControlUI* panel = page ? page->KeySetPanel() : nullptr) {
    (void)panel->CaptureScanKey(static_cast<uint8_t>(record.scanCode),
                                (record.flags & hook::kKeyExtended) != 0);
  }
}

// Only the four macro mouse messages are used, and only while a recording is running.
void CMainWnd::OnMouseHookMessage(uint32_t message, uint32_t wParam, hook::MouseHookRecord record) {
  // Mouse buttons go to the macro recorder; key capture has no use for them.
  if (recordingPanel_ == nullptr || message == 0) return;
  for (const char* name : {"WM_HOOK_KEY_MSMACRO_MSG", "WM_HOOK_KEY_MSMACROPREVIOUS_MSG",
                           "WM_HOOK_KEY_MSMACROLATER_MSG", "WM_HOOK_KEY_MSMACROSINGLE_MSG"}) {
    if (message != hook_->MessageNumber(name)) continue;
    (void)recordingPanel_->OnMouseHook(wParam, record.mouseData >> 16, QPoint(record.x, record.y),
                                       static_cast<uint32_t>(clock_.elapsed()));
    return;
  }
}

// Returns true when the notification was consumed. A focus change on the capture edit becomes a
// synchronous MSG_HOOK_SWITCH (1 for setfocus, 0 for killfocus) and never reaches the panel's
// OnNotify.
bool CMainWnd::RouteToKeySetPanel(TNotifyUI& msg) {
  // The key assignment panel's controls speak to the panel of the current
  // device only.
  CDevicePageUI* page = CurrentDevice();
  CKeySetControlUI* panel = page ? page->KeySetPanel() : nullptr;
  if (!panel || !msg.pSender) return false;
  if (msg.pSender->GetName() == QLatin1String("keyset_keyboard_text_edit") &&
      (msg.sType == QLatin1String("setfocus") || msg.sType == QLatin1String("killfocus"))) {
    (void)SendMessage(MSG_HOOK_SWITCH, msg.sType == QLatin1String("setfocus") ? 1 : 0, 0);
    return true;
  }
  // Walks up the sender's parents, so a control nested at any depth inside the panel counts as the
  // panel's. The panel's own OnNotify result decides whether routing stops.
  for (const QObject* o = msg.pSender; o; o = o->parent()) {
    if (o == panel) return panel->OnNotify(msg);
  }
  return false;
}

bool CMainWnd::RouteToLightPanel(TNotifyUI& msg) {
  // The lighting panel's controls speak to the panel of the current device
  // only.
  CDevicePageUI* page = CurrentDevice();
  CLightControlUI* panel = page ? page->LightPanel() : nullptr;
  if (!panel || !msg.pSender) return false;
  for (const QObject* o = msg.pSender; o; o = o->parent()) {
    if (o == panel) return panel->OnNotify(msg);
  }
  return false;
}

// Returns null when neither the panel contents nor the device pages know the tag.
CControlUI* CMainWnd::CreateControl(const QString& tag) {
  // The device pages by their layouts' root tags, the panels' contents by
  // their tags; the other program controls come from the control factory.
  if (CControlUI* content = CreatePanelContent(tag)) return content;
  return CreateDevicePage(tag);
}

// Hiding ends any recording and gives the keyboard back, so the hook does not keep holding input
// for a window nobody sees.
void CMainWnd::hideEvent(QHideEvent* event) {
  StopMacroRecording();
  ReleaseKeyCapture();
  WindowImplBase::hideEvent(event);
}

void CMainWnd::OnSystemClose() {
  // The window manager's close button hides to the tray, like "closebtn".
  ShowWindow(false);
}

// `shutDown_` makes a second call return at once. Recording and capture end first, then the child
// windows close and the window hides. Threads stop before the device manager shuts down, and the
// message loop is asked to quit last.
void CMainWnd::OnDestroy() {
  Debug(QStringLiteral("退出测试"));
  if (shutDown_) return;
  shutDown_ = true;
  StopMacroRecording();
  ReleaseKeyCapture();
  if (!about_.isNull()) about_->Close(0);
  if (!settings_.isNull()) settings_->Close(0);
  if (!skinFrame_.isNull()) skinFrame_->Close(0);
  ShowWindow(false);
  // A discovery thread still running past its grace keeps using discovery_:
  // it then goes with the window, after the pool has waited for the thread.
  if (pool_.StopAll()) discovery_.reset();
  // The drivers' threads end before their pages go with the window.
  devices_->Shutdown();
  tray_.Remove();
  if (link_) link_->Stop();
  if (sleep_) sleep_->Stop();
  CPaintManagerUI::QuitMessageLoop(0);
}

// Used by the "exit" menu item and by a declined firmware update.
void CMainWnd::ExitProgram() { Close(0); }

// ---------------------------------------------------------------- updates

std::vector<update::UpdateTableRow> CMainWnd::BuildUpdateTable() const {
  // The condition `k + 1 < rows.size()` keeps the loop off the table's last row. Example: 4 rows
  // and 6 bar items let k run from 0 to 2. Rows for devices that are absent or closed keep their
  // defaults.
  std::vector<update::UpdateTableRow> rows = update::DefaultUpdateTable();
  // Row k stands for the bar item at position k, when its device is connected.
  for (size_t k = 0; k + 1 < rows.size() && k < barItems_.size() && devices_; ++k) {
    devices::CCorvaneUSBDevice* driver = devices_->Driver(k);
    if (driver == nullptr || !driver->IsChannelOpen()) continue;
    const auto& attributes = driver->Comm().Hid().Attributes();
    rows[k].localVersion = attributes.versionNumber;
    rows[k].productId = attributes.productId;
    rows[k].deviceIndex = static_cast<int>(k);
  }
  // The application's own row is filled whether or not any device is connected.
  rows[update::kApplicationRow].localVersion = update::ReadInstalledAppVersion();
  return rows;
}

UpdateSetup CMainWnd::MakeUpdateSetup() const {
  UpdateSetup setup;
  // Only rows with a nonzero local version are handed on, which drops rows whose devices were not
  // connected unless the default table gives them a version.
  for (const update::UpdateTableRow& row : BuildUpdateTable()) {
    if (row.localVersion != 0) setup.rows.push_back(row);
  }
  // The URL is taken from the options first, then from the stored UPDATE_URL setting, then from
  // the default when neither is usable. A URL given but rejected is logged.
  std::string url = options_.updateUrl;
  if (url.empty()) url = SettingsStore().Get(settings::kLanguageSection, "UPDATE_URL").value_or(std::string());
  if (!update::IsUsableBaseUrl(url)) {
    if (!url.empty()) Debug(QStringLiteral("update URL not usable: %1").arg(QString::fromStdString(url)));
    url = update::kDefaultUpdateBaseUrl;
  }
  // The base URL always ends in '/': a value ending in "/updates" becomes "/updates/", and one
  // already ending in '/' is kept as it is.
  if (url.back() != '/') url += '/';
  setup.baseUrl = url;
  setup.wiring.caFile = options_.updateCaFile;
  setup.wiring.desktopProxy = update::DesktopProxyLookup();
  setup.dataFolder = platform::UserDataFolder();
  setup.downloadFolder = platform::DeviceDataFolder("UpdateData");
  setup.updaterFolder = platform::UpdaterFolder();
  return setup;
}

// Reached through MSG_RELEASE_DEVICE, whose result is 1 or 0. Releasing a device whose channel is
// already closed still reports true. Taking a device back reports whether its channel is open
// afterwards.
bool CMainWnd::ReleaseDevice(size_t index, bool release) {
  if (!devices_ || index >= devices_->Count()) return false;
  devices::CCorvaneUSBDevice* driver = devices_->Driver(index);
  if (driver == nullptr) return false;
  if (release) {
    Debug(QStringLiteral("device %1 released for its updater").arg(index));
    if (!driver->IsChannelOpen()) return true;
    StopMacroRecording();
    ReleaseKeyCapture();
    // The connect timer stops before the channel is released, so the bar item's OnTimer does not
    // work on a closed device.
    barItems_[index]->StopTimer(TIMER_CONNECT);
    (void)devices_->Release(index);
    HideBarItem(static_cast<int>(index));
    UpdateGameEffects();
    RefreshOverlay();
    return true;
  }
  // Taken back through its slots, as on an arrival; a keyboard the updater
  // restarted arrives again by itself.
  if (driver->IsChannelOpen()) return true;
  const hid::SupportedDeviceEntry identity = driver->GetDeviceEntry();
  // Command slots with the same identity are replayed before notify slots of the same model. Both
  // passes skip empty slots.
  for (size_t slot = 0; slot < slots_.Size(); ++slot) {
    const hid::SupportedDeviceEntry entry = slots_.Slot(slot);
    if (entry.path.empty() || entry.role != hid::ROLE_COMMAND || !hid::SameIdentity(entry, identity)) continue;
    OnDeviceArrival(slot);
  }
  for (size_t slot = 0; slot < slots_.Size(); ++slot) {
    const hid::SupportedDeviceEntry entry = slots_.Slot(slot);
    if (entry.path.empty() || entry.role != hid::ROLE_NOTIFY || !hid::SameModel(entry, identity)) continue;
    OnDeviceArrival(slot);
  }
  return driver->IsChannelOpen();
}

// An unknown product returns without touching `firmwareAccepted_`. An up-to-date keyboard sets it.
// A keyboard that is too old asks the user to update, and a decline ends the program. While one
// question is open, later keyboards wait in `gatePending_`.
void CMainWnd::CheckFirmwareVersion(uint16_t productId, int version) {
  const update::FirmwareRequirement* requirement = update::FirmwareRequirementFor(productId);
  if (requirement == nullptr) return;
  if (!update::FirmwareTooOld(productId, version)) {
    firmwareAccepted_ = true;
    return;
  }
  firmwareAccepted_ = false;
  if (gateOpen_) {
    // One question at a time; this keyboard is asked about next.
    gatePending_.emplace_back(productId, version);
    return;
  }
  // Set before the modal question, so a MSG_FIRMWARE_VERSION that arrives while the dialog runs is
  // queued instead of opening a second question.
  gateOpen_ = true;
  if (auto* overlay = GetPaintManager().FindControl(QStringLiteral("No_device_Link"))) overlay->SetVisible(true);
  QPointer<CMainWnd> self(this);
  const int answer = ShowMessage(this, QString(), QStringLiteral("KB_Update_Text"), dpi_, 1,
                                 kMsgButtonsConfirmCancel);
  // The window may have been deleted during the modal question; nothing below touches its members
  // in that case.
  if (self.isNull()) return;
  gateOpen_ = false;
  if (answer != 1) {
    Debug(QStringLiteral("firmware update declined: the program ends"));
    // A decline drops the keyboards still waiting, since the program ends.
    gatePending_.clear();
    ExitProgram();
    return;
  }
  const std::filesystem::path folder = platform::UpdaterFolder();
  platform::LaunchRequest request;
  request.program = folder / requirement->updater;
  request.arguments = {update::kUpdaterGateArgument};
  request.folder = folder;
  // The updater talks to the keyboard alone.
  for (size_t i = 0; devices_ && i < devices_->Count(); ++i) {
    devices::CCorvaneUSBDevice* driver = devices_->Driver(i);
    if (driver && driver->IsChannelOpen() && driver->GetDeviceEntry().productId == productId) {
      (void)ReleaseDevice(i, true);
    }
  }
  if (auto* overlay = GetPaintManager().FindControl(QStringLiteral("No_device_Link"))) overlay->SetVisible(true);
  int error = 0;
  const platform::LaunchResult started = platform::CurrentLauncher().Open(request, &error);
  Debug(QStringLiteral("firmware updater %1: %2")
            .arg(QString::fromStdString(request.program.string()), QString::fromLatin1(platform::ToString(started))));
  if (started != platform::LaunchResult::Started) {
    const QString text = CResourceManager::GetInstance().FillText(
        QStringLiteral("updater_cannot_start_text"), {QString::fromStdString(request.program.string())});
    (void)ShowMessage(this, QString(), text, dpi_, 0, kMsgButtonsConfirm);
    if (self.isNull()) return;
  }
  // Queued keyboards are asked in arrival order through recursion. A queued keyboard that now
  // passes the check only sets `firmwareAccepted_`, so the last one checked decides that flag.
  if (!gatePending_.empty()) {
    const auto [nextProduct, nextVersion] = gatePending_.front();
    gatePending_.erase(gatePending_.begin());
    CheckFirmwareVersion(nextProduct, nextVersion);
  }
}

// Only one about window can exist; a second request while one is open does nothing. After the
// modal run the window is closed if still open and then deleted through deleteLater.
void CMainWnd::OpenAbout() {
  if (!about_.isNull()) return;
  auto* about = new CAboutWnd();
  if (!about->Create(this, QStringLiteral("  "), Qt::Tool)) {
    delete about;
    return;
  }
  about_ = about;
  about->move(0, 0);
  about->CenterWindow();
  QPointer<CMainWnd> self(this);
  (void)about->ShowModal();
  // This window may have been deleted during the modal run, taking the
  // about window with it.
  if (self.isNull()) return;
  // `about_` is null here when the about window was destroyed during the modal run, in which case
  // `about` must not be used.
  if (about_.isNull()) return;
  about_ = nullptr;
  if (!about->IsClosed()) about->Close(0);
  about->deleteLater();
}

// A settings window built with `centred` set is centred (from the tray menu and
// MSG_OPEN_SETTINGS). Otherwise it sits Scale(30) in from this window's right edge and Scale(60)
// below its top. Only one can be open at a time.
void CMainWnd::OpenSettings(bool centred) {
  if (!settings_.isNull()) return;
  // The update setup is built once, at opening, so a device connected while the window is open is
  // not in it.
  auto* window = new CSetWnd(this, Languages(), languageIndex_, MakeUpdateSetup());
  if (!window->Create(this, QStringLiteral("SetWnd"), Qt::Tool)) {
    delete window;
    return;
  }
  settings_ = window;
  window->SetDPI(dpi_);
  if (centred) {
    window->CenterWindow();
  } else {
    // Below the title bar, near the right edge of this window.
    const QRect frame = geometry();
    window->move(frame.right() - window->width() - GetPaintManager().Scale(30),
                 frame.top() + GetPaintManager().Scale(60));
  }
  QPointer<CMainWnd> self(this);
  (void)window->ShowModal();
  if (self.isNull()) return;
  if (settings_.isNull()) return;
  settings_ = nullptr;
  if (!window->IsClosed()) window->Close(0);
  window->deleteLater();
}

void CMainWnd::OpenSkinFrame() {
  // One closed a moment ago (it lost the focus) is about to go: a new one opens.
  if (!skinFrame_.isNull() && !skinFrame_->IsClosed()) {
    skinFrame_->Close(0);
    return;
  }
  auto* frame = new CSkinFrame(GetPaintManager().FindControl(QStringLiteral("skinbtn")));
  if (!frame->Create(this, QStringLiteral("skinframe"), Qt::Popup)) {
    delete frame;
    return;
  }
  // Qt deletes the frame when it closes, and the QPointer `skinFrame_` then becomes null.
  frame->setAttribute(Qt::WA_DeleteOnClose);
  skinFrame_ = frame;
  frame->PlaceUnderAnchor();
  frame->ShowWindow(true);
}

// Returns 1 when a colour or image was applied and 0 when the layout has no "root" control. A
// colour replaces any image; an image restores the layout's own background colour underneath it.
int CMainWnd::Receive(const SkinChangedParam& param) {
  CControlUI* root = GetPaintManager().FindControl(QStringLiteral("root"));
  if (!root) return 0;
  if (param.useColour) {
    root->SetBkImage(QString());
    // The top byte is forced to 0xFF, so a stored 0x00336699 is painted as 0xFF336699.
    root->SetBkColor(param.colour | 0xFF000000u);  // a background is opaque
    return 1;
  }
  QString image = param.image;
  // The image is loaded at 64x40 only to test that it can be read. An empty or unreadable image
  // falls back to kDefaultBackground.
  if (image.isEmpty() || GetPaintManager().GetImage(image, QSize(64, 40)).isNull()) {
    Debug(QStringLiteral("background %1 does not load; the default one is used").arg(image));
    image = QString::fromLatin1(kDefaultBackground);
  }
  root->SetBkColor(defaultBkColor_);
  root->SetBkImage(image);
  return 1;
}

// The layout's own colour is taken the first time only, while `defaultBkColor_` is still 0, so
// image skins can later go back to it. The stored choice is then applied through Receive.
void CMainWnd::RestoreSkin() {
  if (CControlUI* root = GetPaintManager().FindControl(QStringLiteral("root")); root && defaultBkColor_ == 0) {
    defaultBkColor_ = root->GetBkColor();
  }
  const std::optional<SkinChangedParam> kept = ReadSkinChoice();
  if (kept) (void)Receive(*kept);
}

// The caller's stop event goes with the message to SendMessage.
void CMainWnd::SendDeviceMessage(uint32_t message, size_t slot,
                                 const platform::StopEvent& stop) {
  SendMessage(message, slot, 0, &stop);
}

// wParam and lParam of 0 are the values HandleCustomMessage reads as the first pass being done.
void CMainWnd::PostFirstPassDone() { PostMessage(AppTitleMessage(), 0, 0); }

// HandleCustomMessage turns wParam back into a bool for OnAccessRefused.
void CMainWnd::PostAccessRefused(bool refused) { PostMessage(MSG_DEVICE_ACCESS, refused ? 1 : 0, 0); }

// `handled` starts as true and becomes false only at the end, for messages no branch takes.
// Messages tested after the `awake_` check return 0 while still marked handled, so during sleep
// they are swallowed rather than passed on.
intptr_t CMainWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                       bool& handled) {
  handled = true;
  switch (msg) {
    case kWmActivate:
      // Deactivation gives the keyboard back. `active_` and `hovered_` both follow activation,
      // which also drives page repainting and live lighting through ApplyHovered.
      if (wParam == 0) ReleaseKeyCapture();
      active_ = hovered_ = wParam != 0;
      ApplyHovered();
      return 0;
    case kWmMouseLeave:
      // Mouse enter and leave change `hovered_` only while the window is inactive; an active
      // window counts as hovered.
      if (!active_) {
        Debug(QStringLiteral("鼠标移出"));
        hovered_ = false;
        ApplyHovered();
      }
      return 0;
    case kWmMouseHover:
      if (!active_) {
        Debug(QStringLiteral("鼠标移入"));
        hovered_ = true;
        ApplyHovered();
      }
      return 0;
    case kWmClose:
      OnSystemClose();
      return 0;
    default:
      break;
  }
  if (msg == MSG_HOOK_SWITCH) {
    SwitchKeyCapture(wParam == 1);
    return 0;
  }
  if (msg == AppTitleMessage()) {
    Debug(QStringLiteral("软件标示 %1，%2%3").arg(msg).arg(wParam, 0, 16).arg(lParam, 0, 16));
    // Any parameters bring the window forward, but only 0 and 0 set `firstPassDone_`, which
    // OnAccessRefused checks before raising the window.
    if (wParam == 0 && lParam == 0) firstPassDone_ = true;
    RefreshOverlay();
    BringToFront();
    return 0;
  }
  // Arrival and removal are handled even while the system sleeps: a device
  // plugged or pulled then is never reported again.
  if (msg == MSG_DEVICE_ARRIVAL) {
    OnDeviceArrival(wParam);
    return 0;
  }
  if (msg == MSG_DEVICE_REMOVAL) {
    OnDeviceRemoval(wParam);
    return 0;
  }
  if (msg == MSG_DEVICE_ACCESS) {
    OnAccessRefused(wParam != 0);
    return 0;
  }
  if (msg == MSG_FILE_PROBLEM) {
    ShowFileProblems();
    return 0;
  }
  if (msg == MSG_DEVICE_EVENT) {
    OnDeviceEvent(wParam, lParam);
    return 0;
  }
  if (msg == MSG_LANGUAGE_CHANGED) {
    (void)ApplyLanguage(static_cast<int>(wParam));
    return 0;
  }
  if (msg == MSG_OPEN_SETTINGS) {
    OpenSettings(true);
    return 0;
  }
  if (msg == MSG_UPDATE_BADGE_OFF) {
    // Everything is up to date: the settings button loses its badge.
    if (auto* button = GetPaintManager().FindControl(QStringLiteral("setbtn"))) button->SetForeImage(QString());
    return 0;
  }
  if (msg == MSG_RELEASE_DEVICE) {
    // lParam nonzero means release and zero means take back. The bool result becomes the message's
    // result, 1 or 0.
    return ReleaseDevice(wParam, lParam != 0) ? 1 : 0;
  }
  if (!awake_) return 0;  // other messages are dropped until resume
  if (msg == MSG_PROFILE_READ) {
    OnProfileRead();
    return 0;
  }
  if (msg == MSG_FIRMWARE_VERSION) {
    Debug(QStringLiteral("firmware version: product %1 version %2")
              .arg(wParam, 4, 16, QLatin1Char('0'))
              .arg(lParam, 4, 16, QLatin1Char('0')));
    // Only the low 16 bits of wParam reach the product id.
    CheckFirmwareVersion(static_cast<uint16_t>(wParam), static_cast<int>(lParam));
    return 0;
  }
  switch (msg) {
    case kWmDisplayChange:
      Debug(QStringLiteral("显示器分辨率发生变化"));
      LayoutForMonitor();
      return 0;
    case kWmDpiChanged:
      // wParam carries the new DPI. Assets are reset and the window is centred again at the new
      // scale.
      GetPaintManager().SetDPI(static_cast<int>(wParam));
      GetPaintManager().ResetDPIAssets();
      CenterWindow();
      Debug(QStringLiteral("界面 DPI 发生变化"));
      return 0;
    case kWmTimer:
      // Each timer is killed before it acts, so each SetTimer call gives a single run of
      // LayoutForMonitor, OpenTrayMenu or OnProfileSwitch.
      KillTimer(static_cast<uint32_t>(wParam));
      if (wParam == TIMER_DPI_LAYOUT) LayoutForMonitor();
      if (wParam == TIMER_TRAY_MENU) OpenTrayMenu();
      if (wParam == TIMER_PROFILE_SWITCH) OnProfileSwitch();
      return 0;
    case MSG_SHOW_PROGRESS:
      // Only shows the progress line; ShowBusy decides its value and hides it again.
      if (auto* c = GetPaintManager().FindControl("setting_progress")) c->SetVisible(true);
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

// Slots outside `slots_` are ignored. The observer hears about the arrival before the manager
// binds it. When the command channel opens, the new item's page follows `hovered_`, the item is
// shown and gets a 500 ms connect timer. The overlay and the window are refreshed on every
// arrival.
void CMainWnd::OnDeviceArrival(size_t slot) {
  if (slot >= slots_.Size()) return;
  const hid::SupportedDeviceEntry entry = slots_.Slot(slot);
  Debug(QStringLiteral("arrival: slot %1 kind %2 role %3")
            .arg(slot)
            .arg(hid::KindNumber(entry.kind))
            .arg(entry.role));
  if (deviceObserver_) deviceObserver_(MSG_DEVICE_ARRIVAL, slot);
  // The manager opens the channel and builds the page on the first arrival.
  const hid::BindOutcome outcome = devices_->OnArrival(slots_, slot);
  Debug(QStringLiteral("arrival: %1").arg(QString::fromLatin1(hid::ToString(outcome.action))));
  if (outcome.action == hid::BindAction::CommandOpened) {
    const auto i = static_cast<size_t>(outcome.device);
    if (CDevicePageUI* page = devices_->Page(i)) page->SetRepaintEveryFrame(hovered_ ? 1 : 0);
    // Counted before the new item is shown. Example: with no visible items, visible is 0 and the
    // new item is selected; with two already visible, it is shown but the current selection stays.
    int first = -1;
    int visible = 0;
    (void)FirstVisibleItem(&first, &visible);
    ShowBarItem(outcome.device, true, visible == 0);
    barItems_[i]->StartTimer(TIMER_CONNECT, 500);
  }
  RefreshOverlay();
  BringToFront();
}

// Only a closed command channel ends recording and capture, stops the connect timer and hides the
// item (HideBarItem then selects another one). A removal does not raise the window, unlike an
// arrival.
void CMainWnd::OnDeviceRemoval(size_t slot) {
  if (slot >= slots_.Size()) return;
  Debug(QStringLiteral("removal: slot %1").arg(slot));
  if (deviceObserver_) deviceObserver_(MSG_DEVICE_REMOVAL, slot);
  const hid::BindOutcome outcome = devices_->OnRemoval(slots_, slot);
  Debug(QStringLiteral("removal: %1").arg(QString::fromLatin1(hid::ToString(outcome.action))));
  if (outcome.action == hid::BindAction::CommandClosed) {
    StopMacroRecording();
    ReleaseKeyCapture();
    barItems_[static_cast<size_t>(outcome.device)]->StopTimer(TIMER_CONNECT);
    HideBarItem(outcome.device);
    UpdateGameEffects();
  }
  RefreshOverlay();
}

void CMainWnd::OnAccessRefused(bool refused) {
  Debug(refused ? QStringLiteral("a supported device refuses access")
                : QStringLiteral("no supported device refuses access"));
  // Repeated reports of the same state change nothing, including the overlay texts.
  if (refused == accessRefused_) return;
  accessRefused_ = refused;
  // The overlay tells why the device does not appear and how to fix it.
  CPaintManagerUI& pm = GetPaintManager();
  if (auto* title = pm.FindControl(QStringLiteral("no_device_title"))) {
    title->SetTextId(refused ? QStringLiteral("no_device_access_title")
                             : QStringLiteral("no_device_title"));
  }
  if (auto* text = pm.FindControl(QStringLiteral("no_device_text"))) {
    text->SetTextId(refused ? QStringLiteral("no_device_access_text")
                            : QStringLiteral("no_device_text"));
  }
  RefreshOverlay();
  // A device the user just plugged in is worth the window, as an arrival is.
  if (refused && firstPassDone_) BringToFront();
}

// ---------------------------------------------------------------- device bar

void CMainWnd::CreateDevices() {
  // All three layout controls are needed. When one is missing nothing is created and `barItems_`
  // stays as it was.
  CPaintManagerUI& pm = GetPaintManager();
  auto* bar = dynamic_cast<CContainerUI*>(pm.FindControl(QStringLiteral("device_select_layout")));
  auto* pages = dynamic_cast<CTabLayoutUI*>(pm.FindControl(QStringLiteral("device_switch")));
  auto* powers = dynamic_cast<CTabLayoutUI*>(pm.FindControl(QStringLiteral("device_power_switch")));
  if (!bar || !pages || !powers) {
    Debug(QStringLiteral("device bar: the main layout lacks the bar or the page switch"));
    return;
  }
  devices_->Create(pm, bar, pages, powers, [this](const QString& tag) { return CreateControl(tag); });
  // Copies of the manager's lists, indexed the same way as `devices_->Page` and
  // `devices_->Driver`, so bar position k is device k throughout.
  barItems_ = devices_->Items();
  powerIndicators_ = devices_->PowerIndicators();
}

std::vector<devices::CCorvaneUSBDevice*> CMainWnd::Drivers() const {
  return devices_ ? devices_->Drivers() : std::vector<devices::CCorvaneUSBDevice*>{};
}

// Walks up from the control, so a button inside a bar item maps to that item's position. Returns
// -1 when no enclosing item is found.
int CMainWnd::BarItemIndex(const CControlUI* control) const {
  for (const QObject* o = control; o; o = o->parent()) {
    for (size_t i = 0; i < barItems_.size(); ++i) {
      if (barItems_[i] == o) return static_cast<int>(i);
    }
  }
  return -1;
}

// Example: items visible as [no, yes, yes] give index 1 and count 2. With none visible they give
// -1 and 0, and the method returns false. Either pointer may be null.
bool CMainWnd::FirstVisibleItem(int* index, int* count) const {
  int first = -1;
  int visible = 0;
  for (size_t i = 0; i < barItems_.size(); ++i) {
    if (!barItems_[i]->IsItemVisible()) continue;
    if (first < 0) first = static_cast<int>(i);
    ++visible;
  }
  if (index) *index = first;
  if (count) *count = visible;
  return first >= 0;
}

// An item that is selected but hidden is not current, so a hidden device never receives the page's
// notifications.
int CMainWnd::CurrentItemIndex() const {
  for (size_t i = 0; i < barItems_.size(); ++i) {
    if (barItems_[i]->IsItemVisible() && barItems_[i]->IsSelected()) return static_cast<int>(i);
  }
  return -1;
}

CDevicePageUI* CMainWnd::CurrentDevice() const {
  const int index = CurrentItemIndex();
  return index < 0 ? nullptr : devices_->Page(static_cast<size_t>(index));
}

devices::CCorvaneUSBDevice* CMainWnd::CurrentDriver() const {
  const int index = CurrentItemIndex();
  return index < 0 ? nullptr : devices_->Driver(static_cast<size_t>(index));
}

// With `select` set, the pages switch before the item is marked selected. The visible items are
// then recounted. When none is visible, the overlay shows and both tab layouts go back to tab 0.
// Example: three visible items with one in synchro keep the drivers' synchro, but clear every
// item's synchro flag.
void CMainWnd::ShowBarItem(int index, bool visible, bool select) {
  if (index < 0 || static_cast<size_t>(index) >= barItems_.size()) return;
  CPaintManagerUI& pm = GetPaintManager();
  CDeviceOptionUI* item = barItems_[static_cast<size_t>(index)];
  item->ShowItem(visible);
  if (select) ShowItemPages(item);
  item->Select(select);

  int visibleCount = 0;
  int synchroCount = 0;
  for (CDeviceOptionUI* other : barItems_) {
    if (!other->IsItemVisible()) continue;
    ++visibleCount;
    if (other->IsSynchro()) ++synchroCount;
  }
  if (auto* overlay = pm.FindControl(QStringLiteral("No_device_Link"))) {
    overlay->SetVisible(visibleCount == 0);
  }
  if (visibleCount == 0) {
    if (auto* powers =
            dynamic_cast<CTabLayoutUI*>(pm.FindControl(QStringLiteral("device_power_switch")))) {
      powers->SelectItem(0);
    }
    (void)pm.SelectTab(QStringLiteral("device_switch"), 0);
  }
  // Every device's lighting panel offers the same effect on all devices only
  // while more than one is shown; with one device or none there is nothing
  // to light in step.
  for (size_t i = 0; i < devices_->Count(); ++i) {
    if (CDevicePageUI* page = devices_->Page(i)) page->SetSameModeOffered(visibleCount > 1);
  }
  if (visibleCount <= 1) {
    // With one device or none there is nothing to synchronise, so every driver leaves synchro.
    for (devices::CCorvaneUSBDevice* driver : Drivers()) driver->SetSynchro(false);
  }
  ShowBusy();
  if (synchroCount <= 1) {
    for (CDeviceOptionUI* other : barItems_) other->SetSynchro(false);
  }
}

void CMainWnd::HideBarItem(int index) {
  if (index < 0 || static_cast<size_t>(index) >= barItems_.size()) return;
  CDeviceOptionUI* item = barItems_[static_cast<size_t>(index)];
  // Read before the item is hidden, since ShowBarItem with false changes both visibility and
  // selection.
  const bool wasCurrent = item->IsItemVisible() && item->IsSelected();
  ShowBarItem(index, false, false);
  if (!wasCurrent) return;
  // The first visible item from the left takes over. Example: with items 0, 1 and 2 visible and
  // item 1 current, hiding 1 selects 0.
  for (size_t i = 0; i < barItems_.size(); ++i) {
    if (static_cast<int>(i) != index && barItems_[i]->IsItemVisible()) {
      SelectBarItem(static_cast<int>(i));
      return;
    }
  }
}

// Hidden items cannot be selected. Every other item is deselected first, so at most one item is
// selected afterwards.
void CMainWnd::SelectBarItem(int index) {
  if (index < 0 || static_cast<size_t>(index) >= barItems_.size()) return;
  if (!barItems_[static_cast<size_t>(index)]->IsItemVisible()) return;
  for (size_t i = 0; i < barItems_.size(); ++i) {
    if (static_cast<int>(i) != index) barItems_[i]->Select(false);
  }
  ShowBarItem(index, true, true);
}

// Recording and capture belong to the page being left, so they end before the tabs switch. A
// negative power index hides the power tab layout.
void CMainWnd::ShowItemPages(CDeviceOptionUI* item) {
  StopMacroRecording();
  ReleaseKeyCapture();
  UpdateGameEffects();
  CPaintManagerUI& pm = GetPaintManager();
  (void)pm.SelectTab(item->GetPageLayoutName(), item->GetPageIndex());
  if (auto* powers =
          dynamic_cast<CTabLayoutUI*>(pm.FindControl(QStringLiteral("device_power_switch")))) {
    powers->SetVisible(item->GetPowerIndex() >= 0);
    if (item->GetPowerIndex() >= 0) powers->SelectItem(item->GetPowerIndex());
  }
}

// Only a newly selected item switches pages, but the busy line is refreshed either way because the
// current device may have changed.
void CMainWnd::OnBarSelection(CDeviceOptionUI* item) {
  if (item && item->IsSelected()) ShowItemPages(item);
  ShowBusy();
}

// Moves to the nearest visible item on the left without wrapping. Nothing happens when there is no
// current item or nothing visible to the left.
void CMainWnd::SelectPrevItem() {
  const int current = CurrentItemIndex();
  if (current < 0) return;
  for (int i = current - 1; i >= 0; --i) {
    if (barItems_[static_cast<size_t>(i)]->IsItemVisible()) {
      SelectBarItem(i);
      return;
    }
  }
}

// The same as SelectPrevItem, towards the right; the last visible item stays selected.
void CMainWnd::SelectNextItem() {
  const int current = CurrentItemIndex();
  if (current < 0) return;
  for (size_t i = static_cast<size_t>(current) + 1; i < barItems_.size(); ++i) {
    if (barItems_[i]->IsItemVisible()) {
      SelectBarItem(static_cast<int>(i));
      return;
    }
  }
}

// ------------------------------------------------------------ device handlers

void CMainWnd::RegisterDeviceHandlers() {
  router_.On("selectchanged", "device_select", [this](TNotifyUI& msg) {
    const int index = BarItemIndex(msg.pSender);
    if (index >= 0) OnBarSelection(barItems_[static_cast<size_t>(index)]);
  });
  router_.On("click", "device_select_prev", [this](TNotifyUI&) { SelectPrevItem(); });
  router_.On("click", "device_select_next", [this](TNotifyUI&) { SelectNextItem(); });
  // The option tabs of a device page.
  static const std::pair<const char*, DevicePage> kTabs[] = {
      {"deng_Op_tab", DevicePage::Lighting}, {"key_Op_tab", DevicePage::Keys},
      {"macro_Op_tab", DevicePage::Macros},  {"system_Op_tab", DevicePage::System},
      {"cursor_Op_tab", DevicePage::Cursor}, {"6533_voice_Op_tab", DevicePage::Voice},
      {"magic_Op_tab", DevicePage::Magic},   {"Virtual7.1_Op_tab", DevicePage::Surround}};
  for (const auto& [name, tab] : kTabs) {
    router_.On("selectchanged", QString::fromLatin1(name), [this, tab = tab](TNotifyUI& msg) {
      auto* option = dynamic_cast<COptionUI*>(msg.pSender);
      // The deselection notification of the tab being left is ignored, so only the newly selected
      // tab switches the page.
      if (option && !option->IsSelected()) return;
      if (auto* device = CurrentDevice()) {
        device->SwitchPage(tab);
        if (CDeviceProfileUI* panel = device->ProfilePanel()) panel->SelectTab(static_cast<int>(tab));
      }
    });
  }
  router_.OnPrefix("click", "key_", [this](TNotifyUI&, int key) { OnKeyClick(key); });
  router_.On("click", "default_btn", [this](TNotifyUI&) { OnRestoreDefaults(); });
  // The desktop's own keyboard (0) and mouse (1) settings.
  router_.OnPrefix("click", "windowdeviceset_", [this](TNotifyUI&, int n) {
    // Only 0, the keyboard settings, and 1, the mouse settings, are accepted. A failure shows
    // whether no settings program was found or one failed to start.
    if (n != 0 && n != 1) return;
    const auto result = platform::OpenDesktopSettings(n == 0 ? platform::DesktopSettingsPage::Keyboard
                                                             : platform::DesktopSettingsPage::Mouse);
    if (result == platform::DesktopSettingsResult::Started) return;
    Debug(QStringLiteral("desktop settings: %1")
              .arg(result == platform::DesktopSettingsResult::NoneFound ? QStringLiteral("none installed")
                                                                         : QStringLiteral("cannot start")));
    (void)ShowMessage(this, QString(),
                      result == platform::DesktopSettingsResult::NoneFound
                          ? QStringLiteral("windowdeviceset_none_text")
                          : QStringLiteral("windowdeviceset_failed_text"),
                      dpi_, 1, kMsgButtonsConfirm);
  });
}

// On the Keys page a key is selected only when the current profile's file reads as JSON: profile
// "Game" is checked as folder/Game.Json. On the Lighting page the key is painted. Other pages
// ignore the click.
void CMainWnd::OnKeyClick(int key) {
  CDevicePageUI* page = CurrentDevice();
  devices::CCorvaneUSBDevice* driver = CurrentDriver();
  if (!page || !driver) return;
  if (page->GetPage() == DevicePage::Keys) {
    // A key is assigned against its profile: without a readable profile file
    // there is nothing to assign it in.
    const std::filesystem::path folder = driver->GetDataFolder();
    const std::string profile = driver->GetProfileFileName();
    if (folder.empty() || profile.empty() ||
        settings::ReadJsonDocument(folder / (profile + ".Json")).state !=
            settings::JsonFileState::Ok) {
      Debug(QStringLiteral("key %1: the profile file cannot be read").arg(key));
      return;
    }
    page->SelectKey(key);
  } else if (page->GetPage() == DevicePage::Lighting) {
    page->RequestPaintKey(key);
  }
}

// The user must confirm first. The driver receives the screen size with the request.
void CMainWnd::OnRestoreDefaults() {
  devices::CCorvaneUSBDevice* driver = CurrentDriver();
  if (!driver) return;
  if (ShowMessage(this, QString(), QStringLiteral("message_text_22"), dpi_, 1,
                  kMsgButtonsConfirmCancel) != 1) {
    return;
  }
  driver->RequestRestoreDefaults(screen_.width(), screen_.height());
}

// ----------------------------------------------------------- profile panel

void CMainWnd::RegisterProfileHandlers() {
  // Turns a member function of the profile panel into a click handler that runs it on the current
  // device's panel and reports its outcome.
  auto simple = [this](settings::ProfileOutcome (CDeviceProfileUI::*operation)()) {
    return [this, operation](TNotifyUI&) {
      if (CDeviceProfileUI* panel = CurrentProfilePanel()) TellProfileOutcome((panel->*operation)());
    };
  };
  router_.On("click", "device_add_btn", simple(&CDeviceProfileUI::AddProfile));
  router_.On("click", "device_sub_btn", simple(&CDeviceProfileUI::DeleteProfile));
  router_.On("click", "device_copy_btn", simple(&CDeviceProfileUI::CopyProfile));
  router_.On("click", "device_reset_btn", [this](TNotifyUI&) { OnProfileReset(); });
  router_.On("click", "device_import_btn", [this](TNotifyUI&) { OnProfileImport(); });
  router_.On("click", "device_export_btn", [this](TNotifyUI&) { OnProfileExport(); });
  router_.On("click", "device_profile_edit_save_btn", [this](TNotifyUI&) { OnProfileRename(); });
  router_.On("click", "profile_fun_spread_btn", [this](TNotifyUI&) {
    if (CDeviceProfileUI* panel = CurrentProfilePanel()) panel->SetMenuVisible(!panel->IsMenuVisible());
  });
  // Quick successive choices make one switch.
  router_.On("itemselect", "device_profile_combo",
             [this](TNotifyUI&) { SetTimer(TIMER_PROFILE_SWITCH, 400); });
}

CDeviceProfileUI* CMainWnd::CurrentProfilePanel() const {
  CDevicePageUI* page = CurrentDevice();
  return page ? page->ProfilePanel() : nullptr;
}

// The switch follows the 400 ms profile timer. UseSelectedProfile runs whatever the outcome was,
// after the outcome has been reported.
void CMainWnd::OnProfileSwitch() {
  CDevicePageUI* page = CurrentDevice();
  CDeviceProfileUI* panel = page ? page->ProfilePanel() : nullptr;
  if (!panel || panel->GetSelectedIndex() < 0) return;
  const settings::ProfileOutcome outcome = panel->SelectProfile(panel->GetSelectedIndex(), false);
  TellProfileOutcome(outcome);
  page->UseSelectedProfile(screen_.width(), screen_.height());
}

// Uses the same confirmation text as restoring defaults. The page applies the reset only when the
// list accepted it.
void CMainWnd::OnProfileReset() {
  CDevicePageUI* page = CurrentDevice();
  CDeviceProfileUI* panel = page ? page->ProfilePanel() : nullptr;
  if (!panel || panel->GetSelectedIndex() < 0) return;
  if (ShowMessage(this, QString(), QStringLiteral("message_text_22"), dpi_, 1,
                  kMsgButtonsConfirmCancel) != 1) {
    return;
  }
  // The list is checked here; the profile file is the driver's to write,
  // after the saves still waiting on its worker (its outcome comes back as
  // DeviceEvent::ProfileWritten).
  const settings::ProfileOutcome outcome = panel->ResetProfile();
  TellProfileOutcome(outcome);
  if (outcome.ok()) {
    page->UseSelectedProfile(screen_.width(), screen_.height(), CDevicePageUI::ProfileUse::Reset);
  }
}

namespace {

QString FillText(const QString& id, const QStringList& values) {
  return CResourceManager::GetInstance().FillText(id, values);
}

// Shared by profile import and export: the filter name comes from the language file and the
// extension is json.
platform::FileChoice ProfileFileChoice(platform::FileChoice::Mode mode) {
  platform::FileChoice choice;
  choice.mode = mode;
  choice.filterName =
      CResourceManager::GetInstance().GetText(QStringLiteral("profile_file_filter")).toStdString();
  choice.extension = "json";
  return choice;
}

// Case-insensitive: "a.JSON" passes. "a.json.bak" and a file with no extension fail.
bool HasJsonExtension(const std::filesystem::path& path) {
  return QString::fromStdString(path.extension().string())
             .compare(QLatin1String(".json"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void CMainWnd::OnProfileImport() {
  CDeviceProfileUI* panel = CurrentProfilePanel();
  if (!panel || panel->GetSelectedIndex() < 0) return;
  const std::filesystem::path file =
      platform::ChooseFile(ProfileFileChoice(platform::FileChoice::Mode::Open), this);
  if (file.empty()) return;
  // A file without a .json extension is refused before the panel reads it, and is reported as not
  // a profile.
  if (!HasJsonExtension(file)) {
    TellProfileOutcome({settings::ProfileOutcome::Code::NotAProfile, {}});
    return;
  }
  TellProfileOutcome(panel->ImportProfile(file));
}

void CMainWnd::OnProfileExport() {
  CDeviceProfileUI* panel = CurrentProfilePanel();
  if (!panel || panel->GetSelectedIndex() < 0) return;
  platform::FileChoice choice = ProfileFileChoice(platform::FileChoice::Mode::Save);
  // The dialog suggests the selected profile's name with ".json", so profile "Game" is offered as
  // Game.json.
  choice.suggestedName = panel->GetSelectedName().toStdString() + ".json";
  const std::filesystem::path file = platform::ChooseFile(choice, this);
  if (file.empty()) return;
  TellProfileOutcome(panel->ExportProfile(file));
}

void CMainWnd::OnProfileRename() {
  CDevicePageUI* page = CurrentDevice();
  CDeviceProfileUI* panel = page ? page->ProfilePanel() : nullptr;
  devices::CCorvaneUSBDevice* driver = CurrentDriver();
  if (!panel || !driver) return;
  const QString name = page->GetProfileNameText();
  // An empty name is ignored without a notice.
  if (name.isEmpty()) return;
  settings::ProfileOutcome outcome;
  const int result = panel->RenameProfile(name, &outcome);
  if (result == kRenameTaken) {
    (void)ShowMessage(this, QString(), QStringLiteral("message_text_5"), dpi_, 1, kMsgButtonsConfirm);
  } else if (result == kRenameBlank) {
    (void)ShowMessage(this, QString(), QStringLiteral("message_text_25"), dpi_, 1, kMsgButtonsConfirm);
  } else {
    // The profile file takes the name on the driver's worker, which tells
    // how that went; a list that could not take it is told here.
    if (outcome.ok()) {
      driver->RequestRenameProfile(panel->GetCurrentProfileId(), panel->GetCurrentProfileName());
    }
    TellProfileOutcome(outcome);
  }
}

// Done without a problem, Nothing, NameBlank and NameTaken stay silent. Every other code is logged
// and shown. CannotRead and CannotSave without a problem attached fall back to a
// default-constructed FileProblem for the path and error text.
void CMainWnd::TellProfileOutcome(const settings::ProfileOutcome& outcome) {
  using Code = settings::ProfileOutcome::Code;
  QString text;
  switch (outcome.code) {
    case Code::Done:
      // Done, yet a step after the change failed (a deleted profile's file
      // left behind, a new name not in the profile file): said as well.
      if (outcome.problem) {
        const bool reading = outcome.problem->kind == settings::FileProblem::Kind::CannotRead;
        text = FillText(reading ? QStringLiteral("file_cannot_read_text") : QStringLiteral("file_cannot_save_text"),
                        {QString::fromStdString(outcome.problem->path.string()),
                         QString::fromLocal8Bit(std::strerror(outcome.problem->error))});
        break;
      }
      return;
    case Code::Nothing:
    case Code::NameBlank:
    case Code::NameTaken:
      return;
    case Code::NotAProfile:
      text = CResourceManager::GetInstance().GetText(QStringLiteral("profile_import_not_profile_text"));
      break;
    case Code::OtherKind:
      text = CResourceManager::GetInstance().GetText(QStringLiteral("profile_import_other_kind_text"));
      break;
    case Code::NameTooLong:
      text = FillText(QStringLiteral("profile_name_too_long_text"),
                      {QString::number(settings::kMaxProfileNameLength)});
      break;
    case Code::CannotRead:
    case Code::CannotSave: {
      const settings::FileProblem problem = outcome.problem.value_or(settings::FileProblem{});
      text = FillText(outcome.code == Code::CannotRead ? QStringLiteral("profile_cannot_read_text")
                                                       : QStringLiteral("profile_cannot_save_text"),
                      {QString::fromStdString(problem.path.string()),
                       QString::fromLocal8Bit(std::strerror(problem.error))});
      break;
    }
  }
  Debug(text);
  (void)ShowMessage(this, QString(), text, dpi_, 0, kMsgButtonsConfirm);
}

// ------------------------------------------------------------- macro panel

CMacroControlUI* CMainWnd::CurrentMacroPanel() const {
  CDevicePageUI* page = CurrentDevice();
  return page ? page->MacroPanel() : nullptr;
}

bool CMainWnd::RouteToMacroPanel(TNotifyUI& msg) {
  CMacroControlUI* panel = CurrentMacroPanel();
  if (!panel || !msg.pSender) return false;
  for (const QObject* o = msg.pSender; o; o = o->parent()) {
    if (o != panel) continue;
    // A right click on a macro row opens the row menu at the position carried in wParam and
    // lParam, instead of going to the panel.
    if (msg.sType == QLatin1String("menu") && msg.pSender->GetName() == QLatin1String("macro_action")) {
      ShowMacroMenu(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
      return true;
    }
    const bool taken = panel->OnNotify(msg);
    // Any save outcome the panel kept from this notification is reported, whether or not the panel
    // took the notification.
    TellMacroOutcome(panel->TakeSaveOutcome());
    return taken;
  }
  return false;
}

void CMainWnd::RegisterMacroHandlers() {
  router_.On("click", "macro_btn_name_add", [this](TNotifyUI&) {
    if (CMacroControlUI* panel = CurrentMacroPanel()) OnMacroAdded(panel->AddMacro());
  });
  router_.On("click", "macro_btn_name_sub", [this](TNotifyUI&) { OnMacroDelete(); });
  router_.On("click", "macro_btn_name_edit", [this](TNotifyUI&) { OnMacroRename(); });
  router_.On("click", "macro_btn_save", [this](TNotifyUI&) {
    if (CMacroControlUI* panel = CurrentMacroPanel()) TellMacroOutcome(panel->SaveMacro());
  });
  router_.On("click", "macro_btn_cancel", [this](TNotifyUI&) {
    if (CMacroControlUI* panel = CurrentMacroPanel()) TellMacroOutcome(panel->LoadSelectedMacro());
  });
  router_.On("click", "macro_btn_import", [this](TNotifyUI&) { OnMacroImport(); });
  router_.On("click", "macro_btn_export", [this](TNotifyUI&) { OnMacroExport(); });
  router_.On("click", "macro_btn_starredio",
             [this](TNotifyUI&) { StartMacroRecording(devices::kRecordAppend, 0); });
  router_.On("click", "macro_btn_stopredio", [this](TNotifyUI&) { StopMacroRecording(); });
  for (const char* name : {"macro_btn_up", "macro_btn_down", "macro_btn_uptop", "macro_btn_downbottom",
                           "macro_btn_delete", "macro_btn_deleteall", "macro_inset_moveleftkey_btn",
                           "macro_inset_moverightkey_btn", "macro_inset_moveupkey_btn",
                           "macro_inset_movedownkey_btn"}) {
    router_.On("click", QString::fromLatin1(name), [this](TNotifyUI& msg) {
      CMacroControlUI* panel = CurrentMacroPanel();
      if (!panel || !msg.pSender) return;
      // An outcome is reported only when the panel accepted the row command.
      if (panel->OnRowCommand(msg.pSender->GetName())) TellMacroOutcome(panel->TakeSaveOutcome());
    });
  }
}

// Needs a panel that is not already recording and a selected macro. The before, after and replace
// modes also need a selected row. Capture is released first so the hook can be installed in the
// recording mode.
void CMainWnd::StartMacroRecording(int mode, int timing) {
  CMacroControlUI* panel = CurrentMacroPanel();
  if (!panel || panel->IsRecording() || panel->GetSelectedMacro() < 0) return;
  if ((mode == devices::kRecordBefore || mode == devices::kRecordAfter || mode == devices::kRecordReplace) &&
      panel->Recorder().Selected() < 0) {
    return;
  }
  ReleaseKeyCapture();
  if (hook_->Install(0, mode, this, true, true) == 1) {
    panel->ShowRecordState(QString());
  } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Another program holds the keyboard: nothing can be recorded now.
    Debug(QStringLiteral("macro recording: the keyboard cannot be taken"));
    (void)ShowMessage(this, QString(), QStringLiteral("macro_record_unavailable_text"), dpi_, 1,
                      kMsgButtonsConfirm);
    return;
  } else {
    // No desktop keyboard to take (Wayland): what is typed and clicked in
    // our own windows is recorded instead.
    Debug(QStringLiteral("macro recording: keys and buttons of this window only"));
    // The callbacks check `recordingPanel_`, which is set only once StartRecording has run below,
    // so input arriving before then is dropped.
    windowRecorder_ = std::make_unique<WindowInputRecorder>(
        [this](devices::ScanKey key, bool down) {
          if (recordingPanel_) {
            (void)recordingPanel_->OnKeyHook(key, down, static_cast<uint32_t>(clock_.elapsed()));
          }
        },
        [this](uint32_t message, uint32_t extra, QPoint global) {
          if (recordingPanel_) {
            (void)recordingPanel_->OnMouseHook(message, extra, global,
                                               static_cast<uint32_t>(clock_.elapsed()));
          }
        });
    panel->ShowRecordState(QStringLiteral("macro_record_window_only"));
  }
  const devices::RecordTiming chosen =
      timing == 0 ? panel->ChosenTiming() : static_cast<devices::RecordTiming>(timing);
  panel->StartRecording(mode, chosen, static_cast<uint32_t>(clock_.elapsed()));
  recordingPanel_ = panel;
  // Nothing may switch the device or its profile under a recording.
  if (auto* bar = GetPaintManager().FindControl(QStringLiteral("device_select_layout"))) bar->SetEnabled(false);
  if (CDevicePageUI* page = CurrentDevice()) {
    if (CControlUI* profiles = page->ProfilePanel()) profiles->SetEnabled(false);
  }
  Debug(QStringLiteral("macro recording: started in mode %1").arg(mode));
}

// `recordingPanel_` is cleared first, so hook and window-recorder input arriving during teardown
// is ignored. The hook is removed only when it is not in single-key mode. Profile panels are
// enabled again on every page, since the one disabled may no longer be current.
void CMainWnd::StopMacroRecording() {
  CMacroControlUI* panel = recordingPanel_;
  if (!panel) return;
  recordingPanel_ = nullptr;
  windowRecorder_.reset();
  panel->ShowRecordState(QString());
  if (hook_ && hook_->IsInstalled() && hook_->Mode() != hook::kModeSingleKey) (void)hook_->Uninstall();
  if (auto* bar = GetPaintManager().FindControl(QStringLiteral("device_select_layout"))) bar->SetEnabled(true);
  for (size_t i = 0; devices_ && i < devices_->Count(); ++i) {
    CDevicePageUI* page = devices_->Page(i);
    if (CControlUI* profiles = page ? page->ProfilePanel() : nullptr) profiles->SetEnabled(true);
  }
  Debug(QStringLiteral("macro recording: stopped"));
  TellMacroOutcome(panel->StopRecording());
}

void CMainWnd::OnMacroAdded(const settings::MacroOutcome& outcome) {
  TellMacroOutcome(outcome);
  if (!outcome.ok()) return;
  // On success the page reloads the macro names.
  if (CDevicePageUI* page = CurrentDevice()) page->RequestMacroNamesReload();
}

// Deleting asks twice when keys still use the macro. After a successful delete, every profile of
// the device except the current one is fixed in its file, and each file problem is reported on its
// own. The page then handles the current profile.
void CMainWnd::OnMacroDelete() {
  CMacroControlUI* panel = CurrentMacroPanel();
  CDevicePageUI* page = CurrentDevice();
  devices::CCorvaneUSBDevice* driver = CurrentDriver();
  if (!panel || panel->GetSelectedMacro() < 0) return;
  if (ShowMessage(this, QString(), QStringLiteral("message_text_4"), dpi_, 1, kMsgButtonsConfirmCancel) != 1) {
    return;
  }
  const int number = panel->GetSelectedMacroNumber();
  if (page && page->KeysUseMacro(number) &&
      ShowMessage(this, QString(), QStringLiteral("message_text_2"), dpi_, 1, kMsgButtonsConfirmCancel) != 1) {
    return;
  }
  const settings::MacroOutcome outcome = panel->DeleteMacro();
  TellMacroOutcome(outcome);
  if (outcome.code != settings::MacroOutcome::Code::Done || !page || !driver) return;
  // The current profile is the driver's to fix up (it saves its own key
  // list); every other profile of the device is fixed up in its file.
  const settings::ProfileKeysFixed others = settings::FixMacroKeysInProfiles(
      driver->GetDataFolder(), outcome.number, driver->GetProfileFileName());
  for (const settings::FileProblem& problem : others.problems) {
    TellMacroOutcome({problem.kind == settings::FileProblem::Kind::CannotRead
                          ? settings::MacroOutcome::Code::CannotRead
                          : settings::MacroOutcome::Code::CannotSave,
                      problem, -1});
  }
  page->RequestMacroDeleted(outcome.number);
}

void CMainWnd::OnMacroRename() {
  CMacroControlUI* panel = CurrentMacroPanel();
  if (!panel || panel->GetSelectedMacro() < 0) return;
  const settings::MacroOutcome outcome = panel->RenameMacro();
  // A taken name gets the same notice as a taken profile name. Other outcomes go through
  // OnMacroAdded, so names reload after a successful rename.
  if (outcome.code == settings::MacroOutcome::Code::NameTaken) {
    (void)ShowMessage(this, QString(), QStringLiteral("message_text_5"), dpi_, 1, kMsgButtonsConfirm);
    return;
  }
  OnMacroAdded(outcome);
}

void CMainWnd::OnMacroImport() {
  CMacroControlUI* panel = CurrentMacroPanel();
  if (!panel) return;
  platform::FileChoice choice;
  choice.mode = platform::FileChoice::Mode::Open;
  choice.filterName =
      CResourceManager::GetInstance().GetText(QStringLiteral("macro_file_filter")).toStdString();
  choice.extension = "mac";
  const std::filesystem::path file = platform::ChooseFile(choice, this);
  if (file.empty()) return;
  OnMacroAdded(panel->ImportMacro(file));
}

void CMainWnd::OnMacroExport() {
  CMacroControlUI* panel = CurrentMacroPanel();
  if (!panel || panel->GetSelectedMacro() < 0) return;
  platform::FileChoice choice;
  choice.mode = platform::FileChoice::Mode::Save;
  choice.filterName =
      CResourceManager::GetInstance().GetText(QStringLiteral("macro_file_filter")).toStdString();
  choice.extension = "mac";
  const std::vector<std::string> names = panel->GetMacroNames();
  // The suggested file name is the selected macro's name with ".mac", taken from the panel's name
  // list by the selected index.
  choice.suggestedName = names[static_cast<size_t>(panel->GetSelectedMacro())] + ".mac";
  const std::filesystem::path file = platform::ChooseFile(choice, this);
  if (file.empty()) return;
  TellMacroOutcome(panel->ExportMacro(file));
}

void CMainWnd::ShowMacroMenu(int x, int y) {
  // While a macro menu is visible, a second request does nothing. Otherwise the previous menu
  // object is replaced. If the menu file does not load, the new menu is kept but never shown.
  if (macroMenu_ && macroMenu_->IsVisible()) return;
  macroMenu_ = std::make_unique<CMenuWnd>();
  CMenuWnd* menu = macroMenu_.get();
  menu->SetPaintManager(&GetPaintManager());
  if (!menu->LoadFromFile(QString::fromLatin1(kMacroMenuFile))) return;
  menu->SetItemHandler([this](const QString& name) { OnMenuItem(name); });
  menu->Show(this, QPoint(x, y));
}

// Done without a problem, Nothing, NameBlank and NameTaken stay silent. Read and save problems
// share one text builder, which fills in the path and the system error text.
void CMainWnd::TellMacroOutcome(const settings::MacroOutcome& outcome) {
  using Code = settings::MacroOutcome::Code;
  QString text;
  const auto problemText = [&](bool reading) {
    const settings::FileProblem problem = outcome.problem.value_or(settings::FileProblem{});
    return FillText(reading ? QStringLiteral("macro_cannot_read_text") : QStringLiteral("macro_cannot_save_text"),
                    {QString::fromStdString(problem.path.string()),
                     QString::fromLocal8Bit(std::strerror(problem.error))});
  };
  switch (outcome.code) {
    case Code::Done:
      if (!outcome.problem) return;
      text = problemText(outcome.problem->kind == settings::FileProblem::Kind::CannotRead);
      break;
    case Code::Nothing:
    case Code::NameBlank:
    case Code::NameTaken:
      return;
    case Code::Full:
      text = CResourceManager::GetInstance().GetText(QStringLiteral("macro_full_text"));
      break;
    case Code::NotAMacro:
      text = CResourceManager::GetInstance().GetText(QStringLiteral("macro_not_a_macro_text"));
      break;
    case Code::CannotRead:
      text = problemText(true);
      break;
    case Code::CannotSave:
      text = problemText(false);
      break;
  }
  Debug(text);
  (void)ShowMessage(this, QString(), text, dpi_, 0, kMsgButtonsConfirm);
}

void CMainWnd::OnProfileRead() {
  // The driver's worker sends the profile; the outcome of its macros comes
  // back as DeviceEvent::MacrosWritten.
  if (devices::CCorvaneUSBDevice* driver = CurrentDriver()) {
    // The driver receives the screen size with the write request.
    driver->RequestProfileWrite(screen_.width(), screen_.height());
  }
}

void CMainWnd::ShowBusy() {
  // The line under the page fills while the current device works on what
  // it was asked; its tooltip says why.
  const CDevicePageUI* page = CurrentDevice();
  // The progress line is full while the current device is busy and empty otherwise, and it is
  // hidden when not busy.
  const bool busy = page != nullptr && page->IsBusy();
  if (auto* progress = dynamic_cast<CProgressUI*>(GetPaintManager().FindControl("setting_progress"))) {
    progress->SetValue(busy ? progress->GetMaxValue() : progress->GetMinValue());
    progress->SetToolTip(busy ? CResourceManager::GetInstance().GetText(QStringLiteral("device_busy_text"))
                              : QString());
    progress->SetVisible(busy);
  }
}

namespace {

// The language text id that says why a device did not take what was sent.
QString SendFailureReason(int result) {
  // kSendRefused means the device was not ready. The two status codes mean it refused. Any other
  // result is reported as no reply.
  if (result == devices::kSendRefused) return QStringLiteral("device_send_not_ready");
  if (result == hid::COMM_STATUS_FF || result == hid::COMM_STATUS_FE) {
    return QStringLiteral("device_send_refused");
  }
  return QStringLiteral("device_send_no_reply");
}

}  // namespace

void CMainWnd::ShowSendFailure(int result) {
  // One notice at a time: a device that stopped answering fails every
  // request the user makes while the first notice is still open.
  if (sendFailureShown_) return;
  sendFailureShown_ = true;
  const QString text =
      FillText(QStringLiteral("device_send_failed_text"),
               {CResourceManager::GetInstance().GetText(SendFailureReason(result))});
  Debug(text + QStringLiteral(" (%1)").arg(result));
  QPointer<CMainWnd> self(this);
  (void)ShowMessage(this, QString(), text, dpi_, 0, kMsgButtonsConfirm);
  // The flag is cleared only if the window survived the modal notice; otherwise `this` is gone.
  if (self) sendFailureShown_ = false;
}

// lParam packs an event kind and a value, which the two decode helpers separate. The page hears
// every event first. Connected and Changed refresh the game effects offered on the link. Only
// MacrosWritten goes on past the switch.
void CMainWnd::OnDeviceEvent(size_t index, intptr_t lParam) {
  const devices::DeviceEvent event = devices::DecodeDeviceEventKind(lParam);
  const int value = devices::DecodeDeviceEventValue(lParam);
  if (platform::DebugLogEnabled(platform::LogCategory::Ui)) {
    platform::DebugLine(platform::LogCategory::Ui, "device " + std::to_string(index) + " event " +
                                                       devices::ToString(event) + " " +
                                                       std::to_string(value));
  }
  if (CDevicePageUI* page = devices_->Page(index)) page->OnDeviceEvent(event, value);
  if (event == devices::DeviceEvent::Connected || event == devices::DeviceEvent::Changed) {
    UpdateGameEffects();
  }
  switch (event) {
    case devices::DeviceEvent::Busy:
      ShowBusy();
      return;
    case devices::DeviceEvent::Idle:
      ShowBusy();
      // A burst of work is over (page, tables, profile): what it freed goes
      // back to the system rather than staying with a program that lives in
      // the tray.
      platform::ReturnFreeMemory();
      return;
    case devices::DeviceEvent::SendFailed:
      ShowSendFailure(value);
      return;
    case devices::DeviceEvent::ProfileWritten:
      if (CDevicePageUI* page = devices_->Page(index); page && page->Driver()) {
        for (const settings::ProfileOutcome& outcome : page->Driver()->TakeProfileOutcomes()) {
          TellProfileOutcome(outcome);
        }
      }
      return;
    case devices::DeviceEvent::MacrosWritten:
      break;
    default:
      return;
  }
  const int macros = value;
  // -1 and kMacroFileUnusable get fixed notices, and any other nonzero count is formatted into
  // message_text_16. 0 is silent.
  if (macros == -1) {
    (void)ShowMessage(this, QString(), QStringLiteral("message_text_7"), dpi_, 1,
                      kMsgButtonsConfirm);
  } else if (macros == devices::kMacroFileUnusable) {
    (void)ShowMessage(this, QString(), QStringLiteral("macro_file_unusable_text"), dpi_, 1,
                      kMsgButtonsConfirm);
  } else if (macros != 0) {
    (void)ShowMessage(this, QString(),
                      CResourceManager::GetInstance().FormatText(QStringLiteral("message_text_16"),
                                                                 macros),
                      dpi_, 0, kMsgButtonsConfirm);
  }
}

// Each driver's problems are taken from it on every call. The key combines the problem kind and
// the path, so a read and a save failure on the same file are each told once.
void CMainWnd::ShowFileProblems() {
  for (devices::CCorvaneUSBDevice* driver : Drivers()) {
    for (const settings::FileProblem& problem : driver->TakeFileProblems()) {
      const bool reading = problem.kind == settings::FileProblem::Kind::CannotRead;
      // Each file is the subject of one notice of each kind: a save that
      // keeps failing at every click is told once.
      const QString key = QString::number(static_cast<int>(problem.kind)) + QLatin1Char(':') +
                          QString::fromStdString(problem.path.string());
      if (fileProblemsShown_.contains(key)) continue;
      fileProblemsShown_.insert(key);
      const QString reason = QString::fromLocal8Bit(std::strerror(problem.error));
      // An unreadable profile list leaves the profiles, not the settings,
      // to fall back on.
      const bool list = problem.path.filename() == settings::kProfileListFile;
      const QString text = FillText(reading ? (list ? QStringLiteral("profile_list_cannot_read_text")
                                                    : QStringLiteral("file_cannot_read_text"))
                                            : QStringLiteral("file_cannot_save_text"),
                                    {QString::fromStdString(problem.path.string()), reason});
      Debug(text);
      (void)ShowMessage(this, QString(), text, dpi_, 0, kMsgButtonsConfirm);
    }
  }
}

// All three conditions must hold. Example: awake and in control, but the mouse has left an
// inactive window, gives 0 to every driver.
void CMainWnd::ApplyLiveLighting() {
  // The program drives the lighting while it controls it, the system is
  // awake and the window is active or under the mouse.
  const int on = awake_ && lightControl_ && hovered_ ? 1 : 0;
  for (devices::CCorvaneUSBDevice* driver : Drivers()) driver->SetLiveLighting(on);
}

// Pages repaint every frame only while hovered; live lighting is recomputed with the new state.
void CMainWnd::ApplyHovered() {
  for (size_t i = 0; i < devices_->Count(); ++i) {
    if (CDevicePageUI* page = devices_->Page(i)) page->SetRepaintEveryFrame(hovered_ ? 1 : 0);
  }
  ApplyLiveLighting();
}

int CMainWnd::VisibleBarItems() const {
  int visible = 0;
  (void)FirstVisibleItem(nullptr, &visible);
  return visible;
}

void CMainWnd::RefreshOverlay() {
  if (auto* overlay = GetPaintManager().FindControl("No_device_Link")) {
    overlay->SetVisible(VisibleBarItems() == 0);
  }
}

// A minimised window is restored before it is shown, raised and activated.
void CMainWnd::BringToFront() {
  if (isMinimized()) showNormal();
  ShowWindow(true);
  raise();
  activateWindow();
}

// Any nonzero state becomes 1. A change that arrives over the link passes false for broadcast, so
// it is not sent back onto the link.
void CMainWnd::SetLightControlState(int state, bool broadcast) {
  lightControl_ = state ? 1 : 0;
  if (broadcast && link_) link_->Broadcast(platform::LinkMessage::Announce, 1, lightControl_);
  if (auto* label = GetPaintManager().FindControl("control_light_status")) {
    label->SetTextId(QString::fromUtf8(lightControl_ ? kLightOnText : kLightOffText));
  }
  ApplyLiveLighting();
}

void CMainWnd::OnLinkMessage(platform::LinkMessage message, uint32_t wParam, int32_t lParam) {
  switch (message) {
    case platform::LinkMessage::LightControl:
      // Accepted only with wParam 1 and lParam 0 or 1; anything else is ignored.
      if (wParam == 1 && (lParam == 0 || lParam == 1)) SetLightControlState(lParam, false);
      break;
    case platform::LinkMessage::Query: {
      const auto report = devices::BuildDeviceReport();
      if (link_) link_->SendDeviceReport(report);
      break;
    }
    case platform::LinkMessage::Forward:
      // Passed on to the settings window while it is open.
      if (!settings_.isNull()) (void)settings_->PostMessage(MSG_LINK_FORWARD, wParam, lParam);
      break;
    case platform::LinkMessage::Announce:
      break;
    case platform::LinkMessage::GameStart:
    case platform::LinkMessage::GameEnd:
    case platform::LinkMessage::GameKill:
    case platform::LinkMessage::GameDeath: {
      // Checked again: the current device may have changed since the link
      // accepted the event.
      devices::CCorvaneUSBDevice* driver = CurrentDriver();
      if (!driver || !platform::IsAcceptedIncoming(message, wParam, lParam, driver->GameEffects())) {
        Debug(QStringLiteral("game event %1 (%2, %3) ignored")
                  .arg(QLatin1String(platform::LinkMessageName(message)))
                  .arg(wParam)
                  .arg(lParam));
        break;
      }
      driver->RequestSelectEffect(lParam, screen_.width(), screen_.height());
      break;
    }
  }
}

// 0 is sent when no device is current.
void CMainWnd::UpdateGameEffects() {
  const devices::CCorvaneUSBDevice* driver = CurrentDriver();
  if (link_) link_->SetGameEffects(driver ? driver->GameEffects() : 0);
}

void CMainWnd::OnSleep(bool suspending) {
  awake_ = !suspending;
  Debug(suspending ? QStringLiteral("suspend") : QStringLiteral("resume"));
  // Live lighting is off while the system sleeps and follows the
  // light-control state again on resume.
  ApplyLiveLighting();
}

// The DPI comes from the work area of the window's screen, or of the primary screen. The window is
// sized to 1000x640 at 96 DPI before the target DPI is set and the size is scaled. A disallowed
// DPI falls back to 96.
void CMainWnd::LayoutForMonitor() {
  const bool wasShown = isVisible() && !isMinimized();
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  int dpi = screen ? DpiForWorkArea(screen->availableGeometry().size()) : 96;
  if (!CPaintManagerUI::IsAllowedDPI(dpi)) {
    Debug(QStringLiteral("MAIN_WND DPI SET ERROR"));
    dpi = 96;
  }
  CPaintManagerUI::SetAllDPI(96);
  resize(1000, 640);
  CPaintManagerUI::SetAllDPI(dpi);
  dpi_ = dpi;
  resize(GetPaintManager().Scale(QSize(1000, 640)));
  CenterWindow();
  // A window that was hidden or minimised before the pass is hidden afterwards, so a layout pass
  // never leaves it on screen.
  if (!wasShown) ShowWindow(false);
}

void CMainWnd::ToggleWindowFromTray() {
  // With devices shown the overlay goes only once no keyboard's firmware
  // stands in the way.
  if (VisibleBarItems() == 0 || firmwareAccepted_) RefreshOverlay();
  // A visible window that is not minimised hides; otherwise the window is shown, laid out for its
  // monitor and raised.
  if (isVisible() && !isMinimized()) {
    ShowWindow(false);
    return;
  }
  ShowWindow(true);
  LayoutForMonitor();
  BringToFront();
  update();
}

void CMainWnd::OpenTrayMenu() {
  // While the tray menu is visible, a second request does nothing.
  if (trayMenu_ && trayMenu_->IsVisible()) return;
  trayMenu_ = std::make_unique<CMenuWnd>();
  CMenuWnd* menu = trayMenu_.get();
  menu->SetPaintManager(&GetPaintManager());
  if (!menu->LoadFromFile(QStringLiteral("menu.xml"))) return;
  sim::Simulation* simulation = options_.simulation;
  // In a simulated run, one item per device is put above the menu file's items, followed by a
  // separator. Each item is named "sim_toggle_" plus its index and offers to plug or unplug its
  // device, with "%s" replaced by the device's name.
  if (simulation) {
    // A simulated run can pull its devices out and plug them in again.
    auto& resources = CResourceManager::GetInstance();
    std::vector<MenuItemInfo> items;
    for (size_t i = 0; i < simulation->DeviceCount(); ++i) {
      MenuItemInfo item;
      item.name = QStringLiteral("sim_toggle_%1").arg(i);
      const QString device = QString::fromStdString(simulation->DeviceName(i));
      item.text = resources
                      .GetText(simulation->IsPlugged(i) ? QStringLiteral("tray_menu_unplug")
                                                        : QStringLiteral("tray_menu_plug"))
                      .replace(QStringLiteral("%s"), device);
      items.push_back(item);
    }
    MenuItemInfo separator;
    separator.separator = true;
    items.push_back(separator);
    auto& all = menu->Items();
    all.insert(all.begin(), items.begin(), items.end());
  }
  menu->SetItemHandler([this](const QString& name) { OnMenuItem(name); });
  menu->Show(this, QCursor::pos());
}

// Exit, settings and about return first. A simulation toggle flips its device's plugged state and
// then falls through to the checks below. Names starting with a recording prefix end at the prefix
// loop, even when their suffix names no timing.
void CMainWnd::OnMenuItem(const QString& name) {
  if (name == QLatin1String("exit")) {
    ExitProgram();
    return;
  }
  if (name == QLatin1String("setwnd_menu")) {
    OpenSettings(true);
    return;
  }
  if (name == QLatin1String("about_menu")) {
    OpenAbout();
    return;
  }
  // A negative result, a name without the prefix, toggles nothing.
  const int device = NotifyRouter::IndexAfter(name, QStringLiteral("sim_toggle_"));
  if (device >= 0 && options_.simulation) {
    const auto index = static_cast<size_t>(device);
    options_.simulation->SetPlugged(index, !options_.simulation->IsPlugged(index));
  }
  // The macro editor's row menu.
  if (name == QLatin1String("macro_action_edit")) {
    StartMacroRecording(devices::kRecordReplace, static_cast<int>(devices::RecordTiming::None));
    return;
  }
  static const std::pair<const char*, int> kRecordings[] = {
      {"redio_previous_", devices::kRecordBefore}, {"redio_later_", devices::kRecordAfter}};
  for (const auto& [prefix, mode] : kRecordings) {
    if (!name.startsWith(QLatin1String(prefix))) continue;
    // The text after the prefix picks the timing: "record_time" uses the panel's choice (0),
    // "constant_time" uses Constant, and "ignore_time" uses None.
    const QString timing = name.mid(static_cast<qsizetype>(std::strlen(prefix)));
    if (timing == QLatin1String("record_time")) StartMacroRecording(mode, 0);
    if (timing == QLatin1String("constant_time")) {
      StartMacroRecording(mode, static_cast<int>(devices::RecordTiming::Constant));
    }
    if (timing == QLatin1String("ignore_time")) {
      StartMacroRecording(mode, static_cast<int>(devices::RecordTiming::None));
    }
    return;
  }
  // Names that no branch above took are offered to the current macro panel as insert commands, and
  // a saved outcome is reported.
  if (CMacroControlUI* panel = CurrentMacroPanel()) {
    if (panel->OnMenuInsert(name)) TellMacroOutcome(panel->TakeSaveOutcome());
  }
}

}  // namespace orvik::ui
