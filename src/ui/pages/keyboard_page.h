// The keyboard's page: the option tabs, the on-screen keyboard in six
// layouts (the keyboard's product picks one), the key captions of the
// current assignments and the system settings page. Built by the layout tag
// "CorvaneKeyboardDevice"; its driver is a devices::CCorvaneKeyboardDevice.
#pragma once

#include <QString>

#include "devices/corvane_keyboard_device.h"
#include "ui/pages/device_page.h"
#include "ui/panels/key_set_control.h"
#include "ui/panels/light_control.h"
#include "ui/panels/macro_control.h"

namespace orvik::ui {

class COptionUI;
class CSliderUI;

class CKeyboardPageUI : public CDevicePageUI, public KeySetHost {
  Q_OBJECT
 public:
  explicit CKeyboardPageUI(QWidget* parent = nullptr);

  devices::CCorvaneKeyboardDevice* Keyboard() const;

  void InitPage() override;
  virtual void BuildPage();
  void RefreshPage() override;
  void OnDeviceEvent(devices::DeviceEvent event, int value) override;
  void SwitchPage(DevicePage page) override;
  // The chosen profile's name shows in the name edit at once.
  void UseSelectedProfile(int screenWidth, int screenHeight,
                          ProfileUse use = ProfileUse::Switch) override;
  void SelectKey(int index) override;

  // Layout 0..5 of the on-screen keyboard (its key panel is built the first
  // time it is shown).
  void SelectLayout(int layout);
  // The key panel of layout n ("keyboard_device_key_light_<n>") under root:
  // a panel the page's layout holds itself, or one built from
  // "XML/DeviceXml/keyboard_layout_<n>.xml" into the tab
  // "keyboard_layout_page_<n>" (between its two spacers) the first time it is
  // asked for. Null when there is neither.
  static CContainerUI* LayoutPanel(CPaintManagerUI& pm, CControlUI* root, int n);
  int GetLayout() const { return layout_; }
  void UpdateKeyCaptions();
  void SetKeyCaption(int key, const QString& caption);

  // ---- The function page ----
  void ShowPollingRate(int index);
  void ShowWinLock(bool on);
  void ShowWFlag(bool on);
  void ShowKey6(bool on);
  void ShowRepeatRate(int value);
  void ShowRepeatDelay(int index);
  bool IsWinLock();
  bool IsWFlag();
  bool IsKey6();
  int GetRepeatRate();
  void ClearRepeatTest();
  void ShowRepeatTestTip();
  // The system page's options and slider. screen: the primary screen's
  // size.
  bool OnPageSelectChanged(const QString& control, int screenWidth, int screenHeight) override;
  bool OnPageValueChanged(const QString& control) override;
  // "reset_repeat_btn" clears the repeat test box.
  bool OnPageClick(const QString& control) override;
  // A key was clicked on the lighting page: painted in the custom mode.
  void RequestPaintKey(int key) override;

  // ---- The key assignment panel ----
  CKeySetControlUI* KeySetPanel() const override { return keySet_; }
  void StoreKeyRecord(const settings::KeyRecord& record) override;
  void SaveKeysToDevice() override;

  // ---- The macro panel ----
  CMacroControlUI* MacroPanel() const override { return macro_; }
  void RequestMacroNamesReload() override;
  void RequestMacroDeleted(int number) override;
  bool KeysUseMacro(int number) const override;

  // ---- The lighting panel: custom lighting of single keys ----
  void SelectCustomGroup(int group) override;
  void FillCustom(bool on) override;

 protected:
  void RequestLightInfo(const settings::LightInfoRecord& record, int screenWidth,
                        int screenHeight) override;

 private:

  // What the page shows of the driver's state (the last copy taken).
  devices::KeyboardView view_;
  int layout_ = 0;
  CControlUI* keySetPanel_ = nullptr;
  CKeySetControlUI* keySet_ = nullptr;
  // The page asked the driver for system or key changes it has not reported
  // idle after: until it does, the page's own records are newer than the
  // driver's copies and a refresh keeps them.
  bool editsPending_ = false;
  CControlUI* keySetHint_ = nullptr;
  std::vector<std::string> panelMacroNames_;
  CControlUI* macroPanel_ = nullptr;
  CMacroControlUI* macro_ = nullptr;
  CSliderUI* repeatSlider_ = nullptr;
  CControlUI* repeatLabel_ = nullptr;
  CControlUI* repeatInput_ = nullptr;
  COptionUI* winLock_ = nullptr;
  COptionUI* wFlag_ = nullptr;
  COptionUI* key6_ = nullptr;
};

}  // namespace orvik::ui
