// The device bar's item and power indicator, built from the program's own
// layouts on the offscreen platform, driven by a fake device.
#include <gtest/gtest.h>

#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ui/framework/containers.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/progress.h"
#include "ui/framework/resource_manager.h"
#include "ui/panels/device_option.h"
#include "ui/panels/mp_device_power.h"
#include "ui/panels/register_panels.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

using test::Pump;
using test::WaitUntil;

const QString kItemLayout = QStringLiteral("XML/CustomControlXML/DeviceOption.xml");
const QString kPowerLayout = QStringLiteral("XML/CustomControlXML/MpDevicePower.xml");

// Counts what the bar item asks of its device; the channel state, power
// level and repaint flag are set by the test.
class FakeDevice : public BarItemDevice {
 public:
  void RequestConnect() override { ++connected; }
  void RenderFrame() override { ++frames; }
  void RequestSync() override { ++syncs; }
  void RequestPowerPoll() override { ++polls; }
  bool IsChannelOpen() const override { return open; }
  int GetPowerLevel() const override { return power; }
  int GetRepaintEveryFrame() const override { return repaint; }
  CControlUI* GetSelectPanel() const override { return panel; }

  // The three counters the timer steps bump are atomic, so the WaitUntil predicates and the
  // worker-thread test can read them without a data race; polls is read only after a direct
  // OnTimer call.
  std::atomic<int> connected{0};
  std::atomic<int> frames{0};
  std::atomic<int> syncs{0};
  int polls = 0;
  // Open by default, so the frame step keeps re-arming until a test sets this to false, which the
  // arrival test treats as removal.
  bool open = true;
  int power = 0;
  // Nonzero by default: a frame asks for a repaint of the select panel, but only while the item is
  // selected (see the preview test).
  int repaint = 1;
  // Null unless the preview test supplies a PaintCounter; only that test checks whether frames
  // repaint anything.
  CControlUI* panel = nullptr;
};

// A stand-in for the device page's select panel that counts its repaints.
class PaintCounter : public CControlUI {
 public:
  int paints = 0;

 protected:
  // Each paint is counted before being passed on, so the control still draws; tests compare the
  // count before and after a single frame step.
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    CControlUI::paintEvent(event);
  }
};

// A window holding a device bar, its page tabs and the power switch, as the
// main window has them; bar items and indicators are built from the skin's
// layouts. "timer" notifications of bar items reach OnTimer, as the main
// window routes them.
class DeviceBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Releasing the shared resource manager first keeps images and layouts loaded by an earlier
    // test out of this one.
    CResourceManager::GetInstance().Release();
    // Layouts and images such as common/device_ico/... and power/... are looked up under the skin
    // directory given at build time.
    CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    // Registration lets the builder create DeviceOption and MpDevicePower controls from the tags
    // in the skin's layouts.
    RegisterPanelControls();
    // The paint manager must be bound to the host widget before the builder creates controls for
    // it.
    pm.Init(&host);
    CDialogBuilder builder;
    // Three containers: device_select_layout receives bar items, device_switch has three
    // placeholder pages (indexes 0 to 2) for BindPage, and device_power_switch receives power
    // indicators.
    CControlUI* root = builder.CreateFromText(R"(
        <VerticalLayout name="root">
          <HorizontalLayout name="device_select_layout" height="88" childpadding="10"/>
          <TabLayout name="device_switch"><Control/><Control/><Control/></TabLayout>
          <TabLayout name="device_power_switch" width="180"><Control/></TabLayout>
        </VerticalLayout>)",
                                              "bar", &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // Every notification is recorded as a type and sender pair for Count and notes.back(). A
    // "timer" from a bar item goes to its OnTimer with wParam as the timer id, which is the path
    // StartTimer timers take when they fire.
    pm.SetWindowNotifier([this](TNotifyUI& msg) {
      notes.push_back({msg.sType, msg.pSender});
      if (msg.sType == QLatin1String("timer")) {
        if (auto* item = qobject_cast<CDeviceOptionUI*>(msg.pSender)) {
          item->OnTimer(static_cast<uint32_t>(msg.wParam));
        }
      }
    });
    host.resize(900, 300);
  }

  // Each call appends one more item to the bar; the qobject_cast yields null if the layout's root
  // is not a CDeviceOptionUI, which callers assert against.
  CDeviceOptionUI* AddItem() {
    auto* bar = static_cast<CContainerUI*>(pm.FindControl("device_select_layout"));
    CDialogBuilder builder;
    return qobject_cast<CDeviceOptionUI*>(builder.Create(kItemLayout, &pm, {}, bar));
  }

  // The kind is passed as a plain number and cast; tests use 2 for the mouse (checked by GetKind)
  // and 3 for the pad. The kind is set only after the build succeeds.
  CMpDevicePowerUI* AddIndicator(int kind) {
    auto* tabs = static_cast<CContainerUI*>(pm.FindControl("device_power_switch"));
    CDialogBuilder builder;
    auto* power = qobject_cast<CMpDevicePowerUI*>(builder.Create(kPowerLayout, &pm, {}, tabs));
    if (power != nullptr) power->SetKind(static_cast<hid::DeviceKind>(kind));
    return power;
  }

  // Each match adds the bool as 0 or 1; notes are cleared only where a test calls clear.
  int Count(const QString& type) const {
    int n = 0;
    for (const auto& note : notes) n += note.first == type;
    return n;
  }

  // Members are destroyed in reverse order, so host and its child controls go before pm.
  CPaintManagerUI pm;  // outlives the controls of host
  QWidget host;
  // Senders are kept only as raw pointers, used to compare identity against the item's selector.
  std::vector<std::pair<QString, CControlUI*>> notes;
};

