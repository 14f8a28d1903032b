#include "platform/desktop_settings.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/debug_log.h"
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

// Runs the file detached: a child starts a grandchild in a session of its
// own and ends at once, so the tool is the init process's to reap and this
// program waits only for the child's moment. Everything the children use
// is prepared before the fork.
bool StartDetached(const std::string& file, const SettingsCommand& command) {
  std::vector<std::string> args;
  args.push_back(command.program);
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    DebugLine(LogCategory::Ui, "cannot start " + file + ": " + std::strerror(errno));
    return false;
  }
  if (child == 0) {
    (void)::setsid();
    const pid_t tool = ::fork();
    if (tool == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        (void)::dup2(null, STDIN_FILENO);
        if (null > STDERR_FILENO) (void)::close(null);
      }
      ::execv(file.c_str(), argv.data());
      ::_exit(127);
    }
    ::_exit(tool < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    return StartDetached(file, command) ? DesktopSettingsResult::Started
                                        : DesktopSettingsResult::CannotStart;
  }
  return DesktopSettingsResult::NoneFound;
}

}  // namespace orvik::platform
