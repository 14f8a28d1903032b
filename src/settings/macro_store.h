// The macros of a keyboard or mouse as the macro panel shows and edits them:
// the list file "macro.config" and one macro file (identifier + ".mac") per
// macro, both in the device's data folder.
//
//   macro.config: {"MacroInfo": [{"MacroName": name, "Guid": identifier}...]}
//   <Guid>.mac:   {"MacroName", "Guid", "Events": [event...], "Version": 64}
//   event:        {"Type": kind, "Button": key, button or distance,
//                  "Action": "down" or "up", "Delay": decimal milliseconds}
//
// A macro's place in "MacroInfo" is its number: a key assigned to a macro
// holds that number (KeyAssignmentEntry p1 with type kMacroKeyType or
// kMacroRepeatKeyType), and the keyboard receives the macros in that order.
// Deleting a macro renumbers every macro after it, so the keys of every
// profile of the folder are fixed up after a delete (FixMacroKeysInProfiles).
//
// The list file, not what is held here, is the reference between
// operations: every operation that changes it reads it again first and
// writes it at its end. Every file is written atomically, in an order that
// never leaves a list entry naming a file that another operation made for
// something else: an imported macro's file is written before the list names
// it, a deleted macro's file is removed after the list no longer names it.
// A new macro has no file until its first save (a missing file is a macro
// without events). An operation whose write fails changes nothing the user
// can see: the entries held here stay as they were and the outcome says
// which file and why. Only Delete's removal of the macro file comes after
// the change: when it fails the outcome is Done and carries the problem.
//
// A missing list is an empty one. A damaged list (not JSON, too large, not
// the layout above) is shown as empty too and kept as a backup (KeepAsBackup)
// before the first write replaces it. A list that exists but cannot be read
// (permissions, I/O) is never written over: operations that would change it
// answer CannotRead.
//
// Entries of "MacroInfo" whose "Guid" is not a plain file name (or not a
// string, or that are not objects) are not shown and are kept in the file as
// they are; they still hold their macro numbers and their names, and count
// towards kMaxMacros. Names are compared without regard to the case of ASCII
// letters.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/json_file.h"
#include "settings/profile_records.h"

