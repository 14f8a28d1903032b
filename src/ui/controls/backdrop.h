// Controls redrawn many times a second (the lit keys of a device page and the
// panel holding them) paint what lies beneath them themselves when that is
// a plain colour, so their ancestors need not be repainted with them.
#pragma once

#include <QColor>

class QWidget;

namespace orvik::ui {

// The background colour of the nearest ancestor that paints one, when that
// colour is opaque and no image lies over it; invalid otherwise.
QColor OpaqueBackdrop(const QWidget* widget);

}  // namespace orvik::ui
