// A device's page in the main window: a horizontal layout whose children are
// the page's controls (the on-screen key and light buttons, the option
// tabs, the panels). It shows its driver's state and turns the user's
// clicks into requests to the driver; it never talks to the device itself.
// The main window hands it the notifications of its own controls
// (OnPageNotify), whatever its kind; the bar item's timers reach the driver
// through it (BarItemDevice). The base offers what pages of every kind
// share: the option, key and lighting-panel helpers, the profile panel and
// name edit, the tabs and the device's connection life.
//
// Pages are built from their layout when their device first arrives; the
// device manager creates them and gives them their driver.
//
// A page is an option-group scope: the groups of its layout (lighting
// direction, key modifier, polling rate, the option tabs ...) are its own,
// so every page built from the same layout keeps its own choices.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "devices/corvane_usb_device.h"
#include "devices/key_captions.h"
#include "ui/framework/containers.h"
#include "ui/framework/paint_manager.h"
#include "ui/panels/device_option.h"
#include "ui/panels/light_control.h"

namespace orvik::ui {

class CDeviceKeyButtonUI;
class CDeviceProfileUI;
class CKeySetControlUI;
class CMacroControlUI;
class CMpDevicePowerUI;
class COptionUI;
class CTabLayoutUI;

// The option tabs of a device page, numbered as the profile panel numbers
// its tabs.
enum class DevicePage : int {
  Lighting = 1,  // "deng_Op_tab"
  Keys = 2,      // "key_Op_tab"
  Macros = 3,    // "macro_Op_tab"
  System = 4,    // "system_Op_tab"
  Cursor = 5,    // "cursor_Op_tab"
  Voice = 6,     // "6533_voice_Op_tab"
  Magic = 7,     // "magic_Op_tab"
  Surround = 8,  // "Virtual7.1_Op_tab"
};

// Where a device's connection stands, as its page follows it.
enum class ConnectionLife {
  Absent,      // not arrived yet
  Arrived,     // its command channel opened; the first contact waits on the bar item's timer
  Contacting,  // the first contact was asked of the driver
  Connected,   // the driver finished the first contact and the page shows it
  Released,    // its channel closed while another program (its firmware updater) talks to it
  Removed,     // it went away
};
// "absent", "arrived", "contacting", "connected", "released", "removed".
const char* ToString(ConnectionLife life);

// The page is its lighting panel's host: the panel's record and the user's
// changes to it go through the page to the driver.
class CDevicePageUI : public CHorizontalLayoutUI, public BarItemDevice, public LightPanelHost {
  Q_OBJECT
 public:
  explicit CDevicePageUI(QWidget* parent = nullptr);
  ~CDevicePageUI() override;
  // The class name of the page's driver ("CorvaneKeyboardDevice", ...);
  // "CorvaneUSBDevice" before the page has a driver, or for a kind without
  // a class of its own.
  QString GetClass() const override;

  // Set by the device manager before InitPage.
  void SetDriver(devices::CCorvaneUSBDevice* driver) { driver_ = driver; }
  devices::CCorvaneUSBDevice* Driver() const { return driver_; }
  void SetPageXml(const QString& name) { pageXml_ = name; }
  void SetPowerIndicator(CMpDevicePowerUI* indicator);

  // Binds the page's controls (the layout is loaded).
  virtual void InitPage();
  // Shows what the driver holds now (after it told DeviceEvent::Connected
  // or Changed).
  virtual void RefreshPage() {}
  // The driver's worker finished something (MSG_DEVICE_EVENT).
  virtual void OnDeviceEvent(devices::DeviceEvent event, int value);
  // Whether the device is working on requests (its page says so).
  bool IsBusy() const { return busy_; }
  // Where the device's connection stands. Every change is written to the
  // debug log ("connection <class>: <from> -> <to>"). The device manager
  // tells arrivals, releases and removals; the page itself the first
  // contact it asks for and the driver's answer.
  ConnectionLife GetConnectionLife() const { return life_; }
  void SetConnectionLife(ConnectionLife life);
  // Whether the page shows a finished first contact of the device present.
  bool HasShownConnection() const { return life_ == ConnectionLife::Connected; }

