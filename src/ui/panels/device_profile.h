// The profile panel of a device page: the option tabs that switch between
// the page's setting panels, the drop-down of the device's profiles and the
// buttons that add, delete, copy, reset, import, export and rename them.
// The panel keeps the drop-down in step with the device's profile list
// (settings/profile_store.h does the files); the main window routes the
// buttons to it and, after a switch or a reset, makes the device load the
// profile and send it.
// Built for the layout tag "DeviceProfile"; its content is the sub-layout
// "XML/CustomControlXML/DeviceProfile.xml" (tag "DeviceProfileUI"); a
// device page finds it as "DeviceProfileItem".
#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/profile_store.h"
#include "ui/framework/containers.h"

namespace orvik::ui {

class CComboUI;
class COptionUI;

inline constexpr char kDeviceProfileLayoutFile[] = "XML/CustomControlXML/DeviceProfile.xml";
inline constexpr int kProfileTabs = 8;

// RenameProfile's answers.
inline constexpr int kRenameTaken = 0;  // another profile has the name
inline constexpr int kRenameDone = 1;
inline constexpr int kRenameBlank = 2;  // empty or only white space

class CDeviceProfileUI : public CHorizontalLayoutUI {
  Q_OBJECT
 public:
  explicit CDeviceProfileUI(QWidget* parent = nullptr);
  ~CDeviceProfileUI() override;
  QString GetClass() const override;  // "DeviceProfile"

  // ---- Set up by the device page, in this order ----
  // 1 keyboard, 2 mouse, 3 mouse pad, 6 mouse through its receiver, 7 headset.
  void SetDeviceKind(kinds::DeviceKind kind) { kind_ = kind; }
  kinds::DeviceKind GetDeviceKind() const { return kind_; }
  void SetPaths(const std::filesystem::path& dataFolder, const std::filesystem::path& defaultProfile);
  // Reads the list (the first profile is made on the first start), fills
  // the drop-down, selects the listed profile and shows the kind's tabs.
  settings::ProfileOutcome InitProfiles();
  // Exactly the tab with this number (1..8) selected.
  void SelectTab(int tab);
  int GetSelectedTab() const;  // 0 when none

  // ---- The profiles ----
  // Selects the item and writes it as the list's selection; with notify the
  // drop-down tells its "itemselect" as a user's choice does.
  settings::ProfileOutcome SelectProfile(int index, bool notify);
  int GetSelectedIndex() const;  // -1 without a drop-down or a selection
  QString GetSelectedName() const;
  std::string GetCurrentProfileId() const;
  std::string GetCurrentProfileName() const;
  int GetProfileCount() const;
  QString GetProfileName(int index) const;  // the drop-down's item text

  // The operations of the buttons. A refused or failed one changes neither
  // the drop-down nor the files; the outcome says why. Those that act on
  // the selected profile act on the one the drop-down shows: within the
  // switch time after a choice that is not yet the one in use, and it is
  // first made the list's selection (the switch then follows as usual).
  settings::ProfileOutcome AddProfile();
  // The selected profile removed; the drop-down then selects the one before
  // it (the first when the first was removed) and tells "itemselect".
  settings::ProfileOutcome DeleteProfile();
  settings::ProfileOutcome CopyProfile();
  // The profile files the device's driver may be using are written by its
  // worker, in turn with its own saves: Reset and Rename change only the
  // list here and leave the profile file to the driver (the page asks it:
  // CDevicePageUI::UseSelectedProfile with a reset, and
  // RequestRenameProfile), which tells how its write went.
  //
  // Reset: the selected profile checked in the list (Done: the current
  // profile is the one to reset).
  settings::ProfileOutcome ResetProfile();
  settings::ProfileOutcome ImportProfile(const std::filesystem::path& file);
  settings::ProfileOutcome ExportProfile(const std::filesystem::path& file);
  // kRenameBlank, kRenameTaken or kRenameDone; a list that could not be
  // written is kRenameDone with the outcome (CannotSave) in *outcome. On
  // Done the list names the current profile so (GetCurrentProfileName) and
  // its file is still to take the name.
  int RenameProfile(const QString& name, settings::ProfileOutcome* outcome = nullptr);

  bool IsMenuVisible() const;
  void SetMenuVisible(bool visible);

  const settings::ProfileStore* Store() const { return store_.get(); }

 private:
  CControlUI* Find(const QString& name) const;
  CComboUI* Combo() const;
  COptionUI* Tab(int tab) const;
  // Makes the drop-down's item the store's selection. Done when they agree
  // afterwards; Nothing without a selection; otherwise why they do not (the
  // drop-down then shows the list again).
  settings::ProfileOutcome FollowDropDown();
  // The drop-down's items again from the store's entries, the store's
  // selection selected without a notification.
  void FillItems();
  void ShowTabsOfKind();

  kinds::DeviceKind kind_ = kinds::DeviceKind::Keyboard;
  std::filesystem::path dataFolder_;
  std::filesystem::path defaultProfile_;
  std::unique_ptr<settings::ProfileStore> store_;
};

// The tab names by number (1..8); null outside.
const char* ProfileTabName(int tab);

}  // namespace orvik::ui
