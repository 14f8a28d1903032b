// Helpers shared by the framework tests: the fixture folder, captured debug
// lines, waiting on the event loop, and two small test controls.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/debug_log.h"
#include "ui/framework/control.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

// Readable gtest output for Qt values (they live in the global namespace,
// where gtest looks for PrintTo).
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
  *os << '(' << p.x() << ',' << p.y() << ')';
}
inline void PrintTo(const QSize& s, std::ostream* os) {
  *os << s.width() << 'x' << s.height();
}
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << '(' << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}

namespace orvik::ui::test {

inline QString DataDir() {
  return QStringLiteral(ORVIK_UI_TEST_DATA);
}

// Collects the lines of the UI debug category while it lives.
class DebugCapture {
 public:
  DebugCapture() {
    platform::EnableDebugLog(platform::LogCategory::Ui, true);
    platform::SetDebugSink([this](platform::LogCategory category, std::string_view line) {
      if (category != platform::LogCategory::Ui) return;
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    });
  }
  ~DebugCapture() {
    platform::SetDebugSink({});
    platform::EnableDebugLog(platform::LogCategory::Ui, false);
  }
  QStringList Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return QStringList(lines_.begin(), lines_.end());
  }
  bool Has(const QString& part) {
    for (const QString& line : Lines()) {
      if (line.contains(part)) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<QString> lines_;
};

// Runs the event loop until pred holds or the time is up.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

// Runs the event loop for a while.
inline void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
}

// A control that takes mouse presses and raises "click" on release, as a
// button does.
class Clicker : public CControlUI {
 public:
  QString GetClass() const override { return QStringLiteral("Clicker"); }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (rect().contains(event->position().toPoint())) Notify(QStringLiteral("click"));
  }
};

// Every test starts from the fixture skin and no language or resources.
inline void ResetResources() {
  CResourceManager::GetInstance().Release();
  CPaintManagerUI::SetResourcePath(DataDir());
}

}  // namespace orvik::ui::test
