// Process start: fonts, single instance, resources, the main window and its
// message loop.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "platform/hid_platform.h"
#include "platform/product.h"
#include "platform/single_instance_guard.h"
#include "platform/termination_signals.h"
#include "sim/simulation.h"
#include "ui/app/main_wnd.h"
#include "ui/controls/register_controls.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace {

using orvik::platform::DebugLine;
using orvik::platform::LogCategory;

constexpr const char* kUsage =
    "usage: orvik [--simulate KIND[,KIND...] [--sim-fault FAULTS]] [--debug]\n"
    "  --simulate KINDS    put emulated devices on a virtual bus instead of using the\n"
    "                      machine's HID devices; KIND is keyboard[:MODEL][@VERSION]\n"
    "                      with MODEL a or b1..b7 (b3 ISO, b4 JIS, b5 ABNT2, b7 Korean\n"
    "                      layout) and VERSION the firmware version, e.g. 0x0104\n"
    "  --sim-fault FAULTS  the emulated devices commit these faults on their command\n"
    "                      channel, e.g. drop-reply=0x03:2,late-reply=0x05:1300ms\n"
    "  --sim-memory DIR    when the program ends, write what each emulated device\n"
    "                      holds (macros, keys, settings) into files in DIR\n"
    "  --update-url URL    ask the update service at URL (http or https, ending in\n"
    "                      /api/) instead of the UPDATE_URL setting or the default\n"
    "  --update-ca FILE    trust the certificates in FILE for the update service\n"
    "                      instead of the system's (a private service)\n"
    "  --debug             write the debug log to stderr\n";

struct Options {
  std::string simulate;
  std::string faults;
  std::string memoryFolder;
  std::string updateUrl;
  std::string updateCaFile;
  bool debug = false;
};

bool ParseOptions(const QStringList& args, Options* o) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--simulate")) {
      if (i + 1 >= args.size()) {
        std::fputs("orvik: --simulate needs a list of device kinds\n", stderr);
        return false;
      }
      o->simulate = args[++i].toStdString();
    } else if (a.startsWith(QLatin1String("--simulate="))) {
      o->simulate = a.mid(11).toStdString();
    } else if (a == QLatin1String("--sim-fault")) {
      if (i + 1 >= args.size()) {
        std::fputs("orvik: --sim-fault needs a list of faults\n", stderr);
        return false;
      }
      o->faults = args[++i].toStdString();
    } else if (a.startsWith(QLatin1String("--sim-fault="))) {
      o->faults = a.mid(12).toStdString();
    } else if (a == QLatin1String("--sim-memory")) {
      if (i + 1 >= args.size()) {
        std::fputs("orvik: --sim-memory needs a folder\n", stderr);
        return false;
      }
      o->memoryFolder = args[++i].toStdString();
    } else if (a == QLatin1String("--update-url") || a == QLatin1String("--update-ca")) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "orvik: %s needs a value\n", a.toLocal8Bit().constData());
        return false;
      }
      (a == QLatin1String("--update-url") ? o->updateUrl : o->updateCaFile) = args[++i].toStdString();
    } else if (a == QLatin1String("--debug")) {
      o->debug = true;
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      std::fputs(kUsage, stdout);
      std::fputs(orvik::sim::CommandFaultHelp(), stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "orvik: unknown option '%s'\n%s", a.toLocal8Bit().constData(), kUsage);
      return false;
    }
  }
  return true;
}

