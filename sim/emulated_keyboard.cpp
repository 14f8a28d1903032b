#include "sim/emulated_keyboard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::sim {
namespace {

// Command codes of the vendor collection.
enum Command : uint8_t {
  kBeginConfig = 0x01,
  kEndConfig = 0x02,
  kGetDeviceInfo = 0x03,
  kReadParams = 0x05,
  kWriteParams = 0x06,
  kReadKeyBlock = 0x07,
  kWriteKeyBlock = 0x09,
  kWriteCustomPage = 0x0B,
  kStreamLiveFrame = 0x12,
  kWriteMacros = 0x15,
  kReadPowerStatus = 0x1A,
  kReadLedMap = 0x1B,
  kLiveLightOn = 0x1C,
  kLinkQuery = 0xAA,
};

constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusOutOfRange = 0xFE;
constexpr uint8_t kStatusUnknownCommand = 0xFF;

constexpr uint16_t kNotifySettingsChanged = 0x0401;
constexpr uint16_t kNotifyKeyPress = 0x0500;
constexpr uint16_t kNotifyKeyRelease = 0x0600;

// Byte layout of a command report and of its reply.
constexpr size_t kChecksumLo = 1;
constexpr size_t kChecksumHi = 2;
constexpr size_t kCommandByte = 3;
constexpr size_t kLengthByte = 4;
constexpr size_t kOffsetLo = 5;
constexpr size_t kOffsetHi = 6;
constexpr size_t kStatusByte = 7;
constexpr size_t kDataStart = 8;

using Report = std::array<uint8_t, EmulatedKeyboard::kReportSize>;

uint16_t Checksum(const uint8_t* report) {
  unsigned sum = 0;
  for (size_t i = kCommandByte; i < EmulatedKeyboard::kReportSize; ++i) sum += report[i];
  return static_cast<uint16_t>(sum & 0xFFFF);
}

void StoreChecksum(Report* report) {
  const uint16_t sum = Checksum(report->data());
  (*report)[kChecksumLo] = static_cast<uint8_t>(sum & 0xFF);
  (*report)[kChecksumHi] = static_cast<uint8_t>(sum >> 8);
}

// Interface 1's report descriptor. Its four top-level collections, numbered
// 1..4 in this order, are:
//  1 system control (01/80), report 1: power down, sleep, wake up bits + 5
//    bits of padding;
//  2 mouse (01/02), report 2: 5 buttons + padding, relative X, Y, wheel;
//  3 consumer control (0C/01), report 3: one 16-bit value that carries the
//    device's notifications;
//  4 vendor command channel (FF1C/92), report 4: 63 data bytes in and out.
// clang-format off
const std::vector<uint8_t> kReportDescriptor = {
    // 1: system control
    0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x01,  //
    0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25, 0x01,  //   usages 81..83, 0..1
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02,              //   3 x 1 bit, Input (Data,Var,Abs)
    0x95, 0x05, 0x81, 0x03,                          //   5 x 1 bit, Input (Const)
    0xC0,
    // 2: mouse
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02,  //
    0x09, 0x01, 0xA1, 0x00,                          //   pointer, physical
    0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01,  // buttons 1..5
    0x75, 0x01, 0x95, 0x05, 0x81, 0x02,              //   Input (Data,Var,Abs)
    0x95, 0x03, 0x81, 0x03,                          //   3 bits padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38,  //   X, Y, wheel
    0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03,  //   -127..127, 3 x 8 bits
    0x81, 0x06,                                      //   Input (Data,Var,Rel)
    0xC0, 0xC0,
    // 3: consumer control, the notification value
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03,  //
    0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00,        //   logical 0..0xFFFF
    0x75, 0x10, 0x95, 0x01, 0x09, 0x00,              //   1 x 16 bits
    0x81, 0x02,                                      //   Input (Data,Var,Abs)
    0xC0,
    // 4: vendor command channel
    0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04,  //
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,  //   63 x 8 bits, 0..255
    0x09, 0x01, 0x81, 0x02,                                //   Input (Data,Var,Abs)
    0x09, 0x02, 0x91, 0x02,                                //   Output (Data,Var,Abs)
    0xC0,
};
// clang-format on

// The device-information record:
//  0-1  firmware version (little-endian; the USB release number)
//  2    number of profiles
//  3    device class (1 = keyboard)
//  4    number of custom colour pages
//  5    number of keys
//  6    macro memory in units of 128 bytes
//  7    size of a profile's block in parameter memory
//  8-9  parameter memory size (little-endian)
//  10-11 key block size (little-endian)
//  12   number of LED slots
//  13   power source (0 = USB bus powered, no battery)
//  14-33 model name, ASCII, zero padded
std::array<uint8_t, EmulatedKeyboard::kDeviceInfoSize> MakeDeviceInfo(uint16_t version) {
  std::array<uint8_t, EmulatedKeyboard::kDeviceInfoSize> info{};
  info[0] = static_cast<uint8_t>(version & 0xFF);
  info[1] = static_cast<uint8_t>(version >> 8);
  info[2] = EmulatedKeyboard::kProfileCount;
  info[3] = 1;
  info[4] = EmulatedKeyboard::kCustomPageCount;
  info[5] = EmulatedKeyboard::kKeyCount;
  info[6] = EmulatedKeyboard::kMacroCapacityUnits;
  info[7] = EmulatedKeyboard::kProfileBlockSize;
  info[8] = EmulatedKeyboard::kParamMemorySize & 0xFF;
  info[9] = EmulatedKeyboard::kParamMemorySize >> 8;
  info[10] = EmulatedKeyboard::kKeyBlockSize & 0xFF;
  info[11] = EmulatedKeyboard::kKeyBlockSize >> 8;
  info[12] = EmulatedKeyboard::kKeyCount;
  info[13] = 0;
  static constexpr char kName[] = "Orvik emulated kbd";
  static_assert(sizeof(kName) <= EmulatedKeyboard::kDeviceInfoSize - 14);
  std::memcpy(info.data() + 14, kName, sizeof(kName) - 1);
  return info;
}

// Factory assignments. Type 0x20 is a keyboard usage (p1 the modifier bits,
// p2 the HID usage); 0xA0 a keyboard function (p1 its number); 0xD0 with p1
// 0xA2 a macro key (p2 its number).
using Assignment = EmulatedKeyboard::KeyAssignmentBytes;
constexpr Assignment Usage(uint8_t hid) {
  return {0x20, 0x00, hid};
}
constexpr Assignment Modifier(uint8_t bits) {
  return {0x20, bits, 0x00};
}
constexpr Assignment Function(uint8_t number) {
  return {0xA0, number, 0x00};
}
constexpr Assignment MacroKey(uint8_t number) {
  return {0xD0, 0xA2, number};
}
constexpr Assignment kNoKey = Usage(0x00);  // a matrix place without a key

// Every key index's factory assignment in key-index order, grouped by
// matrix row (kMatrixColumns keys each).
// clang-format off
constexpr auto kFactoryKeys = std::to_array<Assignment>({
    // 0..20: Esc, F1..F12, Print Screen, Scroll Lock, Pause, game mode,
    // function 0x24, three places without a key
    Usage(0x29),
    Usage(0x3A), Usage(0x3B), Usage(0x3C), Usage(0x3D), Usage(0x3E), Usage(0x3F),
    Usage(0x40), Usage(0x41), Usage(0x42), Usage(0x43), Usage(0x44), Usage(0x45),
    Usage(0x46), Usage(0x47), Usage(0x48),
    Function(0x1B), Function(0x24),
    kNoKey, kNoKey, kNoKey,
    // 21..41: ` 1..0 - = Backspace, Insert, Home, Page Up, Num Lock, pad / * -
    Usage(0x35),
    Usage(0x1E), Usage(0x1F), Usage(0x20), Usage(0x21), Usage(0x22),
    Usage(0x23), Usage(0x24), Usage(0x25), Usage(0x26), Usage(0x27),
    Usage(0x2D), Usage(0x2E), Usage(0x2A),
    Usage(0x49), Usage(0x4A), Usage(0x4B),
    Usage(0x53), Usage(0x54), Usage(0x55), Usage(0x56),
    // 42..62: Tab, Q..P [ ] backslash, Delete, End, Page Down, pad 7 8 9, non-US #
    Usage(0x2B),
    Usage(0x14), Usage(0x1A), Usage(0x08), Usage(0x15), Usage(0x17),
    Usage(0x1C), Usage(0x18), Usage(0x0C), Usage(0x12), Usage(0x13),
    Usage(0x2F), Usage(0x30), Usage(0x31),
    Usage(0x4C), Usage(0x4D), Usage(0x4E),
    Usage(0x5F), Usage(0x60), Usage(0x61), Usage(0x32),
    // 63..83: Caps Lock, A..L ; ' Enter, pad 4 5 6, language and international
    // keys
    Usage(0x39),
    Usage(0x04), Usage(0x16), Usage(0x07), Usage(0x09), Usage(0x0A),
    Usage(0x0B), Usage(0x0D), Usage(0x0E), Usage(0x0F),
    Usage(0x33), Usage(0x34), Usage(0x28),
    Usage(0x5C), Usage(0x5D), Usage(0x5E),
    Usage(0x8A), Usage(0x8B), Usage(0x90), Usage(0x91), Usage(0x88),
    // 84..104: Left Shift, Z../, Right Shift, Up, pad 1 2 3, international
    // keys, non-US backslash, pad comma, a place without a key
    Modifier(0x02),
    Usage(0x1D), Usage(0x1B), Usage(0x06), Usage(0x19), Usage(0x05),
    Usage(0x11), Usage(0x10), Usage(0x36), Usage(0x37), Usage(0x38),
    Modifier(0x20),
    Usage(0x52),
    Usage(0x59), Usage(0x5A), Usage(0x5B),
    Usage(0x87), Usage(0x89), Usage(0x64), Usage(0x85),
    kNoKey,
    // 105..125: Left Ctrl, Left Win, Left Alt, Space, Right Alt, Fn, Menu,
    // Right Ctrl, Left, Down, Right, pad 0 . Enter +, M1..M5, Right Win
    Modifier(0x01), Modifier(0x08), Modifier(0x04),
    Usage(0x2C),
    Modifier(0x40),
    Function(0x01),
    Usage(0x65),
    Modifier(0x10),
    Usage(0x50), Usage(0x51), Usage(0x4F),
    Usage(0x62), Usage(0x63), Usage(0x58),
    Usage(0x57),
    MacroKey(0x01), MacroKey(0x02), MacroKey(0x03), MacroKey(0x04), MacroKey(0x05),
    Modifier(0x80),
});
// clang-format on
static_assert(kFactoryKeys.size() == EmulatedKeyboard::kKeyCount);

// Each key's factory assignment at its position; the positions without a
// key stay 0.
std::vector<uint8_t> MakeKeyBlock() {
  std::vector<uint8_t> block(EmulatedKeyboard::kKeyBlockSize, 0);
  const auto& table = EmulatedKeyboard::FactoryKeyTable();
  for (int k = 0; k < EmulatedKeyboard::kKeyCount; ++k) {
    const auto at = static_cast<size_t>(EmulatedKeyboard::PositionOfKey(k)) * 3;
    std::copy(table[static_cast<size_t>(k)].begin(), table[static_cast<size_t>(k)].end(),
              block.begin() + static_cast<long>(at));
  }
  return block;
}

// The LED chain runs row by row and snakes: left to right on even rows,
// right to left on odd rows. Unused positions have no LED (0xFF).
std::vector<uint8_t> MakeLedMap() {
  std::vector<uint8_t> map(EmulatedKeyboard::kLedMapSize, 0xFF);
  for (size_t p = 0; p < map.size(); ++p) {
    const int key = EmulatedKeyboard::KeyAtPosition(static_cast<int>(p));
    if (key < 0) continue;
    const int row = key / EmulatedKeyboard::kMatrixColumns;
    const int column = key % EmulatedKeyboard::kMatrixColumns;
    const int slot = row * EmulatedKeyboard::kMatrixColumns +
                     (row % 2 == 0 ? column : EmulatedKeyboard::kMatrixColumns - 1 - column);
    map[p] = static_cast<uint8_t>(slot);
  }
  return map;
}

// Parameter memory: profile p's block starts at p x kProfileBlockSize.
// Within a block:
//  +0  (profile 0's block only) the active profile number; reserved in others
//  +1  light effect mode      +2  brightness 0..4    +3  speed 0..4
//  +4  direction              +5  colourful (1) or single colour (0)
//  +6..8 colour R, G, B       +9  report rate code (1 = 1000 Hz)
//  the rest reserved (0). Profile p's effect mode is 1 + p so that the
// profiles differ from the factory.
std::vector<uint8_t> MakeParamMemory() {
  std::vector<uint8_t> memory(EmulatedKeyboard::kParamMemorySize, 0);
  for (int p = 0; p < EmulatedKeyboard::kProfileCount; ++p) {
    uint8_t* block = memory.data() + static_cast<size_t>(p) * EmulatedKeyboard::kProfileBlockSize;
    block[1] = static_cast<uint8_t>(1 + p);
    block[2] = 4;
    block[3] = 2;
    block[4] = 0;
    block[5] = 1;
    block[6] = 0xFF;
    block[7] = 0xFF;
    block[8] = 0xFF;
    block[9] = 1;
  }
  memory[0] = 0;
  return memory;
}

}  // namespace

