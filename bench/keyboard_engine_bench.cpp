// One frame of the keyboard's lighting engine, mode by mode: what the
// lighting thread spends on one step of the on-screen keyboard (126 keys).
// It runs at most one step and the per-key records every 16 ms pass, so a
// frame well under 20 us keeps the thread's share of a core below 0.2 %.
//   build/<dir>/bench/keyboard_engine_bench [--benchmark_filter=...]
// In the reactive modes (7, 8, 9, 30) a key is pressed every 8th frame, as
// a fast typist would.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/keyboard_engine.h"
#include "devices/lighting_modes.h"

namespace {

using namespace orvik::devices;
using orvik::settings::LedEffectStep;

constexpr int kLeds = 126;

LightInfoRecord Record(uint8_t mode, bool multi) {
  LightInfoRecord info;
  info.selectItem = mode;
  info.light = 4;
  info.speed = 2;
  info.fx = 1;
  info.multiColor = multi ? 1 : 0;
  info.red = 255;
  info.green = 96;
  info.blue = 0;
  info.zzccLedMode = 2;
  return info;
}

bool Reactive(uint8_t mode) {
  switch (static_cast<KeyboardMode>(mode)) {
    case KeyboardMode::PressLight:
    case KeyboardMode::ReactiveRipple:
    case KeyboardMode::ReactiveSingle:
    case KeyboardMode::PressRipple:
      return true;
    default:
      return false;
  }
}

void BM_ModeStep(benchmark::State& state) {
  const auto mode = static_cast<uint8_t>(state.range(0));
  const LightInfoRecord info = Record(mode, state.range(1) != 0);
  LightingState lighting(kLeds);
  KeyboardEngine engine(lighting);
  engine.StartMode(mode);
  uint32_t now = 0;
  int frame = 0;
  for (auto _ : state) {
    if (Reactive(mode) && frame % 8 == 0) {
      const int key = (frame * 7) % kLeds;
      engine.ReactiveKey(mode, key, kKeyPress);
      engine.ReactiveKey(mode, key, kKeyRelease);
    }
    engine.RunStep(mode, info, now);
    now += 16;
    ++frame;
    benchmark::DoNotOptimize(lighting.GetLedPacked(frame % kLeds));
  }
}

void ModeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "multi"});
  for (int mode = 1; mode <= 30; ++mode) {
    if (IsEffectListMode(static_cast<uint8_t>(mode))) continue;
    b->Args({mode, 0});
    b->Args({mode, 1});
  }
}
BENCHMARK(BM_ModeStep)->Apply(ModeArgs);

// The effect-list player (modes 0, 19, 21, 28 and above 30), drawing on
// every pass.
void BM_EffectListPass(benchmark::State& state) {
  LedEffectStep item;
  item.mode = static_cast<uint8_t>(state.range(0));
  item.brightness = 4;
  item.speed = 4;
  item.multiColor = static_cast<uint8_t>(state.range(1));
  item.red = 255;
  item.time = 1 << 30;
  const std::vector<LedEffectStep> list{item};
  LightingState lighting(kLeds);
  EffectListPlayer player(lighting);
  player.Start(0);
  int position = 0;
  uint32_t now = 0;
  for (auto _ : state) {
    player.passes = 100;  // the item's threshold is reached: it draws
    player.Play(list, 1, position, 4, now += 16);
    benchmark::DoNotOptimize(lighting.GetLedPacked(static_cast<int>(now % kLeds)));
  }
}
BENCHMARK(BM_EffectListPass)->ArgNames({"kind", "multi"})->ArgsProduct({{0, 1, 2, 4, 5}, {0, 1}});

// The per-key light records, applied after every pass: every key has one,
// of every kind in turn.
void BM_KeyLights(benchmark::State& state) {
  std::vector<KeyLightRecord> records(kLeds);
  for (int k = 0; k < kLeds; ++k) {
    KeyLightRecord& r = records[static_cast<size_t>(k)];
    r[key_light::kKind] = static_cast<uint8_t>(k % 5);
    r[key_light::kBrightness] = 4;
    r[key_light::kSpeed] = static_cast<uint8_t>(k % 5);
    r[key_light::kColourMode] = static_cast<uint8_t>(k % 2);
    r[key_light::kRed] = 200;
    r[key_light::kEnabled] = 1;
  }
  LightingState lighting(kLeds);
  KeyLightPlayer keyLights(lighting);
  keyLights.Load(records, 0);
  uint32_t now = 0;
  for (auto _ : state) {
    keyLights.Apply(records, now += 16);
    benchmark::DoNotOptimize(lighting.GetLedPacked(static_cast<int>(now % kLeds)));
  }
}
BENCHMARK(BM_KeyLights);

}  // namespace

BENCHMARK_MAIN();
