// Captured keys find their row of the key table: by the scan code each row
// carries, and from the Linux input key code a desktop reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "devices/key_capture.h"
#include "devices/key_captions.h"

namespace orvik::devices {
namespace {

TEST(KeyCapture, EveryCapturableRowIsFoundByItsOwnScanCodeAndNoOtherRowIs) {
  std::set<std::pair<int, bool>> seen;
  for (int row = 0; row < kCapturableKeyRows; ++row) {
    SCOPED_TRACE(row);
    const std::optional<ScanKey> key = ScanKeyOfRow(row);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(seen.insert({key->scan, key->extended}).second) << "two rows share a scan code";
    EXPECT_EQ(FindCapturedKeyRow(*key), row);
  }
  for (int row : {-1, kCapturableKeyRows, 141, 142}) EXPECT_FALSE(ScanKeyOfRow(row).has_value());
  EXPECT_EQ(FindCapturedKeyRow({0x00, false}), -1);
  EXPECT_EQ(FindCapturedKeyRow({0x1E, true}), -1);  // A has no extended twin
}

TEST(KeyCapture, LinuxKeyCodesFindTheRowOfTheirKey) {
  // Linux input key codes (linux/input-event-codes.h) and the key each is,
  // by what the row sends: the modifier bit (p1) or the HID keyboard usage
  // (p2) of the USB HID usage tables.
  struct Case {
    int code;
    uint8_t p1;
    uint8_t p2;
  };
  const Case cases[] = {
      {29, 0x01, 0x00},  {42, 0x02, 0x00},  {56, 0x04, 0x00},  {125, 0x08, 0x00},
      {97, 0x10, 0x00},  {54, 0x20, 0x00},  {100, 0x40, 0x00}, {126, 0x80, 0x00},
      {1, 0, 0x29},      {2, 0, 0x1E},      {11, 0, 0x27},     {14, 0, 0x2A},
      {16, 0, 0x14},     {28, 0, 0x28},     {30, 0, 0x04},     {41, 0, 0x35},
      {43, 0, 0x31},     {44, 0, 0x1D},     {53, 0, 0x38},     {55, 0, 0x55},
      {57, 0, 0x2C},     {58, 0, 0x39},     {59, 0, 0x3A},     {68, 0, 0x43},
      {69, 0, 0x53},     {70, 0, 0x47},     {71, 0, 0x5F},     {77, 0, 0x5E},
      {83, 0, 0x63},     {86, 0, 0x64},     {87, 0, 0x44},     {88, 0, 0x45},
      {89, 0, 0x87},     {92, 0, 0x8A},     {93, 0, 0x88},     {94, 0, 0x8B},
      {96, 0, 0x58},     {98, 0, 0x54},     {99, 0, 0x46},     {102, 0, 0x4A},
      {103, 0, 0x52},    {104, 0, 0x4B},    {105, 0, 0x50},    {106, 0, 0x4F},
      {107, 0, 0x4D},    {108, 0, 0x51},    {109, 0, 0x4E},    {110, 0, 0x49},
      {111, 0, 0x4C},    {119, 0, 0x48},    {121, 0, 0x85},    {122, 0, 0x90},
      {123, 0, 0x91},    {124, 0, 0x89},    {127, 0, 0x65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::optional<ScanKey> key = ScanKeyOfLinuxKey(c.code);
    ASSERT_TRUE(key.has_value());
    const int row = FindCapturedKeyRow(*key);
    ASSERT_GE(row, 0);
    const KeyboardKeyRow& found = KeyboardKeyTable()[static_cast<size_t>(row)];
    EXPECT_EQ(found.type, 0x20);
    EXPECT_EQ(found.p1, c.p1);
    EXPECT_EQ(found.p2, c.p2);
  }
  // Keys the table has no row for (none, unused codes, media keys, mouse
  // buttons) give nothing.
  for (int code : {-1, 0, 84, 85, 90, 113, 114, 115, 200, 272, 1000}) {
    EXPECT_FALSE(ScanKeyOfLinuxKey(code).has_value()) << code;
  }
}

TEST(KeyCapture, EveryLinuxKeyThatGivesAScanCodeFindsARow) {
  std::set<int> rows;
  for (int code = 0; code < 768; ++code) {
    const std::optional<ScanKey> key = ScanKeyOfLinuxKey(code);
    if (!key) continue;
    const int row = FindCapturedKeyRow(*key);
    EXPECT_GE(row, 0) << code;
    EXPECT_TRUE(rows.insert(row).second) << "two codes find row " << row;
  }
  // Every capturable row can be reached from some key.
  EXPECT_EQ(rows.size(), static_cast<size_t>(kCapturableKeyRows));
}

}  // namespace
}  // namespace orvik::devices
