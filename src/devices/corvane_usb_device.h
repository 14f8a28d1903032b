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
// WriteSettings, ...) are public so that a test can run one sequence at a
// time on its own thread; the program runs them only on the worker.
//
// Locks: lightLock guards the lighting state other than the frame (levels,
// hues, counters, the effect list and its player, the key maps used by key
// events) between the worker, the lighting thread and the notification
// thread; lightListLock guards the per-key light records and their player
// (taken after lightLock when both are held); stateLock guards what the UI
// thread reads of the device's state (subclasses say what); the channel's
// ioLock is held for one exchange. The frame's entries are
// atomics, read by the UI thread without a lock.
//
// Results, one convention for every driver: the channel answers
// hid::COMM_OK (1) or a failure code (hid/device_comm.h); an operation that
// runs a sequence returns what its caller acts on, as the device's callers
// have always read it:
//   ReadDeviceTables  the channel's result
//   ReadSettings      the active profile, or -1 when nothing was read
//   WriteKeyTable     1 when sent (a lost reply is logged), 0 when refused
//                     (no tables read, or the key count changed)
//   WriteSettings     1
//   WriteMacros       0 sent or nothing to send, -1 no memory for the image,
//                     n > 0 the image is n units too large (see BuildMacroImage)
//   LoadProfile       1 when a profile was taken (0: the kind keeps none)
// Operations that only read or change state return nothing. The Send...
// operations do the writes' work and return what happened on the wire:
// hid::COMM_OK when the device took all of it (or there was nothing to send),
// kSendRefused, or the channel's failure. Requests return nothing: they run
// their writes in order, stop at the first that fails (every write ends the
// configuration sequence it began) and tell DeviceEvent::SendFailed. A
// driver may owe what was not taken (OweWrites): its worker then sends it
// again whole, on its own, while the device stays on that connection.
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
#include "devices/lighting_player.h"
#include "devices/lighting_state.h"
#include "hid/device_binding.h"
#include "hid/device_comm.h"
#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "platform/stop_event.h"
#include "settings/json_file.h"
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

// A send the driver would not build: what it rests on was never read from
// the device (a key block without the keyboard's own tables, macros without
// the device information). Beside the channel's results (hid::CommResult).
inline constexpr int kSendRefused = -301;
// A request cut by the device going away (its channel closed, or opened
// again for the device plugged back in, while the request ran). Not told
// to the user: the device is gone, and the next connection's first contact
// writes the profile again.
inline constexpr int kDeviceGone = -302;

class CCorvaneUSBDevice : public hid::BindableDevice {
 public:
  // kind: what the driver drives (fixed for its life). platform: where the
  // channels open their interfaces (null: the current platform).
  CCorvaneUSBDevice(hid::DeviceKind kind, platform::HidPlatform* platform);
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
  virtual void SetDeviceIndex(int index) { deviceIndex_ = index; }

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
  // DeviceEvent::MacrosWritten with WriteMacros's result.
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
  // A game event named one of the device's effects: it goes into the
  // lighting record and to the device. A newer selection replaces one still
  // waiting on the worker. Nothing for a device without effects.
  virtual void RequestSelectEffect(int effect, int screenWidth, int screenHeight) {
    (void)effect, (void)screenWidth, (void)screenHeight;
  }
  // The effect numbers a game event may name: bit n for effect n. Any
  // thread.
  virtual uint64_t GameEffects() const { return 0; }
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
  virtual void CheckMacroKeys() {}
  virtual void RestoreDefaults() {}
  virtual int WriteKeyTable(int profile, const std::vector<settings::KeyRecord>& keyRecords);
  virtual int WriteProfileKeyTable(int profile);
  virtual int WriteMacros();
  virtual int WriteSettings(int profile, int value, int flag, int screenWidth, int screenHeight);
  // What the writes above do, with the channel's result (see Results).
  virtual int SendSettings(int profile, int value, int screenWidth, int screenHeight);
  virtual int SendProfileKeyTable(int profile);
  // *macroResult: what WriteMacros returns.
  virtual int SendMacros(int* macroResult);
  virtual void LoadNameLists() {}
  virtual void SetAuxMap(const std::map<int, int>& map);
  virtual void FadeLevel(int led, int mode);
  virtual void SeedLevelsFromRow();
  virtual void ShiftRow(bool right);
  virtual void ClearLevels();
  virtual void SetProfilePaths() {}
  virtual std::string GetProfileName() const { return {}; }
  virtual void SaveProfile() {}
  virtual void SetLightInfo(settings::LightInfoRecord record);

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
  // sent again whole while the device stays connected (ResendOwed, worker).
  // The base owes nothing.
  virtual void OweWrites(bool macros, bool keyTable, int result) {
    (void)macros, (void)keyTable, (void)result;
  }
  // Writes a device did not take, sent again (worker; see ScheduleResend).
  virtual void ResendOwed() {}
  // Tells the host (nothing without one).
  void PostToHost(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void PostEvent(DeviceEvent event, int value = 0);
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
  std::map<int, int> keyToPosition_;
  std::map<int, int> keyToLed_;
  std::map<int, int> auxMap_;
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
