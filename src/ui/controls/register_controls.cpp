#include "ui/controls/register_controls.h"

#include <functional>
#include <utility>
#include <vector>

#include "ui/controls/circle_progress.h"
#include "ui/controls/device_key_button.h"
#include "ui/controls/hand_img_button.h"
#include "ui/controls/list_items.h"
#include "ui/controls/redio_macro_button.h"
#include "ui/controls/select_panel.h"
#include "ui/controls/update_info_list_item.h"
#include "ui/controls/wnd_host.h"
#include "ui/framework/control_factory.h"

namespace orvik::ui {

namespace {

template <typename T>
CControlUI* Make() {
  return new T();
}

const std::vector<std::pair<const char*, CControlFactory::CreateFunction>>& Classes() {
  static const std::vector<std::pair<const char*, CControlFactory::CreateFunction>> classes = {
      {"CCircleProgressUI", &Make<CCircleProgressUI>},
      {"CChartViewUI", &Make<CChartViewUI>},
      {"CWndUI", &Make<CWndUI>},
      {"CSelectPanelUI", &Make<CSelectPanelUI>},
      {"CDeviceKeyButtonUI", &Make<CDeviceKeyButtonUI>},
      {"CCloudShareListItemUI", &Make<CCloudShareListItemUI>},
      {"CComboEditContainerElementUI", &Make<CComboEditContainerElementUI>},
      {"CHandImgButtonUI", &Make<CHandImgButtonUI>},
      {"CHandImgSelectButtonUI", &Make<CHandImgSelectButtonUI>},
      {"CRedioMacroButtonUI", &Make<CRedioMacroButtonUI>},
      {"CUpdateInfoListItemUI", &Make<CUpdateInfoListItemUI>},
  };
  return classes;
}

}  // namespace

void RegisterProgramControls() {
  CControlFactory& factory = CControlFactory::GetInstance();
  for (const auto& [name, create] : Classes()) factory.RegistControl(QString::fromLatin1(name), create);
}

QStringList ProgramControlClassNames() {
  QStringList names;
  for (const auto& entry : Classes()) names << QString::fromLatin1(entry.first);
  return names;
}

}  // namespace orvik::ui
