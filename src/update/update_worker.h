// The settings window's worker threads: slot 0 asks the update service about
// every row, slot 1 downloads a confirmed row's file, slot 2 runs a
// keyboard's firmware updater and waits for it to end. None of them touches
// a window: each reports to a sink, whose calls come on the worker's thread
// (the settings window posts them on to its own thread). Every slot has its
// stop event; StopSettingsThreads signals them and joins the threads, which
// end at once (a request in progress is cut, an updater is left running).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "platform/launcher.h"
#include "platform/stop_event.h"
#include "update/http_client.h"
#include "update/update_check.h"

namespace orvik::update {

class UpdateSink {
 public:
  virtual ~UpdateSink() = default;
  // Slot 0: row index was asked; item holds the answer.
  virtual void RowChecked(size_t index, const UpdateItem& item) = 0;
  // Slot 0: every row was asked.
  virtual void CheckDone() = 0;
  // Slot 1: the download of row index reached percent (0..100); only
  // changes are reported.
  virtual void DownloadProgress(size_t index, int percent) = 0;
  // Slot 1: the download of row index ended.
  virtual void DownloadDone(size_t index, DownloadResult result) = 0;
  // Slot 2: the updater of row index ended with this exit status, or
  // platform::kRunNotStarted.
  virtual void UpdaterDone(size_t index, int exitStatus) = 0;
};

// How the workers reach the service: a CA file trusted instead of the
// system's (tests) and the desktop's proxy lookup.
struct HttpWiring {
  std::string caFile;
  ProxyLookup desktopProxy;
  // How long one question of the check may take in all.
  long queryDeadlineMs = kUpdateQueryDeadlineMs;
};

class UpdateWorkers {
 public:
  static constexpr size_t kSlots = 3;
  static constexpr size_t kCheckSlot = 0;
  static constexpr size_t kDownloadSlot = 1;
  static constexpr size_t kUpdaterSlot = 2;

  UpdateWorkers(UpdateSink& sink, HttpWiring wiring);
  ~UpdateWorkers();  // StopSettingsThreads
  UpdateWorkers(const UpdateWorkers&) = delete;
  UpdateWorkers& operator=(const UpdateWorkers&) = delete;

  // Each returns false when its slot's previous job still runs.
  bool StartCheck(std::vector<UpdateTableRow> rows, std::string baseUrl);
  // The item's file is fetched only when the service gave its size and
  // SHA-256 (otherwise the download ends as Unverifiable at once), and kept
  // only when it matches both.
  bool StartDownload(size_t index, UpdateItem item);
  bool StartUpdater(size_t index, platform::LaunchRequest request);

  // Signals every slot's stop event and joins every thread. The slots can
  // be used again afterwards.
  void StopSettingsThreads();

 private:
  struct Slot {
    platform::StopEvent stop;
    std::thread thread;
    std::atomic<bool> running{false};
  };
  bool Prepare(Slot& slot);
  HttpClientSettings MakeHttp(const Slot& slot) const;

  UpdateSink& sink_;
  HttpWiring wiring_;
  Slot slots_[kSlots];
};

// The body of the check thread: asks about every row in order and reports
// each answer, then CheckDone. Stops between rows (and cuts the request in
// progress) once stop is signalled, without reporting further.
void RunUpdateCheck(const std::vector<UpdateTableRow>& rows, const std::string& baseUrl,
                    HttpClientSettings& http, const platform::StopEvent& stop, UpdateSink& sink);

}  // namespace orvik::update
