/*
 * Keeps a device's macro list file and its per-macro event files in step with the macro panel.
 * Each operation that changes the list reads it again into a MacroListView, finds the held entry
 * by its "Guid", edits the JSON document, writes the list, then rebuilds the view's index and
 * copies its entries into the store. Macro files are written before the list names them and
 * removed only after it no longer does. Separate free functions parse delays, read one macro
 * file's events, and renumber macro key assignments in key lists and in every profile after a
 * delete.
 */
#include "settings/macro_store.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <utility>

#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "settings/data_paths.h"
#include "settings/json_access.h"
#include "settings/profile_data.h"
#include "settings/profile_list.h"
#include "settings/text_encoding.h"

namespace orvik::settings {
namespace fs = std::filesystem;

namespace {

constexpr platform::LogCategory kLog = platform::LogCategory::Devices;

using Code = MacroOutcome::Code;

MacroOutcome Outcome(Code code) {
  MacroOutcome outcome;
  outcome.code = code;
  return outcome;
}

// An error of 0 becomes EIO, so every problem carries a nonzero errno.
MacroOutcome Problem(FileProblem::Kind kind, const fs::path& path, int error) {
  MacroOutcome outcome;
  outcome.code = kind == FileProblem::Kind::CannotRead ? Code::CannotRead : Code::CannotSave;
  outcome.problem = FileProblem{kind, path, error != 0 ? error : EIO};
  return outcome;
}

// The errno of a whole-file read that found nothing to use.
int ContentError(const platform::FileContent& content) {
  switch (content.status) {
    case platform::FileContent::Status::Ok:
      return 0;
    case platform::FileContent::Status::Absent:
      return ENOENT;
    case platform::FileContent::Status::Failed:
      return content.error != 0 ? content.error : EIO;
    case platform::FileContent::Status::TooLarge:
      return EFBIG;
    case platform::FileContent::Status::NotAFile:
      return EISDIR;
  }
  // Reached only for a status value outside the cases listed above.
  return EIO;
}

// Only the "Events" array is checked; "MacroName", "Guid" and "Version" may be missing or of any
// type.
bool IsMacroDocument(const Json::Value& root) {
  return root.isObject() && json::Member(root, "Events").isArray();
}

// An entry that fails this test stays in the file and keeps its place, but the panel does not show
// it.
bool UsableEntry(const Json::Value& entry) {
  if (!entry.isObject()) return false;
  const Json::Value& id = json::Member(entry, "Guid");
  return id.isString() && IsSafeEffectName(id.asString());
}

bool IsMacroAssignment(const KeyAssignmentEntry& entry) {
  return entry.type == kMacroKeyType || entry.type == kMacroRepeatKeyType;
}

// Only move events have "Button" clamped: a move of 300 is written as 255 and one of -3 as 0. The
// delay is clamped and then written as text, so 70000 becomes "65535" and -5 becomes "0".
Json::Value EventObject(const MacroEvent& event) {
  Json::Value object(Json::objectValue);
  int button = event.button;
  if (event.type == macro_event::kMoveX || event.type == macro_event::kMoveY) {
    button = std::clamp(button, 0, kMaxPointerMove);
  }
  object["Type"] = event.type;
  object["Button"] = button;
  object["Action"] = event.down ? "down" : "up";
  object["Delay"] = std::to_string(std::clamp(event.delay, 0, kMaxMacroDelay));
  return object;
}

// Any "Action" other than exactly "down", including a missing one, reads as a release.
MacroEvent EventOf(const Json::Value& object) {
  MacroEvent event;
  event.type = json::IntMember(object, "Type");
  event.button = json::IntMember(object, "Button");
  event.down = json::TextMember(object, "Action") == "down";
  event.delay = MacroDelayOf(json::Member(object, "Delay"));
  return event;
}

}  // namespace

// Trace: "  +120ms" skips the spaces, takes "+", reads 120 and stops at 'm'. "-40" still reads its
// digits but returns 0. Text with no digits returns 0. "99999999999" holds at 65536 while it is
// read and returns 65535.
int ParseMacroDelay(std::string_view text) {
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Saturates: more digits cannot bring it back under the limit.
    value = std::min(value * 10 + (text[i] - '0'), kMaxMacroDelay + 1);
  }
  return negative ? 0 : std::min(value, kMaxMacroDelay);
}

