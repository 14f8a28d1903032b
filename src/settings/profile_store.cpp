#include "settings/profile_store.h"

#include <json/value.h>

#include <cerrno>
#include <span>
#include <string_view>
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

using Code = ProfileOutcome::Code;

ProfileOutcome Outcome(Code code) {
  ProfileOutcome outcome;
  outcome.code = code;
  return outcome;
}

ProfileOutcome Problem(FileProblem::Kind kind, const fs::path& path, int error) {
  ProfileOutcome outcome;
  outcome.code = kind == FileProblem::Kind::CannotRead ? Code::CannotRead : Code::CannotSave;
  outcome.problem = FileProblem{kind, path, error != 0 ? error : EIO};
  return outcome;
}

// The change was made; a step after it could not be.
ProfileOutcome DoneBut(const fs::path& path, int error) {
  ProfileOutcome outcome = Problem(FileProblem::Kind::CannotSave, path, error);
  outcome.code = Code::Done;
  return outcome;
}

}  // namespace

// The list file as read for one operation: the document, its usable entries
// and where each of them is in "profilelist".
struct ProfileListView {
  Json::Value root;
  std::vector<ProfileEntry> entries;
  std::vector<Json::ArrayIndex> fileIndex;  // entries[i] is "profilelist"[fileIndex[i]]
  int listed = -1;                          // "profileselect" as an index into entries

  // Index into entries of the identifier; -1 when it is not listed.
  int Find(const std::string& id) const {
    if (id.empty()) return -1;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }
  bool NameTaken(std::string_view name, int except = -1) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (static_cast<int>(i) != except && SameName(entries[i].name, name)) return true;
    }
    return false;
  }
};

namespace {

// A profile is of the kind whose marks it holds most fully (the marks are
// what each kind's profiles must hold besides "LightInfo"; everything else a
// device adds when it first needs it, "CustomLightMode", "SystemStages" ...,
// so a profile without it is still its kind's). A mouse has keys too: a
// mouse profile is never taken for a keyboard's, and a profile that also
// holds the marks of a kind that needs more (or other things) is not taken.
using Marks = std::span<const char* const>;

bool Holds(const Json::Value& settings, const char* member) {
  // A null member reads like a missing one everywhere else, so here too.
  return !json::Member(settings, member).isNull();
}

bool HoldsAll(const Json::Value& settings, Marks members) {
  for (const char* member : members) {
    if (!Holds(settings, member)) return false;
  }
  return true;
}

// Whether every member of a is one of b.
bool IsSubset(Marks a, Marks b) {
  for (const char* member : a) {
    bool found = false;
    for (const char* other : b) found = found || std::string_view(member) == other;
    if (!found) return false;
  }
  return true;
}

bool UsableEntry(const Json::Value& entry) {
  if (!entry.isObject()) return false;
  const Json::Value& id = json::Member(entry, "profileUUID");
  return id.isString() && IsSafeEffectName(id.asString());
}

// The view of a list document; no entries when it is not a list.
ProfileListView ViewOf(Json::Value root) {
  ProfileListView view;
  view.root = std::move(root);
  const Json::Value& list = json::Member(view.root, "profilelist");
  if (!list.isArray()) return view;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    if (!UsableEntry(list[i])) continue;
    view.entries.push_back({WithoutHiddenControls(json::TextMember(list[i], "profilename")),
                            json::TextMember(list[i], "profileUUID")});
    view.fileIndex.push_back(i);
  }
  const int select = SelectedListIndex(view.root);
  for (size_t i = 0; i < view.fileIndex.size() && select >= 0; ++i) {
    if (view.fileIndex[i] == static_cast<Json::ArrayIndex>(select)) view.listed = static_cast<int>(i);
  }
  if (view.listed < 0 && !view.entries.empty()) view.listed = 0;
  return view;
}

