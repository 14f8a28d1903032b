// The device driver: one per device model, from start-up until exit,
// connected or not. It owns the command channel, the channel on which the
// device reports events, the device's state and profile, the protocol
// sequences, the live LED frame and three threads:
//
//   worker               runs every exchange with the device, one request
//                        after another, in the order asked (Post and the
//                        Request* operations); tells the UI thread through
//                        the DeviceHost when something is done
//   lighting thread      steps the current effect into the LED frame on a
//                        fixed tick (kLightingTickMs); idles while the
//                        channel is closed
//   notification thread  reads the device's event reports while its
//                        notification collection is attached; asks for a
//                        settings read-back (bar-item timer 1002) and passes
//                        key events on
//
// The UI thread never makes a transfer: it asks (Request*), and reads what
// the worker has published (the getters, which copy under stateLock and
// never wait on a device). The operations themselves (OnConnected,
// SendSettings, ...) are public so that a test can run one sequence at a
// time on its own thread; the program runs them only on the worker.
//
// What every kind does alike is here: the profile over the kind's profile
// object (ProfileData), the name lists, and for a kind with keys or macros
// (DriverParts) the key list, the key table, the macro image and the
// writes owed. A kind adds its tables, settings block and lighting.
//
// Locks: lightLock guards the lighting state other than the frame (levels,
// hues, counters, the effect list and its player, the key maps used by key
// events) between the worker, the lighting thread and the notification
// thread; lightListLock guards the per-key light records and their player
// (taken after lightLock when both are held); stateLock guards what the UI
// thread reads of the device's state (the device information, key block,
// key list, macro and effect names; subclasses say what else); the
// channel's ioLock is held for one exchange. The frame's entries are
// atomics, read by the UI thread without a lock.
//
// Results, one convention for every driver: the channel answers
// hid::COMM_OK (1) or a failure code (hid/device_comm.h); an operation that
// runs a sequence returns what its caller acts on:
//   ReadDeviceTables  the channel's result
//   ReadSettings      the active profile, or -1 when nothing was read
//   LoadProfile       1 when a profile was taken (0: the kind keeps none)
// Operations that only read or change state return nothing. The writes
// (SendSettings, SendKeyTable, SendProfileKeyTable, SendMacros) return what
// happened on the wire: hid::COMM_OK when the device took all of it (or
// there was nothing to send), kSendRefused when the driver would not build
// it, kDeviceGone, or the channel's failure; SendMacros also gives the
// macro image's result (0 sent or nothing to send, -1 no memory for the
// image, n > 0 the image is n units too large, kMacroFileUnusable; see
// BuildMacroImage). Requests return nothing: they run their writes in
// order, stop at the first that fails (every write ends the configuration
// sequence it began) and tell it (TellSent: DeviceEvent::Changed, then
// DeviceEvent::SendFailed with the result). A driver may owe what was not
// taken (OweWrites): its worker then sends it again whole, on its own,
// while the device stays on that connection.
//
// Threads stop by signalling their stop event and waking what they wait on
// (the notification read and a waiting exchange are aborted), then they are
// joined. Shutdown() does it; the destructor of every final driver calls it
// first, because the threads run the driver's virtual operations. What was
// asked before the shutdown is still sent (a profile write, keys saved, a
// setting), each sequence ended, unless the device has not finished by the
// shutdown's deadline: its channel is then closed, which cuts the waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_host.h"
#include "devices/device_payloads.h"
#include "devices/lighting_player.h"
#include "devices/lighting_state.h"
#include "devices/macro_image.h"  // the macro results (kMacroFileUnusable)
#include "hid/device_binding.h"
#include "hid/device_comm.h"
#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "platform/stop_event.h"
#include "settings/json_file.h"
#include "settings/macro_store.h"
#include "settings/profile_data.h"
#include "settings/profile_records.h"
#include "settings/profile_store.h"

