// The skin window: a drop-down under the main window's skin button with our
// background pictures, plain colours, a picture of the user's own and the
// default. A choice goes to the main window through ObserverImpl and is
// kept in "main.ini" of the user's data folder, which the main window reads
// at the next start (ReadSkinChoice). The window closes when it loses the
// focus.
#pragma once

#include <QPointer>
#include <QString>
#include <filesystem>
#include <optional>

#include "ui/framework/window_base.h"
#include "ui/windows/skin_observer.h"

namespace orvik::ui {

// The main window's own background, what "skin_reset" brings back.
inline constexpr char kDefaultBackground[] = "common/background.svg";

// "main.ini" in the user's data folder; empty when there is none.
std::filesystem::path SkinRecordPath();
// The choice kept in "main.ini": section "SKINIMAGE", FLAGS "1" with the
// picture in IMAGE, "0" for the default, "2" with a colour (#AARRGGBB) in
// COLOR. Nothing when no choice is kept or it does not read.
std::optional<SkinChangedParam> ReadSkinChoice();
// Keeps the choice; false when "main.ini" could not be written.
bool WriteSkinChoice(const SkinChangedParam& choice, bool isDefault);

class CSkinFrame : public WindowImplBase {
  Q_OBJECT
 public:
  // The window's top right corner goes under anchor's bottom right corner.
  explicit CSkinFrame(CControlUI* anchor);

  QString GetWindowClassName() const override { return QStringLiteral("UISkinFrame"); }
  QString GetSkinFile() override { return QStringLiteral("XML_SKIN"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  // A closed window cannot be shown again: the drop-down goes once closed,
  // and the skin button makes a new one.
  void OnFinalMessage() override { deleteLater(); }

  // Places the window under the anchor.
  void PlaceUnderAnchor();

 private:
  void Choose(const SkinChangedParam& choice, bool keep, bool isDefault);
  void ChooseOwnPicture();

  QPointer<CControlUI> anchor_;
};

}  // namespace orvik::ui
