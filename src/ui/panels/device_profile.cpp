/*
 * Keeps a profile drop-down in step with a settings::ProfileStore that the panel owns once
 * InitProfiles has run. SetDeviceKind and SetPaths must come first, because the store is built
 * from kind_ and both paths. Each operation goes to the store first. FillItems then rebuilds the
 * combo from the store's entries and selection, so the store decides and the drop-down follows.
 * Operations on the selected profile first run FollowDropDown, which writes the shown index into
 * the store when the two differ. Child controls are looked up by name on every call; without a
 * paint manager those lookups give null and the methods do nothing.
 */
#include "ui/panels/device_profile.h"

#include "ui/framework/combo.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

namespace {

// Fixed height given to every profile item added to the drop-down.
constexpr int kItemHeight = 30;

// Indexed by tab number minus one; ProfileTabName is the only reader and keeps the index in range.
constexpr const char* kTabNames[kProfileTabs] = {
    "deng_Op_tab",   "key_Op_tab",        "macro_Op_tab", "system_Op_tab",
    "cursor_Op_tab", "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};

}  // namespace

const char* ProfileTabName(int tab) {
  // Tab 1 gives kTabNames[0] and tab 8 gives kTabNames[7]; 0 or 9 gives null, so Tab() returns
  // null and callers skip that tab.
  return tab >= 1 && tab <= kProfileTabs ? kTabNames[tab - 1] : nullptr;
}

CDeviceProfileUI::CDeviceProfileUI(QWidget* parent) : CHorizontalLayoutUI(parent) {}

CDeviceProfileUI::~CDeviceProfileUI() = default;

QString CDeviceProfileUI::GetClass() const {
  return QStringLiteral("DeviceProfile");
}

CControlUI* CDeviceProfileUI::Find(const QString& name) const {
  CPaintManagerUI* pm = GetManager();
  // FindSubControlByName takes a non-const control, hence the const_cast; this panel is passed as
  // the root of the lookup.
  return pm ? pm->FindSubControlByName(const_cast<CDeviceProfileUI*>(this), name) : nullptr;
}

CComboUI* CDeviceProfileUI::Combo() const {
  return qobject_cast<CComboUI*>(Find(QStringLiteral("device_profile_combo")));
}

COptionUI* CDeviceProfileUI::Tab(int tab) const {
  const char* name = ProfileTabName(tab);
  return name ? qobject_cast<COptionUI*>(Find(QString::fromLatin1(name))) : nullptr;
}

void CDeviceProfileUI::SetPaths(const std::filesystem::path& dataFolder,
                                const std::filesystem::path& defaultProfile) {
  dataFolder_ = dataFolder;
  defaultProfile_ = defaultProfile;
}

// ------------------------------------------------------------------ set up

settings::ProfileOutcome CDeviceProfileUI::InitProfiles() {
  // Builds a new store on each call, dropping any earlier one together with its entries and
  // selection.
  store_ = std::make_unique<settings::ProfileStore>(dataFolder_, defaultProfile_, kind_);
  // The load outcome is returned only after the drop-down and the tabs are updated, so the caller
  // sees a filled panel whatever the outcome.
  const settings::ProfileOutcome outcome = store_->Load();
  FillItems();
  ShowTabsOfKind();
  return outcome;
}

void CDeviceProfileUI::ShowTabsOfKind() {
  // An unregistered kind leaves every tab as the layout made it.
  const kinds::KindRegistration* registration = kinds::FindKind(kind_);
  if (registration == nullptr) return;
  for (int tab : registration->hiddenTabs) {
    if (COptionUI* option = Tab(tab)) option->SetVisible(false);
  }
  // Shown tabs are applied after hidden ones, so a tab listed in both ends up visible.
  for (int tab : registration->shownTabs) {
    if (COptionUI* option = Tab(tab)) option->SetVisible(true);
  }
}

void CDeviceProfileUI::SelectTab(int tab) {
  for (int t = 1; t <= kProfileTabs; ++t) {
    // A tab number outside 1..8 deselects every tab.
    if (COptionUI* option = Tab(t)) option->Selected(t == tab, false);
  }
}

int CDeviceProfileUI::GetSelectedTab() const {
  for (int t = 1; t <= kProfileTabs; ++t) {
    // Tabs are scanned from 1 upward, so the lowest selected number wins if several are selected.
    if (const COptionUI* option = Tab(t); option && option->IsSelected()) return t;
  }
  return 0;
}

void CDeviceProfileUI::FillItems() {
  CComboUI* combo = Combo();
  // Before InitProfiles there is no store, and the combo keeps whatever it shows.
  if (!combo || !store_) return;
  combo->RemoveAll();
  for (const settings::ProfileEntry& entry : store_->Entries()) {
    auto* item = new CListLabelElementUI();
    item->SetFixedHeight(kItemHeight);
    const QString name = QString::fromStdString(entry.name);
    item->SetText(name);
    item->SetUserData(name);
    // The combo refused the item and did not take it, so it is freed here.
    if (!combo->Add(item)) delete item;
  }
  (void)combo->SelectItem(store_->Selected(), false, false);
}

// ---------------------------------------------------------------- profiles

settings::ProfileOutcome CDeviceProfileUI::SelectProfile(int index, bool notify) {
  using Code = settings::ProfileOutcome::Code;
  // Nothing comes back before InitProfiles has built a store.
  if (!store_) return {Code::Nothing, {}};
  const settings::ProfileOutcome outcome = store_->Select(index);
  // The drop-down shows what the list holds: a selection that could not be
  // written leaves it where it was.
  if (CComboUI* combo = Combo()) (void)combo->SelectItem(store_->Selected(), false, notify);
  return outcome;
}

int CDeviceProfileUI::GetSelectedIndex() const {
  const CComboUI* combo = Combo();
  // -1 also stands for a missing drop-down, not only for an empty selection.
  return combo ? combo->GetCurSel() : -1;
}

QString CDeviceProfileUI::GetSelectedName() const {
  const CComboUI* combo = Combo();
  if (!combo) return {};
  // Text of the item the drop-down currently shows; empty when there is no such item.
  const CControlUI* item = combo->GetItemAt(combo->GetCurSel());
  return item ? item->GetText() : QString();
}

std::string CDeviceProfileUI::GetCurrentProfileId() const {
  // Reads the store's current entry, which can differ from the drop-down's shown item until
  // FollowDropDown or SelectProfile writes the choice.
  const settings::ProfileEntry* current = store_ ? store_->Current() : nullptr;
  return current ? current->id : std::string();
}

std::string CDeviceProfileUI::GetCurrentProfileName() const {
  const settings::ProfileEntry* current = store_ ? store_->Current() : nullptr;
  return current ? current->name : std::string();
}

int CDeviceProfileUI::GetProfileCount() const {
  const CComboUI* combo = Combo();
  return combo ? combo->GetCount() : 0;
}

QString CDeviceProfileUI::GetProfileName(int index) const {
  const CComboUI* combo = Combo();
  const CControlUI* item = combo ? combo->GetItemAt(index) : nullptr;
  return item ? item->GetText() : QString();
}

settings::ProfileOutcome CDeviceProfileUI::FollowDropDown() {
  using Code = settings::ProfileOutcome::Code;
  const int shown = GetSelectedIndex();
  // If the drop-down shows index 2 and the store already selects 2, the result is Done with no
  // write; if it shows 3, Select(3) is tried.
  if (!store_ || shown < 0) return {Code::Nothing, {}};
  if (shown == store_->Selected()) return {Code::Done, {}};
  const settings::ProfileOutcome selected = store_->Select(shown);
  // Not selected (the list could not be written, or changed under the
  // panel): the drop-down shows the list again and nothing else is done.
  if (!selected.ok()) FillItems();
  return selected;
}

settings::ProfileOutcome CDeviceProfileUI::AddProfile() {
  if (!store_) return {settings::ProfileOutcome::Code::Nothing, {}};
  const settings::ProfileOutcome outcome = store_->Add();
  FillItems();
  return outcome;
}

settings::ProfileOutcome CDeviceProfileUI::DeleteProfile() {
  // The store is asked to delete only once its selection matches what the drop-down shows.
  if (const settings::ProfileOutcome followed = FollowDropDown(); !followed.ok()) return followed;
  const settings::ProfileOutcome outcome = store_->Delete();
  if (!outcome.ok()) {
    FillItems();  // the list may have changed under the panel
    return outcome;
  }
  // The profile before the deleted one takes its place, in the drop-down as
  // in the list file, and the drop-down tells it as a choice of the user's,
  // so the device switches to it.
  CComboUI* combo = Combo();
  if (!combo) return outcome;
  // Rebuilding puts the store's new selection into the combo without a notification; the two calls
  // below then raise it.
  FillItems();
  // Clearing the selection first makes the second call a real change of selection, even when the
  // index is the same as before, so its notification is sent.
  const int selected = store_->Selected();
  (void)combo->SelectItem(-1, false, false);
  (void)combo->SelectItem(selected, false, true);
  return outcome;
}

settings::ProfileOutcome CDeviceProfileUI::CopyProfile() {
  if (const settings::ProfileOutcome followed = FollowDropDown(); !followed.ok()) return followed;
  const settings::ProfileOutcome outcome = store_->Copy();
  FillItems();
  return outcome;
}

settings::ProfileOutcome CDeviceProfileUI::ResetProfile() {
  if (const settings::ProfileOutcome followed = FollowDropDown(); !followed.ok()) return followed;
  // A reset only checks the list, so the drop-down is not rebuilt.
  return store_->CheckReset(nullptr);
}

settings::ProfileOutcome CDeviceProfileUI::ImportProfile(const std::filesystem::path& file) {
  if (!store_) return {settings::ProfileOutcome::Code::Nothing, {}};
  const settings::ProfileOutcome outcome = store_->Import(file);
  // Refilled on success and failure alike, so the drop-down matches the list whatever Import left
  // in it.
  FillItems();
  return outcome;
}

settings::ProfileOutcome CDeviceProfileUI::ExportProfile(const std::filesystem::path& file) {
  if (const settings::ProfileOutcome followed = FollowDropDown(); !followed.ok()) return followed;
  // Export leaves the list unchanged, so no refill is needed.
  return store_->Export(file);
}

int CDeviceProfileUI::RenameProfile(const QString& name, settings::ProfileOutcome* outcome) {
  using Code = settings::ProfileOutcome::Code;
  settings::ProfileOutcome result = FollowDropDown();
  // The rename is tried only after the drop-down's choice is the store's selection.
  if (result.ok()) result = store_->RenameInList(name.toStdString(), nullptr);
  if (outcome) *outcome = result;
  // Blank and taken names return before FillItems. Every other outcome, including a failed
  // FollowDropDown or a list that could not be saved, refills the drop-down and reports
  // kRenameDone, with the real code in *outcome.
  if (result.code == Code::NameBlank) return kRenameBlank;
  if (result.code == Code::NameTaken) return kRenameTaken;
  FillItems();
  return kRenameDone;
}

bool CDeviceProfileUI::IsMenuVisible() const {
  const CControlUI* menu = Find(QStringLiteral("profile_menu_layout"));
  // A missing menu layout counts as hidden.
  return menu != nullptr && menu->IsVisible();
}

void CDeviceProfileUI::SetMenuVisible(bool visible) {
  if (CControlUI* menu = Find(QStringLiteral("profile_menu_layout"))) menu->SetVisible(visible);
}

}  // namespace orvik::ui
