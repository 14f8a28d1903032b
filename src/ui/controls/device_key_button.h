// The on-screen key of a device page: a button that also shows the key's
// LED (its light image tinted in the live colour and level) and a mark when
// the key has an assignment. The select panel it sits in marks it when a
// drag selection covers it.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>

#include "ui/framework/button.h"

namespace orvik::ui {

class CDeviceKeyButtonUI : public CButtonUI {
  Q_OBJECT
 public:
  explicit CDeviceKeyButtonUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "DeviceKeyButton"

  // colour is R | G << 8 | B << 16 (the device pages' LED colour); opacity
  // is the LED level, 0..255 (larger values count as 255). The light is
  // drawn at the next paint while shown is set. With repaint false the key
  // is not scheduled for painting: a page that lights all its keys at once
  // repaints their panel once instead. Returns true when anything changed.
  bool SetLight(uint32_t colour, uint32_t opacity, bool shown, bool repaint = true);
  uint32_t GetLightColour() const { return lightColour_; }
  uint32_t GetLightOpacity() const { return lightOpacity_; }
  bool IsLightShown() const { return lightShown_; }

  void SetLightImage(const QString& image);
  QString GetLightImage() const { return lightImage_; }
  void SetKeySetImage(const QString& image);
  QString GetKeySetImage() const { return keySetImage_; }
  // Hidden (the default) until the key has an assignment to show.
  void SetKeySetHidden(bool hidden);
  bool IsKeySetHidden() const { return keySetHidden_; }

  // 1 when the last drag selection of the panel covered the key.
  void SetSelectionMark(int mark) { selectionMark_ = mark; }
  int GetSelectionMark() const { return selectionMark_; }

  // Draws the key as its paint event does, with the painter's origin at the
  // key's top left corner (the panel's painter draws all its keys so), for
  // a device of that pixel ratio.
  void PaintKey(QPainter& painter, qreal pixelRatio);

  // "lightimage", "keysetimage"; "gmnametextcolor" is accepted and unused;
  // the rest goes to the button.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  // The key (background, status image), its light, the assignment mark,
  // then its legend and border. A page shows its keys' lights at 20 frames
  // a second: what does not change with the light (the key below it, its
  // mark, legend and border above it) is drawn once and reused until the
  // key's look changes.
  void paintEvent(QPaintEvent* event) override;
  void OnAssetsChanged() override;

 private:
  struct CacheKey {
    QSize size;
    qreal ratio = 1;
    uint32_t state = 0;
    bool enabled = true;
    bool mark = false;  // the assignment mark shows
    QString text;
    uint32_t colours[3] = {};  // background, border, text
    bool operator==(const CacheKey&) const = default;
  };
  void PaintLight(QPainter& painter);
  const QImage* LitCap();
  void RebuildCache(const CacheKey& key);

  CacheKey cacheKey_;
  bool cacheValid_ = false;
  QImage under_;      // backdrop, background and status image
  size_t underHash_ = 0;
  QImage over_;       // assignment mark, fore image, legend and border
  QImage lightMask_;  // the light image's shape at the key's size (shared by
                      // every key of that size); null: none
  QColor backdrop_;

  QString lightImage_;
  QString keySetImage_;
  uint32_t lightColour_ = 0x000000FF;
  uint32_t lightOpacity_ = 200;
  bool lightShown_ = false;
  bool keySetHidden_ = true;
  int selectionMark_ = 0;
};

}  // namespace orvik::ui
