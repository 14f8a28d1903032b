/*
 * Runs one window's painting support: it holds the root control, knows which controls are
 * attached, drives their timers, delivers their notifications, and scales sizes, fonts and images
 * to the window's DPI. Every live manager sits in a process-wide registry, so DPI changes and
 * changes to shared fonts can reach all windows. Timer calls from other threads are queued onto
 * the manager's own thread. Font changes are batched into one asset refresh from the event loop.
 * Images and SVG renderers are cached per manager and dropped whenever the DPI changes.
 */
#include "ui/framework/paint_manager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "platform/debug_log.h"
#include "ui/framework/containers.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {
namespace {

// Process-wide and set only through the static setters, which normalise the path with WithSlash.
// Until SetResourcePath runs, ResolvePath returns relative paths unchanged.
QString g_instancePath;
QString g_resourcePath;

// Every live manager, for SetAllDPI and shared fonts (UI thread).
std::vector<CPaintManagerUI*>& Managers() {
  // Built on first use. The constructor adds each manager and the destructor removes it, so the
  // broadcast loops only see live managers.
  static std::vector<CPaintManagerUI*> managers;
  return managers;
}

void Debug(const QString& line) {
  platform::DebugLine(platform::LogCategory::Ui, line.toStdString());
}

// Turns backslashes into slashes and adds one trailing slash; an empty path stays empty. Example:
// "C:\skin" becomes "C:/skin/", and "C:/skin/" is left as is.
QString WithSlash(QString path) {
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

bool IsSvg(const QString& path) {
  // Lowercased before comparing, so "logo.SVG" counts as SVG. Only the text after the last dot is
  // checked.
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("svg") || suffix == QLatin1String("svgz");
}

// Layouts name some images with a fixed ".png" name; a skin may ship them as
// SVG under the same base name instead, so they stay sharp at every DPI. A
// PNG that exists always wins.
QString WithSvgFallback(const QString& path) {
  // Only a ".png" path that is missing is rewritten. Example: if "img/btn.png" is absent and
  // "img/btn.svg" exists, the SVG path comes back; if neither exists, the PNG path comes back so
  // the caller's failure names it.
  if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) || QFileInfo::exists(path)) {
    return path;
  }
  QString svg = path;
  // Replaces the last three characters and keeps the dot, so "A.PNG" is looked up as "A.svg".
  svg.replace(svg.size() - 3, 3, QStringLiteral("svg"));
  return QFileInfo::exists(svg) ? svg : path;
}

QImage RenderSvg(const QString& path, const QSize& size) {
  QSvgRenderer renderer(path);
  // A null image means the file did not parse or the size is empty. Callers treat a null image as
  // missing.
  if (!renderer.isValid() || size.isEmpty()) return {};
  // Premultiplied ARGB cleared to transparent, so any area the drawing leaves untouched stays
  // see-through.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

// Enough for every image of a window at a few sizes; beyond it the sized
// cache starts again, so a window dragged through many sizes cannot grow it
// without bound.
constexpr qsizetype kMaxCachedImages = 512;

}  // namespace

// Shared fonts, seen by every manager.
struct SharedFontTable {
  // Keyed by font id. A manager's own fonts_ entry with the same id is found first (see FindFont).
  std::map<int, CPaintManagerUI::FontInfo> fonts;
  // Null when no shared default is set. GetFont then falls back to the application font at the
  // default FontInfo size.
  std::unique_ptr<CPaintManagerUI::FontInfo> defaultFont;
};

namespace {
SharedFontTable& SharedFonts() {
  static SharedFontTable table;
  return table;
}
}  // namespace

CPaintManagerUI::CPaintManagerUI() {
  // Registers this manager so SetAllDPI and shared-font changes reach it.
  Managers().push_back(this);
}