struct EmulatedKeyboard::Impl {
  Impl(VirtualHidBus& b, uint16_t vid, uint16_t pid, uint16_t ver)
      : bus(b), vendorId(vid), productId(pid), version(ver) {}

  VirtualHidBus& bus;
  const uint16_t vendorId;
  const uint16_t productId;
  const uint16_t version;

  mutable std::mutex mutex;
  int deviceId = 0;
  bool accessRefused = false;
  std::array<uint8_t, kDeviceInfoSize> deviceInfo = MakeDeviceInfo(version);
  std::vector<uint8_t> keyBlock = MakeKeyBlock();
  std::vector<uint8_t> ledMap = MakeLedMap();
  std::vector<uint8_t> params = MakeParamMemory();
  std::vector<uint8_t> customPages =
      std::vector<uint8_t>(kCustomPageSize * static_cast<size_t>(kCustomPageCount), 0);
  std::vector<uint8_t> macros = std::vector<uint8_t>(kMacroMemorySize, 0);
  std::vector<uint8_t> liveFrame;
  std::array<uint8_t, 6> power{0, 0, 0, 0, 100, 0};
  bool inConfig = false;
  int liveLightStarts = 0;

  CommandFaults faults;

  void AddFault(const CommandFault& fault) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.Add(fault);
  }

  // Caller holds mutex.
  void Deliver(const uint8_t* report, size_t length,
               std::chrono::milliseconds late = std::chrono::milliseconds(0)) {
    if (deviceId == 0) return;
    bus.DeliverInput(deviceId, kInterfaceNumber, report, length, bus.AnswerTime() + late);
  }

  // Caller holds mutex.
  uint8_t Execute(const Report& request, uint8_t* data) {
    const uint8_t command = request[kCommandByte];
    const size_t length = request[kLengthByte];
    const size_t offset = static_cast<size_t>(request[kOffsetLo] | (request[kOffsetHi] << 8));
    const uint8_t* payload = request.data() + kDataStart;

    auto read = [&](const uint8_t* memory, size_t size) -> uint8_t {
      if (length > kMaxChunk || offset > size || length > size - offset) return kStatusOutOfRange;
      std::memcpy(data, memory + offset, length);
      return kStatusOk;
    };
    auto write = [&](std::vector<uint8_t>& memory) -> uint8_t {
      if (length > kMaxChunk || offset > memory.size() || length > memory.size() - offset) {
        return kStatusOutOfRange;
      }
      std::memcpy(memory.data() + offset, payload, length);
      return kStatusOk;
    };

    switch (command) {
      case kBeginConfig:
        inConfig = true;
        return kStatusOk;
      case kEndConfig:
        inConfig = false;
        return kStatusOk;
      case kGetDeviceInfo:
        return read(deviceInfo.data(), deviceInfo.size());
      case kReadParams:
        return read(params.data(), params.size());
      case kWriteParams:
        return write(params);
      case kReadKeyBlock:
        return read(keyBlock.data(), keyBlock.size());
      case kWriteKeyBlock:
        return write(keyBlock);
      // Pages lie back to back: offset = page x kCustomPageSize + position.
      case kWriteCustomPage:
        return write(customPages);
      case kStreamLiveFrame: {
        if (length > kMaxChunk || offset + length > kLiveFrameCapacity) return kStatusOutOfRange;
        if (offset == 0) liveFrame.clear();  // a new frame begins
        if (liveFrame.size() < offset + length) liveFrame.resize(offset + length, 0);
        std::memcpy(liveFrame.data() + offset, payload, length);
        return kStatusOk;
      }
      case kWriteMacros:
        return write(macros);
      case kReadPowerStatus:
        return read(power.data(), power.size());
      case kReadLedMap:
        return read(ledMap.data(), ledMap.size());
      case kLiveLightOn:
        ++liveLightStarts;
        return kStatusOk;
      case kLinkQuery:
        data[0] = 0xFF;  // wired: the link is always up
        return kStatusOk;
      default:
        return kStatusUnknownCommand;
    }
  }
};

