#include "devices/corvane_usb_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "devices/device_payloads.h"
#include "devices/macro_image.h"
#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "settings/data_paths.h"
#include "settings/json_access.h"
#include "settings/profile_store.h"

namespace orvik::devices {

using platform::DebugLine;
using platform::LogCategory;

namespace {

std::vector<std::string> Names(const Json::Value& list, const char* key) {
  std::vector<std::string> names;
  if (!list.isArray()) return names;
  for (Json::ArrayIndex i = 0; i < list.size() && i < settings::kMaxListEntries; ++i) {
    names.push_back(settings::json::TextMember(list[i], key));
  }
  return names;
}

}  // namespace

CCorvaneUSBDevice::CCorvaneUSBDevice(hid::DeviceKind kind, platform::HidPlatform* platform,
                                     DriverParts parts)
    : comm_(platform), eventComm_(platform), kind_(kind), parts_(parts) {}

CCorvaneUSBDevice::~CCorvaneUSBDevice() { Shutdown(); }

void CCorvaneUSBDevice::Shutdown() {
  Shutdown(std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownGraceMs));
}

void CCorvaneUSBDevice::BeginShutdown() {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    stopping_ = true;
    // Live frames end here: the device is left with the lighting it keeps.
    // A frame already on its way is sent whole.
    std::erase_if(queue_, [](const QueuedTask& task) { return !task.announced; });
    streamPending_ = false;
    resendAt_.reset();
  }
  queueChanged_.notify_all();
}

void CCorvaneUSBDevice::Shutdown(std::chrono::steady_clock::time_point deadline) {
  BeginShutdown();
  bool finished = true;
  {
    std::unique_lock<std::mutex> lock(queueLock_);
    finished = queueChanged_.wait_until(lock, deadline,
                                        [this] { return !running_ && queue_.empty(); });
  }
  if (!finished) {
    DebugLine(LogCategory::Devices,
              "shutdown: the device did not finish in time; its waits are cut short");
  }
  // A request still waiting for a reply that will not come ends at once,
  // and what is left of the queue fails without waiting.
  comm_.Close();
  if (worker_.joinable()) worker_.join();
  StopLightingThread();
  DetachNotify();
}

// ------------------------------------------------------------------ setters

void CCorvaneUSBDevice::SetKeyCount(int n) { keyCount_ = n < 0 ? 0 : n; }

void CCorvaneUSBDevice::SetLedCount(int n) {
  if (n < 0) n = 0;
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  std::lock_guard<std::mutex> listLock(lightListLock_);
  if (n != ledCount_) {
    ledCount_ = n;
    keyLights_.resize(static_cast<size_t>(n));
  }
  // Always a clean start: per-key records and the frame zeroed.
  for (auto& record : keyLights_) record.fill(0);
  lighting_.Resize(n);
}

void CCorvaneUSBDevice::SetProfileName(const std::string& name) {
  std::lock_guard<std::mutex> lock(stateLock_);
  profileName_ = name;
}

void CCorvaneUSBDevice::SetProfile(const std::string& id, const std::string& displayName) {
  std::lock_guard<std::mutex> lock(stateLock_);
  profileName_ = id;
  profileDisplayName_ = displayName;
}

std::string CCorvaneUSBDevice::GetProfileDisplayName() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return profileDisplayName_;
}

std::string CCorvaneUSBDevice::GetProfileFileName() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return profileName_;
}

void CCorvaneUSBDevice::SetDeviceEntry(const hid::SupportedDeviceEntry& entry) {
  std::lock_guard<std::mutex> lock(entryLock_);
  deviceEntry_ = entry;
}

hid::SupportedDeviceEntry CCorvaneUSBDevice::DeviceEntry() const {
  std::lock_guard<std::mutex> lock(entryLock_);
  return deviceEntry_;
}

void CCorvaneUSBDevice::SetLiveLighting(int on) {
  liveLighting_ = on;
  // Told every time it is switched on: the keyboard may have dropped the
  // live frame meanwhile (a replug, its own effect key).
  if (on && kind_ == hid::DeviceKind::Keyboard && comm_.IsOpen()) {
    (void)Post(
        [this] {
          if (comm_.IsOpen() && liveLighting_.load() && comm_.StartLiveLight() != hid::COMM_OK) {
            DebugLine(LogCategory::Devices, "live lighting: the keyboard did not take 0x1C");
          }
        },
        /*announce=*/false);
  }
}

void CCorvaneUSBDevice::SetLightInfo(settings::LightInfoRecord record) {
  {
    std::lock_guard<std::recursive_mutex> lock(lightLock_);
    lightInfo_ = record;
  }
  if (settings::CBasicProfiledata* profile = ProfileData()) profile->SetLightInfo(record);
}

void CCorvaneUSBDevice::SetDeviceIndex(int index) {
  deviceIndex_ = index;
  if (settings::CBasicProfiledata* profile = ProfileData()) profile->SetDeviceIndex(0);
}

settings::LightInfoRecord CCorvaneUSBDevice::GetLightInfoRecord() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return lightInfo_;
}

std::array<uint8_t, kPowerStatusBytes> CCorvaneUSBDevice::GetPowerStatus() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return powerStatus_;
}