namespace orvik::devices {

// The lighting thread's tick. Effect thresholds count ticks of a coarse
// clock (about 15.6 ms per step), so that a threshold of 5 is about 80 ms;
// waking at that pace keeps the effects' speed and costs almost nothing.
inline constexpr int kLightingTickMs = 16;
// Steps that left the frame as it was before the lighting thread rests, and
// how long it rests unless woken.
inline constexpr int kStillStepsBeforeRest = 16;
inline constexpr int kLightingRestMs = 100;

// Bytes of the power status read by the power poll.
inline constexpr uint32_t kPowerStatusBytes = 6;

// How long the program's exit lets its drivers finish what was asked before
// it closes their channels: all drivers together.
inline constexpr int kShutdownGraceMs = 3000;

// The notification thread's pause after a read that failed (a device that
// is gone, a handle being closed), doubled after each failure up to the
// longest; a report read resets it.
inline constexpr int kNotifyRetryFirstMs = 10;
inline constexpr int kNotifyRetryLongestMs = 250;

// A write the device did not take is sent again after kFirstResendMs, then
// after twice as long each time it fails again, up to kLastResendMs.
inline constexpr int kFirstResendMs = 1000;
inline constexpr int kLastResendMs = 32000;

// A send the driver would not build: what it rests on was never read from
// the device (a key block without the keyboard's own tables, macros without
// the device information). Beside the channel's results (hid::CommResult).
inline constexpr int kSendRefused = -301;
// A request cut by the device going away (its channel closed, or opened
// again for the device plugged back in, while the request ran). Not told
// to the user: the device is gone, and the next connection's first contact
// writes the profile again.
inline constexpr int kDeviceGone = -302;

// Event codes a device reports on its notification collection.
// The device changed its settings by itself (its own keys): they are read
// back.
inline constexpr uint32_t kEventSettingsChanged = 0x0401;
// A key went down / came up: the code is the first of its range plus the
// key's position on the device (0 .. kEventKeyRange - 1).
inline constexpr uint32_t kEventKeyPress = 0x0500;
inline constexpr uint32_t kEventKeyRelease = 0x0600;
inline constexpr uint32_t kEventKeyRange = 0x0100;

// What a kind of device has besides its profile and lighting, which every
// kind has. The shared operations of the base run for the parts a kind has
// and do nothing (send nothing) for the others.
struct DriverParts {
  // Keys the user assigns: a key list in the profile ("KeyList"), the
  // device's key block read at connection, a key table written to it.
  bool keys = false;
  // Macros: the macro list and files of the data folder, an image in the
  // device's macro memory, keys that run them.
  bool macros = false;
  // The device's "no key position" in its key maps.
  int noKeyPosition = kNoPosition;
  // The list file whose names are the macro names the panels show.
  const char* macroNameList = settings::kMacroListFile;
};

class CCorvaneUSBDevice : public hid::BindableDevice {
 public:
  // kind: what the driver drives (fixed for its life). platform: where the
  // channels open their interfaces (null: the current platform). parts:
  // what the kind has besides a profile and lighting.
  CCorvaneUSBDevice(hid::DeviceKind kind, platform::HidPlatform* platform, DriverParts parts = {});
  ~CCorvaneUSBDevice() override;
  CCorvaneUSBDevice(const CCorvaneUSBDevice&) = delete;
  CCorvaneUSBDevice& operator=(const CCorvaneUSBDevice&) = delete;

  // Stops and joins the worker, the lighting and the notification threads
  // and closes both channels. Requests made afterwards are dropped. Live
  // frames stop first (the device goes back to the lighting it keeps); the
  // requests already queued are finished, each sequence ended, until
  // deadline: then the channel is closed and what is left fails at once.
  // Shutdown() gives the driver kShutdownGraceMs. Idempotent.
  void Shutdown();
  void Shutdown(std::chrono::steady_clock::time_point deadline);
  // The first step of Shutdown, for an owner that stops several drivers
  // against one deadline: no more requests, no more live frames (queued
  // ones are dropped, with the rest of the background work), and the worker
  // goes on with what is queued. Any thread; returns at once.
  void BeginShutdown();

