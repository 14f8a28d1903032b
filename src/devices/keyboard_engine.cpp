/*
 * Steps the keyboard's lighting effects into a LightingState frame that the engine does not own,
 * and turns key events into lit keys. Pass counts lighting passes against each mode's speed
 * threshold: modes whose threshold is 0 go to the EffectListPlayer, all other modes dispatch
 * RunStep to one Step function. StartMode must run on every mode change, because stepCounter,
 * planeTick, levels, hues, planes and press states are shared by all effects and keep whatever the
 * previous effect left. Most steps write per-LED levels and hues and then colour them through
 * LevelColour at the record's brightness. The four bit planes carry wave fronts over the key
 * matrix for the reactive, wave and show modes.
 */
#include "devices/keyboard_engine.h"

#include <algorithm>

#include "devices/lighting_tables.h"
#include "settings/json_access.h"
#include "settings/keyboard_profile_data.h"

namespace orvik::devices {
namespace {

// Hue counters and wheel steps cycle over these 192 entries, although Wheel itself accepts any
// index 0..255.
constexpr int kWheel = kWheelColours;  // 192 colours before the wheel's tail
constexpr int kBreathingSteps = 128;   // the breathing curve
constexpr int kWave96Steps = 96;
constexpr int kWave240Steps = 240;
constexpr uint8_t kSnakeLevel = 254;

// Masking with 0xFF keeps any int, even a negative one, inside 0..255 of the wheel table.
const Rgb& Wheel(int index) {
  return ColourWheel()[static_cast<size_t>(index & 0xFF)];
}

// The ripple of PressRipple around a pressed key: how much a cell rises on the
// press, and whether it is one of the four next to the key (those fall
// slowly after the release, the others at once).
struct RippleCell {
  int dc;
  int dr;
  int raise;
  bool adjacent;
};
// Twelve cells around the key: the four direct neighbours raise 150, the four diagonals and the
// two cells two rows away raise 90, and the two cells two columns away raise 60. On release the
// adjacent ones drop 15 and the rest drop 90.
constexpr RippleCell kRipple[] = {
    {0, -1, 150, true}, {0, 1, 150, true},   {0, -2, 90, false}, {0, 2, 90, false},
    {-1, 0, 150, true}, {-1, -1, 90, false}, {-1, 1, 90, false}, {1, 0, 150, true},
    {1, -1, 90, false}, {1, 1, 90, false},   {-2, 0, 60, false}, {2, 0, 60, false},
};

}  // namespace

// A mode plays the effect list exactly when its threshold at speed 0 is 0, the same test that Pass
// makes at the chosen speed.
bool IsEffectListMode(uint8_t mode) {
  return KeyboardEffectThreshold(mode, 0) == 0;
}

// For example, count 5 with a group of three entries, one of them lacking "Green", gives two
// default colours at the end, one default in the middle and "1 damaged and 2 missing of 5
// colours".
CustomGroupColours ReadCustomGroup(const Json::Value& profileSettings, int group, int count) {
  CustomGroupColours read;
  // A count of 0 or less returns no colours and no problem.
  if (count <= 0) return read;
  count = std::min(count, settings::kMaxCustomLeds);
  // The colours are sized before the group checks, so every early return still hands back count
  // default colours.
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
    // An absent key is only a failure when it is required, so a missing "Alpha" keeps the LedColor
    // default.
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
    // Entries past the end of the list are counted as missing, and damaged entries separately;
    // both keep the default colour.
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
  // All faults are reported in one message, so one bad entry does not hide the others.
  if (damaged > 0 || missing > 0) {
    read.problem = name + ": " + std::to_string(damaged) + " damaged and " +
                   std::to_string(missing) + " missing of " + std::to_string(count) +
                   " colours (those keys stay dark)";
  }
  return read;
}

// A 32-bit xorshift with shifts 13, 17 and 5: the same seed always gives the same sequence, which
// lets a test replay the random effects.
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
  return info.multiColor != 0 ? Wheel(hue) : SingleColour(info);
}

