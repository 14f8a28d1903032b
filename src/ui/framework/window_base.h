// The window base: a frameless top-level window built from a layout file,
// with its own caption band (a press there drags the window) and size box
// (a press there resizes it), its paint manager, and its message hook.
//
// Life of a window:
//   constructed --Create()--> created (layout built, InitWindow called)
//   created --first show--> "windowinit" notification (from the event loop)
//   created --Close(code)--> closed: hidden, OnDestroy, modal loop ended with
//                            code, then OnFinalMessage from the event loop
// A closed window handles no more messages and cannot be shown again; the
// object stays until its owner deletes it (or OnFinalMessage does, with
// deleteLater).
//
// A system close (the window manager's close button, Alt+F4) calls
// OnSystemClose; it never quits the application by itself.
#pragma once

#include <QEventLoop>
#include <QIcon>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/stop_event.h"
#include "ui/framework/notify_pump.h"
#include "ui/framework/paint_manager.h"

class QScreen;
class QTimer;

namespace orvik::ui {

// Window events the base hands to HandleCustomMessage, with the numbers the
// program's message tables use.
inline constexpr uint32_t kWmActivate = 0x0006;       // wParam 1: activated, 0: deactivated
inline constexpr uint32_t kWmClose = 0x0010;          // a system close (see OnSystemClose)
inline constexpr uint32_t kWmDisplayChange = 0x007E;  // the screen's geometry changed
inline constexpr uint32_t kWmTimer = 0x0113;          // wParam = window timer id
inline constexpr uint32_t kWmMouseHover = 0x02A1;     // the mouse entered the window
inline constexpr uint32_t kWmMouseLeave = 0x02A3;     // the mouse left the window
inline constexpr uint32_t kWmDpiChanged = 0x02E0;     // wParam = the screen's new DPI
// The program's own messages start here.
inline constexpr uint32_t kWmUser = 0x0400;

// A process-wide number for a message name: the same name (compared without
// regard to case) always gives the same number, from 0xC000 up. 0 for an
// empty name or when the numbers are used up. Any thread.
uint32_t RegisterWindowMessage(const QString& name);

class WindowImplBase : public QWidget, public INotifyUI, public CNotifyPump {
  Q_OBJECT
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  // ---- hooks
  virtual QString GetWindowClassName() const = 0;
  // The layout: a resource id of res.xml ("XML_MAIN") or a skin-relative path.
  virtual QString GetSkinFile() = 0;
  // After the layout is built and attached, before the window is shown.
  virtual void InitWindow() {}
  // Notifications of the window's controls. Those of a virtual window whose
  // pump handled them (see CNotifyPump) do not arrive here.
  void Notify(TNotifyUI& msg) override { (void)msg; }
  // Custom and registered messages and the window events above. Set handled
  // when the message was dealt with; the return value goes back to the
  // sender of SendMessage.
  virtual intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                       bool& handled);
  // Tags the framework does not know; nullptr leaves them to the factory.
  virtual CControlUI* CreateControl(const QString& tag) {
    (void)tag;
    return nullptr;
  }
  // During Close, after the window is hidden.
  virtual void OnDestroy() {}
  // From the event loop after Close.
  virtual void OnFinalMessage() {}
  // The window manager asked to close the window. The base offers kWmClose
  // to HandleCustomMessage and, when that leaves it unhandled, calls Close(0).
  virtual void OnSystemClose();

  // ---- operations
  // Builds the layout into a new frameless window (owned by parent when one
  // is given; an owned window stays above its owner and dies with it). False
  // when the window was created before or the layout cannot be built.
  bool Create(QWidget* parent, const QString& title, Qt::WindowFlags extraFlags = {});
  // Shows the window modal (to its owner, or to the application without
  // one) and returns the code given to Close; -1 when the window cannot
  // run modal (not created, closed, or already modal).
  int ShowModal();
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Centres the window over its owner when the owner is visible, otherwise
  // on its screen; kept inside the screen's work area.
  void CenterWindow();
  void Close(int code = 0);
  bool IsClosed() const { return closed_; }

  // Runs HandleCustomMessage on the UI thread and returns its result. From
  // the UI thread it runs at once; from another thread it waits until the
  // UI thread has handled it. 0 when the window is closed.
  intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  // The same, but a wait from another thread gives up as soon as stop is
  // signalled (so a worker never deadlocks with a UI thread that is joining
  // it); a message given up before the UI thread took it is never handled.
  // *delivered tells whether the UI thread took the message.
  intptr_t SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                       const platform::StopEvent* stop, bool* delivered = nullptr);
  // Queues the message for the UI thread; any thread. False when closed.
  // Callers on other threads keep the window alive while they post or send
  // (the main window outlives the workers it joins).
  bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

  // Window timers: kWmTimer with wParam = id to HandleCustomMessage until
  // killed. Setting an existing id restarts it. UI thread.
  bool SetTimer(uint32_t id, uint32_t elapseMs);
  bool KillTimer(uint32_t id);

  void SetIcon(const QIcon& icon);
  bool SetIcon(const QString& image);  // skin-relative image or resource id

  // The debug line written when SetDPI gets a value outside the allowed
  // list (for example "MAIN_WND DPI SET ERROR").
  void SetDPIErrorLine(const QString& line) { pm_.SetDPIErrorLine(line); }
  bool SetDPI(int dpi) { return pm_.SetDPI(dpi); }

  CPaintManagerUI& GetPaintManager() { return pm_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  CPaintManagerUI pm_;

 private:
  struct PendingSend;
  intptr_t Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void DispatchNotify(TNotifyUI& msg);
  void AbandonPendingSends();
  Qt::Edges SizeBoxEdges(const QPoint& pos) const;
  bool InCaption(const QPoint& pos) const;
  void WatchScreen();

  bool created_ = false;
  std::atomic<bool> closed_{false};
  bool initSent_ = false;
  int closeCode_ = 0;
  QEventLoop* modalLoop_ = nullptr;
  std::map<uint32_t, QTimer*> timers_;
  std::mutex pendingMutex_;
  std::vector<std::shared_ptr<PendingSend>> pending_;
  // Moving and resizing by hand where the window system cannot do it.
  enum class Drag { None, Move, Resize };
  Drag drag_ = Drag::None;
  Qt::Edges dragEdges_;
  QPoint dragStart_;
  QRect dragGeometry_;
  QPointer<QScreen> watchedScreen_;
};

}  // namespace orvik::ui