  // ---- Set before the first request (UI thread) ----
  void SetHost(DeviceHost* host) { host_.store(host); }
  void SetKeyCount(int n);
  void SetLedCount(int n);
  void SetPowerLevel(int level) { powerLevel_ = level; }
  void SetProfileName(const std::string& name);
  // Keeps a file problem for the host and posts MSG_FILE_PROBLEM (any
  // thread).
  void ReportFileProblem(const settings::FileProblem& problem);
  // The profile the device uses: its identifier (the file is id + ".Json")
  // and its name as the profile panel shows it. Read at the next load.
  void SetProfile(const std::string& id, const std::string& displayName);
  std::string GetProfileDisplayName() const;
  void SetDeviceFolder(const std::string& name) { deviceFolder_ = name; }
  void SetConfigName(const std::string& name) { configName_ = name; }
  // Also the profile's device index (every device uses 0).
  virtual void SetDeviceIndex(int index);

  // ---- Requests: any thread; run on the worker in the order asked ----
  // Queues task; false when the driver is shut down (the task is dropped).
  // An announced task tells DeviceEvent::Busy when the worker starts on it
  // and DeviceEvent::Idle when no announced task is left; background work
  // (live frames, the live-lighting start) runs unannounced so the page's
  // busy line does not flicker with every frame, and is dropped at
  // shutdown.
  bool Post(std::function<void()> task, bool announce = true);
  // Requests of which only the newest matters: one still waiting in the
  // queue is dropped when a newer one of its kind is asked for.
  enum class Superseded { No, EffectSelection };
  // Queues an announced task as Post does; a task of the same kind that
  // still waits (not yet started) is dropped, and the new one goes to the
  // end of the queue, after whatever was asked in between. kind No: Post.
  bool PostNewest(Superseded kind, std::function<void()> task);
  void RequestConnect();
  void RequestSync();
  void RequestPowerPoll();
  // The profile is sent to the device: settings, macros, key table. Tells
  // DeviceEvent::MacrosWritten with the macro image's result.
  void RequestProfileWrite(int screenWidth, int screenHeight);
  // Another profile chosen (or the current one reset): the worker takes it,
  // loads it and sends it as RequestProfileWrite does.
  void RequestUseProfile(const std::string& id, const std::string& displayName, int screenWidth,
                         int screenHeight);
  // The shipped defaults into the profile, then to the device.
  void RequestRestoreDefaults(int screenWidth, int screenHeight);
  // The profile panel's writes of a profile file. The worker writes every
  // file of a profile this driver may be using, so each of them is written
  // here, after what was asked before (a save still waiting would write the
  // old settings back over a reset) and never while the worker writes it.
  // Each tells DeviceEvent::ProfileWritten with its outcome
  // (TakeProfileOutcomes).
  //
  // Reset: the profile file id + ".Json" replaced by the default profile
  // under the given name and identifier (settings::ResetProfileFile); once
  // written, the driver takes that profile and sends it as
  // RequestUseProfile does. A file that could not be written leaves the
  // driver on the profile it had.
  void RequestResetProfile(const std::string& id, const std::string& displayName, int screenWidth,
                           int screenHeight);
  // Rename: the list already names profile id so; its file takes the name
  // (settings::NameProfileFile), and so does the driver when it is its
  // profile.
  void RequestRenameProfile(const std::string& id, const std::string& name);
  // Sends the frame to the device's LEDs, unless a send is still waiting.
  void RequestStreamFrame();
  // ---- Requests of a device with keys and macros (DriverParts) ----
  // A key's record into the key list and the profile held in memory
  // (nothing is sent or written).
  void RequestKeyRecord(int key, const settings::KeyRecord& record);
  // The key assignments to the device and the profile file: keys naming
  // a macro the list lacks back to their defaults (CheckMacroKeys), the
  // macros, then the key table, then the profile. Stops sending at the
  // first step that fails and tells it (DeviceEvent::MacrosWritten with the
  // macro result when the macros were not written, DeviceEvent::SendFailed
  // with the channel's result otherwise). The profile file is written
  // whatever the device answered; what it did not take is owed and sent
  // again while it stays connected (OweWrites), and its next connection
  // gets the whole profile.
  void RequestSaveKeys();
  void RequestCheckMacroKeys();
  // The macro list changed (a macro added, renamed or imported): the names
  // are read again and the page shown them.
  void RequestReloadMacroNames();
  // Macro `number` was deleted from the list: the keys that ran it return
  // to their defaults, those that ran a later one follow it down; the
  // profile is saved and macros and key table are sent (as RequestSaveKeys).
  void RequestMacroDeleted(int number);
  // A game event named one of the device's effects: it goes into the
  // lighting record and to the device. A newer selection replaces one still
  // waiting on the worker. Nothing for a device without effects.
  virtual void RequestSelectEffect(int effect, int screenWidth, int screenHeight) {
    (void)effect, (void)screenWidth, (void)screenHeight;
  }
  // The effect numbers a game event may name: bit n for effect n (the
  // visible effects of the device's effect list, up to 64). Any thread.
  uint64_t GameEffects() const { return gameEffects_.load(); }
  // Whether the worker runs or holds a request.
  bool IsBusy() const;
  // Waits until the worker holds no request (tests and tools; never the UI
  // thread of the program). False on timeout.
  bool WaitIdle(int timeoutMs) const;