// Leaves the registry first, so later broadcasts never reach this object.
CPaintManagerUI::~CPaintManagerUI() {
  auto& all = Managers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // Timers are deleted directly here; DoKillTimers instead defers deletion with deleteLater.
  for (TimerEntry& entry : timers_) delete entry.timer;
  timers_.clear();
  // Clears each attached control's back pointer so none of them keeps pointing at this destroyed
  // manager.
  for (CControlUI* control : attached_) control->manager_ = nullptr;
  attached_.clear();
}

// ------------------------------------------------------------------ folders

void CPaintManagerUI::SetInstance() {
  SetInstancePath(QCoreApplication::applicationDirPath());
}

void CPaintManagerUI::SetInstancePath(const QString& path) {
  g_instancePath = WithSlash(path);
}

QString CPaintManagerUI::GetInstancePath() {
  return g_instancePath;
}

void CPaintManagerUI::SetResourcePath(const QString& path) {
  g_resourcePath = WithSlash(path);
}

QString CPaintManagerUI::GetResourcePath() {
  return g_resourcePath;
}

QString CPaintManagerUI::ResolvePath(const QString& skinRelativePath) {
  // Trims the input and returns an empty result for a blank path. Example: " img\a.png " with
  // resource path "/opt/skin/" gives "/opt/skin/img/a.png"; an absolute path comes back with only
  // its slashes normalised.
  QString path = skinRelativePath.trimmed();
  if (path.isEmpty()) return path;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (QDir::isAbsolutePath(path)) return path;
  return g_resourcePath + path;
}

int CPaintManagerUI::MessageLoop() {
  return QApplication::exec();
}

void CPaintManagerUI::QuitMessageLoop(int code) {
  QCoreApplication::exit(code);
}

// --------------------------------------------------------------------- tree

void CPaintManagerUI::Init(QWidget* host) {
  host_ = host;
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (root == nullptr) return false;
  // A different root replaces the old one: it is detached from this manager, hidden, and deleted
  // later from the event loop. Attaching the same root again skips this step.
  if (root_ != nullptr && root_ != root) {
    CControlUI* old = root_;
    root_ = nullptr;
    old->SetManager(nullptr);
    old->hide();
    old->deleteLater();
  }
  root_ = root;
  if (host_ != nullptr && root->parentWidget() != host_) root->setParent(host_);
  root->SetManager(this);
  // Once the root has a parent, its widget visibility is matched to the control's own visible
  // flag.
  if (root->parentWidget() != nullptr) root->QWidget::setVisible(root->IsVisible());
  LayoutRoot();
  return true;
}

void CPaintManagerUI::NeedUpdate() {
  if (root_ != nullptr) root_->NeedUpdate();
}

void CPaintManagerUI::LayoutRoot() {
  // A local copy: GCC cannot see that a QPointer tested non-null stays so.
  QWidget* host = host_.data();
  // The root always fills the host's whole client rectangle. Nothing happens until both Init and
  // AttachDialog have run.
  if (root_ != nullptr && host != nullptr) root_->SetPos(host->rect());
}

// Items of containers come in item order, then controls held inside plain
// Qt widgets of a control (a scroll area's viewport, for example). Removed
// controls and controls of another manager are not part of the tree.
CControlUI* CPaintManagerUI::WalkTree(CControlUI* start,
                                      const std::function<bool(CControlUI*)>& visit) const {
  // Iterative depth-first walk with an explicit stack, so deep trees cannot overflow the call
  // stack.
  std::vector<QObject*> stack{start};
  while (!stack.empty()) {
    QObject* object = stack.back();
    stack.pop_back();
    auto* control = qobject_cast<CControlUI*>(object);
    if (control != nullptr) {
      // The `continue` also skips the children, so a removed control or one owned by another
      // manager hides its whole subtree.
      if (control->manager_ != this || control->removed_) continue;
      if (visit(control)) return control;
    }
    // Pushed in reverse, so the first is visited first: the other children
    // after the items.
    auto* container = qobject_cast<CContainerUI*>(object);
    const QObjectList& children = object->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      QObject* child = *it;
      if (!child->isWidgetType()) continue;
      auto* c = qobject_cast<CControlUI*>(child);
      // Child controls that are items of this container are left out here and pushed from the item
      // list below. That avoids visiting them twice and follows item order rather than QObject
      // child order. Plain widgets are pushed too: they are walked through but never passed to
      // visit.
      if (c == nullptr || container == nullptr || !c->isItem_) stack.push_back(child);
    }
    if (container != nullptr) {
      // Pushed last, so they are popped first: items come before the container's other child
      // widgets.
      for (int i = container->GetCount() - 1; i >= 0; --i) stack.push_back(container->GetItemAt(i));
    }
  }
  return nullptr;
}

