#include "settings/data_paths.h"

#include <string>

namespace orvik::settings {
namespace fs = std::filesystem;

fs::path ProfileFilePath(const fs::path& folder, std::string_view profileId) {
  return folder / (std::string(profileId) + std::string(kProfileExtension));
}

fs::path DefaultProfilePath(const fs::path& defaultFolder, std::string_view deviceFolder) {
  return defaultFolder / (std::string(deviceFolder) + std::string(kProfileExtension));
}

fs::path LightConfigPath(const fs::path& folder) {
  return folder / (std::string(kLightConfigName) + std::string(kLightConfigExtension));
}

}  // namespace orvik::settings