  // The page's own controls. The main window hands the page every
  // notification whose sender lies inside it, after the panels had theirs:
  // OnPageNotify passes it on by type ("selectchanged", "valuechanged",
  // "movevaluechanged", "click", "killfocus") with the sender's name. Each
  // returns true when the page took the notification; the base takes none,
  // and a notification of another type or from outside the page is not
  // taken. screen: the primary screen's size.
  bool OnPageNotify(const TNotifyUI& msg, int screenWidth, int screenHeight);
  virtual bool OnPageSelectChanged(const QString&, int, int) { return false; }
  virtual bool OnPageValueChanged(const QString&) { return false; }
  virtual bool OnPageMoveValueChanged(const QString&) { return false; }
  virtual bool OnPageClick(const QString&) { return false; }
  virtual bool OnPageKillFocus(const QString&) { return false; }
  // The macro list changed (a macro added, renamed or imported): the driver
  // reads the names again. Nothing for a page whose keys take no macros.
  virtual void RequestMacroNamesReload() {}
  // Macro number was deleted: the driver fixes up the keys of the profile
  // it holds and sends what changed.
  virtual void RequestMacroDeleted(int) {}
  // Whether a key of the driver's key list plays macro number.
  virtual bool KeysUseMacro(int) const { return false; }
  // The text of the profile name edit ("device_profile_name_edit"); empty
  // when the page has none.
  QString GetProfileNameText();
  void SetProfileNameText(const QString& text);
  // A key button clicked on the lighting page: the driver paints it.
  virtual void RequestPaintKey(int) {}
  // The page's key assignment panel; null for a page without one.
  virtual CKeySetControlUI* KeySetPanel() const { return nullptr; }
  // The page's lighting panel; null for a page without one.
  CLightControlUI* LightPanel() const { return light_; }
  // The page's macro panel; null for a page without one.
  virtual CMacroControlUI* MacroPanel() const { return nullptr; }
  // The page's profile panel; null for a page without one.
  CDeviceProfileUI* ProfilePanel() const { return profilePanel_; }
  // Another profile was chosen in the profile panel (or the selected one
  // reset): the driver loads it and sends it to the device; the page shows
  // its name. A reset is the driver's to write (RequestResetProfile), after
  // the saves still waiting on its worker.
  enum class ProfileUse { Switch, Reset };
  virtual void UseSelectedProfile(int screenWidth, int screenHeight,
                                  ProfileUse use = ProfileUse::Switch);

  virtual void SwitchPage(DevicePage page);
  DevicePage GetPage() const { return page_; }
  virtual void SelectKey(int index) { selectedKey_ = index; }
  int GetSelectedKey() const { return selectedKey_; }
  // Whether more than one device is shown in the device bar: the lighting
  // panel offers to apply its effect to every device only then.
  void SetSameModeOffered(bool offered) { sameModeOffered_ = offered; }
  bool IsSameModeOffered() const { return sameModeOffered_; }
  void SetRepaintEveryFrame(int on) { repaintEveryFrame_ = on; }

  // ---- The lighting panel (LightPanelHost) ----
  // The panel's record: the changes asked for so far, taken or not yet; the
  // driver's record before the panel showed any.
  settings::LightInfoRecord CurrentLightInfo() const override;
  // What the panel shows already is what the driver will hold: noted, and
  // sent to the driver (RequestLightInfo).
  void ChangeLightInfo(const settings::LightInfoRecord& record) override;
  // Custom lighting of single keys: nothing for a page without it.
  void SelectCustomGroup(int) override {}
  void FillCustom(bool) override {}
  // Shows the driver's lighting record in the panel when it changed and no
  // change of the panel is still on its way to the driver.
  void ShowLightRecord();

  CDeviceKeyButtonUI* KeyButton(int index) const;
  CDeviceKeyButtonUI* LightButton(int index) const;

  // ---- BarItemDevice (UI thread; every one only asks the driver) ----
  void RequestConnect() override;
  void RenderFrame() override;
  void RequestSync() override;
  void RequestPowerPoll() override;
  bool IsChannelOpen() const override;
  int GetPowerLevel() const override;
  // The keys that show the frame repaint themselves when their light
  // changes, and nothing beneath them changes with the frame: the panel is
  // repainted after every frame only on a page without such keys.
  int GetRepaintEveryFrame() const override;
  CControlUI* GetSelectPanel() const override { return selectPanel_; }
  // 50 ms; 500 ms while nobody uses the frame; none while the frame stands
  // still (the driver asks for the next one).
  uint32_t FrameIntervalMs() const override;