std::vector<settings::KeyRecord> CCorvaneUSBDevice::GetKeyList() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return keyList_;
}

std::vector<std::string> CCorvaneUSBDevice::GetMacroNames() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return macroNames_;
}

std::map<int, int> CCorvaneUSBDevice::GetKeyToPosition() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return keyToPosition_;
}

std::map<int, int> CCorvaneUSBDevice::GetKeyToLed() const {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  return keyToLed_;
}

hid::DeviceInfo CCorvaneUSBDevice::GetDeviceInfoRecord() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return deviceInfo_;
}

std::array<uint8_t, kKeyBlockBytes> CCorvaneUSBDevice::GetKeyBlock() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return deviceKeyBlock_;
}

// ------------------------------------------------------------------ folders

std::filesystem::path CCorvaneUSBDevice::GetDataFolder() const {
  return platform::DeviceDataFolder(deviceFolder_);
}

std::filesystem::path CCorvaneUSBDevice::GetDefaultDataFolder() {
  return platform::DefaultDataFolder();
}

std::filesystem::path CCorvaneUSBDevice::GetDefaultProfilePath() const {
  return settings::DefaultProfilePath(GetDefaultDataFolder(), deviceFolder_);
}

// ------------------------------------------------------------------- worker

bool CCorvaneUSBDevice::Post(std::function<void()> task, bool announce) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (stopping_) return false;
    queue_.push_back({std::move(task), announce});
    if (announce) ++announcedQueued_;
    if (!worker_.joinable()) worker_ = std::thread([this] { WorkerBody(); });
  }
  queueChanged_.notify_all();
  return true;
}

bool CCorvaneUSBDevice::PostNewest(Superseded kind, std::function<void()> task) {
  if (kind == Superseded::No) return Post(std::move(task));
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (stopping_) return false;
    // At most one of a kind waits, so the look is short.
    const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                      [kind](const QueuedTask& t) { return t.kind == kind; });
    if (waiting != queue_.end()) {
      if (waiting->announced) --announcedQueued_;
      queue_.erase(waiting);
    }
    queue_.push_back({std::move(task), true, kind});
    ++announcedQueued_;
    if (!worker_.joinable()) worker_ = std::thread([this] { WorkerBody(); });
  }
  queueChanged_.notify_all();
  return true;
}

bool CCorvaneUSBDevice::IsBusy() const {
  std::lock_guard<std::mutex> lock(queueLock_);
  return running_ || !queue_.empty();
}

bool CCorvaneUSBDevice::WaitIdle(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(queueLock_);
  return queueChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return stopping_ || (!running_ && queue_.empty()); });
}

void CCorvaneUSBDevice::WorkerBody() {
  std::unique_lock<std::mutex> lock(queueLock_);
  bool busy = false;
  for (;;) {
    const auto ready = [this] { return stopping_ || !queue_.empty(); };
    if (resendAt_) {
      const std::chrono::steady_clock::time_point due = *resendAt_;
      queueChanged_.wait_until(lock, due, ready);
    } else {
      queueChanged_.wait(lock, ready);
    }
    // What was asked before the shutdown is finished first.
    if (stopping_ && queue_.empty()) break;
    if (queue_.empty()) {
      // Woken for the resend: it may have been taken back or put off since.
      if (!resendAt_ || std::chrono::steady_clock::now() < *resendAt_) continue;
      // Nothing asked meanwhile, and a resend is due. It runs unannounced,
      // like other background work; it asks again when it has to.
      resendAt_.reset();
      running_ = true;
      lock.unlock();
      ResendOwed();
      lock.lock();
      running_ = false;
      queueChanged_.notify_all();
      continue;
    }
    QueuedTask task = std::move(queue_.front());
    queue_.pop_front();
    if (task.announced) --announcedQueued_;
    running_ = true;
    lock.unlock();
    if (task.announced && !busy) {
      busy = true;
      PostEvent(DeviceEvent::Busy);
    }
    task.run();
    lock.lock();
    running_ = false;
    if (busy && announcedQueued_ == 0) {
      busy = false;
      lock.unlock();
      PostEvent(DeviceEvent::Idle);
      lock.lock();
    }
    queueChanged_.notify_all();
  }
  running_ = false;
  queueChanged_.notify_all();
}

void CCorvaneUSBDevice::ScheduleResend(int delayMs) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    resendAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  }
  queueChanged_.notify_all();
}

void CCorvaneUSBDevice::CancelResend() {
  std::lock_guard<std::mutex> lock(queueLock_);
  resendAt_.reset();
}

void CCorvaneUSBDevice::RequestConnect() {
  (void)Post([this] { OnConnected(); });
}

void CCorvaneUSBDevice::RequestSync() {
  (void)Post([this] { SyncFromDevice(); });
}

void CCorvaneUSBDevice::RequestPowerPoll() {
  (void)Post([this] { PollPower(); });
}

void CCorvaneUSBDevice::RequestProfileWrite(int screenWidth, int screenHeight) {
  (void)Post([this, screenWidth, screenHeight] { WriteLoadedProfile(screenWidth, screenHeight); });
}