namespace orvik::settings {

inline constexpr const char* kMacroListFile = "macro.config";
inline constexpr std::string_view kMacroExtension = ".mac";
// Most macros a list holds (Add and Import make no more).
inline constexpr int kMaxMacros = 50;
// Most events recording and the editor's insertions make a macro hold. A
// macro file may hold more (another program or an older install wrote it):
// every event of it is read, shown and saved again.
inline constexpr size_t kMaxMacroEvents = 3000;
// Longest wait after an event, in milliseconds.
inline constexpr int kMaxMacroDelay = 65535;
// Longest pointer move of one event, in counts.
inline constexpr int kMaxPointerMove = 255;
// "Version" of every macro file written.
inline constexpr int kMacroFileVersion = 64;

// Key assignment types that run a macro; p1 is the macro number.
inline constexpr uint8_t kMacroKeyType = 0x70;
inline constexpr uint8_t kMacroRepeatKeyType = 0x71;

// Event kinds ("Type").
namespace macro_event {
inline constexpr int kMouseButton = 1;  // "Button": 1 left, 2 right, 4 middle, 8 back, 16 forward
inline constexpr int kMoveX = 4;        // "Button": distance; down moves left, up right
inline constexpr int kMoveY = 5;        // "Button": distance; down moves up, up down
inline constexpr int kModifier = 9;     // "Button": modifier code of the key table
inline constexpr int kKey = 10;         // "Button": key code of the key table
}  // namespace macro_event

// One element of "Events". Kinds 2 and 3 (and any other) are kept as they
// are stored.
struct MacroEvent {
  int type = 0;       // "Type", see macro_event
  int button = 0;     // "Button"
  bool down = false;  // "Action" is "down"; any other value is a release
  int delay = 0;      // "Delay": milliseconds to wait after the event (0..kMaxMacroDelay
                      // when read; a save clamps it)
  friend bool operator==(const MacroEvent&, const MacroEvent&) = default;
};

// A delay as the user types it or a file holds it, as text: optional white
// space and sign, then decimal digits (anything after them is ignored).
// Negative values and text without digits are 0; values above
// kMaxMacroDelay are kMaxMacroDelay.
int ParseMacroDelay(std::string_view text);
// "Delay" of an event: decimal text as above, or a number (truncated and
// clamped the same way); anything else is 0.
int MacroDelayOf(const Json::Value& delay);

struct MacroEntry {
  std::string name;  // "MacroName", as shown (UTF-8)
  std::string id;    // "Guid"; the macro file is id + ".mac"
  int number = -1;   // place in "MacroInfo": what keys assigned to it hold
  friend bool operator==(const MacroEntry&, const MacroEntry&) = default;
};

struct MacroOutcome {
  enum class Code {
    Done,        // the operation changed (or read) what it should
    Nothing,     // nothing to do: no such entry, or the list changed under
                 // the store (it is then loaded again)
    NameBlank,   // Rename: the name is empty or only white space
    NameTaken,   // Rename: an entry has that name (its own included)
    Full,        // Add, Import: kMaxMacros macros exist
    NotAMacro,   // Import: not JSON, larger than a macro file can
                 // be, or without an "Events" array; ReadEvents: the
                 // macro file is damaged (no events read)
    CannotRead,  // a file that must be read could not be (problem says which)
    CannotSave,  // a file could not be written or removed (problem says which)
  };
  Code code = Code::Done;
  // CannotRead, CannotSave; also Done when Delete's removal of the macro
  // file failed after the list was written.
  std::optional<FileProblem> problem;
  // Done: Add and Import, the new macro's number; Delete, the number the
  // deleted macro had (the one to give FixMacroKeys and
  // FixMacroKeysInProfiles).
  int number = -1;
  bool ok() const { return code == Code::Done; }
};

// What one operation read of the list file (macro_store.cpp).
struct MacroListView;

class MacroStore {
 public:
  explicit MacroStore(std::filesystem::path folder);

  // Reads the list. Done (a missing or damaged list is an empty one);
  // CannotRead when it exists but cannot be read (no entries); Nothing
  // without a folder.
  MacroOutcome Load();

  const std::vector<MacroEntry>& Entries() const { return entries_; }
  // The names of Entries(), in order.
  std::vector<std::string> Names() const;
  const std::filesystem::path& Folder() const { return folder_; }
  // The macro file of an entry.
  std::filesystem::path FileOf(const MacroEntry& entry) const;

  // The operations below take an index into Entries() and find that entry in
  // the list file by its identifier; when the file no longer has it (another
  // instance removed it) the list is loaded again, nothing changes and the
  // outcome is Nothing. An index outside Entries() is Nothing too.

  // A new macro "macro_N" (the smallest N from 1 whose name no entry has),
  // appended, without a file. Full when kMaxMacros exist.
  MacroOutcome Add();
  // Removes the macro: the list is written first, then its file removed
  // (kept while another entry still names it). Fix the key assignments up
  // afterwards, with the outcome's number.
  MacroOutcome Delete(int index);
  // The macro's name in the list, stored as typed (white space kept; bytes
  // that are not UTF-8 become U+FFFD). NameBlank (empty or only ASCII white
  // space), NameTaken (any entry has it in any letter case, the renamed one
  // included). The macro file keeps its old "MacroName" until the next save.
  MacroOutcome Rename(int index, const std::string& name);