  // ---- The device's operations, in their order (worker) ----
  virtual int ApplyLighting();
  virtual void StepBreathing();
  virtual void StepFourColorBreathing();
  virtual void StepStatic();
  virtual void StepSpectrum();
  virtual void StepBlink();
  virtual void StepFourColorBlink();
  virtual void StepOff();
  // Sends the frame to the LEDs, the way the kind's LEDs take it (a device
  // that shows its frame itself streams nothing: the base's default).
  virtual void StreamFrame() {}
  virtual void SetLedColor(int index, uint32_t colour);
  virtual uint32_t GetLedColor(int index) const;
  virtual void OnConnected();
  virtual void SyncFromDevice();
  virtual void PollPower();
  virtual int LoadProfile();
  // Keys naming a macro the list lacks go back to their defaults; the
  // profile is saved when one did (a device with macros).
  virtual void CheckMacroKeys();
  virtual void RestoreDefaults() {}
  // The writes, each with what happened on the wire (see Results). The
  // base has nothing to send: hid::COMM_OK.
  // The settings block of profile `profile` (every caller sends profile 0,
  // value 0 and the screen measured at start-up).
  virtual int SendSettings(int profile, int value, int screenWidth, int screenHeight);
  // The key table of profile `profile`: the device's key block as read at
  // connection with the assignments of keyRecords at the keys' positions.
  // kSendRefused without the device's key block, or when its key count
  // changed since it was read. SendProfileKeyTable sends the key list's.
  virtual int SendKeyTable(int profile, const std::vector<settings::KeyRecord>& keyRecords);
  int SendProfileKeyTable(int profile);
  // The macro image (BuildMacroImage of the data folder, the capacity from
  // the device information); *macroResult (may be null) gets the image's
  // result. kSendRefused without the device information.
  virtual int SendMacros(int* macroResult);
  // The names the panels show: the macro names and the effect lists of
  // the device (its index in the shared light-name files).
  virtual void LoadNameLists();
  virtual void FadeLevel(int led, int mode);
  virtual void SeedLevelsFromRow();
  virtual void ShiftRow(bool right);
  virtual void ClearLevels();
  // The profile's files: id + ".Json" and configName + ".config" of the
  // data folder, the shipped default profile; the profile is loaded.
  virtual void SetProfilePaths();
  // The name the profile file holds ("profilename").
  virtual std::string GetProfileName() const;
  // The profile written to its file; a file that could not be written is
  // reported (ReportFileProblem), the settings stay in memory.
  virtual void SaveProfile();
  // Into the lighting record and the profile.
  virtual void SetLightInfo(settings::LightInfoRecord record);

  // A key's record into the key list and the profile held in memory
  // (worker; RequestKeyRecord). A key outside the list is ignored.
  void StoreKeyRecord(int key, const settings::KeyRecord& record);

  // ---- State (any thread) ----
  hid::DeviceKind GetKind() const { return kind_; }
  int GetDeviceIndex() const { return deviceIndex_; }
  int GetPowerLevel() const { return powerLevel_; }
  int GetKeyCount() const { return keyCount_; }
  int GetLedCount() const { return ledCount_; }
  bool IsChannelOpen() const { return comm_.IsOpen(); }
  bool IsWireless() const { return comm_.IsWireless(); }
  std::string GetDeviceFolder() const { return deviceFolder_; }
  std::string GetConfigName() const { return configName_; }
  std::string GetProfileFileName() const;
  settings::LightInfoRecord GetLightInfoRecord() const;
  const DriverParts& Parts() const { return parts_; }
  std::vector<settings::KeyRecord> GetKeyList() const;
  std::vector<std::string> GetMacroNames() const;
  std::map<int, int> GetKeyToPosition() const;
  std::map<int, int> GetKeyToLed() const;
  hid::DeviceInfo GetDeviceInfoRecord() const;
  // The device's key block as last read whole (zero before).
  std::array<uint8_t, kKeyBlockBytes> GetKeyBlock() const;
  // The last power status read (kPowerStatusBytes; all zero before one).
  std::array<uint8_t, kPowerStatusBytes> GetPowerStatus() const;