void CCorvaneUSBDevice::WriteLoadedProfile(int screenWidth, int screenHeight) {
  LoadProfile();
  // A key naming a macro the list no longer has goes back to its default
  // before the key table goes out.
  CheckMacroKeys();
  int macros = 0;
  int sent = SendSettings(0, 0, screenWidth, screenHeight);
  if (sent == hid::COMM_OK) {
    sent = SendMacros(&macros);
    // The key table waits for the macros its keys name.
    if (sent != hid::COMM_OK) OweWrites(false, true, sent);
  }
  if (sent == hid::COMM_OK) sent = SendProfileKeyTable(0);
  PostEvent(DeviceEvent::Changed);
  if (sent == hid::COMM_OK) {
    PostEvent(DeviceEvent::MacrosWritten, macros);
  } else {
    PostEvent(DeviceEvent::SendFailed, sent);
  }
}

void CCorvaneUSBDevice::RequestUseProfile(const std::string& id, const std::string& displayName,
                                          int screenWidth, int screenHeight) {
  // Taken on the worker, after what was asked before, so a change still on
  // its way is saved into the profile it was made in.
  (void)Post([this, id, displayName] { SetProfile(id, displayName); });
  RequestProfileWrite(screenWidth, screenHeight);
}

void CCorvaneUSBDevice::RequestResetProfile(const std::string& id, const std::string& displayName,
                                            int screenWidth, int screenHeight) {
  (void)Post([this, id, displayName, screenWidth, screenHeight] {
    const settings::ProfileOutcome outcome =
        settings::ResetProfileFile(GetDataFolder(), GetDefaultProfilePath(), kind_,
                                   settings::ProfileEntry{displayName, id});
    TellProfileOutcome(outcome);
    if (!outcome.ok()) return;
    SetProfile(id, displayName);
    WriteLoadedProfile(screenWidth, screenHeight);
  });
}

void CCorvaneUSBDevice::RequestRenameProfile(const std::string& id, const std::string& name) {
  (void)Post([this, id, name] {
    const std::filesystem::path folder = GetDataFolder();
    const std::filesystem::path file = settings::ProfileFilePath(folder, id);
    // Without a data folder there is no file to name.
    const settings::ProfileOutcome outcome =
        folder.empty() ? settings::ProfileOutcome{settings::ProfileOutcome::Code::Done,
                                                  settings::FileProblem{
                                                      settings::FileProblem::Kind::CannotSave,
                                                      file, ENOENT}}
                       : settings::NameProfileFile(file, name);
    // The list names the profile, whatever its file took.
    if (GetProfileFileName() == id) SetProfile(id, name);
    TellProfileOutcome(outcome);
  });
}

void CCorvaneUSBDevice::RequestRestoreDefaults(int screenWidth, int screenHeight) {
  (void)Post([this, screenWidth, screenHeight] {
    RestoreDefaults();
    int sent = SendProfileKeyTable(0);
    if (sent == hid::COMM_OK) sent = SendSettings(0, 0, screenWidth, screenHeight);
    TellSent(sent);
  });
}

void CCorvaneUSBDevice::RequestKeyRecord(int key, const settings::KeyRecord& record) {
  (void)Post([this, key, record] {
    StoreKeyRecord(key, record);
    PostEvent(DeviceEvent::Changed);
  });
}

void CCorvaneUSBDevice::RequestSaveKeys() {
  (void)Post([this] {
    // A key naming a macro the list no longer has would run whatever the
    // device holds at that number: it goes back to its default first.
    CheckMacroKeys();
    int macros = 0;
    int sent = SendMacros(&macros);
    if (sent == hid::COMM_OK && macros != 0) {
      // The macros are not on the device: a key table naming them would
      // run whatever the device still holds. The profile keeps the keys;
      // the next connection sends them.
      SaveProfile();
      PostEvent(DeviceEvent::MacrosWritten, macros);
      PostEvent(DeviceEvent::Changed);
      return;
    }
    if (sent == hid::COMM_OK) {
      sent = SendProfileKeyTable(0);
    } else {
      OweWrites(false, true, sent);  // the key table waits for the macros
    }
    // The user's assignment is kept whatever the device answered: what it
    // did not take is sent again (ResendOwed, and every connection).
    SaveProfile();
    TellSent(sent);
  });
}

void CCorvaneUSBDevice::RequestReloadMacroNames() {
  (void)Post([this] {
    LoadNameLists();
    PostEvent(DeviceEvent::Changed);
  });
}

void CCorvaneUSBDevice::RequestMacroDeleted(int number) {
  (void)Post([this, number] {
    std::vector<settings::KeyRecord> list = GetKeyList();
    if (settings::FixMacroKeys(list, number)) {
      if (settings::CBasicProfiledata* profile = ProfileData()) profile->SetKeyList(list);
      {
        std::lock_guard<std::mutex> lock(stateLock_);
        keyList_ = list;
      }
      SaveProfile();
    }
    LoadNameLists();
  });
  RequestSaveKeys();
}

void CCorvaneUSBDevice::RequestCheckMacroKeys() {
  (void)Post([this] { CheckMacroKeys(); });
}

