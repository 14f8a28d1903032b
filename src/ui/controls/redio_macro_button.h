// A button whose pulse image breathes while a macro is being recorded: its
// opacity falls from 255 to 80 in steps of 20 and rises back, one step every
// 50 ms while pulsing is on.
#pragma once

#include <QString>
#include <cstdint>

#include "ui/framework/button.h"

class QTimer;

namespace orvik::ui {

class CRedioMacroButtonUI : public CButtonUI {
  Q_OBJECT
 public:
  static constexpr uint32_t kPulseTimerId = 100;
  static constexpr int kPulseIntervalMs = 50;

  explicit CRedioMacroButtonUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "RedioMacroButton"

  void SetPulseImage(const QString& image);
  QString GetPulseImage() const { return pulseImage_; }
  // Starts or stops the pulse. Stopping leaves the image where it is.
  void SetPulsing(bool pulsing);
  bool IsPulsing() const { return pulsing_; }
  int GetPulseOpacity() const { return pulseOpacity_; }
  bool IsPulseRising() const { return rising_; }

  // One tick of timer 100: stops the timer, moves the opacity one step (when
  // there is a pulse image) and arms the timer again while pulsing.
  void OnPulseTimer();

  // "redioimage"; the rest goes to the button.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  // Draws the pulse image at the pulse opacity while it is the fore image.
  void PaintForeImage(QPainter& painter) override;

 private:
  QString PulseForeImage() const;

  QString pulseImage_;
  int pulseOpacity_ = 255;
  bool rising_ = false;
  bool pulsing_ = false;
  QTimer* timer_ = nullptr;
};

}  // namespace orvik::ui
