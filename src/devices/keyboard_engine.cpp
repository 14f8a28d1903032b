#include "devices/keyboard_engine.h"

#include <algorithm>

#include "devices/lighting_tables.h"
#include "settings/json_access.h"
#include "settings/keyboard_profile_data.h"

namespace orvik::devices {
namespace {

constexpr int kWheel = kWheelColours;  // 192 colours before the wheel's tail
constexpr int kBreathingSteps = 128;   // the breathing curve
constexpr int kWave96Steps = 96;
constexpr int kWave240Steps = 240;
constexpr uint8_t kSnakeLevel = 254;

// Passes between two runs of a slow step, and of a fast one, at speed 0..4
// (above 4 as 4).
constexpr uint8_t kSlowSteps[5] = {28, 23, 18, 13, 7};
constexpr uint8_t kFastSteps[5] = {5, 4, 3, 2, 1};
uint8_t SlowSteps(uint8_t speed) {
  return kSlowSteps[speed > 4 ? 4 : speed];
}
uint8_t FastSteps(uint8_t speed) {
  return kFastSteps[speed > 4 ? 4 : speed];
}

uint8_t Scaled(uint8_t level, uint8_t scale) {
  return static_cast<uint8_t>((level * scale) >> 8);
}

LedColor At(const Rgb& rgb, uint8_t level) {
  return {rgb.r, rgb.g, rgb.b, level};
}

Rgb Single(const LightInfoRecord& info) {
  return {info.red, info.green, info.blue};
}

const Rgb& Wheel(int index) {
  return ColourWheel()[static_cast<size_t>(index & 0xFF)];
}

// Every LED of a matrix column (c) or row (r) in one colour.
void SetColumn(LightingState& state, int column, const LedColor& colour) {
  for (int r = 0; r < kMatrixRows; ++r) {
    const uint8_t led = CellKey(column, r);
    if (IsKeyLed(led)) state.SetLed(led, colour);
  }
}

void SetRow(LightingState& state, int row, const LedColor& colour) {
  for (int c = 0; c < kMatrixColumns; ++c) {
    const uint8_t led = CellKey(c, row);
    if (IsKeyLed(led)) state.SetLed(led, colour);
  }
}

// The ripple of mode 30 around a pressed key: how much a cell rises on the
// press, and whether it is one of the four next to the key (those fall
// slowly after the release, the others at once).
struct RippleCell {
  int dc;
  int dr;
  int raise;
  bool adjacent;
};
constexpr RippleCell kRipple[] = {
    {0, -1, 150, true}, {0, 1, 150, true},   {0, -2, 90, false}, {0, 2, 90, false},
    {-1, 0, 150, true}, {-1, -1, 90, false}, {-1, 1, 90, false}, {1, 0, 150, true},
    {1, -1, 90, false}, {1, 1, 90, false},   {-2, 0, 60, false}, {2, 0, 60, false},
};

}  // namespace

bool IsEffectListMode(uint8_t mode) {
  return KeyboardEffectThreshold(mode, 0) == 0;
}

PlayableEffects PlayableEffectList(const std::vector<settings::LedEffectStep>& list) {
  PlayableEffects playable;
  for (size_t i = 0; i < list.size(); ++i) {
    const settings::LedEffectStep& item = list[i];
    const std::string name = "item " + std::to_string(i);
    switch (static_cast<EffectKind>(item.mode)) {
      case EffectKind::Breathing:
      case EffectKind::Static:
      case EffectKind::Blink:
      case EffectKind::Wave:
      case EffectKind::Spectrum:
        break;
      default:
        playable.skipped.push_back(name + " is of kind " + std::to_string(item.mode) +
                                   ", which the player does not know");
        continue;
    }
    if (item.time <= 0) {
      playable.skipped.push_back(name + " has no duration (\"Time\" " + std::to_string(item.time) +
                                 ")");
      continue;
    }
    playable.items.push_back(item);
  }
  return playable;
}

CustomGroupColours ReadCustomGroup(const Json::Value& profileSettings, int group, int count) {
  CustomGroupColours read;
  if (count <= 0) return read;
  count = std::min(count, settings::kMaxCustomLeds);
  read.colours.assign(static_cast<size_t>(count), LedColor{});
  const std::string name = "custom colour group " + std::to_string(group);
  if (group < 0 || group >= settings::kMaxCustomGroups) {
    read.problem = name + " is outside 0.." + std::to_string(settings::kMaxCustomGroups - 1);
    return read;
  }
  const Json::Value& groups = settings::json::Member(
      settings::json::Member(profileSettings, "CustomLightMode"), "LightColorInfo");
  if (!groups.isArray()) {
    read.problem = name + ": the profile has no list of custom colour groups";
    return read;
  }
  if (static_cast<Json::ArrayIndex>(group) >= groups.size()) {
    read.problem = name + " is not in the profile";
    return read;
  }
  const Json::Value& entries = groups[static_cast<Json::ArrayIndex>(group)];
  if (!entries.isArray()) {
    read.problem = name + " is not a list of colours";
    return read;
  }
  // A colour byte: a whole number 0..255.
  auto byte = [](const Json::Value& entry, const char* key, bool required, uint8_t& out) {
    const Json::Value* v = entry.find(key, key + std::char_traits<char>::length(key));
    if (v == nullptr) return !required;
    if (!v->isNumeric() || v->isBool() || !v->isIntegral()) return false;
    const Json::LargestInt n = v->asLargestInt();
    if (n < 0 || n > 255) return false;
    out = static_cast<uint8_t>(n);
    return true;
  };
  int damaged = 0;
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    if (static_cast<Json::ArrayIndex>(i) >= entries.size()) {
      ++missing;
      continue;
    }
    const Json::Value& entry = entries[static_cast<Json::ArrayIndex>(i)];
    LedColor c;
    if (!entry.isObject() || !byte(entry, "Red", true, c.red) ||
        !byte(entry, "Green", true, c.green) || !byte(entry, "Blue", true, c.blue) ||
        !byte(entry, "Alpha", false, c.alpha)) {
      ++damaged;
      continue;
    }
    read.colours[static_cast<size_t>(i)] = c;
  }
  if (damaged > 0 || missing > 0) {
    read.problem = name + ": " + std::to_string(damaged) + " damaged and " +
                   std::to_string(missing) + " missing of " + std::to_string(count) +
                   " colours (those keys stay dark)";
  }
  return read;
}