// A number is truncated toward zero first: 12.9 gives 12, -0.5 gives 0 and 1e9 gives 65535.
// Booleans, null, arrays and objects give 0.
int MacroDelayOf(const Json::Value& delay) {
  if (delay.isString()) return ParseMacroDelay(delay.asString());
  if (delay.isDouble()) {  // any number; JSON has no infinities or NaN
    const double value = std::trunc(delay.asDouble());
    if (value <= 0) return 0;
    return value >= kMaxMacroDelay ? kMaxMacroDelay : static_cast<int>(value);
  }
  return 0;
}

// The list file as read for one operation: the document, its usable entries
// and the names of all of them.
struct MacroListView {
  // Starts as an empty object, so a missing or damaged list still gives a document that can be
  // extended and written.
  Json::Value root{Json::objectValue};
  // The file holds something a write would discard: it is kept as a backup
  // before the first write.
  bool keepAside = false;
  std::vector<MacroEntry> entries;
  std::vector<std::string> names;  // of every "MacroInfo" element, usable or not

  // Counts every "MacroInfo" element, unusable ones included, so both the kMaxMacros limit and new
  // macro numbers take them into account.
  Json::ArrayIndex Count() const { return json::Member(root, "MacroInfo").size(); }
  // Returns an index into entries, not a position in "MacroInfo". When an identifier is listed
  // twice, the first match wins.
  int Find(const std::string& id) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }
  bool NameTaken(std::string_view name) const {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& taken) { return SameName(taken, name); });
  }
  // entries and names from root.
  void Index() {
    entries.clear();
    names.clear();
    const Json::Value& list = json::Member(root, "MacroInfo");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      names.push_back(json::TextMember(list[i], "MacroName"));
      if (!UsableEntry(list[i])) continue;
      entries.push_back({names.back(), json::TextMember(list[i], "Guid"), static_cast<int>(i)});
    }
  }
};

MacroStore::MacroStore(fs::path folder) : folder_(std::move(folder)) {}

std::vector<std::string> MacroStore::Names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const MacroEntry& entry : entries_) names.push_back(entry.name);
  return names;
}

fs::path MacroStore::FileOf(const MacroEntry& entry) const {
  return FileOf(entry.id);
}

fs::path MacroStore::FileOf(const std::string& id) const {
  return folder_ / (id + std::string(kMacroExtension));
}

fs::path MacroStore::ListPath() const {
  return folder_ / kMacroListFile;
}

// The view is reset first, so nothing from an earlier read survives. Absent or empty lists give an
// empty document with no backup. Any other unusable state also gives an empty document, but marks
// it for a backup before the next write.
MacroOutcome MacroStore::ReadList(MacroListView& view) const {
  view = MacroListView();
  if (folder_.empty()) return Outcome(Code::Nothing);
  JsonDocument doc = ReadJsonDocument(ListPath());
  if (doc.state == JsonFileState::Unreadable) {
    // It may be fine: never replaced.
    return Problem(FileProblem::Kind::CannotRead, ListPath(), ReadErrorOf(doc));
  }
  const Json::Value& list = json::Member(doc.root, "MacroInfo");
  if (doc.state == JsonFileState::Ok && doc.root.isObject() && (list.isArray() || list.isNull())) {
    view.root = std::move(doc.root);
  } else if (doc.state != JsonFileState::Absent && doc.state != JsonFileState::Empty) {
    platform::DebugLine(kLog, std::string("macro list unusable (") + ToString(doc.state) +
                                  "): shown empty, kept aside before it is replaced");
    view.keepAside = true;
  }
  json::ArrayMember(view.root, "MacroInfo");
  view.Index();
  return Outcome(Code::Done);
}

