// Every kind of device the program knows, and everything it knows of each:
// one registration per kind. The supported-device table, the device bar's
// option and page rows, the profile panel's tabs, the marks of a kind's
// profile, the bar item's icons, the lighting panel's layout and the
// emulated devices' names are all read from here; only the classes (driver,
// page, emulator) are attached above this layer, by kind, in
// ui/pages/register_pages.cpp and sim/simulation.cpp.
//
// Plain data, no Qt: hid/, settings/, devices/, ui/ and sim/ all include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace orvik::kinds {

// ------------------------------------------------------------------ kinds

// The kinds of device, by the numbers the tables, the profile files' owners,
// the device link and the companion programs use.
enum class DeviceKind : uint16_t {
  None = 0,
  Keyboard = 1,
  Mouse = 2,          // mouse on its cable
  MousePad = 3,
  OtherHeadset = 4,   // a second headset kind: an icon of its own, no device
  Hub = 5,            // an icon of its own, no device
  WirelessMouse = 6,  // the same mouse through its wireless receiver
  Headset = 7,
};

// The kind of the device object a row belongs to: a mouse reached through
// its receiver is the same mouse.
constexpr DeviceKind ObjectKind(DeviceKind kind) {
  return kind == DeviceKind::WirelessMouse ? DeviceKind::Mouse : kind;
}
constexpr int KindNumber(DeviceKind kind) { return static_cast<int>(kind); }
// For log lines: "keyboard", "wireless mouse", ...; "unknown" for a number
// the program does not know.
constexpr const char* ToString(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::None: return "none";
    case DeviceKind::Keyboard: return "keyboard";
    case DeviceKind::Mouse: return "mouse";
    case DeviceKind::MousePad: return "mouse pad";
    case DeviceKind::OtherHeadset: return "second headset";
    case DeviceKind::Hub: return "hub";
    case DeviceKind::WirelessMouse: return "wireless mouse";
    case DeviceKind::Headset: return "headset";
  }
  return "unknown";
}

// What a kind can do; the pages, panels and drivers ask for these rather
// than for a kind.
enum Capability : uint32_t {
  kKeys = 1u << 0,              // assignable keys or buttons
  kMacros = 1u << 1,            // a macro memory
  kRecoil = 1u << 2,            // a recoil memory, and sensitivity and gun keys
  kAudio = 1u << 3,             // an audio chip (equalizer, microphone)
  kStreamedLighting = 1u << 4,  // the program animates the LEDs and streams each frame
  kFirmwareLighting = 1u << 5,  // the device runs its effects itself
};

// Which of the lighting panel's layouts a kind shows.
enum class LightLayout { Keyboard, Mouse, Pad };

// ------------------------------------------------------------------ ids

// USB identifiers of the supported models.
inline constexpr uint16_t KEYBOARD_VID_A = 0x3A7E;
inline constexpr uint16_t KEYBOARD_PID_A = 0x0101;
inline constexpr uint16_t KEYBOARD_VID_B = 0x3A7F;
inline constexpr uint16_t KEYBOARD_PID_B1 = 0x4010;
// The seven B models have consecutive product ids three apart.
inline constexpr uint16_t KeyboardPidB(int n) {  // n = 1..7
  return static_cast<uint16_t>(KEYBOARD_PID_B1 + 3 * (n - 1));
}
inline constexpr uint16_t KEYBOARD_PID_B2 = KeyboardPidB(2);
inline constexpr uint16_t KEYBOARD_PID_B3 = KeyboardPidB(3);
inline constexpr uint16_t KEYBOARD_PID_B4 = KeyboardPidB(4);
inline constexpr uint16_t KEYBOARD_PID_B5 = KeyboardPidB(5);
inline constexpr uint16_t KEYBOARD_PID_B6 = KeyboardPidB(6);
inline constexpr uint16_t KEYBOARD_PID_B7 = KeyboardPidB(7);

// The mouse pad shares the first keyboard's vendor id.
inline constexpr uint16_t MOUSEPAD_VID = KEYBOARD_VID_A;
inline constexpr uint16_t MOUSEPAD_PID = 0x0202;

// The keyboards' HID layout: both collections live on USB interface 1.
inline constexpr uint16_t KEYBOARD_INTERFACE = 1;
inline constexpr uint16_t KEYBOARD_COMMAND_COLLECTION = 4;
inline constexpr uint16_t KEYBOARD_NOTIFY_COLLECTION = 3;
inline constexpr uint16_t VENDOR_USAGE_PAGE = 0xFF1C;
inline constexpr uint16_t VENDOR_USAGE = 0x92;
inline constexpr uint16_t CONSUMER_USAGE_PAGE = 0x000C;
inline constexpr uint16_t CONSUMER_USAGE = 0x0001;