uint32_t NextRandom(uint32_t& state) {
  if (state == 0) state = 0x2545F491u;  // xorshift never leaves 0
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

KeyboardEngine::KeyboardEngine(LightingState& lighting) : lighting_(lighting) {}

uint32_t KeyboardEngine::Random() {
  return NextRandom(randomState);
}

Rgb KeyboardEngine::Colour(const LightInfoRecord& info, uint8_t hue) const {
  return info.multiColor != 0 ? Wheel(hue) : Single(info);
}

void KeyboardEngine::LevelColour(const LightInfoRecord& info, int led) {
  const auto k = static_cast<size_t>(led);
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.SetLed(led, At(Colour(info, lighting_.hues[k]), Scaled(lighting_.levels[k], scale)));
}

void KeyboardEngine::FadeAndColourAll(const LightInfoRecord& info, int mode) {
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    lighting_.FadeLevel(k, mode);
    LevelColour(info, k);
  }
}

void KeyboardEngine::FadeAndColourPath(const LightInfoRecord& info, int mode) {
  for (uint8_t led : KeyPath()) {
    if (!IsKeyLed(led)) continue;
    lighting_.FadeLevel(led, mode);
    LevelColour(info, led);
  }
}

void KeyboardEngine::LightLed(const LightInfoRecord& info, uint8_t led) {
  if (!IsKeyLed(led)) return;
  lighting_.levels[led] = 255;
  if (info.multiColor != 0) lighting_.hues[led] = static_cast<uint8_t>(Random() % kWheel);
}

// ------------------------------------------------------------------ passes

void KeyboardEngine::Pass(uint8_t mode, uint8_t speed, const LightInfoRecord& info,
                          const std::vector<settings::LedEffectStep>& effects, int effectCount,
                          int& effectPosition, uint32_t nowMs) {
  const int threshold = KeyboardEffectThreshold(mode, speed);
  if (threshold == 0) {
    PlayEffectList(effects, effectCount, effectPosition, speed, nowMs);
    return;
  }
  if (++ticks < threshold) return;
  ticks = 0;
  RunStep(mode, info, nowMs);
}

