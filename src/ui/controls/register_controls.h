// The program's own control classes for the layout builder.
#pragma once

#include <QStringList>

namespace orvik::ui {

// Registers the program's controls with the control factory by class name
// ("CDeviceKeyButtonUI", ...), which also makes their layout tags
// ("DeviceKeyButton", ...) known. Call once at start-up, on the UI thread;
// calling again changes nothing.
void RegisterProgramControls();

// The class names RegisterProgramControls registers.
QStringList ProgramControlClassNames();

}  // namespace orvik::ui
