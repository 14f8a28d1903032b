#include "ui/framework/paint_manager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <thread>
#include <vector>

#include "ui/framework/containers.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/notify_pump.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

using test::DebugCapture;
using test::WaitUntil;

struct Seen {
  QString receiver;
  QString type;
  QString sender;
  uintptr_t wParam = 0;
  QString virtualWnd;
};

class RecordingNotifier : public INotifyUI {
 public:
  RecordingNotifier(QString name, std::vector<Seen>* log) : name_(std::move(name)), log_(log) {}
  void Notify(TNotifyUI& msg) override {
    log_->push_back({name_, msg.sType, msg.pSender ? msg.pSender->GetName() : QString(), msg.wParam,
                     msg.sVirtualWnd});
    if (onNotify) onNotify(msg);
  }
  std::function<void(TNotifyUI&)> onNotify;

 private:
  QString name_;
  std::vector<Seen>* log_;
};

class PaintManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetResources();
    CDialogBuilder builder;
    root_.reset(builder.CreateFromText(R"(
        <VerticalLayout name="root">
          <HorizontalLayout name="left" virtualwnd="leftwnd">
            <Control name="dup"/><Control name="only_left"/>
          </HorizontalLayout>
          <HorizontalLayout name="right"><Control name="dup"/></HorizontalLayout>
          <TabLayout name="tabs"><Control name="t0"/><Control name="t1"/><Control name="t2"/></TabLayout>
        </VerticalLayout>)",
                                       "inline", &pm));
    ASSERT_NE(root_, nullptr);
    pm.AttachDialog(root_.get());
  }
  void TearDown() override {
    root_.reset();
    CPaintManagerUI::SetResourcePath(test::DataDir());
  }

  int Count(const QString& type, const QString& sender, uintptr_t wParam) const {
    int n = 0;
    for (const Seen& s : log) n += s.type == type && s.sender == sender && s.wParam == wParam;
    return n;
  }

  CPaintManagerUI pm;
  std::unique_ptr<CControlUI> root_;
  std::vector<Seen> log;
};

TEST_F(PaintManagerTest, FindControlTakesTheFirstInTreeOrderAndSubSearchStaysInside) {
  auto* left = pm.FindControl("left");
  auto* right = pm.FindControl("right");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(pm.FindControl("dup"), nullptr);
  EXPECT_EQ(pm.FindControl("dup")->parentWidget(), left);
  ASSERT_NE(pm.FindSubControlByName(right, "dup"), nullptr);
  EXPECT_EQ(pm.FindSubControlByName(right, "dup")->parentWidget(), right);
  EXPECT_EQ(pm.FindSubControlByName(right, "only_left"), nullptr);
  EXPECT_EQ(pm.FindControl(""), nullptr);
  EXPECT_EQ(pm.FindControl("nothing"), nullptr);
  EXPECT_EQ(pm.FindSubControlByName(nullptr, "dup"), nullptr);

  // Item order counts, not the order the widgets were created in.
  auto* front = new CControlUI;
  front->SetName("dup");
  ASSERT_TRUE(qobject_cast<CContainerUI*>(pm.GetRoot())->AddAt(front, 0));
  EXPECT_EQ(pm.FindControl("dup"), front);

  // A control held inside a plain Qt widget of a control (a scroll area's
  // viewport, say) belongs to the window as well.
  auto* holder = new CControlUI;
  auto* inner = new QWidget(holder);
  auto* deep = new CControlUI(inner);
  deep->SetName("deep");
  ASSERT_TRUE(qobject_cast<CContainerUI*>(right)->Add(holder));
  EXPECT_EQ(deep->GetManager(), &pm);
  EXPECT_EQ(pm.FindControl("deep"), deep);
}

