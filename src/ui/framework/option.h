// Options: buttons with a selected state. Options of the same group exclude
// each other (radio buttons, page tabs); an option without a group toggles
// on every click (check boxes).
//
// A group name is resolved within the option's group scope: its nearest
// ancestor container marked as a group scope (every device page is one), or
// the window when it has none. Two pages built from one layout thus keep
// their own "light_direction", "keyset_modifier", ... choices, while the
// options of one group on one page exclude each other. The scope is looked
// up when a choice is made, so an option moved to another container takes
// part in the group there.
#pragma once

#include <QString>

#include "ui/framework/button.h"

namespace orvik::ui {

// A user click raises "click" and then, when the state changed,
// "selectchanged" (wParam = 1 when now selected). In a group a click on the
// selected option changes nothing, and only the option that became selected
// reports; the others of the group are cleared silently. Selecting from
// code reports nothing unless asked.
class COptionUI : public CButtonUI {
  Q_OBJECT
 public:
  explicit COptionUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  bool IsSelected() const { return selected_; }
  // Selecting an option of a group clears the other options of the group in
  // the same group scope. notify = true raises "selectchanged" as a click
  // would.
  virtual void Selected(bool selected, bool notify = false);

  // An empty name takes the option out of its group.
  void SetGroup(const QString& group);
  QString GetGroup() const { return group_; }
  // The nearest group-scope ancestor, or the top of the option's widget tree
  // (the window, or the part of a layout still being built) when none.
  const QWidget* GetGroupScope() const;

  void SetSelectedImage(const QString& image);
  QString GetSelectedImage() const { return selectedImage_; }
  void SetSelectedHotImage(const QString& image);
  QString GetSelectedHotImage() const { return selectedHotImage_; }
  void SetSelectedTextColor(uint32_t argb);
  uint32_t GetSelectedTextColor() const { return selectedTextColor_; }
  void SetSelectedBkColor(uint32_t argb);
  uint32_t GetSelectedBkColor() const { return selectedBkColor_; }

  bool Activate() override;
  void SetManager(CPaintManagerUI* manager) override;
  // Handles "group", "selected", "selectedimage", "selectedhotimage",
  // "selectedtextcolor", "selectedbkcolor"; the rest goes to the button.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  void PaintBkColor(QPainter& painter) override;
  void PaintStatusImage(QPainter& painter) override;
  uint32_t StateTextColor() const override;
  // Without any image or selected colour the option draws an indicator at
  // its left (a dot for group members, a check mark otherwise) and its text
  // beside it.
  bool DrawsIndicator() const;
  void PaintIndicator(QPainter& painter);
  int IndicatorSide() const;
  QRect TextRect() const override;
  void PaintText(QPainter& painter) override;

 private:
  void JoinGroup();
  void LeaveGroup();
  void ClearOthersInGroup();

  bool selected_ = false;
  bool alignFromLayout_ = false;
  QString group_;
  QString selectedImage_;
  QString selectedHotImage_;
  uint32_t selectedTextColor_ = 0;
  uint32_t selectedBkColor_ = 0;
};

// A check box: an option without a group, with the usual check names.
class CCheckBoxUI : public COptionUI {
  Q_OBJECT
 public:
  explicit CCheckBoxUI(QWidget* parent = nullptr);
  QString GetClass() const override;
  void SetCheck(bool checked, bool notify = false) { Selected(checked, notify); }
  bool GetCheck() const { return IsSelected(); }
};

}  // namespace orvik::ui
