// The profiles of one device as its profile panel shows and edits them: the
// list file "ProfileList.ini" (JSON despite the name, see profile_list.h)
// and the profile files (identifier + ".Json") in the device's data folder.
//
// The list file, not what is held here, is the reference between
// operations: every operation that changes it reads it again first and
// writes it at its end. Every file is written atomically, and in an order
// that never leaves a list entry without its profile file: a new profile's
// file is written before the list names it, and a deleted profile's file is
// removed after the list no longer names it (a crash in between leaves an
// unlisted file behind, never a listed profile without its file). An
// operation whose write fails changes nothing the user can see: the entries
// held here stay as they were and the outcome says which file and why. Only
// a step after the list is written (Delete's removal of the file, Rename's
// name in the profile file) fails without undoing the change: the outcome
// is Done and carries the problem.
//
// Entries of the list file that cannot be used (not an object, no
// "profileUUID", or one that is not a plain file name) are not shown and are
// kept in the file as they are; entry i of Entries() is the i-th usable
// entry. Names are compared without regard to the case of ASCII letters.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kinds/device_kinds.h"
#include "settings/json_file.h"

namespace orvik::settings {

// Most profiles Add makes (copy and import are not limited).
inline constexpr int kMaxProfiles = 50;
// Longest profile name taken, in characters.
inline constexpr size_t kMaxProfileNameLength = 128;
// Deepest nesting of an imported profile (its own sections nest about 7
// levels deep).
inline constexpr int kMaxProfileDepth = 32;

struct ProfileEntry {
  std::string name;  // "profilename", as shown (UTF-8)
  std::string id;    // "profileUUID"; the profile file is id + ".Json"
};

struct ProfileOutcome {
  enum class Code {
    Done,          // the operation changed what it should
    Nothing,       // a rule left everything as it was, nothing to tell
                   // (a 51st profile, deleting the last one, no selection)
    NameBlank,     // Rename: the name is empty or only white space
    NameTaken,     // Rename: another profile has that name
    NotAProfile,   // Import: not JSON in UTF-8, larger than a profile can
                   // be (also once written), nested deeper than
                   // kMaxProfileDepth, not an object, or without
                   // "profilename" and "profileUUID" strings or a "Device"
                   // array
    NameTooLong,   // Import, Rename: a name longer than kMaxProfileNameLength
    OtherKind,     // Import: a profile of another kind of device
    CannotRead,    // a file that must be read could not be (problem says which)
    CannotSave,    // a file could not be written or removed (problem says which)
  };
  Code code = Code::Done;
  // CannotRead, CannotSave; also Done when the change was made but a step
  // after it failed (Delete: the file could not be removed; Rename: the
  // profile file could not be read or written to take the name).
  std::optional<FileProblem> problem;
  bool ok() const { return code == Code::Done; }
};

// Whether a profile (the whole document of a profile file) belongs to a
// device of the given kind (a mouse through its receiver is a mouse):
// "Device"[0] is an object holding "LightInfo" and the marks of the kind's
// profiles (its registration's profileMarks: "KeyList" a keyboard, "KeyList"
// and "DPIStages" a mouse, "EQHzValueInfo" a headset, nothing more a mouse
// pad), and not all the marks of a kind that needs more or other members.
// Sections a device makes when it first needs them do not count. False for
// a kind without a registration.
bool IsProfileOfKind(const Json::Value& profile, kinds::DeviceKind kind);

// The writes of a profile file that Reset and Rename make, apart from the
// list, for the one who writes the file of a profile a device may be using
// (its driver, in turn with its own saves of that file).
//
// The profile file of entry in folder replaced by the default profile with
// the entry's name and identifier. What the kind's registration names in
// resetKeeps is kept from the old file (a headset keeps its own equalizer
// presets "CustomEQNameInfo" and "CustomEQHzValueInfo"; when its file exists
// but cannot be read, CannotRead and nothing is written).
// Done, or CannotRead / CannotSave with the problem.
ProfileOutcome ResetProfileFile(const std::filesystem::path& folder,
                                const std::filesystem::path& defaultProfile,
                                kinds::DeviceKind kind, const ProfileEntry& entry);
// "profilename" of the profile file set to name, everything else kept.
// Done; also Done, with the file as the problem, when it could not be read
// or written (it then keeps its old name).
ProfileOutcome NameProfileFile(const std::filesystem::path& file, const std::string& name);

// What one operation read of the list file (profile_store.cpp).
struct ProfileListView;

class ProfileStore {
 public:
  // folder: the device's data folder; defaultProfile: the kind's shipped
  // default profile (what every new or reset profile starts from).
  ProfileStore(std::filesystem::path folder, std::filesystem::path defaultProfile,
               kinds::DeviceKind kind);

  // Reads the list (a missing, damaged or empty one is made as
  // EnsureProfileList does, with "profile1" seeded from the default
  // profile); the selection is SelectedListIndex's. Entries() and
  // Selected() then show it. Names are shown without hidden controls
  // (WithoutHiddenControls). The outcome is Done, CannotSave when a list
  // that had to be made could not be written, or CannotRead when the list
  // exists but cannot be read (it is left alone; the entries are then held
  // in memory and every change is refused the same way); Nothing without a
  // folder.
  ProfileOutcome Load();