// The backup is taken only once, before the damaged file is replaced. keepAside is cleared after a
// successful write so that a later write from the same view does not back up the good list.
MacroOutcome MacroStore::WriteList(MacroListView& view) const {
  if (view.keepAside && !KeepAsBackup(ListPath())) {
    return Problem(FileProblem::Kind::CannotSave, ListPath(), EIO);
  }
  int error = 0;
  if (!WriteJsonFile(ListPath(), view.root, &error)) {
    return Problem(FileProblem::Kind::CannotSave, ListPath(), error);
  }
  view.keepAside = false;
  return Outcome(Code::Done);
}

// The held entry is found again by its identifier rather than by position, so a list that another
// instance reordered or shortened still leads to the same macro.
int MacroStore::Locate(const MacroListView& view, int index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return -1;
  return view.Find(entries_[static_cast<size_t>(index)].id);
}

// The reload's result is reported only when it is CannotRead. A successful reload still answers
// Nothing, because the requested change was not made.
MacroOutcome MacroStore::Gone() {
  platform::DebugLine(kLog, "macro list changed under the panel: read again");
  MacroOutcome reloaded = Load();
  return reloaded.code == Code::CannotRead ? reloaded : Outcome(Code::Nothing);
}

void MacroStore::Adopt(const MacroListView& view) {
  entries_ = view.entries;
}

// MakeProfileId is asked again until the identifier is not listed in this view.
std::string MacroStore::NewId(const MacroListView& view) const {
  // A listed macro that has no file yet still owns its identifier.
  std::string id = MakeProfileId(folder_, kMacroExtension);
  while (view.Find(id) >= 0) id = MakeProfileId(folder_, kMacroExtension);
  return id;
}

// Entries are cleared before reading, so a failed read leaves the store with none.
MacroOutcome MacroStore::Load() {
  entries_.clear();
  MacroListView view;
  MacroOutcome read = ReadList(view);
  if (read.ok()) Adopt(view);
  return read;
}

// The name search starts at 1, and names are compared without regard to case: with "macro_1" and
// "MACRO_2" taken, the new name is "macro_3". entries_ changes only after a successful write.
// number is the position of the new element, which is the last one.
MacroOutcome MacroStore::Append(MacroListView& view, const std::string& id) {
  std::string name;
  for (int n = 1; name.empty() || view.NameTaken(name); ++n) name = "macro_" + std::to_string(n);
  Json::Value entry(Json::objectValue);
  entry["MacroName"] = name;
  entry["Guid"] = id;
  view.root["MacroInfo"].append(entry);
  MacroOutcome written = WriteList(view);
  if (!written.ok()) return written;
  view.Index();
  Adopt(view);
  written.number = static_cast<int>(view.Count()) - 1;
  return written;
}

MacroOutcome MacroStore::Add() {
  MacroListView view;
  MacroOutcome read = ReadList(view);
  if (!read.ok()) return read;
  // Unusable hidden entries count toward the limit too.
  if (view.Count() >= static_cast<Json::ArrayIndex>(kMaxMacros)) return Outcome(Code::Full);
  return Append(view, NewId(view));
}

