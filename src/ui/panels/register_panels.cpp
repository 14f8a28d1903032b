/*
 * Gives the layout builder its panel classes. One table of class names and creators serves both
 * RegisterPanelControls, which hands each pair to the control factory, and PanelControlClassNames,
 * so the two lists cannot differ. CreatePanelContent maps a content tag to a child layout filled
 * from that panel's XML file.
 */
#include "ui/panels/register_panels.h"

#include <utility>
#include <vector>

#include "ui/framework/control_factory.h"
#include "ui/framework/containers.h"
#include "ui/panels/device_option.h"
#include "ui/panels/device_profile.h"
#include "ui/panels/key_set_control.h"
#include "ui/panels/light_control.h"
#include "ui/panels/macro_control.h"
#include "ui/panels/mp_device_power.h"

namespace orvik::ui {

namespace {

// Each entry's creator: a new panel of type T with no parent, returned through its CControlUI
// base.
template <typename T>
CControlUI* Make() {
  return new T();
}

const std::vector<std::pair<const char*, CControlFactory::CreateFunction>>& Classes() {
  // Built on the first call and kept for the program's life; this order is the order
  // PanelControlClassNames returns.
  static const std::vector<std::pair<const char*, CControlFactory::CreateFunction>> classes = {
      {"CDeviceOptionUI", &Make<CDeviceOptionUI>},
      {"CMpDevicePowerUI", &Make<CMpDevicePowerUI>},
      {"CKeySetControlUI", &Make<CKeySetControlUI>},
      {"CLightControlUI", &Make<CLightControlUI>},
      {"CDeviceProfileUI", &Make<CDeviceProfileUI>},
      {"CMacroControlUI", &Make<CMacroControlUI>},
  };
  return classes;
}

}  // namespace

void RegisterPanelControls() {
  CControlFactory& factory = CControlFactory::GetInstance();
  for (const auto& [name, create] : Classes())
    factory.RegistControl(QString::fromLatin1(name), create);
}

QStringList PanelControlClassNames() {
  QStringList names;
  for (const auto& entry : Classes()) names << QString::fromLatin1(entry.first);
  return names;
}

CControlUI* CreatePanelContent(const QString& tag) {
  static const std::pair<const char*, const char*> kContents[] = {
      {"KeySetControlUI", kKeySetLayoutFile},
      {"LightSetControlUI", kLightLayoutFile},
      {"DeviceProfileUI", kDeviceProfileLayoutFile},
      {"MacroSetControlUI", kMacroLayoutFile},
  };
  for (const auto& [name, file] : kContents) {
    // Tags compare regardless of case, so "macrosetcontrolui" also gets kMacroLayoutFile; a tag
    // matching no entry falls through to null.
    if (tag.compare(QLatin1String(name), Qt::CaseInsensitive) != 0) continue;
    auto* content = new CChildLayoutUI();
    content->SetChildLayoutXML(QString::fromLatin1(file));
    return content;
  }
  return nullptr;
}

}  // namespace orvik::ui
