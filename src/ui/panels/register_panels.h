// The device bar's control classes for the layout builder.
#pragma once

#include <QStringList>

namespace orvik::ui {

// Registers "CDeviceOptionUI" and "CMpDevicePowerUI" with the control
// factory, which also makes their layout tags ("DeviceOption",
// "MpDevicePower") known, so the roots of "DeviceOption.xml" and
// "MpDevicePower.xml" build as these classes. Call once at start-up, on the
// UI thread; calling again changes nothing.
void RegisterPanelControls();

// The class names RegisterPanelControls registers.
QStringList PanelControlClassNames();

}  // namespace orvik::ui
