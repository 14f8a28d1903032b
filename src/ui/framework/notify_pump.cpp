#include "ui/framework/notify_pump.h"

namespace orvik::ui {

bool CNotifyPump::AddVirtualWnd(const QString& name, CNotifyPump* pump) {
  if (name.isEmpty() || pump == nullptr || pump == this) return false;
  return virtualWnds_.emplace(name, pump).second;
}

bool CNotifyPump::RemoveVirtualWnd(const QString& name) {
  return virtualWnds_.erase(name) > 0;
}

CNotifyPump* CNotifyPump::GetVirtualWnd(const QString& name) const {
  auto it = virtualWnds_.find(name);
  return it == virtualWnds_.end() ? nullptr : it->second;
}

bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
  if (!msg.sVirtualWnd.isEmpty()) {
    if (CNotifyPump* pump = GetVirtualWnd(msg.sVirtualWnd); pump && pump->HandleNotify(msg)) {
      return true;
    }
  }
  return HandleNotify(msg);
}

}  // namespace orvik::ui
