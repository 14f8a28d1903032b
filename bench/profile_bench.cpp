// Load and save of a full keyboard profile: 126 keys with assignments, every
// custom colour group of the shipped profile filled with 126 colours. Prints
// the median of repeated runs and, as counters, the bytes of the file.
//   build/<dir>/bench/profile_bench [--benchmark_filter=...]
// The save flushes the file to the disk of $TMPDIR (default /tmp), as the
// program does in the user's data folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/json_file.h"
#include "settings/keyboard_profile_data.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik::settings;

const fs::path kShipped = ORVIK_DEFAULT_DATA_DIR;
constexpr int kKeys = 126;

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "orvik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

int GroupCount() {
  return static_cast<int>(
      ReadJsonFile(kShipped / "keyboard.Json")["Device"][0]["CustomLightMode"]["LightColorInfo"].size());
}

std::vector<LedColor> Colors(int group) {
  std::vector<LedColor> colors(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    colors[static_cast<size_t>(i)] = LedColor{static_cast<uint8_t>(i * 2), static_cast<uint8_t>(group * 40),
                                              static_cast<uint8_t>(255 - i), 255};
  }
  return colors;
}

// Fills every section the keyboard page changes, as a user who customised
// everything would have.
void Customise(CKeyboardProfiledata& profile, int groups) {
  std::vector<KeyRecord> keys = profile.GetKeyList();
  for (KeyRecord& k : keys) k.current = KeyAssignmentEntry{k.current.code, 0x70, 1, 2, 0};
  profile.SetKeyList(keys);
  for (int g = 0; g < groups; ++g) profile.SetCustomColors(Colors(g), g);
  profile.SetSystemRecord(KeyboardSystemRecord{20, 2, 1, 1, 0, 1});
  LightInfoRecord info = profile.GetLightInfo();
  info.selectItem = 20;
  profile.SetLightInfo(info);
}

CKeyboardProfiledata Open(const fs::path& file) {
  CKeyboardProfiledata profile;
  profile.SetDefaultPath(kShipped / "keyboard.Json");
  profile.SetProfilePath(file);
  profile.Load(file);
  return profile;
}

void BM_LoadFullKeyboardProfile(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.dir / "2024_03_07_14_05_09_123.Json";
  const int groups = GroupCount();
  {
    CKeyboardProfiledata profile = Open(file);
    Customise(profile, groups);
    if (!profile.Save()) state.SkipWithError("cannot write the profile");
  }
  for (auto _ : state) {
    // What a device object does on a profile switch: load, then read every
    // section it shows.
    CKeyboardProfiledata profile = Open(file);
    benchmark::DoNotOptimize(profile.GetKeyList());
    benchmark::DoNotOptimize(profile.GetLightInfo());
    benchmark::DoNotOptimize(profile.GetSystemRecord());
    for (int g = 0; g < groups; ++g) benchmark::DoNotOptimize(profile.GetCustomColors(g, kKeys));
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
  state.counters["groups"] = groups;
}

void BM_SaveFullKeyboardProfile(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.dir / "2024_03_07_14_05_09_123.Json";
  const int groups = GroupCount();
  CKeyboardProfiledata profile = Open(file);
  Customise(profile, groups);
  for (auto _ : state) {
    if (!profile.Save()) state.SkipWithError("cannot write the profile");
  }
  state.counters["bytes_written"] = static_cast<double>(fs::file_size(file));
}

// The save without the disk: rendering the document in the file layout.
void BM_RenderFullKeyboardProfile(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.dir / "p.Json";
  CKeyboardProfiledata profile = Open(file);
  Customise(profile, GroupCount());
  (void)profile.Save();
  const Json::Value document = ReadJsonFile(file);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = RenderJsonFile(document);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_LoadFullKeyboardProfile)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFullKeyboardProfile)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFullKeyboardProfile)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