void CCorvaneUSBDevice::RequestStreamFrame() {
  // One frame at a time: a slow device skips frames instead of piling them
  // up in the queue.
  if (streamPending_.exchange(true)) return;
  if (!Post(
          [this] {
            streamPending_ = false;
            StreamFrame();
          },
          /*announce=*/false)) {
    streamPending_ = false;
  }
}

// ------------------------------------------------------------------ lighting

void CCorvaneUSBDevice::StepBreathing() { lighting_.StepBreathing(LightRecordForSteps()); }
void CCorvaneUSBDevice::StepFourColorBreathing() {
  lighting_.StepFourColorBreathing(LightRecordForSteps());
}
void CCorvaneUSBDevice::StepStatic() { lighting_.StepStatic(LightRecordForSteps()); }
void CCorvaneUSBDevice::StepSpectrum() { lighting_.StepSpectrum(LightRecordForSteps()); }
void CCorvaneUSBDevice::StepBlink() { lighting_.StepBlink(LightRecordForSteps(), NowMs()); }
void CCorvaneUSBDevice::StepFourColorBlink() {
  lighting_.StepFourColorBlink(LightRecordForSteps(), NowMs());
}
void CCorvaneUSBDevice::StepOff() { lighting_.StepOff(); }

void CCorvaneUSBDevice::FadeLevel(int led, int mode) {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.FadeLevel(led, mode);
}
void CCorvaneUSBDevice::SeedLevelsFromRow() {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.SeedLevelsFromRow();
}
void CCorvaneUSBDevice::ShiftRow(bool right) {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.ShiftRow(right);
}
void CCorvaneUSBDevice::ClearLevels() {
  std::lock_guard<std::recursive_mutex> lock(lightLock_);
  lighting_.ClearLevels();
}

void CCorvaneUSBDevice::SetLedColor(int index, uint32_t colour) {
  if (index < 0 || index >= ledCount_) return;
  lighting_.SetLed(index, UnpackLed(colour));
}

uint32_t CCorvaneUSBDevice::GetLedColor(int index) const {
  if (index < 0 || index >= ledCount_) return 0;
  return lighting_.GetLedPacked(index);
}

int CCorvaneUSBDevice::ApplyLighting() { return 0; }