TEST_F(PaintManagerTest, NotificationsReachTheWindowThenEveryNotifierInOrder) {
  pm.SetWindowNotifier([this](TNotifyUI& msg) {
    log.push_back({"window", msg.sType, msg.pSender->GetName(), msg.wParam, msg.sVirtualWnd});
  });
  RecordingNotifier first("first", &log);
  RecordingNotifier second("second", &log);
  ASSERT_TRUE(pm.AddNotifier(&first));
  ASSERT_TRUE(pm.AddNotifier(&second));
  EXPECT_FALSE(pm.AddNotifier(&first));

  pm.SendNotify(pm.FindControl("only_left"), "click", 7);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].receiver, "window");
  EXPECT_EQ(log[1].receiver, "first");
  EXPECT_EQ(log[2].receiver, "second");
  for (const Seen& s : log) {
    EXPECT_EQ(s.type, "click");
    EXPECT_EQ(s.sender, "only_left");
    EXPECT_EQ(s.wParam, 7u);
    EXPECT_EQ(s.virtualWnd, "leftwnd");  // from the enclosing container
  }
  log.clear();
  pm.SendNotify(pm.FindControl("t0"), "selectchanged");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].virtualWnd.isEmpty());

  // A receiver that deletes the sender ends the delivery there.
  log.clear();
  first.onNotify = [](TNotifyUI& msg) { delete msg.pSender; };
  pm.SendNotify(pm.FindControl("t1"), "click");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].receiver, "first");
  EXPECT_EQ(pm.FindControl("t1"), nullptr);

  // Asynchronous notifications come from the event loop, and not at all
  // when the sender is gone by then.
  log.clear();
  first.onNotify = nullptr;
  EXPECT_TRUE(pm.RemoveNotifier(&second));
  pm.SendNotify(pm.FindControl("t2"), "later", 0, 0, true);
  auto* right = qobject_cast<CContainerUI*>(pm.FindControl("right"));
  pm.SendNotify(right->GetItemAt(0), "never", 0, 0, true);
  right->Remove(right->GetItemAt(0));
  EXPECT_TRUE(log.empty());
  test::Pump(30);
  ASSERT_EQ(log.size(), 2u);  // window and first
  EXPECT_EQ(log[0].type, "later");
  EXPECT_EQ(log[1].type, "later");
}

TEST(NotifyPumpTest, VirtualWindowsSeeTheirNotificationsFirst) {
  struct Pump : CNotifyPump {
    bool HandleNotify(TNotifyUI& msg) override {
      seen.push_back(msg.sType);
      return handles;
    }
    bool handles = false;
    QStringList seen;
  };
  Pump window;
  Pump page;
  EXPECT_FALSE(window.AddVirtualWnd("", &page));
  EXPECT_FALSE(window.AddVirtualWnd("self", &window));
  ASSERT_TRUE(window.AddVirtualWnd("page", &page));
  EXPECT_FALSE(window.AddVirtualWnd("page", &page));

  TNotifyUI msg;
  msg.sType = "a";
  msg.sVirtualWnd = "page";
  EXPECT_FALSE(window.NotifyPump(msg));  // the page passes it on
  page.handles = true;
  msg.sType = "b";
  EXPECT_TRUE(window.NotifyPump(msg));  // the page keeps it
  msg.sType = "c";
  msg.sVirtualWnd = "unknown";
  window.NotifyPump(msg);
  EXPECT_EQ(page.seen, QStringList({"a", "b"}));
  EXPECT_EQ(window.seen, QStringList({"a", "c"}));
  ASSERT_TRUE(window.RemoveVirtualWnd("page"));
  msg.sType = "d";
  msg.sVirtualWnd = "page";
  window.NotifyPump(msg);
  EXPECT_EQ(page.seen.size(), 2);
}