// Reads hues[led] and levels[led] as they stand, so callers must update both before this call.
void KeyboardEngine::LevelColour(const LightInfoRecord& info, int led) {
  const auto k = static_cast<size_t>(led);
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.SetLed(
      led, ColourAt(Colour(info, lighting_.hues[k]), ScaleLevel(lighting_.levels[k], scale)));
}

void KeyboardEngine::FadeAndColourAll(const LightInfoRecord& info, int mode) {
  // Each LED is faded before it is coloured, so the frame shows the level after this step's fade.
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    lighting_.FadeLevel(k, mode);
    LevelColour(info, k);
  }
}

// LEDs off the key path are neither faded nor recoloured and keep whatever the frame last held.
void KeyboardEngine::FadeAndColourPath(const LightInfoRecord& info, int mode) {
  for (uint8_t led : KeyPath()) {
    if (!IsKeyLed(led)) continue;
    lighting_.FadeLevel(led, mode);
    LevelColour(info, led);
  }
}

void KeyboardEngine::LightLed(const LightInfoRecord& info, uint8_t led) {
  // Table fillers 126 and 255 are skipped here, so callers can pass raw table entries.
  if (!IsKeyLed(led)) return;
  lighting_.levels[led] = 255;
  // In single colour the hue is left unchanged, because Colour ignores it.
  if (info.multiColor != 0) lighting_.hues[led] = static_cast<uint8_t>(Random() % kWheel);
}

// ------------------------------------------------------------------ passes

void KeyboardEngine::Pass(uint8_t mode, uint8_t speed, const LightInfoRecord& info,
                          EffectListPlayer& player,
                          const std::vector<settings::LedEffectStep>& effects, int effectCount,
                          int& effectPosition, uint32_t nowMs) {
  // With threshold 3, passes 1 and 2 only count and pass 3 runs the step and resets ticks. A list
  // mode plays on every pass and leaves ticks untouched.
  const int threshold = KeyboardEffectThreshold(mode, speed);
  if (threshold == 0) {
    player.Play(effects, effectCount, effectPosition, speed, nowMs);
    return;
  }
  if (++ticks < threshold) return;
  ticks = 0;
  RunStep(mode, info, nowMs);
}