// A fresh item, before any SetKindAndSubtype, must show the unknown icon set and have no power
// binding.
TEST_F(DeviceBarTest, ItemLayoutBuildsTheItemWithItsThreePartsAndUnknownIcons) {
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetClass(), "DeviceOption");
  ASSERT_NE(item->Selector(), nullptr);
  EXPECT_EQ(item->Selector()->GetName(), "device_select");
  EXPECT_NE(pm.FindSubControlByName(item, "device_select_name"), nullptr);
  auto* synchro = qobject_cast<COptionUI*>(pm.FindSubControlByName(item, "synchro_device_select"));
  ASSERT_NE(synchro, nullptr);
  EXPECT_FALSE(synchro->IsVisible());
  EXPECT_TRUE(item->IsItemVisible());
  // -1 is the "no power indicator" value.
  EXPECT_EQ(item->GetPowerIndex(), -1);
  // Icon indexes run from 0 to 3, with 3 the normal icon and 2 the selected one; 4 and -1 must
  // give an empty path.
  EXPECT_EQ(item->IconPath(3), "common/device_ico/unknow_device_normal.png");
  EXPECT_TRUE(item->Selector()->GetNormalImage().contains(item->IconPath(3)));
  EXPECT_TRUE(item->Selector()->GetSelectedImage().contains(item->IconPath(2)));
  EXPECT_EQ(item->IconPath(4), QString());
  EXPECT_EQ(item->IconPath(-1), QString());
}

// Loads each of the 28 icons (seven prefixes times four variants) and 11 power images at a fixed
// size; a null image means the skin lacks the file or it cannot be read.
TEST_F(DeviceBarTest, EveryIconAndPowerImageOfTheLayoutsCanBeDrawn) {
  // These are the prefixes that IconPrefix yields in the next test.
  for (const char* prefix : {"kb", "ms", "hard_mp", "soft_mp", "hd", "hub", "unknow"}) {
    for (const char* suffix : {"_device_normal.png", "_device_selected.png",
                               "_device_synchro_normal.png", "_device_synchro_selected.png"}) {
      const QString path = QStringLiteral("common/device_ico/") + prefix + suffix;
      EXPECT_FALSE(pm.GetImage(path, QSize(48, 48)).isNull()) << path.toStdString();
    }
  }
  for (const char* name :
       {"powered.png", "powering.png", "wuxian_powering.png", "power.png", "Phone_type_iphone.png",
        "Phone_type_samsung.png", "Phone_type_other.png", "Phone_type_no_device.png",
        "battery_charge.svg", "battery_used.svg", "wuxian_logo.svg"}) {
    const QString path = QStringLiteral("power/") + name;
    EXPECT_FALSE(pm.GetImage(path, QSize(20, 20)).isNull()) << path.toStdString();
  }
}