TEST_F(PaintManagerTest, TimersFireUntilKilledAndDieWithTheirControl) {
  RecordingNotifier notifier("n", &log);
  pm.AddNotifier(&notifier);
  CControlUI* a = pm.FindControl("only_left");
  auto* right = qobject_cast<CContainerUI*>(pm.FindControl("right"));
  CControlUI* b = right->GetItemAt(0);
  b->SetName("b");
  ASSERT_TRUE(pm.SetTimer(a, 1, 5));
  ASSERT_TRUE(pm.SetTimer(a, 2, 5));
  ASSERT_TRUE(pm.SetTimer(b, 1, 5));
  CControlUI stray;  // not part of any window
  EXPECT_FALSE(pm.SetTimer(&stray, 1, 5));
  EXPECT_FALSE(pm.SetTimer(nullptr, 1, 5));

  ASSERT_TRUE(WaitUntil(
      [&] { return Count("timer", "only_left", 1) >= 3 && Count("timer", "b", 1) >= 1; }));
  EXPECT_TRUE(pm.KillTimer(a, 1));
  EXPECT_FALSE(pm.KillTimer(a, 1));
  delete b;  // its timer goes with it
  EXPECT_FALSE(pm.HasTimer(b, 1));
  const int a1 = Count("timer", "only_left", 1);
  const int bCount = Count("timer", "b", 1);
  const int a2 = Count("timer", "only_left", 2);
  ASSERT_TRUE(WaitUntil([&] { return Count("timer", "only_left", 2) >= a2 + 3; }));
  EXPECT_EQ(Count("timer", "only_left", 1), a1);
  EXPECT_EQ(Count("timer", "b", 1), bCount);

  // A worker thread may arm a timer; it runs on the UI thread.
  std::thread worker([&] { EXPECT_TRUE(pm.SetTimer(a, 9, 5)); });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return Count("timer", "only_left", 9) >= 1; }));

  pm.KillTimer(a);
  EXPECT_FALSE(pm.HasTimer(a, 2));
  EXPECT_FALSE(pm.HasTimer(a, 9));
  const size_t settled = log.size();
  test::Pump(30);
  EXPECT_EQ(log.size(), settled);
  pm.RemoveNotifier(&notifier);
}

TEST_F(PaintManagerTest, TimerKilledInsideItsOwnNotification) {
  CControlUI* a = pm.FindControl("only_left");
  int fired = 0;
  pm.SetWindowNotifier([&](TNotifyUI& msg) {
    if (msg.sType != "timer") return;
    ++fired;
    pm.KillTimer(msg.pSender, static_cast<uint32_t>(msg.wParam));
  });
  ASSERT_TRUE(pm.SetTimer(a, 3, 1));
  ASSERT_TRUE(WaitUntil([&] { return fired == 1; }));
  test::Pump(30);
  EXPECT_EQ(fired, 1);
}