void KeyboardEngine::RunStep(uint8_t mode, const LightInfoRecord& info, uint32_t nowMs) {
  // Both PressLight and PressRipple use StepPressFade, since their key events differ but their
  // fading is the same.
  switch (static_cast<KeyboardMode>(mode)) {
    case KeyboardMode::ColumnWave:
      StepColumnWave(lighting_, info, KeyGrid());
      break;
    case KeyboardMode::FineColumnWave:
      StepFineColumnWave(info);
      break;
    case KeyboardMode::PathWave:
      StepPathWave(info);
      break;
    case KeyboardMode::Spectrum:
      lighting_.StepSpectrum(info);
      break;
    case KeyboardMode::Breathing:
      StepBreathing(info);
      break;
    case KeyboardMode::Static:
      StepStatic(info);
      break;
    case KeyboardMode::PressLight:
      StepPressFade(info);
      break;
    case KeyboardMode::ReactiveRipple:
      StepReactiveRipple(info);
      break;
    case KeyboardMode::ReactiveSingle:
      StepReactiveSingle(info);
      break;
    case KeyboardMode::Sparkle:
      StepSparkle(info);
      break;
    case KeyboardMode::HueFlow:
      StepHueFlow(lighting_, info);
      break;
    case KeyboardMode::RowWave:
      StepRowWave(lighting_, info, KeyGrid());
      break;
    case KeyboardMode::CentreWaves:
      StepCentreWaves(info);
      break;
    case KeyboardMode::Show:
      StepShow(info);
      break;
    case KeyboardMode::RandomBreathing:
      StepRandomBreathing(info);
      break;
    case KeyboardMode::CornerWaves:
      StepCornerWaves(info);
      break;
    case KeyboardMode::PresetColor:
      StepPresetColor(info);
      break;
    case KeyboardMode::Rings:
      StepRings(info);
      break;
    case KeyboardMode::Custom:
      StepCustom(lighting_, info);
      break;
    case KeyboardMode::FourColorBreathing:
      lighting_.StepFourColorBreathing(info);
      break;
    case KeyboardMode::FourColorBlink:
      lighting_.StepFourColorBlink(info, nowMs);
      break;
    case KeyboardMode::Off:
      lighting_.StepOff();
      break;
    case KeyboardMode::Blink:
      lighting_.StepBlink(info, nowMs);
      break;
    case KeyboardMode::Snake:
      StepSnake(info);
      break;
    case KeyboardMode::Lines:
      StepLines(info);
      break;
    case KeyboardMode::PhaseBreathing:
      StepPhaseBreathing(info);
      break;
    case KeyboardMode::PressRipple:
      StepPressFade(info);
      break;
    default:
      // Any mode number without a step of its own turns every key off.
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
  // ResetEffect zeroes only the engine's counters and arrays; StepOff then darkens the frame
  // before the mode's own start seeds anything.
  ResetEffect();
  lighting_.StepOff();
  switch (static_cast<KeyboardMode>(mode)) {
    case KeyboardMode::Static:
      ClearRowMarker();
      break;
    case KeyboardMode::CentreWaves:
      SeedCentre();
      break;
    case KeyboardMode::RandomBreathing:
      StartLevels();
      break;
    case KeyboardMode::CornerWaves:
      SeedCorner();
      break;
    case KeyboardMode::PhaseBreathing:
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
  // The hue steps by 33 and wraps by 192: the first keys get 33, 66, 99, 132 and 165, then 198
  // becomes 6.
  int s = 0;
  for (auto& hue : lighting_.hues) {
    s += 33;
    if (s > kWheel) s -= kWheel;
    hue = static_cast<uint8_t>(s);
  }
}

void KeyboardEngine::SeedCentre() {
  // Bit 6 lies below the bottom row, so the first spread of CentreWaves brings the wave in from
  // under column 9.
  for (auto& plane : planes) plane[9] |= 0x40;
}

void KeyboardEngine::SeedCorner() {
  // Every plane gets the top-row bit of column 1, so the corner wave starts near the top left.
  for (auto& plane : planes) plane[1] |= 0x01;
}

// Levels from ColumnLevels act as each key's starting position on the breathing curve (see
// BreatheOnPath), and the hue 7 per column gives columns 0..22 hues 0..154.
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
    // Each column starts 8 further back, and each entry 35 behind the one before it, wrapping by
    // 158. Column 22 starts at a = 16, which gives 174, 139, 104, 69, 34, 192, 157.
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
  // ORs the column over all four planes, so a cell counts as set when any plane holds it.
  uint8_t bits = 0;
  for (const auto& plane : planes) bits |= plane[static_cast<size_t>(column)];
  return bits;
}

void KeyboardEngine::SetPlaneBit(int column, int bit) {
  // The bit is set in all four planes, so one seeded cell later moves off in four directions.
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
  // Every plane reads its pre-step copy, so a bit that one column takes over is not moved a second
  // time in the same step.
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
    // A column takes its own bits shifted one row and ORs in its neighbour's bits unshifted. A
    // single set cell thus becomes two cells and then a diagonal front. Bits shifted past row 0 or
    // bit 7 drop out.
    p1[i] = static_cast<uint8_t>((old[0][i] >> 1) | right1);
    p4[i] = static_cast<uint8_t>((old[3][i] << 1) | right4);
    p2[i] = static_cast<uint8_t>((old[1][i] >> 1) | left2);
    p3[i] = static_cast<uint8_t>((old[2][i] << 1) | left3);
  }
}

// Only planes 2 and 4 survive, so a press in ReactiveSingle sends two dots along its row, one to
// each side, until they leave the matrix.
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
  // The kind must be press or release here, so the handlers below never store any other value.
  if (key < 0 || key >= kMaxLevelLeds || (kind != kKeyPress && kind != kKeyRelease)) return;
  switch (static_cast<KeyboardMode>(mode)) {
    case KeyboardMode::PressRipple:
      PressRipple(key, kind);
      break;
    case KeyboardMode::ReactiveRipple:
    case KeyboardMode::ReactiveSingle:
      PressPlanes(key, kind);
      break;
    case KeyboardMode::PressLight:
      PressLight(key, kind);
      break;
    default:
      break;
  }
}