void KeyboardEngine::RunStep(uint8_t mode, const LightInfoRecord& info, uint32_t nowMs) {
  switch (mode) {
    case 1:
      StepColumnWave(lighting_, info);
      break;
    case 2:
      StepFineColumnWave(info);
      break;
    case 3:
      StepPathWave(info);
      break;
    case 4:
      lighting_.StepSpectrum(info);
      break;
    case 5:
      StepBreathing(info);
      break;
    case 6:
      StepStatic(info);
      break;
    case 7:
      StepPressFade(info);
      break;
    case 8:
      StepReactiveRipple(info);
      break;
    case 9:
      StepReactiveSingle(info);
      break;
    case 10:
      StepSparkle(info);
      break;
    case 11:
      StepHueFlow(info);
      break;
    case 12:
      StepRowWave(info);
      break;
    case 13:
      StepCentreWaves(info);
      break;
    case 14:
      StepShow(info);
      break;
    case 15:
      StepRandomBreathing(info);
      break;
    case 16:
      StepCornerWaves(info);
      break;
    case 17:
      StepPresetColor(info);
      break;
    case 18:
      StepRings(info);
      break;
    case 20:
      StepCustom(lighting_, info);
      break;
    case 22:
      lighting_.StepFourColorBreathing(info);
      break;
    case 23:
      lighting_.StepFourColorBlink(info, nowMs);
      break;
    case 24:
      lighting_.StepOff();
      break;
    case 25:
      lighting_.StepBlink(info, nowMs);
      break;
    case 26:
      StepSnake(info);
      break;
    case 27:
      StepLines(info);
      break;
    case 29:
      StepPhaseBreathing(info);
      break;
    case 30:
      StepPressFade(info);
      break;
    default:
      lighting_.StepOff();
      break;
  }
}

// ----------------------------------------------------------------- starting

void KeyboardEngine::ResetEffect() {
  lighting_.stepCounter = 0;
  planeTick = 0;
  lighting_.rowMarker = 0;
  ticks = 0;
  lighting_.hues.fill(0);
  phase.fill(0);
  lighting_.levels.fill(0);
  for (auto& plane : planes) plane.fill(0);
  // A key pressed under the old effect is not held or rising under the new.
  pressState.fill(0);
  heldState.fill(0);
}

void KeyboardEngine::StartMode(uint8_t mode) {
  ResetEffect();
  lighting_.StepOff();
  switch (mode) {
    case 6:
      ClearRowMarker();
      break;
    case 13:
      SeedCentre();
      break;
    case 15:
      StartLevels();
      break;
    case 16:
      SeedCorner();
      break;
    case 29:
      StartPhases();
      break;
    default:
      SpreadHues();
      break;
  }
}

void KeyboardEngine::ClearRowMarker() {
  lighting_.rowMarker = 0;
}

void KeyboardEngine::SpreadHues() {
  int s = 0;
  for (auto& hue : lighting_.hues) {
    s += 33;
    if (s > kWheel) s -= kWheel;
    hue = static_cast<uint8_t>(s);
  }
}

void KeyboardEngine::SeedCentre() {
  for (auto& plane : planes) plane[9] |= 0x40;
}

void KeyboardEngine::SeedCorner() {
  for (auto& plane : planes) plane[1] |= 0x01;
}