uint32_t CCorvaneUSBDevice::NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CCorvaneUSBDevice::StreamLightFrame() {
  if (!liveLighting_.load() || !StreamsFrame() || !comm_.IsOpen() || comm_.IsWireless()) return;
  const std::vector<uint8_t> bytes = BuildStreamFrame(lighting_.Snapshot());
  if (bytes.empty()) return;
  if (comm_.StreamLight(bytes.data(), static_cast<uint32_t>(bytes.size())) != hid::COMM_OK) {
    // The device is busy or gone: give it a moment before the next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void CCorvaneUSBDevice::StartLightingThread() {
  std::lock_guard<std::mutex> lock(lightThreadLock_);
  if (lightThread_.joinable()) {
    lightStop_.Signal();
    lightWake_.Signal();
    lightThread_.join();
  }
  lightStop_.Reset();
  lightWake_.Reset();
  lightRunning_ = true;
  lightThread_ = std::thread([this] { LightingThreadBody(); });
}

void CCorvaneUSBDevice::StopLightingThread() {
  std::lock_guard<std::mutex> lock(lightThreadLock_);
  if (!lightThread_.joinable()) return;
  lightStop_.Signal();
  lightWake_.Signal();
  lightThread_.join();
  lightRunning_ = false;
}

void CCorvaneUSBDevice::LightingThreadBody() {
  int ticks = 0;
  int stillSteps = 0;
  uint64_t lastHash = 0;
  // The page stops looking at a frame that stands still; once it moves
  // again (or the thread stops stepping for another reason) it is asked
  // for the next frame.
  auto moveOn = [this] {
    if (!lightResting_.exchange(false)) return;
    if (DeviceHost* host = host_.load()) host->StartTimer(TIMER_FRAME, 0);
  };
  const auto tick = std::chrono::milliseconds(kLightingTickMs);
  while (!lightStop_.WaitFor(tick)) {
    if (!comm_.IsOpen()) {
      moveOn();
      if (lightStop_.WaitFor(std::chrono::milliseconds(100))) break;
      continue;
    }
    // While the main window runs the synchronised lighting it writes the
    // frame; the device's own effect stands still.
    if (comm_.IsSynchro()) {
      moveOn();
      continue;
    }
    if (!FrameInUse()) {
      // Nobody looks: step again once the page is shown (the next frame
      // finds it shown within half a second).
      moveOn();
      if (lightStop_.WaitFor(std::chrono::milliseconds(500))) break;
      continue;
    }
    ++ticks;
    bool mayRest = false;
    {
      std::lock_guard<std::recursive_mutex> lock(lightLock_);
      if (ticks < LightingThreshold()) continue;
      RunLightingStep();
      ticks = 0;
      mayRest = FrameMayRest();
    }
    // A frame that stands still (a static effect, keys that light only when
    // pressed) needs no steps until something changes it: the thread rests,
    // woken by the change, and looks again now and then.
    const uint64_t hash = lighting_.FrameHash();
    stillSteps = hash != lastHash || !mayRest ? 0 : stillSteps + 1;
    lastHash = hash;
    if (stillSteps == 0) moveOn();
    if (stillSteps < kStillStepsBeforeRest) continue;
    lightResting_ = true;
    (void)lightWake_.WaitFor(std::chrono::milliseconds(kLightingRestMs));
    lightWake_.Reset();
    stillSteps = kStillStepsBeforeRest - 1;  // one step, then rest again if still still
  }
  lightResting_ = false;
  DebugLine(LogCategory::Devices, "lighting thread ended");
}

// ------------------------------------------------------------- notifications

bool CCorvaneUSBDevice::AttachNotify(const std::string& path) {
  if (notifyAttached_.load()) return true;
  {
    std::lock_guard<std::mutex> lock(eventComm_.IoLock());
    if (!eventComm_.Hid().OpenInterface(path, true, true, true, false)) return false;
    notifyAttached_ = true;
  }
  if (notifyThread_.joinable()) {
    notifyStop_.Signal();
    notifyThread_.join();
  }
  notifyStop_.Reset();
  notifyThread_ = std::thread([this] { NotificationThreadBody(); });
  return true;
}

void CCorvaneUSBDevice::DetachNotify() {
  if (notifyThread_.joinable()) {
    notifyStop_.Signal();
    // The thread may be blocked in its unlimited read: wake it.
    eventComm_.Hid().AbortTransfers();
    notifyThread_.join();
  }
  if (!notifyAttached_.load()) return;
  std::lock_guard<std::mutex> lock(eventComm_.IoLock());
  notifyAttached_ = false;
  eventComm_.Hid().CloseInterface();
}

void CCorvaneUSBDevice::NotificationThreadBody() {
  hid::HidDeviceInfo& hid = eventComm_.Hid();
  hid::HidReportItems& input = hid.Items(platform::HidReportType::Input);
  // A read that fails at once (the device has gone, its handle is being
  // closed) is tried again after a pause that grows, so a device that went
  // away costs no processor time until it is detached; the stop event ends
  // the pause. A report read resets it: the next read starts at once.
  int pauseMs = kNotifyRetryFirstMs;
  const auto pause = [this, &pauseMs] {
    const bool stop = notifyStop_.WaitFor(std::chrono::milliseconds(pauseMs));
    pauseMs = std::min(pauseMs * 2, kNotifyRetryLongestMs);
    return stop;
  };
  while (!notifyStop_.IsSignalled()) {
    if (!notifyAttached_.load() || input.report.empty()) {
      if (pause()) break;
      continue;
    }
    uint32_t got = 0;
    if (!hid.ReadReport(static_cast<uint32_t>(input.report.size()), &got, input.report.data(),
                        hid::kInfiniteTimeout)) {
      if (pause()) break;
      continue;
    }
    pauseMs = kNotifyRetryFirstMs;
    if (input.items.empty() ||
        !hid::HidDeviceInfo::DecodeReport(input.items.data(),
                                          static_cast<uint32_t>(input.items.size()),
                                          input.report.data(), got,
                                          platform::HidReportType::Input, hid.Preparsed())) {
      continue;
    }
    const hid::HidReportItem& first = input.items[0];
    const uint32_t code =
        first.isButton ? (first.usages.empty() ? 0u : first.usages[0]) : first.value;
    DebugLine(LogCategory::Devices, "device event " + std::to_string(code));
    OnDeviceEvent(code);
  }
}

void CCorvaneUSBDevice::OnDeviceEvent(uint32_t code) {
  if (code == kEventSettingsChanged) {
    // The device changed its settings by itself: read them back (the bar
    // item's timer asks the worker).
    if (DeviceHost* host = host_.load()) {
      host->StartTimer(TIMER_SYNC, kind_ == hid::DeviceKind::Keyboard ? 100 : 500);
    }
  }
}

// ---------------------------------------------------------------- device I/O

void CCorvaneUSBDevice::OnConnected() {}
void CCorvaneUSBDevice::SyncFromDevice() {}
int CCorvaneUSBDevice::LoadProfile() { return 0; }
int CCorvaneUSBDevice::SendSettings(int, int, int, int) { return hid::COMM_OK; }

// ------------------------------------------------------------------- profile

void CCorvaneUSBDevice::SetProfilePaths() {
  settings::CBasicProfiledata* profile = ProfileData();
  const std::filesystem::path folder = GetDataFolder();
  const std::string profileName = GetProfileFileName();
  if (profile == nullptr || folder.empty() || profileName.empty()) return;
  profile->SetDefaultPath(GetDefaultProfilePath());
  profile->SetProfilePath(folder / (profileName + ".Json"));
  profile->SetLightConfigPath(folder / (configName_ + ".config"));
  profile->Load(profile->GetProfilePath());
  if (auto problem = profile->TakeFileProblem()) ReportFileProblem(*problem);
  profile->LoadLightConfig(profile->GetLightConfigPath());
}

std::string CCorvaneUSBDevice::GetProfileName() const {
  const settings::CBasicProfiledata* profile = ProfileData();
  if (profile == nullptr) return {};
  const Json::Value root = settings::ReadJsonFile(profile->GetProfilePath());
  return settings::json::TextMember(root, "profilename");
}

void CCorvaneUSBDevice::SaveProfile() {
  settings::CBasicProfiledata* profile = ProfileData();
  if (profile == nullptr || profile->Save()) return;
  // The settings stay in memory and on the device; the user is told.
  if (auto problem = profile->TakeFileProblem()) ReportFileProblem(*problem);
}

// --------------------------------------------------------------------- names

void CCorvaneUSBDevice::LoadNameLists() {
  const std::filesystem::path folder = GetDataFolder();
  std::vector<std::string> macroNames;
  if (!folder.empty()) {
    const Json::Value macros = settings::ReadJsonFile(folder / parts_.macroNameList);
    macroNames = Names(settings::json::Member(macros, "MacroInfo"), "MacroName");
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    macroNames_ = std::move(macroNames);
  }
  const auto index = static_cast<Json::ArrayIndex>(std::max(deviceIndex_, 0));
  const Json::Value defaults =
      settings::ReadJsonFile(GetDefaultDataFolder() / "default_light.json");
  const Json::Value& defaultList =
      settings::json::Element(settings::json::Member(defaults, "DefaultLightName"), index);
  if (defaultList.isArray()) {
    defaultLightNames_ = Names(defaultList, "LightName");
    defaultLightVisible_.clear();
    uint64_t effects = 0;
    for (Json::ArrayIndex i = 0; i < defaultList.size() && i < settings::kMaxListEntries; ++i) {
      const bool visible = settings::json::BoolMember(defaultList[i], "visible");
      defaultLightVisible_.push_back(visible ? 1 : 0);
      if (visible && i < 64) effects |= uint64_t{1} << i;
    }
    gameEffects_ = effects;
    std::lock_guard<std::mutex> lock(stateLock_);
    effectNames_ = defaultLightNames_;
    effectVisible_ = defaultLightVisible_;
  }
  const Json::Value& areaList =
      settings::json::Element(settings::json::Member(defaults, "AreaLightName"), index);
  if (areaList.isArray()) areaLightNames_ = Names(areaList, "LightName");
  if (!folder.empty()) {
    const Json::Value user = settings::ReadJsonFile(folder / "velto_light.config");
    const Json::Value& userList =
        settings::json::Element(settings::json::Member(user, "LightInfo"), index);
    if (userList.isArray()) userLightNames_ = Names(userList, "LightName");
  }
}

// ---------------------------------------------------------------------- keys

void CCorvaneUSBDevice::StoreKeyRecord(int key, const settings::KeyRecord& record) {
  std::vector<settings::KeyRecord> list = GetKeyList();
  if (key < 0 || static_cast<size_t>(key) >= list.size()) return;
  list[static_cast<size_t>(key)] = record;
  if (settings::CBasicProfiledata* profile = ProfileData()) profile->SetKeyList(list);
  std::lock_guard<std::mutex> lock(stateLock_);
  keyList_ = std::move(list);
}

void CCorvaneUSBDevice::CompleteKeyList(std::vector<settings::KeyRecord>& list) const {
  const std::vector<settings::KeyRecord> factory = FactoryKeyList();
  if (list.size() > factory.size()) list.resize(factory.size());
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].current.type == 0) list[k].current = factory[k].current;
    if (list[k].defaults.type == 0) list[k].defaults = factory[k].defaults;
  }
  for (size_t k = list.size(); k < factory.size(); ++k) list.push_back(factory[k]);
}