// The four font roles of the interface, in the resource folder's "Font"
// (copies in a build tree, links to the system's font files once installed);
// a missing file or a link to a font that is not installed is skipped.
std::vector<int> AddPrivateFonts(const QString& resourceFolder) {
  std::vector<int> ids;
  for (const char* name : {"Simplified_Chinese.ttf", "Vantor-Regular.otf",
                           "NotoSansThai-Regular.ttf", "NotoSansCJKtc-Regular.otf"}) {
    // Added by path, not read into memory: the font engine maps the file and
    // touches only the glyphs it draws (the CJK fonts are tens of MB).
    const QString path = resourceFolder + QStringLiteral("/Font/") + QString::fromLatin1(name);
    if (!QFile::exists(path)) continue;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id >= 0) ids.push_back(id);
  }
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("orvik"));
  // The installed desktop entry's name: a Wayland compositor matches the
  // window to it (and so to its icon) by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.orvik.orvik"));
  QApplication::setQuitOnLastWindowClosed(false);
  Options options;
  if (!ParseOptions(QApplication::arguments(), &options)) return 64;
  if (options.debug) orvik::platform::EnableAllDebugLogs(true);

  // A logout, a service manager's stop or Ctrl+C ends the program as the
  // tray's "exit" does. Caught from here on: one that comes before the
  // window exists waits until the message loop runs; one that comes after
  // the loop has ended changes nothing, the exit is under way.
  orvik::ui::CMainWnd* mainWindow = nullptr;
  bool endAsked = false;
  orvik::platform::TerminationSignals endSignals;
  std::string signalProblem;
  if (!endSignals.Start(
          [&](int) {
            endAsked = true;
            if (mainWindow != nullptr) mainWindow->ExitProgram();
          },
          &signalProblem)) {
    std::fprintf(stderr, "orvik: a signal to end ends the program at once (%s)\n",
                 signalProblem.c_str());
  }

  std::unique_ptr<orvik::sim::Simulation> simulation;
  if (!options.simulate.empty()) {
    std::string error;
    simulation = orvik::sim::Simulation::FromList(options.simulate, &error);
    if (!simulation) {
      std::fprintf(stderr, "orvik: %s\n", error.c_str());
      return 64;
    }
  }
  if (!options.faults.empty()) {
    std::vector<orvik::sim::CommandFault> faults;
    std::string error;
    if (!simulation) {
      std::fputs("orvik: --sim-fault needs --simulate\n", stderr);
      return 64;
    }
    if (!orvik::sim::ParseCommandFaults(options.faults, &faults, &error)) {
      std::fprintf(stderr, "orvik: %s\n%s", error.c_str(), orvik::sim::CommandFaultHelp());
      return 64;
    }
    simulation->AddFaults(faults);
  }
  if (!options.memoryFolder.empty() && !simulation) {
    std::fputs("orvik: --sim-memory needs --simulate\n", stderr);
    return 64;
  }

  // Next to the program in a build tree, <prefix>/share/orvik once installed.
  QString resourceFolder = QFile::decodeName(orvik::platform::ResourceFolder().c_str());
  if (resourceFolder.isEmpty()) resourceFolder = QApplication::applicationDirPath();
  DebugLine(LogCategory::Ui, "resource folder: " + resourceFolder.toStdString());
  const std::vector<int> fonts = AddPrivateFonts(resourceFolder);

  const uint32_t titleMessage = orvik::ui::CMainWnd::AppTitleMessage();
  DebugLine(LogCategory::Ui, "软件标示：" + std::to_string(titleMessage));
  orvik::platform::SingleInstanceGuard guard(orvik::platform::kProductTitle);
  if (!guard.Acquire()) {
    // When the first instance cannot be reached the guard says so on stderr.
    (void)guard.WakeFirst();
    return 0;
  }

  // Temporary files of writes that a crash cut short; only this instance
  // runs now, and a running program's write in progress is never touched.
  if (const size_t stale =
          orvik::platform::RemoveStaleTemporaries(orvik::platform::UserDataFolder())) {
    DebugLine(LogCategory::Ui, "removed " + std::to_string(stale) + " stale temporary files");
  }

  orvik::ui::CPaintManagerUI::SetInstance();
  orvik::ui::CPaintManagerUI::SetResourcePath(resourceFolder + QStringLiteral("/skin/"));
  auto& resources = orvik::ui::CResourceManager::GetInstance();
  if (!resources.LoadResource(QStringLiteral("res.xml"))) {
    std::fprintf(stderr, "orvik: cannot load the skin from %s/skin\n",
                 resourceFolder.toLocal8Bit().constData());
    return 1;
  }

  orvik::ui::RegisterProgramControls();

  if (simulation) {
    simulation->PlugAll();
    orvik::platform::SetCurrentHidPlatform(&simulation->Bus());
  }

  int rc = 0;
  {
    orvik::ui::CMainWnd::Options wndOptions;
    wndOptions.simulation = simulation.get();
    wndOptions.updateUrl = options.updateUrl;
    wndOptions.updateCaFile = options.updateCaFile;
    orvik::ui::CMainWnd window(wndOptions);
    if (!window.Create(nullptr, QString::fromUtf8(orvik::platform::kProductTitle))) {
      std::fputs("orvik: cannot build the main window\n", stderr);
      return 1;
    }
    window.resize(800, 572);
    window.CenterWindow();
    guard.SetWakeHandler([&window] { window.PostMessage(orvik::ui::CMainWnd::AppTitleMessage(), 0, 1); });
    window.ShowWindow(true);
    mainWindow = &window;
    // Asked before the window existed: the exit runs as soon as the loop does.
    if (endAsked) {
      QMetaObject::invokeMethod(&window, [&window] { window.ExitProgram(); }, Qt::QueuedConnection);
    }
    rc = orvik::ui::CPaintManagerUI::MessageLoop();
    mainWindow = nullptr;
  }
  orvik::platform::SetCurrentHidPlatform(nullptr);
  if (simulation && !options.memoryFolder.empty() && !simulation->WriteMemories(options.memoryFolder)) {
    std::fprintf(stderr, "orvik: cannot write the emulated devices' memories into %s\n",
                 options.memoryFolder.c_str());
    rc = rc == 0 ? 1 : rc;
  }
  resources.Release();
  for (int id : fonts) QFontDatabase::removeApplicationFont(id);
  return rc;
}
