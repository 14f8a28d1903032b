// Layout containers: children in a row or a column, pages of which one is
// shown, and a container filled from its own layout file.
//
// How a row (CHorizontalLayoutUI) shares its width; a column does the same
// with heights:
//   1. Invisible and floating children take no space.
//   2. A child with a fixed width gets it (within its min/max width).
//   3. The rest of the inner width, less paddings and the space between
//      children, is shared equally by the children without a fixed width; a
//      share below a child's minimum or above its maximum is pinned there and
//      the others share what is left. The last flexible child takes the
//      pixels left over by rounding.
//   4. Across the row each child fills the inner height less its top and
//      bottom padding, or keeps its fixed height (then placed by childvalign).
// When the children do not fill the row, childalign places the block.
// Sizes are in 96-DPI units and scaled by the window's DPI.
#pragma once

#include <QString>

#include "ui/framework/control.h"

namespace orvik::ui {

class CVerticalLayoutUI : public CContainerUI {
  Q_OBJECT
 public:
  explicit CVerticalLayoutUI(QWidget* parent = nullptr);
  QString GetClass() const override;
  void DoLayout() override;
};

class CHorizontalLayoutUI : public CContainerUI {
  Q_OBJECT
 public:
  explicit CHorizontalLayoutUI(QWidget* parent = nullptr);
  QString GetClass() const override;
  void DoLayout() override;
};

// Pages stacked on each other; only the selected one is visible. Selecting
// from code raises no notification.
class CTabLayoutUI : public CContainerUI {
  Q_OBJECT
 public:
  explicit CTabLayoutUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  // Removing the selected page selects the page that takes its place (or
  // the new last one).
  void RemoveAll() override;
  void SetAttribute(const QString& name, const QString& value) override;
  void DoInit() override;

  int GetCurSel() const { return curSel_; }  // -1 with no pages
  // False for an index out of range or a control that is not a page here.
  bool SelectItem(int index);
  bool SelectItem(CControlUI* control);

 protected:
  void ItemRemoved(int index) override;

 private:
  void ShowSelected();
  int curSel_ = -1;
  int initialSel_ = 0;
};

// A container whose content comes from its own layout file ("xmlfile").
// The builder fills it with the window's create-control callback; one built
// from code is filled on Init() with the manager's callback.
class CChildLayoutUI : public CContainerUI {
  Q_OBJECT
 public:
  explicit CChildLayoutUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  void SetChildLayoutXML(const QString& file) { xmlFile_ = file; }
  QString GetChildLayoutXML() const { return xmlFile_; }
  void SetAttribute(const QString& name, const QString& value) override;
  void DoInit() override;

 private:
  friend class CDialogBuilder;
  QString xmlFile_;
  bool filled_ = false;  // built (or tried) once; a broken file is reported once
};

}  // namespace orvik::ui