 protected:
  // A page without a layout has no keys or lights.
  void ClearPage();
  // Clears the page and sizes its key and light button tables from the
  // driver; false when the page has no layout file or no driver.
  bool ResetPage();
  // Shows the frame on the visible light buttons and tells the driver
  // whether any was visible.
  void ShowFrameOnKeys(const std::vector<devices::LedColor>& frame);
  // Binds the "DeviceKeyButton" children of container: "key_" + n by name,
  // "light_" + m by user data (lit white).
  void BindKeyButtons(CContainerUI* container);
  CTabLayoutUI* FunctionSwitch();
  CTabLayoutUI* KeyFunctionSwitch();
  // Finds "DeviceProfileItem", sets it up for the device (kind, folders, the
  // profile list read, the first tab) and gives the driver its current
  // profile before anything reads it.
  void SetUpProfilePanel();
  // Language text of an id.
  static QString LanguageText(const QString& id);

  // ---- The page's own controls, by name ----
  // The control named name inside the page, looked up once into cache.
  template <typename T>
  T* PageControl(T*& cache, const QString& name) {
    if (!cache && GetManager()) cache = dynamic_cast<T*>(GetManager()->FindSubControlByName(this, name));
    return cache;
  }
  // The option named prefix + index inside the page; null when none.
  COptionUI* IndexedOption(const char* prefix, int index);
  // Shows an on/off option (no notification); whether it is on.
  void ShowOption(COptionUI*& cache, const char* name, bool on);
  bool IsOptionOn(COptionUI*& cache, const char* name);
  // Selects option index (0 when outside 0..count-1) of the options named
  // prefix + 0 .. count-1 and clears the others; returns the index shown.
  int ShowOneOf(const char* prefix, int count, int index);

  // ---- Keys ----
  // The key being edited wears the accent as its border: key index gets it
  // (none for -1), the key selected before gets its own border back.
  void MarkSelectedKey(int index);
  // A key's tooltip: its title and the caption of its assignment; the key's
  // assignment mark is hidden while the caption is the title itself.
  void ShowKeyCaption(int key, const QString& title, const QString& caption);
  // The text of an assignment's caption (text ids in the current language,
  // joined with "+"); none when the key keeps the caption it has.
  static std::optional<QString> CaptionText(const devices::KeyCaption& caption);

  // ---- The lighting panel ----
  // Finds "LightControlItem" and makes the page its host, for the driver's
  // kind; the effect list and the record are shown anew.
  void BindLightPanel();
  // The panel's effect list (text ids, whether each is offered) when it
  // changed, then the driver's record (ShowLightRecord).
  void ShowLightPanel(const std::vector<std::string>& effectNames,
                      const std::vector<uint8_t>& effectVisible, int sliderMax);
  // Sends the panel's record to the driver; nothing for a page whose driver
  // takes none.
  virtual void RequestLightInfo(const settings::LightInfoRecord&, int, int) {}

  devices::CCorvaneUSBDevice* driver_ = nullptr;
  CContainerUI* selectPanel_ = nullptr;
  CDeviceProfileUI* profilePanel_ = nullptr;
  CMpDevicePowerUI* powerIndicator_ = nullptr;
  CTabLayoutUI* functionSwitch_ = nullptr;
  CTabLayoutUI* keyFunctionSwitch_ = nullptr;
  CControlUI* profileNameEdit_ = nullptr;
  CLightControlUI* light_ = nullptr;
  std::vector<std::string> panelEffectNames_;
  settings::LightInfoRecord shownLight_{};
  bool lightShown_ = false;
  uint32_t selectedKeyBorder_ = 0;  // the selected key's own border colour
  QString pageXml_;
  int selectedKey_ = -1;
  DevicePage page_ = DevicePage::Lighting;
  int repaintEveryFrame_ = 1;
  bool sameModeOffered_ = false;
  bool busy_ = false;
  ConnectionLife life_ = ConnectionLife::Absent;
  std::vector<CDeviceKeyButtonUI*> keyButtons_;
  std::vector<CDeviceKeyButtonUI*> lightButtons_;
};

}  // namespace orvik::ui