void KeyboardEngine::StartLevels() {
  for (int i = 0; i < kMatrixColumns; ++i) {
    for (int j = 0; j < kColumnEntries; ++j) {
      const uint8_t led = ColumnTable()[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (!IsKeyLed(led)) continue;
      lighting_.levels[led] = ColumnLevels()[static_cast<size_t>(i)][static_cast<size_t>(j)];
      lighting_.hues[led] = static_cast<uint8_t>(7 * i);
    }
  }
}

void KeyboardEngine::StartPhases() {
  for (int i = 0; i < kMatrixColumns; ++i) {
    int a = kBreathing2Steps - 8 * i;
    for (int j = 0; j < kColumnEntries; ++j) {
      int b = a - 35;
      if (b < 0) b = a + 158;
      const uint8_t led = ColumnTable()[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (IsKeyLed(led)) {
        // b may be 192, one past the curve: the step's first +1 restarts it.
        phase[led] = static_cast<uint8_t>(b);
        lighting_.hues[led] = static_cast<uint8_t>(7 * i);
      }
      a = b;
    }
  }
}

// ------------------------------------------------------------------- planes

uint8_t KeyboardEngine::PlaneColumn(int column) const {
  uint8_t bits = 0;
  for (const auto& plane : planes) bits |= plane[static_cast<size_t>(column)];
  return bits;
}

void KeyboardEngine::SetPlaneBit(int column, int bit) {
  for (auto& plane : planes) plane[static_cast<size_t>(column)] |= static_cast<uint8_t>(1u << bit);
}

void KeyboardEngine::LightPlaneCells(const LightInfoRecord& info) {
  for (int c = 0; c < kMatrixColumns; ++c) {
    const uint8_t bits = PlaneColumn(c);
    if (bits == 0) continue;
    for (int r = 0; r < kMatrixRows; ++r) {
      if ((bits >> r & 1) != 0) LightLed(info, CellKey(c, r));
    }
  }
}

void KeyboardEngine::SpreadPlanes() {
  constexpr int kLast = kMatrixColumns - 1;
  const auto old = planes;
  auto& p1 = planes[0];
  auto& p2 = planes[1];
  auto& p3 = planes[2];
  auto& p4 = planes[3];
  for (int c = 0; c < kMatrixColumns; ++c) {
    const auto i = static_cast<size_t>(c);
    const uint8_t right1 = c < kLast ? old[0][i + 1] : 0;
    const uint8_t right4 = c < kLast ? old[3][i + 1] : 0;
    const uint8_t left2 = c > 0 ? old[1][i - 1] : 0;
    const uint8_t left3 = c > 0 ? old[2][i - 1] : 0;
    p1[i] = static_cast<uint8_t>((old[0][i] >> 1) | right1);
    p4[i] = static_cast<uint8_t>((old[3][i] << 1) | right4);
    p2[i] = static_cast<uint8_t>((old[1][i] >> 1) | left2);
    p3[i] = static_cast<uint8_t>((old[2][i] << 1) | left3);
  }
}

void KeyboardEngine::SlidePlanes() {
  constexpr size_t kLast = kMatrixColumns - 1;
  planes[0].fill(0);
  planes[2].fill(0);
  auto& p4 = planes[3];
  for (size_t c = 0; c < kLast; ++c) p4[c] = p4[c + 1];
  p4[kLast] = 0;
  auto& p2 = planes[1];
  for (size_t c = kLast; c > 0; --c) p2[c] = p2[c - 1];
  p2[0] = 0;
}

// --------------------------------------------------------------- key events

void KeyboardEngine::ReactiveKey(uint8_t mode, int key, int kind) {
  if (key < 0 || key >= kMaxLevelLeds || (kind != kKeyPress && kind != kKeyRelease)) return;
  switch (mode) {
    case 30:
      PressRipple(key, kind);
      break;
    case 8:
    case 9:
      PressPlanes(key, kind);
      break;
    case 7:
      PressLight(key, kind);
      break;
    default:
      break;
  }
}

void KeyboardEngine::PressLight(int key, int kind) {
  if (key < 0 || key >= kMaxLevelLeds) return;
  pressState[static_cast<size_t>(key)] = static_cast<uint8_t>(kind);
  lighting_.levels[static_cast<size_t>(key)] = 255;
}

void KeyboardEngine::PressPlanes(int key, int kind) {
  if (kind != kKeyPress) return;
  const MatrixCell cell = KeyCell(key);
  if (cell.Valid()) SetPlaneBit(cell.column, cell.row);
}

void KeyboardEngine::RaiseCell(int column, int row, int by) {
  const uint8_t led = CellKey(column, row);
  if (!IsKeyLed(led)) return;
  lighting_.levels[led] = static_cast<uint8_t>(std::min(255, lighting_.levels[led] + by));
  pressState[led] = 1;
}

void KeyboardEngine::DropCell(int column, int row, int by, int key) {
  const uint8_t led = CellKey(column, row);
  if (!IsKeyLed(led) || NearHeldKey(column, row, key)) return;
  const int level = lighting_.levels[led];
  lighting_.levels[led] = static_cast<uint8_t>(level < by ? 0 : level - by);
  pressState[led] = 2;
}

void KeyboardEngine::PressRipple(int key, int kind) {
  if (key < 0 || key >= kMaxLevelLeds) return;
  const auto k = static_cast<size_t>(key);
  const MatrixCell cell = KeyCell(key);
  if (kind == kKeyPress) {
    pressState[k] = 1;
    heldState[k] = 1;
    lighting_.levels[k] = 255;
    if (!cell.Valid()) return;
    for (const RippleCell& n : kRipple) RaiseCell(cell.column + n.dc, cell.row + n.dr, n.raise);
    return;
  }
  if (kind != kKeyRelease) return;
  if (cell.Valid()) {
    for (const RippleCell& n : kRipple) {
      DropCell(cell.column + n.dc, cell.row + n.dr, n.adjacent ? 15 : 90, key);
    }
  }
  if (!cell.Valid() || !NearHeldKey(cell.column, cell.row, key)) pressState[k] = 2;
  heldState[k] = 0;
}

bool KeyboardEngine::NearHeldKey(int column, int row, int key) const {
  auto held = [&](int c, int r) {
    const uint8_t led = CellKey(c, r);
    return IsKeyLed(led) && led != key && heldState[led] == 1;
  };
  if (held(column, row)) return true;
  for (const RippleCell& n : kRipple) {
    if (held(column + n.dc, row + n.dr)) return true;
  }
  return false;
}

// -------------------------------------------------------------------- steps

void KeyboardEngine::StepRowWave(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.stepCounter = Advance(info.fx, kWheel, lighting_.stepCounter, 1);
  int h = (lighting_.stepCounter + 1) % kWheel;
  for (int r = 0; r < kMatrixRows; ++r) {
    SetRow(lighting_, r, At(Wheel(h), scale));
    h = (h + 24) % kWheel;
  }
}

void KeyboardEngine::StepFineColumnWave(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  if (info.multiColor != 0) {
    lighting_.stepCounter = Advance(info.fx, kWheel, lighting_.stepCounter, 1);
    for (int c = 0; c < kMatrixColumns; ++c) {
      SetColumn(lighting_, c, At(Wheel((lighting_.stepCounter + 2 * c) % kWheel), scale));
    }
    return;
  }
  lighting_.stepCounter = Advance(info.fx, kWave240Steps, lighting_.stepCounter, 1);
  int w = lighting_.stepCounter;
  for (int c = 0; c < kMatrixColumns; ++c) {
    SetColumn(lighting_, c,
              At(Single(info), Scaled(WaveCurve240()[static_cast<size_t>(w)], scale)));
    w = (w + 11) % kWave240Steps;
  }
}

void KeyboardEngine::StepPathWave(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  const bool multi = info.multiColor != 0;
  const int limit = multi ? kWheel : kWave96Steps;
  lighting_.stepCounter = Advance(info.fx, static_cast<uint8_t>(limit), lighting_.stepCounter, 1);
  int x = lighting_.stepCounter;
  for (uint8_t led : KeyPath()) {
    if (!IsKeyLed(led)) continue;
    lighting_.SetLed(
        led, multi ? At(Wheel(x), scale)
                   : At(Single(info), Scaled(WaveCurve96()[static_cast<size_t>(x)], scale)));
    x = (x + 5) % limit;
  }
}

void KeyboardEngine::StepBreathing(const LightInfoRecord& info) {
  // One breath for the whole keyboard, each column in its own colour.
  if (++lighting_.stepCounter >= kBreathingSteps) lighting_.stepCounter = 0;
  const uint8_t level =
      Scaled(BreathingCurve()[lighting_.stepCounter], BrightnessScale(info.light));
  for (int c = 0; c < kMatrixColumns; ++c) {
    SetColumn(lighting_, c, At(Colour(info, static_cast<uint8_t>(7 * c)), level));
  }
}

void KeyboardEngine::StepStatic(const LightInfoRecord& info) {
  // Twelve rings around G, each in its own colour (the wheel's with red and
  // blue exchanged), or all in the single colour.
  const uint8_t scale = BrightnessScale(info.light);
  for (int i = 0; i < kRings; ++i) {
    Rgb rgb = Single(info);
    if (info.multiColor != 0) {
      const Rgb& w = Wheel(14 * i);
      rgb = {w.b, w.g, w.r};
    }
    for (uint8_t led : Rings()[static_cast<size_t>(i)]) {
      if (IsKeyLed(led)) lighting_.SetLed(led, At(rgb, scale));
    }
  }
  lighting_.rowMarker = static_cast<uint8_t>(lighting_.rowMarker << 1 | 1);
}

void KeyboardEngine::StepPressFade(const LightInfoRecord& info) {
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    uint8_t& level = lighting_.levels[static_cast<size_t>(k)];
    switch (pressState[static_cast<size_t>(k)]) {
      case 1:
        level = static_cast<uint8_t>(std::min(255, level + 15));
        break;
      case 2:
        level = static_cast<uint8_t>(level > 5 ? level - 5 : 0);
        break;
      default:
        break;
    }
    LevelColour(info, k);
  }
}

void KeyboardEngine::StepReactiveRipple(const LightInfoRecord& info) {
  LightPlaneCells(info);
  SpreadPlanes();
  FadeAndColourAll(info, 8);
}

void KeyboardEngine::StepReactiveSingle(const LightInfoRecord& info) {
  LightPlaneCells(info);
  SlidePlanes();
  FadeAndColourAll(info, 9);
}

void KeyboardEngine::StepSparkle(const LightInfoRecord& info) {
  for (int i = 0; i < 6; ++i) {
    const uint32_t pick = Random() % kPathLength;
    const uint8_t hue = static_cast<uint8_t>(Random() % kWheel);
    const uint8_t led = KeyPath()[SparkleShuffle()[pick]];
    if (!IsKeyLed(led)) continue;
    lighting_.hues[led] = hue;
    lighting_.levels[led] = 255;
  }
  FadeAndColourAll(info, 10);
}

void KeyboardEngine::StepHueFlow(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    uint8_t& hue = lighting_.hues[static_cast<size_t>(k)];
    hue = static_cast<uint8_t>(hue + 1 >= kWheel ? 0 : hue + 1);
    lighting_.SetLed(k, At(Wheel(hue), scale));
  }
}