TEST_F(DeviceBarTest, IconSetFollowsKindAndSubtype) {
  struct Case {
    int kind;
    int subtype;
    const char* prefix;
  };
  // From the table: subtype is ignored for keyboard (1) and mouse (2); kind 3 gives hard_mp for
  // subtype 0 and soft_mp for 1; kinds 4 and 7 both give hd; and kinds 0, 6 and 99 fall back to
  // unknow.
  const Case cases[] = {
      {1, 0, "kb"},      {1, 7, "kb"},      {2, 0, "ms"},     {2, 3, "ms"},
      {3, 0, "hard_mp"}, {3, 1, "soft_mp"}, {4, 0, "hd"},     {7, 2, "hd"},
      {5, 1, "hub"},     {0, 0, "unknow"},  {6, 0, "unknow"}, {99, 0, "unknow"},
  };
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  auto* name = qobject_cast<CLabelUI*>(pm.FindSubControlByName(item, "device_select_name"));
  ASSERT_NE(name, nullptr);
  // Each case checks the static IconPrefix and then what the item applies: four icon paths (0
  // synchro selected, 1 synchro normal, 2 selected, 3 normal), the selector's two images, and the
  // name label's text id, all built from the same prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " subtype " << c.subtype);
    EXPECT_EQ(CDeviceOptionUI::IconPrefix(static_cast<hid::DeviceKind>(c.kind), c.subtype), c.prefix);
    item->SetKindAndSubtype(static_cast<hid::DeviceKind>(c.kind), c.subtype);
    const QString base = QStringLiteral("common/device_ico/") + c.prefix;
    EXPECT_EQ(item->IconPath(0), base + "_device_synchro_selected.png");
    EXPECT_EQ(item->IconPath(1), base + "_device_synchro_normal.png");
    EXPECT_EQ(item->IconPath(2), base + "_device_selected.png");
    EXPECT_EQ(item->IconPath(3), base + "_device_normal.png");
    EXPECT_TRUE(item->Selector()->GetNormalImage().contains(base + "_device_normal.png"));
    EXPECT_TRUE(item->Selector()->GetSelectedImage().contains(base + "_device_selected.png"));
    EXPECT_EQ(name->GetTextId(), QString(c.prefix) + "_device_name_text");
  }

  // A mouse pad of another subtype has no icons of its own: the item keeps
  // what it showed, name included, and only remembers kind and subtype.
  EXPECT_EQ(CDeviceOptionUI::IconPrefix(hid::DeviceKind::MousePad, 2), QString());
  // The keyboard set is applied first so the display that must survive the next call is known.
  item->SetKindAndSubtype(hid::DeviceKind::Keyboard, 0);
  item->SetKindAndSubtype(hid::DeviceKind::MousePad, 2);
  // Kind and subtype are stored even though the icons and name stay those of the keyboard.
  EXPECT_EQ(item->GetKind(), hid::DeviceKind::MousePad);
  EXPECT_EQ(item->GetSubtype(), 2);
  EXPECT_EQ(item->IconPath(3), "common/device_ico/kb_device_normal.png");
  EXPECT_TRUE(item->Selector()->GetNormalImage().contains("kb_device_normal.png"));
  EXPECT_EQ(name->GetTextId(), "kb_device_name_text");
}

