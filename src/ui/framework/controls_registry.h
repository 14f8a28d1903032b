// RegisterFrameworkControls() is declared in control_factory.h; this header
// lists the tags it registers, for code that wants to know them.
#pragma once

#include <QStringList>

namespace orvik::ui {

// The layout tags of the framework's own controls.
QStringList FrameworkControlTags();

}  // namespace orvik::ui
