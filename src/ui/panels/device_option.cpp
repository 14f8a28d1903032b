/*
 * A device bar item holds four icon paths (synchro and plain, each selected and normal), chosen
 * from the device's kind and subtype, and puts the matching pair on its selector. DoInit finds the
 * child controls by name. Until then, ApplyIcons, BindPage and the other selector calls do
 * nothing. Timers are one-shot: OnTimer kills the timer that fired, runs the device step, and
 * re-arms only while the device still needs it. A connect starts the frame loop, and also the
 * power poll when the device reports a power level.
 */
#include "ui/panels/device_option.h"

#include <QWidget>

#include "kinds/device_kinds.h"
#include "ui/framework/attributes.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

namespace {

// Delay from the connect request to the first frame.
constexpr uint32_t kFirstFrameMs = 5;
constexpr uint32_t kPowerPollMs = 5000;

const QString kIconFolder = QStringLiteral("common/device_ico/");

// Slot order matches IconPath's which argument.
enum IconSlot { kSynchroSelected = 0, kSynchroNormal = 1, kSelected = 2, kNormal = 3 };

}  // namespace

CDeviceOptionUI::CDeviceOptionUI(QWidget* parent) : CHorizontalLayoutUI(parent) {
  // Until the window tells the item what it stands for.
  const QString prefix = QString::fromLatin1(kinds::kUnknownIconPrefix);
  // The unknown prefix stays until SetKindAndSubtype finds a prefix.
  icons_[kSynchroSelected] = kIconFolder + prefix + QStringLiteral("_device_synchro_selected.png");
  icons_[kSynchroNormal] = kIconFolder + prefix + QStringLiteral("_device_synchro_normal.png");
  icons_[kSelected] = kIconFolder + prefix + QStringLiteral("_device_selected.png");
  icons_[kNormal] = kIconFolder + prefix + QStringLiteral("_device_normal.png");
}

QString CDeviceOptionUI::GetClass() const {
  return QStringLiteral("DeviceOption");
}

QString CDeviceOptionUI::IconPrefix(hid::DeviceKind kind, int subtype) {
  // The icons go by the bar item's own kind: a receiver's kind (which no
  // item carries) is no kind of the bar.
  const kinds::KindRegistration* registration = kinds::FindKind(kind);
  // The registration must be for this very kind. A kind that resolves to another kind's
  // registration falls through to the icon-only list.
  if (registration != nullptr && registration->kind == kind) {
    if (registration->iconVariants.empty()) return QString::fromLatin1(registration->iconPrefix);
    // A subtype without icons of its own keeps whatever the item shows.
    for (const kinds::IconVariant& variant : registration->iconVariants) {
      if (variant.subtype == subtype) return QString::fromLatin1(variant.prefix);
    }
    // Empty tells SetKindAndSubtype to keep the current icons.
    return {};
  }
  for (const auto& [iconKind, prefix] : kinds::kIconOnlyKinds) {
    if (iconKind == kind) return QString::fromLatin1(prefix);
  }
  return QString::fromLatin1(kinds::kUnknownIconPrefix);
}

void CDeviceOptionUI::SetKindAndSubtype(hid::DeviceKind kind, int subtype) {
  kind_ = kind;
  subtype_ = subtype;
  const QString prefix = IconPrefix(kind, subtype);
  // Kind and subtype are still recorded, but the icons and name stay as they were.
  if (prefix.isEmpty()) return;
  const QString base = kIconFolder + prefix;
  icons_[kSynchroSelected] = base + QStringLiteral("_device_synchro_selected.png");
  icons_[kSynchroNormal] = base + QStringLiteral("_device_synchro_normal.png");
  icons_[kSelected] = base + QStringLiteral("_device_selected.png");
  icons_[kNormal] = base + QStringLiteral("_device_normal.png");
  ApplyIcons();
  // The name text id follows the same prefix as the icons.
  if (name_ != nullptr) name_->SetTextId(prefix + QStringLiteral("_device_name_text"));
}

QString CDeviceOptionUI::IconPath(int which) const {
  // Any slot outside 0..3 gives an empty path.
  if (which < 0 || which > 3) return {};
  return icons_[which];
}

QString CDeviceOptionUI::IconImage(const QString& path) const {
  // Without iconpos the image fills the whole option. For example, left 4, top 2, width 20 and
  // height 16 give dest='4,2,24,18'.
  if (iconPos_.isEmpty()) return path;
  return QStringLiteral("file='%1' dest='%2,%3,%4,%5'")
      .arg(path)
      .arg(iconPos_.left())
      .arg(iconPos_.top())
      .arg(iconPos_.left() + iconPos_.width())
      .arg(iconPos_.top() + iconPos_.height());
}

void CDeviceOptionUI::ApplyIcons() {
  if (select_ == nullptr) return;
  const bool synchro = IsSynchro();
  // The synchro state picks which pair of paths the selector shows.
  select_->SetNormalImage(IconImage(icons_[synchro ? kSynchroNormal : kNormal]));
  select_->SetSelectedImage(IconImage(icons_[synchro ? kSynchroSelected : kSelected]));
}

void CDeviceOptionUI::BindPage(const QString& tabLayoutName, int index) {
  if (select_ == nullptr) return;
  select_->BindTabLayoutName(tabLayoutName);
  select_->BindTabIndex(index);
}

void CDeviceOptionUI::SetPowerBinding(const QString& powerSwitchName, int index) {
  powerSwitch_ = powerSwitchName;
  // Every negative index becomes -1, meaning no power indicator.
  powerIndex_ = index < 0 ? -1 : index;
}