CControlUI* CPaintManagerUI::FindControl(const QString& name) const {
  if (root_ == nullptr || name.isEmpty()) return nullptr;
  return FindSubControlByName(root_, name);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const QString& name) const {
  if (parent == nullptr || name.isEmpty()) return nullptr;
  // Exact, case-sensitive name match. The parent itself can be the result.
  return WalkTree(parent, [&](CControlUI* c) { return c->objectName() == name; });
}

// ------------------------------------------------------------------- timers

bool CPaintManagerUI::OnUiThread() const {
  // Compares against the manager's thread affinity, which is treated as the UI thread.
  return QThread::currentThread() == thread();
}

bool CPaintManagerUI::SetTimer(CControlUI* control, uint32_t id, uint32_t elapseMs) {
  if (control == nullptr) return false;
  // From another thread the call is queued to this manager's thread and reports true at once.
  // Whether the control is still attached is checked only when the call runs there.
  if (!OnUiThread()) {
    QMetaObject::invokeMethod(
        this, [this, control, id, elapseMs] { DoSetTimer(control, id, elapseMs); },
        Qt::QueuedConnection);
    return true;
  }
  if (!IsAttached(control)) return false;
  DoSetTimer(control, id, elapseMs);
  return true;
}

void CPaintManagerUI::DoSetTimer(CControlUI* control, uint32_t id, uint32_t elapseMs) {
  // From another thread the control may have gone meanwhile; an attached
  // control is a live one.
  if (!IsAttached(control)) return;
  // The interval is clamped to 1..INT_MAX so the cast to int cannot turn negative. Example: 0
  // becomes 1 ms, and 0xFFFFFFFF becomes 2147483647.
  const int interval = static_cast<int>(std::clamp<uint32_t>(elapseMs, 1, 0x7FFFFFFF));
  // An existing (control, id) pair is restarted with the new interval rather than duplicated.
  for (TimerEntry& entry : timers_) {
    if (entry.control == control && entry.id == id) {
      entry.timer->start(interval);
      return;
    }
  }
  auto* timer = new QTimer(this);
  timer->setInterval(interval);
  // Checked on every timeout, so a control detached after the timer was set gets no more "timer"
  // notifications. The notification carries the id as wParam and is delivered synchronously.
  connect(timer, &QTimer::timeout, this, [this, control, id] {
    if (IsAttached(control)) SendNotify(control, QStringLiteral("timer"), id);
  });
  timers_.push_back({control, id, timer});
  timer->start();
}

bool CPaintManagerUI::KillTimer(CControlUI* control, uint32_t id) {
  if (control == nullptr) return false;
  if (!OnUiThread()) {
    QMetaObject::invokeMethod(
        this, [this, control, id] { DoKillTimer(control, id); }, Qt::QueuedConnection);
    return true;
  }
  return DoKillTimer(control, id);
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
  if (control == nullptr) return;
  if (!OnUiThread()) {
    QMetaObject::invokeMethod(
        this, [this, control] { DoKillTimers(control); }, Qt::QueuedConnection);
    return;
  }
  DoKillTimers(control);
}

// Returns whether the timer was running. The entry stays in timers_, so SetTimer can restart it
// later.
bool CPaintManagerUI::DoKillTimer(CControlUI* control, uint32_t id) {
  for (TimerEntry& entry : timers_) {
    if (entry.control == control && entry.id == id) {
      // Stopped, not deleted: timers that are killed when they fire and
      // armed again (the device frames, 20 a second) reuse their timer.
      const bool wasActive = entry.timer->isActive();
      entry.timer->stop();
      return wasActive;
    }
  }
  return false;
}

