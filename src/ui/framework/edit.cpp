#include "ui/framework/edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextCursor>
#include <climits>

#include "ui/framework/attributes.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

namespace {

// A focus change that a pop-up causes (a menu, a drop-down list) is only a
// loan: the focus comes back when the pop-up closes.
bool IsRealFocusChange(const QEvent* event) {
  return static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
}

// The window itself was activated or deactivated (also while it closes and
// is torn down): report from the event loop, when the window is either
// still there to handle it or gone together with the notification.
bool IsWindowFocusChange(const QEvent* event) {
  return static_cast<const QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason;
}

// Palette for an inner Qt editor: no background of its own (the control
// paints it), the control's text colours.
QPalette EditorPalette(const QPalette& base, uint32_t text, uint32_t disabledText) {
  QPalette pal = base;
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Window, Qt::transparent);
  if (text != 0) {
    pal.setColor(QPalette::Active, QPalette::Text, QColor::fromRgba(text));
    pal.setColor(QPalette::Inactive, QPalette::Text, QColor::fromRgba(text));
  }
  if (disabledText != 0) {
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(disabledText));
  }
  return pal;
}

}  // namespace

// ---------------------------------------------------------------- CEditUI

CEditUI::CEditUI(QWidget* parent) : CLabelUI(parent), edit_(new QLineEdit(this)) {
  edit_->setFrame(false);
  edit_->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(edit_);
  setCursor(Qt::IBeamCursor);
  connect(edit_, &QLineEdit::textEdited, this,
          [this](const QString&) { Notify(QStringLiteral("textchanged")); });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    ApplyBounds();
    Notify(QStringLiteral("return"));
  });
  ApplyLook();
}

QString CEditUI::GetClass() const {
  return QStringLiteral("Edit");
}

void CEditUI::SetText(const QString& text) {
  CLabelUI::SetText(text);
  if (edit_->text() != text) edit_->setText(text);
}

QString CEditUI::GetText() const {
  return edit_->text();
}

void CEditUI::SetNumberOnly(bool on) {
  numberOnly_ = on;
  if (on) {
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    edit_->setValidator(new QRegularExpressionValidator(digits, edit_));
  } else {
    edit_->setValidator(nullptr);
  }
}

void CEditUI::SetMaxChar(int count) {
  edit_->setMaxLength(count > 0 ? count : 32767);
}

int CEditUI::GetMaxChar() const {
  return edit_->maxLength();
}

void CEditUI::SetMinValue(int value) {
  minValue_ = value;
}

void CEditUI::SetMaxValue(int value) {
  maxValue_ = value;
}

void CEditUI::SetReadOnly(bool on) {
  edit_->setReadOnly(on);
}

bool CEditUI::IsReadOnly() const {
  return edit_->isReadOnly();
}

void CEditUI::SetPasswordMode(bool on) {
  edit_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

bool CEditUI::IsPasswordMode() const {
  return edit_->echoMode() == QLineEdit::Password;
}

void CEditUI::SetTipValue(const QString& tip) {
  edit_->setPlaceholderText(tip);
}

QString CEditUI::GetTipValue() const {
  return edit_->placeholderText();
}

void CEditUI::SetSel(int start, int end) {
  const int length = static_cast<int>(edit_->text().size());
  if (start < 0) {
    edit_->deselect();
    edit_->setCursorPosition(length);
    return;
  }
  start = qMin(start, length);
  end = end < 0 ? length : qBound(start, end, length);
  edit_->setSelection(start, end - start);
}

void CEditUI::SetReplaceSel(const QString& text) {
  edit_->insert(text);
}

void CEditUI::ApplyBounds() {
  if (!minValue_ && !maxValue_) return;
  const QString text = edit_->text().trimmed();
  if (text.isEmpty()) return;
  bool ok = false;
  qlonglong value = text.toLongLong(&ok);
  if (!ok) {
    // A run of digits too long for 64 bits is beyond any bound.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch()) return;
    value = text.startsWith(QLatin1Char('-')) ? LLONG_MIN : LLONG_MAX;
  }
  qlonglong bounded = value;
  if (minValue_ && bounded < *minValue_) bounded = *minValue_;
  if (maxValue_ && bounded > *maxValue_) bounded = *maxValue_;
  if (bounded != value) edit_->setText(QString::number(bounded));
}

void CEditUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("numberonly")) {
    SetNumberOnly(ParseBool(value));
  } else if (name == QLatin1String("maxchar")) {
    if (auto n = ParseInt(value)) SetMaxChar(*n);
  } else if (name == QLatin1String("minvalue")) {
    if (auto n = ParseInt(value)) SetMinValue(*n);
  } else if (name == QLatin1String("maxvalue")) {
    if (auto n = ParseInt(value)) SetMaxValue(*n);
  } else if (name == QLatin1String("readonly")) {
    SetReadOnly(ParseBool(value));
  } else if (name == QLatin1String("password")) {
    SetPasswordMode(ParseBool(value));
  } else if (name == QLatin1String("tipvalue")) {
    SetTipValue(value);
  } else {
    CLabelUI::SetAttribute(name, value);
    ApplyLook();
  }
}

