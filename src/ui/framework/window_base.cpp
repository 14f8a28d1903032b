#include "ui/framework/window_base.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/debug_log.h"
#include "ui/framework/dialog_builder.h"

namespace orvik::ui {
namespace {

void Debug(const QString& line) {
  platform::DebugLine(platform::LogCategory::Ui, line.toStdString());
}

}  // namespace

uint32_t RegisterWindowMessage(const QString& name) {
  static std::mutex mutex;
  static QHash<QString, uint32_t> numbers;
  static uint32_t next = 0xC000;
  if (name.isEmpty()) return 0;
  std::lock_guard<std::mutex> lock(mutex);
  const QString key = name.toLower();
  auto it = numbers.constFind(key);
  if (it != numbers.constEnd()) return it.value();
  if (next > 0xFFFF) return 0;
  numbers.insert(key, next);
  return next++;
}

// One SendMessage from another thread, shared by the waiting thread and the
// queued call on the UI thread.
struct WindowImplBase::PendingSend {
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;    // the UI thread took it
  bool done = false;       // the UI thread handled it
  bool abandoned = false;  // the sender gave up, or the window closed
  intptr_t result = 0;
};

WindowImplBase::WindowImplBase() : QWidget(nullptr) {
  setAttribute(Qt::WA_QuitOnClose, false);
}

WindowImplBase::~WindowImplBase() {
  closed_ = true;
  AbandonPendingSends();
  if (modalLoop_ != nullptr) modalLoop_->exit(-1);
  // Controls go while their manager is still there.
  delete pm_.GetRoot();
}

// -------------------------------------------------------------- creation

bool WindowImplBase::Create(QWidget* parent, const QString& title, Qt::WindowFlags extraFlags) {
  if (created_ || closed_) return false;
  setParent(parent, Qt::Window | Qt::FramelessWindowHint | extraFlags);
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(title);
  setObjectName(GetWindowClassName());
  setMouseTracking(true);
  pm_.Init(this);
  pm_.SetWindowNotifier([this](TNotifyUI& msg) { DispatchNotify(msg); });
  pm_.SetCreateControlCallback([this](const QString& tag) { return CreateControl(tag); });
  CDialogBuilder builder;
  CControlUI* root = builder.Create(GetSkinFile(), &pm_, pm_.GetCreateControlCallback());
  if (root == nullptr) {
    Debug(QStringLiteral("%1: layout \"%2\" not built").arg(GetWindowClassName(), GetSkinFile()));
    return false;
  }
  pm_.AttachDialog(root);
  const QSize size = pm_.GetInitSize();
  if (size.width() > 0 && size.height() > 0) resize(pm_.Scale(size));
  pm_.ApplyWindowLimits();
  pm_.LayoutRoot();
  created_ = true;
  InitWindow();
  return true;
}

void WindowImplBase::DispatchNotify(TNotifyUI& msg) {
  if (!NotifyPump(msg)) Notify(msg);
}

// ------------------------------------------------------------- show, close

int WindowImplBase::ShowModal() {
  if (!created_ || closed_ || modalLoop_ != nullptr) return -1;
  if (isVisible()) hide();  // modality takes effect when the window is shown
  setWindowModality(parentWidget() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  modalLoop_ = &loop;
  QPointer<WindowImplBase> self(this);
  const int code = loop.exec();
  if (self.isNull()) return code;
  modalLoop_ = nullptr;
  return closed_ ? closeCode_ : code;
}

void WindowImplBase::ShowWindow(bool show, bool takeFocus) {
  if (closed_) return;
  if (!show) {
    hide();
    return;
  }
  if (isMinimized()) {
    showNormal();
  } else {
    QWidget::show();
  }
  if (takeFocus) {
    raise();
    activateWindow();
  }
}

void WindowImplBase::CenterWindow() {
  QScreen* target = screen();
  QRect area;
  QWidget* owner = parentWidget();
  if (owner != nullptr && owner->window()->isVisible()) {
    area = owner->window()->frameGeometry();
    if (QScreen* s = QGuiApplication::screenAt(area.center())) target = s;
  } else if (target != nullptr) {
    area = target->availableGeometry();
  }
  if (area.isEmpty()) return;
  const QSize size = frameGeometry().size();
  QPoint topLeft = area.topLeft() +
                   QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
  if (target != nullptr) {
    const QRect work = target->availableGeometry();
    topLeft.setX(std::clamp(topLeft.x(), work.left(),
                            std::max(work.left(), work.right() + 1 - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), work.top(),
                            std::max(work.top(), work.bottom() + 1 - size.height())));
  }
  move(topLeft);
}

void WindowImplBase::Close(int code) {
  if (closed_.exchange(true)) return;
  closeCode_ = code;
  AbandonPendingSends();
  for (auto& [id, timer] : timers_) {
    timer->stop();
    timer->deleteLater();
  }
  timers_.clear();
  hide();
  OnDestroy();
  if (modalLoop_ != nullptr) modalLoop_->exit(code);
  QMetaObject::invokeMethod(
      this, [this] { OnFinalMessage(); }, Qt::QueuedConnection);
}

void WindowImplBase::OnSystemClose() {
  bool handled = false;
  HandleCustomMessage(kWmClose, 0, 0, handled);
  if (!handled) Close(0);
}

void WindowImplBase::closeEvent(QCloseEvent* event) {
  // Never let Qt close the window by itself: that path can end the
  // application when it was the last window.
  event->ignore();
  if (!closed_) OnSystemClose();
}

// ----------------------------------------------------------------- messages

intptr_t WindowImplBase::HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                             bool& handled) {
  (void)msg;
  (void)wParam;
  (void)lParam;
  handled = false;
  return 0;
}

intptr_t WindowImplBase::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  bool handled = false;
  return HandleCustomMessage(msg, wParam, lParam, handled);
}

