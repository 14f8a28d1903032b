/*
 * Implements the lighting panel. Each control is looked up by name through the paint manager on
 * every call, so when a control is absent its setter does nothing and its getter returns a default
 * (0, or opaque black for the palette). Showing a record writes each field into its control and
 * then applies the effect's layout from devices::LightLayoutForMode. User notifications go the
 * other way: OnNotify reads the control and calls Change, which takes the host's current record,
 * replaces one field and hands the whole record back. Palette, swatch and RGB-edit colours all
 * pass through one lambda that also clears multi-colour.
 */
#include "ui/panels/light_control.h"

#include <algorithm>

#include "devices/light_panel_layout.h"
#include "ui/framework/color_palette.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/slider.h"

namespace orvik::ui {

namespace {

// Fixed height of every item added to the effect combo.
constexpr int kModeItemHeight = 30;
constexpr char kSwatchPrefix[] = "color_option_";
// Channel order matters: ChannelOfEdit and GetEditText index this array, so position 0 is red, 1
// green and 2 blue.
constexpr const char* kColourEdits[] = {"deng_edit_R", "deng_edit_G", "deng_edit_B"};

// Returns 0..2 for the three RGB edits and -1 for any other name; OnNotify uses -1 to leave other
// controls' killfocus untaken.
int ChannelOfEdit(const QString& name) {
  for (int c = 0; c < 3; ++c) {
    if (name == QLatin1String(kColourEdits[c])) return c;
  }
  return -1;
}

}  // namespace

CLightControlUI::CLightControlUI(QWidget* parent) : CHorizontalLayoutUI(parent) {}

CLightControlUI::~CLightControlUI() = default;

QString CLightControlUI::GetClass() const {
  return QStringLiteral("LightControl");
}

// The search is limited to this panel's subtree; before the panel has a manager it returns null,
// which every caller treats as a missing control.
CControlUI* CLightControlUI::Find(const char* name) const {
  CPaintManagerUI* pm = GetManager();
  return pm ? pm->FindSubControlByName(const_cast<CLightControlUI*>(this),
                                       QString::fromLatin1(name))
            : nullptr;
}

template <typename T>
T* CLightControlUI::FindAs(const char* name) const {
  return qobject_cast<T*>(Find(name));
}

// -------------------------------------------------------------------- modes

void CLightControlUI::FillModes(const std::vector<std::string>& names,
                                const std::vector<uint8_t>& visible, int brightnessMax,
                                int speedMax) {
  // The combo is rebuilt from scratch, and each item's user data and text id are both names[i], so
  // an item's list position is the effect number stored in selectItem.
  if (auto* combo = FindAs<CComboUI>("light_combo_modeSelect")) {
    combo->RemoveAll();
    for (size_t i = 0; i < names.size(); ++i) {
      auto* item = new CListLabelElementUI();
      item->SetFixedHeight(kModeItemHeight);
      const QString id = QString::fromStdString(names[i]);
      item->SetUserData(id);
      item->SetTextId(id);
      // A refused item never passed to the combo, so it is deleted here; later items then sit one
      // position lower.
      if (!combo->Add(item)) {
        delete item;
        continue;
      }
      // An item with no flag is hidden; for example 5 names with 3 flags hide items 3 and 4.
      item->SetVisible(i < visible.size() && visible[i] != 0);
    }
  }
  // The slider maxima are set even when the effect combo is missing.
  if (auto* s = FindAs<CSliderUI>("deng_light_slider")) s->SetMaxValue(brightnessMax);
  if (auto* s = FindAs<CSliderUI>("deng_speed_slider")) s->SetMaxValue(speedMax);
}

int CLightControlUI::ModeCount() const {
  const auto* combo = FindAs<CComboUI>("light_combo_modeSelect");
  return combo ? combo->GetCount() : 0;
}

void CLightControlUI::SelectMode(int mode) {
  // An out-of-range mode, -1 included, clears the selection instead of being clamped; the layout
  // is then applied for whatever GetMode reports.
  if (auto* combo = FindAs<CComboUI>("light_combo_modeSelect")) {
    (void)combo->SelectItem(mode >= 0 && mode < combo->GetCount() ? mode : -1, false, false);
  }
  ApplyModeLayout();
}

int CLightControlUI::GetMode() const {
  const auto* combo = FindAs<CComboUI>("light_combo_modeSelect");
  return combo ? combo->GetCurSel() : 0;
}

void CLightControlUI::ApplyModeLayout() {
  using devices::LightGroup;
  const devices::LightPanelLayout layout =
      devices::LightLayoutForMode(kind_, GetMode(), sameOffered_);
  for (int g = 0; g < devices::kLightGroups; ++g) {
    const auto& enabled = layout.enabled[static_cast<size_t>(g)];
    // An empty optional means the rules say nothing about this group, so its current enabled state
    // is left as it is.
    if (!enabled) continue;
    if (CControlUI* c = Find(devices::LightGroupControl(static_cast<LightGroup>(g)))) {
      c->SetEnabled(*enabled);
    }
  }
  // The shown flags follow the same rule: only a set optional changes visibility, while sameShown
  // is a plain bool and is always applied.
  auto show = [&](const char* name, const std::optional<bool>& shown) {
    if (!shown) return;
    if (CControlUI* c = Find(name)) c->SetVisible(*shown);
  };
  show("deng_speed_layout", layout.speedShown);
  show("light_combo_ZZCCmodeSelectLayout", layout.presetShown);
  show("lightcustom_layout", layout.customShown);
  if (CControlUI* same = Find("deng_same_mode")) same->SetVisible(layout.sameShown);
  // The direction options are relabelled only for effects whose layout names a direction pair.
  if (layout.direction) {
    if (CControlUI* l = Find("deng_FXL_check")) l->SetTextId(QLatin1String(layout.direction->left));
    if (CControlUI* r = Find("deng_FXR_check"))
      r->SetTextId(QLatin1String(layout.direction->right));
  }
}

void CLightControlUI::SetSameModeOffered(bool offered) {
  // The offer is stored before the layout is applied, because ApplyModeLayout reads sameOffered_.
  sameOffered_ = offered;
  ApplyModeLayout();
}

// ------------------------------------------------------------------ showing

void CLightControlUI::ShowLighting(const settings::LightInfoRecord& record) {
  // SelectMode applies the layout once; the final call applies it again after every other control
  // has been set.
  SelectMode(record.selectItem);
  SetBrightness(record.light);
  SetSpeed(record.speed);
  ShowColour(record.red, record.green, record.blue);
  SetMultiColour(record.multiColor != 0);
  SetDirection(record.fx);
  SelectColourPreset(record.zzccLedMode);
  SelectCustomGroup(record.customGroup);
  ApplyModeLayout();
}

void CLightControlUI::ShowColour(uint8_t red, uint8_t green, uint8_t blue) {
  SetColourEdits(red, green, blue);
  // Only RGB is filled in and every other field stays zero; devices::PanelColour packs the colour
  // from this record.
  settings::LightInfoRecord colour{};
  colour.red = red;
  colour.green = green;
  colour.blue = blue;
  SetPaletteColour(devices::PanelColour(colour));
}

void CLightControlUI::SelectCustomGroup(int index) {
  if (auto* combo = FindAs<CComboUI>("light_combo_custommodeSelect")) {
    (void)combo->SelectItem(index >= 0 && index < combo->GetCount() ? index : -1, false, false);
  }
}

int CLightControlUI::GetCustomGroup() const {
  const auto* combo = FindAs<CComboUI>("light_combo_custommodeSelect");
  return combo ? combo->GetCurSel() : 0;
}

void CLightControlUI::SelectColourPreset(int index) {
  if (auto* combo = FindAs<CComboUI>("light_combo_ZZCCmodeSelect")) {
    (void)combo->SelectItem(index >= 0 && index < combo->GetCount() ? index : -1, false, false);
  }
}

int CLightControlUI::GetColourPreset() const {
  const auto* combo = FindAs<CComboUI>("light_combo_ZZCCmodeSelect");
  return combo ? combo->GetCurSel() : 0;
}

void CLightControlUI::SetBrightness(int value) {
  if (auto* s = FindAs<CSliderUI>("deng_light_slider")) s->SetValue(value);
}

int CLightControlUI::GetBrightness() const {
  const auto* s = FindAs<CSliderUI>("deng_light_slider");
  return s ? s->GetValue() : 0;
}

void CLightControlUI::SetSpeed(int value) {
  if (auto* s = FindAs<CSliderUI>("deng_speed_slider")) s->SetValue(value);
}

int CLightControlUI::GetSpeed() const {
  const auto* s = FindAs<CSliderUI>("deng_speed_slider");
  return s ? s->GetValue() : 0;
}

void CLightControlUI::SetPaletteColour(uint32_t argb) {
  if (auto* palette = FindAs<CColorPaletteUI>("deng_Color_Pallet")) palette->SetSelectColor(argb);
  // The button is forced opaque by OR-ing in the alpha byte, e.g. 0x00112233 becomes 0xFF112233.
  if (CControlUI* button = Find("deng_colordp_btn")) button->SetBkColor(0xFF000000u | argb);
}

uint32_t CLightControlUI::GetPaletteColour() const {
  const auto* palette = FindAs<CColorPaletteUI>("deng_Color_Pallet");
  // Opaque black when there is no palette.
  return palette ? palette->GetSelectColor() : 0xFF000000u;
}

void CLightControlUI::SetMultiColour(bool on) {
  if (auto* o = FindAs<COptionUI>("deng_7color_check")) o->Selected(on);
}

bool CLightControlUI::GetMultiColour() const {
  const auto* o = FindAs<COptionUI>("deng_7color_check");
  return o && o->IsSelected();
}

// fx 1 selects only the left option and 0 only the right; any other value selects neither.
// GetDirection reads only the left option, so "neither" reads back as 0.
void CLightControlUI::SetDirection(int fx) {
  if (auto* l = FindAs<COptionUI>("deng_FXL_check")) l->Selected(fx == 1);
  if (auto* r = FindAs<COptionUI>("deng_FXR_check")) r->Selected(fx == 0);
}

int CLightControlUI::GetDirection() const {
  const auto* l = FindAs<COptionUI>("deng_FXL_check");
  return l && l->IsSelected() ? 1 : 0;
}

void CLightControlUI::SetColourEdits(uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t values[] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    if (auto* e = FindAs<CEditUI>(kColourEdits[c])) e->SetText(QString::number(values[c]));
  }
}

