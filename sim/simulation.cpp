/*
 * Turns a --simulate device list into emulated devices on one virtual bus and then lets callers
 * reach, plug, unplug, fault and dump those devices by their position in the list. FromList splits
 * the list at commas and matches each item's kind against kEmulators. It then chooses a model (the
 * named one or the kind's default) and a firmware version, builds the device on the simulation's
 * bus and names it "<kind> <n>". Every index-based method ignores indexes past the end and slots
 * whose device is null.
 */
#include "sim/simulation.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string_view>

#include "kinds/device_kinds.h"
#include "platform/data_folder.h"

namespace orvik::sim {

namespace {

// The emulated device of each kind --simulate offers, by the kind's
// registration (its name on the command line, its models). A new kind is
// one entry here.
struct EmulatorKind {
  // The kind's simName is the exact text FindEmulator matches on the command line.
  const kinds::KindRegistration* kind;
  // How an unknown model name is answered: "(known: ...)".
  const char* knownModels;
  // The model of the n-th device of the kind (n from 0) when the list
  // names none.
  const kinds::DeviceModel& (*defaultModel)(int n);
  std::unique_ptr<EmulatedDevice> (*create)(VirtualHidBus& bus, const kinds::DeviceModel& model,
                                              uint16_t firmware);
};

// Each further keyboard is another B model, so that each gets slots of its
// own (a second keyboard of one model waits for the first).
const kinds::DeviceModel& NextKeyboardModel(int n) { return kinds::kKeyboardModels[1 + n % 7]; }

// The chosen firmware becomes the keyboard's version attribute, next to the model's vendor and
// product ids.
std::unique_ptr<EmulatedDevice> MakeKeyboard(VirtualHidBus& bus, const kinds::DeviceModel& model,
                                               uint16_t firmware) {
  return std::make_unique<EmulatedKeyboard>(bus, model.vendorId, model.productId, firmware);
}

constexpr EmulatorKind kEmulators[] = {
    {&kinds::kKeyboardKind, "a, b1 ... b7", &NextKeyboardModel, &MakeKeyboard},
};

// Matching is exact and case-sensitive; a null result becomes the "unknown device kind" error in
// FromList.
const EmulatorKind* FindEmulator(const std::string& name) {
  for (const EmulatorKind& emulator : kEmulators) {
    if (name == emulator.kind->simName) return &emulator;
  }
  return nullptr;
}

// A model of the kind by its name (any letter case); null when the text
// names none.
const kinds::DeviceModel* ModelNamed(const kinds::KindRegistration& kind, const std::string& text) {
  for (const kinds::DeviceModel& model : kind.models) {
    const std::string name = model.name;
    // Only the typed text is lowercased, so a stored name matches only where it is itself
    // lowercase: "B4" finds "b4". Models with an empty name can never be chosen.
    if (!name.empty() && text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return &model;
    }
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string>& Simulation::KnownKinds() {
  // Built once, on first call, from kEmulators, so the list order is the table order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const EmulatorKind& emulator : kEmulators) all.emplace_back(emulator.kind->simName);
    return all;
  }();
  return names;
}

namespace {

// A firmware version as decimal or 0x-hex text, 1..0xFFFF; 0 when invalid.
// A leading 0 does not make it octal.
uint16_t Version(const std::string& text) {
  // "0x" alone is not hex; it is then checked as decimal digits and rejected.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // At most six digits keeps stoul far from overflow; the range check below still rejects e.g.
  // "65536" or "0xFFFFF". A value of 0 also returns 0, so it counts as invalid.
  if (digits.empty() || digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                   : std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return 0;
  }
  const unsigned long value = std::stoul(digits, nullptr, hex ? 16 : 10);
  return value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  return platform::WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::unique_ptr<Simulation> Simulation::FromList(const std::string& kinds, std::string* error) {
  std::unique_ptr<Simulation> sim(new Simulation());
  std::stringstream list(kinds);
  std::string item;
  std::map<kinds::DeviceKind, int> counts;  // devices of each kind so far
  // An empty list yields no items and ends in the "needs at least one" error. An empty item, as in
  // "keyboard,,keyboard", is an unknown kind "".
  while (std::getline(list, item, ',')) {
    // KIND[:MODEL][@VERSION][+noaccess]
    std::string kind = item;
    std::string model;
    std::string version;
    bool accessRefused = false;
    // Suffixes are cut from the right, '+' first, then '@', then ':'. So
    // "keyboard:b4@0x0102+noaccess" gives flag "noaccess", version "0x0102", model "b4" and kind
    // "keyboard".
    if (const size_t plus = kind.find('+'); plus != std::string::npos) {
      const std::string flag = kind.substr(plus + 1);
      if (flag != "noaccess") {
        *error = "unknown device flag '" + flag + "' (known: noaccess)";
        return nullptr;
      }
      accessRefused = true;
      kind.resize(plus);
    }
    if (const size_t at = kind.find('@'); at != std::string::npos) {
      version = kind.substr(at + 1);
      kind.resize(at);
    }
    if (const size_t colon = kind.find(':'); colon != std::string::npos) {
      model = kind.substr(colon + 1);
      kind.resize(colon);
    }
    if (const EmulatorKind* emulator = FindEmulator(kind)) {
      const kinds::KindRegistration& registration = *emulator->kind;
      // ofKind counts devices already made of this kind, including those with an explicit model.
      // The default for the first keyboard is therefore defaultModel(0), and it is named "keyboard
      // 1".
      int& ofKind = counts[registration.kind];
      const kinds::DeviceModel* chosen = &emulator->defaultModel(ofKind);
      if (!model.empty()) {
        chosen = ModelNamed(registration, model);
        if (chosen == nullptr) {
          *error = "unknown " + kind + " model '" + model + "' (known: " + emulator->knownModels + ")";
          return nullptr;
        }
      }
      uint16_t firmware = kDefaultFirmwareVersion;
      if (!version.empty()) {
        firmware = Version(version);
        if (firmware == 0) {
          *error = "bad firmware version '" + version + "' (1 ... 0xFFFF)";
          return nullptr;
        }
      }
      Device d;
      d.kind = kind;
      d.name = kind + " " + std::to_string(++ofKind);
      // The device is built on sim->bus_, which is declared before devices_ and so outlives it.
      d.device = emulator->create(sim->bus_, *chosen, firmware);
      d.device->SetAccessRefused(accessRefused);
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

// Members are destroyed in reverse order, so every device is destroyed before bus_.
Simulation::~Simulation() = default;

std::string Simulation::DeviceName(size_t index) const {
  return index < devices_.size() ? devices_[index].name : std::string();
}

bool Simulation::IsPlugged(size_t index) const {
  return index < devices_.size() && devices_[index].device && devices_[index].device->IsPlugged();
}

void Simulation::SetPlugged(size_t index, bool plugged) {
  if (index >= devices_.size() || !devices_[index].device) return;
  if (plugged) {
    devices_[index].device->Plug();
  } else {
    devices_[index].device->Unplug();
  }
}

void Simulation::PlugAll() {
  for (size_t i = 0; i < devices_.size(); ++i) SetPlugged(i, true);
}

void Simulation::AddFaults(const std::vector<CommandFault>& faults) {
  for (Device& d : devices_) {
    if (!d.device) continue;
    // Each device receives its own copy of every fault.
    for (const CommandFault& fault : faults) d.device->AddFault(fault);
  }
}

bool Simulation::WriteMemories(const std::string& folder) const {
  bool ok = true;
  for (const Device& d : devices_) {
    if (!d.device) continue;
    std::string stem = d.name;
    // "keyboard 1" becomes the stem "keyboard_1", giving files such as
    // folder/keyboard_1_macros.bin.
    std::replace(stem.begin(), stem.end(), ' ', '_');
    for (const auto& [name, bytes] : d.device->DumpedMemories()) {
      // The write comes before "&& ok", so every file is still attempted after one fails.
      ok = WriteWhole(folder + "/" + stem + "_" + name + ".bin", bytes) && ok;
    }
  }
  return ok;
}

EmulatedDevice* Simulation::DeviceAt(size_t index) {
  return index < devices_.size() ? devices_[index].device.get() : nullptr;
}

EmulatedKeyboard* Simulation::Keyboard(size_t index) {
  // Returns null for a valid index whose device is of another kind.
  return index < devices_.size() ? dynamic_cast<EmulatedKeyboard*>(devices_[index].device.get())
                                 : nullptr;
}

}  // namespace orvik::sim