// Select from code changes selection without any notification. Activating the selector, as a click
// does, sends one selectchanged from the selector and switches device_switch to the bound page.
TEST_F(DeviceBarTest, SelectFromCodeIsSilentWhileAClickReportsAndShowsThePage) {
  CDeviceOptionUI* first = AddItem();
  CDeviceOptionUI* second = AddItem();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Items are bound to pages 1 and 2; the first gets power index 0 and the second -7, which must
  // be stored as -1.
  int index = 1;
  for (CDeviceOptionUI* item : {first, second}) {
    item->SetSelectGroup("tab_header_device");
    item->BindPage("device_switch", index);
    item->SetPowerBinding("device_power_switch", index == 1 ? 0 : -7);
    ++index;
  }
  EXPECT_EQ(first->GetPageLayoutName(), "device_switch");
  EXPECT_EQ(first->GetPageIndex(), 1);
  EXPECT_EQ(first->GetPowerSwitchName(), "device_power_switch");
  EXPECT_EQ(first->GetPowerIndex(), 0);
  EXPECT_EQ(second->GetPowerIndex(), -1);  // any negative index means none

  // Clearing here means the counts below see only notifications from these selections.
  notes.clear();
  first->Select(true);
  EXPECT_TRUE(first->IsSelected());
  // Both items share the "tab_header_device" group, so selecting the second deselects the first.
  second->Select(true);  // one group: at most one item is selected
  EXPECT_FALSE(first->IsSelected());
  EXPECT_TRUE(second->IsSelected());
  second->Select(false);
  EXPECT_FALSE(second->IsSelected());
  EXPECT_EQ(Count("selectchanged"), 0);
  EXPECT_EQ(Count("click"), 0);

  auto* pages = qobject_cast<CTabLayoutUI*>(pm.FindControl("device_switch"));
  ASSERT_NE(pages, nullptr);
  // Activate must succeed for the click path to run; the notifier then sees selectchanged.
  ASSERT_TRUE(second->Selector()->Activate());
  EXPECT_TRUE(second->IsSelected());
  EXPECT_EQ(Count("selectchanged"), 1);
  EXPECT_EQ(notes.back().second, second->Selector());
  // Page 2 is the index the second item was given in BindPage.
  EXPECT_EQ(pages->GetCurSel(), 2);

  // ShowItem hides the whole item, not only its selector.
  second->ShowItem(false);
  EXPECT_FALSE(second->IsItemVisible());
  EXPECT_FALSE(second->IsVisible());
  second->ShowItem(true);
  EXPECT_TRUE(second->IsItemVisible());
}

TEST_F(DeviceBarTest, SynchroSwitchesTheSelectorBetweenItsImagePairs) {
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  item->SetKindAndSubtype(hid::DeviceKind::Mouse, 0);
  item->SetSynchro(true);
  EXPECT_TRUE(item->IsSynchro());
  EXPECT_TRUE(item->Selector()->GetNormalImage().contains("ms_device_synchro_normal.png"));
  EXPECT_TRUE(item->Selector()->GetSelectedImage().contains("ms_device_synchro_selected.png"));
  // A new icon set while synchro is on keeps the synchro pair.
  item->SetKindAndSubtype(hid::DeviceKind::Keyboard, 0);
  EXPECT_TRUE(item->Selector()->GetNormalImage().contains("kb_device_synchro_normal.png"));
  item->SetSynchro(false);
  EXPECT_FALSE(item->IsSynchro());
  EXPECT_TRUE(item->Selector()->GetNormalImage().contains("kb_device_normal.png"));
  EXPECT_TRUE(item->Selector()->GetSelectedImage().contains("kb_device_selected.png"));

  // The synchro part is hidden by default and shown only by ShowSynchro, regardless of SetSynchro.
  auto* synchro = pm.FindSubControlByName(item, "synchro_device_select");
  item->ShowSynchro(true);
  EXPECT_TRUE(synchro->IsVisible());
  item->ShowSynchro(false);
  EXPECT_FALSE(synchro->IsVisible());
}

// ------------------------------------------------------------------ timers

TEST_F(DeviceBarTest, ConnectTimerRunsTheAfterConnectStepOnceAndArmsFramesAndPowerPoll) {
  // Each pass uses a fresh item and device, once with no battery (0) and once with one (1).
  for (int power : {0, 1}) {
    SCOPED_TRACE(power);
    CDeviceOptionUI* item = AddItem();
    ASSERT_NE(item, nullptr);
    FakeDevice device;
    device.power = power;
    item->SetDevice(&device);
    // A 500 ms interval does not elapse before the direct OnTimer call below, so only that call
    // runs the step.
    item->StartTimer(TIMER_CONNECT, 500);
    ASSERT_TRUE(item->HasTimer(TIMER_CONNECT));
    // The connect step calls RequestConnect once, kills its own timer, and arms the frame timer;
    // it arms the power timer only when GetPowerLevel is nonzero, and it neither renders nor polls
    // itself.
    item->OnTimer(TIMER_CONNECT);
    EXPECT_EQ(device.connected, 1);
    EXPECT_FALSE(item->HasTimer(TIMER_CONNECT));  // once only
    EXPECT_TRUE(item->HasTimer(TIMER_FRAME));
    EXPECT_EQ(item->HasTimer(TIMER_POWER), power != 0);
    EXPECT_EQ(device.frames, 0);
    EXPECT_EQ(device.polls, 0);
    // The device is detached and all the item's timers are killed before the stack device goes out
    // of scope, so no later tick reaches it.
    item->SetDevice(nullptr);
    pm.KillTimer(item);
  }
}

