// The list of a device's profiles, "ProfileList.ini" in its data folder
// (JSON despite the name): {"profilelist": [{"profilename", "profileUUID",
// "profileislink", "profilelinkmame"}...], "profileselect": index}.
//
// Here is what a device needs when its page is built: the selected profile,
// with a first profile created when the list is missing or empty. The
// profile panel edits the list through the same file.
#pragma once

#include <filesystem>
#include <string>

namespace orvik::settings {

inline constexpr const char* kProfileListFile = "ProfileList.ini";
inline constexpr const char* kFirstProfileName = "profile1";

struct SelectedProfile {
  std::string id;    // "profileUUID"; the profile file is id + ".Json"
  std::string name;  // "profilename"
  int index = -1;    // position in "profilelist"
};

// Reads the list of folder. When it is missing, unreadable or holds no
// usable entry, a fresh list with one profile "profile1" (a new identifier)
// is written and that profile's file is seeded from the default profile with
// the two name members set; a list file that could not be parsed is kept as
// a backup first (and left alone when that fails). A "profileselect"
// outside the list selects the first usable entry; entries without a
// "profileUUID" that names a plain file are skipped. Returns the selected
// profile; an empty id when nothing could be read or created.
SelectedProfile EnsureProfileList(const std::filesystem::path& folder,
                                  const std::filesystem::path& defaultProfile);

}  // namespace orvik::settings