  // Live lighting: the program drives the effect and shows it. Turning it on
  // tells a keyboard to take the live frame (a request to the worker).
  void SetLiveLighting(int on);
  int GetLiveLighting() const { return liveLighting_.load(); }
  // While the main window lights every device in step, it writes the
  // frame; the device's own effect stands still.
  void SetSynchro(bool on) { comm_.SetSynchro(on); }
  // Whether the frame reached a key on screen the last time it was shown
  // (the page tells); a device whose frame is only shown on screen rests
  // while it does not.
  void SetFrameShown(bool shown) { frameShown_ = shown; }
  // Whether anyone uses the frame now: a device that streams it to its
  // LEDs always does; one whose frame is only shown on screen does while
  // its page is visible. The lighting thread rests while nobody does.
  virtual bool FrameInUse() const { return true; }
  // Whether the device's effect leaves the frame as it is until something
  // changes it (a static colour, keys that light only when pressed): the
  // lighting thread then rests while the frame stands still. Lighting lock.
  virtual bool FrameMayRest() const { return false; }
  // Whether the lighting thread rests now (the page may show frames less
  // often meanwhile).
  bool IsLightingResting() const { return lightResting_.load(); }
  // Something changed what the effect draws (a setting, a key press, a
  // painted key): a resting lighting thread steps again at once.
  void WakeLighting() { lightWake_.Signal(); }
  // Whether the frame is sent to the device (else it is only shown).
  virtual bool StreamsFrame() const { return true; }

  // The per-user folder of this device (created when missing; empty when
  // there is no usable data folder), the folder of the shipped data, and
  // the device's default profile there.
  std::filesystem::path GetDataFolder() const;
  static std::filesystem::path GetDefaultDataFolder();
  std::filesystem::path GetDefaultProfilePath() const;

  // Settings files of this device that could not be read or saved, in the
  // order met, since the last call. The host is told of each with
  // MSG_FILE_PROBLEM (posted) and tells the user.
  std::vector<settings::FileProblem> TakeFileProblems();
  // The outcomes of the profile panel's writes (RequestResetProfile,
  // RequestRenameProfile), in the order done, since the last call (UI
  // thread, at DeviceEvent::ProfileWritten).
  std::vector<settings::ProfileOutcome> TakeProfileOutcomes();

  // ---- hid::BindableDevice (UI thread, arrival and removal) ----
  const hid::SupportedDeviceEntry& GetDeviceEntry() const override { return deviceEntry_; }
  void SetDeviceEntry(const hid::SupportedDeviceEntry& entry) override;
  // The command channel (opened and closed by the arrival and removal
  // handling under its ioLock).
  hid::CDeviceComm& Comm() override { return comm_; }
  // Attaches the notification collection at path and starts the
  // notification thread; detaching stops the thread and closes it.
  bool AttachNotify(const std::string& path) override;
  void DetachNotify() override;
  bool IsNotifyAttached() const override { return notifyAttached_.load(); }
  // A copy of the entry for the driver's threads (the UI thread may change
  // it at a switch-over).
  hid::SupportedDeviceEntry DeviceEntry() const;

  // Starts (or restarts) the lighting thread; stops it.
  void StartLightingThread();
  void StopLightingThread();
  bool IsLightingThreadRunning() const { return lightRunning_.load(); }

  // The live frame (the page and the synchronised lighting read it).
  const LightingState& Lighting() const { return lighting_; }