// Only a missing file or a failed read is reported as CannotRead. A file that is too large or is
// not a regular file falls through to NotAMacro.
MacroOutcome MacroStore::Import(const fs::path& path) {
  const platform::FileContent content = platform::ReadWholeFile(path, kMaxMacroFileSize);
  using Status = platform::FileContent::Status;
  if (content.status == Status::Absent || content.status == Status::Failed) {
    // Perhaps a good macro that cannot be reached: say so.
    return Problem(FileProblem::Kind::CannotRead, path, ContentError(content));
  }
  Json::Value root;
  // Taken in only as this program writes macros: in UTF-8.
  if (content.status != Status::Ok || !ParseJsonText(content.bytes, root) ||
      !IsMacroDocument(root)) {
    return Outcome(Code::NotAMacro);
  }

  MacroListView view;
  MacroOutcome read = ReadList(view);
  if (!read.ok()) return read;
  if (view.Count() >= static_cast<Json::ArrayIndex>(kMaxMacros)) return Outcome(Code::Full);

  // The file first: the list never names a macro whose file is still to
  // come. It is taken as it is; its own name and identifier stay until the
  // next save.
  const std::string id = NewId(view);
  const fs::path file = FileOf(id);
  int error = 0;
  if (!platform::WriteFileAtomically(file, content.bytes, &error)) {
    return Problem(FileProblem::Kind::CannotSave, file, error);
  }
  MacroOutcome appended = Append(view, id);
  // When the list write fails, the macro file written above is removed again, so no orphan is
  // left. If that removal also fails, the outcome still reports the list write's problem.
  if (!appended.ok()) {
    int removeError = 0;
    if (!platform::RemoveFile(file, &removeError)) {
      platform::DebugLine(kLog, "a macro the list does not name stays: " + file.string());
    }
  }
  return appended;
}

MacroOutcome MacroStore::Delete(int index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return Outcome(Code::Nothing);
  MacroListView view;
  MacroOutcome read = ReadList(view);
  if (!read.ok()) return read;
  const int at = Locate(view, index);
  if (at < 0) return Gone();
  // A copy, because view.Index() rebuilds entries further down.
  const MacroEntry gone = view.entries[static_cast<size_t>(at)];

  Json::Value removed;
  // Removed by its position in "MacroInfo" (its number), which can differ from the position `at`
  // in entries when hidden elements come before it.
  if (!view.root["MacroInfo"].removeIndex(static_cast<Json::ArrayIndex>(gone.number), &removed)) {
    return Gone();
  }
  // The list first: a crash before the file is removed leaves a file no
  // list names, never a listed macro whose file another one takes.
  MacroOutcome written = WriteList(view);
  if (!written.ok()) return written;
  view.Index();
  Adopt(view);
  // Keys that held this number must be reset, and those above it lowered by one, through
  // FixMacroKeys and FixMacroKeysInProfiles.
  written.number = gone.number;

  // A damaged list may name the same file twice: it stays while listed.
  if (view.Find(gone.id) >= 0 || !IsSafeEffectName(gone.id)) return written;
  const fs::path file = FileOf(gone.id);
  int error = 0;
  if (!platform::RemoveFile(file, &error)) {
    // The outcome stays Done, since the list no longer names the macro; only the leftover file is
    // reported.
    written.problem = FileProblem{FileProblem::Kind::CannotSave, file, error != 0 ? error : EIO};
  }
  return written;
}

// Invalid UTF-8 is replaced before the blank test, so the test sees the name exactly as it will be
// stored.
MacroOutcome MacroStore::Rename(int index, const std::string& typed) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return Outcome(Code::Nothing);
  // Text that is not UTF-8 could not be read back from the list.
  const std::string name = SanitizeUtf8(typed);
  if (IsBlank(name)) return Outcome(Code::NameBlank);
  MacroListView view;
  MacroOutcome read = ReadList(view);
  if (!read.ok()) return read;
  const int at = Locate(view, index);
  if (at < 0) return Gone();
  // The entry's own current name counts as taken, so renaming a macro to its own name, even with a
  // case change only, answers NameTaken.
  if (view.NameTaken(name)) return Outcome(Code::NameTaken);

  const auto number = static_cast<Json::ArrayIndex>(view.entries[static_cast<size_t>(at)].number);
  view.root["MacroInfo"][number]["MacroName"] = name;
  MacroOutcome written = WriteList(view);
  if (!written.ok()) return written;
  view.Index();
  Adopt(view);
  return written;
}