// ---------------------------------------------------------- registration

// One model of a kind. optionRow is its row of the device bar's option
// table (-1 for a receiver, which shows no item of its own); layout the
// on-screen keyboard it shows (-1: the current one; keyboards only).
struct DeviceModel {
  const char* name;  // as --simulate KIND:<name> spells it
  uint16_t vendorId;
  uint16_t productId;
  int32_t deviceTypeIndex;
  int optionRow;
  int layout;
};
using KeyboardModel = DeviceModel;

// Where a model's two HID collections are: the vendor command collection
// and the collection that carries its notifications, on one interface.
struct HidLayout {
  uint16_t interfaceNumber;
  uint16_t commandCollection;
  uint16_t commandUsagePage;
  uint16_t commandUsage;
  uint16_t notifyCollection;
  uint16_t notifyUsagePage;
  uint16_t notifyUsage;
};

// The bar item's icon set of one subtype: "common/device_ico/" + prefix +
// "_device_normal.png" ..., and the name text prefix + "_device_name_text".
struct IconVariant {
  int subtype;
  const char* prefix;
};

struct KindRegistration {
  DeviceKind kind;
  // The kind the rows of the kind's wireless receivers carry; None when it
  // has none. Both reach the one device object of this kind.
  DeviceKind receiverKind;
  // The option rows' kind name; also the device's data folder and the name
  // of its shipped default profile.
  const char* kindName;
  // The kind as --simulate names it.
  const char* simName;

  // Every model: one option row each, and, when the kind has a HID layout
  // and the model has ids, two rows of the supported-device table.
  std::span<const DeviceModel> models;
  // The kind's wireless receivers, paired with the model of the same index.
  std::span<const DeviceModel> receivers;
  // Empty while the kind's collections are not known: no supported rows.
  std::optional<HidLayout> hid;

  // The kind's page row.
  int32_t ledCount;
  int32_t keyCount;
  int32_t powerMode;  // non-zero: power indicator and its 5-second poll
  int32_t logoLed;
  const char* pageLayout;
  const char* lightControlName;

  // Its bar item's icons: iconPrefix for any subtype, or, when variants are
  // given, the variant's (a subtype without a variant keeps the icons).
  const char* iconPrefix;
  std::span<const IconVariant> iconVariants;

  // The profile panel's tabs (1-based) the kind hides, and those it shows
  // although the layout hides them.
  std::span<const int> hiddenTabs;
  std::span<const int> shownTabs;
  // What a profile of the kind holds in its "Device" settings besides
  // "LightInfo": how an imported profile is known as the kind's.
  std::span<const char* const> profileMarks;
  // Members of the profile a reset to the defaults keeps.
  std::span<const char* const> resetKeeps;

  uint32_t capabilities;
  LightLayout lightLayout;
};

// ------------------------------------------------------------------ mouse

inline constexpr std::array<DeviceModel, 1> kMouseModels{{
    {"", 0, 0, 1, 0, -1},
}};
inline constexpr std::array<const char*, 2> kMouseMarks{"KeyList", "DPIStages"};
inline constexpr KindRegistration kMouseKind{
    .kind = DeviceKind::Mouse,
    .receiverKind = DeviceKind::WirelessMouse,
    .kindName = "mouse",
    .simName = "mouse",
    .models = kMouseModels,
    .receivers = {},
    .hid = std::nullopt,
    .ledCount = 6,
    .keyCount = 7,
    .powerMode = 0,
    .logoLed = -1,
    .pageLayout = "XML/DeviceXml/mousedevice.xml",
    .lightControlName = "velto_light",
    .iconPrefix = "ms",
    .iconVariants = {},
    .hiddenTabs = {},
    .shownTabs = {},
    .profileMarks = kMouseMarks,
    .resetKeeps = {},
    .capabilities = kKeys | kMacros | kRecoil | kStreamedLighting,
    .lightLayout = LightLayout::Mouse,
};

// --------------------------------------------------------------- keyboard

