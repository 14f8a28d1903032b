// An item of the device bar: the device's icon and name, an option that
// selects the device's page (and its power indicator), and the timers that
// drive the device while it is connected.
//
//   1001 (500 ms, once after arrival): the device's first contact, then
//        1000 at 5 ms and, with a battery, 1005 at 5000 ms
//   1000 (50 ms): the live-light frame; repaint of the preview when selected
//        (the device may ask for a longer interval while nobody sees it)
//   1002: a read-back the device asked for
//   1005 (5000 ms): the device's status poll
// Each timer is killed when it fires and armed again only while the
// device's channel is open; 1003 and 1004 are armed by nothing and only
// killed.
#pragma once

#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>

#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "ui/framework/containers.h"

namespace orvik::ui {

class COptionUI;
class CLabelUI;

// What the bar item needs of its device. Called on the UI thread only, from
// OnTimer. The Request* operations only ask the device's driver, whose
// worker does the work.
class BarItemDevice {
 public:
  virtual ~BarItemDevice() = default;
  virtual void RequestConnect() = 0;  // the first contact
  virtual void RenderFrame() = 0;
  virtual void RequestSync() = 0;  // a read-back
  virtual void RequestPowerPoll() = 0;
  virtual bool IsChannelOpen() const = 0;
  virtual int GetPowerLevel() const = 0;
  virtual int GetRepaintEveryFrame() const = 0;
  virtual CControlUI* GetSelectPanel() const = 0;
  // Milliseconds until the next live-light frame: 50, or longer while the
  // frame reaches nothing (a device whose frame is only shown on screen,
  // with its page hidden); 0 for none until the device arms the frame
  // timer itself (its frame stands still meanwhile).
  virtual uint32_t FrameIntervalMs() const { return 50; }
};


class CDeviceOptionUI : public CHorizontalLayoutUI {
  Q_OBJECT
 public:
  explicit CDeviceOptionUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "DeviceOption"

  // Chooses the icon set ("common/device_ico/<prefix>_device_*.png") and the
  // name text id "<prefix>_device_name_text".
  void SetKindAndSubtype(hid::DeviceKind kind, int subtype);
  hid::DeviceKind GetKind() const { return kind_; }
  int GetSubtype() const { return subtype_; }
  // The icon prefix of a kind and subtype ("kb", "ms", "hard_mp", ...);
  // empty when the icons stay as they are (mouse pad with another subtype).
  static QString IconPrefix(hid::DeviceKind kind, int subtype);

  // The "device_select" option selects page index of the tab layout.
  void BindPage(const QString& tabLayoutName, int index);
  void SetPowerBinding(const QString& powerSwitchName, int index);  // index -1: none
  QString GetPowerSwitchName() const { return powerSwitch_; }
  int GetPowerIndex() const { return powerIndex_; }
  QString GetPageLayoutName() const;
  int GetPageIndex() const;
  void SetSelectGroup(const QString& group);
  void SetNameText(const QString& textId);

  void SetDevice(BarItemDevice* device) { device_ = device; }
  BarItemDevice* GetDevice() const { return device_; }

  void ShowItem(bool visible);
  bool IsItemVisible() const { return visible_; }
  // Sets the selector's state without a notification.
  void Select(bool selected);
  bool IsSelected() const;
  // The option that switches the selector to the synchro image pair.
  void ShowSynchro(bool shown);
  void SetSynchro(bool on);
  bool IsSynchro() const;

  // The selector option itself (its "selectchanged" reaches the window).
  COptionUI* Selector() const { return select_; }
  // Current icon paths: synchro selected, synchro normal, selected, normal.
  QString IconPath(int which) const;

  // Arms (or restarts) a timer of this item; any thread may call it. Does
  // nothing while the item is in no window.
  void StartTimer(uint32_t id, uint32_t elapseMs);
  void StopTimer(uint32_t id);       // UI thread
  bool HasTimer(uint32_t id) const;  // UI thread
  // A timer of this item fired (the window routes "timer" notifications
  // whose sender is a bar item here). Ids other than 1000..1005 are left
  // alone; without a device, or with an id no step uses, the timer is only
  // killed.
  void OnTimer(uint32_t id);

  // Handles "iconpos" ("l,t,r,b", 96-DPI units inside "device_select":
  // where the icon is drawn; unset = the whole option); the rest goes to the
  // layout.
  void SetAttribute(const QString& name, const QString& value) override;
  void SetManager(CPaintManagerUI* manager) override;
  void DoInit() override;

 protected:
  // The container's own ShowItem(control) stays reachable beside
  // ShowItem(bool) above.
  using CHorizontalLayoutUI::ShowItem;

 private:
  void FindParts();
  void ApplyIcons();
  QString IconImage(const QString& path) const;

  // StartTimer may run on another thread; the manager is read from there.
  std::atomic<CPaintManagerUI*> timerManager_{nullptr};
  QRect iconPos_;

  COptionUI* synchro_ = nullptr;
  COptionUI* select_ = nullptr;
  CLabelUI* name_ = nullptr;
  BarItemDevice* device_ = nullptr;
  QString icons_[4];
  QString powerSwitch_;
  int powerIndex_ = -1;
  hid::DeviceKind kind_ = hid::DeviceKind::None;
  int subtype_ = 0;
  bool visible_ = true;
};

}  // namespace orvik::ui
