#include "ui/framework/controls_registry.h"

#include <functional>
#include <utility>

#include "ui/framework/button.h"
#include "ui/framework/color_palette.h"
#include "ui/framework/combo.h"
#include "ui/framework/control_factory.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/list.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"
#include "ui/framework/slider.h"

namespace orvik::ui {

namespace {

template <typename T>
CControlFactory::CreateFunction Maker() {
  return [] { return static_cast<CControlUI*>(new T()); };
}

const std::vector<std::pair<QString, CControlFactory::CreateFunction>>& Table() {
  static const std::vector<std::pair<QString, CControlFactory::CreateFunction>> table = {
      {QStringLiteral("Label"), Maker<CLabelUI>()},
      {QStringLiteral("Text"), Maker<CTextUI>()},
      {QStringLiteral("Button"), Maker<CButtonUI>()},
      {QStringLiteral("Option"), Maker<COptionUI>()},
      {QStringLiteral("CheckBox"), Maker<CCheckBoxUI>()},
      {QStringLiteral("Edit"), Maker<CEditUI>()},
      {QStringLiteral("RichEdit"), Maker<CRichEditUI>()},
      {QStringLiteral("Slider"), Maker<CSliderUI>()},
      {QStringLiteral("Progress"), Maker<CProgressUI>()},
      {QStringLiteral("Combo"), Maker<CComboUI>()},
      {QStringLiteral("ListLabelElement"), Maker<CListLabelElementUI>()},
      {QStringLiteral("List"), Maker<CListUI>()},
      {QStringLiteral("ListContainerElement"), Maker<CListContainerElementUI>()},
      {QStringLiteral("ColorPalette"), Maker<CColorPaletteUI>()},
  };
  return table;
}

}  // namespace

QStringList FrameworkControlTags() {
  QStringList tags;
  for (const auto& [tag, make] : Table()) tags << tag;
  return tags;
}

void RegisterFrameworkControls() {
  CControlFactory& factory = CControlFactory::GetInstance();
  for (const auto& [tag, make] : Table()) factory.RegistControl(tag, make);
}

}  // namespace orvik::ui
