#include "ui/framework/attributes.h"

#include <QStringList>

namespace orvik::ui {

std::optional<uint32_t> ParseColor(const QString& value) {
  QString v = value.trimmed();
  bool ok = false;
  if (v.startsWith(QLatin1Char('#'))) {
    v = v.mid(1);
    if (v.size() != 6 && v.size() != 8) return std::nullopt;
    uint32_t c = v.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return v.size() == 6 ? (0xFF000000u | c) : c;
  }
  uint32_t c = v.toUInt(&ok, 0);  // "0x..." or decimal
  if (!ok) return std::nullopt;
  return c;
}

bool ParseBool(const QString& value, bool fallback) {
  QString v = value.trimmed().toLower();
  if (v == QLatin1String("true") || v == QLatin1String("1")) return true;
  if (v == QLatin1String("false") || v == QLatin1String("0")) return false;
  return fallback;
}

std::optional<int> ParseInt(const QString& value) {
  bool ok = false;
  int v = value.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<std::vector<int>> ParseIntList(const QString& value, int count) {
  std::vector<int> out(static_cast<size_t>(count), 0);
  const QStringList parts = value.split(QLatin1Char(','));
  if (value.trimmed().isEmpty()) return std::nullopt;
  for (int i = 0; i < parts.size(); ++i) {
    std::optional<int> n = ParseInt(parts[i]);
    if (!n) return std::nullopt;
    if (i < count) out[static_cast<size_t>(i)] = *n;
  }
  return out;
}

std::optional<QMargins> ParseMargins(const QString& value) {
  auto v = ParseIntList(value, 4);
  if (!v) return std::nullopt;
  return QMargins((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
}

std::optional<QRect> ParseRectLTRB(const QString& value) {
  auto v = ParseIntList(value, 4);
  if (!v) return std::nullopt;
  return QRect(QPoint((*v)[0], (*v)[1]), QSize((*v)[2] - (*v)[0], (*v)[3] - (*v)[1]));
}

std::optional<QSize> ParseSize(const QString& value) {
  auto v = ParseIntList(value, 2);
  if (!v) return std::nullopt;
  return QSize((*v)[0], (*v)[1]);
}

std::pair<Qt::Alignment, bool> ParseAlign(const QString& value) {
  Qt::Alignment h = Qt::AlignLeft;
  Qt::Alignment v = Qt::AlignVCenter;
  bool wrap = false;
  for (const QString& raw : value.split(QLatin1Char('|'))) {
    const QString part = raw.trimmed().toLower();
    if (part == QLatin1String("left"))
      h = Qt::AlignLeft;
    else if (part == QLatin1String("center"))
      h = Qt::AlignHCenter;
    else if (part == QLatin1String("right"))
      h = Qt::AlignRight;
    else if (part == QLatin1String("top"))
      v = Qt::AlignTop;
    else if (part == QLatin1String("vcenter"))
      v = Qt::AlignVCenter;
    else if (part == QLatin1String("bottom"))
      v = Qt::AlignBottom;
    else if (part == QLatin1String("wrap"))
      wrap = true;
  }
  return {h | v, wrap};
}

std::vector<std::pair<QString, QString>> ParseAttributeList(const QString& list) {
  std::vector<std::pair<QString, QString>> out;
  const qsizetype n = list.size();
  qsizetype i = 0;
  while (i < n) {
    while (i < n && list[i].isSpace()) ++i;
    qsizetype nameStart = i;
    while (i < n && list[i] != QLatin1Char('=') && !list[i].isSpace()) ++i;
    QString name = list.mid(nameStart, i - nameStart);
    while (i < n && list[i].isSpace()) ++i;
    if (i >= n || list[i] != QLatin1Char('=')) break;  // malformed: keep what we have
    ++i;
    while (i < n && list[i].isSpace()) ++i;
    if (i >= n) break;
    QChar quote = list[i];
    if (quote != QLatin1Char('"') && quote != QLatin1Char('\'')) break;
    ++i;
    qsizetype valueStart = i;
    while (i < n && list[i] != quote) ++i;
    if (i >= n) break;  // unterminated value
    if (!name.isEmpty()) out.emplace_back(name, list.mid(valueStart, i - valueStart));
    ++i;
  }
  return out;
}

ImageAttr ParseImageAttr(const QString& value) {
  ImageAttr attr;
  const QString trimmed = value.trimmed();
  if (!trimmed.contains(QLatin1Char('='))) {
    attr.file = trimmed;
    return attr;
  }
  for (const auto& [name, v] : ParseAttributeList(trimmed)) {
    const QString key = name.toLower();
    if (key == QLatin1String("file") || key == QLatin1String("res")) {
      attr.file = v.trimmed();
    } else if (key == QLatin1String("source")) {
      attr.source = ParseRectLTRB(v);
    } else if (key == QLatin1String("dest")) {
      attr.dest = ParseRectLTRB(v);
    } else if (key == QLatin1String("corner")) {
      attr.corner = ParseMargins(v);
    }
  }
  if (attr.source && (attr.source->width() <= 0 || attr.source->height() <= 0)) attr.source.reset();
  if (attr.dest && (attr.dest->width() <= 0 || attr.dest->height() <= 0)) attr.dest.reset();
  if (attr.corner && (attr.corner->left() < 0 || attr.corner->top() < 0 ||
                      attr.corner->right() < 0 || attr.corner->bottom() < 0)) {
    attr.corner.reset();
  }
  return attr;
}

}  // namespace orvik::ui