TEST_F(DeviceBarTest, FrameAndPowerTimersAreReArmedOnlyWhileTheyStillHaveWork) {
  struct Case {
    uint32_t id;
    bool open;
    int power;
    bool rearmed;
  };
  // Traced rules: the frame step re-arms while the channel is open, whatever the power; the power
  // step re-arms only when open with nonzero power; sync never re-arms; and ids past TIMER_SYNC
  // call nothing. Each step calls only its own device method.
  const Case cases[] = {
      {TIMER_FRAME, true, 0, true},      {TIMER_FRAME, false, 0, false},
      {TIMER_FRAME, true, 3, true},      {TIMER_POWER, true, 3, true},
      {TIMER_POWER, false, 3, false},    {TIMER_POWER, true, 0, false},
      {TIMER_SYNC, true, 3, false},
      // Ids of the item's range that no step uses.
      {TIMER_SYNC + 1, true, 3, false},  {TIMER_SYNC + 2, true, 3, false},
  };
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "timer " << c.id << " open " << c.open << " power " << c.power);
    FakeDevice device;
    device.open = c.open;
    device.power = c.power;
    item->SetDevice(&device);
    // A 10 s interval never fires on its own during a case, so HasTimer afterwards shows only what
    // OnTimer did.
    item->StartTimer(c.id, 10000);
    item->OnTimer(c.id);
    EXPECT_EQ(item->HasTimer(c.id), c.rearmed);
    EXPECT_EQ(device.frames, c.id == TIMER_FRAME ? 1 : 0);
    EXPECT_EQ(device.polls, c.id == TIMER_POWER ? 1 : 0);
    EXPECT_EQ(device.syncs, c.id == TIMER_SYNC ? 1 : 0);
    EXPECT_EQ(device.connected, 0);
    // Neither step arms the other timers.
    for (uint32_t other = TIMER_FRAME; other <= TIMER_POWER; ++other) {
      // Every other id from TIMER_FRAME to TIMER_POWER must stay unarmed after the step.
      if (other != c.id) {
        EXPECT_FALSE(item->HasTimer(other)) << other;
      }
    }
    item->SetDevice(nullptr);
    pm.KillTimer(item);
  }
}

// With no device, a timer id of the item's own range kills itself, while an id outside that range
// is not touched.
TEST_F(DeviceBarTest, TimerWithoutDeviceIsKilledAndForeignIdsAreLeftAlone) {
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  item->StartTimer(TIMER_FRAME, 10000);
  item->OnTimer(TIMER_FRAME);
  EXPECT_FALSE(item->HasTimer(TIMER_FRAME));
  // Id 7 lies outside the item's range, so OnTimer ignores it and it stays armed.
  item->StartTimer(7, 10000);
  item->OnTimer(7);
  EXPECT_TRUE(item->HasTimer(7));
  pm.KillTimer(item);
}

// Runs on the real event loop: a visible host lets timers fire, and ticks reach OnTimer through
// the notifier set up in SetUp.
TEST_F(DeviceBarTest, ArrivalRunsThroughTheEventLoopUntilTheChannelCloses) {
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  FakeDevice device;
  item->SetDevice(&device);
  host.show();
  // A 1 ms connect timer fires almost at once; the frame timer it arms must then produce at least
  // three renders.
  item->StartTimer(TIMER_CONNECT, 1);
  ASSERT_TRUE(WaitUntil([&] { return device.frames >= 3; }));
  EXPECT_EQ(device.connected, 1);
  // The fake's power is 0, so the connect step never armed a poll.
  EXPECT_FALSE(item->HasTimer(TIMER_POWER));  // no battery, no poll

  // The next frame tick sees a closed channel and does not re-arm.
  device.open = false;  // removal
  ASSERT_TRUE(WaitUntil([&] { return !item->HasTimer(TIMER_FRAME); }));
  const int frames = device.frames;
  // Once the frame timer is gone, 150 ms of event processing must bring no further renders and no
  // reconnect.
  Pump(150);
  EXPECT_EQ(device.frames, frames);
  EXPECT_EQ(device.connected, 1);
}