void CCorvaneUSBDevice::CheckMacroKeys() {
  if (!parts_.macros) return;
  // Without a macro list that could be read, no macro can be told missing:
  // the keys keep their macros.
  const std::filesystem::path folder = GetDataFolder();
  if (folder.empty()) return;
  const settings::JsonFileState macroList =
      settings::ReadJsonDocument(folder / settings::kMacroListFile).state;
  if (macroList != settings::JsonFileState::Ok && macroList != settings::JsonFileState::Absent &&
      macroList != settings::JsonFileState::Empty) {
    DebugLine(LogCategory::Devices, std::string("macro keys not checked: ") +
                                        settings::kMacroListFile + " " +
                                        settings::ToString(macroList));
    return;
  }
  LoadNameLists();
  const size_t n = GetMacroNames().size();
  std::vector<settings::KeyRecord> list = GetKeyList();
  bool changed = false;
  for (settings::KeyRecord& record : list) {
    if ((record.current.type == settings::kMacroKeyType ||
         record.current.type == settings::kMacroRepeatKeyType) &&
        record.current.p1 >= n) {
      record.current = record.defaults;
      changed = true;
    }
  }
  if (changed) {
    if (settings::CBasicProfiledata* profile = ProfileData()) profile->SetKeyList(list);
    {
      std::lock_guard<std::mutex> lock(stateLock_);
      keyList_ = std::move(list);
    }
    SaveProfile();
    PostEvent(DeviceEvent::Changed);
  }
}

bool CCorvaneUSBDevice::UsableDeviceInfo(const hid::DeviceInfo& info) {
  const int keys = info.KeyCount();
  return keys > 0 && static_cast<uint32_t>(keys) * 3 <= hid::kMaxBlockSize;
}

