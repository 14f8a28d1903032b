/*
 * Keeps a two-way registry between the one observer and its receivers: AddReceiver also records
 * the observer in the receiver, and a receiver's destructor asks every recorded observer to drop
 * it. Both sides key their entries by a counter that only grows, so map order is the order of
 * adding.
 */
#include "ui/windows/skin_observer.h"

#include <vector>

namespace orvik::ui {

ReceiverImpl::~ReceiverImpl() {
  RemoveObserver();
}

int ReceiverImpl::AddObserver(ObserverImpl* observer) {
  // Adding the same observer twice stores it twice, and the returned count includes both.
  observers_[next_++] = observer;
  return static_cast<int>(observers_.size());
}

void ReceiverImpl::RemoveObserver() {
  // The map is cleared before the calls, so a second RemoveObserver finds nothing to undo.
  const auto observers = observers_;
  observers_.clear();
  for (const auto& [number, observer] : observers) {
    if (observer) observer->RemoveReceiver(this);
  }
}

int ReceiverImpl::Receive(const SkinChangedParam&) { return 0; }

int ReceiverImpl::Respond(const SkinChangedParam&, ObserverImpl*) { return 0; }

ObserverImpl& ObserverImpl::Instance() {
  static ObserverImpl observer;
  return observer;
}

void ObserverImpl::AddReceiver(ReceiverImpl* receiver) {
  if (!receiver) return;
  receivers_[next_++] = receiver;
  (void)receiver->AddObserver(this);
}

void ObserverImpl::RemoveReceiver(ReceiverImpl* receiver) {
  for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
    if (it->second == receiver) {
      // Only one entry goes, so a receiver added twice is still held once.
      receivers_.erase(it);
      return;
    }
  }
}

void ObserverImpl::Broadcast(const SkinChangedParam& param) {
  // A receiver may go while it handles the change: walk a copy.
  std::vector<ReceiverImpl*> receivers;
  for (const auto& [number, receiver] : receivers_) receivers.push_back(receiver);
  for (ReceiverImpl* receiver : receivers) {
    SkinChangedParam copy = param;
    (void)receiver->Receive(copy);
  }
}

void ObserverImpl::NotifyAll(const SkinChangedParam& param) {
  std::vector<ReceiverImpl*> receivers;
  for (const auto& [number, receiver] : receivers_) receivers.push_back(receiver);
  for (ReceiverImpl* receiver : receivers) (void)receiver->Respond(param, this);
}

}  // namespace orvik::ui
