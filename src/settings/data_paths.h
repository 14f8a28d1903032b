// Names of the settings files and folders. Every device kind has a folder of
// its own under the per-user data folder, named like its default profile in
// the default data folder ("keyboard" -> "keyboard.Json").
#pragma once

#include <filesystem>
#include <string_view>

namespace orvik::settings {

// Folder names of the device kinds (also the base names of their default
// profiles).
inline constexpr std::string_view kKeyboardFolder = "keyboard";
inline constexpr std::string_view kMouseFolder = "mouse";
inline constexpr std::string_view kMousePadFolder = "MousePad";
inline constexpr std::string_view kHeadsetFolder = "HD";

inline constexpr std::string_view kProfileExtension = ".Json";
// Base name and extension of the light configuration in a device folder.
inline constexpr std::string_view kLightConfigName = "velto_light";
inline constexpr std::string_view kLightConfigExtension = ".config";
inline constexpr std::string_view kDefaultLightNamesFile = "default_light.json";
inline constexpr std::string_view kEffectExtension = ".light";

// folder / (profileId + ".Json").
std::filesystem::path ProfileFilePath(const std::filesystem::path& folder, std::string_view profileId);
// defaultFolder / (deviceFolder + ".Json").
std::filesystem::path DefaultProfilePath(const std::filesystem::path& defaultFolder,
                                         std::string_view deviceFolder);
// folder / "velto_light.config".
std::filesystem::path LightConfigPath(const std::filesystem::path& folder);

}  // namespace orvik::settings