// Uses the held entries without reading the list again, so the file is found by the identifier
// last loaded.
MacroOutcome MacroStore::ReadEvents(int index, std::vector<MacroEvent>& events) const {
  events.clear();
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return Outcome(Code::Nothing);
  const fs::path file = FileOf(entries_[static_cast<size_t>(index)]);
  MacroFileEvents read = ReadMacroFile(file);
  if (read.state == JsonFileState::Unreadable) {
    return Problem(FileProblem::Kind::CannotRead, file, read.error);
  }
  if (!read.usable()) return Outcome(Code::NotAMacro);
  events = std::move(read.events);
  return Outcome(Code::Done);
}

MacroOutcome MacroStore::SaveEvents(int index, const std::vector<MacroEvent>& events) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return Outcome(Code::Nothing);
  MacroListView view;
  MacroOutcome read = ReadList(view);
  if (!read.ok()) return read;
  const int at = Locate(view, index);
  if (at < 0) return Gone();
  const MacroEntry& entry = view.entries[static_cast<size_t>(at)];
  const fs::path file = FileOf(entry);

  // Read only to decide whether the present file must be backed up or left alone.
  const MacroFileEvents old = ReadMacroFile(file);
  if (old.state == JsonFileState::Unreadable) {
    // It may be fine: never written over.
    return Problem(FileProblem::Kind::CannotSave, file, old.error);
  }
  // Missing, empty and valid files are written over directly; only a damaged one is backed up
  // first.
  if (!old.usable() && !KeepAsBackup(file)) {
    return Problem(FileProblem::Kind::CannotSave, file, EIO);
  }

  Json::Value doc(Json::objectValue);
  doc["MacroName"] = entry.name;
  doc["Guid"] = entry.id;
  Json::Value& list = doc["Events"] = Json::Value(Json::arrayValue);
  for (const MacroEvent& event : events) list.append(EventObject(event));
  doc["Version"] = kMacroFileVersion;
  int error = 0;
  if (!WriteJsonFile(file, doc, &error)) return Problem(FileProblem::Kind::CannotSave, file, error);
  // Refreshes the held entries from the list just read, picking up any changes another instance
  // made to it.
  Adopt(view);
  return Outcome(Code::Done);
}

// The bytes are copied without being parsed. A missing file, a file that is too large or one that
// is not a regular file all answer CannotRead.
MacroOutcome MacroStore::Export(int index, const fs::path& path) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return Outcome(Code::Nothing);
  const fs::path source = FileOf(entries_[static_cast<size_t>(index)]);
  const platform::FileContent content = platform::ReadWholeFile(source, kMaxMacroFileSize);
  if (content.status != platform::FileContent::Status::Ok) {
    return Problem(FileProblem::Kind::CannotRead, source, ContentError(content));
  }
  int error = 0;
  if (!platform::WriteFileAtomically(path, content.bytes, &error)) {
    return Problem(FileProblem::Kind::CannotSave, path, error);
  }
  return Outcome(Code::Done);
}

// Absent and empty files come back in their own state with no events. A file that parses but lacks
// an "Events" array is reported as Invalid.
MacroFileEvents ReadMacroFile(const fs::path& file) {
  MacroFileEvents read;
  // Bytes that are not UTF-8 can only stand inside strings (names): they are
  // read as U+FFFD rather than losing every event of the file.
  const JsonDocument doc = ReadJsonDocument(file, TextBytes::Lenient);
  read.state = doc.state;
  if (doc.state == JsonFileState::Unreadable) read.error = ReadErrorOf(doc);
  if (doc.state != JsonFileState::Ok) return read;
  const Json::Value& root = doc.root;
  if (!IsMacroDocument(root)) {
    read.state = JsonFileState::Invalid;
    return read;
  }
  read.state = JsonFileState::Ok;
  const Json::Value& list = json::Member(root, "Events");
  read.events.reserve(list.size());
  for (const Json::Value& event : list) {
    if (event.isObject()) read.events.push_back(EventOf(event));
  }
  return read;
}

