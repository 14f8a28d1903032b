// The main window: the title bar, the device bar and pages, the overlay shown
// while no device is connected, the tray icon, the link to other programs,
// the worker threads and the routing of every notification to the handler
// that owns it.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "hid/device_binding.h"
#include "hid/discovery.h"
#include "hook/device_hook.h"
#include "platform/input_hook.h"
#include "platform/app_link.h"
#include "platform/sleep_watcher.h"
#include "ui/app/notify_router.h"
#include "ui/app/thread_pool.h"
#include "ui/app/window_input_recorder.h"
#include "ui/framework/menu_wnd.h"
#include "ui/framework/tray_icon.h"
#include "ui/framework/window_base.h"
#include "settings/ini_store.h"
#include "settings/macro_store.h"
#include "settings/profile_store.h"
#include "ui/panels/device_option.h"
#include "ui/panels/mp_device_power.h"
#include "ui/windows/about_wnd.h"
#include "ui/windows/set_wnd.h"
#include "ui/windows/skin_frame.h"
#include "ui/windows/skin_observer.h"

namespace orvik::sim {
class Simulation;
}
namespace orvik::devices {
class CCorvaneUSBDevice;
}  // namespace orvik::devices
namespace orvik::ui {
class CDevicePageUI;
class CDeviceProfileUI;
class CMacroControlUI;
class CDeviceManager;
}  // namespace orvik::ui

