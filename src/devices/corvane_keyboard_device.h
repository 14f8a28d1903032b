// The keyboard's driver: 126 keys and LEDs, a 25-byte settings block per
// profile in the keyboard's parameter memory, a key block, per-key colour
// pages and one macro image. At connection it reads the keyboard's tables
// and finds each of the program's fixed key indexes on the keyboard by its
// factory assignment; every later write goes through those maps.
//
// What the page reads (key list, system settings, macro names, layout,
// profile name) is published under stateLock by the worker; the page asks
// for changes with the Request* operations.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "devices/corvane_usb_device.h"
#include "devices/keyboard_engine.h"
#include "devices/keyboard_payloads.h"
#include "settings/keyboard_profile_data.h"

namespace orvik::devices {

inline constexpr int kFnKey = 110;
inline constexpr int kKeyboardLayouts = 6;
inline constexpr int kRepeatDelays = 4;
inline constexpr int kPollingRates = 4;
inline constexpr int kCustomGroups = 5;

// What the keyboard's page shows, as one copy.
struct KeyboardView {
  std::vector<settings::KeyRecord> keys;
  settings::KeyboardSystemRecord system{};
  std::vector<std::string> macroNames;
  int layout = 0;
  std::string profileName;  // the profile's display name ("profilename")
  // The effect list: a text id per effect, and whether it is offered.
  std::vector<std::string> effectNames;
  std::vector<uint8_t> effectVisible;
};

class CCorvaneKeyboardDevice : public CCorvaneUSBDevice {
 public:
  explicit CCorvaneKeyboardDevice(platform::HidPlatform* platform = nullptr);
  ~CCorvaneKeyboardDevice() override;

  // ---- Requests (any thread; run on the worker) ----
  // The system settings the user chose, into the profile; sent to the
  // keyboard when send.
  void RequestSystemSettings(const settings::KeyboardSystemRecord& record, bool send,
                             int screenWidth, int screenHeight);
  void RequestPaintKey(int led);
  void RequestSelectEffect(int effect, int screenWidth, int screenHeight) override;
  // The lighting panel changed the lighting record: stored, saved to the
  // profile, applied to the page's preview and sent to the keyboard.
  void RequestLightInfo(const settings::LightInfoRecord& record, int screenWidth,
                        int screenHeight);
  // The custom-lighting group chosen on the panel: into the record and the
  // profile, then its colours onto the keys and to the keyboard.
  void RequestCustomGroup(int group);
  // The brush: every key lit in the single colour (on) or off.
  void RequestFillCustom(bool on);

  // ---- Overrides ----
  // The channel's result of the custom colours a change to the custom mode
  // sends (hid::COMM_OK otherwise).
  int ApplyLighting() override;
  // The keyboard's own breathing (one colour a column) and static lighting
  // (one colour a ring around G).
  void StepBreathing() override;
  void StepStatic() override;
  void OnConnected() override;
  void SyncFromDevice() override;
  int LoadProfile() override;
  void RestoreDefaults() override;
  int SendSettings(int profile, int value, int screenWidth, int screenHeight) override;
  bool FrameInUse() const override { return frameShown_.load() && liveLighting_.load() != 0; }
  // The keyboard runs its effects itself: the frame is only shown on screen.
  bool StreamsFrame() const override { return false; }
  // Its live-light command takes the frame 3 bytes a LED (not while
  // StreamsFrame says no).
  void StreamFrame() override { StreamLightFrame(); }
  // Static colours (Static, PresetColor, Custom, Off) and the effects that
  // light keys only when pressed (PressLight, ReactiveRipple,
  // ReactiveSingle, PressRipple). Lighting lock.
  bool FrameMayRest() const override;

