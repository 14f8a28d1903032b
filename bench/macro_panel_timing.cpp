// What the user waits for on the Macros tab with long macros: choosing a
// macro of 1,000 and of 3,000 events in the list, and importing macro files
// of 3,001 and 18,000 events, each until the window has handled what the
// change asked of it (layout and painting included). The macro panel is
// built from the skin as the keyboard page builds it, in a window of
// 1000 x 700 on the offscreen platform, over a data folder of its own.
//
// Prints, per case, the median, fastest and slowest of RUNS runs (default
// 7) in milliseconds. With --rss CASE it runs that case once and prints the
// process's peak resident size before and after it (KiB), so that the
// memory one operation takes is seen in a fresh process.
//
// Usage: macro_panel_timing [--rss choose1000|choose3000|import3001|import18000]
// bench/macro_panel_compare.sh runs two builds of it side by side.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ui/framework/dialog_builder.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"
#include "ui/panels/macro_control.h"
#include "ui/panels/register_panels.h"

namespace {

namespace fs = std::filesystem;
using orvik::ui::CMacroControlUI;

// A macro file of `count` key presses and releases, with varied keys and
// delays; compact (as another program may write it) or in the program's own
// layout.
void WriteMacro(const fs::path& file, int count, bool compact) {
  std::ofstream out(file, std::ios::binary);
  const char* nl = compact ? "" : "\r\n";
  out << "{" << nl << "\"Events\":[" << nl;
  for (int i = 0; i < count; ++i) {
    out << (i ? "," : "") << "{\"Action\":\"" << (i % 2 ? "up" : "down")
        << "\",\"Button\":" << 4 + (i / 2) % 26 << ",\"Delay\":\"" << (i * 7) % 500
        << "\",\"Type\":10}" << nl;
  }
  out << "],\"Guid\":\"g\",\"MacroName\":\"bench\",\"Version\":64}" << nl;
}

void WriteList(const fs::path& folder) {
  std::ofstream out(folder / "macro.config", std::ios::binary);
  out << R"({"MacroInfo":[{"MacroName":"empty","Guid":"m0"},)"
      << R"({"MacroName":"one thousand","Guid":"m1000"},)"
      << R"({"MacroName":"three thousand","Guid":"m3000"}]})";
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Settle() {
  // Layout requests and paints are posted: let the window handle them all.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Panel {
  explicit Panel(const fs::path& folder) {
    orvik::ui::CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    orvik::ui::CResourceManager::GetInstance().LoadResource();
    (void)orvik::ui::CResourceManager::GetInstance().LoadLanguage(QStringLiteral("lan_en.xml"));
    orvik::ui::RegisterPanelControls();
    pm.Init(&host);
    orvik::ui::CDialogBuilder builder;
    orvik::ui::CControlUI* root = builder.CreateFromText(
        R"(<HorizontalLayout><MacroControl name="MacroControlItem"><MacroSetControlUI/></MacroControl></HorizontalLayout>)",
        "bench", &pm, [](const QString& tag) { return orvik::ui::CreatePanelContent(tag); });
    if (root) pm.AttachDialog(root);
    panel = qobject_cast<CMacroControlUI*>(pm.FindControl(QStringLiteral("MacroControlItem")));
    if (!panel) {
      std::fprintf(stderr, "the macro panel could not be built: %s\n",
                   builder.GetLastError().toStdString().c_str());
      std::exit(1);
    }
    host.resize(1000, 700);
    host.show();
    panel->SetMacroFolder(folder);
    (void)panel->LoadMacroList();
    Settle();
  }
  orvik::ui::CPaintManagerUI pm;
  QWidget host;
  CMacroControlUI* panel = nullptr;
};

struct Case {
  const char* name;
  const char* what;
  // Puts the panel where the operation starts (not timed).
  std::function<void(Panel&)> before;
  std::function<void(Panel&)> run;
  // What the panel must show afterwards.
  int rows;
};

std::vector<Case> Cases(const fs::path& files) {
  const auto choose = [](int index) { return [index](Panel& p) { p.panel->SelectMacro(index); }; };
  const auto import = [files](const char* file) {
    return [file, files](Panel& p) { (void)p.panel->ImportMacro(files / file); };
  };
  // The imported macro goes again, so every run imports into the same list.
  const auto dropImported = [](Panel& p) {
    while (p.panel->GetMacroNames().size() > 3) {
      p.panel->SelectMacro(static_cast<int>(p.panel->GetMacroNames().size()) - 1);
      (void)p.panel->DeleteMacro();
    }
    p.panel->SelectMacro(0);
    Settle();
  };
  return {
      {"choose1000", "choose a macro of 1,000 events", choose(0), choose(1), 1000},
      {"choose3000", "choose a macro of 3,000 events", choose(0), choose(2), 3000},
      {"import3001", "import a file of 3,001 events", dropImported, import("i3001.mac"), 3001},
      {"import18000", "import a file of 18,000 events (compact)", dropImported,
       import("i18000.mac"), 18000},
  };
}

double TimeOnce(Panel& p, const Case& c) {
  c.before(p);
  Settle();
  QElapsedTimer timer;
  timer.start();
  c.run(p);
  Settle();
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (p.panel->RowCount() != c.rows) {
    std::fprintf(stderr, "%s: %d rows shown, %d expected\n", c.name, p.panel->RowCount(), c.rows);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir temp;
  if (!temp.isValid()) return 1;
  const fs::path folder = fs::path(temp.path().toStdString()) / "device";
  const fs::path files = fs::path(temp.path().toStdString()) / "files";
  fs::create_directories(folder);
  fs::create_directories(files);
  WriteList(folder);
  WriteMacro(folder / "m0.mac", 0, false);
  WriteMacro(folder / "m1000.mac", 1000, false);
  WriteMacro(folder / "m3000.mac", 3000, false);
  WriteMacro(files / "i3001.mac", 3001, false);
  WriteMacro(files / "i18000.mac", 18000, true);  // the program's layout would pass 1 MiB

  const std::vector<Case> cases = Cases(files);
  if (argc == 3 && std::string(argv[1]) == "--rss") {
    for (const Case& c : cases) {
      if (c.name != std::string(argv[2])) continue;
      Panel p(folder);
      c.before(p);
      Settle();
      const long before = PeakRssKiB();
      c.run(p);
      Settle();
      std::printf("%s peak_rss_before_kib %ld peak_rss_after_kib %ld rows %d\n", c.name, before,
                  PeakRssKiB(), p.panel->RowCount());
      return 0;
    }
    std::fprintf(stderr, "no such case: %s\n", argv[2]);
    return 2;
  }

  const int runs =
      std::max(1, std::atoi(qgetenv("RUNS").isEmpty() ? "7" : qgetenv("RUNS").constData()));
  Panel p(folder);
  std::printf("%-12s %9s %9s %9s  %s\n", "case", "median_ms", "min_ms", "max_ms", "what");
  for (const Case& c : cases) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(TimeOnce(p, c));
    std::sort(ms.begin(), ms.end());
    std::printf("%-12s %9.1f %9.1f %9.1f  %s\n", c.name, ms[ms.size() / 2], ms.front(), ms.back(),
                c.what);
    std::fflush(stdout);
  }
  return 0;
}