 protected:
  // The kind's profile object (null: the driver keeps no profile). It lives
  // as long as the driver.
  virtual settings::CBasicProfiledata* ProfileData() { return nullptr; }
  virtual const settings::CBasicProfiledata* ProfileData() const { return nullptr; }
  // The key list of the factory, one record per key the program knows
  // (both halves the factory assignment): completes a profile's key list.
  virtual std::vector<settings::KeyRecord> FactoryKeyList() const { return {}; }
  // A short or missing key list completed from FactoryKeyList, so every key
  // index has its record; so is a key whose entry holds no assignment (type
  // 0: this program never stores one, and the device would take it as a
  // disabled key). Longer lists are cut to it.
  void CompleteKeyList(std::vector<settings::KeyRecord>& list) const;
  // GetDeviceInfo into deviceInfo_ when the read succeeds with a usable
  // record (UsableDeviceInfo); the last good record stays otherwise.
  bool RefreshDeviceInfo();
  // A device-information record a key table can be built from: at least one
  // key, and a key block the channel can carry.
  static bool UsableDeviceInfo(const hid::DeviceInfo& info);
  // What an earlier connection owed is forgotten (its first contact sends
  // the whole profile), and a resend waiting is taken back (worker).
  void ForgetOwedWrites();

  // One pass of the lighting thread once the threshold is reached; the
  // subclass runs its current mode's step. Called with lightLock held.
  virtual void RunLightingStep() { StepOff(); }
  // Ticks between two steps of the current mode (0: every pass).
  virtual int LightingThreshold() const { return 5; }
  // Event code from the notification collection (notification thread).
  virtual void OnDeviceEvent(uint32_t code);
  // The milliseconds clock the blink steps use.
  static uint32_t NowMs();