// Removes every timer of the control. deleteLater lets this run from inside one of those timers'
// own timeout handlers without deleting the timer that is still emitting.
void CPaintManagerUI::DoKillTimers(CControlUI* control) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->control == control) {
      it->timer->stop();
      it->timer->deleteLater();
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Only a running timer counts; a stopped but kept entry reports false.
bool CPaintManagerUI::HasTimer(CControlUI* control, uint32_t id) const {
  return std::any_of(timers_.begin(), timers_.end(), [&](const TimerEntry& e) {
    return e.control == control && e.id == id && e.timer->isActive();
  });
}

// ------------------------------------------------------------ notifications

void CPaintManagerUI::SendNotify(CControlUI* sender, const QString& type, uintptr_t wParam,
                                 intptr_t lParam, bool async) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = sender;
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (sender != nullptr) msg.sVirtualWnd = sender->GetVirtualWnd();
  if (!async) {
    SendNotify(msg);
    return;
  }
  // The sender may be deleted before the queued call runs. The guard detects that, and so avoids
  // using a dangling pointer.
  QPointer<CControlUI> guard(sender);
  QMetaObject::invokeMethod(
      this,
      [this, guard, msg]() mutable {
        // A notification without a sender is always delivered. One with a sender is delivered only
        // if that control still exists and is still attached to this manager.
        if (msg.pSender != nullptr && (guard.isNull() || !IsAttached(guard.data()))) return;
        SendNotify(msg);
      },
      Qt::QueuedConnection);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
  // Fills in the sender's virtual window when the caller left it empty.
  if (msg.sVirtualWnd.isEmpty() && msg.pSender != nullptr) {
    msg.sVirtualWnd = msg.pSender->GetVirtualWnd();
  }
  const bool hasSender = msg.pSender != nullptr;
  // Both guards let delivery stop when a receiver deletes the sender or this manager.
  QPointer<CControlUI> guard(msg.pSender);
  QPointer<CPaintManagerUI> self(this);
  if (windowNotifier_) {
    auto receiver = windowNotifier_;  // the handler may replace it
    receiver(msg);
  }
  // Delivery iterates a snapshot, so notifiers added or removed during delivery cannot invalidate
  // the loop. Notifiers added meanwhile do not receive this message.
  const std::vector<INotifyUI*> receivers = notifiers_;
  for (INotifyUI* notifier : receivers) {
    // The check runs before each extra notifier, but after the window notifier has already been
    // called.
    if (self.isNull() || (hasSender && guard.isNull())) return;
    // Skips notifiers removed by an earlier receiver of this same message.
    if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) continue;
    notifier->Notify(msg);
  }
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (notifier == nullptr) return false;
  // A notifier already in the list is rejected, so nothing is delivered twice.
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) != notifiers_.end()) return false;
  notifiers_.push_back(notifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  auto it = std::find(notifiers_.begin(), notifiers_.end(), notifier);
  if (it == notifiers_.end()) return false;
  notifiers_.erase(it);
  return true;
}

void CPaintManagerUI::SetWindowNotifier(std::function<void(TNotifyUI&)> receiver) {
  windowNotifier_ = std::move(receiver);
}

void CPaintManagerUI::SetCreateControlCallback(CreateControlCallback callback) {
  createControl_ = std::move(callback);
}

bool CPaintManagerUI::SelectTab(const QString& layoutName, int index) {
  // qobject_cast yields null when the name is missing or names another kind of control.
  // SelectItem's own result decides the rest.
  auto* tab = qobject_cast<CTabLayoutUI*>(FindControl(layoutName));
  return tab != nullptr && tab->SelectItem(index);
}

// ---------------------------------------------------------------------- DPI