// The default profile as a new profile starts: without a usable default, an
// object that only gets the two name members.
Json::Value DefaultProfile(const fs::path& path) {
  Json::Value profile = ReadJsonFile(path);
  if (!profile.isObject()) {
    platform::DebugLine(kLog, "no default profile in " + path.string() + "; a profile starts empty");
    profile = Json::Value(Json::objectValue);
  }
  return profile;
}

void Name(Json::Value& profile, const std::string& name, const std::string& id) {
  profile["profilename"] = name;
  profile["profileUUID"] = id;
}

// Whether value nests deeper than depth levels (a scalar is one level).
bool NestsDeeperThan(const Json::Value& value, int depth) {
  if (depth <= 0) return true;
  if (!value.isObject() && !value.isArray()) return false;
  for (const Json::Value& member : value) {
    if (NestsDeeperThan(member, depth - 1)) return true;
  }
  return false;
}

// "profile1", "profile2" ...: the first that no entry has.
std::string FreeNumberedName(const ProfileListView& view) {
  for (int n = 1;; ++n) {
    std::string name = std::string("profile") + std::to_string(n);
    if (!view.NameTaken(name)) return name;
  }
}

}  // namespace

bool IsProfileOfKind(const Json::Value& profile, kinds::DeviceKind kind) {
  const kinds::KindRegistration* own = kinds::FindKind(kind);
  if (own == nullptr) return false;
  const Json::Value& settings = json::Element(json::Member(profile, "Device"), 0);
  if (!settings.isObject() || !Holds(settings, "LightInfo")) return false;
  if (!HoldsAll(settings, own->profileMarks)) return false;
  for (const kinds::KindRegistration* other : kinds::kDeviceKinds) {
    if (IsSubset(other->profileMarks, own->profileMarks)) continue;
    if (HoldsAll(settings, other->profileMarks)) return false;
  }
  return true;
}

ProfileStore::ProfileStore(fs::path folder, fs::path defaultProfile, kinds::DeviceKind kind)
    : folder_(std::move(folder)), defaultProfile_(std::move(defaultProfile)), kind_(kind) {}

const ProfileEntry* ProfileStore::Current() const {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(selected_)];
}

fs::path ProfileStore::FileOf(const ProfileEntry& entry) const {
  return ProfileFilePath(folder_, entry.id);
}

fs::path ProfileStore::ListPath() const { return folder_ / kProfileListFile; }

bool ProfileStore::ReadList(ProfileListView& view) const {
  if (folder_.empty()) return false;
  JsonDocument doc = ReadJsonDocument(ListPath());
  if (doc.state != JsonFileState::Ok) return false;
  view = ViewOf(std::move(doc.root));
  return !view.entries.empty();
}

int ProfileStore::FindCurrent(const ProfileListView& view) const {
  const ProfileEntry* current = Current();
  return current != nullptr ? view.Find(current->id) : -1;
}

ProfileOutcome ProfileStore::Gone() {
  // The list no longer holds what is shown (another instance changed it, or
  // it was damaged): show the list as it is now and change nothing.
  platform::DebugLine(kLog, "profile list changed under the panel: read again");
  ProfileOutcome reloaded = Load();
  return reloaded.code == Code::CannotSave || reloaded.code == Code::CannotRead
             ? reloaded
             : Outcome(Code::Nothing);
}

ProfileOutcome ProfileStore::WriteList(const Json::Value& root) const {
  int error = 0;
  if (WriteJsonFile(ListPath(), root, &error)) return Outcome(Code::Done);
  return Problem(FileProblem::Kind::CannotSave, ListPath(), error);
}

void ProfileStore::Adopt(const ProfileListView& view, int selected) {
  entries_ = view.entries;
  selected_ = (selected >= 0 && static_cast<size_t>(selected) < entries_.size()) ? selected : -1;
}