QString CLightControlUI::GetEditText(int channel) const {
  // A channel outside 0..2 gives an empty string.
  if (channel < 0 || channel > 2) return {};
  const auto* e = FindAs<CEditUI>(kColourEdits[channel]);
  return e ? e->GetText() : QString();
}

uint32_t CLightControlUI::GetSwatchColour(int n) const {
  // The name is built at run time, e.g. n = 3 gives "color_option_3"; the local QByteArray keeps
  // the Latin-1 bytes alive while Find uses them.
  const QByteArray name = (QLatin1String(kSwatchPrefix) + QString::number(n)).toLatin1();
  const CControlUI* swatch = Find(name.constData());
  return swatch ? swatch->GetBkColor() : 0;
}

// ----------------------------------------------------------------- changes

void CLightControlUI::Change(const std::function<void(settings::LightInfoRecord&)>& edit) {
  // Without a host the change is dropped while the control keeps the user's value. The record is
  // read fresh from the host each time, so the other fields keep the host's values rather than the
  // panel's.
  if (!host_) return;
  settings::LightInfoRecord record = host_->CurrentLightInfo();
  edit(record);
  host_->ChangeLightInfo(record);
}

bool CLightControlUI::OnNotify(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  const QString name = msg.pSender->GetName();
  const QString& type = msg.sType;
  // The preset, custom-group and brush notifications are taken only when the kind maps to a
  // keyboard; on other kinds they fall through and return false.
  const bool keyboard = hid::ObjectKind(kind_) == hid::DeviceKind::Keyboard;
  // A single colour is shown, multi-colour is unticked, and RGB and multiColor 0 go to the host as
  // one change, so picking a colour always turns multi-colour off.
  auto colour = [&](uint8_t red, uint8_t green, uint8_t blue) {
    ShowColour(red, green, blue);
    SetMultiColour(false);
    Change([&](settings::LightInfoRecord& r) {
      r.red = red;
      r.green = green;
      r.blue = blue;
      r.multiColor = 0;
    });
  };
  if (type == QLatin1String("itemselect")) {
    if (name == QLatin1String("light_combo_modeSelect")) {
      const int mode = GetMode();
      // With nothing selected (-1) the notification is taken but nothing is stored.
      if (mode < 0) return true;
      SelectMode(mode);  // the layout follows
      Change([&](settings::LightInfoRecord& r) { r.selectItem = static_cast<uint8_t>(mode); });
      return true;
    }
    if (name == QLatin1String("light_combo_ZZCCmodeSelect") && keyboard) {
      const int preset = GetColourPreset();
      if (preset < 0) return true;
      Change([&](settings::LightInfoRecord& r) { r.zzccLedMode = static_cast<uint8_t>(preset); });
      return true;
    }
    if (name == QLatin1String("light_combo_custommodeSelect") && keyboard) {
      const int group = GetCustomGroup();
      // The custom group is not a record field; only the host is told, and only for a valid index.
      if (host_ && group >= 0) host_->SelectCustomGroup(group);
      return true;
    }
    return false;
  }
  if (type == QLatin1String("valuechanged")) {
    if (name == QLatin1String("deng_light_slider")) {
      const int value = GetBrightness();
      Change([&](settings::LightInfoRecord& r) { r.light = static_cast<uint8_t>(value); });
      return true;
    }
    if (name == QLatin1String("deng_speed_slider")) {
      const int value = GetSpeed();
      Change([&](settings::LightInfoRecord& r) { r.speed = static_cast<uint8_t>(value); });
      return true;
    }
    return false;
  }
  if (type == QLatin1String("selectchanged")) {
    // When the sender is not an option, option is null and the multi-colour value counts as off.
    auto* option = qobject_cast<COptionUI*>(msg.pSender);
    if (name == QLatin1String("deng_7color_check")) {
      const bool on = option && option->IsSelected();
      Change([&](settings::LightInfoRecord& r) { r.multiColor = on ? 1 : 0; });
      return true;
    }
    // Each option of the pair reports; only the one that became selected
    // changes the direction.
    if (name == QLatin1String("deng_FXL_check") || name == QLatin1String("deng_FXR_check")) {
      // The option that was just deselected is taken but ignored, so one switch yields one change.
      if (!option || !option->IsSelected()) return true;
      const uint8_t fx = name == QLatin1String("deng_FXL_check") ? 1 : 0;
      Change([&](settings::LightInfoRecord& r) { r.fx = fx; });
      return true;
    }
    return false;
  }
  if (type == QLatin1String("colorchanged") && name == QLatin1String("deng_Color_Pallet")) {
    // ARGB is split by shifting: bits 16-23 are red, 8-15 green and 0-7 blue, and alpha is
    // dropped; e.g. 0xFF1E90FF gives 30, 144, 255.
    const uint32_t argb = GetPaletteColour();
    colour(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
           static_cast<uint8_t>(argb));
    return true;
  }
  if (type == QLatin1String("killfocus")) {
    const int channel = ChannelOfEdit(name);
    // Edits other than the three RGB edits, or a missing host, are not taken.
    if (channel < 0 || !host_) return false;
    const devices::ColourEdit edit = devices::ReadColourEdit(GetEditText(channel).toStdString());
    const settings::LightInfoRecord now = host_->CurrentLightInfo();
    // The other two channels come from the host's record, not from their edits; e.g. record
    // (10,20,30) with green typed as 200 gives (10,200,30).
    uint8_t rgb[] = {now.red, now.green, now.blue};
    rgb[channel] = edit.value;
    colour(rgb[0], rgb[1], rgb[2]);
    return true;
  }
  // The only type left to handle is click.
  if (type != QLatin1String("click")) return false;
  if (name.startsWith(QLatin1String(kSwatchPrefix))) {
    bool ok = false;
    // sizeof counts the terminating null, hence the -1; the text after the 13-character prefix
    // must parse as a number, or the click is not taken.
    const int n = name.mid(static_cast<int>(sizeof(kSwatchPrefix)) - 1).toInt(&ok);
    if (!ok) return false;
    // A missing swatch yields 0, which colour() applies as black.
    const uint32_t argb = GetSwatchColour(n);
    colour(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
           static_cast<uint8_t>(argb));
    return true;
  }
  if (keyboard && (name == QLatin1String("custom_bright_color_btn") ||
                   name == QLatin1String("custom_off_color_btn"))) {
    // The bright button passes true (lit brush) and the off button passes false.
    if (host_) host_->FillCustom(name == QLatin1String("custom_bright_color_btn"));
    return true;
  }
  return false;
}

}  // namespace orvik::ui