bool CCorvaneUSBDevice::RefreshDeviceInfo() {
  hid::DeviceInfo info{};
  if (comm_.GetDeviceInfo(&info) == hid::COMM_OK && UsableDeviceInfo(info)) {
    std::lock_guard<std::mutex> lock(stateLock_);
    deviceInfo_ = info;
    deviceInfoRead_ = true;
    return true;
  }
  DebugLine(LogCategory::Devices, "device information not read; the last one read stays in use");
  return false;
}

// -------------------------------------------------------------------- writes

int CCorvaneUSBDevice::SendKeyTable(int profile,
                                    const std::vector<settings::KeyRecord>& keyRecords) {
  if (!parts_.keys) return hid::COMM_OK;
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;  // what the channel answers when closed
  (void)RefreshDeviceInfo();                       // on failure the last record read stays
  // The block starts from the device's own, so a block built without it
  // would disable every key the program does not know, or all of them.
  if (!tablesRead_) {
    DebugLine(LogCategory::Devices, "key table not written: the device's tables were never read");
    return kSendRefused;
  }
  const int keys = GetDeviceInfoRecord().KeyCount();
  if (keys != tablesKeyCount_ || comm_.SetBlockSize(static_cast<uint32_t>(keys) * 3) != 1) {
    DebugLine(LogCategory::Devices,
              "key table not written: the key count changed since the tables were read");
    return kSendRefused;
  }
  const std::vector<uint8_t> patched =
      PatchKeyBlock(GetKeyBlock(), keys, GetKeyToPosition(), keyRecords, parts_.noKeyPosition);
  // The channel sends its block size from the buffer: keep it 512 bytes.
  std::array<uint8_t, kKeyBlockBytes> block{};
  std::copy(patched.begin(), patched.end(), block.begin());
  const int sent = RunConfigSequence(
      "key table", [&] { return comm_.WriteKeyMap(block.data(), static_cast<uint32_t>(profile)); });
  // A table cut short leaves the device with the first chunks of this one
  // and the rest of the one before: it is owed whole.
  if (sent == hid::COMM_OK) {
    owedKeyTable_ = false;
  } else {
    OweWrites(false, true, sent);
  }
  return sent;
}

int CCorvaneUSBDevice::SendProfileKeyTable(int profile) {
  return SendKeyTable(profile, GetKeyList());
}

int CCorvaneUSBDevice::SendMacros(int* macroResult) {
  int unused = 0;
  int& result = macroResult ? *macroResult : unused;
  result = 0;
  if (!parts_.macros) return hid::COMM_OK;
  if (comm_.IsOpen()) (void)RefreshDeviceInfo();  // on failure the last record read stays
  // The capacity comes from the device information: without one ever read,
  // every set of macros would look too large for the device.
  if (!deviceInfoRead_) {
    DebugLine(LogCategory::Devices, "macros not written: the device information was never read");
    return kSendRefused;
  }
  const uint32_t capacity = GetDeviceInfoRecord().MacroCapacityBytes();
  MacroImage image = BuildMacroImage(GetDataFolder(), capacity);
  result = image.result;
  // Macros that do not fit are told by the result; nothing is sent.
  if (image.result != 0 || image.bytes.empty()) {
    owedMacros_ = false;  // nothing left to send of it
    return hid::COMM_OK;
  }
  if (!comm_.IsOpen()) return hid::COMM_NO_REPLY;
  const int sent = RunConfigSequence("macros", [&] {
    return comm_.WriteMacros(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
  });
  if (sent == hid::COMM_OK) {
    owedMacros_ = false;
  } else {
    OweWrites(true, false, sent);
  }
  return sent;
}

void CCorvaneUSBDevice::OweWrites(bool macros, bool keyTable, int result) {
  // A device that went away gets everything from its next first contact; a
  // write that could not be built is not worth trying again unasked.
  if (result == hid::COMM_OK || result == kDeviceGone || result == kSendRefused) return;
  if (!comm_.IsOpen()) return;
  const uint64_t opening = comm_.Openings();
  if (opening != owedOpening_) {
    owedMacros_ = false;
    owedKeyTable_ = false;
    resendDelayMs_ = 0;
    owedOpening_ = opening;
  }
  owedMacros_ = owedMacros_ || macros;
  owedKeyTable_ = owedKeyTable_ || keyTable;
  if (resendDelayMs_ == 0) resendDelayMs_ = kFirstResendMs;
  ScheduleResend(resendDelayMs_);
}

void CCorvaneUSBDevice::ResendOwed() {
  if (!owedMacros_ && !owedKeyTable_) return;
  if (!comm_.IsOpen() || comm_.Openings() != owedOpening_) {
    owedMacros_ = false;
    owedKeyTable_ = false;
    resendDelayMs_ = 0;
    return;
  }
  DebugLine(LogCategory::Devices, std::string("sending again what the device did not take:") +
                                      (owedMacros_ ? " macros" : "") +
                                      (owedKeyTable_ ? " key table" : ""));
  int sent = hid::COMM_OK;
  if (owedMacros_) sent = SendMacros(nullptr);
  if (sent == hid::COMM_OK && owedKeyTable_) sent = SendProfileKeyTable(0);
  if (sent == hid::COMM_OK) {
    resendDelayMs_ = 0;
    return;
  }
  if (sent == kDeviceGone || !comm_.IsOpen()) {
    // Its next first contact writes the profile whole.
    owedMacros_ = false;
    owedKeyTable_ = false;
    resendDelayMs_ = 0;
    return;
  }
  // Still not taken: ask again later, less often.
  resendDelayMs_ = std::min(resendDelayMs_ * 2, kLastResendMs);
  ScheduleResend(resendDelayMs_);
}

void CCorvaneUSBDevice::ForgetOwedWrites() {
  owedMacros_ = false;
  owedKeyTable_ = false;
  resendDelayMs_ = 0;
  CancelResend();
}

// --------------------------------------------------------------------- power

void CCorvaneUSBDevice::PollPower() {
  if (!comm_.IsOpen()) return;
  std::array<uint8_t, kPowerStatusBytes> status{};
  if (comm_.ReadStatus(status.data(), kPowerStatusBytes, 0) != hid::COMM_OK) return;
  status[3] = comm_.IsWireless() ? 1 : 0;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    powerStatus_ = status;
  }
  PostToHost(MSG_POWER_STATUS, status[4], 0);
  PostEvent(DeviceEvent::PowerStatus, status[4]);
}

