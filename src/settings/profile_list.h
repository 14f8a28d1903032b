// The list of a device's profiles, "ProfileList.ini" in its data folder
// (JSON despite the name): {"profilelist": [{"profilename", "profileUUID",
// "profileislink", "profilelinkmame"}...], "profileselect": index}.
//
// Here is what a device needs when its page is built: the selected profile,
// with a first profile created when the list is missing or empty. The
// profile panel edits the list through the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "settings/json_file.h"

namespace orvik::settings {

inline constexpr const char* kProfileListFile = "ProfileList.ini";
inline constexpr const char* kFirstProfileName = "profile1";

struct SelectedProfile {
  std::string id;    // "profileUUID"; the profile file is id + ".Json"
  std::string name;  // "profilename"
  int index = -1;    // position in "profilelist"
  // The list could not be written (the selection then lives in memory).
  std::optional<FileProblem> problem;
};

// Reads the list of folder. The selection is SelectedListIndex's; entries
// without a "profileUUID" that names a plain file are skipped. A list that
// exists but cannot be read (permissions, I/O errors) may be fine: it is left
// as it is, the profile files of the folder serve from memory (the first
// selected; nothing is written) and problem says CannotRead. When the list is
// missing, damaged (not JSON, too large, a folder or pipe where it belongs)
// or holds no usable entry,
// it is made again from the profile files in the folder, named by their
// "profilename" members, so that no profile of the user's is lost; only
// when there are none is a first profile "profile1" (a new identifier)
// created, its file seeded from the default profile before the list names
// it. The old list is kept as a backup first; when that fails, or the first
// profile's file or the new list cannot be written, nothing new stays on
// disk, the list found is used from memory and problem says why. Returns the selected
// profile; an empty id when there is no folder.
SelectedProfile EnsureProfileList(const std::filesystem::path& folder,
                                  const std::filesystem::path& defaultProfile);

// The index in "profilelist" of the entry a list document selects:
// "profileselect" clamped to the list (below it the first usable entry,
// beyond it the last usable one); an entry in range that cannot be used
// selects the first usable one. -1 when no entry is usable.
int SelectedListIndex(const Json::Value& root);

// An entry of "profilelist": the name and identifier, "profileislink" 0 and
// an empty "profilelinkmame", as every entry of the file carries them.
Json::Value ProfileListEntry(const std::string& id, const std::string& name);

// The list made from the profile files of folder: one entry per file
// "<identifier>.Json" (any letter case) that holds a profile ("Device" is an
// array), in identifier order (the identifiers are creation times), named by
// its "profilename" (the identifier when it has none); "profileselect" 0.
// At most kMaxListEntries entries. Null when there is no such file.
Json::Value ProfileListFromFiles(const std::filesystem::path& folder);

}  // namespace orvik::settings