void KeyboardEngine::PressLight(int key, int kind) {
  if (key < 0 || key >= kMaxLevelLeds) return;
  // Press (1) and release (2) have the same values as pressState's rising and falling, so the kind
  // is stored as the state. Both kinds set the level to 255.
  pressState[static_cast<size_t>(key)] = static_cast<uint8_t>(kind);
  lighting_.levels[static_cast<size_t>(key)] = 255;
}

void KeyboardEngine::PressPlanes(int key, int kind) {
  // Releases are ignored, and keys without a matrix cell light nothing.
  if (kind != kKeyPress) return;
  const MatrixCell cell = KeyCell(key);
  if (cell.Valid()) SetPlaneBit(cell.column, cell.row);
}

void KeyboardEngine::RaiseCell(int column, int row, int by) {
  // Cells off the matrix and empty cells give no key LED and are skipped, so ripple offsets at the
  // edges are harmless.
  const uint8_t led = CellKey(column, row);
  if (!IsKeyLed(led)) return;
  // Capped at 255. The cell then keeps rising in StepPressFade until a release sets it falling.
  lighting_.levels[led] = static_cast<uint8_t>(std::min(255, lighting_.levels[led] + by));
  pressState[led] = 1;
}

void KeyboardEngine::DropCell(int column, int row, int by, int key) {
  const uint8_t led = CellKey(column, row);
  // Cells near a key that is still held are left alone, so releasing one key does not darken the
  // ripple of another.
  if (!IsKeyLed(led) || NearHeldKey(column, row, key)) return;
  const int level = lighting_.levels[led];
  lighting_.levels[led] = static_cast<uint8_t>(level < by ? 0 : level - by);
  pressState[led] = 2;
}

void KeyboardEngine::PressRipple(int key, int kind) {
  if (key < 0 || key >= kMaxLevelLeds) return;
  const auto k = static_cast<size_t>(key);
  const MatrixCell cell = KeyCell(key);
  // On a press the key lights fully even without a matrix cell; only the ripple needs the cell.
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
      // Direct neighbours drop only 15 and keep fading slowly, while the other cells drop 90 at
      // once.
      DropCell(cell.column + n.dc, cell.row + n.dr, n.adjacent ? 15 : 90, key);
    }
  }
  // The key passes itself to NearHeldKey, so its own heldState of 1 does not count. It keeps
  // rising while another held key is close.
  if (!cell.Valid() || !NearHeldKey(cell.column, cell.row, key)) pressState[k] = 2;
  heldState[k] = 0;
}