void KeyboardEngine::StepCentreWaves(const LightInfoRecord& info) {
  // A wave up from below the middle of the keyboard; at the top it turns
  // down, below the bottom it turns up again.
  const uint8_t u = PlaneColumn(9);
  if (u == 0x01) SetPlaneBit(9, 0);
  if (u == 0x40) SetPlaneBit(9, 6);
  if (planeTick > 1) {
    planeTick = 0;
    LightPlaneCells(info);
    SpreadPlanes();
  }
  ++planeTick;
  FadeAndColourAll(info, 13);
}

void KeyboardEngine::StepCornerWaves(const LightInfoRecord& info) {
  // A wave from the top left corner to the bottom right one and back.
  if (PlaneColumn(1) == 0x01) SetPlaneBit(1, 0);
  if (PlaneColumn(kMatrixColumns - 1) == 0x40) SetPlaneBit(kMatrixColumns - 1, 6);
  LightPlaneCells(info);
  SpreadPlanes();
  FadeAndColourPath(info, 16);
}

void KeyboardEngine::StepShow(const LightInfoRecord& info) {
  // planeTick is the show's phase: rain, passing pairs, a burst from G,
  // waiting for the burst to fade.
  constexpr uint8_t kWatchedPairKey = 52;
  constexpr uint8_t kWatchedCornerKey = 124;
  switch (planeTick) {
    case 0:
      if (lighting_.stepCounter >= kRainFrames) lighting_.stepCounter = 0;
      for (uint8_t led : RainFrames()[lighting_.stepCounter]) LightLed(info, led);
      if (++lighting_.stepCounter >= kRainFrames) {
        lighting_.stepCounter = 0;
        planeTick = 1;
      }
      break;
    case 1:
      if (lighting_.stepCounter <= 30) {
        for (uint8_t led : PairTable()[lighting_.stepCounter % kPairs]) LightLed(info, led);
        ++lighting_.stepCounter;
      } else if (lighting_.levels[kWatchedPairKey] == 0) {
        planeTick = 2;
        lighting_.stepCounter = 0;
      }
      break;
    case 2:
      PressPlanes(50, kKeyPress);
      planeTick = 3;
      break;
    case 3: {
      LightPlaneCells(info);
      SpreadPlanes();
      // Planes that ran empty cannot light the corner any more.
      bool empty = true;
      for (int c = 0; c < kMatrixColumns; ++c) empty = empty && PlaneColumn(c) == 0;
      if (lighting_.levels[kWatchedCornerKey] != 0 || empty) planeTick = 4;
      break;
    }
    case 4:
      if (lighting_.levels[kWatchedCornerKey] == 0) {
        planeTick = 0;
        lighting_.stepCounter = 0;
      }
      break;
    default:
      planeTick = 0;
      lighting_.stepCounter = 0;
      break;
  }
  FadeAndColourAll(info, 14);
}