const std::vector<uint8_t>& EmulatedKeyboard::ReportDescriptor() {
  return kReportDescriptor;
}

const std::array<EmulatedKeyboard::KeyAssignmentBytes, EmulatedKeyboard::kKeyCount>&
EmulatedKeyboard::FactoryKeyTable() {
  return kFactoryKeys;
}

int EmulatedKeyboard::PositionOfKey(int keyIndex) {
  if (keyIndex < 0 || keyIndex >= kKeyCount) return -1;
  return (keyIndex % kMatrixColumns) * kMatrixRows + keyIndex / kMatrixColumns;
}

int EmulatedKeyboard::KeyAtPosition(int position) {
  if (position < 0 || position >= kKeyCount) return -1;
  return (position % kMatrixRows) * kMatrixColumns + position / kMatrixRows;
}

EmulatedKeyboard::EmulatedKeyboard(VirtualHidBus& bus, uint16_t vendorId, uint16_t productId,
                                   uint16_t version)
    : impl_(std::make_unique<Impl>(bus, vendorId, productId, version)) {}

void EmulatedKeyboard::SetMacroCapacity(uint8_t units) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  units = std::max<uint8_t>(units, 1);
  impl_->deviceInfo[6] = units;
  impl_->macros.assign(units * size_t{128}, 0);
}