ProfileOutcome ProfileStore::Load() {
  entries_.clear();
  selected_ = -1;
  if (folder_.empty()) return Outcome(Code::Nothing);
  const SelectedProfile made = EnsureProfileList(folder_, defaultProfile_);
  ProfileListView view;
  if (!made.problem && ReadList(view)) {
    Adopt(view, view.listed);
    return Outcome(Code::Done);
  }
  // The list could not be written: the one it was made from serves from
  // memory (the profile files, or the first profile chosen).
  Json::Value root = ProfileListFromFiles(folder_);
  if (root.isNull() && !made.id.empty()) {
    root["profilelist"].append(ProfileListEntry(made.id, made.name));
    root["profileselect"] = 0;
  }
  view = ViewOf(std::move(root));
  const int selected = view.Find(made.id);
  Adopt(view, selected >= 0 ? selected : view.listed);
  if (made.problem) return Problem(made.problem->kind, made.problem->path, made.problem->error);
  return Outcome(Code::Done);
}

ProfileOutcome ProfileStore::Select(int index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return Outcome(Code::Nothing);
  ProfileListView view;
  if (!ReadList(view)) return Gone();
  const int target = view.Find(entries_[static_cast<size_t>(index)].id);
  if (target < 0) return Gone();
  view.root["profileselect"] = view.fileIndex[static_cast<size_t>(target)];
  ProfileOutcome written = WriteList(view.root);
  if (!written.ok()) return written;
  Adopt(view, target);
  return written;
}

ProfileOutcome ProfileStore::Append(ProfileListView& view, const std::string& name, Json::Value profile,
                                    bool listAsSelected) {
  const std::string keep = entries_[static_cast<size_t>(selected_)].id;
  // A listed profile whose file is missing still owns its identifier.
  std::string id = MakeProfileId(folder_);
  while (view.Find(id) >= 0) id = MakeProfileId(folder_);
  Name(profile, name, id);

  // The file first: the list never names a profile without its file.
  const fs::path file = ProfileFilePath(folder_, id);
  int error = 0;
  if (!WriteJsonFile(file, profile, &error)) {
    return Problem(FileProblem::Kind::CannotSave, file, error);
  }
  Json::Value& list = view.root["profilelist"];
  list.append(ProfileListEntry(id, name));
  if (listAsSelected) view.root["profileselect"] = list.size() - 1;
  ProfileOutcome written = WriteList(view.root);
  if (!written.ok()) {
    int removeError = 0;
    if (!platform::RemoveFile(file, &removeError)) {
      platform::DebugLine(kLog, "a profile the list does not name stays: " + file.string());
    }
    return written;
  }
  const ProfileListView now = ViewOf(std::move(view.root));
  Adopt(now, now.Find(keep));
  return written;
}

ProfileOutcome ProfileStore::Add() {
  ProfileListView view;
  if (!ReadList(view) || FindCurrent(view) < 0) return Gone();
  if (view.entries.size() >= static_cast<size_t>(kMaxProfiles)) return Outcome(Code::Nothing);
  const std::string name = FreeNumberedName(view);
  return Append(view, name, DefaultProfile(defaultProfile_), true);
}

ProfileOutcome ProfileStore::Copy() {
  ProfileListView view;
  if (!ReadList(view)) return Gone();
  const int source = FindCurrent(view);
  if (source < 0) return Gone();
  const ProfileEntry& entry = view.entries[static_cast<size_t>(source)];
  const fs::path sourceFile = FileOf(entry);
  JsonDocument doc = ReadJsonDocument(sourceFile);
  if (doc.state != JsonFileState::Ok || !doc.root.isObject()) {
    return Problem(FileProblem::Kind::CannotRead, sourceFile, ReadErrorOf(doc));
  }
  std::string name = entry.name + " copy";
  while (view.NameTaken(name)) name += " copy";
  return Append(view, name, std::move(doc.root), false);
}

