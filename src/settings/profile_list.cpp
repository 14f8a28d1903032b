#include "settings/profile_list.h"

#include <json/value.h>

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
  return {json::TextMember(entry, "profileUUID"), json::TextMember(entry, "profilename"),
          static_cast<int>(index)};
}

}  // namespace

SelectedProfile EnsureProfileList(const fs::path& folder, const fs::path& defaultProfile) {
  if (folder.empty()) return {};
  const fs::path listPath = folder / kProfileListFile;
  const JsonDocument doc = ReadJsonDocument(listPath);
  const Json::Value& list = json::Member(doc.root, "profilelist");
  if (list.isArray()) {
    const int select = json::IntMember(doc.root, "profileselect");
    if (select >= 0 && static_cast<Json::ArrayIndex>(select) < list.size() &&
        UsableEntry(list[static_cast<Json::ArrayIndex>(select)])) {
      return Selected(list, static_cast<Json::ArrayIndex>(select));
    }
    for (Json::ArrayIndex i = 0; i < list.size() && i < kMaxListEntries; ++i) {
      if (UsableEntry(list[i])) return Selected(list, i);
    }
  }

  // No usable list: start one, keeping what could not be read.
  if (doc.state == JsonFileState::Unreadable) return {};
  if (doc.state == JsonFileState::Invalid || (doc.state == JsonFileState::Ok && !doc.root.isNull())) {
    if (!KeepAsBackup(listPath)) return {};
  }
  SelectedProfile first{MakeProfileId(folder), kFirstProfileName, 0};
  Json::Value root(Json::objectValue);
  Json::Value entry(Json::objectValue);
  entry["profilename"] = first.name;
  entry["profileUUID"] = first.id;
  entry["profileislink"] = 0;
  entry["profilelinkmame"] = "";
  root["profilelist"].append(entry);
  root["profileselect"] = 0;
  if (!WriteJsonFile(listPath, root)) return {};

  Json::Value profile = ReadJsonFile(defaultProfile);
  if (!profile.isObject()) profile = Json::Value(Json::objectValue);
  profile["profilename"] = first.name;
  profile["profileUUID"] = first.id;
  // A failed write leaves no file; loading the profile then seeds it again.
  (void)WriteJsonFile(ProfileFilePath(folder, first.id), profile);
  return first;
}

}  // namespace orvik::settings