EmulatedKeyboard::~EmulatedKeyboard() {
  Unplug();
}

void EmulatedKeyboard::Plug() {
  // Held across the plug so that a report written at once waits for the id.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->deviceId != 0) return;
  std::vector<VirtualHidBus::Interface> interfaces;
  interfaces.push_back({kInterfaceNumber, kReportDescriptor, this});
  impl_->deviceId = impl_->bus.Plug(impl_->vendorId, impl_->productId, impl_->version,
                                    std::move(interfaces), impl_->accessRefused);
}

void EmulatedKeyboard::SetAccessRefused(bool refused) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->accessRefused = refused;
  if (impl_->deviceId != 0) impl_->bus.SetAccessRefused(impl_->deviceId, refused);
}

void EmulatedKeyboard::Unplug() {
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    id = std::exchange(impl_->deviceId, 0);
    impl_->inConfig = false;
  }
  // Outside the lock: the bus waits for model calls of other threads, which
  // may be waiting for the lock.
  if (id != 0) impl_->bus.Unplug(id);
}

bool EmulatedKeyboard::IsPlugged() const {
  return DeviceId() != 0;
}

int EmulatedKeyboard::DeviceId() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->deviceId;
}

std::array<uint8_t, 34> EmulatedKeyboard::DeviceInfo() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->deviceInfo;
}

