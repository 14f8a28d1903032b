#include "ui/app/main_wnd.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "devices/device_tables.h"
#include "platform/debug_log.h"
#include "platform/product.h"
#include "sim/simulation.h"
#include "ui/app/app_messages.h"
#include "ui/framework/menu_wnd.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {

using platform::DebugLine;
using platform::LogCategory;

namespace {

constexpr size_t kDiscoverySlot = 0;
constexpr const char* kLightOnText = "控制灯光";
constexpr const char* kLightOffText = "不控制灯光";

void Debug(const QString& line) { DebugLine(LogCategory::Ui, line.toStdString()); }

}  // namespace

uint32_t CMainWnd::AppTitleMessage() {
  static const uint32_t number = RegisterWindowMessage(QString::fromUtf8(platform::kProductTitle));
  return number;
}

int CMainWnd::DpiForWorkArea(const QSize& workArea) {
  return workArea.width() > 1500 && workArea.height() > 960 ? 144 : 96;
}

CMainWnd::CMainWnd(Options options) : options_(options) {
  SetDPIErrorLine(QStringLiteral("MAIN_WND DPI SET ERROR"));
}

CMainWnd::~CMainWnd() {
  // Threads first: the discovery thread may be waiting on this window.
  pool_.StopAll();
}

void CMainWnd::InitWindow() {
  Debug(QStringLiteral("InitWindow"));
  auto& resources = CResourceManager::GetInstance();
  // The window supplies no texts of its own: every text comes from the
  // language files.
  resources.SetTextQueryInterface([](const QString&) { return QString(); });
  resources.LoadLanguage(QStringLiteral("lan_cn.xml"));

  SetIcon(QStringLiteral("common/app_icon.svg"));
  if (CTrayIcon::IsAvailable()) {
    tray_.Create(GetPaintManager().GetImage(QStringLiteral("common/app_icon.svg"), QSize(64, 64)),
                 QString::fromUtf8(platform::kProductTitle));
    tray_.SetLeftClickHandler([this] { ToggleWindowFromTray(); });
    tray_.SetRightClickHandler([this] { SetTimer(TIMER_TRAY_MENU, 10); });
    tray_.Show();
  }
  RegisterClickHandlers();
}

void CMainWnd::ApplyLanguageSetting() {
  // Until the settings window stores a choice, follow the desktop's language.
  const bool chinese = QLocale::system().language() == QLocale::Chinese;
  auto& resources = CResourceManager::GetInstance();
  resources.LoadLanguage(chinese ? QStringLiteral("lan_cn.xml") : QStringLiteral("lan_en.xml"));
  resources.ReloadText();
}

void CMainWnd::OnWindowInit() {
  if (options_.useSystemBuses) {
    link_ = std::make_unique<platform::AppLink>();
    link_->SetHandler([this](platform::LinkMessage m, uint32_t w, int32_t l) {
      OnLinkMessage(m, w, l);
    });
    if (link_->Start()) link_->Broadcast(platform::LinkMessage::Announce, 1, 1);
    sleep_ = std::make_unique<platform::SleepWatcher>();
    sleep_->SetHandler([this](bool suspending) { OnSleep(suspending); });
    (void)sleep_->Start();
  }
  ApplyLanguageSetting();
  // The device objects, their pages and bar items come with the device bar.
  ShowWindow(false);
  if (options_.startDiscovery) {
    discovery_ = std::make_unique<hid::DeviceDiscovery>(slots_, *this, options_.hid);
    pool_.Start(kDiscoverySlot,
                [d = discovery_.get()](const platform::StopEvent& stop) { d->Run(stop); });
  }
  SetTimer(TIMER_DPI_LAYOUT, 100);
  initialised_ = true;
}

void CMainWnd::RegisterClickHandlers() {
  router_.On("click", "closebtn", [this](TNotifyUI&) { ShowWindow(false); });
  router_.On("click", "nodevice_ok_btn", [this](TNotifyUI&) { ShowWindow(false); });
  router_.On("click", "minbtn", [this](TNotifyUI&) { showMinimized(); });
  router_.On("click", "maxbtn", [this](TNotifyUI&) {
    showMaximized();
    if (auto* c = GetPaintManager().FindControl("maxbtn")) c->SetVisible(false);
    if (auto* c = GetPaintManager().FindControl("restorebtn")) c->SetVisible(true);
  });
  router_.On("click", "restorebtn", [this](TNotifyUI&) {
    showNormal();
    if (auto* c = GetPaintManager().FindControl("maxbtn")) c->SetVisible(true);
    if (auto* c = GetPaintManager().FindControl("restorebtn")) c->SetVisible(false);
  });
  router_.On("click", "about_menu", [this](TNotifyUI&) { OpenAbout(); });
  router_.On("click", "control_light_status",
             [this](TNotifyUI&) { SetLightControlState(lightControl_ ? 0 : 1, true); });
}

void CMainWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != QLatin1String("timer")) {
    Debug(msg.sType + QLatin1Char(' ') + (msg.pSender ? msg.pSender->GetName() : QString()));
  }
  if (msg.sType == QLatin1String("windowinit")) {
    OnWindowInit();
    return;
  }
  router_.Route(msg);
}

CControlUI* CMainWnd::CreateControl(const QString& tag) {
  (void)tag;  // the program's own controls and panels come with their issues
  return nullptr;
}

void CMainWnd::OnSystemClose() {
  // The window manager's close button hides to the tray, like "closebtn".
  ShowWindow(false);
}

void CMainWnd::OnDestroy() {
  Debug(QStringLiteral("退出测试"));
  if (shutDown_) return;
  shutDown_ = true;
  if (!about_.isNull()) about_->Close(0);
  ShowWindow(false);
  pool_.StopAll();
  discovery_.reset();
  tray_.Remove();
  if (link_) link_->Stop();
  if (sleep_) sleep_->Stop();
  CPaintManagerUI::QuitMessageLoop(0);
}

void CMainWnd::ExitProgram() { Close(0); }

void CMainWnd::OpenAbout() {
  if (!about_.isNull()) return;
  auto* about = new CAboutWnd();
  if (!about->Create(this, QStringLiteral("  "), Qt::Tool)) {
    delete about;
    return;
  }
  about_ = about;
  about->move(0, 0);
  about->CenterWindow();
  QPointer<CMainWnd> self(this);
  (void)about->ShowModal();
  // This window may have been deleted during the modal run, taking the
  // about window with it.
  if (self.isNull()) return;
  if (about_.isNull()) return;
  about_ = nullptr;
  if (!about->IsClosed()) about->Close(0);
  about->deleteLater();
}

void CMainWnd::SendDeviceMessage(uint32_t message, size_t slot,
                                 const platform::StopEvent& stop) {
  SendMessage(message, slot, 0, &stop);
}

void CMainWnd::PostFirstPassDone() { PostMessage(AppTitleMessage(), 0, 0); }

