#include "settings/profile_list.h"

#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "settings/data_paths.h"
#include "settings/json_access.h"
#include "settings/json_file.h"
#include "settings/profile_data.h"

namespace orvik::settings {
namespace fs = std::filesystem;
namespace {

bool UsableEntry(const Json::Value& entry) {
  if (!entry.isObject()) return false;
  const Json::Value& id = json::Member(entry, "profileUUID");
  return id.isString() && IsSafeEffectName(id.asString());
}

SelectedProfile Selected(const Json::Value& list, Json::ArrayIndex index) {
  const Json::Value& entry = list[index];
  SelectedProfile selected;
  selected.id = json::TextMember(entry, "profileUUID");
  selected.name = json::TextMember(entry, "profilename");
  selected.index = static_cast<int>(index);
  return selected;
}

}  // namespace

int SelectedListIndex(const Json::Value& root) {
  const Json::Value& list = json::Member(root, "profilelist");
  if (!list.isArray()) return -1;
  const int count = static_cast<int>(std::min<Json::ArrayIndex>(list.size(), kMaxListEntries));
  if (count == 0) return -1;
  const Json::Value& value = json::Member(root, "profileselect");
  const int select = value.isNumeric() ? json::ToInt(value) : 0;
  if (select >= count || (value.isNumeric() && value.asDouble() >= count)) {
    for (int i = count - 1; i >= 0; --i) {
      if (UsableEntry(list[static_cast<Json::ArrayIndex>(i)])) return i;
    }
    return -1;
  }
  if (select >= 0 && UsableEntry(list[static_cast<Json::ArrayIndex>(select)])) return select;
  for (int i = 0; i < count; ++i) {
    if (UsableEntry(list[static_cast<Json::ArrayIndex>(i)])) return i;
  }
  return -1;
}

Json::Value ProfileListEntry(const std::string& id, const std::string& name) {
  Json::Value entry(Json::objectValue);
  entry["profilename"] = name;
  entry["profileUUID"] = id;
  entry["profileislink"] = 0;
  entry["profilelinkmame"] = "";
  return entry;
}

Json::Value ProfileListFromFiles(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> found;  // id, name
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Json::Value();
  for (const fs::directory_iterator end; it != end && found.size() < kMaxListEntries;
       it.increment(ec)) {
    if (ec) break;
    const fs::path file = it->path();
    std::error_code kindError;
    if (!fs::is_regular_file(fs::symlink_status(file, kindError))) continue;
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string id = file.stem().string();
    if (extension != ".json" || !IsSafeEffectName(id)) continue;
    const JsonDocument doc = ReadJsonDocument(file);
    if (doc.state != JsonFileState::Ok || !json::Member(doc.root, "Device").isArray()) continue;
    std::string name = json::TextMember(doc.root, "profilename");
    found.emplace_back(id, name.empty() ? id : name);
  }
  if (found.empty()) return Json::Value();
  std::sort(found.begin(), found.end());
  Json::Value root(Json::objectValue);
  Json::Value& list = root["profilelist"];
  list = Json::Value(Json::arrayValue);
  for (const auto& [id, name] : found) list.append(ProfileListEntry(id, name));
  root["profileselect"] = 0;
  return root;
}

SelectedProfile EnsureProfileList(const fs::path& folder, const fs::path& defaultProfile) {
  if (folder.empty()) return {};
  const fs::path listPath = folder / kProfileListFile;
  const JsonDocument doc = ReadJsonDocument(listPath);
  const int select = SelectedListIndex(doc.root);
  if (select >= 0) return Selected(doc.root["profilelist"], static_cast<Json::ArrayIndex>(select));

  if (doc.state == JsonFileState::Unreadable) {
    // It may hold the user's list and become readable again: it stays as it
    // is, nothing is written beside it, and the profiles in the folder serve
    // from memory meanwhile.
    platform::DebugLine(platform::LogCategory::Devices,
                        "cannot read " + listPath.string() + "; it is left as it is");
    Json::Value found = ProfileListFromFiles(folder);
    SelectedProfile selected;
    if (found.isNull()) {
      selected.id = MakeProfileId(folder);
      selected.name = kFirstProfileName;
      selected.index = 0;
    } else {
      selected = Selected(found["profilelist"], 0);
    }
    selected.problem = FileProblem{FileProblem::Kind::CannotRead, listPath,
                                   doc.error != 0 ? doc.error : EIO};
    return selected;
  }

  // No usable list. The user's profiles are the files in the folder: the
  // list is made again from them, so none is cut off.
  Json::Value root = ProfileListFromFiles(folder);
  const bool rebuilt = !root.isNull();
  if (rebuilt) {
    platform::DebugLine(platform::LogCategory::Devices,
                        "profile list made again from the profile files in " + folder.string());
  } else {
    root = Json::Value(Json::objectValue);
    root["profilelist"].append(ProfileListEntry(MakeProfileId(folder), kFirstProfileName));
    root["profileselect"] = 0;
  }
  SelectedProfile selected = Selected(root["profilelist"], 0);

  // A first profile's file is written before the list names it, so that a
  // list never names a profile without its file (a crash in between leaves
  // an unlisted file, which the next start lists again).
  const fs::path seeded = rebuilt ? fs::path() : ProfileFilePath(folder, selected.id);
  if (!rebuilt) {
    Json::Value profile = ReadJsonFile(defaultProfile);
    if (!profile.isObject()) profile = Json::Value(Json::objectValue);
    profile["profilename"] = selected.name;
    profile["profileUUID"] = selected.id;
    int error = 0;
    if (!WriteJsonFile(seeded, profile, &error)) {
      // No list names a profile that has no file: the first profile serves
      // from memory, and nothing is written until its file can be.
      selected.problem = FileProblem{FileProblem::Kind::CannotSave, seeded, error != 0 ? error : EIO};
      return selected;
    }
  }

  // What is there now is kept aside first (a damaged, unreadable or
  // unusable list, or a folder or pipe in its place).
  const bool nothingThere = doc.state == JsonFileState::Absent ||
                            doc.state == JsonFileState::Empty ||
                            (doc.state == JsonFileState::Ok && doc.root.isNull());
  int error = 0;
  if (!nothingThere && !KeepAsBackup(listPath)) {
    error = doc.error != 0 ? doc.error : EIO;
  } else if (!WriteJsonFile(listPath, root, &error)) {
    if (error == 0) error = EIO;
  }
  if (error != 0) {
    // The list found serves from memory; the profile made for it goes
    // again, so that a list that cannot be written leaves no new files.
    if (!seeded.empty()) (void)platform::RemoveFile(seeded);
    selected.problem = FileProblem{FileProblem::Kind::CannotSave, listPath, error};
    return selected;
  }
  return selected;
}

}  // namespace orvik::settings