std::vector<uint8_t> EmulatedKeyboard::KeyBlock() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->keyBlock;
}

std::vector<uint8_t> EmulatedKeyboard::LedMap() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ledMap;
}

std::vector<uint8_t> EmulatedKeyboard::ParamMemory() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->params;
}

std::vector<uint8_t> EmulatedKeyboard::CustomPage(int page) const {
  if (page < 0 || page >= kCustomPageCount) return {};
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const auto first = impl_->customPages.begin() + page * static_cast<long>(kCustomPageSize);
  return std::vector<uint8_t>(first, first + static_cast<long>(kCustomPageSize));
}

std::vector<uint8_t> EmulatedKeyboard::MacroMemory() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->macros;
}

std::vector<uint8_t> EmulatedKeyboard::LastLiveFrame() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->liveFrame;
}

std::array<uint8_t, 6> EmulatedKeyboard::PowerStatus() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->power;
}

void EmulatedKeyboard::SetPowerStatus(const std::array<uint8_t, 6>& status) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->power = status;
}

void EmulatedKeyboard::SetParamMemory(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::copy_n(bytes.begin(), std::min(bytes.size(), impl_->params.size()), impl_->params.begin());
}

void EmulatedKeyboard::SetKeyBlock(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::copy_n(bytes.begin(), std::min(bytes.size(), impl_->keyBlock.size()),
              impl_->keyBlock.begin());
}

bool EmulatedKeyboard::InConfig() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->inConfig;
}

int EmulatedKeyboard::LiveLightStarts() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->liveLightStarts;
}