QString CDeviceOptionUI::GetPageLayoutName() const {
  return select_ != nullptr ? select_->GetBindTabLayoutName() : QString();
}

int CDeviceOptionUI::GetPageIndex() const {
  return select_ != nullptr ? select_->GetBindTabLayoutIndex() : -1;
}

void CDeviceOptionUI::SetSelectGroup(const QString& group) {
  if (select_ != nullptr) select_->SetGroup(group);
}

void CDeviceOptionUI::SetNameText(const QString& textId) {
  if (name_ != nullptr) name_->SetTextId(textId);
}

void CDeviceOptionUI::ShowItem(bool visible) {
  visible_ = visible;
  SetVisible(visible);
}

void CDeviceOptionUI::Select(bool selected) {
  if (select_ != nullptr) select_->Selected(selected, false);
}

bool CDeviceOptionUI::IsSelected() const {
  return select_ != nullptr && select_->IsSelected();
}

void CDeviceOptionUI::ShowSynchro(bool shown) {
  if (synchro_ != nullptr) synchro_->SetVisible(shown);
}

void CDeviceOptionUI::SetSynchro(bool on) {
  if (synchro_ == nullptr) return;
  synchro_->Selected(on, false);
  ApplyIcons();
}

bool CDeviceOptionUI::IsSynchro() const {
  return synchro_ != nullptr && synchro_->IsSelected();
}

void CDeviceOptionUI::SetManager(CPaintManagerUI* manager) {
  CHorizontalLayoutUI::SetManager(manager);
  // Release pairs with StartTimer's acquire load, so a timer armed from another thread sees the
  // manager set here.
  timerManager_.store(manager, std::memory_order_release);
}

void CDeviceOptionUI::StartTimer(uint32_t id, uint32_t elapseMs) {
  CPaintManagerUI* manager = timerManager_.load(std::memory_order_acquire);
  if (manager != nullptr) (void)manager->SetTimer(this, id, elapseMs);
}

void CDeviceOptionUI::StopTimer(uint32_t id) {
  if (manager_ != nullptr) (void)manager_->KillTimer(this, id);
}

bool CDeviceOptionUI::HasTimer(uint32_t id) const {
  return manager_ != nullptr && manager_->HasTimer(const_cast<CDeviceOptionUI*>(this), id);
}

void CDeviceOptionUI::OnTimer(uint32_t id) {
  // Ids outside TIMER_FRAME..TIMER_POWER belong to others and are not killed.
  if (id < TIMER_FRAME || id > TIMER_POWER) return;
  // Every timer of the item is one-shot: killed here and armed again below
  // only while there is still something to do.
  StopTimer(id);
  BarItemDevice* device = device_;
  if (device == nullptr) return;
  switch (id) {
    case TIMER_CONNECT:
      device->RequestConnect();
      StartTimer(TIMER_FRAME, kFirstFrameMs);
      // A device reporting power level 0 gets no power poll.
      if (device->GetPowerLevel() != 0) StartTimer(TIMER_POWER, kPowerPollMs);
      break;
    case TIMER_FRAME:
      device->RenderFrame();
      // The preview repaints only while this item is selected and the device asks for it.
      if (IsSelected() && device->GetRepaintEveryFrame() != 0) {
        if (CControlUI* panel = device->GetSelectPanel()) panel->Invalidate();
      }
      if (device->IsChannelOpen()) {
        const uint32_t next = device->FrameIntervalMs();
        // An interval of 0 stops the frame loop until something arms it again.
        if (next != 0) StartTimer(TIMER_FRAME, next);
      }
      break;
    case TIMER_SYNC:
      // A read-back is not re-armed; the device asks again when it needs one.
      device->RequestSync();
      break;
    case TIMER_POWER:
      device->RequestPowerPoll();
      // The poll stops once the power level is 0 or the channel closes.
      if (device->GetPowerLevel() != 0 && device->IsChannelOpen()) {
        StartTimer(TIMER_POWER, kPowerPollMs);
      }
      break;
    default:
      break;
  }
}

void CDeviceOptionUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("iconpos")) {
    const std::optional<QRect> rect = ParseRectLTRB(value);
    // A value that does not parse clears the rect, so the icon fills the whole option again.
    iconPos_ = rect.value_or(QRect());
    ApplyIcons();
    return;
  }
  CHorizontalLayoutUI::SetAttribute(name, value);
}

void CDeviceOptionUI::FindParts() {
  auto findChild = [this](const QString& childName) -> CControlUI* {
    // findChildren searches all descendants, not just direct children.
    for (CControlUI* control : findChildren<CControlUI*>()) {
      if (control->GetName() == childName) return control;
    }
    return nullptr;
  };
  synchro_ = qobject_cast<COptionUI*>(findChild(QStringLiteral("synchro_device_select")));
  select_ = qobject_cast<COptionUI*>(findChild(QStringLiteral("device_select")));
  name_ = qobject_cast<CLabelUI*>(findChild(QStringLiteral("device_select_name")));
  // The name sits over the selector; clicks on it must reach the selector.
  if (name_ != nullptr) name_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void CDeviceOptionUI::DoInit() {
  CHorizontalLayoutUI::DoInit();
  FindParts();
  // Nothing shows the synchro option; the window only ever clears it.
  if (synchro_ != nullptr) synchro_->SetVisible(false);
  // Earlier ApplyIcons calls found no selector, so the icons are applied once the parts exist.
  ApplyIcons();
}

}  // namespace orvik::ui