inline constexpr HidLayout kKeyboardHid{
    KEYBOARD_INTERFACE,         KEYBOARD_COMMAND_COLLECTION, VENDOR_USAGE_PAGE, VENDOR_USAGE,
    KEYBOARD_NOTIFY_COLLECTION, CONSUMER_USAGE_PAGE,         CONSUMER_USAGE,
};
// In the order of the supported-device table.
inline constexpr std::array<DeviceModel, 8> kKeyboardModels{{
    {"a", KEYBOARD_VID_A, KEYBOARD_PID_A, 0, 1, -1},
    {"b1", KEYBOARD_VID_B, KEYBOARD_PID_B1, 4, 4, 0},
    {"b2", KEYBOARD_VID_B, KEYBOARD_PID_B2, 5, 5, 0},
    {"b3", KEYBOARD_VID_B, KEYBOARD_PID_B3, 5, 6, 1},
    {"b4", KEYBOARD_VID_B, KEYBOARD_PID_B4, 6, 7, 2},
    {"b5", KEYBOARD_VID_B, KEYBOARD_PID_B5, 7, 8, 3},
    {"b6", KEYBOARD_VID_B, KEYBOARD_PID_B6, 8, 9, 5},
    {"b7", KEYBOARD_VID_B, KEYBOARD_PID_B7, 9, 10, 4},
}};
inline constexpr std::array<int, 1> kKeyboardHiddenTabs{5};
inline constexpr std::array<const char*, 1> kKeyboardMarks{"KeyList"};
inline constexpr KindRegistration kKeyboardKind{
    .kind = DeviceKind::Keyboard,
    .receiverKind = DeviceKind::None,
    .kindName = "keyboard",
    .simName = "keyboard",
    .models = kKeyboardModels,
    .receivers = {},
    .hid = kKeyboardHid,
    .ledCount = 126,
    .keyCount = 126,
    .powerMode = 0,
    .logoLed = -1,
    .pageLayout = "XML/DeviceXml/keyboarddevice.xml",
    .lightControlName = "velto_light",
    .iconPrefix = "kb",
    .iconVariants = {},
    .hiddenTabs = kKeyboardHiddenTabs,
    .shownTabs = {},
    .profileMarks = kKeyboardMarks,
    .resetKeeps = {},
    .capabilities = kKeys | kMacros | kFirmwareLighting,
    .lightLayout = LightLayout::Keyboard,
};

// -------------------------------------------------------------- mouse pad

inline constexpr std::array<DeviceModel, 1> kMousePadModels{{
    {"", MOUSEPAD_VID, MOUSEPAD_PID, 2, 2, -1},
}};
// Only the two known pad variants have icons of their own.
inline constexpr std::array<IconVariant, 2> kMousePadIcons{{{0, "hard_mp"}, {1, "soft_mp"}}};
inline constexpr std::array<int, 4> kPadHiddenTabs{5, 3, 4, 2};
inline constexpr KindRegistration kMousePadKind{
    .kind = DeviceKind::MousePad,
    .receiverKind = DeviceKind::None,
    .kindName = "MousePad",
    .simName = "mousepad",
    .models = kMousePadModels,
    .receivers = {},
    .hid = std::nullopt,
    .ledCount = 15,
    .keyCount = 0,
    .powerMode = 0,
    .logoLed = -1,
    .pageLayout = "XML/DeviceXml/mousepaddevice.xml",
    .lightControlName = "velto_light",
    .iconPrefix = nullptr,
    .iconVariants = kMousePadIcons,
    .hiddenTabs = kPadHiddenTabs,
    .shownTabs = {},
    .profileMarks = {},
    .resetKeeps = {},
    .capabilities = kStreamedLighting,
    .lightLayout = LightLayout::Pad,
};

// ---------------------------------------------------------------- headset

inline constexpr std::array<DeviceModel, 1> kHeadsetModels{{
    {"", 0, 0, 3, 3, -1},
}};
inline constexpr std::array<int, 4> kHeadsetHiddenTabs{5, 3, 4, 2};
inline constexpr std::array<int, 3> kHeadsetShownTabs{6, 7, 8};
inline constexpr std::array<const char*, 1> kHeadsetMarks{"EQHzValueInfo"};
// The user's own equalizer presets outlive a reset.
inline constexpr std::array<const char*, 2> kHeadsetResetKeeps{"CustomEQNameInfo",
                                                               "CustomEQHzValueInfo"};
inline constexpr KindRegistration kHeadsetKind{
    .kind = DeviceKind::Headset,
    .receiverKind = DeviceKind::None,
    .kindName = "HD",
    .simName = "headset",
    .models = kHeadsetModels,
    .receivers = {},
    .hid = std::nullopt,
    .ledCount = 13,
    .keyCount = 0,
    .powerMode = 0,
    .logoLed = -1,
    .pageLayout = "XML/DeviceXml/de6533device.xml",
    .lightControlName = "velto_light",
    .iconPrefix = "hd",
    .iconVariants = {},
    .hiddenTabs = kHeadsetHiddenTabs,
    .shownTabs = kHeadsetShownTabs,
    .profileMarks = kHeadsetMarks,
    .resetKeeps = kHeadsetResetKeeps,
    .capabilities = kAudio | kStreamedLighting,
    .lightLayout = LightLayout::Pad,
};

