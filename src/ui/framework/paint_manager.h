// The paint manager: one per window. It holds the window's control tree, its
// DPI, fonts, images, default attributes, option groups and control timers,
// and delivers notifications raised by its controls.
//
// Everything here runs on the UI thread, except SetTimer/KillTimer, which
// background threads may call (the change is then carried out on the UI
// thread).
#pragma once

#include <QFont>
#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ui/framework/control.h"

class QPainter;
class QSvgRenderer;

class QTimer;

namespace orvik::ui {

class CTabLayoutUI;

class CPaintManagerUI : public QObject {
 public:
  using CreateControlCallback = std::function<CControlUI*(const QString& tag)>;

  CPaintManagerUI();
  ~CPaintManagerUI() override;
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide folders. The instance path is the program's folder; the
  // resource path is the skin folder every layout, image and language file
  // is relative to. Both end with "/".
  static void SetInstance();  // the folder of the running program
  static void SetInstancePath(const QString& path);
  static QString GetInstancePath();
  static void SetResourcePath(const QString& path);
  static QString GetResourcePath();
  // A skin-relative path (or an absolute one, kept as is) as a file path.
  static QString ResolvePath(const QString& skinRelativePath);

  // Runs the application's event loop until QuitMessageLoop.
  static int MessageLoop();
  static void QuitMessageLoop(int code = 0);

  // The window (or any top-level widget) this manager paints.
  void Init(QWidget* host);
  QWidget* GetPaintWindow() const { return host_; }

  // Makes root the window's root control (a child of the host, filling it)
  // and attaches the tree to this manager. The previous root is deleted.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return root_; }
  // Lays the root out again (at the next turn of the event loop) and repaints.
  void NeedUpdate();
  // Lays the root out over the whole window now.
  void LayoutRoot();

  // The first control of the tree (depth first, in child order) with this
  // name; nullptr when none.
  CControlUI* FindControl(const QString& name) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const QString& name) const;

  // Timers that raise "timer" notifications (wParam = id) with the control
  // as sender until killed. Setting an existing (control, id) restarts it.
  // A control's timers die when it is deleted or leaves this manager.
  bool SetTimer(CControlUI* control, uint32_t id, uint32_t elapseMs);
  bool KillTimer(CControlUI* control, uint32_t id);
  void KillTimer(CControlUI* control);  // all of the control's timers
  bool HasTimer(CControlUI* control, uint32_t id) const;

  // Delivers the notification now to the window (see WindowImplBase) and
  // then to every extra notifier, in the order they were added. Delivery
  // stops when a receiver deletes the sender. async = true delivers from
  // the event loop instead (dropped when the sender is gone by then).
  void SendNotify(CControlUI* sender, const QString& type, uintptr_t wParam = 0,
                  intptr_t lParam = 0, bool async = false);
  void SendNotify(TNotifyUI& msg);
  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  // The window's own receiver; it gets every notification first.
  void SetWindowNotifier(std::function<void(TNotifyUI&)> receiver);

  // The window's create-control callback, kept for sub-layouts built later
  // (CChildLayoutUI without a builder at hand).
  void SetCreateControlCallback(CreateControlCallback callback);
  const CreateControlCallback& GetCreateControlCallback() const { return createControl_; }

  // Selects page index of the tab layout named layoutName (what a button
  // bound to a tab does on click). False when there is no such tab layout
  // or no such page.
  bool SelectTab(const QString& layoutName, int index);

  // DPI of the window: one of 48, 72, 96, 120, 144, 168, 192. Any other value
  // gives 96 and writes the window's DPI error line to the debug log. A
  // change rescales the window (unless maximised), its fonts, images and
  // layout. Returns false when the value was not allowed.
  bool SetDPI(int dpi);
  int GetDPI() const { return dpi_; }
  static bool IsAllowedDPI(int dpi);
  void SetDPIErrorLine(const QString& line) { dpiErrorLine_ = line; }
  QString GetDPIErrorLine() const { return dpiErrorLine_; }
  // Renders images and fonts again for the current DPI.
  void ResetDPIAssets();
  static void SetAllDPI(int dpi);
  int Scale(int value96) const;
  QSize Scale(const QSize& size96) const;
  QRect Scale(const QRect& rect96) const;
  QMargins Scale(const QMargins& margins96) const;

  // Fonts by id; sizes are pixel heights at 96 DPI. Shared fonts are seen by
  // every manager; a manager's own font of the same id wins.
  void AddFont(int id, const QString& family, int size, bool bold = false, bool underline = false,
               bool italic = false, bool shared = false);
  void SetDefaultFont(const QString& family, int size, bool bold = false, bool underline = false,
                      bool italic = false, bool shared = false);
  // Removes this manager's own fonts and default font; with shared = true
  // the shared fonts and shared default go as well.
  void RemoveAllFonts(bool shared = false);
  // Every font of this manager and the shared ones, the default fonts
  // included, in another family; sizes and styles stay.
  void SetFontFamily(const QString& family);
  // The family font id (-1: the default font) is made with; empty when the
  // id has no font.
  QString GetFontFamily(int id) const;
  // The font of the id at this window's DPI: own, then shared, then the
  // default font (-1 asks for the default font directly).
  QFont GetFont(int id) const;
  bool HasFont(int id) const;

