// The lighting panel of a device page: effect, brightness, speed, direction,
// multi-colour and single colour, and on the keyboard the colour preset,
// the custom-lighting group and the painting brush. The panel shows a
// lighting record and offers, per effect, the groups of controls the rules
// of devices/light_panel_layout.h give; each change the user makes goes to
// the page (LightPanelHost) as the record with that one field changed.
// Built for the layout tag "LightControl"; its content is the sub-layout
// "XML/CustomControlXML/LightControl.xml" (tag "LightSetControlUI").
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hid/supported_devices.h"
#include "settings/profile_records.h"
#include "ui/framework/containers.h"

namespace orvik::ui {

class CComboUI;
class CColorPaletteUI;
class CEditUI;
class COptionUI;
class CSliderUI;
struct TNotifyUI;

inline constexpr char kLightLayoutFile[] = "XML/CustomControlXML/LightControl.xml";

// What the panel asks of the page whose lighting it edits.
class LightPanelHost {
 public:
  virtual ~LightPanelHost() = default;
  // The device's lighting record as it holds it now.
  virtual settings::LightInfoRecord CurrentLightInfo() const = 0;
  // The record with the user's change: stored, saved, shown and sent.
  virtual void ChangeLightInfo(const settings::LightInfoRecord& record) = 0;
  // Keyboard only: the custom-lighting group chosen, and the brush (lit or
  // off) painted over every key.
  virtual void SelectCustomGroup(int group) = 0;
  virtual void FillCustom(bool on) = 0;
};

class CLightControlUI : public CHorizontalLayoutUI {
  Q_OBJECT
 public:
  explicit CLightControlUI(QWidget* parent = nullptr);
  ~CLightControlUI() override;
  QString GetClass() const override;  // "LightControl"

  void SetHost(LightPanelHost* host) { host_ = host; }
  void SetDeviceKind(hid::DeviceKind kind) { kind_ = kind; }
  hid::DeviceKind GetDeviceKind() const { return kind_; }

  // The effect list: one item per name (a language text id), shown only
  // when its flag is set; the sliders' maxima.
  void FillModes(const std::vector<std::string>& names, const std::vector<uint8_t>& visible,
                 int brightnessMax, int speedMax);
  int ModeCount() const;
  // Shows a lighting record: effect (and its layout), sliders, colour,
  // multi-colour, direction, preset and custom group.
  void ShowLighting(const settings::LightInfoRecord& record);

  void SelectMode(int mode);  // also applies the effect's layout
  int GetMode() const;
  void SelectCustomGroup(int index);
  int GetCustomGroup() const;
  void SelectColourPreset(int index);
  int GetColourPreset() const;
  void SetBrightness(int value);
  int GetBrightness() const;
  void SetSpeed(int value);
  int GetSpeed() const;
  // The palette colour as 0xFFRRGGBB; also the colour button's background.
  void SetPaletteColour(uint32_t argb);
  uint32_t GetPaletteColour() const;
  void SetMultiColour(bool on);
  bool GetMultiColour() const;
  // 1: "deng_FXL_check", 0: "deng_FXR_check".
  void SetDirection(int fx);
  int GetDirection() const;
  void SetColourEdits(uint8_t red, uint8_t green, uint8_t blue);
  QString GetEditText(int channel) const;  // 0 red, 1 green, 2 blue
  // The background colour of "color_option_" + n; 0 when there is none.
  uint32_t GetSwatchColour(int n) const;
  // Whether more than one device is connected: the same-mode button may
  // show in the effects that all devices share.
  void SetSameModeOffered(bool offered);
  // The effect's layout again (after a change of the offer or the kind).
  void ApplyModeLayout();

  // A notification of one of the panel's controls; true when taken.
  bool OnNotify(TNotifyUI& msg);

 private:
  CControlUI* Find(const char* name) const;
  template <typename T>
  T* FindAs(const char* name) const;
  // Steps 1-3 of a change: the host's record with one field replaced.
  void Change(const std::function<void(settings::LightInfoRecord&)>& edit);
  void ShowColour(uint8_t red, uint8_t green, uint8_t blue);

  LightPanelHost* host_ = nullptr;
  hid::DeviceKind kind_ = hid::DeviceKind::Keyboard;
  bool sameOffered_ = false;
};

}  // namespace orvik::ui