bool CPaintManagerUI::IsAllowedDPI(int dpi) {
  // The allowed values are the multiples of 24 from 48 to 192.
  switch (dpi) {
    case 48:
    case 72:
    case 96:
    case 120:
    case 144:
    case 168:
    case 192:
      return true;
    default:
      return false;
  }
}

bool CPaintManagerUI::SetDPI(int dpi) {
  const bool allowed = IsAllowedDPI(dpi);
  // A refused value still takes effect as 96. Example: SetDPI(100) logs the error line, applies 96
  // and returns false.
  if (!allowed) {
    Debug(dpiErrorLine_);
    dpi = 96;
  }
  // If the effective DPI is unchanged, the window is not resized and the assets are not rebuilt.
  if (dpi == dpi_) return allowed;
  const int old = dpi_;
  dpi_ = dpi;
  QWidget* host = host_.data();
  if (host != nullptr && host->isWindow()) {
    // The size limits are applied for the new DPI before the window is resized.
    ApplyWindowLimits();
    if (!(host->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
      const QSize size = host->size();
      // 64-bit intermediate, with truncating division. Example: 800x600 going from 96 to 144
      // becomes 1200x900.
      host->resize(static_cast<int>(static_cast<int64_t>(size.width()) * dpi / old),
                    static_cast<int>(static_cast<int64_t>(size.height()) * dpi / old));
    }
  }
  ResetDPIAssets();
  return allowed;
}

void CPaintManagerUI::SetAllDPI(int dpi) {
  // Iterates a copy of the registry rather than the live vector.
  const std::vector<CPaintManagerUI*> all = Managers();
  for (CPaintManagerUI* manager : all) manager->SetDPI(dpi);
}

void CPaintManagerUI::ResetDPIAssets() {
  // Both caches hold pixels or renderers tied to the old DPI, so they are dropped before anything
  // redraws.
  images_.clear();
  svgRenderers_.clear();
  // Also clears fontRefreshPending_, so a font refresh that is already queued becomes a no-op.
  RefreshAssets();
  // Every size changed with the DPI: lay the whole tree out again.
  for (CControlUI* control : attached_) control->laidOutRect_ = QRect();
  LayoutRoot();
  if (QWidget* host = host_.data()) host->update();
}

int CPaintManagerUI::Scale(int value96) const {
  if (dpi_ == 96) return value96;
  const int64_t v = static_cast<int64_t>(value96) * dpi_;
  // Rounds half away from zero; C++ division truncates toward zero, so the bias is subtracted for
  // negative values. Example at 120 DPI: 15 gives (1800+48)/96 = 19, and -15 gives -19. At 144
  // DPI, 5 gives 768/96 = 8.
  return static_cast<int>(v >= 0 ? (v + 48) / 96 : (v - 48) / 96);
}

QSize CPaintManagerUI::Scale(const QSize& size96) const {
  return {Scale(size96.width()), Scale(size96.height())};
}

QRect CPaintManagerUI::Scale(const QRect& rect96) const {
  // The top-left corner and the size are scaled separately, so the right edge follows from the
  // scaled width and not from a scaled right coordinate.
  return QRect(QPoint(Scale(rect96.left()), Scale(rect96.top())),
               QSize(Scale(rect96.width()), Scale(rect96.height())));
}

QMargins CPaintManagerUI::Scale(const QMargins& m) const {
  return {Scale(m.left()), Scale(m.top()), Scale(m.right()), Scale(m.bottom())};
}

void CPaintManagerUI::ApplyWindowLimits() {
  QWidget* host = host_.data();
  if (host == nullptr || !host->isWindow()) return;
  // The minimum is applied when either dimension is positive, with a negative dimension clamped to
  // 0. The maximum is applied only when both are positive; otherwise the host's current maximum is
  // left as it is.
  if (minInfo_.width() > 0 || minInfo_.height() > 0) {
    host->setMinimumSize(Scale(minInfo_).expandedTo(QSize(0, 0)));
  }
  if (maxInfo_.width() > 0 && maxInfo_.height() > 0) host->setMaximumSize(Scale(maxInfo_));
}

// -------------------------------------------------------------------- fonts

void CPaintManagerUI::AddFont(int id, const QString& family, int size, bool bold, bool underline,
                              bool italic, bool shared) {
  // An existing id is overwritten.
  FontInfo info{family, size, bold, underline, italic};
  if (shared) {
    SharedFonts().fonts[id] = info;
    // A shared font may be used by any window, so every manager schedules a refresh.
    for (CPaintManagerUI* manager : Managers()) manager->FontsChanged();
  } else {
    fonts_[id] = info;
    FontsChanged();
  }
}

void CPaintManagerUI::SetDefaultFont(const QString& family, int size, bool bold, bool underline,
                                     bool italic, bool shared) {
  auto info = std::make_unique<FontInfo>(FontInfo{family, size, bold, underline, italic});
  if (shared) {
    SharedFonts().defaultFont = std::move(info);
    for (CPaintManagerUI* manager : Managers()) manager->FontsChanged();
  } else {
    defaultFont_ = std::move(info);
    FontsChanged();
  }
}

// Always clears this manager's own fonts. The shared table is cleared only when the flag is set.
void CPaintManagerUI::RemoveAllFonts(bool shared) {
  fonts_.clear();
  defaultFont_.reset();
  if (shared) {
    SharedFonts().fonts.clear();
    SharedFonts().defaultFont.reset();
    for (CPaintManagerUI* manager : Managers()) manager->FontsChanged();
  } else {
    FontsChanged();
  }
}

void CPaintManagerUI::SetFontFamily(const QString& family) {
  // Renames own and shared fonts alike, so every manager is told to refresh.
  for (auto& [id, info] : fonts_) info.family = family;
  if (defaultFont_) defaultFont_->family = family;
  for (auto& [id, info] : SharedFonts().fonts) info.family = family;
  if (SharedFonts().defaultFont) SharedFonts().defaultFont->family = family;
  for (CPaintManagerUI* manager : Managers()) manager->FontsChanged();
}

QString CPaintManagerUI::GetFontFamily(int id) const {
  const FontInfo* info = nullptr;
  // A negative id asks for the default font: the own default first, then the shared one. Unlike
  // GetFont, a positive id with no font gives an empty string, not the default's family.
  if (id < 0) {
    info = defaultFont_ ? defaultFont_.get() : SharedFonts().defaultFont.get();
  } else {
    info = FindFont(id);
  }
  return info ? info->family : QString();
}

const CPaintManagerUI::FontInfo* CPaintManagerUI::FindFont(int id) const {
  // Own fonts are searched before shared ones.
  if (auto it = fonts_.find(id); it != fonts_.end()) return &it->second;
  const auto& sharedFonts = SharedFonts().fonts;
  if (auto it = sharedFonts.find(id); it != sharedFonts.end()) return &it->second;
  return nullptr;
}

bool CPaintManagerUI::HasFont(int id) const {
  return FindFont(id) != nullptr;
}

QFont CPaintManagerUI::MakeFont(const FontInfo& info) const {
  // Starts from the application font, so anything FontInfo does not set follows it. Example: a
  // size of 14 at 144 DPI gives a 21-pixel font, and a size that scales to 0 is raised to 1.
  QFont font = QGuiApplication::font();
  if (!info.family.isEmpty()) font.setFamily(info.family);
  font.setPixelSize(std::max(1, Scale(info.size)));
  font.setBold(info.bold);
  font.setUnderline(info.underline);
  font.setItalic(info.italic);
  return font;
}

QFont CPaintManagerUI::GetFont(int id) const {
  if (id >= 0) {
    if (const FontInfo* info = FindFont(id)) return MakeFont(*info);
  }
  // Fallback order for a missing or negative id: own default, then shared default, then a plain
  // FontInfo (application family, 14 px at 96 DPI).
  if (defaultFont_) return MakeFont(*defaultFont_);
  if (SharedFonts().defaultFont) return MakeFont(*SharedFonts().defaultFont);
  return MakeFont(FontInfo{});
}

void CPaintManagerUI::FontsChanged() {
  // Fonts usually change in a batch (a whole table at once): refresh the
  // controls once, from the event loop.
  if (fontRefreshPending_) return;
  // The flag folds any number of font changes before the next event-loop turn into one refresh.
  fontRefreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!fontRefreshPending_) return;  // ResetDPIAssets did it meanwhile
        RefreshAssets();
        NeedUpdate();
      },
      Qt::QueuedConnection);
}