namespace orvik::ui {

class CMainWnd : public WindowImplBase,
                 public hid::DiscoveryReceiver,
                 public hook::HookTarget,
                 public ReceiverImpl {
  Q_OBJECT
 public:
  struct Options {
    platform::HidPlatform* hid = nullptr;  // null: the current platform
    sim::Simulation* simulation = nullptr;  // a --simulate run: tray items to unplug devices
    bool startDiscovery = true;
    bool useSystemBuses = true;  // the session bus link and the sleep watcher
    // A bus for the application link in place of the session bus (tests);
    // the link starts on it whatever useSystemBuses says.
    QString linkBusAddress;
    // The input hook's backend; null: the desktop's (a keyboard grab on an
    // X server, nothing elsewhere).
    std::function<std::unique_ptr<platform::InputHookBackend>()> inputHook;
    // The update service's base URL; empty: the "UPDATE_URL" setting, else
    // the built-in one.
    std::string updateUrl;
    // A CA bundle trusted for the update service instead of the system's
    // (a test service).
    std::string updateCaFile;
  };

  explicit CMainWnd(Options options);
  ~CMainWnd() override;

  QString GetWindowClassName() const override { return QStringLiteral("MainWnd"); }
  QString GetSkinFile() override { return QStringLiteral("XML_MAIN"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override;
  CControlUI* CreateControl(const QString& tag) override;
  void OnDestroy() override;
  void OnSystemClose() override;
  void hideEvent(QHideEvent* event) override;

  // hid::DiscoveryReceiver (discovery thread)
  void SendDeviceMessage(uint32_t message, size_t slot,
                         const platform::StopEvent& stop) override;
  void PostFirstPassDone() override;
  void PostAccessRefused(bool refused) override;

  // hook::HookTarget (UI thread): a key captured for the key assignment
  // panel goes to the current device's panel.
  void OnKeyHookMessage(uint32_t message, uint32_t wParam, hook::KeyHookRecord record) override;
  void OnMouseHookMessage(uint32_t message, uint32_t wParam, hook::MouseHookRecord record) override;
  hook::CDeviceHook& Hook() { return *hook_; }

  // The number of the product-title message (wake-up, first pass done).
  static uint32_t AppTitleMessage();

  // Work area of the monitor -> interface DPI: wider than 1500 and taller
  // than 960 gives 144, anything else 96.
  static int DpiForWorkArea(const QSize& workArea);

  NotifyRouter& Router() { return router_; }
  const hid::SlotList& Slots() const { return slots_; }
  int LightControlState() const { return lightControl_; }
  bool IsAwake() const { return awake_; }
  bool IsInitialised() const { return initialised_; }
  bool FirstPassDone() const { return firstPassDone_; }
  int InterfaceDpi() const { return dpi_; }
  // Called with every arrival and removal the window handled (tests, logs).
  void SetDeviceMessageObserver(std::function<void(uint32_t message, size_t slot)> observer) {
    deviceObserver_ = std::move(observer);
  }

  // Shows or hides "No_device_Link": shown while no device-bar item is visible.
  void RefreshOverlay();

  // ---- Updates
  // The update table with the versions of the connected keyboards (by bar
  // position) and of the program.
  std::vector<update::UpdateTableRow> BuildUpdateTable() const;
  // What the settings window's update page works with.
  UpdateSetup MakeUpdateSetup() const;
  // MSG_FIRMWARE_VERSION: a keyboard whose firmware is older than its
  // model's minimum stops the program until the user runs its updater.
  void CheckFirmwareVersion(uint16_t productId, int version);
  bool FirmwareAccepted() const { return firmwareAccepted_; }
  // Closes a device's channel while another program updates it (release),
  // or takes the device back where it is still connected.
  bool ReleaseDevice(size_t index, bool release);
  // Whether discovery last said a supported device refuses to be opened;
  // the overlay then says so and how to fix it.
  bool AccessRefused() const { return accessRefused_; }

  // ---- Device bar ----
  // The device manager (drivers, pages, bar items); null before the window
  // was initialised.
  CDeviceManager* Devices() const { return devices_.get(); }
  // Every driver, in creation order; its bar item has the same index.
  std::vector<devices::CCorvaneUSBDevice*> Drivers() const;
  const std::vector<CDeviceOptionUI*>& BarItems() const { return barItems_; }
  const std::vector<CMpDevicePowerUI*>& PowerIndicators() const { return powerIndicators_; }
  // The page and the driver of the first visible and selected bar item;
  // null when none.
  CDevicePageUI* CurrentDevice() const;
  devices::CCorvaneUSBDevice* CurrentDriver() const;
  int CurrentItemIndex() const;
  void ShowBarItem(int index, bool visible, bool select);
  void HideBarItem(int index);
  // The first visible item and the number of visible items; false when none.
  bool FirstVisibleItem(int* index, int* count) const;
  void SelectBarItem(int index);
  void SelectPrevItem();
  void SelectNextItem();
  QSize ScreenSize() const { return screen_; }
  void BringToFront();
  void SetLightControlState(int state, bool broadcast);
  void ToggleWindowFromTray();
  void ExitProgram();
  // Opens the about window modally; nothing while it is already open.
  void OpenAbout();
  // The open about window (to close it or tell it about a language change); null when none.
  CAboutWnd* AboutWindow() const { return about_; }
  // Opens the settings window modally, near the settings button or centred
  // over this window; nothing while it is already open.
  void OpenSettings(bool centred);
  CSetWnd* SettingsWindow() const { return settings_; }

  // ---- Interface language ("Language.config", the stored choice) ----
  // The index of the stored choice; without one, the desktop locale's
  // language; 0 when neither names an entry.
  int ReadLanguageSetting() const;
  // Switches the interface to entry index: its language file loaded, every
  // text reloaded, the choice stored, the open settings and about windows
  // told. True when the language is (already) the current one; false, with
  // the current language kept, for an index outside the list or whose file
  // does not load.
  bool ApplyLanguage(int index);
  // False when the choice could not be stored.
  bool StoreLanguageSetting(int64_t languageId);
  // Every font of the interface in this family, sizes kept.
  void ApplyFontFamily(const QString& family);
  int LanguageIndex() const { return languageIndex_; }

  // ---- Background ----
  // Opens the skin drop-down under the skin button (a second click while it
  // is open closes it).
  void OpenSkinFrame();
  CSkinFrame* SkinFrame() const { return skinFrame_; }
  // A colour, or a picture (the default background when it does not load).
  int Receive(const SkinChangedParam& param) override;
  // The background kept in "main.ini", or the default one.
  void RestoreSkin();

 private:
  void OnWindowInit();
  void CreateDevices();
  void RegisterDeviceHandlers();
  void OnBarSelection(CDeviceOptionUI* item);
  // Shows the item's page and its power indicator (or hides the indicators
  // when it has none).
  void ShowItemPages(CDeviceOptionUI* item);
  void OnProfileRead();
  // A driver's worker finished something (MSG_DEVICE_EVENT).
  void OnDeviceEvent(size_t index, intptr_t lParam);
  // Shows "setting_progress" while the current device is busy.
  void ShowBusy();
  // Tells the user that a device did not take what was sent (result: the
  // channel's, or kSendRefused); one notice at a time.
  void ShowSendFailure(int result);
  void OnRestoreDefaults();
  void OnKeyClick(int key);
  // The profile panel of the current device ("device_add_btn" and the
  // other profile buttons, the drop-down's choice after TIMER_PROFILE_SWITCH).
  void RegisterProfileHandlers();
  CDeviceProfileUI* CurrentProfilePanel() const;
  void OnProfileSwitch();
  void OnProfileReset();
  void OnProfileImport();
  void OnProfileExport();
  void OnProfileRename();
  // Tells the user why a profile operation changed nothing (nothing when
  // it was done, or refused by a rule with nothing to tell).
  void TellProfileOutcome(const settings::ProfileOutcome& outcome);
  // The macro panel of the current device: its buttons, the rows' menu,
  // and recording through the hook.
  void RegisterMacroHandlers();
  CMacroControlUI* CurrentMacroPanel() const;
  bool RouteToMacroPanel(TNotifyUI& msg);
  void StartMacroRecording(int mode, int timing);  // timing 0: the panel's choice
  // Ends a recording (the rows saved, the hook removed); nothing when none runs.
  void StopMacroRecording();
  void OnMacroAdded(const settings::MacroOutcome& outcome);
  void OnMacroDelete();
  void OnMacroRename();
  void OnMacroImport();
  void OnMacroExport();
  void ShowMacroMenu(int x, int y);
  void TellMacroOutcome(const settings::MacroOutcome& outcome);
  // A notification of the current device's key assignment panel; true when
  // the panel took it.
  bool RouteToKeySetPanel(TNotifyUI& msg);
  // The same for the current device's lighting panel.
  bool RouteToLightPanel(TNotifyUI& msg);
  // MSG_HOOK_SWITCH: the keyboard is taken for the capture edit of the
  // current device's panel (on) or given back.
  void SwitchKeyCapture(bool on);
  // Gives the keyboard back whenever the capture loses its reason (the
  // window hidden or left, the device switched or removed, the exit).
  void ReleaseKeyCapture();
  void ApplyLiveLighting();
  // Tells the user of the settings files the devices could not read or
  // save, once per file and kind.
  void ShowFileProblems();
  void ApplyHovered();
  int BarItemIndex(const CControlUI* control) const;
  void RegisterClickHandlers();
  void OnClick(TNotifyUI& msg);
  void OnLinkMessage(platform::LinkMessage message, uint32_t wParam, int32_t lParam);
  // Tells the link which effects a game event may name: those of the
  // current device.
  void UpdateGameEffects();
  void OnSleep(bool suspending);
  void OnDeviceArrival(size_t slot);
  void OnDeviceRemoval(size_t slot);
  void OnAccessRefused(bool refused);
  void LayoutForMonitor();
  void OpenTrayMenu();
  void OnMenuItem(const QString& name);
  int VisibleBarItems() const;
  settings::IniStore& SettingsStore() const;

  Options options_;
  NotifyRouter router_;
  hid::SlotList slots_;
  std::unique_ptr<hid::DeviceDiscovery> discovery_;
  ThreadPool pool_;
  CTrayIcon tray_;
  std::unique_ptr<CMenuWnd> trayMenu_;  // kept while shown; replaced on the next opening
  std::unique_ptr<platform::AppLink> link_;
  std::unique_ptr<platform::SleepWatcher> sleep_;
  std::function<void(uint32_t, size_t)> deviceObserver_;
  QPointer<CAboutWnd> about_;  // while the about window is open
  QPointer<CSetWnd> settings_;  // while the settings window is open
  QPointer<CSkinFrame> skinFrame_;  // while the skin drop-down is open
  uint32_t defaultBkColor_ = 0;       // the layout's background colour
  int languageIndex_ = -1;       // the language applied; -1 before the first
  mutable std::unique_ptr<settings::IniStore> settingsStore_;
  std::unique_ptr<CDeviceManager> devices_;
  std::unique_ptr<hook::CDeviceHook> hook_;
  std::unique_ptr<CMenuWnd> macroMenu_;
  CMacroControlUI* recordingPanel_ = nullptr;  // the panel recording, while one does
  QElapsedTimer clock_;  // the recorder's clock, for keys and buttons alike
  // A recording of our own windows' keys and buttons, where the desktop's
  // keyboard cannot be taken.
  std::unique_ptr<WindowInputRecorder> windowRecorder_;
  std::vector<CDeviceOptionUI*> barItems_;
  std::vector<CMpDevicePowerUI*> powerIndicators_;
  QSize screen_;
  QSet<QString> fileProblemsShown_;

  int lightControl_ = 1;
  int dpi_ = 96;
  bool initialised_ = false;
  bool active_ = false;
  bool hovered_ = false;
  bool awake_ = true;
  bool firstPassDone_ = false;
  bool accessRefused_ = false;
  bool shutDown_ = false;
  bool sendFailureShown_ = false;  // a send-failure notice is open
  // No keyboard's firmware stands in the way: a tray click may uncover the
  // window. Starts false, as nothing has been checked yet.
  bool firmwareAccepted_ = false;
  bool gateOpen_ = false;  // the firmware question is shown
  std::vector<std::pair<uint16_t, int>> gatePending_;  // reports that came meanwhile
};

}  // namespace orvik::ui