// ------------------------------------------------------------- every kind

// Every registered kind, in the order of the device bar's page rows. A new
// kind is a registration above and its entry here.
inline constexpr std::array<const KindRegistration*, 4> kDeviceKinds{
    &kMouseKind, &kKeyboardKind, &kMousePadKind, &kHeadsetKind};

// Kinds with an icon but no registration (the program drives no such
// device).
inline constexpr std::array<std::pair<DeviceKind, const char*>, 2> kIconOnlyKinds{{
    {DeviceKind::OtherHeadset, "hd"},
    {DeviceKind::Hub, "hub"},
}};
// The icons of a kind the program does not know.
inline constexpr const char* kUnknownIconPrefix = "unknow";

// The registration of a kind (a mouse through its receiver is a mouse);
// null when none.
constexpr const KindRegistration* FindKind(DeviceKind kind) {
  const DeviceKind object = ObjectKind(kind);
  for (const KindRegistration* r : kDeviceKinds) {
    if (r->kind == object && (kind == object || r->receiverKind == kind)) return r;
  }
  return nullptr;
}
// The page row of a registered kind: its place in kDeviceKinds.
constexpr size_t PageRowOf(const KindRegistration& registration) {
  for (size_t i = 0; i < kDeviceKinds.size(); ++i) {
    if (kDeviceKinds[i] == &registration) return i;
  }
  return kDeviceKinds.size();
}
constexpr bool HasCapability(DeviceKind kind, Capability capability) {
  const KindRegistration* r = FindKind(kind);
  return r != nullptr && (r->capabilities & capability) != 0;
}

// The model with that vendor and product id among the keyboards; null when
// none.
constexpr const DeviceModel* FindKeyboardModel(uint16_t vendorId, uint16_t productId) {
  for (const DeviceModel& m : kKeyboardModels) {
    if (m.vendorId == vendorId && m.productId == productId) return &m;
  }
  return nullptr;
}

// Whether a model has USB ids (a row with 0, 0 names no device).
constexpr bool HasIds(const DeviceModel& model) {
  return model.vendorId != 0 || model.productId != 0;
}
// The rows of the supported-device table a kind gives: two per model with
// ids and per receiver, when its collections are known.
constexpr size_t SupportedRowsOf(const KindRegistration& r) {
  if (!r.hid) return 0;
  size_t rows = 2 * r.receivers.size();
  for (const DeviceModel& m : r.models) rows += HasIds(m) ? 2 : 0;
  return rows;
}
inline constexpr size_t kSupportedRowCount = [] {
  size_t rows = 0;
  for (const KindRegistration* r : kDeviceKinds) rows += SupportedRowsOf(*r);
  return rows;
}();
inline constexpr size_t kOptionRowCount = [] {
  size_t rows = 0;
  for (const KindRegistration* r : kDeviceKinds) rows += r->models.size();
  return rows;
}();
inline constexpr size_t kPageRowCount = kDeviceKinds.size();

// Whether the registrations hold together: every option row taken by
// exactly one model, kinds and kind names distinct, receivers only with a
// receiver kind. The first fault found, or null.
constexpr const char* RegistrationFault(std::span<const KindRegistration* const> kinds) {
  size_t optionRows = 0;
  for (const KindRegistration* r : kinds) optionRows += r->models.size();
  for (size_t row = 0; row < optionRows; ++row) {
    int takers = 0;
    for (const KindRegistration* r : kinds) {
      for (const DeviceModel& m : r->models) takers += m.optionRow == static_cast<int>(row) ? 1 : 0;
    }
    if (takers != 1) return "an option row is taken by no model or by two";
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    const KindRegistration& r = *kinds[i];
    if (r.kind == DeviceKind::None || ObjectKind(r.kind) != r.kind) return "a kind that is no object kind";
    if (r.kindName == nullptr || r.pageLayout == nullptr) return "a kind without a name or page";
    if (!r.receivers.empty() && r.receiverKind == DeviceKind::None) return "receivers without a receiver kind";
    for (const DeviceModel& m : r.receivers) {
      if (m.optionRow != -1) return "a receiver with an option row of its own";
    }
    for (size_t j = i + 1; j < kinds.size(); ++j) {
      if (kinds[j]->kind == r.kind) return "a kind registered twice";
      if (std::string_view(kinds[j]->kindName) == r.kindName) return "a kind name used twice";
    }
  }
  return nullptr;
}

}  // namespace orvik::kinds
