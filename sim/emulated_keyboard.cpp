#include "sim/emulated_keyboard.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvik::sim {
namespace {

// The keyboard's own commands: its memory map.
enum Command : uint8_t {
  kGetDeviceInfo = 0x03,
  kReadKeyBlock = 0x07,
  kWriteKeyBlock = 0x09,
  kWriteCustomPage = 0x0B,
  kWriteMacros = 0x15,
  kReadLedMap = 0x1B,
};

constexpr uint16_t kNotifyKeyPress = 0x0500;
constexpr uint16_t kNotifyKeyRelease = 0x0600;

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

// A profile's settings block, profile p's at p x kProfileBlockSize of the
// parameter memory; every transfer of one moves 26 bytes, so byte 25 of a
// block is byte 0 of the next.
namespace block {
constexpr size_t kMode = 1;        // light effect mode
constexpr size_t kBrightness = 2;  // 0..4
constexpr size_t kSpeed = 3;       // 4 - speed
constexpr size_t kDirection = 4;
constexpr size_t kColourMode = 5;  // colourful (1) or single colour (0)
constexpr size_t kRed = 6, kGreen = 7, kBlue = 8;
// 9..17 reserved (0)
constexpr size_t kColourPreset = 18;
constexpr size_t kWFlag = 19;
constexpr size_t kSixKeyFlag = 20;
constexpr size_t kWinLock = 21;
constexpr size_t kPollingRate = 22;  // index 0..3 (125, 250, 500, 1000 Hz)
// 23, 24 reserved (0); 25 the custom group, in the next block's byte 0
}  // namespace block

// What each profile's block holds from the factory; its effect mode is
// 1 + p, so that the profiles differ. Byte 0 of profile 0's block is the
// active profile number (0 from the factory); in the others it is reserved.
constexpr FactoryByte kFactorySettings[] = {
    {block::kBrightness, 4}, {block::kSpeed, 2},        {block::kDirection, 0},
    {block::kColourMode, 1}, {block::kRed, 0xFF},       {block::kGreen, 0xFF},
    {block::kBlue, 0xFF},    {block::kColourPreset, 0}, {block::kWFlag, 0},
    {block::kSixKeyFlag, 0}, {block::kWinLock, 0},      {block::kPollingRate, 0},
};

std::vector<uint8_t> MakeParamMemory() {
  std::vector<uint8_t> memory =
      ProfileBlocks(EmulatedKeyboard::kParamMemorySize, EmulatedKeyboard::kProfileBlockSize,
                    EmulatedKeyboard::kProfileCount, kFactorySettings);
  for (int p = 0; p < EmulatedKeyboard::kProfileCount; ++p) {
    memory[static_cast<size_t>(p) * EmulatedKeyboard::kProfileBlockSize + block::kMode] =
        static_cast<uint8_t>(1 + p);
  }
  return memory;
}

EmulatedDevice::Face KeyboardFace() {
  EmulatedDevice::Face face;
  face.kind = "keyboard";
  face.interfaceNumber = EmulatedKeyboard::kInterfaceNumber;
  face.reportDescriptor = kReportDescriptor;
  face.notifyReportId = EmulatedKeyboard::kNotifyReportId;
  return face;
}

}  // namespace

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
    : EmulatedDevice(bus, vendorId, productId, version, KeyboardFace(), MakeParamMemory()) {
  const auto info = MakeDeviceInfo(version);
  info_ = AddMemory(std::vector<uint8_t>(info.begin(), info.end()));
  keyBlock_ = AddMemory(MakeKeyBlock(), "keys");
  ledMap_ = AddMemory(MakeLedMap());
  // Pages lie back to back: offset = page x kCustomPageSize + position.
  customPages_ =
      AddMemory(std::vector<uint8_t>(kCustomPageSize * static_cast<size_t>(kCustomPageCount), 0));
  macros_ = AddMemory(std::vector<uint8_t>(kMacroMemorySize, 0), "macros");
  const MemoryCommand map[] = {
      {kGetDeviceInfo, Access::Read, info_},      {kReadKeyBlock, Access::Read, keyBlock_},
      {kWriteKeyBlock, Access::Write, keyBlock_}, {kWriteCustomPage, Access::Write, customPages_},
      {kWriteMacros, Access::Write, macros_},     {kReadLedMap, Access::Read, ledMap_},
  };
  MapCommands(map);
}

EmulatedKeyboard::~EmulatedKeyboard() {
  Unplug();
}

void EmulatedKeyboard::SetMacroCapacity(uint8_t units) {
  const auto lock = Lock();
  units = std::max<uint8_t>(units, 1);
  MemoryLocked(info_)[6] = units;
  MemoryLocked(macros_).assign(units * size_t{128}, 0);
}

std::array<uint8_t, EmulatedKeyboard::kDeviceInfoSize> EmulatedKeyboard::DeviceInfo() const {
  const auto lock = Lock();
  std::array<uint8_t, kDeviceInfoSize> info{};
  std::copy_n(MemoryLocked(info_).begin(), info.size(), info.begin());
  return info;
}

std::vector<uint8_t> EmulatedKeyboard::KeyBlock() const {
  return Memory(keyBlock_);
}

std::vector<uint8_t> EmulatedKeyboard::LedMap() const {
  return Memory(ledMap_);
}

std::vector<uint8_t> EmulatedKeyboard::CustomPage(int page) const {
  if (page < 0 || page >= kCustomPageCount) return {};
  const auto lock = Lock();
  const auto first = MemoryLocked(customPages_).begin() + page * static_cast<long>(kCustomPageSize);
  return std::vector<uint8_t>(first, first + static_cast<long>(kCustomPageSize));
}

std::vector<uint8_t> EmulatedKeyboard::MacroMemory() const {
  return Memory(macros_);
}

void EmulatedKeyboard::SetKeyBlock(const std::vector<uint8_t>& bytes) {
  SetMemory(keyBlock_, bytes);
}

void EmulatedKeyboard::ChangeSettingOnDevice(uint8_t profile, uint8_t byte, uint8_t value) {
  if (profile >= kProfileCount || byte > kProfileBlockSize) return;
  ChangeParamOnDevice(size_t{profile} * kProfileBlockSize + byte, value);
}

void EmulatedKeyboard::PressKey(uint8_t position) {
  SendNotification(static_cast<uint16_t>(kNotifyKeyPress + position));
}

void EmulatedKeyboard::ReleaseKey(uint8_t position) {
  SendNotification(static_cast<uint16_t>(kNotifyKeyRelease + position));
}

}  // namespace orvik::sim
