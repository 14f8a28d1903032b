// How a change of the main window's background travels: the skin window
// broadcasts a SkinChangedParam through the one ObserverImpl of the
// process; every registered receiver (the main window) gets its own copy.
#pragma once

#include <QString>
#include <cstdint>
#include <map>

namespace orvik::ui {

struct SkinChangedParam {
  bool useColour = false;  // true: colour; false: image
  uint32_t colour = 0;     // ARGB
  QString image;           // skin-relative or absolute path
};

class ObserverImpl;

class ReceiverImpl {
 public:
  virtual ~ReceiverImpl();
  // Stores the observer under the next number; the number of observers kept.
  int AddObserver(ObserverImpl* observer);
  // Asks every stored observer to forget this receiver.
  void RemoveObserver();
  virtual int Receive(const SkinChangedParam& param);
  virtual int Respond(const SkinChangedParam& param, ObserverImpl* observer);

 private:
  std::map<int, ObserverImpl*> observers_;
  int next_ = 0;
};

class ObserverImpl {
 public:
  // The process's one observer, made on first use.
  static ObserverImpl& Instance();

  void AddReceiver(ReceiverImpl* receiver);
  // Forgets the first entry holding receiver.
  void RemoveReceiver(ReceiverImpl* receiver);
  // Receive on every receiver, in the order they were added.
  void Broadcast(const SkinChangedParam& param);
  // Respond on every receiver.
  void NotifyAll(const SkinChangedParam& param);
  size_t ReceiverCount() const { return receivers_.size(); }

 private:
  ObserverImpl() = default;
  std::map<int, ReceiverImpl*> receivers_;
  int next_ = 0;
};

}  // namespace orvik::ui