int CCorvaneUSBDevice::RunWithRetry(const char* what, const std::function<int()>& attempt) {
  constexpr int kAttempts = 2;
  const uint64_t opening = comm_.Openings();
  int result = hid::COMM_NO_REPLY;
  for (int n = 1; n <= kAttempts; ++n) {
    result = attempt();
    if (result == hid::COMM_OK) return result;
    DebugLine(LogCategory::Devices, std::string(what) + ": attempt " + std::to_string(n) +
                                        " failed with " + std::to_string(result));
    // A device that went away (and may be back already, on a new opening of
    // the channel) is never sent the rest of a sequence begun before.
    if (!comm_.IsOpen() || comm_.Openings() != opening) {
      DebugLine(LogCategory::Devices, std::string(what) + ": the device went away");
      return kDeviceGone;
    }
    // Only a lost or refused reply is worth another try; a channel that is
    // gone, or a request the channel refused to send, is not.
    const bool lostOrRefused = result == hid::COMM_NO_REPLY || result == hid::COMM_STATUS_FF ||
                               result == hid::COMM_STATUS_FE;
    if (!lostOrRefused || !comm_.IsOpen()) break;
  }
  return result;
}

int CCorvaneUSBDevice::RunConfigSequence(const char* what, const std::function<int()>& body) {
  return RunWithRetry(what, [&] {
    const uint64_t opening = comm_.Openings();
    int result = comm_.BeginConfig();
    if (result == hid::COMM_OK) result = body();
    // The sequence is closed on the connection it was begun on; a device
    // plugged back in meanwhile never began it.
    const int end = comm_.EndConfigOn(opening);
    return result == hid::COMM_OK ? end : result;
  });
}

void CCorvaneUSBDevice::ReportFileProblem(const settings::FileProblem& problem) {
  DebugLine(LogCategory::Devices,
            std::string(problem.kind == settings::FileProblem::Kind::CannotRead ? "cannot read "
                                                                                : "cannot save ") +
                problem.path.string() + " (" + std::to_string(problem.error) + ")");
  {
    std::lock_guard<std::mutex> lock(fileProblemLock_);
    fileProblems_.push_back(problem);
  }
  PostToHost(MSG_FILE_PROBLEM, 0, 0);
}

void CCorvaneUSBDevice::TellProfileOutcome(const settings::ProfileOutcome& outcome) {
  {
    std::lock_guard<std::mutex> lock(profileOutcomeLock_);
    profileOutcomes_.push_back(outcome);
  }
  PostEvent(DeviceEvent::ProfileWritten, static_cast<int>(outcome.code));
}

std::vector<settings::ProfileOutcome> CCorvaneUSBDevice::TakeProfileOutcomes() {
  std::vector<settings::ProfileOutcome> outcomes;
  std::lock_guard<std::mutex> lock(profileOutcomeLock_);
  outcomes.swap(profileOutcomes_);
  return outcomes;
}

std::vector<settings::FileProblem> CCorvaneUSBDevice::TakeFileProblems() {
  std::vector<settings::FileProblem> problems;
  std::lock_guard<std::mutex> lock(fileProblemLock_);
  problems.swap(fileProblems_);
  return problems;
}

void CCorvaneUSBDevice::PostToHost(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (DeviceHost* host = host_.load()) host->PostMessage(message, wParam, lParam);
}

void CCorvaneUSBDevice::TellSent(int sent) {
  PostEvent(DeviceEvent::Changed);
  TellSendFailure(sent);
}

void CCorvaneUSBDevice::TellSendFailure(int sent) {
  if (sent != hid::COMM_OK) PostEvent(DeviceEvent::SendFailed, sent);
}

void CCorvaneUSBDevice::PostEvent(DeviceEvent event, int value) {
  // A send cut by a removal is nothing the user can act on.
  if (event == DeviceEvent::SendFailed && value == kDeviceGone) return;
  if (DeviceHost* host = host_.load()) host->PostEvent(event, value);
}

}  // namespace orvik::devices
