// The device bar's and the device pages' panel classes for the layout
// builder.
#pragma once

#include <QString>
#include <QStringList>

namespace orvik::ui {

class CControlUI;

// Registers "CDeviceOptionUI", "CMpDevicePowerUI", "CKeySetControlUI",
// "CLightControlUI" and "CDeviceProfileUI" with the control factory, which
// also makes their layout tags ("DeviceOption", "MpDevicePower",
// "KeySetControl", "LightControl", "DeviceProfile") known, so the roots of
// "DeviceOption.xml" and "MpDevicePower.xml" build as these classes. Call once at start-up, on the
// UI thread; calling again changes nothing.
void RegisterPanelControls();

// The class names RegisterPanelControls registers.
QStringList PanelControlClassNames();

// The content of a panel: for the tags "KeySetControlUI",
// "LightSetControlUI" and "DeviceProfileUI" a child layout that the builder
// fills from "XML/CustomControlXML/KeySetControl.xml", "LightControl.xml" or
// "DeviceProfile.xml" with the
// same create-control callback; null for any other tag. For the windows'
// create-control callbacks.
CControlUI* CreatePanelContent(const QString& tag);

}  // namespace orvik::ui