EditorLook CEditUI::CurrentLook() const {
  return {textColor_, disabledTextColor_, static_cast<int>(textAlign_), TextRect()};
}

void CEditUI::ApplyLook() {
  look_ = CurrentLook();
  const QPalette pal = EditorPalette(edit_->palette(), textColor_, disabledTextColor_);
  if (pal != edit_->palette()) edit_->setPalette(pal);
  if (edit_->alignment() != (textAlign_ & Qt::AlignHorizontal_Mask) && textAlign_ != 0) {
    edit_->setAlignment((textAlign_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
  }
  const QRect r = TextRect();
  if (edit_->geometry() != r) edit_->setGeometry(r);
}

void CEditUI::OnAssetsChanged() {
  CLabelUI::OnAssetsChanged();
  edit_->setFont(GetControlFont());
  ApplyLook();
}

void CEditUI::NotifyFocus(const QString& type, const QEvent* event) {
  if (manager_ != nullptr) manager_->SendNotify(this, type, 0, 0, IsWindowFocusChange(event));
}

bool CEditUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::FocusIn && IsRealFocusChange(event)) {
      NotifyFocus(QStringLiteral("setfocus"), event);
    } else if (event->type() == QEvent::FocusOut && IsRealFocusChange(event)) {
      ApplyBounds();
      NotifyFocus(QStringLiteral("killfocus"), event);
    }
  }
  return CLabelUI::eventFilter(watched, event);
}

void CEditUI::resizeEvent(QResizeEvent* event) {
  CLabelUI::resizeEvent(event);
  ApplyLook();
}

void CEditUI::changeEvent(QEvent* event) {
  CLabelUI::changeEvent(event);
  if (event->type() == QEvent::FontChange) edit_->setFont(font());
}

// The inner editor draws the text; the control's own pass only keeps the
// editor in step with colours and alignment set from code.
void CEditUI::PaintText(QPainter&) {
  if (!(CurrentLook() == look_)) ApplyLook();
}

// ------------------------------------------------------------ CRichEditUI

CRichEditUI::CRichEditUI(QWidget* parent) : CLabelUI(parent), edit_(new QPlainTextEdit(this)) {
  edit_->setFrameShape(QFrame::NoFrame);
  edit_->installEventFilter(this);
  edit_->setTabChangesFocus(true);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(edit_);
  textAlign_ = Qt::AlignLeft | Qt::AlignTop;
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] { OnContentsChanged(); });
  ApplyLook();
}

QString CRichEditUI::GetClass() const {
  return QStringLiteral("RichEdit");
}

void CRichEditUI::SetText(const QString& text) {
  CLabelUI::SetText(text);
  settingText_ = true;
  edit_->setPlainText(maxChar_ > 0 ? text.left(maxChar_) : text);
  settingText_ = false;
}

QString CRichEditUI::GetText() const {
  return edit_->toPlainText();
}

void CRichEditUI::SetReadOnly(bool on) {
  edit_->setReadOnly(on);
}

bool CRichEditUI::IsReadOnly() const {
  return edit_->isReadOnly();
}