  // Sends once more from the start when a reply was lost or refused while
  // the device is still there (every sender rewrites whole blocks, so
  // sending twice is harmless). Returns the channel's result; a failure is
  // logged with what.
  int RunWithRetry(const char* what, const std::function<int()>& attempt);
  // One configuration sequence, begin, body, end, with RunWithRetry. End is
  // sent whenever begin was, so a failure never leaves the device inside its
  // configuration sequence.
  int RunConfigSequence(const char* what, const std::function<int()>& body);
  // Asks the worker to run ResendOwed once it has had nothing to do for
  // delayMs (replacing an earlier time asked for); CancelResend takes the
  // request back. Only a running worker keeps the time: a driver whose
  // operations a test calls on its own thread never resends by itself.
  void ScheduleResend(int delayMs);
  void CancelResend();
  // A write that failed with result (nothing for hid::COMM_OK, a device
  // gone or a write refused) is owed: the macros, the key table or both are
  // sent again whole while the device stays connected (ResendOwed, worker),
  // first after kFirstResendMs, then twice as long each time up to
  // kLastResendMs.
  void OweWrites(bool macros, bool keyTable, int result);
  // Writes a device did not take, sent again (worker; see ScheduleResend).
  void ResendOwed();
  // Tells the host (nothing without one).
  void PostToHost(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void PostEvent(DeviceEvent event, int value = 0);
  // The end of a request that changed what the page shows and sent it:
  // DeviceEvent::Changed, then DeviceEvent::SendFailed with sent unless it
  // is hid::COMM_OK.
  void TellSent(int sent);
  // DeviceEvent::SendFailed with sent unless it is hid::COMM_OK (a request
  // that changed nothing the page shows).
  void TellSendFailure(int sent);
  // Keeps the outcome of a profile write the panel asked for and tells
  // DeviceEvent::ProfileWritten (worker).
  void TellProfileOutcome(const settings::ProfileOutcome& outcome);
  // The profile held loaded again and sent: settings, macros, key table
  // (worker; RequestProfileWrite).
  void WriteLoadedProfile(int screenWidth, int screenHeight);
  // The frame as 3 bytes a LED through the channel's live-light command
  // (kinds whose LEDs take it so), unless live lighting is off, the kind
  // does not stream (StreamsFrame) or the device is wireless or gone. After
  // a send that failed it waits 200 ms: the device is busy or gone.
  void StreamLightFrame();
  // The shared steps need the record the effects run on.
  settings::LightInfoRecord LightRecordForSteps() const { return lightInfo_; }

  hid::CDeviceComm comm_;
  hid::CDeviceComm eventComm_;
  hid::DeviceInfo deviceInfo_{};
  const hid::DeviceKind kind_;
  std::string profileName_;         // guarded by stateLock
  std::string profileDisplayName_;  // guarded by stateLock
  std::string configName_;
  std::string deviceFolder_;
  int keyCount_ = 0;
  int ledCount_ = 0;
  const DriverParts parts_;
  std::map<int, int> keyToPosition_;  // lightLock
  std::map<int, int> keyToLed_;       // lightLock
  LightingState lighting_;
  settings::LightInfoRecord lightInfo_{};
  mutable std::recursive_mutex lightLock_;
  mutable std::mutex lightListLock_;
  mutable std::mutex stateLock_;
  std::vector<settings::LedEffectStep> effectList_;
  std::vector<KeyLightRecord> keyLights_;  // one a LED
  int effectPosition_ = 0;
  int effectCount_ = 0;
  // Every kind plays its effect list (lightLock) and its per-LED records
  // (lightListLock) on its own LEDs.
  EffectListPlayer effectPlayer_{lighting_};
  KeyLightPlayer keyLightPlayer_{lighting_};
  std::atomic<int> liveLighting_{1};
  std::atomic<bool> frameShown_{true};  // the last frame reached a visible key
  int powerLevel_ = 0;
  int deviceIndex_ = 0;
  std::array<uint8_t, kPowerStatusBytes> powerStatus_{};  // guarded by stateLock

  // The device's key block as last read whole (stateLock; written by the
  // worker); tablesRead_ once it was, with the key count it was read for.
  // deviceInfoRead_ once a usable device information was read (worker).
  std::array<uint8_t, kKeyBlockBytes> deviceKeyBlock_{};
  bool tablesRead_ = false;
  bool deviceInfoRead_ = false;
  int tablesKeyCount_ = 0;

  // Published for the page (stateLock; written by the worker only).
  std::vector<settings::KeyRecord> keyList_;
  std::vector<std::string> macroNames_;
  std::vector<std::string> effectNames_;
  std::vector<uint8_t> effectVisible_;

  // The effect lists of the shared light-name files (worker).
  std::vector<std::string> defaultLightNames_;
  std::vector<uint8_t> defaultLightVisible_;
  std::vector<std::string> areaLightNames_;
  std::vector<std::string> userLightNames_;
  std::atomic<uint64_t> gameEffects_{0};

 private:
  void WorkerBody();
  void LightingThreadBody();
  void NotificationThreadBody();

  std::atomic<DeviceHost*> host_{nullptr};
  hid::SupportedDeviceEntry deviceEntry_{};
  mutable std::mutex entryLock_;  // deviceEntry_ between the UI thread and the driver's threads

  std::mutex fileProblemLock_;
  std::vector<settings::FileProblem> fileProblems_;
  std::mutex profileOutcomeLock_;
  std::vector<settings::ProfileOutcome> profileOutcomes_;

  // The worker's queue.
  mutable std::mutex queueLock_;
  mutable std::condition_variable queueChanged_;
  struct QueuedTask {
    std::function<void()> run;
    bool announced = true;
    Superseded kind = Superseded::No;
  };
  std::deque<QueuedTask> queue_;
  // Writes the device did not take whole, to be sent again on the same
  // connection (worker).
  bool owedMacros_ = false;
  bool owedKeyTable_ = false;
  uint64_t owedOpening_ = 0;
  int resendDelayMs_ = 0;
  int announcedQueued_ = 0;  // announced tasks in queue_ (queueLock)
  bool running_ = false;     // a task runs (queueLock)
  bool stopping_ = false;  // Shutdown was called (queueLock)
  // When ResendOwed is due (queueLock); unset while nothing is owed.
  std::optional<std::chrono::steady_clock::time_point> resendAt_;
  std::thread worker_;
  std::atomic<bool> streamPending_{false};

  std::mutex lightThreadLock_;  // starting and stopping the lighting thread
  platform::StopEvent lightStop_;
  platform::StopEvent lightWake_;
  std::atomic<bool> lightResting_{false};
  std::thread lightThread_;
  std::atomic<bool> lightRunning_{false};
  platform::StopEvent notifyStop_;
  std::thread notifyThread_;
  std::atomic<bool> notifyAttached_{false};
};

}  // namespace orvik::devices
