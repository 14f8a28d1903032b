// The device object: one per device model, from window initialisation until
// exit, connected or not. It is at once the device's page in the main window
// (a horizontal layout whose children are the page's controls) and the model
// that turns the user's settings into commands for the device. It owns the
// command channel, the channel on which the device reports events, the
// on-screen key and light buttons, the live LED frame and two worker threads:
//
//   lighting thread      steps the current effect into the LED frame on a
//                        fixed tick (kLightingTickMs); idles while the
//                        channel is closed
//   notification thread  reads the device's event reports while its
//                        notification collection is attached; asks the UI
//                        thread for a settings read-back (bar-item timer
//                        1002) and passes key events on
//
// Locks: lightLock guards the lighting state other than the frame (levels,
// hues, counters, the effect list, the key maps used by key events) between
// the UI thread, the lighting thread and the notification thread;
// lightListLock guards the per-key light records. The frame's entries are
// atomics, read by the UI thread without a lock.
//
// Threads stop by signalling their stop event and waking what they wait on
// (the notification read is aborted), then they are joined.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/lighting_state.h"
#include "hid/device_binding.h"
#include "hid/device_comm.h"
#include "hid/supported_devices.h"
#include "platform/stop_event.h"
#include "settings/json_file.h"
#include "settings/profile_records.h"
#include "ui/framework/containers.h"
#include "ui/panels/device_option.h"

namespace orvik::ui {
class WindowImplBase;
class CDeviceKeyButtonUI;
class CMpDevicePowerUI;
class CTabLayoutUI;
}  // namespace orvik::ui