  // A skin-relative (or absolute) image, or a resource id of res.xml,
  // rendered for this window's DPI: PNG/JPG scaled by DPI/96, SVG drawn at
  // its own size times DPI/96. Cached; a null pixmap when missing or
  // unreadable.
  QPixmap GetImage(const QString& skinRelativePath) const;
  // The same image rendered at an exact size (SVG drawn at that size,
  // bitmaps scaled smoothly). Cached as well.
  QPixmap GetImage(const QString& skinRelativePath, const QSize& size) const;
  // Draws an SVG image into target straight from its drawing, without a
  // cached picture (a window-sized background would hold megabytes for its
  // whole life). False when the image is not SVG or cannot be drawn.
  bool DrawSvg(QPainter& painter, const QString& skinRelativePath, const QRect& target) const;

  // Default attributes per control tag (from <Default name= value=>).
  void AddDefaultAttributeList(const QString& tag, const QString& list);
  QString GetDefaultAttributeList(const QString& tag) const;
  void RemoveAllDefaultAttributeList();

  // The options of the window by group name. Which of them exclude each
  // other is narrowed by each option's group scope (see COptionUI).
  bool AddOptionGroup(const QString& group, CControlUI* control);
  std::vector<CControlUI*> GetOptionGroup(const QString& group) const;
  void RemoveOptionGroup(const QString& group, CControlUI* control);
  void RemoveAllOptionGroups();

  // Window attributes from the layout's <Window>, in 96-DPI units.
  void SetInitSize(const QSize& size) { initSize_ = size; }
  QSize GetInitSize() const { return initSize_; }
  void SetMinInfo(const QSize& size) { minInfo_ = size; }
  QSize GetMinInfo() const { return minInfo_; }
  void SetMaxInfo(const QSize& size) { maxInfo_ = size; }
  QSize GetMaxInfo() const { return maxInfo_; }
  // caption="l,t,r,b": the band from y = t to y = b, from l pixels off the
  // left edge to r pixels off the right edge, where a press drags the window.
  void SetCaption(const QMargins& ltrb) { caption_ = ltrb; }
  QMargins GetCaption() const { return caption_; }
  // Widths of the borders where a press resizes the window.
  void SetSizeBox(const QMargins& box) { sizeBox_ = box; }
  QMargins GetSizeBox() const { return sizeBox_; }
  // Applies the minimum and maximum size to the host window at this DPI.
  void ApplyWindowLimits();

  // Called by CControlUI::SetManager.
  void AttachControl(CControlUI* control);
  void DetachControl(CControlUI* control);
  bool IsAttached(CControlUI* control) const;

  struct FontInfo {
    QString family;  // empty = the application's font family
    int size = 14;   // pixel height at 96 DPI
    bool bold = false;
    bool underline = false;
    bool italic = false;
  };

 private:
  struct TimerEntry {
    CControlUI* control = nullptr;
    uint32_t id = 0;
    QTimer* timer = nullptr;
  };

  bool OnUiThread() const;
  // Depth first, in child order; stops at the first control visit accepts.
  CControlUI* WalkTree(CControlUI* start, const std::function<bool(CControlUI*)>& visit) const;
  void DoSetTimer(CControlUI* control, uint32_t id, uint32_t elapseMs);
  bool DoKillTimer(CControlUI* control, uint32_t id);
  void DoKillTimers(CControlUI* control);
  void FontsChanged();
  void RefreshAssets();
  QFont MakeFont(const FontInfo& info) const;
  const FontInfo* FindFont(int id) const;

  QPointer<QWidget> host_;
  CControlUI* root_ = nullptr;
  std::unordered_set<CControlUI*> attached_;
  std::vector<TimerEntry> timers_;
  std::function<void(TNotifyUI&)> windowNotifier_;
  std::vector<INotifyUI*> notifiers_;
  CreateControlCallback createControl_;
  int dpi_ = 96;
  QString dpiErrorLine_ = QStringLiteral("DPI SET ERROR");
  std::map<int, FontInfo> fonts_;
  std::unique_ptr<FontInfo> defaultFont_;
  bool fontRefreshPending_ = false;
  mutable QHash<QString, QPixmap> images_;
  mutable QHash<QString, std::shared_ptr<QSvgRenderer>> svgRenderers_;
  QHash<QString, QString> defaultAttributes_;
  std::map<QString, std::vector<QPointer<CControlUI>>> optionGroups_;
  QSize initSize_;
  QSize minInfo_;
  QSize maxInfo_;
  QMargins caption_;
  QMargins sizeBox_;
};

}  // namespace orvik::ui