intptr_t WindowImplBase::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return SendMessage(msg, wParam, lParam, nullptr, nullptr);
}

intptr_t WindowImplBase::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                     const platform::StopEvent* stop, bool* delivered) {
  if (delivered != nullptr) *delivered = false;
  if (closed_) return 0;
  if (QThread::currentThread() == thread()) {
    if (delivered != nullptr) *delivered = true;
    return Dispatch(msg, wParam, lParam);
  }
  auto pending = std::make_shared<PendingSend>();
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (closed_) return 0;
    pending_.push_back(pending);
  }
  QMetaObject::invokeMethod(
      this,
      [this, pending, msg, wParam, lParam] {
        {
          std::lock_guard<std::mutex> lock(pending->mutex);
          if (pending->abandoned) return;
          pending->started = true;
        }
        const intptr_t result = closed_ ? 0 : Dispatch(msg, wParam, lParam);
        {
          std::lock_guard<std::mutex> lock(pending->mutex);
          pending->result = result;
          pending->done = true;
        }
        pending->cv.notify_all();
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
      },
      Qt::QueuedConnection);

  std::unique_lock<std::mutex> lock(pending->mutex);
  while (!pending->done && !pending->abandoned) {
    if (stop != nullptr) {
      // The stop event has its own condition variable; look at it often
      // enough that a joining UI thread is not kept waiting noticeably.
      if (stop->IsSignalled()) {
        pending->abandoned = true;
        break;
      }
      pending->cv.wait_for(lock, std::chrono::milliseconds(5));
    } else {
      pending->cv.wait(lock);
    }
  }
  if (delivered != nullptr) *delivered = pending->started;
  const intptr_t result = pending->done ? pending->result : 0;
  lock.unlock();
  if (!pending->done) {
    std::lock_guard<std::mutex> listLock(pendingMutex_);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  }
  return result;
}

void WindowImplBase::AbandonPendingSends() {
  std::vector<std::shared_ptr<PendingSend>> pending;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending.swap(pending_);
  }
  for (auto& p : pending) {
    {
      std::lock_guard<std::mutex> lock(p->mutex);
      p->abandoned = true;
    }
    p->cv.notify_all();
  }
}

bool WindowImplBase::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (closed_) return false;
  QMetaObject::invokeMethod(
      this,
      [this, msg, wParam, lParam] {
        if (!closed_) Dispatch(msg, wParam, lParam);
      },
      Qt::QueuedConnection);
  return true;
}

bool WindowImplBase::SetTimer(uint32_t id, uint32_t elapseMs) {
  if (closed_) return false;
  const int interval = static_cast<int>(std::clamp<uint32_t>(elapseMs, 1, 0x7FFFFFFF));
  auto it = timers_.find(id);
  if (it != timers_.end()) {
    it->second->start(interval);
    return true;
  }
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this, id] {
    if (!closed_) Dispatch(kWmTimer, id, 0);
  });
  timers_.emplace(id, timer);
  timer->start(interval);
  return true;
}

bool WindowImplBase::KillTimer(uint32_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // May be called from the timer's own handler.
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
  return true;
}

void WindowImplBase::SetIcon(const QIcon& icon) {
  setWindowIcon(icon);
}

bool WindowImplBase::SetIcon(const QString& image) {
  const QPixmap pixmap = pm_.GetImage(image);
  if (pixmap.isNull()) return false;
  setWindowIcon(QIcon(pixmap));
  return true;
}

// ------------------------------------------------------------ window events

void WindowImplBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  WatchScreen();
  if (!initSent_ && created_) {
    initSent_ = true;
    // From the event loop, once the window is up: the handler may hide it.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!closed_ && pm_.GetRoot() != nullptr)
            pm_.SendNotify(pm_.GetRoot(), QStringLiteral("windowinit"));
        },
        Qt::QueuedConnection);
  }
}

void WindowImplBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pm_.LayoutRoot();
  if (initSent_ && !closed_ && pm_.GetRoot() != nullptr) {
    pm_.SendNotify(pm_.GetRoot(), QStringLiteral("windowsize"));
  }
}

void WindowImplBase::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !closed_) {
    Dispatch(kWmActivate, isActiveWindow() ? 1 : 0, 0);
  }
}

void WindowImplBase::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!closed_) Dispatch(kWmMouseHover, 0, 0);
}

void WindowImplBase::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!closed_) Dispatch(kWmMouseLeave, 0, 0);
}

void WindowImplBase::WatchScreen() {
  QWindow* handle = windowHandle();
  if (handle == nullptr) return;
  auto watch = [this](QScreen* screen) {
    if (watchedScreen_ != nullptr) disconnect(watchedScreen_, nullptr, this, nullptr);
    watchedScreen_ = screen;
    if (screen == nullptr) return;
    connect(screen, &QScreen::availableGeometryChanged, this,
            [this] { PostMessage(kWmDisplayChange, 0, 0); });
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this](qreal dpi) {
      PostMessage(kWmDpiChanged, static_cast<uintptr_t>(dpi + 0.5), 0);
    });
  };
  if (watchedScreen_ == nullptr) {
    connect(handle, &QWindow::screenChanged, this, [this, watch](QScreen* screen) {
      watch(screen);
      PostMessage(kWmDisplayChange, 0, 0);
    });
    watch(handle->screen());
  }
}

// ------------------------------------------------- caption and size box

Qt::Edges WindowImplBase::SizeBoxEdges(const QPoint& pos) const {
  Qt::Edges edges;
  if (isMaximized() || isFullScreen()) return edges;
  const QMargins box = pm_.Scale(pm_.GetSizeBox());
  if (box.left() > 0 && pos.x() < box.left()) edges |= Qt::LeftEdge;
  if (box.right() > 0 && pos.x() >= width() - box.right()) edges |= Qt::RightEdge;
  if (box.top() > 0 && pos.y() < box.top()) edges |= Qt::TopEdge;
  if (box.bottom() > 0 && pos.y() >= height() - box.bottom()) edges |= Qt::BottomEdge;
  return edges;
}

bool WindowImplBase::InCaption(const QPoint& pos) const {
  const QMargins c = pm_.Scale(pm_.GetCaption());
  return pos.x() >= c.left() && pos.x() < width() - c.right() && pos.y() >= c.top() &&
         pos.y() < c.bottom();
}

void WindowImplBase::mousePressEvent(QMouseEvent* event) {
  // Presses arrive here only where no control took them (buttons, edits
  // and the like keep theirs), so the caption band is never dragged through
  // a button.
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  const Qt::Edges edges = SizeBoxEdges(pos);
  QWindow* handle = windowHandle();
  if (edges) {
    if (handle == nullptr || !handle->startSystemResize(edges)) {
      drag_ = Drag::Resize;
      dragEdges_ = edges;
      dragStart_ = event->globalPosition().toPoint();
      dragGeometry_ = geometry();
    }
    event->accept();
    return;
  }
  if (InCaption(pos)) {
    if (handle == nullptr || !handle->startSystemMove()) {
      drag_ = Drag::Move;
      dragStart_ = event->globalPosition().toPoint();
      dragGeometry_ = geometry();
    }
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void WindowImplBase::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  const QPoint delta = global - dragStart_;
  if (drag_ == Drag::Move) {
    move(dragGeometry_.topLeft() + delta);
    event->accept();
    return;
  }
  if (drag_ == Drag::Resize) {
    QRect g = dragGeometry_;
    const QSize min = minimumSize();
    if (dragEdges_ & Qt::LeftEdge)
      g.setLeft(std::min(g.left() + delta.x(), g.right() - min.width()));
    if (dragEdges_ & Qt::RightEdge)
      g.setRight(std::max(g.right() + delta.x(), g.left() + min.width()));
    if (dragEdges_ & Qt::TopEdge)
      g.setTop(std::min(g.top() + delta.y(), g.bottom() - min.height()));
    if (dragEdges_ & Qt::BottomEdge)
      g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height()));
    setGeometry(g);
    event->accept();
    return;
  }
  if (event->buttons() == Qt::NoButton) {
    const Qt::Edges edges = SizeBoxEdges(event->position().toPoint());
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
      setCursor(Qt::SizeFDiagCursor);
    } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
      setCursor(Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
      setCursor(Qt::SizeHorCursor);
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
      setCursor(Qt::SizeVerCursor);
    } else {
      unsetCursor();
    }
  }
  QWidget::mouseMoveEvent(event);
}

void WindowImplBase::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ != Drag::None && event->button() == Qt::LeftButton) {
    drag_ = Drag::None;
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace orvik::ui