namespace orvik::devices {

// Messages a device sends its main window.
inline constexpr uint32_t kMsgProfileRead = 3328;      // after reading the active profile
inline constexpr uint32_t kMsgPowerStatus = 3329;      // wParam charge level
inline constexpr uint32_t kMsgFirmwareVersion = 3331;  // wParam product id, lParam version
inline constexpr uint32_t kMsgFileProblem = 3332;      // posted; see TakeFileProblems

// The lighting thread's tick. Effect thresholds count ticks of a coarse
// clock (about 15.6 ms per step), so that a threshold of 5 is about 80 ms;
// waking at that pace keeps the effects' speed and costs almost nothing.
inline constexpr int kLightingTickMs = 16;

// Bytes of the power status read by the power poll.
inline constexpr uint32_t kPowerStatusBytes = 6;

class CCorvaneUSBDevice : public ui::CHorizontalLayoutUI,
                          public ui::BarItemDevice,
                          public hid::BindableDevice {
  Q_OBJECT
 public:
  // platform: where the channels open their interfaces (null: the current
  // platform).
  explicit CCorvaneUSBDevice(platform::HidPlatform* platform = nullptr);
  ~CCorvaneUSBDevice() override;
  QString GetClass() const override;  // "CorvaneUSBDevice"

  // ---- The device's virtual operations, in their order ----
  virtual void InitPage();
  virtual int ApplyLighting();
  virtual void StepBreathing();
  virtual void StepFourColorBreathing();
  virtual void StepStatic();
  virtual void StepSpectrum();
  virtual void StepBlink();
  virtual void StepFourColorBlink();
  virtual void StepOff();
  void RenderFrame() override;
  virtual void SetLedColor(int index, uint32_t colour);
  virtual uint32_t GetLedColor(int index) const;
  void OnConnected() override;
  void SyncFromDevice() override;
  void Reserved1() override {}
  void Reserved2() override {}
  void PollPower() override;
  virtual int LoadProfile();
  virtual void RefreshPage() {}
  virtual void CheckMacroKeys() {}
  virtual void RestoreDefaults() {}
  virtual int WriteKeyTable(int profile, const std::vector<settings::KeyRecord>& keyRecords);
  virtual int WriteProfileKeyTable(int profile);
  virtual int WriteMacros();
  virtual int WriteSettings(int profile, int value, int flag, int screenWidth, int screenHeight);
  virtual void LoadNameLists() {}
  virtual void SetAuxMap(const std::map<int, int>& map);
  virtual void FadeLevel(int led, int mode);
  virtual void SeedLevelsFromRow();
  virtual void ShiftRow(bool right);
  virtual void ClearLevels();
  virtual void SwitchPage(int page);
  virtual int GetPage() const { return page_; }
  virtual void SetProfilePaths() {}
  virtual std::string GetProfileName() const { return {}; }
  virtual void SaveProfile() {}
  virtual void SetDeviceIndex(int index) { deviceIndex_ = index; }
  virtual int GetDeviceIndex() const { return deviceIndex_; }
  virtual void SetLightInfo(settings::LightInfoRecord record);
  virtual void SelectKey(int index) { selectedKey_ = index; }

  // ---- Setters the main window applies before InitPage, in this order ----
  void SetPageXml(const QString& name) { pageXml_ = name; }
  void SetOwnerWindow(ui::WindowImplBase* window) { ownerWindow_ = window; }
  void SetKeyCount(int n);
  void SetLedCount(int n);
  void SetPowerLevel(int level);
  void SetProfileName(const std::string& name) { profileName_ = name; }
  void SetDeviceFolder(const std::string& name);
  void SetPowerIndicator(ui::CMpDevicePowerUI* indicator);
  void SetDeviceEntry(const hid::SupportedDeviceEntry& entry) override;
  void SetConfigName(const std::string& name) { configName_ = name; }

  // ---- Accessors ----
  ui::CControlUI* GetSelectPanel() const override { return selectPanel_; }
  ui::CDeviceOptionUI* GetOwner() const { return owner_; }
  void SetOwner(ui::CDeviceOptionUI* item) { owner_ = item; }
  int GetPowerLevel() const override { return powerLevel_; }
  int GetKeyCount() const { return keyCount_; }
  int GetLedCount() const { return ledCount_; }
  int GetLiveLighting() const { return liveLighting_.load(); }
  // Whether more than one device is shown in the device bar: the lighting
  // panel offers to apply its effect to every device only then.
  void SetSameModeOffered(bool offered) { sameModeOffered_ = offered; }
  bool IsSameModeOffered() const { return sameModeOffered_; }
  void SetLiveLighting(int on);
  int GetRepaintEveryFrame() const override { return repaintEveryFrame_.load(); }
  void SetRepaintEveryFrame(int on) { repaintEveryFrame_ = on; }
  bool IsChannelOpen() const override { return comm_.IsOpen(); }
  // 50 ms; 500 ms while nobody uses the frame (see FrameInUse).
  uint32_t FrameIntervalMs() const override { return FrameInUse() ? 50 : 500; }
  int GetKind() const { return kind_; }
  int GetRole() const { return role_; }
  int GetSelectedKey() const { return selectedKey_; }
  const hid::SupportedDeviceEntry& GetDeviceEntry() const override { return deviceEntry_; }
  QString GetPageXml() const { return pageXml_; }
  std::string GetDeviceFolder() const { return deviceFolder_; }
  std::string GetConfigName() const { return configName_; }
  std::string GetProfileFileName() const { return profileName_; }
  ui::CDeviceKeyButtonUI* KeyButton(int index) const;
  ui::CDeviceKeyButtonUI* LightButton(int index) const;
  settings::LightInfoRecord GetLightInfoRecord() const;

  // The per-user folder of this device (created when missing; empty when
  // there is no usable data folder), the folder of the shipped data, and
  // the device's default profile there.
  std::filesystem::path GetDataFolder() const;
  static std::filesystem::path GetDefaultDataFolder();
  std::filesystem::path GetDefaultProfilePath() const;

  // Settings files of this device that could not be read or saved, in the
  // order met, since the last call. The main window is told of each with
  // kMsgFileProblem (posted: a load during start-up must not open a box
  // before the window is up) and tells the user.
  std::vector<settings::FileProblem> TakeFileProblems();

  // The command channel (opened and closed by the arrival and removal
  // handling under its ioLock).
  hid::CDeviceComm& Comm() override { return comm_; }
  // Attaches the notification collection at path and starts the
  // notification thread; detaching stops the thread and closes it.
  bool AttachNotify(const std::string& path) override;
  void DetachNotify() override;
  bool IsNotifyAttached() const override { return notifyAttached_.load(); }

  // Starts (or restarts) the lighting thread; stops it.
  void StartLightingThread();
  void StopLightingThread();
  bool IsLightingThreadRunning() const { return lightThread_.joinable(); }

  // The live frame (for tests and the synchronised lighting).
  const LightingState& Lighting() const { return lighting_; }

 protected:
  // One pass of the lighting thread once the threshold is reached; the
  // subclass runs its current mode's step. Called with lightLock held.
  virtual void RunLightingStep() { StepOff(); }
  // Ticks between two steps of the current mode (0: every pass).
  virtual int LightingThreshold() const { return 5; }
  // Whether anyone uses the frame now: a device that streams it to its
  // LEDs always does; one whose frame is only shown on screen does while
  // its page is visible. The lighting thread rests while nobody does.
  virtual bool FrameInUse() const { return true; }
  // Event code from the notification collection (notification thread).
  virtual void OnDeviceEvent(uint32_t code);
  // The milliseconds clock the blink steps use.
  static uint32_t NowMs();

  // A page without a layout has no keys or lights.
  void ClearPage();
  // Shows the frame on the visible light buttons.
  void ShowFrameOnKeys(const std::vector<LedColor>& frame);
  // Binds the "DeviceKeyButton" children of container: "key_" + n by name,
  // "light_" + m by user data (lit white).
  void BindKeyButtons(ui::CContainerUI* container);
  // Sends once more from the start when a reply was lost or refused while
  // the device is still there (every sender rewrites whole blocks, so
  // sending twice is harmless). Returns the channel's result; a failure is
  // logged with what.
  int RunWithRetry(const char* what, const std::function<int()>& attempt);
  // One configuration sequence, begin, body, end, with RunWithRetry. End is
  // sent whenever begin was, so a failure never leaves the device inside its
  // configuration sequence.
  int RunConfigSequence(const char* what, const std::function<int()>& body);
  // Keeps a file problem for the main window and posts kMsgFileProblem.
  void ReportFileProblem(const settings::FileProblem& problem);
  // Sends a message to the main window (synchronously; the UI thread runs
  // it directly).
  void SendToOwner(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The shared steps need the record the effects run on.
  settings::LightInfoRecord LightRecordForSteps() const { return lightInfo_; }
  ui::CTabLayoutUI* FunctionSwitch();
  ui::CTabLayoutUI* KeyFunctionSwitch();
  // Language text of an id.
  static QString LanguageText(const QString& id);

  hid::CDeviceComm comm_;
  hid::CDeviceComm eventComm_;
  hid::DeviceInfo deviceInfo_{};
  ui::CControlUI* lightPanel_ = nullptr;
  ui::CControlUI* profilePanel_ = nullptr;
  ui::CContainerUI* selectPanel_ = nullptr;
  ui::CDeviceOptionUI* owner_ = nullptr;
  ui::CMpDevicePowerUI* powerIndicator_ = nullptr;
  ui::CTabLayoutUI* functionSwitch_ = nullptr;
  ui::CTabLayoutUI* keyFunctionSwitch_ = nullptr;
  QString pageXml_;
  ui::WindowImplBase* ownerWindow_ = nullptr;
  std::string profileName_;
  std::string configName_;
  std::string deviceFolder_;
  int kind_ = 0;
  int role_ = 0;
  int keyCount_ = 0;
  int ledCount_ = 0;
  int selectedKey_ = -1;
  int page_ = 1;
  std::vector<ui::CDeviceKeyButtonUI*> keyButtons_;
  std::vector<ui::CDeviceKeyButtonUI*> lightButtons_;
  std::map<int, int> keyToPosition_;
  std::map<int, int> keyToLed_;
  std::map<int, int> auxMap_;
  LightingState lighting_;
  settings::LightInfoRecord lightInfo_{};
  mutable std::recursive_mutex lightLock_;
  mutable std::mutex lightListLock_;
  std::vector<settings::LedEffectStep> effectList_;
  std::vector<std::array<uint8_t, 13>> keyLights_;
  int effectPosition_ = 0;
  int effectCount_ = 0;
  std::atomic<int> liveLighting_{1};
  std::atomic<int> repaintEveryFrame_{1};
  std::atomic<bool> frameShown_{true};  // the last frame reached a visible key
  int powerLevel_ = 0;
  bool sameModeOffered_ = false;
  std::vector<settings::FileProblem> fileProblems_;
  hid::SupportedDeviceEntry deviceEntry_{};
  int deviceIndex_ = 0;

 private:
  void LightingThreadBody();
  void NotificationThreadBody();

  platform::StopEvent lightStop_;
  std::thread lightThread_;
  platform::StopEvent notifyStop_;
  std::thread notifyThread_;
  std::atomic<bool> notifyAttached_{false};
};

}  // namespace orvik::devices