void CPaintManagerUI::RefreshAssets() {
  fontRefreshPending_ = false;
  // Walks a copy and re-checks attachment, because OnAssetsChanged may attach or detach controls
  // while the loop runs.
  const std::vector<CControlUI*> controls(attached_.begin(), attached_.end());
  for (CControlUI* control : controls) {
    if (IsAttached(control)) control->OnAssetsChanged();
  }
}

// ------------------------------------------------------------------- images

QPixmap CPaintManagerUI::GetImage(const QString& skinRelativePath) const {
  // An empty path returns a null pixmap and is not cached.
  if (skinRelativePath.isEmpty()) return {};
  // When the cache passes the cap, it is emptied all at once before the lookup. Both GetImage
  // overloads share this cache.
  if (images_.size() > kMaxCachedImages) images_.clear();
  auto it = images_.constFind(skinRelativePath);
  if (it != images_.constEnd()) return it.value();
  const QString path = WithSvgFallback(
      ResolvePath(CResourceManager::GetInstance().ResolveResource(skinRelativePath)));
  QImage image;
  if (IsSvg(path)) {
    QSvgRenderer renderer(path);
    // An SVG is drawn at its declared size scaled to the DPI. Example: 16x16 at 120 DPI gives
    // 20x20.
    if (renderer.isValid()) image = RenderSvg(path, Scale(renderer.defaultSize()));
  } else {
    QImageReader reader(path);
    image = reader.read();
    // Bitmaps are used as they are at 96 DPI and otherwise scaled smoothly. Example: 32x32 at 144
    // DPI gives 48x48.
    if (!image.isNull() && dpi_ != 96) {
      image = image.scaled(Scale(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  if (image.isNull()) Debug(QStringLiteral("image missing or unreadable: %1").arg(path));
  QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
  images_.insert(skinRelativePath, pixmap);  // a missing image is looked for once
  return pixmap;
}

bool CPaintManagerUI::DrawSvg(QPainter& painter, const QString& skinRelativePath,
                              const QRect& target) const {
  // An empty path or target returns false without touching the cache.
  if (skinRelativePath.isEmpty() || target.isEmpty()) return false;
  auto it = svgRenderers_.constFind(skinRelativePath);
  if (it == svgRenderers_.constEnd()) {
    const QString path = WithSvgFallback(
        ResolvePath(CResourceManager::GetInstance().ResolveResource(skinRelativePath)));
    std::shared_ptr<QSvgRenderer> renderer;
    if (IsSvg(path)) {
      renderer = std::make_shared<QSvgRenderer>(path);
      if (!renderer->isValid()) renderer.reset();
    }
    // The cap is checked only when a new renderer is about to be inserted.
    if (svgRenderers_.size() > kMaxCachedImages) svgRenderers_.clear();
    it = svgRenderers_.insert(skinRelativePath, renderer);  // not SVG: asked once
  }
  if (!it.value()) return false;
  it.value()->render(&painter, QRectF(target));
  return true;
}

QPixmap CPaintManagerUI::GetImage(const QString& skinRelativePath, const QSize& size) const {
  if (skinRelativePath.isEmpty() || size.isEmpty()) return {};
  // The newline joins path and size into one key that cannot equal a plain-path key from the other
  // overload. Example: "icons/a.svg\n24x24".
  const QString key =
      QStringLiteral("%1\n%2x%3").arg(skinRelativePath).arg(size.width()).arg(size.height());
  if (images_.size() > kMaxCachedImages) images_.clear();
  auto it = images_.constFind(key);
  if (it != images_.constEnd()) return it.value();
  QPixmap pixmap;
  const QString path = WithSvgFallback(
      ResolvePath(CResourceManager::GetInstance().ResolveResource(skinRelativePath)));
  if (IsSvg(path)) {
    // An SVG is rendered fresh at the exact size, so it stays sharp instead of being scaled from a
    // DPI-sized bitmap.
    QImage image = RenderSvg(path, size);
    if (image.isNull()) {
      Debug(QStringLiteral("image missing or unreadable: %1").arg(path));
    } else {
      pixmap = QPixmap::fromImage(image);
    }
  } else {
    // Bitmaps start from the DPI-scaled image of the other overload and are scaled only when its
    // size differs from the one asked for.
    const QPixmap natural = GetImage(skinRelativePath);
    if (!natural.isNull()) {
      pixmap = natural.size() == size
                   ? natural
                   : natural.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  // A null result is cached too, so a failed lookup is not repeated for this size.
  images_.insert(key, pixmap);
  return pixmap;
}

// --------------------------------------------------------- default attributes

void CPaintManagerUI::AddDefaultAttributeList(const QString& tag, const QString& list) {
  // Tags are lowercased on both write and read, so "Button" and "button" share one entry. A second
  // list for the same tag replaces the first.
  defaultAttributes_.insert(tag.toLower(), list);
}

QString CPaintManagerUI::GetDefaultAttributeList(const QString& tag) const {
  return defaultAttributes_.value(tag.toLower());
}

void CPaintManagerUI::RemoveAllDefaultAttributeList() {
  defaultAttributes_.clear();
}

// ------------------------------------------------------------ option groups

bool CPaintManagerUI::AddOptionGroup(const QString& group, CControlUI* control) {
  if (group.isEmpty() || control == nullptr) return false;
  // operator[] creates the group on first use.
  auto& members = optionGroups_[group];
  for (const auto& member : members) {
    // A control already in the group is rejected, so each member appears once.
    if (member == control) return false;
  }
  members.emplace_back(control);
  return true;
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const QString& group) const {
  std::vector<CControlUI*> out;
  auto it = optionGroups_.find(group);
  if (it == optionGroups_.end()) return out;
  for (const auto& member : it->second) {
    // Members that have been deleted are skipped, though they stay in the list until a removal
    // prunes them.
    if (!member.isNull()) out.push_back(member.data());
  }
  return out;
}

void CPaintManagerUI::RemoveOptionGroup(const QString& group, CControlUI* control) {
  auto it = optionGroups_.find(group);
  if (it == optionGroups_.end()) return;
  auto& members = it->second;
  // Also prunes deleted members, and erases the group once it is empty.
  members.erase(
      std::remove_if(members.begin(), members.end(),
                     [&](const QPointer<CControlUI>& m) { return m.isNull() || m == control; }),
      members.end());
  if (members.empty()) optionGroups_.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() {
  optionGroups_.clear();
}

// ---------------------------------------------------------------- attachment

void CPaintManagerUI::AttachControl(CControlUI* control) {
  // A set, so attaching the same control twice has no extra effect.
  attached_.insert(control);
}

// Detaching drops everything held for the control: its timers, its option-group entries, and the
// root_ pointer if it was the root.
void CPaintManagerUI::DetachControl(CControlUI* control) {
  attached_.erase(control);
  DoKillTimers(control);
  for (auto it = optionGroups_.begin(); it != optionGroups_.end();) {
    auto& members = it->second;
    members.erase(
        std::remove_if(members.begin(), members.end(),
                       [&](const QPointer<CControlUI>& m) { return m.isNull() || m == control; }),
        members.end());
    it = members.empty() ? optionGroups_.erase(it) : std::next(it);
  }
  if (control == root_) root_ = nullptr;
}

bool CPaintManagerUI::IsAttached(CControlUI* control) const {
  // A pointer lookup only, so it works even for a control that has already been destroyed, as the
  // timer and notification guards require.
  return attached_.count(control) != 0;
}

}  // namespace orvik::ui