void CRichEditUI::SetMaxChar(int count) {
  maxChar_ = count > 0 ? count : 0;
  if (maxChar_ > 0 && edit_->toPlainText().size() > maxChar_) {
    SetText(edit_->toPlainText().left(maxChar_));
  }
}

void CRichEditUI::SetTipValue(const QString& tip) {
  edit_->setPlaceholderText(tip);
}

QString CRichEditUI::GetTipValue() const {
  return edit_->placeholderText();
}

void CRichEditUI::SetSel(int start, int end) {
  QTextCursor cursor(edit_->document());
  const int length = static_cast<int>(edit_->toPlainText().size());
  if (start < 0) {
    cursor.setPosition(length);
  } else {
    start = qMin(start, length);
    end = end < 0 ? length : qBound(start, end, length);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
  }
  edit_->setTextCursor(cursor);
}

void CRichEditUI::OnContentsChanged() {
  if (settingText_) return;
  const int length = static_cast<int>(edit_->toPlainText().size());
  if (maxChar_ > 0 && length > maxChar_) {
    // Take back what went beyond the limit, at the caret where it was typed.
    settingText_ = true;
    QTextCursor cursor = edit_->textCursor();
    const int excess = length - maxChar_;
    const int caret = cursor.position();
    const int from = qMax(0, caret - excess);
    cursor.setPosition(from);
    cursor.setPosition(qMin(length, from + excess), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (edit_->toPlainText().size() > maxChar_) {
      edit_->setPlainText(edit_->toPlainText().left(maxChar_));
      edit_->moveCursor(QTextCursor::End);
    }
    settingText_ = false;
  }
  Notify(QStringLiteral("textchanged"));
}

void CRichEditUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("readonly")) {
    SetReadOnly(ParseBool(value));
  } else if (name == QLatin1String("maxchar")) {
    if (auto n = ParseInt(value)) SetMaxChar(*n);
  } else if (name == QLatin1String("wantreturn")) {
    SetWantReturn(ParseBool(value, true));
  } else if (name == QLatin1String("tipvalue")) {
    SetTipValue(value);
  } else if (name == QLatin1String("vscrollbar")) {
    edit_->setVerticalScrollBarPolicy(ParseBool(value) ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOff);
  } else {
    CLabelUI::SetAttribute(name, value);
    ApplyLook();
  }
}

EditorLook CRichEditUI::CurrentLook() const {
  return {textColor_, disabledTextColor_, static_cast<int>(textAlign_), TextRect()};
}

void CRichEditUI::ApplyLook() {
  look_ = CurrentLook();
  const QPalette pal = EditorPalette(edit_->palette(), textColor_, disabledTextColor_);
  if (pal != edit_->palette()) edit_->setPalette(pal);
  const QRect r = TextRect();
  if (edit_->geometry() != r) edit_->setGeometry(r);
}

void CRichEditUI::OnAssetsChanged() {
  CLabelUI::OnAssetsChanged();
  edit_->setFont(GetControlFont());
  ApplyLook();
}

void CRichEditUI::NotifyFocus(const QString& type, const QEvent* event) {
  if (manager_ != nullptr) manager_->SendNotify(this, type, 0, 0, IsWindowFocusChange(event));
}

bool CRichEditUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::FocusIn && IsRealFocusChange(event)) {
      NotifyFocus(QStringLiteral("setfocus"), event);
    } else if (event->type() == QEvent::FocusOut && IsRealFocusChange(event)) {
      NotifyFocus(QStringLiteral("killfocus"), event);
    } else if (event->type() == QEvent::KeyPress && !wantReturn_) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Notify(QStringLiteral("return"));
        return true;
      }
    }
  }
  return CLabelUI::eventFilter(watched, event);
}

void CRichEditUI::resizeEvent(QResizeEvent* event) {
  CLabelUI::resizeEvent(event);
  ApplyLook();
}

void CRichEditUI::changeEvent(QEvent* event) {
  CLabelUI::changeEvent(event);
  if (event->type() == QEvent::FontChange) edit_->setFont(font());
}

void CRichEditUI::PaintText(QPainter&) {
  if (!(CurrentLook() == look_)) ApplyLook();
}

}  // namespace orvik::ui