  // The events of the macro's file, in order (elements of "Events" that are
  // not objects are left out). Done with no events when the file is missing
  // or empty (a new macro); NotAMacro when it is damaged; CannotRead when it
  // cannot be read.
  MacroOutcome ReadEvents(int index, std::vector<MacroEvent>& events) const;
  // Writes the macro's file with these events, all of them, its listed name
  // and identifier. Delays are clamped to 0..kMaxMacroDelay and written as
  // decimal text; pointer moves to 0..kMaxPointerMove. A file that would be
  // too large to read back is not written (CannotSave, EFBIG). A damaged
  // file is kept as a backup first; one that cannot be read is never
  // written over (CannotSave).
  MacroOutcome SaveEvents(int index, const std::vector<MacroEvent>& events);

  // The macro's saved file copied to path, byte for byte (atomically).
  // CannotRead when it is missing or cannot be read (nothing is written).
  MacroOutcome Export(int index, const std::filesystem::path& path) const;
  // A macro file taken in byte for byte under a new identifier and a new
  // "macro_N" name (whatever name the file holds), appended. Checked before
  // anything changes: Full, NotAMacro, or CannotRead when the file is
  // missing or cannot be read. The file is written first, then the list.
  MacroOutcome Import(const std::filesystem::path& path);

 private:
  std::filesystem::path ListPath() const;
  std::filesystem::path FileOf(const std::string& id) const;
  MacroOutcome ReadList(MacroListView& view) const;
  // Index into view.entries of Entries()[index]; -1 when it is not there.
  int Locate(const MacroListView& view, int index) const;
  // The list changed under the store: loaded again.
  MacroOutcome Gone();
  MacroOutcome WriteList(MacroListView& view) const;
  // Appends an entry named "macro_N" for a new identifier and writes the list.
  MacroOutcome Append(MacroListView& view, const std::string& id);
  // A new identifier: no entry names it and no macro file has it.
  std::string NewId(const MacroListView& view) const;
  void Adopt(const MacroListView& view);

  std::filesystem::path folder_;
  std::vector<MacroEntry> entries_;
};

// The events of a macro file, as the editor and the device read them. Bytes
// that are not UTF-8 (a name written by another program) are read as
// U+FFFD: they can only stand in strings, so the events around them are
// read as they are. Elements of "Events" that are not objects are left out.
struct MacroFileEvents {
  // Ok: the events were read. Absent or Empty: a macro without events (not
  // saved yet). Anything else, no events read: Invalid (not JSON, or no
  // "Events" array), TooLarge, NotAFile, Unreadable (error says why).
  JsonFileState state = JsonFileState::Absent;
  int error = 0;
  std::vector<MacroEvent> events;
  // Whether the file holds a macro (with or without events).
  bool usable() const {
    return state == JsonFileState::Ok || state == JsonFileState::Absent ||
           state == JsonFileState::Empty;
  }
};
MacroFileEvents ReadMacroFile(const std::filesystem::path& file);

// Whether a key of the list runs the given macro.
bool AnyKeyUsesMacro(const std::vector<KeyRecord>& records, int number);

// The key assignments after macro `deleted` is gone: keys that ran it
// return to their default assignment (the default half copied over the
// current half), keys that ran a later macro follow it one place down.
// Returns whether any record changed.
bool FixMacroKeys(std::vector<KeyRecord>& records, int deleted);

struct ProfileKeysFixed {
  std::vector<std::string> changed;   // identifiers of the profiles written
  std::vector<FileProblem> problems;  // profiles (or the profile list) that
                                      // could not be read or written; each
                                      // is left as it was
};

// FixMacroKeys applied to the "KeyList" of every profile named by the
// profile list ("ProfileList.ini") of folder, each profile written back
// atomically when it changed. A profile file that is missing is skipped; one
// that cannot be read or holds no settings is left as it is and reported.
// Each profile is fixed up once, however often the list names it. skipId:
// a profile fixed up by whoever holds it open (a device saves its own key
// list over the file later), or empty.
ProfileKeysFixed FixMacroKeysInProfiles(const std::filesystem::path& folder, int deleted,
                                        std::string_view skipId = {});

}  // namespace orvik::settings