// Only the current half of each record is checked, never the defaults.
bool AnyKeyUsesMacro(const std::vector<KeyRecord>& records, int number) {
  return std::any_of(records.begin(), records.end(), [number](const KeyRecord& record) {
    return IsMacroAssignment(record.current) && record.current.p1 == number;
  });
}

// Trace with deleted = 2: a key holding 2 takes its defaults, a key holding 5 becomes 4, and a key
// holding 1 stays. Non-macro keys are untouched. A negative number changes nothing.
bool FixMacroKeys(std::vector<KeyRecord>& records, int deleted) {
  if (deleted < 0) return false;
  bool changed = false;
  for (KeyRecord& record : records) {
    if (!IsMacroAssignment(record.current)) continue;
    if (record.current.p1 == deleted) {
      record.current = record.defaults;
      changed = true;
    } else if (record.current.p1 > deleted) {
      --record.current.p1;
      changed = true;
    }
  }
  return changed;
}

ProfileKeysFixed FixMacroKeysInProfiles(const fs::path& folder, int deleted,
                                        std::string_view skipId) {
  ProfileKeysFixed fixed;
  // Without a folder or a valid number, nothing is read and the result is empty.
  if (folder.empty() || deleted < 0) return fixed;
  const fs::path listPath = folder / kProfileListFile;
  const JsonDocument list = ReadJsonDocument(listPath);
  // With no profile list there are no profiles to fix, so nothing is reported. A list that exists
  // but holds no "profilelist" array is reported once.
  if (list.state == JsonFileState::Absent) return fixed;
  const Json::Value& profiles = json::Member(list.root, "profilelist");
  if (!profiles.isArray()) {
    fixed.problems.push_back({FileProblem::Kind::CannotRead, listPath, ReadErrorOf(list)});
    return fixed;
  }

  // Once per profile: a list naming one twice must not move its keys twice.
  std::set<std::string> seen;
  for (const Json::Value& entry : profiles) {
    const Json::Value& idValue = json::Member(entry, "profileUUID");
    if (!idValue.isString() || !IsSafeEffectName(idValue.asString())) continue;
    const std::string id = idValue.asString();
    // The skipped profile is also left out of changed and problems.
    if (id == skipId || !seen.insert(id).second) continue;
    const fs::path file = ProfileFilePath(folder, id);

    CBasicProfiledata profile;
    profile.SetProfilePath(file);
    // The profile is its own default: a file without settings is left as
    // it is rather than seeded and written.
    profile.SetDefaultPath(file);
    (void)profile.Load(file);
    // A profile that failed to load gets the loader's own problem if it has one. Otherwise it is
    // reported as EBADMSG only when the file exists; a missing file is skipped silently.
    if (profile.GetLoadOutcome() != LoadOutcome::Loaded) {
      if (std::optional<FileProblem> problem = profile.TakeFileProblem()) {
        fixed.problems.push_back(*problem);
      } else if (platform::StampOf(file).exists) {
        fixed.problems.push_back({FileProblem::Kind::CannotRead, file, EBADMSG});
      }
      continue;
    }
    std::vector<KeyRecord> keys = profile.GetKeyList();
    // Profiles whose keys did not change are not written.
    if (!FixMacroKeys(keys, deleted)) continue;
    profile.SetKeyList(keys);
    // A failed save is reported with the profile's own problem, or EIO when it gives none, and the
    // profile is not listed as changed.
    if (!profile.Save()) {
      std::optional<FileProblem> problem = profile.TakeFileProblem();
      fixed.problems.push_back(problem ? *problem
                                       : FileProblem{FileProblem::Kind::CannotSave, file, EIO});
      continue;
    }
    fixed.changed.push_back(id);
  }
  return fixed;
}

}  // namespace orvik::settings
