// Feeds arbitrary bytes to the settings files: as JSON text (what parses must
// render to a file that parses again), as a profile of every device kind, as
// a light configuration and as a custom effect file, then runs every getter
// and setter a device object calls and saves. Any crash, sanitizer report or
// exception escaping is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/data_folder.h"
#include "profile_exercise.h"
#include "settings/json_file.h"

namespace fs = std::filesystem;
using namespace orvik::settings;

namespace {

fs::path g_dir;       // the device folder, emptied for every input
fs::path g_defaults;  // default profiles: the shipped ones, cut down
const fs::path kShipped = ORVIK_DEFAULT_DATA_DIR;

// Arrays cut to a few elements keep every section of a default profile while
// making each seeding cheap, so more inputs run per second.
void Trim(Json::Value& value) {
  if (value.isArray()) {
    if (value.size() > 8) value.resize(8);
    for (Json::Value& element : value) Trim(element);
  } else if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) Trim(value[name]);
  }
}

bool Put(const fs::path& path, std::string_view bytes) {
  return orvik::platform::WriteFileAtomically(path, bytes);
}

template <class Profile>
void LoadAsProfile(std::string_view bytes, const char* kindFolder) {
  const fs::path file = g_dir / "p.Json";
  if (!Put(file, bytes)) return;
  Profile profile;
  profile.SetDefaultPath(g_defaults / (std::string(kindFolder) + ".Json"));
  profile.SetProfilePath(file);
  profile.Load(file);
  orvik::settings::testing::Exercise(profile, g_dir / "velto_light.config", 8);
  (void)profile.Save();
}

void Clear() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_dir, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // tmpfs keeps the many small writes (each flushed to disk) cheap.
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "orvik-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ::abort();
  static fs::path root = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  g_dir = fs::path(pattern) / "device";
  g_defaults = fs::path(pattern) / "DefaultData";
  fs::create_directories(g_dir);
  fs::create_directories(g_defaults);
  for (const char* kind : {"keyboard", "mouse", "HD"}) {
    Json::Value profile = ReadJsonFile(kShipped / (std::string(kind) + ".Json"));
    Trim(profile);
    if (!WriteJsonFile(g_defaults / (std::string(kind) + ".Json"), profile)) ::abort();
  }
  for (const auto& entry : fs::directory_iterator(kShipped)) {
    if (entry.path().extension() == ".light" || entry.path().extension() == ".config") {
      fs::copy_file(entry.path(), g_defaults / entry.path().filename());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Json::Value root;
  if (ParseJsonText(bytes, root)) {
    const std::string rendered = RenderJsonFile(root);
    Json::Value again;
    if (rendered.size() <= kMaxJsonFileSize && !ParseJsonText(rendered, again)) __builtin_trap();
  }

  Clear();
  // The input as the light configuration the profiles load, then as the
  // effect file a fixed configuration names.
  if (Put(g_dir / "velto_light.config", bytes)) {
    LoadAsProfile<CKeyboardProfiledata>(bytes, "keyboard");
  }
  Clear();
  if (Put(g_dir / "velto_light.config", R"({"LightInfo": [ [ {"Guid": "fx"} ] ]})") &&
      Put(g_dir / "fx.light", bytes)) {
    LoadAsProfile<CMouseProfiledata>(bytes, "mouse");
    LoadAsProfile<CDe6533Profiledata>(bytes, "HD");
  }
  return 0;
}