ProfileOutcome ProfileStore::Import(const fs::path& file) {
  JsonDocument doc = ReadJsonDocument(file);
  if (doc.state == JsonFileState::Absent || doc.state == JsonFileState::Unreadable) {
    // Perhaps a good profile that cannot be reached: say so.
    return Problem(FileProblem::Kind::CannotRead, file, ReadErrorOf(doc));
  }
  const Json::Value& root = doc.root;
  if (doc.state != JsonFileState::Ok || !root.isObject() ||
      !json::Member(root, "profilename").isString() ||
      !json::Member(root, "profileUUID").isString() || !json::Member(root, "Device").isArray()) {
    return Outcome(Code::NotAProfile);
  }
  // No profile nests this deep; the writer would make such a file too
  // large to be read back.
  if (NestsDeeperThan(root, kMaxProfileDepth)) return Outcome(Code::NotAProfile);
  if (!IsProfileOfKind(root, kind_)) return Outcome(Code::OtherKind);
  std::string name = WithoutHiddenControls(json::TextMember(root, "profilename"));
  if (CodePointCount(name) > kMaxProfileNameLength) return Outcome(Code::NameTooLong);

  ProfileListView view;
  if (!ReadList(view) || FindCurrent(view) < 0) return Gone();
  if (IsBlank(name)) name = FreeNumberedName(view);
  for (int n = 1; view.NameTaken(name); ++n) name += "(" + std::to_string(n) + ")";
  Json::Value profile = std::move(doc.root);
  Name(profile, name, MakeProfileId());
  // Taken as it will be written: one that could not be read back is not a
  // profile this program keeps.
  if (RenderJsonFile(profile).size() > kMaxProfileFileSize) return Outcome(Code::NotAProfile);
  return Append(view, name, std::move(profile), false);
}

ProfileOutcome ProfileStore::Delete() {
  if (Current() == nullptr) return Outcome(Code::Nothing);
  ProfileListView view;
  if (!ReadList(view)) return Gone();
  const int removed = FindCurrent(view);
  if (removed < 0) return Gone();
  if (view.entries.size() < 2) return Outcome(Code::Nothing);
  const std::string id = view.entries[static_cast<size_t>(removed)].id;

  Json::Value gone;
  if (!view.root["profilelist"].removeIndex(view.fileIndex[static_cast<size_t>(removed)], &gone)) {
    return Gone();
  }
  ProfileListView now = ViewOf(std::move(view.root));
  const int selected = removed > 0 ? removed - 1 : 0;
  now.root["profileselect"] = now.fileIndex[static_cast<size_t>(selected)];
  // The list first: a crash before the file is removed leaves a file no
  // list names, never a listed profile without its file.
  ProfileOutcome written = WriteList(now.root);
  if (!written.ok()) return written;
  Adopt(now, selected);

  // A damaged list may name the same file twice: it stays while listed.
  if (now.Find(id) >= 0 || !IsSafeEffectName(id)) return written;
  const fs::path file = ProfileFilePath(folder_, id);
  int error = 0;
  if (!platform::RemoveFile(file, &error)) return DoneBut(file, error);
  return written;
}

ProfileOutcome ResetProfileFile(const fs::path& folder, const fs::path& defaultProfile,
                                kinds::DeviceKind kind, const ProfileEntry& entry) {
  const fs::path file = ProfileFilePath(folder, entry.id);
  // Only a profile of the device's folder, named as the list names one.
  if (folder.empty() || !IsSafeEffectName(entry.id)) {
    return Problem(FileProblem::Kind::CannotSave, file, ENOENT);
  }
  Json::Value profile = DefaultProfile(defaultProfile);
  Name(profile, entry.name, entry.id);
  const kinds::KindRegistration* registration = kinds::FindKind(kind);
  if (registration != nullptr && !registration->resetKeeps.empty()) {
    // What the user made of the kind's own (a headset's equalizer presets)
    // outlives a reset.
    const JsonDocument current = ReadJsonDocument(file);
    if (current.state == JsonFileState::Unreadable) {
      return Problem(FileProblem::Kind::CannotRead, file, ReadErrorOf(current));
    }
    const Json::Value& from = json::Element(json::Member(current.root, "Device"), 0);
    Json::Value& devices = profile["Device"];
    if (devices.isArray() && devices.size() > 0 && devices[0].isObject()) {
      for (const char* member : registration->resetKeeps) {
        const Json::Value& kept = json::Member(from, member);
        if (!kept.isNull()) devices[0][member] = kept;
      }
    }
  }
  int error = 0;
  if (!WriteJsonFile(file, profile, &error)) {
    return Problem(FileProblem::Kind::CannotSave, file, error);
  }
  return Outcome(Code::Done);
}

