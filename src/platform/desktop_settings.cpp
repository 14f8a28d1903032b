#include "platform/desktop_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/launcher.h"
#include "platform/run_program.h"

namespace orvik::platform {
namespace {

struct DesktopTools {
  const char* desktop;  // a name XDG_CURRENT_DESKTOP uses, upper case
  SettingsCommand keyboard;
  SettingsCommand mouse;
};

const std::vector<DesktopTools>& Tools() {
  static const std::vector<DesktopTools> tools = {
      {"GNOME", {"gnome-control-center", {"keyboard"}}, {"gnome-control-center", {"mouse"}}},
      {"UNITY", {"gnome-control-center", {"keyboard"}}, {"gnome-control-center", {"mouse"}}},
      {"KDE", {"systemsettings", {"kcm_keyboard"}}, {"systemsettings", {"kcm_mouse"}}},
      {"KDE", {"systemsettings5", {"kcm_keyboard"}}, {"systemsettings5", {"kcm_mouse"}}},
      {"XFCE", {"xfce4-keyboard-settings", {}}, {"xfce4-mouse-settings", {}}},
      {"X-CINNAMON", {"cinnamon-settings", {"keyboard"}}, {"cinnamon-settings", {"mouse"}}},
      {"MATE", {"mate-keyboard-properties", {}}, {"mate-mouse-properties", {}}},
      {"LXQT", {"lxqt-config-input", {}}, {"lxqt-config-input", {}}},
  };
  return tools;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::vector<std::string> SplitDesktops(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) names.push_back(Upper(list.substr(start, end - start)));
    start = end + 1;
  }
  return names;
}

}  // namespace

std::vector<SettingsCommand> DesktopSettingsCandidates(DesktopSettingsPage page,
                                                       const std::string& currentDesktops) {
  std::vector<SettingsCommand> ordered;
  auto add = [&](const DesktopTools& tools) {
    const SettingsCommand& c = page == DesktopSettingsPage::Keyboard ? tools.keyboard : tools.mouse;
    const bool known = std::any_of(ordered.begin(), ordered.end(), [&](const SettingsCommand& o) {
      return o.program == c.program && o.arguments == c.arguments;
    });
    if (!known) ordered.push_back(c);
  };
  for (const std::string& desktop : SplitDesktops(currentDesktops)) {
    for (const DesktopTools& tools : Tools()) {
      if (desktop == tools.desktop) add(tools);
    }
  }
  for (const DesktopTools& tools : Tools()) add(tools);
  return ordered;
}

DesktopSettingsResult OpenDesktopSettings(DesktopSettingsPage page) {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  for (const SettingsCommand& command : DesktopSettingsCandidates(page, desktops ? desktops : "")) {
    const std::string file = FindOnPath(command.program);
    if (file.empty()) continue;
    // Detached: the tool is not this program's child and is not waited for.
    int error = 0;
    return CurrentLauncher().Open({file, command.arguments, {}}, &error) == LaunchResult::Started
               ? DesktopSettingsResult::Started
               : DesktopSettingsResult::CannotStart;
  }
  return DesktopSettingsResult::NoneFound;
}

}  // namespace orvik::platform
