#include "platform/file_chooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QString>
#include <mutex>
#include <utility>

namespace orvik::platform {

namespace {

std::mutex& AnswerLock() {
  static std::mutex lock;
  return lock;
}

FileChooserAnswer& Answer() {
  static FileChooserAnswer answer;
  return answer;
}

// "json" in every letter case a file may carry it: "*.json *.JSON *.Json",
// and each mixed spelling when the extension is short.
QString Patterns(const std::string& extension) {
  const QString ext = QString::fromStdString(extension).toLower();
  QStringList patterns;
  const qsizetype n = ext.size();
  if (n > 0 && n <= 5) {
    for (int bits = 0; bits < (1 << n); ++bits) {
      QString spelled = ext;
      for (qsizetype i = 0; i < n; ++i) {
        if (bits & (1 << i)) spelled[i] = spelled[i].toUpper();
      }
      const QString pattern = QStringLiteral("*.") + spelled;
      if (!patterns.contains(pattern)) patterns << pattern;
    }
  } else if (n > 0) {
    patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
  } else {
    patterns << QStringLiteral("*");
  }
  return patterns.join(QLatin1Char(' '));
}

}  // namespace

void SetFileChooserForTesting(FileChooserAnswer answer) {
  std::lock_guard<std::mutex> lock(AnswerLock());
  Answer() = std::move(answer);
}

std::filesystem::path ChooseFile(const FileChoice& choice, QWidget* owner) {
  {
    std::lock_guard<std::mutex> lock(AnswerLock());
    if (Answer()) return Answer()(choice);
  }
  const QString filter = QString::fromStdString(choice.filterName) + QStringLiteral(" (") +
                         Patterns(choice.extension) + QLatin1Char(')');
  const QString title = QString::fromStdString(choice.title);
  QString chosen;
  if (choice.mode == FileChoice::Mode::Open) {
    chosen = QFileDialog::getOpenFileName(owner, title, QString(), filter);
  } else {
    QFileDialog dialog(owner, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(choice.extension));
    dialog.selectFile(QString::fromStdString(choice.suggestedName));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().constFirst();
    }
  }
  if (chosen.isEmpty()) return {};
  return std::filesystem::path(chosen.toStdString());
}

}  // namespace orvik::platform