bool KeyboardEngine::NearHeldKey(int column, int row, int key) const {
  // Skips cells off the matrix and the key itself, so the ripple's edges and the releasing key
  // never count.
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

void KeyboardEngine::StepFineColumnWave(const LightInfoRecord& info) {
  // In multi colour, column c shows wheel entry stepCounter + 2c. In single colour it shows the
  // 240-step curve 11 steps further for each column.
  const uint8_t scale = BrightnessScale(info.light);
  if (info.multiColor != 0) {
    lighting_.stepCounter = Advance(info.fx, kWheel, lighting_.stepCounter, 1);
    for (int c = 0; c < kMatrixColumns; ++c) {
      KeyGrid().SetColumn(lighting_, c,
                          ColourAt(Wheel((lighting_.stepCounter + 2 * c) % kWheel), scale));
    }
    return;
  }
  lighting_.stepCounter = Advance(info.fx, kWave240Steps, lighting_.stepCounter, 1);
  int w = lighting_.stepCounter;
  for (int c = 0; c < kMatrixColumns; ++c) {
    KeyGrid().SetColumn(
        lighting_, c,
        ColourAt(SingleColour(info), ScaleLevel(WaveCurve240()[static_cast<size_t>(w)], scale)));
    // Only the first 96 curve steps are lit, so with w = 0 columns 0..8 (0..88) glow and column 9
    // (99) is dark.
    w = (w + 11) % kWave240Steps;
  }
}

void KeyboardEngine::StepPathWave(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  const bool multi = info.multiColor != 0;
  // Multi colour cycles the wheel and single colour cycles the 96-step wave, so the counter and
  // the offsets wrap at the matching length.
  const int limit = multi ? kWheel : kWave96Steps;
  lighting_.stepCounter = Advance(info.fx, static_cast<uint8_t>(limit), lighting_.stepCounter, 1);
  int x = lighting_.stepCounter;
  for (uint8_t led : KeyPath()) {
    if (!IsKeyLed(led)) continue;
    lighting_.SetLed(led, multi
                              ? ColourAt(Wheel(x), scale)
                              : ColourAt(SingleColour(info),
                                         ScaleLevel(WaveCurve96()[static_cast<size_t>(x)], scale)));
    // Each key along the path is 5 steps further on, so the wave appears to travel along the snake
    // order of the keys.
    x = (x + 5) % limit;
  }
}

void KeyboardEngine::StepBreathing(const LightInfoRecord& info) {
  // One breath for the whole keyboard, each column in its own colour.
  if (++lighting_.stepCounter >= kBreathingSteps) lighting_.stepCounter = 0;
  // The 128-step curve gives one brightness to the whole keyboard, and the column hues 0, 7, ...,
  // 154 only matter in multi colour.
  const uint8_t level =
      ScaleLevel(BreathingCurve()[lighting_.stepCounter], BrightnessScale(info.light));
  for (int c = 0; c < kMatrixColumns; ++c) {
    KeyGrid().SetColumn(lighting_, c, ColourAt(Colour(info, static_cast<uint8_t>(7 * c)), level));
  }
}

void KeyboardEngine::StepStatic(const LightInfoRecord& info) {
  // Twelve rings around G, each in its own colour (the wheel's with red and
  // blue exchanged), or all in the single colour.
  const uint8_t scale = BrightnessScale(info.light);
  for (int i = 0; i < kRings; ++i) {
    Rgb rgb = SingleColour(info);
    if (info.multiColor != 0) {
      const Rgb& w = Wheel(14 * i);
      rgb = {w.b, w.g, w.r};
    }
    for (uint8_t led : Rings()[static_cast<size_t>(i)]) {
      if (IsKeyLed(led)) lighting_.SetLed(led, ColourAt(rgb, scale));
    }
  }
  // A set bit is shifted in at every step; as a uint8_t the marker stays 0xFF from the eighth step
  // on.
  lighting_.rowMarker = static_cast<uint8_t>(lighting_.rowMarker << 1 | 1);
}

void KeyboardEngine::StepPressFade(const LightInfoRecord& info) {
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    uint8_t& level = lighting_.levels[static_cast<size_t>(k)];
    switch (pressState[static_cast<size_t>(k)]) {
      case 1:
        // Rising adds 15 (0 to 255 in 17 steps) and falling takes 5 (255 to 0 in 51 steps). Idle
        // keys keep their level, and every key is recoloured.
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
  // Cells are lit where the fronts stand now, before they move, and the fade then runs on the
  // levels.
  LightPlaneCells(info);
  SpreadPlanes();
  FadeAndColourAll(info, ModeNumber(KeyboardMode::ReactiveRipple));
}

void KeyboardEngine::StepReactiveSingle(const LightInfoRecord& info) {
  LightPlaneCells(info);
  SlidePlanes();
  FadeAndColourAll(info, ModeNumber(KeyboardMode::ReactiveSingle));
}

void KeyboardEngine::StepSparkle(const LightInfoRecord& info) {
  for (int i = 0; i < 6; ++i) {
    // Two random numbers per pick, first the position and then the hue, always in this order, so a
    // replayed seed gives the same sparkles.
    const uint32_t pick = Random() % kPathLength;
    const uint8_t hue = static_cast<uint8_t>(Random() % kWheel);
    const uint8_t led = KeyPath()[SparkleShuffle()[pick]];
    if (!IsKeyLed(led)) continue;
    lighting_.hues[led] = hue;
    lighting_.levels[led] = 255;
  }
  FadeAndColourAll(info, ModeNumber(KeyboardMode::Sparkle));
}

void KeyboardEngine::StepCentreWaves(const LightInfoRecord& info) {
  // A wave up from below the middle of the keyboard; at the top it turns
  // down, below the bottom it turns up again.
  const uint8_t u = PlaneColumn(9);
  // Once only the top row is left in column 9, the bit is set in all planes so the downward planes
  // carry it back. The bottom bit 6 does the same the other way.
  if (u == 0x01) SetPlaneBit(9, 0);
  if (u == 0x40) SetPlaneBit(9, 6);
  // The planes move on the third call after the start and then on every second call, while the
  // fade runs on every call.
  if (planeTick > 1) {
    planeTick = 0;
    LightPlaneCells(info);
    SpreadPlanes();
  }
  ++planeTick;
  FadeAndColourAll(info, ModeNumber(KeyboardMode::CentreWaves));
}

void KeyboardEngine::StepCornerWaves(const LightInfoRecord& info) {
  // A wave from the top left corner to the bottom right one and back.
  if (PlaneColumn(1) == 0x01) SetPlaneBit(1, 0);
  // The same reseeding as CentreWaves, at column 1's top row and column 22's bottom bit, turns the
  // wave back at each corner.
  if (PlaneColumn(kMatrixColumns - 1) == 0x40) SetPlaneBit(kMatrixColumns - 1, 6);
  LightPlaneCells(info);
  SpreadPlanes();
  // Only path keys fade, so keys off the path keep what the waves last drew there.
  FadeAndColourPath(info, ModeNumber(KeyboardMode::CornerWaves));
}

void KeyboardEngine::StepShow(const LightInfoRecord& info) {
  // planeTick is the show's phase: rain, passing pairs, a burst from G,
  // waiting for the burst to fade.
  constexpr int kShowBurstKey = 50;  // G
  constexpr uint8_t kWatchedPairKey = 52;
  constexpr uint8_t kWatchedCornerKey = 124;
  switch (planeTick) {
    case 0:
      // stepCounter may be left at any value by another phase or mode, so it is clamped before it
      // indexes the 20 rain frames.
      if (lighting_.stepCounter >= kRainFrames) lighting_.stepCounter = 0;
      for (uint8_t led : RainFrames()[lighting_.stepCounter]) LightLed(info, led);
      if (++lighting_.stepCounter >= kRainFrames) {
        lighting_.stepCounter = 0;
        planeTick = 1;
      }
      break;
    case 1:
      // Steps 0..30 light pair stepCounter % 16, so the 16 pairs run almost twice before the show
      // waits for key 52 to go dark.
      if (lighting_.stepCounter <= 30) {
        for (uint8_t led : PairTable()[lighting_.stepCounter % kPairs]) LightLed(info, led);
        ++lighting_.stepCounter;
      } else if (lighting_.levels[kWatchedPairKey] == 0) {
        planeTick = 2;
        lighting_.stepCounter = 0;
      }
      break;
    case 2:
      // The burst goes through PressPlanes like a key press, so it spreads from G in all four
      // directions.
      PressPlanes(kShowBurstKey, kKeyPress);
      planeTick = 3;
      break;
    case 3: {
      LightPlaneCells(info);
      SpreadPlanes();
      // Planes that ran empty cannot light the corner any more.
      bool empty = true;
      for (int c = 0; c < kMatrixColumns; ++c) empty = empty && PlaneColumn(c) == 0;
      // Waiting for key 124 alone could hang once every front has left the matrix, so empty planes
      // also end this phase.
      if (lighting_.levels[kWatchedCornerKey] != 0 || empty) planeTick = 4;
      break;
    }
    case 4:
      if (lighting_.levels[kWatchedCornerKey] == 0) {
        planeTick = 0;
        lighting_.stepCounter = 0;
      }
      break;
    // An out-of-range planeTick restarts the show from the rain.
    default:
      planeTick = 0;
      lighting_.stepCounter = 0;
      break;
  }
  FadeAndColourAll(info, ModeNumber(KeyboardMode::Show));
}

// index holds each path key's position on the 192-step curve. On wrap the key restarts at 0 with a
// new random hue.
void KeyboardEngine::BreatheOnPath(const LightInfoRecord& info,
                                   std::array<uint8_t, kMaxLevelLeds>& index, int step) {
  const uint8_t scale = BrightnessScale(info.light);
  for (uint8_t led : KeyPath()) {
    if (!IsKeyLed(led)) continue;
    // RandomBreathing passes levels with step 2 (96 steps a breath), and PhaseBreathing passes
    // phase with step 1 (192 steps).
    int next = index[led] + step;
    if (next >= kBreathing2Steps) {
      next = 0;
      lighting_.hues[led] = static_cast<uint8_t>(Random() % kWheel);
    }
    index[led] = static_cast<uint8_t>(next);
    lighting_.SetLed(led,
                     ColourAt(Colour(info, lighting_.hues[led]),
                              ScaleLevel(BreathingCurve2()[static_cast<size_t>(next)], scale)));
  }
}

void KeyboardEngine::StepRandomBreathing(const LightInfoRecord& info) {
  BreatheOnPath(info, lighting_.levels, 2);
}

void KeyboardEngine::StepPhaseBreathing(const LightInfoRecord& info) {
  BreatheOnPath(info, phase, 1);
}

void KeyboardEngine::StepPresetColor(const LightInfoRecord& info) {
  // Values 1, 2 and 3 pick wheel entries 25, 70 and 95, and any other value picks 174. stepCounter
  // only holds that entry.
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
  lighting_.SetAll(ColourAt(Wheel(lighting_.stepCounter), BrightnessScale(info.light)));
}

void KeyboardEngine::StepRings(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.stepCounter = Advance(info.fx, kWheel, lighting_.stepCounter, 1);
  int h = lighting_.stepCounter;
  for (const auto& ring : Rings()) {
    // The hue moves on before each ring is drawn, so ring 0 shows stepCounter + 7 and each ring
    // further out 7 more.
    h = (h + 7) % kWheel;
    for (uint8_t led : ring) {
      // Only LEDs that FilterPathLed accepts are drawn, and all other ring entries are skipped.
      if (FilterPathLed(led)) lighting_.SetLed(led, ColourAt(Wheel(h), scale));
    }
  }
}

void KeyboardEngine::StepSnake(const LightInfoRecord& info) {
  uint8_t& at = lighting_.stepCounter;
  // A nonzero fx moves forward: positions 0..125 light their path entry, and at 126 the counter
  // returns to 0 without lighting, a pause of one step per lap.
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
  FadeAndColourPath(info, ModeNumber(KeyboardMode::Snake));
}

void KeyboardEngine::StepLines(const LightInfoRecord& info) {
  const uint8_t scale = BrightnessScale(info.light);
  lighting_.stepCounter = Advance(info.fx, kSweepFrames, lighting_.stepCounter, 1);
  // The current frame's keys restart at level 255 and hue 0.
  for (uint8_t led : SweepFrames()[lighting_.stepCounter]) {
    if (!IsKeyLed(led)) continue;
    lighting_.levels[led] = 255;
    lighting_.hues[led] = 0;
  }
  for (int k = 0; k < kMaxLevelLeds; ++k) {
    uint8_t& level = lighting_.levels[static_cast<size_t>(k)];
    uint8_t& hue = lighting_.hues[static_cast<size_t>(k)];
    level = static_cast<uint8_t>(level > 5 ? level - 5 : 0);
    // The hue climbs by 3 and stops at 255: from 0 it takes 85 steps. In multi colour this hue
    // alone sets the colour, and in single colour the level falling by 5 does.
    if (hue != 255) hue = static_cast<uint8_t>(hue > 252 ? 255 : hue + 3);
    lighting_.SetLed(k, info.multiColor != 0
                            ? ColourAt(Wheel(hue), scale)
                            : ColourAt(SingleColour(info), ScaleLevel(level, scale)));
  }
}

}  // namespace orvik::devices