TEST_F(DeviceBarTest, TimersCanBeArmedFromAnotherThread) {
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  FakeDevice device;
  item->SetDevice(&device);
  // StartTimer is called on a worker thread; the sync step must still run, and run once, after the
  // join.
  std::thread worker([item] { item->StartTimer(TIMER_SYNC, 100); });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return device.syncs == 1; }));
  // Pumping 250 ms, over twice the 100 ms interval, shows the sync timer did not fire again.
  Pump(250);
  EXPECT_EQ(device.syncs, 1);  // one-shot
}

TEST_F(DeviceBarTest, FramesRepaintThePreviewOnlyWhenSelectedAndAsked) {
  CDeviceOptionUI* item = AddItem();
  ASSERT_NE(item, nullptr);
  QWidget previewHost;
  previewHost.resize(100, 100);
  // Parented to previewHost, which deletes it; the fake device returns this control as its select
  // panel.
  auto* preview = new PaintCounter;
  preview->setParent(&previewHost);
  preview->setGeometry(0, 0, 100, 100);
  previewHost.show();
  host.show();
  // Waits for the first paint after showing, then pumps so late initial paints land before any
  // baseline is taken.
  ASSERT_TRUE(WaitUntil([&] { return preview->paints > 0; }));
  Pump(50);

  struct Case {
    bool selected;
    int repaint;
    bool repainted;
  };
  // Only the case that is both selected and has a nonzero repaint flag may repaint the preview.
  const Case cases[] = {{false, 1, false}, {true, 0, false}, {true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << " repaint " << c.repaint);
    FakeDevice device;
    device.repaint = c.repaint;
    device.panel = preview;
    // With the channel closed, the frame step does not re-arm, so exactly one frame runs per case.
    device.open = false;  // one frame only
    item->SetDevice(&device);
    item->Select(c.selected);
    // Pumping after Select lets any repaint caused by the selection change land before the
    // baseline count.
    Pump(30);
    const int before = preview->paints;
    item->OnTimer(TIMER_FRAME);
    if (c.repainted) {
      // The repaint may be queued, so the check waits up to 1000 ms for the count to rise.
      EXPECT_TRUE(WaitUntil([&] { return preview->paints > before; }, 1000));
    } else {
      // For the negative cases, 100 ms of event processing must leave the count unchanged.
      Pump(100);
      EXPECT_EQ(preview->paints, before);
    }
    EXPECT_EQ(device.frames, 1);
    item->SetDevice(nullptr);
    pm.KillTimer(item);
  }
}

// ---------------------------------------------------------- power indicator

TEST_F(DeviceBarTest, PowerLayoutBuildsTheIndicatorWithItsParts) {
  // Kind 2 is checked below to read back as the mouse.
  CMpDevicePowerUI* power = AddIndicator(2);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->GetClass(), "MpDevicePower");
  EXPECT_EQ(power->GetKind(), hid::DeviceKind::Mouse);
  for (const char* part : {"device_power_Layout", "device_power_value", "device_wuxian_logo",
                           "device_Power_progress", "device_power_status", "device_phone_type"}) {
    EXPECT_NE(pm.FindSubControlByName(power, part), nullptr) << part;
  }
  // For the mouse both the wireless mark and the phone part start hidden.
  EXPECT_FALSE(pm.FindSubControlByName(power, "device_wuxian_logo")->IsVisible());
  EXPECT_FALSE(pm.FindSubControlByName(power, "device_phone_type")->IsVisible());
  auto* progress =
      qobject_cast<CProgressUI*>(pm.FindSubControlByName(power, "device_Power_progress"));
  ASSERT_NE(progress, nullptr);
  // The bar's range is 0 to 100, matching the level percentages of the status block.
  EXPECT_EQ(progress->GetMinValue(), 0);
  EXPECT_EQ(progress->GetMaxValue(), 100);

  CControlUI* layout = pm.FindSubControlByName(power, "device_power_Layout");
  power->ShowPowerLayout(false);
  EXPECT_FALSE(layout->IsVisible());
  power->ShowPowerLayout(true);
  EXPECT_TRUE(layout->IsVisible());

  // The pad's indicator shows its phone charger.
  CMpDevicePowerUI* pad = AddIndicator(3);
  // Kind 3's indicator shows the phone part from creation, unlike the mouse.
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(pm.FindSubControlByName(pad, "device_phone_type")->IsVisible());
}

