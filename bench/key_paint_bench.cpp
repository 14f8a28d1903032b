// The cost of showing one lighting frame on the keyboard page's keys: the
// keyboard's select panel from the skin (114 keys with their light image,
// legends and borders) at 96 DPI (the window on a small screen) and 144 DPI
// (on a screen of 1920 x 1080 and more), every key given a new colour, then
// the panel painted through the window's backing store as the window does
// it. Offscreen platform; the figure is the UI thread's work per frame (at
// 20 frames a second, 1 ms a frame is 2 % of a core).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <vector>

#include "ui/controls/device_key_button.h"
#include "ui/controls/register_controls.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace {

using orvik::ui::CDeviceKeyButtonUI;

struct Page {
  orvik::ui::CPaintManagerUI pm;
  QWidget host;
  orvik::ui::CControlUI* panel = nullptr;
  std::vector<CDeviceKeyButtonUI*> keys;
};

// One page per DPI, built the first time it is asked for.
Page& ThePage(int dpi) {
  static std::map<int, Page*> pages;
  Page*& page = pages[dpi];
  if (page == nullptr) {
    static const bool loaded = [] {
      orvik::ui::CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
      orvik::ui::CResourceManager::GetInstance().LoadResource();
      (void)orvik::ui::CResourceManager::GetInstance().LoadLanguage(QStringLiteral("lan_en.xml"));
      orvik::ui::RegisterProgramControls();
      return true;
    }();
    (void)loaded;
    auto* p = new Page;
    p->pm.Init(&p->host);
    if (!p->pm.SetDPI(dpi)) std::abort();
    QFile file(QStringLiteral(ORVIK_SKIN_DIR "XML/DeviceXml/keyboard_layout_4.xml"));
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch panel =
        QRegularExpression(QStringLiteral("<SelectPanel.*</SelectPanel>"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(text);
    if (!panel.hasMatch()) std::abort();
    orvik::ui::CDialogBuilder builder;
    p->panel = builder.CreateFromText(QStringLiteral("<VerticalLayout bkcolor=\"#FF0E1015\">") +
                                          panel.captured(0) + QStringLiteral("</VerticalLayout>"),
                                      QStringLiteral("bench"), &p->pm);
    if (p->panel == nullptr) std::abort();
    p->pm.AttachDialog(p->panel);
    p->host.resize(p->pm.Scale(QSize(940, 270)));
    p->host.show();
    p->pm.LayoutRoot();
    for (CDeviceKeyButtonUI* key : p->host.findChildren<CDeviceKeyButtonUI*>()) p->keys.push_back(key);
    if (p->keys.size() < 100) std::abort();
    // Laid out and painted once before the frames.
    QCoreApplication::processEvents();
    page = p;
  }
  return *page;
}

// Every key lit in a colour it did not have, at full level or at a level
// between, and the keys painted as the window paints them. Arguments: the
// level, the DPI.
void BM_FrameEveryKeyNewColour(benchmark::State& state) {
  Page& page = ThePage(static_cast<int>(state.range(1)));
  const auto level = static_cast<uint32_t>(state.range(0));
  uint32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    for (size_t i = 0; i < page.keys.size(); ++i) {
      const uint32_t hue = (frame * 7 + static_cast<uint32_t>(i) * 13) & 0xFF;
      (void)page.keys[i]->SetLight(hue | ((255 - hue) << 8) | ((frame & 0xFF) << 16), level, true);
    }
    QCoreApplication::processEvents();
  }
  state.counters["keys"] = static_cast<double>(page.keys.size());
}
BENCHMARK(BM_FrameEveryKeyNewColour)
    ->ArgsProduct({{255, 128}, {96, 144}})
    ->Unit(benchmark::kMicrosecond);

// Every key lit in one new colour, as effects over the whole keyboard
// light it (spectrum, breathing). Argument: the DPI.
void BM_FrameAllKeysOneNewColour(benchmark::State& state) {
  Page& page = ThePage(static_cast<int>(state.range(0)));
  uint32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    const uint32_t hue = (frame * 7) & 0xFF;
    for (CDeviceKeyButtonUI* key : page.keys) {
      (void)key->SetLight(hue | ((255 - hue) << 8) | ((frame & 0xFF) << 16), 255, true);
    }
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_FrameAllKeysOneNewColour)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

// The same frame again: nothing changed, nothing is painted. Argument: the
// DPI.
void BM_FrameUnchanged(benchmark::State& state) {
  Page& page = ThePage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bool changed = false;
    for (CDeviceKeyButtonUI* key : page.keys) changed |= key->SetLight(0x00FF00, 255, true);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_FrameUnchanged)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