ProfileOutcome NameProfileFile(const fs::path& file, const std::string& name) {
  // The file keeps the name too; one that cannot be read is left as it is
  // (the list is what names the profile), and the outcome says so.
  JsonDocument doc = ReadJsonDocument(file);
  if (doc.state != JsonFileState::Ok || !doc.root.isObject()) return DoneBut(file, ReadErrorOf(doc));
  doc.root["profilename"] = name;
  int error = 0;
  if (!WriteJsonFile(file, doc.root, &error)) return DoneBut(file, error);
  return Outcome(Code::Done);
}

ProfileOutcome ProfileStore::CheckReset(ProfileEntry* entry) {
  ProfileListView view;
  if (!ReadList(view)) return Gone();
  const int selected = FindCurrent(view);
  if (selected < 0) return Gone();
  if (entry != nullptr) *entry = view.entries[static_cast<size_t>(selected)];
  Adopt(view, selected);
  return Outcome(Code::Done);
}

ProfileOutcome ProfileStore::Reset() {
  ProfileEntry entry;
  const ProfileOutcome checked = CheckReset(&entry);
  if (!checked.ok()) return checked;
  return ResetProfileFile(folder_, defaultProfile_, kind_, entry);
}

ProfileOutcome ProfileStore::Export(const fs::path& file) const {
  const ProfileEntry* current = Current();
  if (current == nullptr) return Outcome(Code::Nothing);
  const fs::path source = FileOf(*current);
  const JsonDocument doc = ReadJsonDocument(source);
  if (doc.state != JsonFileState::Ok || !doc.root.isObject()) {
    return Problem(FileProblem::Kind::CannotRead, source, ReadErrorOf(doc));
  }
  int error = 0;
  if (!WriteJsonFile(file, doc.root, &error)) {
    return Problem(FileProblem::Kind::CannotSave, file, error);
  }
  return Outcome(Code::Done);
}

ProfileOutcome ProfileStore::RenameInList(const std::string& typed, ProfileEntry* renamed) {
  // Text that is not UTF-8 could not be read back from the list; control
  // and direction characters would hide what the name says.
  const std::string name = WithoutHiddenControls(typed);
  if (IsBlank(name)) return Outcome(Code::NameBlank);
  if (CodePointCount(name) > kMaxProfileNameLength) return Outcome(Code::NameTooLong);
  ProfileListView view;
  if (!ReadList(view)) return Gone();
  const int selected = FindCurrent(view);
  if (selected < 0) return Gone();
  if (view.NameTaken(name, selected)) return Outcome(Code::NameTaken);

  const std::string id = view.entries[static_cast<size_t>(selected)].id;
  view.root["profilelist"][view.fileIndex[static_cast<size_t>(selected)]]["profilename"] = name;
  ProfileOutcome written = WriteList(view.root);
  if (!written.ok()) return written;
  const ProfileListView now = ViewOf(std::move(view.root));
  Adopt(now, selected);
  if (renamed != nullptr) *renamed = ProfileEntry{name, id};
  return written;
}

ProfileOutcome ProfileStore::Rename(const std::string& typed) {
  ProfileEntry renamed;
  const ProfileOutcome written = RenameInList(typed, &renamed);
  if (!written.ok()) return written;
  return NameProfileFile(ProfileFilePath(folder_, renamed.id), renamed.name);
}

}  // namespace orvik::settings
