#include "ui/app/notify_router.h"

#include <limits>

namespace orvik::ui {
namespace {

QString Key(const QString& type, const QString& name) { return type + QChar('\n') + name; }

}  // namespace

void NotifyRouter::On(const QString& type, const QString& name, Handler handler) {
  exact_.insert(Key(type, name), std::move(handler));
}

void NotifyRouter::OnPrefix(const QString& type, const QString& prefix, IndexedHandler handler) {
  for (auto& p : prefixed_) {
    if (p.type == type && p.prefix == prefix) {
      p.handler = std::move(handler);
      return;
    }
  }
  prefixed_.push_back({type, prefix, std::move(handler)});
}

int NotifyRouter::IndexAfter(const QString& name, const QString& prefix) {
  if (!name.startsWith(prefix) || name.size() == prefix.size()) return -1;
  long long value = 0;
  for (qsizetype i = prefix.size(); i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (c < QChar('0') || c > QChar('9')) return -1;
    value = value * 10 + (c.unicode() - '0');
    if (value > std::numeric_limits<int>::max()) return -1;
  }
  return static_cast<int>(value);
}

bool NotifyRouter::Route(TNotifyUI& msg) const {
  const QString name = msg.pSender ? msg.pSender->GetName() : QString();
  auto it = exact_.constFind(Key(msg.sType, name));
  if (it != exact_.constEnd()) {
    it.value()(msg);
    return true;
  }
  const Prefixed* best = nullptr;
  int bestIndex = -1;
  for (const auto& p : prefixed_) {
    if (p.type != msg.sType) continue;
    const int index = IndexAfter(name, p.prefix);
    if (index >= 0 && (!best || p.prefix.size() > best->prefix.size())) {
      best = &p;
      bestIndex = index;
    }
  }
  if (!best) return false;
  best->handler(msg, bestIndex);
  return true;
}

}  // namespace orvik::ui