TEST_F(PaintManagerTest, SelectTabByLayoutNameRaisesNothing) {
  RecordingNotifier notifier("n", &log);
  pm.AddNotifier(&notifier);
  auto* tabs = qobject_cast<CTabLayoutUI*>(pm.FindControl("tabs"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(pm.SelectTab("tabs", 2));
  EXPECT_EQ(tabs->GetCurSel(), 2);
  EXPECT_TRUE(pm.FindControl("t2")->IsVisible());
  EXPECT_FALSE(pm.FindControl("t0")->IsVisible());
  EXPECT_FALSE(pm.SelectTab("tabs", 3));
  EXPECT_FALSE(pm.SelectTab("left", 0));  // not a tab layout
  EXPECT_FALSE(pm.SelectTab("missing", 0));
  EXPECT_EQ(tabs->GetCurSel(), 2);
  EXPECT_TRUE(log.empty());
  pm.RemoveNotifier(&notifier);
}

TEST(PaintManagerDpiTest, OnlyListedValuesAreTakenOthersGive96AndTheWindowsLine) {
  struct Case {
    int value;
    int expected;
  } cases[] = {{48, 48}, {72, 72},  {96, 96}, {120, 120}, {144, 144}, {168, 168},   {192, 192},
               {0, 96},  {-96, 96}, {97, 96}, {100, 96},  {240, 96},  {1 << 30, 96}};
  for (const Case& c : cases) {
    DebugCapture debug;
    CPaintManagerUI pm;
    pm.SetDPIErrorLine("TEST_WND DPI SET ERROR");
    pm.SetDPI(144);  // start away from 96 so a fallback is a change
    EXPECT_EQ(pm.SetDPI(c.value), c.value == c.expected) << c.value;
    EXPECT_EQ(pm.GetDPI(), c.expected) << c.value;
    EXPECT_EQ(debug.Lines().contains("TEST_WND DPI SET ERROR"), c.value != c.expected) << c.value;
  }
}

TEST(PaintManagerDpiTest, ScalingRoundsAndResizesTheWindow) {
  CPaintManagerUI pm;
  struct Case {
    int dpi, value, scaled;
  } cases[] = {{144, 1, 2}, {144, -1, -2}, {144, 100, 150}, {120, 3, 4},
               {72, 1, 1},  {72, 2, 2},    {48, 3, 2},      {192, 7, 14}};
  for (const Case& c : cases) {
    pm.SetDPI(c.dpi);
    EXPECT_EQ(pm.Scale(c.value), c.scaled) << c.dpi << " " << c.value;
  }

  QWidget window;
  window.resize(200, 100);
  CPaintManagerUI wpm;
  wpm.Init(&window);
  wpm.SetMinInfo({100, 50});
  ASSERT_TRUE(wpm.SetDPI(144));
  EXPECT_EQ(window.size(), QSize(300, 150));
  EXPECT_EQ(window.minimumSize(), QSize(150, 75));
  ASSERT_TRUE(wpm.SetDPI(144));  // the same value changes nothing
  EXPECT_EQ(window.size(), QSize(300, 150));
  ASSERT_TRUE(wpm.SetDPI(96));
  EXPECT_EQ(window.size(), QSize(200, 100));

  CPaintManagerUI other;
  CPaintManagerUI::SetAllDPI(120);
  EXPECT_EQ(wpm.GetDPI(), 120);
  EXPECT_EQ(other.GetDPI(), 120);
}

TEST(PaintManagerFontTest, OwnFontsWinOverSharedOnesAndFollowTheDpi) {
  CPaintManagerUI one;
  CPaintManagerUI two;
  one.AddFont(5, "DejaVu Sans", 20, false, false, false, true);  // shared
  EXPECT_EQ(one.GetFont(5).pixelSize(), 20);
  EXPECT_EQ(two.GetFont(5).pixelSize(), 20);
  one.AddFont(5, "DejaVu Sans", 30, true, true);
  EXPECT_EQ(one.GetFont(5).pixelSize(), 30);
  EXPECT_TRUE(one.GetFont(5).bold());
  EXPECT_TRUE(one.GetFont(5).underline());
  EXPECT_EQ(two.GetFont(5).pixelSize(), 20);
  one.SetDPI(144);
  EXPECT_EQ(one.GetFont(5).pixelSize(), 45);

  // A control's QWidget font follows, so Qt widgets inside it inherit it.
  auto* control = new CControlUI;
  std::unique_ptr<CControlUI> owner(control);
  one.AttachDialog(control);
  control->SetFont(5);
  EXPECT_EQ(control->font().pixelSize(), 45);
  one.AddFont(5, "DejaVu Sans", 10);
  ASSERT_TRUE(WaitUntil([&] { return control->font().pixelSize() == 15; }));

  one.RemoveAllFonts();                       // own ones only
  EXPECT_EQ(one.GetFont(5).pixelSize(), 30);  // the shared 20 at 144 DPI
  one.RemoveAllFonts(true);
  EXPECT_FALSE(one.HasFont(5));
  EXPECT_FALSE(two.HasFont(5));
  two.SetDefaultFont("DejaVu Sans", 11);
  EXPECT_EQ(two.GetFont(5).pixelSize(), 11);
  EXPECT_EQ(two.GetFont(-1).pixelSize(), 11);
}

TEST(PaintManagerImageTest, ImagesAreRenderedForTheDpiAndMissingOnesAreNull) {
  test::ResetResources();
  CPaintManagerUI pm;
  EXPECT_EQ(pm.GetImage("img/bar.svg").size(), QSize(20, 10));
  pm.SetDPI(144);
  EXPECT_EQ(pm.GetImage("img/bar.svg").size(), QSize(30, 15));
  ASSERT_TRUE(CResourceManager::GetInstance().LoadResource("res.xml"));
  EXPECT_EQ(pm.GetImage("IMG_BAR").size(), QSize(30, 15));

  const QImage exact = pm.GetImage("img/bar.svg", QSize(40, 40)).toImage();
  ASSERT_EQ(exact.size(), QSize(40, 40));
  EXPECT_EQ(exact.pixelColor(5, 20), QColor(Qt::red));
  EXPECT_EQ(exact.pixelColor(35, 20), QColor(Qt::blue));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage png(4, 2, QImage::Format_ARGB32);
  png.fill(Qt::green);
  const QString pngPath = dir.filePath("dot.png");
  ASSERT_TRUE(png.save(pngPath));
  pm.SetDPI(192);
  EXPECT_EQ(pm.GetImage(pngPath).size(), QSize(8, 4));  // absolute paths are kept

  DebugCapture debug;
  EXPECT_TRUE(pm.GetImage("img/missing.png").isNull());
  EXPECT_TRUE(pm.GetImage("img/missing.png").isNull());
  EXPECT_EQ(debug.Lines().size(), 1);  // looked for once
  EXPECT_TRUE(debug.Has("img/missing.png"));
  const QString notAnImage = dir.filePath("text.svg");
  QFile file(notAnImage);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not svg at all");
  file.close();
  EXPECT_TRUE(pm.GetImage(notAnImage).isNull());
  EXPECT_TRUE(pm.GetImage(notAnImage, QSize(10, 10)).isNull());
  CResourceManager::GetInstance().Release();
}

TEST(PaintManagerImageTest, MissingPngIsDrawnFromTheSvgOfTheSameName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QFile::copy(test::DataDir() + "img/bar.svg", dir.filePath("icon.svg")));
  // The same base name as both: the PNG that exists wins.
  ASSERT_TRUE(QFile::copy(test::DataDir() + "img/bar.svg", dir.filePath("both.svg")));
  QImage green(3, 3, QImage::Format_ARGB32);
  green.fill(Qt::green);
  ASSERT_TRUE(green.save(dir.filePath("both.png")));
  CPaintManagerUI::SetResourcePath(dir.path() + "/");
  CPaintManagerUI pm;
  pm.SetDPI(144);

  // Rendered as SVG: at its own size times the DPI, and sharp at any size.
  EXPECT_EQ(pm.GetImage("icon.png").size(), QSize(30, 15));
  const QImage exact = pm.GetImage("icon.PNG", QSize(40, 40)).toImage();
  ASSERT_EQ(exact.size(), QSize(40, 40));
  EXPECT_EQ(exact.pixelColor(5, 20), QColor(Qt::red));
  EXPECT_EQ(exact.pixelColor(35, 20), QColor(Qt::blue));

  const QImage png = pm.GetImage("both.png", QSize(6, 6)).toImage();
  ASSERT_EQ(png.size(), QSize(6, 6));
  EXPECT_EQ(png.pixelColor(3, 3), QColor(Qt::green));

  // Only a ".png" name falls back, and only to an SVG that is there.
  EXPECT_TRUE(pm.GetImage("icon.jpg").isNull());
  EXPECT_TRUE(pm.GetImage("other.png").isNull());
  EXPECT_TRUE(pm.GetImage("other.png", QSize(8, 8)).isNull());
  test::ResetResources();
}

TEST(PaintManagerImageTest, ImageAttributesPickTheSourceAndTheDestination) {
  test::ResetResources();
  CPaintManagerUI pm;
  auto* control = new CControlUI;
  std::unique_ptr<CControlUI> owner(control);
  pm.AttachDialog(control);
  control->resize(20, 10);

  // Only the right (blue) half of the image, stretched over the control.
  control->SetBkImage(R"(file="img/bar.svg" source="10,0,20,10")");
  QImage shot = control->grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 5), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(18, 5), QColor(Qt::blue));

  // The whole image into the left 10x10 of a dark control.
  control->SetBkColor(0xFF000000);
  control->SetBkImage(R"(file="img/bar.svg" dest="0,0,10,10")");
  shot = control->grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 5), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(8, 5), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(15, 5), QColor(Qt::black));

  // A missing file draws nothing and does no harm.
  control->SetBkImage("img/none.png");
  shot = control->grab().toImage();
  EXPECT_EQ(shot.pixelColor(15, 5), QColor(Qt::black));
}

}  // namespace
}  // namespace orvik::ui