// From the cases: byte 0 is the level, clamped to 100, and the progress shows 100 minus it (42
// gives 58). Byte 1 selects the powered, powering or full image. For kinds 2 and 6 a nonzero byte
// 3 marks wireless, hides the progress and uses the wireless charging image; kind 1 ignores it.
TEST_F(DeviceBarTest, StatusBlockSetsLevelChargingStateAndWirelessMark) {
  struct Case {
    const char* what;
    int kind;
    std::vector<uint8_t> block;
    int progress;
    const char* text;
    bool progressShown;
    const char* statusImage;
    bool wireless;
  };
  const char* kPowered = "file='power/powered.png'";
  const char* kPowering = "file='power/powering.png'";
  const char* kWirelessPowering = "file='power/wuxian_powering.png'";
  const char* kFull = "file='power/power.png'";
  // Missing bytes read as zero: {77} gives state 0 (powered) and progress 23, and an empty block
  // gives level 0 and progress 100.
  const Case cases[] = {
      {"full charge", 1, {100, 0}, 0, "100%", true, kPowered, false},
      {"empty", 1, {0, 0}, 100, "0%", true, kPowered, false},
      {"above 100 is clamped", 1, {150, 0}, 0, "100%", true, kPowered, false},
      {"255 is clamped", 1, {255, 2}, 0, "100%", true, kFull, false},
      {"charged", 7, {42, 2, 0, 0, 0, 0}, 58, "42%", true, kFull, false},
      {"charging on its cable", 2, {30, 1, 0, 0}, 70, "30%", true, kPowering, false},
      {"wireless mouse charging", 2, {30, 1, 0, 1}, 70, "30%", false, kWirelessPowering, true},
      {"through the receiver", 6, {30, 1, 0, 9}, 70, "30%", false, kWirelessPowering, true},
      {"wireless byte only for the mouse", 1, {30, 1, 0, 1}, 70, "30%", true, kPowering, false},
      {"short block is zero-filled", 2, {77}, 23, "77%", true, kPowered, false},
      {"empty block", 2, {}, 100, "0%", true, kPowered, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMpDevicePowerUI* power = AddIndicator(c.kind);
    ASSERT_NE(power, nullptr);
    auto* progress =
        qobject_cast<CProgressUI*>(pm.FindSubControlByName(power, "device_Power_progress"));
    ASSERT_NE(progress, nullptr);
    // Starting each case at 50 makes every case write its own value.
    progress->SetValue(50);
    // An empty vector may hand over a null pointer with size 0; the empty case checks that it
    // reads as level 0.
    power->ShowStatus(c.block.data(), c.block.size());
    EXPECT_EQ(progress->GetValue(), c.progress);
    EXPECT_EQ(progress->IsVisible(), c.progressShown);
    EXPECT_EQ(pm.FindSubControlByName(power, "device_power_value")->GetText(), c.text);
    EXPECT_EQ(pm.FindSubControlByName(power, "device_power_status")->GetBkImage(), c.statusImage);
    EXPECT_EQ(power->IsWireless(), c.wireless);
    EXPECT_EQ(pm.FindSubControlByName(power, "device_wuxian_logo")->IsVisible(), c.wireless);
  }
}

TEST_F(DeviceBarTest, StatusBlocksFollowEachOther) {
  CMpDevicePowerUI* mouse = AddIndicator(2);
  ASSERT_NE(mouse, nullptr);
  CControlUI* progress = pm.FindSubControlByName(mouse, "device_Power_progress");
  CControlUI* status = pm.FindSubControlByName(mouse, "device_power_status");
  CControlUI* logo = pm.FindSubControlByName(mouse, "device_wuxian_logo");

  const std::array<uint8_t, 6> wirelessCharging = {60, 1, 0, 1, 0, 0};
  // Wireless charging at level 60 hides the progress part.
  mouse->ShowStatus(wirelessCharging.data(), wirelessCharging.size());
  EXPECT_FALSE(progress->IsVisible());
  // Back on its cable: the mark goes and the level shows again.
  const std::array<uint8_t, 6> cableCharging = {61, 1, 0, 0, 0, 0};
  // A zero byte 3 clears the wireless state, hides the mark, shows the progress again and switches
  // to the powering image.
  mouse->ShowStatus(cableCharging.data(), cableCharging.size());
  EXPECT_FALSE(mouse->IsWireless());
  EXPECT_FALSE(logo->IsVisible());
  EXPECT_TRUE(progress->IsVisible());
  EXPECT_EQ(status->GetBkImage(), "file='power/powering.png'");

  // A charging state this program does not know leaves the display alone,
  // while the level still updates.
  const std::array<uint8_t, 2> unknownState = {62, 9};
  // State 9 keeps the previous image, yet level 62 still sets the progress to 38.
  mouse->ShowStatus(unknownState.data(), unknownState.size());
  EXPECT_EQ(status->GetBkImage(), "file='power/powering.png'");
  EXPECT_EQ(qobject_cast<CProgressUI*>(progress)->GetValue(), 38);

  // No block at all reads as zeros and does no harm.
  mouse->ShowStatus(nullptr, 64);
  // A null block with length 64 reads as level 0 and state 0: progress 100, powered image.
  EXPECT_EQ(qobject_cast<CProgressUI*>(progress)->GetValue(), 100);
  EXPECT_EQ(status->GetBkImage(), "file='power/powered.png'");
  // A length beyond the 64 bytes of a status block reads only those.
  std::vector<uint8_t> big(4096, 0);
  // Level 12 gives 88; the rest of the 4096 zero bytes is not read.
  big[0] = 12;
  mouse->ShowStatus(big.data(), big.size());
  EXPECT_EQ(qobject_cast<CProgressUI*>(progress)->GetValue(), 88);
}

// Byte 5 is the phone type: 1, 2 and 3 give iphone, samsung and other, while 0, 4 and 255 all give
// no_device, for both the tooltip id and the image.
TEST_F(DeviceBarTest, MousePadShowsThePhoneOnItsCharger) {
  struct Case {
    uint8_t type;
    const char* tip;
    const char* image;
  };
  const Case cases[] = {
      {1, "Phone_type_iphone", "file='power/Phone_type_iphone.png'"},
      {2, "Phone_type_samsung", "file='power/Phone_type_samsung.png'"},
      {3, "Phone_type_other", "file='power/Phone_type_other.png'"},
      {0, "Phone_type_no_device", "file='power/Phone_type_no_device.png'"},
      {4, "Phone_type_no_device", "file='power/Phone_type_no_device.png'"},
      {255, "Phone_type_no_device", "file='power/Phone_type_no_device.png'"},
  };
  CMpDevicePowerUI* pad = AddIndicator(3);
  ASSERT_NE(pad, nullptr);
  CControlUI* phone = pm.FindSubControlByName(pad, "device_phone_type");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Byte 3 is 1 here, which would make a mouse wireless; the pad's IsWireless stays false.
    const std::array<uint8_t, 6> block = {80, 0, 0, 1, 0, c.type};
    pad->ShowStatus(block.data(), block.size());
    EXPECT_EQ(phone->GetToolTipId(), c.tip);
    EXPECT_EQ(phone->GetBkImage(), c.image);
    EXPECT_FALSE(pad->IsWireless());  // the wireless byte is the mouse's
  }
  // A short block has no phone byte: no phone.
  const std::array<uint8_t, 6> iphone = {80, 0, 0, 0, 0, 1};
  // An iphone is shown first, so the short block has a shown phone to clear.
  pad->ShowStatus(iphone.data(), iphone.size());
  const std::array<uint8_t, 3> shortBlock = {80, 0, 0};
  // Only three bytes: byte 5 is absent, reads as zero, and shows no device.
  pad->ShowStatus(shortBlock.data(), shortBlock.size());
  EXPECT_EQ(phone->GetToolTipId(), "Phone_type_no_device");

  // Other kinds leave the phone part alone.
  CMpDevicePowerUI* mouse = AddIndicator(2);
  ASSERT_NE(mouse, nullptr);
  CControlUI* mousePhone = pm.FindSubControlByName(mouse, "device_phone_type");
  // For the mouse the phone part keeps an empty tooltip id and image.
  mouse->ShowStatus(iphone.data(), iphone.size());
  EXPECT_EQ(mousePhone->GetToolTipId(), QString());
  EXPECT_EQ(mousePhone->GetBkImage(), QString());
}

}  // namespace
}  // namespace orvik::ui