  // ---- Keyboard operations (worker) ----
  // Reads the device information, key map and LED map in one configuration
  // sequence; the tables of the last good read stay when it fails. Returns
  // the channel's result.
  int ReadDeviceTables();
  void BuildKeyMaps();
  // Returns the active profile read from the keyboard, or -1 when the
  // settings could not be read (nothing is then changed).
  int ReadSettings();
  // Layout 0..5 of the on-screen keyboard; the product id picks it at
  // connection (other ids keep the current one).
  static int LayoutForProduct(uint16_t productId);  // -1: keep the current
  void SetSystemStages(const std::array<uint32_t, 3>& words);
  std::array<uint32_t, 3> GetSystemStages() const;
  void SetSystemRecord(const settings::KeyboardSystemRecord& record);
  // Mode 20: key led takes the single colour; the colours are kept in the
  // record's custom group of the profile and sent. The channel's result of
  // sending the custom colour page (hid::COMM_OK when there was nothing to
  // send).
  int PaintKey(int led);
  // The custom colour page to the keyboard, every colour at the custom
  // effect's level for the brightness; the channel's result (hid::COMM_OK
  // when there was nothing to send).
  int SendCustomColors();
  // Mode 20: the profile's colours of the selected custom group into the
  // frame, then to the keyboard; SendCustomColors's result.
  int LoadCustomColors();
  // The selected custom group (0 .. kCustomGroups - 1; others are ignored)
  // into the lighting record and the profile.
  void SetCustomGroup(int group);
  // Every key's colour the single colour (on) or black (off), to the
  // keyboard, and into the record's custom group of the profile. Returns the
  // channel's result of sending the page.
  int FillCustom(bool on);
  // A key event from the keyboard at a key position (kKeyPress, kKeyRelease).
  void OnKeyEvent(int position, int kind);

  // ---- State (any thread: copies) ----
  KeyboardView View() const;
  settings::KeyboardSystemRecord GetSystemRecord() const;
  int GetLayout() const;
  KeyboardSettings GetSettings() const;
  // The keyboard's LED slots as last read whole (zero before).
  std::array<uint8_t, kKeyBlockBytes> GetLedSlots() const;
  // The profile (worker, or a test that runs the driver on one thread).
  settings::CKeyboardProfiledata& Profile() { return profile_; }
  // Key events that reached the lighting (tests).
  int KeyEventsSeen() const { return keyEvents_.load(); }
  int LastKeyEventKey() const { return lastEventKey_.load(); }

 protected:
  settings::CBasicProfiledata* ProfileData() override { return &profile_; }
  const settings::CBasicProfiledata* ProfileData() const override { return &profile_; }
  // The keyboard's 126 keys with their factory assignments.
  std::vector<settings::KeyRecord> FactoryKeyList() const override;
  // Dispatch of a key event to the reactive lighting of the current mode
  // (notification thread; takes lightLock).
  virtual void ReactiveKey(int key, int kind);
  // One pass of the engine: the mode's step once its threshold of passes is
  // reached (or the effect-list player), then the per-key light records.
  void RunLightingStep() override;
  // 0: the engine is given every pass and counts the mode's threshold
  // itself, because the per-key light records move on every pass.
  int LightingThreshold() const override;
  void OnDeviceEvent(uint32_t code) override;

 private:
  // Steps 1-2 of applying the lighting record after a mode change: the
  // effect state starts over and the mode's start runs. The channel's
  // result of the custom colours the custom mode sends (hid::COMM_OK for
  // the other modes).
  int StartMode(uint8_t mode);
  // The key positions learnt for the model now connected (its ids and key
  // count), from memory or else from the data folder's key position file.
  std::map<int, int>& LearntPositions(const std::string& model, int keys);
  void SaveLearntPositions(const std::string& model);
  // Key list, lighting and system settings taken from the loaded profile.
  void TakeProfile();
  // The custom colour page of the frame's colours, at the level of the
  // custom effect for the record's brightness.
  std::vector<uint8_t> CustomColorPage(const std::vector<LedColor>& frame,
                                       const LightInfoRecord& info) const;
  // The frame's colours into the record's custom group of the profile, and
  // the profile saved (worker).
  void KeepCustomColors(const std::vector<LedColor>& frame, const LightInfoRecord& info);

  // Key index -> position per model ("vvvv:pppp:keys"), learnt while the
  // keyboard held factory assignments and kept for good: a remapped key no
  // longer shows where it is (worker).
  std::map<std::string, std::map<int, int>> learntPositions_;
  // The keyboard's LED slots as last read whole with its key block
  // (stateLock; written by the worker).
  std::array<uint8_t, kKeyBlockBytes> ledSlots_{};
  KeyboardSettings savedSettings_{};
  KeyboardSettings settings_{};  // lightLock
  settings::CKeyboardProfiledata profile_;

  // Published for the page (stateLock; written by the worker only).
  settings::KeyboardSystemRecord systemStages_{};
  int layout_ = 0;
  std::atomic<int> keyEvents_{0};
  std::atomic<int> lastEventKey_{-1};

  // The lighting engine over lighting_ (lightLock; its per-key records'
  // counters also under lightListLock).
  KeyboardEngine engine_{lighting_};
};

}  // namespace orvik::devices