void KeyboardEngine::BreatheOnPath(const LightInfoRecord& info,
                                   std::array<uint8_t, kMaxLevelLeds>& index, int step) {
  const uint8_t scale = BrightnessScale(info.light);
  for (uint8_t led : KeyPath()) {
    if (!IsKeyLed(led)) continue;
    int next = index[led] + step;
    if (next >= kBreathing2Steps) {
      next = 0;
      lighting_.hues[led] = static_cast<uint8_t>(Random() % kWheel);
    }
    index[led] = static_cast<uint8_t>(next);
    lighting_.SetLed(led, At(Colour(info, lighting_.hues[led]),
                             Scaled(BreathingCurve2()[static_cast<size_t>(next)], scale)));
  }
}

void KeyboardEngine::StepRandomBreathing(const LightInfoRecord& info) {
  BreatheOnPath(info, lighting_.levels, 2);
}

void KeyboardEngine::StepPhaseBreathing(const LightInfoRecord& info) {
  BreatheOnPath(info, phase, 1);
}

void KeyboardEngine::StepPresetColor(const LightInfoRecord& info) {
  switch (info.zzccLedMode) {
    case 1:
      lighting_.stepCounter = 25;
      break;
    case 2:
      lighting_.stepCounter = 70;
      break;
    case 3:
      lighting_.stepCounter = 95;
      break;
    default:
      lighting_.stepCounter = 174;
      break;
  }
  lighting_.SetAll(At(Wheel(lighting_.stepCounter), BrightnessScale(info.light)));
}

