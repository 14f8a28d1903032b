// The keyboard's device object: 126 keys and LEDs, a 25-byte settings block
// per profile in the keyboard's parameter memory, a key block, per-key colour
// pages and one macro image. At connection it reads the keyboard's tables
// and finds each of the program's fixed key indexes on the keyboard by its
// factory assignment; every later write goes through those maps.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "devices/corvane_usb_device.h"
#include "devices/keyboard_payloads.h"
#include "settings/keyboard_profile_data.h"

namespace orvik::ui {
class COptionUI;
class CSliderUI;
class CLabelUI;
}  // namespace orvik::ui

namespace orvik::devices {

inline constexpr int kFnKey = 110;
inline constexpr int kKeyboardLayouts = 6;

class CCorvaneKeyboardDevice : public CCorvaneUSBDevice {
  Q_OBJECT
 public:
  explicit CCorvaneKeyboardDevice(platform::HidPlatform* platform = nullptr);
  ~CCorvaneKeyboardDevice() override;
  QString GetClass() const override;  // "CorvaneKeyboardDevice"

  // ---- Overrides ----
  void InitPage() override;
  int ApplyLighting() override;
  void RenderFrame() override;
  void OnConnected() override;
  void SyncFromDevice() override;
  int LoadProfile() override;
  void RefreshPage() override;
  void CheckMacroKeys() override;
  void RestoreDefaults() override;
  int WriteKeyTable(int profile, const std::vector<settings::KeyRecord>& keyRecords) override;
  int WriteProfileKeyTable(int profile) override;
  int WriteMacros() override;
  int WriteSettings(int profile, int value, int flag, int screenWidth, int screenHeight) override;
  void LoadNameLists() override;
  void SwitchPage(int page) override;
  void SetProfilePaths() override;
  std::string GetProfileName() const override;
  void SaveProfile() override;
  void SetDeviceIndex(int index) override;
  void SetLightInfo(settings::LightInfoRecord record) override;
  void SelectKey(int index) override;
  virtual void BuildPage();
  virtual settings::LightInfoRecord GetLightInfo() const { return GetLightInfoRecord(); }

  // ---- Keyboard operations ----
  void ReadDeviceTables();
  void BuildKeyMaps();
  // Returns the active profile read from the keyboard, or -1 when the
  // settings could not be read (nothing is then changed).
  int ReadSettings();
  // Layout 0..5 of the on-screen keyboard; the product id picks it at
  // connection (other ids keep the current one).
  void SelectLayout(int layout);
  static int LayoutForProduct(uint16_t productId);  // -1: keep the current
  int GetLayout() const { return layout_; }
  void UpdateKeyCaptions();
  void SetKeyCaption(int key, const QString& caption);
  void StoreKeyRecord(const settings::KeyRecord& record);
  void SetSystemStages(const std::array<uint32_t, 3>& words);
  std::array<uint32_t, 3> GetSystemStages() const;
  void PaintKey(int led);
  void WriteCustomColors();
  // Mode 20: the profile's colours of the selected custom group into the
  // frame, then to the keyboard.
  void LoadCustomColors();
  // A key event from the keyboard at a key position: kind 1 press, 2 release.
  void OnKeyEvent(int position, int kind);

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
  QString GetProfileNameText();
  void SetProfileNameText(const QString& text);
  // The page's handlers, routed here by the main window. Each returns true
  // when it took the notification. screen: the primary screen's size.
  bool OnFunctionSelectChanged(const QString& control, int screenWidth, int screenHeight);
  bool OnFunctionValueChanged(const QString& control);

  // ---- State (read by the main window and tests) ----
  const std::vector<settings::KeyRecord>& GetKeyList() const { return keyList_; }
  const KeyboardSettings& GetSettings() const { return settings_; }
  const SettingsBlock& GetSettingsRead() const { return settingsRead_; }
  settings::KeyboardSystemRecord GetSystemRecord() const { return systemStages_; }
  const std::vector<std::string>& GetMacroNames() const { return macroNames_; }
  settings::CKeyboardProfiledata& Profile() { return profile_; }
  std::map<int, int> GetKeyToPosition() const;
  std::map<int, int> GetKeyToLed() const;
  const hid::DeviceInfo& GetDeviceInfoRecord() const { return deviceInfo_; }
  // Key events that reached the lighting (tests).
  int KeyEventsSeen() const { return keyEvents_.load(); }
  int LastKeyEventKey() const { return lastEventKey_.load(); }

 protected:
  // Dispatch of a key event to the reactive lighting of the current mode.
  virtual void ReactiveKey(int key, int kind);
  void RunLightingStep() override;
  int LightingThreshold() const override;
  // The keyboard never receives the frame: it is only shown on the page,
  // and only while live lighting is on.
  bool FrameInUse() const override { return frameShown_.load() && liveLighting_.load() != 0; }
  void OnDeviceEvent(uint32_t code) override;

 private:
  // Steps 1-2 of applying the lighting record after a mode change: the
  // effect state starts over and the mode's start runs.
  void StartMode(uint8_t mode);
  void SpreadHues();
  void CompleteKeyList();
  // GetDeviceInfo into deviceInfo_ when the read succeeds with a usable
  // record; the last good record stays otherwise.
  bool RefreshDeviceInfo();
  // Key list, lighting and system settings taken from the loaded profile.
  void TakeProfile();
  void ShowOption(ui::COptionUI*& cache, const char* name, bool on);
  bool IsOptionOn(ui::COptionUI*& cache, const char* name);
  // Selects option index (0 when outside 0..count-1) of the options named
  // prefix + 0 .. count-1 and clears the others; returns the index shown.
  int ShowOneOf(const char* prefix, int count, int index);
  template <typename T>
  T* PageControl(T*& cache, const QString& name);
  ui::COptionUI* IndexedOption(const char* prefix, int index);

  // The keyboard's tables as last read whole; tablesRead_ once they were.
  bool tablesRead_ = false;
  bool deviceInfoRead_ = false;
  int tablesKeyCount_ = 0;
  std::array<uint8_t, kKeyBlockBytes> deviceKeyBlock_{};
  std::array<uint8_t, kKeyBlockBytes> ledSlots_{};
  KeyboardSettings savedSettings_{};
  KeyboardSettings settings_{};
  SettingsBlock settingsRead_{};
  std::vector<settings::KeyRecord> keyList_;
  settings::KeyboardSystemRecord systemStages_{};
  settings::CKeyboardProfiledata profile_;
  ui::CControlUI* keySetPanel_ = nullptr;
  ui::CControlUI* macroPanel_ = nullptr;

  ui::CSliderUI* repeatSlider_ = nullptr;
  ui::CControlUI* repeatLabel_ = nullptr;
  ui::CControlUI* repeatInput_ = nullptr;
  ui::CControlUI* profileNameEdit_ = nullptr;
  ui::COptionUI* winLock_ = nullptr;
  ui::COptionUI* wFlag_ = nullptr;
  ui::COptionUI* key6_ = nullptr;

  std::vector<std::string> macroNames_;
  std::vector<std::string> defaultLightNames_;
  std::vector<uint8_t> defaultLightVisible_;
  std::vector<std::string> areaLightNames_;
  std::vector<std::string> userLightNames_;
  int layout_ = 0;
  std::atomic<int> keyEvents_{0};
  std::atomic<int> lastEventKey_{-1};
};

}  // namespace orvik::devices
