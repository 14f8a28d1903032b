// Parsing of layout attribute values. Every parser accepts any input: a
// value it cannot read gives the fallback (or an empty result), never a
// crash, so a broken skin only looks wrong.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvik::ui {

// "#AARRGGBB", "#RRGGBB", "0xAARRGGBB" or a plain decimal/hex number.
// #RRGGBB gets alpha FF.
std::optional<uint32_t> ParseColor(const QString& value);
// "true"/"false" (also "1"/"0", any case); fallback otherwise.
bool ParseBool(const QString& value, bool fallback = false);
std::optional<int> ParseInt(const QString& value);
// "a,b,c,d": up to four integers; missing ones are 0. nullopt when any part
// is not a number.
std::optional<std::vector<int>> ParseIntList(const QString& value, int count);
// "l,t,r,b" as margins or as a rectangle with corners (l,t) and (r,b).
std::optional<QMargins> ParseMargins(const QString& value);
std::optional<QRect> ParseRectLTRB(const QString& value);
// "w,h".
std::optional<QSize> ParseSize(const QString& value);
// "left|center|right|top|vcenter|bottom|wrap": alignment plus the wrap flag.
// Horizontal defaults to left and vertical to vcenter when not given.
std::pair<Qt::Alignment, bool> ParseAlign(const QString& value);

// 'name="value" name2=\'value2\'' lists, as in <Default value=...>.
std::vector<std::pair<QString, QString>> ParseAttributeList(const QString& list);

// An image attribute: a plain path, or a list with file, source, dest and
// corner (all rectangles in 96-DPI units of the image / the control).
struct ImageAttr {
  QString file;
  std::optional<QRect> source;     // part of the image to draw
  std::optional<QRect> dest;       // where in the control; whole control when unset
  std::optional<QMargins> corner;  // nine-patch corners that keep their size
};
ImageAttr ParseImageAttr(const QString& value);

}  // namespace orvik::ui
