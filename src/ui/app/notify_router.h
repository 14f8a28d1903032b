// Routes framework notifications to the handlers that devices and panels
// register: by type and control name, or by type and a name prefix followed
// by a decimal number ("key_" + n, "color_option_" + n).
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "ui/framework/control.h"

namespace orvik::ui {

class NotifyRouter {
 public:
  using Handler = std::function<void(TNotifyUI&)>;
  using IndexedHandler = std::function<void(TNotifyUI&, int index)>;

  // One handler per (type, name); a later registration replaces the earlier.
  void On(const QString& type, const QString& name, Handler handler);
  void OnPrefix(const QString& type, const QString& prefix, IndexedHandler handler);

  // Calls the handler for the notification's type and sender name: an exact
  // name first, then the longest matching prefix whose remainder is a
  // decimal number. False when no handler took it.
  bool Route(TNotifyUI& msg) const;

  // The number after prefix in name; -1 when name is not prefix + digits (or
  // the number does not fit an int).
  static int IndexAfter(const QString& name, const QString& prefix);

 private:
  struct Prefixed {
    QString type;
    QString prefix;
    IndexedHandler handler;
  };
  QHash<QString, Handler> exact_;  // key: type + '\n' + name
  std::vector<Prefixed> prefixed_;
};

}  // namespace orvik::ui