  const std::vector<ProfileEntry>& Entries() const { return entries_; }
  // Index into Entries() of the selected profile; -1 when there is none.
  int Selected() const { return selected_; }
  // The selected entry; null when there is none.
  const ProfileEntry* Current() const;
  const std::filesystem::path& Folder() const { return folder_; }
  kinds::DeviceKind Kind() const { return kind_; }
  // The profile file of an entry.
  std::filesystem::path FileOf(const ProfileEntry& entry) const;

  // The operations below that change the list find the selected profile
  // (Select: the chosen one) in the list file by its identifier; when the
  // file no longer has it (another instance removed it, or the list was
  // damaged) the list is loaded again, nothing changes and the outcome is
  // Nothing (CannotSave when the list had to be made and could not be
  // written).

  // Selects entry index and writes it as "profileselect".
  ProfileOutcome Select(int index);
  // A new profile "profileN" (the smallest N whose name is free) from the
  // default profile, appended; the selection stays, the list file's
  // "profileselect" names the new profile (the next start opens it).
  // Nothing when kMaxProfiles profiles exist.
  ProfileOutcome Add();
  // Removes the selected profile: the list is written first, then its file
  // removed. The selection moves to the entry before it (the first when the
  // first was removed). Nothing while fewer than two profiles exist. When
  // the list was written but the file could not be removed, the profile is
  // gone all the same: Done, with the file as the problem.
  ProfileOutcome Delete();
  // A copy of the selected profile named "<name> copy" (" copy" appended
  // again while the name is taken), appended; the selection stays.
  // CannotRead when the selected profile's file cannot be read or is not a
  // JSON object (nothing is made).
  ProfileOutcome Copy();
  // The selected profile's file replaced by the default profile with the
  // selected entry's name and identifier (a headset keeps its own
  // equalizer presets "CustomEQNameInfo" and "CustomEQHzValueInfo"; when
  // its file exists but cannot be read, CannotRead and nothing is written).
  ProfileOutcome Reset();
  // Reset without the write: the selected profile found in the list file
  // (the outcome as Reset's when it is not), and its entry in *entry for
  // ResetProfileFile.
  ProfileOutcome CheckReset(ProfileEntry* entry);
  // A profile file of this kind taken in under a new identifier, named by
  // its "profilename" without hidden controls ("(1)", "(2)" ... appended
  // while the name is taken), appended; everything else in it is kept.
  // Checked before anything changes. The selection stays. CannotRead when
  // the file is missing or cannot be read (permissions, I/O); NameTooLong;
  // a blank "profilename" is replaced by the next free "profileN".
  ProfileOutcome Import(const std::filesystem::path& file);
  // The selected profile's file written to file (styled, atomically).
  // CannotRead when that file cannot be read or holds no JSON object
  // (nothing is written). The size limit of a written file follows its
  // name (see JsonFileLimit): give it the ".json" extension.
  ProfileOutcome Export(const std::filesystem::path& file) const;
  // The selected profile's name, in the list and in its file; stored as
  // typed (white space kept; bytes that are not UTF-8 become U+FFFD; hidden
  // controls are dropped). NameBlank (empty or only ASCII white space),
  // NameTooLong, NameTaken (another entry has it, in any letter case; its
  // own name in another case is fine). The list is written first; a profile
  // file that cannot be read keeps its old name, and one that cannot be
  // written does too (Done, with the file as the problem).
  ProfileOutcome Rename(const std::string& name);
  // Rename's change of the list alone: the outcome as Rename's up to the
  // list's write, and on Done the renamed entry (its name as stored) in
  // *renamed, for NameProfileFile.
  ProfileOutcome RenameInList(const std::string& name, ProfileEntry* renamed);

 private:
  std::filesystem::path ListPath() const;
  // Reads the list file; false when it cannot be read or has no usable entry.
  bool ReadList(ProfileListView& view) const;
  // Index in view of the selected entry; -1 when it is not there.
  int FindCurrent(const ProfileListView& view) const;
  // The list changed under the store: loaded again.
  ProfileOutcome Gone();
  ProfileOutcome WriteList(const Json::Value& root) const;
  // Entries() and Selected() from a list that was written.
  void Adopt(const ProfileListView& view, int selected);
  // Writes profile (named name, a new identifier) as a new profile file,
  // then the list with it appended (as "profileselect" when listAsSelected).
  ProfileOutcome Append(ProfileListView& view, const std::string& name, Json::Value profile,
                        bool listAsSelected);

  std::filesystem::path folder_;
  std::filesystem::path defaultProfile_;
  kinds::DeviceKind kind_ = kinds::DeviceKind::Keyboard;
  std::vector<ProfileEntry> entries_;
  int selected_ = -1;
};

}  // namespace orvik::settings