void KeyboardEngine::StepRings(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.stepCounter = Advance(info.fx, kWheel, lighting_.stepCounter, 1);
  int h = lighting_.stepCounter;
  for (const auto& ring : Rings()) {
    h = (h + 7) % kWheel;
    for (uint8_t led : ring) {
      if (FilterPathLed(led)) lighting_.SetLed(led, At(Wheel(h), scale));
    }
  }
}

void KeyboardEngine::StepSnake(const LightInfoRecord& info) {
  uint8_t& at = lighting_.stepCounter;
  if (info.fx != 0) {
    if (at >= kPathLength) {
      at = 0;
    } else {
      const uint8_t led = SnakePath()[at];
      if (IsKeyLed(led)) lighting_.levels[led] = kSnakeLevel;
      ++at;
    }
  } else if (at == 0 || at > kPathLength) {
    at = kPathLength;
  } else {
    // Backwards the head moves first, so that the walk is 125 .. 0 and
    // never reads the entry past the path's end.
    --at;
    const uint8_t led = SnakePath()[at];
    if (IsKeyLed(led)) lighting_.levels[led] = kSnakeLevel;
  }
  FadeAndColourPath(info, 26);
}

void KeyboardEngine::StepLines(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.stepCounter = Advance(info.fx, kSweepFrames, lighting_.stepCounter, 1);
  for (uint8_t led : SweepFrames()[lighting_.stepCounter]) {
    if (!IsKeyLed(led)) continue;
    lighting_.levels[led] = 255;
    lighting_.hues[led] = 0;
  }
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    uint8_t& level = lighting_.levels[static_cast<size_t>(k)];
    uint8_t& hue = lighting_.hues[static_cast<size_t>(k)];
    level = static_cast<uint8_t>(level > 5 ? level - 5 : 0);
    if (hue != 255) hue = static_cast<uint8_t>(hue > 252 ? 255 : hue + 3);
    lighting_.SetLed(
        k, info.multiColor != 0 ? At(Wheel(hue), scale) : At(Single(info), Scaled(level, scale)));
  }
}

// ---------------------------------------------------------- per-key records

void KeyboardEngine::LoadKeyLights(const std::vector<KeyLightRecord>& records, uint32_t nowMs) {
  for (size_t i = 0; i < keyLightStates.size(); ++i) {
    KeyLightState& s = keyLightStates[i];
    s = KeyLightState{};
    if (i >= records.size()) continue;
    const uint8_t speed = records[i][key_light::kSpeed];
    s.blinkPeriodMs = BlinkPeriodMs(speed);
    s.blinkTick = nowMs;
    s.limit = SlowSteps(speed);
  }
}

void KeyboardEngine::ApplyKeyLights(const std::vector<KeyLightRecord>& records, uint32_t nowMs) {
  const size_t count = std::min(records.size(), keyLightStates.size());
  for (size_t i = 0; i < count; ++i) {
    const KeyLightRecord& r = records[i];
    KeyLightState& s = keyLightStates[i];
    const int led = static_cast<int>(i);
    const bool enabled = r[key_light::kEnabled] != 0;
    const bool wheel = r[key_light::kColourMode] != 0;
    const Rgb own{r[key_light::kRed], r[key_light::kGreen], r[key_light::kBlue]};
    const uint8_t scale = BrightnessScale(r[key_light::kBrightness]);
    switch (static_cast<KeyLightKind>(r[key_light::kKind])) {
      case KeyLightKind::Breathing: {
        if (!enabled) break;
        int next = s.phase + std::min<int>(r[key_light::kSpeed], 4) + 4;
        if (next >= kBreathingSteps) {
          next = 0;
          // Past the wheel's last colour the breathing starts the wheel over.
          if (++s.colourIndex >= kWheel) s.colourIndex = 0;
        }
        s.phase = static_cast<uint8_t>(next);
        lighting_.SetLed(
            led, At(wheel ? Wheel(s.colourIndex) : own, Scaled(BreathingCurve()[s.phase], scale)));
        break;
      }
      case KeyLightKind::Static:
        lighting_.SetLed(led, At(own, scale));
        break;
      case KeyLightKind::Blink:
        if (nowMs - s.blinkTick >= s.blinkPeriodMs) {
          s.blinkOn = s.blinkOn != 0 ? 0 : 1;
          s.blinkTick = nowMs;
          s.colourIndex = static_cast<uint8_t>(s.colourIndex + 14 > 191 ? 0 : s.colourIndex + 14);
        }
        lighting_.SetLed(
            led, s.blinkOn != 0 ? At(wheel ? Wheel(s.colourIndex) : own, scale) : LedColor{});
        break;
      case KeyLightKind::ColourCycle:
        if (!enabled) break;
        if (++s.counter >= s.limit) {
          s.counter = 0;
          if (++s.colourIndex >= kWheel) s.colourIndex = 0;
        }
        lighting_.SetLed(led, At(Wheel(s.colourIndex), scale));
        break;
      case KeyLightKind::Off:
        lighting_.SetLed(led, LedColor{});
        break;
      default:
        break;
    }
  }
}

