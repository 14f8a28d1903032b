#include "ui/framework/resource_manager.h"

#include <QFile>
#include <QXmlStreamReader>
#include <string>

#include "platform/debug_log.h"
#include "ui/framework/control.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {
namespace {

void Debug(const QString& line) {
  platform::DebugLine(platform::LogCategory::Ui, line.toStdString());
}

// Reads the children of the document element named rootTag; calls onElement
// for each element below it (any depth) with its tag and attributes.
template <typename OnElement>
bool ReadFlatXml(const QString& file, const QString& rootTag, OnElement onElement) {
  const QString path = CPaintManagerUI::ResolvePath(file);
  QFile f(path);
  if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
    Debug(QStringLiteral("%1: cannot open").arg(file));
    return false;
  }
  QXmlStreamReader xml(&f);
  bool sawRoot = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (!sawRoot) {
      if (xml.name().compare(rootTag, Qt::CaseInsensitive) != 0) {
        Debug(QStringLiteral("%1:%2: expected <%3>").arg(file).arg(xml.lineNumber()).arg(rootTag));
        return false;
      }
      sawRoot = true;
      continue;
    }
    onElement(xml.name().toString(), xml.attributes());
  }
  if (xml.hasError()) {
    Debug(QStringLiteral("%1:%2: %3").arg(file).arg(xml.lineNumber()).arg(xml.errorString()));
    return false;
  }
  return sawRoot;
}

}  // namespace

CResourceManager& CResourceManager::GetInstance() {
  static CResourceManager instance;
  return instance;
}

bool CResourceManager::LoadResource(const QString& file) {
  QHash<QString, QString> loaded;
  bool ok = ReadFlatXml(file, QStringLiteral("Res"),
                        [&](const QString&, const QXmlStreamAttributes& attrs) {
                          const QString id = attrs.value(QLatin1String("id")).toString();
                          const QString path = attrs.value(QLatin1String("path")).toString();
                          if (!id.isEmpty() && !path.isEmpty()) loaded.insert(id, path);
                        });
  if (!ok) return false;
  resources_ = std::move(loaded);
  return true;
}

QString CResourceManager::GetResourcePathOf(const QString& id) const {
  return resources_.value(id);
}

QString CResourceManager::ResolveResource(const QString& idOrPath) const {
  auto it = resources_.constFind(idOrPath);
  return it == resources_.constEnd() ? idOrPath : it.value();
}

bool CResourceManager::LoadLanguage(const QString& file) {
  QHash<QString, QString> loaded;
  bool ok = ReadFlatXml(file, QStringLiteral("Language"),
                        [&](const QString& tag, const QXmlStreamAttributes& attrs) {
                          if (tag.compare(QLatin1String("Text"), Qt::CaseInsensitive) != 0) return;
                          const QString id = attrs.value(QLatin1String("id")).toString();
                          if (id.isEmpty()) return;
                          QString value = attrs.value(QLatin1String("value")).toString();
                          value.replace(QLatin1String("\\n"), QLatin1String("\n"));
                          loaded.insert(id, value);
                        });
  if (!ok) return false;
  texts_ = std::move(loaded);
  return true;
}

QString CResourceManager::GetText(const QString& id) const {
  if (id.isEmpty()) return {};
  auto it = texts_.constFind(id);
  if (it != texts_.constEnd()) return it.value();
  if (query_) {
    QString text = query_(id);
    if (!text.isEmpty()) return text;
  }
  return id;
}

QString CResourceManager::FillText(const QString& id, const QStringList& values) const {
  QString text = GetText(id);
  qsizetype from = 0;
  for (const QString& value : values) {
    const qsizetype at = text.indexOf(QLatin1String("%s"), from);
    if (at < 0) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

QString CResourceManager::FormatText(const QString& id, int64_t number) const {
  return FormatNumberText(GetText(id), number);
}

void CResourceManager::ReloadText() {
  CControlUI::ReloadLanguageTexts();
}

void CResourceManager::Release() {
  resources_.clear();
  texts_.clear();
  language_.clear();
  query_ = nullptr;
}

QString FormatNumberText(const QString& text, int64_t number) {
  QString out;
  out.reserve(text.size() + 20);
  bool done = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('%') && i + 1 < text.size()) {
      const QChar next = text[i + 1];
      if (next == QLatin1Char('%')) {  // a literal percent stays as written
        out += QLatin1String("%%");
        ++i;
        continue;
      }
      if (next == QLatin1Char('d') && !done) {
        out += QString::number(number);
        done = true;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace orvik::ui
