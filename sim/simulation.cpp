#include "sim/simulation.h"

#include <sstream>

#include "hid/device_ids.h"

namespace orvik::sim {

const std::vector<std::string>& Simulation::KnownKinds() {
  static const std::vector<std::string> kinds = {"keyboard"};
  return kinds;
}

std::unique_ptr<Simulation> Simulation::FromList(const std::string& kinds, std::string* error) {
  std::unique_ptr<Simulation> sim(new Simulation());
  std::stringstream list(kinds);
  std::string kind;
  int keyboards = 0;
  while (std::getline(list, kind, ',')) {
    if (kind == "keyboard") {
      // Each further keyboard is another model, so that each gets slots of
      // its own (a second keyboard of one model waits for the first).
      const int model = keyboards % 7 + 1;
      Device d;
      d.kind = kind;
      d.name = "keyboard " + std::to_string(++keyboards);
      d.keyboard = std::make_unique<EmulatedKeyboard>(sim->bus_, hid::KEYBOARD_VID_B,
                                                      hid::KeyboardPidB(model), 0x0104);
      sim->devices_.push_back(std::move(d));
    } else {
      std::string known;
      for (const auto& k : KnownKinds()) known += (known.empty() ? "" : ", ") + k;
      *error = "unknown device kind '" + kind + "' (known: " + known + ")";
      return nullptr;
    }
  }
  if (sim->devices_.empty()) {
    *error = "--simulate needs at least one device kind";
    return nullptr;
  }
  return sim;
}

Simulation::~Simulation() = default;

std::string Simulation::DeviceName(size_t index) const {
  return index < devices_.size() ? devices_[index].name : std::string();
}

bool Simulation::IsPlugged(size_t index) const {
  return index < devices_.size() && devices_[index].keyboard && devices_[index].keyboard->IsPlugged();
}

void Simulation::SetPlugged(size_t index, bool plugged) {
  if (index >= devices_.size() || !devices_[index].keyboard) return;
  if (plugged) {
    devices_[index].keyboard->Plug();
  } else {
    devices_[index].keyboard->Unplug();
  }
}

void Simulation::PlugAll() {
  for (size_t i = 0; i < devices_.size(); ++i) SetPlugged(i, true);
}

EmulatedKeyboard* Simulation::Keyboard(size_t index) {
  return index < devices_.size() ? devices_[index].keyboard.get() : nullptr;
}

}  // namespace orvik::sim
