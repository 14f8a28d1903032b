// What every device page does whatever its kind: the notifications of its
// own controls reach it by type.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include "ui/framework/button.h"
#include "ui/framework/containers.h"
#include "ui/framework/edit.h"
#include "ui/framework/option.h"
#include "ui/framework/slider.h"
#include "ui/pages/device_page.h"

namespace orvik::ui {
namespace {

// A page of no particular kind that writes down what reached it and takes
// everything but the control named "declined".
class RecordingPage : public CDevicePageUI {
 public:
  bool OnPageSelectChanged(const QString& control, int screenWidth, int screenHeight) override {
    return Note(QStringLiteral("select %1 %2x%3").arg(control).arg(screenWidth).arg(screenHeight),
                control);
  }
  bool OnPageValueChanged(const QString& control) override {
    return Note(QStringLiteral("value ") + control, control);
  }
  bool OnPageMoveValueChanged(const QString& control) override {
    return Note(QStringLiteral("move ") + control, control);
  }
  bool OnPageClick(const QString& control) override {
    return Note(QStringLiteral("click ") + control, control);
  }
  bool OnPageKillFocus(const QString& control) override {
    return Note(QStringLiteral("killfocus ") + control, control);
  }

  QStringList calls;

 private:
  bool Note(const QString& call, const QString& control) {
    calls << call;
    return control != QLatin1String("declined");
  }
};

template <typename T>
T* Named(CContainerUI* parent, const char* name, std::map<std::string, CControlUI*>* all = nullptr) {
  auto* control = new T;
  control->SetName(QString::fromLatin1(name));
  EXPECT_TRUE(parent->Add(control)) << name;
  if (all) (*all)[name] = control;
  return control;
}

TEST(DevicePageNotifyTest, EachNotificationOfThePagesOwnControlsReachesItsHandler) {
  RecordingPage page;
  std::map<std::string, CControlUI*> senders;
  Named<COptionUI>(&page, "rate_option", &senders);
  Named<CSliderUI>(&page, "speed_slider", &senders);
  Named<CEditUI>(&page, "dpi_edit", &senders);
  Named<CButtonUI>(&page, "declined", &senders);
  // Controls deep inside the page are its own as well.
  auto* group = Named<CVerticalLayoutUI>(&page, "group");
  Named<CButtonUI>(group, "nested_btn", &senders);
  // A control of the window outside the page.
  CHorizontalLayoutUI outside;
  Named<CButtonUI>(&outside, "outside_btn", &senders);

  struct Case {
    const char* type;
    const char* sender;
    const char* call;  // what reaches the page; null: nothing
    bool taken;
  };
  const Case cases[] = {
      {"selectchanged", "rate_option", "select rate_option 1920x1080", true},
      {"valuechanged", "speed_slider", "value speed_slider", true},
      {"movevaluechanged", "speed_slider", "move speed_slider", true},
      {"click", "nested_btn", "click nested_btn", true},
      {"killfocus", "dpi_edit", "killfocus dpi_edit", true},
      // The page may decline one of its own.
      {"click", "declined", "click declined", false},
      // Types a page does not handle, and controls that are not the page's.
      {"setfocus", "dpi_edit", nullptr, false},
      {"itemselect", "rate_option", nullptr, false},
      {"click", "outside_btn", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.sender);
    page.calls.clear();
    TNotifyUI msg;
    msg.sType = QString::fromLatin1(c.type);
    msg.pSender = senders.at(c.sender);
    EXPECT_EQ(page.OnPageNotify(msg, 1920, 1080), c.taken);
    EXPECT_EQ(page.calls, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
  }
  TNotifyUI none;
  none.sType = QStringLiteral("click");
  EXPECT_FALSE(page.OnPageNotify(none, 1920, 1080));  // no sender
  EXPECT_TRUE(page.calls.isEmpty());
}

TEST(DevicePageNotifyTest, APageWithoutHandlersTakesNothing) {
  CDevicePageUI page;
  Named<CButtonUI>(&page, "some_btn");
  for (const char* type : {"selectchanged", "valuechanged", "movevaluechanged", "click", "killfocus"}) {
    TNotifyUI msg;
    msg.sType = QString::fromLatin1(type);
    msg.pSender = page.GetItemAt(0);
    EXPECT_FALSE(page.OnPageNotify(msg, 1920, 1080)) << type;
  }
}

}  // namespace
}  // namespace orvik::ui