void EmulatedKeyboard::ChangeProfileOnDevice(uint8_t profile) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->params[0] = profile;
  const uint8_t report[3] = {kNotifyReportId, kNotifySettingsChanged & 0xFF,
                             kNotifySettingsChanged >> 8};
  impl_->Deliver(report, sizeof(report));
}

void EmulatedKeyboard::ChangeSettingOnDevice(uint8_t profile, uint8_t byte, uint8_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const size_t at = size_t{profile} * kProfileBlockSize + byte;
  if (profile >= kProfileCount || byte > kProfileBlockSize || at >= impl_->params.size()) return;
  impl_->params[at] = value;
  const uint8_t report[3] = {kNotifyReportId, kNotifySettingsChanged & 0xFF,
                             kNotifySettingsChanged >> 8};
  impl_->Deliver(report, sizeof(report));
}

void EmulatedKeyboard::PressKey(uint8_t position) {
  SendNotification(static_cast<uint16_t>(kNotifyKeyPress + position));
}

void EmulatedKeyboard::ReleaseKey(uint8_t position) {
  SendNotification(static_cast<uint16_t>(kNotifyKeyRelease + position));
}

void EmulatedKeyboard::SendNotification(uint16_t code) {
  const uint8_t report[3] = {kNotifyReportId, static_cast<uint8_t>(code & 0xFF),
                             static_cast<uint8_t>(code >> 8)};
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Deliver(report, sizeof(report));
}

void EmulatedKeyboard::DropReplyTo(int nth) {
  AddFault({CommandFault::Kind::DropReply, CommandFault::kAnyCommand, nth});
}

void EmulatedKeyboard::LateReplyTo(int nth, std::chrono::milliseconds delay) {
  CommandFault fault{CommandFault::Kind::LateReply, CommandFault::kAnyCommand, nth};
  fault.delay = delay;
  AddFault(fault);
}

void EmulatedKeyboard::StrayReplyBefore(int nth) {
  AddFault({CommandFault::Kind::StrayReply, CommandFault::kAnyCommand, nth});
}

void EmulatedKeyboard::StatusOn(int nth, uint8_t status) {
  AddFault({CommandFault::Kind::StatusError, CommandFault::kAnyCommand, nth, status});
}

void EmulatedKeyboard::UnplugOn(int nth) {
  AddFault({CommandFault::Kind::Unplug, CommandFault::kAnyCommand, nth});
}

void EmulatedKeyboard::AddFault(const CommandFault& fault) {
  impl_->AddFault(fault);
}

int EmulatedKeyboard::CommandReportsSeen() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->faults.ReportsSeen();
}

void EmulatedKeyboard::OnOutputReport(const uint8_t* report, size_t length) {
  // Anything but a whole command report is not for the command channel.
  if (!report || length < kReportSize || report[0] != kCommandReportId) return;
  Report request;
  std::copy_n(report, kReportSize, request.begin());

  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const FaultOutcome fault = impl_->faults.OnCommandReport(request[kCommandByte]);
    if (!fault.unplug) {
      Report reply{};
      std::copy_n(request.begin(), kStatusByte, reply.begin());
      uint8_t status;
      const bool damaged =
          fault.badChecksum ||
          Checksum(request.data()) != (request[kChecksumLo] | (request[kChecksumHi] << 8));
      if (damaged) {
        status = kBadChecksumStatus;  // not executed
      } else if (fault.status && *fault.status != kStatusOk) {
        status = *fault.status;  // the firmware refused: nothing stored
      } else {
        status = impl_->Execute(request, reply.data() + kDataStart);
      }
      if (fault.status) status = *fault.status;
      reply[kStatusByte] = status;
      StoreChecksum(&reply);
      if (fault.dropReply) return;  // carried out, but the answer is lost

      if (fault.strayReply) {
        Report other{};
        std::copy_n(request.begin(), kStatusByte, other.begin());
        other[kCommandByte] = request[kCommandByte] == kLiveLightOn ? kReadLedMap : kLiveLightOn;
        other[kStatusByte] = kStatusOk;
        StoreChecksum(&other);
        impl_->Deliver(other.data(), other.size());
      }
      impl_->Deliver(reply.data(), reply.size(),
                     fault.delay.value_or(std::chrono::milliseconds(0)));
      return;
    }
  }
  platform::DebugLine(platform::LogCategory::Sim, "keyboard unplugs itself on a command report");
  Unplug();
}

}  // namespace orvik::sim