// --------------------------------------------------------------- the player

void KeyboardEngine::StartEffectList(uint32_t nowMs) {
  playerPasses = 0;
  itemStartMs = nowMs;
}

void KeyboardEngine::PlayEffectList(const std::vector<settings::LedEffectStep>& list, int count,
                                    int& position, uint8_t keyboardSpeed, uint32_t nowMs) {
  count = std::clamp(count, 0, static_cast<int>(list.size()));
  if (position < 0 || position >= count) position = 0;
  if (count == 0) {
    lighting_.StepOff();
    return;
  }
  const settings::LedEffectStep& item = list[static_cast<size_t>(position)];
  const uint8_t scale = BrightnessScale(item.brightness);
  const Rgb own{item.red, item.green, item.blue};
  const bool multi = item.multiColor != 0;
  ++playerPasses;
  switch (static_cast<EffectKind>(item.mode)) {
    case EffectKind::Breathing: {
      if (playerPasses < SlowSteps(item.speed)) break;
      playerPasses = 0;
      // Six steps a run: one breath takes about as long as the breathing
      // mode's at the same speed.
      const int next = playerPhase % kBreathingSteps + 6;
      if (next >= kBreathingSteps) {
        lighting_.colourIndex = static_cast<uint8_t>(lighting_.colourIndex + 16);
        if (lighting_.colourIndex > 191) lighting_.colourIndex = 0;
      }
      playerPhase = static_cast<uint8_t>(next % kBreathingSteps);
      lighting_.SetAll(At(multi ? Wheel(lighting_.colourIndex) : own,
                          Scaled(BreathingCurve()[playerPhase], scale)));
      break;
    }
    case EffectKind::Static:
      if (playerPasses < SlowSteps(item.speed)) break;
      playerPasses = 0;
      playerPhase = static_cast<uint8_t>((playerPhase + 1) % 9);
      lighting_.SetAll(At(own, scale));
      break;
    case EffectKind::Blink:
      playerPhase = static_cast<uint8_t>((playerPhase + 1) % kBreathingSteps);
      if (playerPasses >= SlowSteps(item.speed)) playerPasses = 0;
      if (nowMs - lighting_.blinkTick >= BlinkPeriodMs(keyboardSpeed)) {
        lighting_.blinkOn = lighting_.blinkOn != 0 ? 0 : 1;
        lighting_.blinkTick = nowMs;
        if (lighting_.blinkOn != 0 && multi) {
          lighting_.colourIndex = static_cast<uint8_t>(lighting_.colourIndex + 16);
          if (lighting_.colourIndex > 191) lighting_.colourIndex = 0;
        }
      }
      if (lighting_.blinkOn != 0) {
        lighting_.SetAll(At(multi ? Wheel(lighting_.colourIndex) : own, scale));
      } else {
        lighting_.StepOff();
      }
      break;
    case EffectKind::Wave: {
      if (playerPasses < SlowSteps(item.speed)) break;
      playerPasses = 0;
      // Six steps a run, as the breathing; the wave repeats every 16 LEDs.
      playerPhase = static_cast<uint8_t>((playerPhase + 6) % kWheel);
      for (int i = 0; i < lighting_.LedCount(); ++i) {
        const int x = playerPhase + 12 * i;
        lighting_.SetLed(
            i, multi
                   ? At(Wheel(x % kWheel), scale)
                   : At(own, Scaled(WaveCurve96()[static_cast<size_t>(x % kWave96Steps)], scale)));
      }
      break;
    }
    case EffectKind::Spectrum:
      if (playerPasses < FastSteps(item.speed)) break;
      playerPasses = 0;
      playerPhase = static_cast<uint8_t>((playerPhase + 1) % kWheel);
      lighting_.SetAll(At(Wheel(playerPhase), scale));
      break;
    default:
      lighting_.StepOff();
      break;
  }
  if (static_cast<int64_t>(nowMs - itemStartMs) >= static_cast<int64_t>(item.time)) {
    position = (position + 1) % count;
    itemStartMs = nowMs;
  }
}

}  // namespace orvik::devices
