// Notify pumps: a window can hand the notifications of a part of its layout
// to a separate object (a "virtual window"). A container carries
// virtualwnd="name"; notifications of the controls inside it carry that name
// (TNotifyUI::sVirtualWnd), and the window's pump offers them to the pump
// registered under the name before the window's own Notify sees them.
#pragma once

#include <QString>
#include <map>

#include "ui/framework/control.h"

namespace orvik::ui {

class CNotifyPump {
 public:
  CNotifyPump() = default;
  virtual ~CNotifyPump() = default;
  CNotifyPump(const CNotifyPump&) = delete;
  CNotifyPump& operator=(const CNotifyPump&) = delete;

  // False when the name is empty, pump is null or this pump, or the name is
  // taken. The pump is not owned and must outlive its registration.
  bool AddVirtualWnd(const QString& name, CNotifyPump* pump);
  bool RemoveVirtualWnd(const QString& name);
  CNotifyPump* GetVirtualWnd(const QString& name) const;

  // Offers msg to HandleNotify of the pump registered for its virtual
  // window, then to this pump's own HandleNotify. Returns true once one of
  // them handled it.
  bool NotifyPump(TNotifyUI& msg);

 protected:
  // Returns true when the notification was handled and must go no further.
  virtual bool HandleNotify(TNotifyUI& msg) {
    (void)msg;
    return false;
  }

 private:
  std::map<QString, CNotifyPump*> virtualWnds_;
};

}  // namespace orvik::ui
