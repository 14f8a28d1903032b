// The in-memory records of a profile. Their fields and widths are what the
// device objects hand to the devices and panels; the profile classes fill
// them from the JSON sections named next to each record.
#pragma once

#include <cstdint>
#include <string>

namespace orvik::settings {

// "LightInfo": the current lighting selection (13 bytes).
struct LightInfoRecord {
  uint8_t selectItem = 0;  // "SelectItem": effect mode
  uint8_t light = 0;       // "Light": brightness level 0..4
  uint8_t speed = 0;       // "Speed": 0..4
  uint8_t fx = 0;          // "Fx": direction or variant
  uint8_t multiColor = 0;  // "MultiColor": 1 colours from the wheel, 0 the single colour
  uint8_t red = 0;         // "Red", "Green", "Blue": the single colour
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t spare[3] = {};    // never stored in the file; the device objects' own
  uint8_t zzccLedMode = 0;  // "ZZCCLedMode": colour preset
  uint8_t customGroup = 0;  // "CustomGroup": selected custom-lighting group
  friend bool operator==(const LightInfoRecord&, const LightInfoRecord&) = default;
};
static_assert(sizeof(LightInfoRecord) == 13);

// One element of "LightList": a built-in effect slot, or on the keyboard a
// per-key light record.
struct LightListEntry {
  uint8_t mode = 0;        // "LEDREGMode"
  uint8_t brightness = 0;  // "LEDBrightness"
  uint8_t speed = 0;       // "LEDSpeed"
  uint8_t direction = 0;   // "LEDDirection" (bool)
  uint8_t multiColor = 0;  // "LEDMultiColor" (bool)
  uint8_t red = 0;         // "red", "green", "blue"
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t spare[2] = {};
  uint8_t present = 0;  // 1 when the element exists, 0 when it is null (all fields 0)
  friend bool operator==(const LightListEntry&, const LightListEntry&) = default;
};
static_assert(sizeof(LightListEntry) == 11);

// One step of a custom light effect (".light" file, "LEDEffectList").
struct LedEffectStep {
  uint8_t mode = 0;        // "LEDREGMode": 0 breathing, 1 static, 2 blink, 4 wave, 5 spectrum
  uint8_t brightness = 0;  // "LEDBrightness"
  uint8_t speed = 0;       // "LEDSpeed"
  uint8_t direction = 0;   // "LEDDirection"
  uint8_t multiColor = 0;  // "LEDMultiColor"
  uint8_t red = 0;         // "red", "green", "blue"
  uint8_t green = 0;
  uint8_t blue = 0;
  int32_t time = 0;   // "Time": duration of the step in ms
  int32_t cycle = 0;  // "Cyle"
  friend bool operator==(const LedEffectStep&, const LedEffectStep&) = default;
};

// A key assignment in tables and key lists (6 bytes): code (little-endian
// 16-bit; a key index in records read from a profile), then the three bytes
// the device stores, and p3, which no device reads.
struct KeyAssignmentEntry {
  uint16_t code = 0;
  uint8_t type = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  uint8_t p3 = 0;
  friend bool operator==(const KeyAssignmentEntry&, const KeyAssignmentEntry&) = default;
};
static_assert(sizeof(KeyAssignmentEntry) == 6);

// One key of "KeyList" (12 bytes): its current assignment ("Assignment") and
// its factory one ("DefaultAssignment"). Resetting a key copies `defaults`
// over `current`.
struct KeyRecord {
  KeyAssignmentEntry current;
  KeyAssignmentEntry defaults;
  friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};
static_assert(sizeof(KeyRecord) == 12);

// The packed form of "Assignment" / "DefaultAssignment": type << 16 | p1 << 8 | p2.
inline int PackAssignment(const KeyAssignmentEntry& entry) {
  return (entry.type << 16) | (entry.p1 << 8) | entry.p2;
}

// Keyboard "SystemStages".
struct KeyboardSystemRecord {
  uint16_t repeat = 0;       // "Repeat"
  uint16_t repeatDelay = 0;  // "RepeatDelay": 0..3 = 250..1000 ms
  uint16_t key6Flag = 0;     // "Key6Flag"
  uint16_t pollingRate = 0;  // "PollingRate": index 0..3
  uint16_t wFlag = 0;        // "WFlag"
  uint16_t winFlag = 0;      // "WinFlag": Windows-key lock
  friend bool operator==(const KeyboardSystemRecord&, const KeyboardSystemRecord&) = default;
};

// One LED of a custom colour group ("LightColorInfo"): colour and level
// (0..255, "Alpha").
struct LedColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
  friend bool operator==(const LedColor&, const LedColor&) = default;
};
static_assert(sizeof(LedColor) == 4);

// One mouse sensitivity stage ("StageDPIs" element); resolutions in steps.
struct DpiStage {
  uint8_t active = 0;  // "StageActive": stage enabled
  uint8_t xy = 0;      // "StageXY": separate X and Y resolution
  uint16_t dpiX = 0;   // "StageDPIX"
  uint16_t dpiY = 0;   // "StageDPIY"
  uint8_t red = 0;     // "StageColorR", "StageColorG", "StageColorB"
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const DpiStage&, const DpiStage&) = default;
};

// Mouse "SystemStages" and "ReportStages".
struct MouseSystemRecord {
  uint16_t doubleClickTime = 0;   // "DoubleClickTime"
  uint16_t mouseSpeed = 0;        // "MouseSpeed"
  uint16_t pointerPrecision = 0;  // "PointerPrecision"
  uint16_t scrollPage = 0;        // "ScorllPage"
  uint16_t wheelScrollLines = 0;  // "WheelScorlllinse"
  uint16_t reportStage = 0;       // "ReportStages" / "StageActive": report-rate index
  friend bool operator==(const MouseSystemRecord&, const MouseSystemRecord&) = default;
};

// One sensor-correction preset of the mouse ("CorrectInfo" element).
struct CorrectionPreset {
  uint8_t pixThresh = 0;  // "CorrectPixThresh"
  uint8_t minSq = 0;      // "CorrectMinSq"
  uint8_t select = 0;     // "CorrectSelect"
  std::string name;       // "CorrectName", UTF-8
  friend bool operator==(const CorrectionPreset&, const CorrectionPreset&) = default;
};

// Headset "SystemSetStages".
struct HeadsetSystemRecord {
  int32_t magicEnable = 0;          // "MagicEnable": voice changer on
  int32_t magicType = 0;            // "MagicType": voice changer effect
  int32_t eqType = 0;               // "EqType": 0 none, 1..12 presets, 13 user preset
  int32_t customEqSelectIndex = 0;  // "CustomEqSeletIndex"
  int32_t micInSelect = 0;          // "MicInSelect": microphone on
  int32_t micInValue = 0;           // "MicInValue": microphone level 0..100
  int32_t micMonitorSelect = 0;     // "MicMoniterSelect"
  int32_t micMonitorValue = 0;      // "MicMoniterValue"
  friend bool operator==(const HeadsetSystemRecord&, const HeadsetSystemRecord&) = default;
};

}  // namespace orvik::settings