intptr_t CMainWnd::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                       bool& handled) {
  handled = true;
  switch (msg) {
    case kWmActivate:
      active_ = hovered_ = wParam != 0;
      return 0;
    case kWmMouseLeave:
      if (!active_) {
        Debug(QStringLiteral("鼠标移出"));
        hovered_ = false;
      }
      return 0;
    case kWmMouseHover:
      if (!active_) {
        Debug(QStringLiteral("鼠标移入"));
        hovered_ = true;
      }
      return 0;
    case kWmClose:
      OnSystemClose();
      return 0;
    default:
      break;
  }
  if (msg == AppTitleMessage()) {
    Debug(QStringLiteral("软件标示 %1，%2%3").arg(msg).arg(wParam, 0, 16).arg(lParam, 0, 16));
    if (wParam == 0 && lParam == 0) firstPassDone_ = true;
    RefreshOverlay();
    BringToFront();
    return 0;
  }
  // Arrival and removal are handled even while the system sleeps: a device
  // plugged or pulled then is never reported again.
  if (msg == MSG_DEVICE_ARRIVAL) {
    OnDeviceArrival(wParam);
    return 0;
  }
  if (msg == MSG_DEVICE_REMOVAL) {
    OnDeviceRemoval(wParam);
    return 0;
  }
  if (!awake_) return 0;  // other messages are dropped until resume
  switch (msg) {
    case kWmDisplayChange:
      Debug(QStringLiteral("显示器分辨率发生变化"));
      LayoutForMonitor();
      return 0;
    case kWmDpiChanged:
      GetPaintManager().SetDPI(static_cast<int>(wParam));
      GetPaintManager().ResetDPIAssets();
      CenterWindow();
      Debug(QStringLiteral("界面 DPI 发生变化"));
      return 0;
    case kWmTimer:
      KillTimer(static_cast<uint32_t>(wParam));
      if (wParam == TIMER_DPI_LAYOUT) LayoutForMonitor();
      if (wParam == TIMER_TRAY_MENU) OpenTrayMenu();
      return 0;
    case MSG_SHOW_PROGRESS:
      if (auto* c = GetPaintManager().FindControl("setting_progress")) c->SetVisible(true);
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

void CMainWnd::OnDeviceArrival(size_t slot) {
  if (slot >= slots_.Size()) return;
  const hid::SupportedDeviceEntry entry = slots_.Slot(slot);
  Debug(QStringLiteral("arrival: slot %1 kind %2 role %3").arg(slot).arg(entry.kind).arg(entry.role));
  if (deviceObserver_) deviceObserver_(MSG_DEVICE_ARRIVAL, slot);
  // Binding the interface to its device object comes with the device bar.
  RefreshOverlay();
  BringToFront();
}

void CMainWnd::OnDeviceRemoval(size_t slot) {
  if (slot >= slots_.Size()) return;
  Debug(QStringLiteral("removal: slot %1").arg(slot));
  if (deviceObserver_) deviceObserver_(MSG_DEVICE_REMOVAL, slot);
  RefreshOverlay();
}

int CMainWnd::VisibleBarItems() const {
  auto* bar = dynamic_cast<CContainerUI*>(
      const_cast<CMainWnd*>(this)->GetPaintManager().FindControl("device_select_layout"));
  if (!bar) return 0;
  int visible = 0;
  for (int i = 0; i < bar->GetCount(); ++i) visible += bar->GetItemAt(i)->IsVisible() ? 1 : 0;
  return visible;
}

void CMainWnd::RefreshOverlay() {
  if (auto* overlay = GetPaintManager().FindControl("No_device_Link")) {
    overlay->SetVisible(VisibleBarItems() == 0);
  }
}

void CMainWnd::BringToFront() {
  if (isMinimized()) showNormal();
  ShowWindow(true);
  raise();
  activateWindow();
}

void CMainWnd::SetLightControlState(int state, bool broadcast) {
  lightControl_ = state ? 1 : 0;
  if (broadcast && link_) link_->Broadcast(platform::LinkMessage::Announce, 1, lightControl_);
  if (auto* label = GetPaintManager().FindControl("control_light_status")) {
    label->SetTextId(QString::fromUtf8(lightControl_ ? kLightOnText : kLightOffText));
  }
  // Live lighting on every device follows the state once devices exist.
}

void CMainWnd::OnLinkMessage(platform::LinkMessage message, uint32_t wParam, int32_t lParam) {
  switch (message) {
    case platform::LinkMessage::LightControl:
      if (wParam == 1 && (lParam == 0 || lParam == 1)) SetLightControlState(lParam, false);
      break;
    case platform::LinkMessage::Query: {
      const auto report = devices::BuildDeviceReport();
      if (link_) link_->SendDeviceReport(report);
      break;
    }
    case platform::LinkMessage::Forward:
      // Passed on to the settings window while it is open.
      break;
    case platform::LinkMessage::Announce:
      break;
  }
}

void CMainWnd::OnSleep(bool suspending) {
  awake_ = !suspending;
  Debug(suspending ? QStringLiteral("suspend") : QStringLiteral("resume"));
  // Live lighting is switched off on suspend and follows the light-control
  // state again on resume, once devices exist.
}

void CMainWnd::LayoutForMonitor() {
  const bool wasShown = isVisible() && !isMinimized();
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  int dpi = screen ? DpiForWorkArea(screen->availableGeometry().size()) : 96;
  if (!CPaintManagerUI::IsAllowedDPI(dpi)) {
    Debug(QStringLiteral("MAIN_WND DPI SET ERROR"));
    dpi = 96;
  }
  CPaintManagerUI::SetAllDPI(96);
  resize(1000, 640);
  CPaintManagerUI::SetAllDPI(dpi);
  dpi_ = dpi;
  resize(GetPaintManager().Scale(QSize(1000, 640)));
  CenterWindow();
  if (!wasShown) ShowWindow(false);
}

void CMainWnd::ToggleWindowFromTray() {
  RefreshOverlay();
  if (isVisible() && !isMinimized()) {
    ShowWindow(false);
    return;
  }
  ShowWindow(true);
  LayoutForMonitor();
  BringToFront();
  update();
}

void CMainWnd::OpenTrayMenu() {
  if (trayMenu_ && trayMenu_->IsVisible()) return;
  trayMenu_ = std::make_unique<CMenuWnd>();
  CMenuWnd* menu = trayMenu_.get();
  menu->SetPaintManager(&GetPaintManager());
  if (!menu->LoadFromFile(QStringLiteral("menu.xml"))) return;
  sim::Simulation* simulation = options_.simulation;
  if (simulation) {
    // A simulated run can pull its devices out and plug them in again.
    auto& resources = CResourceManager::GetInstance();
    std::vector<MenuItemInfo> items;
    for (size_t i = 0; i < simulation->DeviceCount(); ++i) {
      MenuItemInfo item;
      item.name = QStringLiteral("sim_toggle_%1").arg(i);
      const QString device = QString::fromStdString(simulation->DeviceName(i));
      item.text = resources
                      .GetText(simulation->IsPlugged(i) ? QStringLiteral("tray_menu_unplug")
                                                        : QStringLiteral("tray_menu_plug"))
                      .replace(QStringLiteral("%s"), device);
      items.push_back(item);
    }
    MenuItemInfo separator;
    separator.separator = true;
    items.push_back(separator);
    auto& all = menu->Items();
    all.insert(all.begin(), items.begin(), items.end());
  }
  menu->SetItemHandler([this](const QString& name) { OnMenuItem(name); });
  menu->Show(this, QCursor::pos());
}

void CMainWnd::OnMenuItem(const QString& name) {
  if (name == QLatin1String("exit")) {
    ExitProgram();
    return;
  }
  const int device = NotifyRouter::IndexAfter(name, QStringLiteral("sim_toggle_"));
  if (device >= 0 && options_.simulation) {
    const auto index = static_cast<size_t>(device);
    options_.simulation->SetPlugged(index, !options_.simulation->IsPlugged(index));
  }
  // Other items belong to the macro editor's menus.
}

}  // namespace orvik::ui
