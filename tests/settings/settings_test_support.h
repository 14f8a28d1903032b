// Helpers of the settings tests: a scratch folder per test and whole-file
// reads and writes that bypass the code under test.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_folder.h"

namespace orvik::settings::testing {

namespace fs = std::filesystem;

inline const fs::path kShippedData = ORVIK_DEFAULT_DATA_DIR;
inline const fs::path kGoldenDir = ORVIK_SETTINGS_GOLDEN_DIR;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvik-settings-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made != nullptr ? fs::path(made) : fs::path();
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / fs::path(std::string(name)); }

 private:
  fs::path path_;
};

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Names of the files in a folder (no sub-folders), sorted.
inline std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file of a folder (hidden ones included) with a digest of its bytes,
// short enough to read when two differ.
inline std::map<std::string, size_t> Snapshot(const fs::path& folder) {
  std::map<std::string, size_t> files;
  for (const std::string& name : FileNames(folder)) {
    files[name] = std::hash<std::string>{}(ReadBytes(folder / name));
  }
  return files;
}

// Removes the write fault hook when the test ends, however it ends.
struct HookGuard {
  ~HookGuard() { platform::SetWriteFaultHookForTesting({}); }
};

// Makes the n-th atomic write from now fail with error just before its
// rename (the temporary file is then written in full).
inline void FailWrite(int n, int error) {
  auto count = std::make_shared<int>(0);
  platform::SetWriteFaultHookForTesting([count, n, error](platform::WriteStage stage, size_t) {
    return (stage == platform::WriteStage::Rename && ++*count == n) ? error : 0;
  });
}

}  // namespace orvik::settings::testing
