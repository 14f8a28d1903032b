/*
 * Runs the update page's three jobs, each on its own slot made of a thread, a stop event and a
 * running flag. Prepare refuses a slot whose job still runs, and otherwise joins the ended thread
 * and clears its stop event before a new thread starts. Every job clears running before it
 * reports, so the sink may start the slot's next job from the report. Nothing is reported once the
 * slot's stop is signalled. StopSettingsThreads, also run by the destructor, ends and joins all
 * three.
 */
#include "update/update_worker.h"

#include <algorithm>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::update {

void RunUpdateCheck(const std::vector<UpdateTableRow>& rows, const std::string& baseUrl,
                    HttpClientSettings& http, const platform::StopEvent& stop, UpdateSink& sink) {
  for (size_t k = 0; k < rows.size(); ++k) {
    if (stop.IsSignalled()) return;
    UpdateItem item = QueryUpdate(http, baseUrl, rows[k]);
    // Checked again after the question: a request cut by stop would come back as a failed check,
    // and it must not be reported as one.
    if (stop.IsSignalled()) return;
    // The row's own name is shown, whatever the service calls it.
    item.name = InitialItem(rows[k]).name;
    sink.RowChecked(k, item);
  }
  sink.CheckDone();
}

UpdateWorkers::UpdateWorkers(UpdateSink& sink, HttpWiring wiring)
    : sink_(sink), wiring_(std::move(wiring)) {}

UpdateWorkers::~UpdateWorkers() {
  StopSettingsThreads();
}

bool UpdateWorkers::Prepare(Slot& slot) {
  // The flag stays true until the job's last steps, so a second start while one runs is refused
  // rather than queued.
  if (slot.running.load()) return false;
  // The previous job has ended: its thread is joined at once.
  if (slot.thread.joinable()) slot.thread.join();
  // Without the reset, a signal left by StopSettingsThreads would end the new job at once.
  slot.stop.Reset();
  slot.running = true;
  return true;
}

HttpClientSettings UpdateWorkers::MakeHttp(const Slot& slot) const {
  HttpClientSettings http;  // as ResetHttpClient leaves it
  http.caFile = wiring_.caFile;
  http.desktopProxy = wiring_.desktopProxy;
  http.stop = &slot.stop;
  return http;
}

bool UpdateWorkers::StartCheck(std::vector<UpdateTableRow> rows, std::string baseUrl) {
  Slot& slot = slots_[kCheckSlot];
  if (!Prepare(slot)) return false;
  // The slot is taken by reference; the destructor joins the thread before slots_ goes away.
  slot.thread = std::thread([this, &slot, rows = std::move(rows), baseUrl = std::move(baseUrl)] {
    HttpClientSettings http = MakeHttp(slot);
    // Only the check's questions get the overall deadline; the download keeps what MakeHttp gives
    // it.
    http.deadlineMs = wiring_.queryDeadlineMs;
    RunUpdateCheck(rows, baseUrl, http, slot.stop, sink_);
    slot.running = false;
  });
  return true;
}

bool UpdateWorkers::StartDownload(size_t index, UpdateItem item) {
  Slot& slot = slots_[kDownloadSlot];
  if (!Prepare(slot)) return false;
  slot.thread = std::thread([this, &slot, index, item = std::move(item)] {
    HttpClientSettings http = MakeHttp(slot);
    DownloadCheck check;
    check.size = item.size;
    check.sha256 = item.sha256;
    // A file is kept only once it matched what the service said of it: an
    // offer that says nothing is not fetched at all.
    if (check.size < 0 || check.sha256.empty()) {
      platform::DebugLine(platform::LogCategory::Update,
                          "download " + item.downloadUrl + ": no size or SHA-256 to check it by");
      const bool report = !slot.stop.IsSignalled();
      slot.running = false;
      if (report) sink_.DownloadDone(index, DownloadResult::Unverifiable);
      return;
    }
    int reported = -1;
    const auto progress = [&](int64_t received, int64_t total) {
      if (total <= 0) return;
      // For example, 512 of 2048 bytes gives 25; min keeps a server that sends more than announced
      // at 100.
      const int percent = static_cast<int>(std::min<int64_t>(100, received * 100 / total));
      if (percent == reported || slot.stop.IsSignalled()) return;
      reported = percent;
      sink_.DownloadProgress(index, percent);
    };
    const DownloadResult result =
        HttpDownload(http, item.downloadUrl, item.localFile, check, progress);
    platform::DebugLine(platform::LogCategory::Update, "download " + item.downloadUrl + " -> " +
                                                       item.localFile + ": " + ToString(result));
    // The slot is free before the report goes out: whoever acts on the
    // report may start the slot's next job at once.
    const bool report = !slot.stop.IsSignalled();
    slot.running = false;
    if (report) sink_.DownloadDone(index, result);
  });
  return true;
}

bool UpdateWorkers::StartUpdater(size_t index, platform::LaunchRequest request) {
  Slot& slot = slots_[kUpdaterSlot];
  if (!Prepare(slot)) return false;
  slot.thread = std::thread([this, &slot, index, request = std::move(request)] {
    const int status = platform::CurrentLauncher().Run(request, slot.stop);
    platform::DebugLine(platform::LogCategory::Update, "updater " + request.program.string() +
                                                       " ended: " + std::to_string(status));
    // kRunStopped means stop cut the wait, so there is no real exit status to report.
    const bool report = status != platform::kRunStopped && !slot.stop.IsSignalled();
    slot.running = false;
    if (report) sink_.UpdaterDone(index, status);
  });
  return true;
}

void UpdateWorkers::StopSettingsThreads() {
  // All three are signalled first so they end together rather than one after another during the
  // joins.
  for (Slot& slot : slots_) slot.stop.Signal();
  for (Slot& slot : slots_) {
    if (slot.thread.joinable()) slot.thread.join();
    slot.running = false;
  }
}

}  // namespace orvik::update
