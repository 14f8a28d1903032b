#include "platform/hid_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace orvik::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using Usages = std::vector<uint16_t>;
constexpr auto kIn = HidReportType::Input;
constexpr auto kOut = HidReportType::Output;
constexpr auto kFeat = HidReportType::Feature;

std::vector<HidCollectionDescriptor> Parse(const Bytes& descriptor) {
  std::vector<HidCollectionDescriptor> collections;
  EXPECT_TRUE(ParseReportDescriptor(descriptor.data(), descriptor.size(), &collections));
  return collections;
}

struct UsageList {
  HidStatus status;
  Usages usages;
};

UsageList GetUsages(const HidCollectionDescriptor& c, HidReportType type, uint16_t page,
                    const Bytes& report, uint32_t room = 64) {
  Usages usages(room);
  uint32_t count = room;
  const HidStatus status =
      c.GetUsages(type, page, report.data(), report.size(), usages.data(), &count);
  usages.resize(status == HidStatus::Success ? count : 0);
  return {status, usages};
}

// Interface 1 of a SiGma Micro keyboard (USB 1c4f:0059) as the device sends
// it, copied from the Linux kernel's drivers/hid/hid-sigmamicro.c. Byte 99 is
// the flag byte of the modifier Input item: the device says Array (0x00)
// where it means Variable; the kernel patches it to 0x02.
const Bytes kSigmaKeyboard = {
    0x05, 0x0c, 0x09, 0x01, 0xa1, 0x01, 0x85, 0x01, 0x19, 0x00, 0x2a, 0x3c, 0x02, 0x15,
    0x00, 0x26, 0x3c, 0x02, 0x95, 0x01, 0x75, 0x10, 0x81, 0x00, 0xc0,  // consumer, id 1
    0x05, 0x01, 0x09, 0x80, 0xa1, 0x01, 0x85, 0x02, 0x19, 0x81, 0x29, 0x83, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xc0,  // system control, id 2
    0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x85, 0x03, 0x1a, 0xf1, 0x00, 0x2a, 0xf8,
    0x00, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xc0,  // vendor, id 3
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x85, 0x04, 0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7,
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x00, 0x95, 0x30, 0x75, 0x01,
    0x15, 0x00, 0x25, 0x01, 0x05, 0x07, 0x19, 0x00, 0x29, 0x2f, 0x81, 0x02, 0xc0,  // keyboard, id 4
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x85, 0x05, 0x95, 0x38, 0x75, 0x01, 0x15, 0x00,
    0x25, 0x01, 0x05, 0x07, 0x19, 0x30, 0x29, 0x67, 0x81, 0x02, 0xc0,  // keyboard, id 5
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x85, 0x06, 0x95, 0x38, 0x75, 0x01, 0x15, 0x00,
    0x25, 0x01, 0x05, 0x07, 0x19, 0x68, 0x29, 0x9f, 0x81, 0x02, 0xc0,  // keyboard, id 6
};
constexpr size_t kSigmaModifierFlags = 99;

// Interface 1 of a Holtek keyboard (USB 04d9:a055) as the Linux kernel
// replaces it in drivers/hid/hid-holtek-kbd.c: the original collections with a
// smaller consumer range, plus an LED collection that has no Report ID item of
// its own.
const Bytes kHoltekKeyboard = {
    0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x01, 0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25,
    0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0xC0, 0x05,
    0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x00, 0x2A, 0xFF, 0x2F, 0x15, 0x00, 0x26,
    0xFF, 0x2F, 0x95, 0x01, 0x75, 0x10, 0x81, 0x00, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
    0x85, 0x03, 0x95, 0x38, 0x75, 0x01, 0x15, 0x00, 0x25, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29,
    0xE7, 0x19, 0x00, 0x29, 0x2F, 0x81, 0x02, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85,
    0x04, 0x95, 0x38, 0x75, 0x01, 0x15, 0x00, 0x25, 0x01, 0x05, 0x07, 0x19, 0x30, 0x29, 0x67,
    0x81, 0x02, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x03,
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x91, 0x02, 0x95, 0x05, 0x91, 0x01, 0xC0,
};

// The mouse (USB 093a:2510) whose descriptor the Linux kernel documentation
// dissects in Documentation/hid/hidintro.rst: 3 buttons, 5 bits of padding,
// relative X, Y and wheel bytes, inside a Pointer physical collection.
const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xa1, 0x01, 0x09, 0x01, 0xa1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
    0x75, 0x05, 0x95, 0x01, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09,
    0x38, 0x15, 0x81, 0x25, 0x7f, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xc0, 0xc0,
};

// The example boot keyboard of appendix E.6 of the USB Device Class Definition
// for HID 1.11: modifier bitmap, reserved byte, 5 LED outputs with 3 bits of
// padding, and a 6-byte key array.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// The consumer-control interface of the XMOS USB Audio reference firmware
// (lib_xua, legacy_tests/app_test_i2s_loopback/hid_report_descriptor.h): six
// single usages as one bit each, then two bits of padding; reports unnumbered.
const Bytes kAudioConsumer = {
    0x05, 0x0c, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00, 0x25, 0x01, 0x09,
    0xb0, 0x09, 0xb5, 0x09, 0xb6, 0x09, 0xe9, 0x09, 0xea, 0x09, 0xe2,
    0x75, 0x01, 0x95, 0x06, 0x81, 0x02, 0x95, 0x02, 0x81, 0x01, 0xc0,
};

// Interface 1 of our emulated keyboard: system control (id 1), mouse (id 2),
// consumer control as one 16-bit value (id 3) and a vendor channel of 63-byte
// input and output reports (id 4).
// clang-format off
const Bytes kEmulatedKeyboard = {
    // System control, report 1: power down, sleep, wake up.
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x80,        // Usage (System Control)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x19, 0x81,        //   Usage Minimum (System Power Down)
    0x29, 0x83,        //   Usage Maximum (System Wake Up)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x03,        //   Report Count (3)
    0x81, 0x02,        //   Input (Data,Var,Abs)
    0x95, 0x05,        //   Report Count (5)
    0x81, 0x01,        //   Input (Const)
    0xC0,              // End Collection
    // Mouse, report 2: 5 buttons, 3 bits padding, 16-bit X/Y, 8-bit wheel.
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x02,        // Usage (Mouse)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x02,        //   Report ID (2)
    0x09, 0x01,        //   Usage (Pointer)
    0xA1, 0x00,        //   Collection (Physical)
    0x05, 0x09,        //     Usage Page (Button)
    0x19, 0x01,        //     Usage Minimum (1)
    0x29, 0x05,        //     Usage Maximum (5)
    0x15, 0x00,        //     Logical Minimum (0)
    0x25, 0x01,        //     Logical Maximum (1)
    0x75, 0x01,        //     Report Size (1)
    0x95, 0x05,        //     Report Count (5)
    0x81, 0x02,        //     Input (Data,Var,Abs)
    0x75, 0x03,        //     Report Size (3)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x01,        //     Input (Const)
    0x05, 0x01,        //     Usage Page (Generic Desktop)
    0x09, 0x30,        //     Usage (X)
    0x09, 0x31,        //     Usage (Y)
    0x16, 0x01, 0x80,  //     Logical Minimum (-32767)
    0x26, 0xFF, 0x7F,  //     Logical Maximum (32767)
    0x75, 0x10,        //     Report Size (16)
    0x95, 0x02,        //     Report Count (2)
    0x81, 0x06,        //     Input (Data,Var,Rel)
    0x09, 0x38,        //     Usage (Wheel)
    0x15, 0x81,        //     Logical Minimum (-127)
    0x25, 0x7F,        //     Logical Maximum (127)
    0x75, 0x08,        //     Report Size (8)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x06,        //     Input (Data,Var,Rel)
    0xC0,              //   End Collection
    0xC0,              // End Collection
    // Consumer control, report 3: the consumer usage code as one 16-bit value.
    0x05, 0x0C,        // Usage Page (Consumer)
    0x09, 0x01,        // Usage (Consumer Control)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x03,        //   Report ID (3)
    0x15, 0x00,        //   Logical Minimum (0)
    0x27, 0xFF, 0xFF, 0x00, 0x00,  // Logical Maximum (65535), 4 bytes to stay positive
    0x75, 0x10,        //   Report Size (16)
    0x95, 0x01,        //   Report Count (1)
    0x09, 0x01,        //   Usage (Consumer Control)
    0x81, 0x02,        //   Input (Data,Var,Abs)
    0xC0,              // End Collection
    // Vendor channel, report 4: 63 data bytes each way.
    0x06, 0x1C, 0xFF,  // Usage Page (0xFF1C)
    0x09, 0x92,        // Usage (0x92)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x04,        //   Report ID (4)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x3F,        //   Report Count (63)
    0x09, 0x01,        //   Usage (0x01)
    0x81, 0x02,        //   Input (Data,Var,Abs)
    0x09, 0x02,        //   Usage (0x02)
    0x91, 0x02,        //   Output (Data,Var,Abs)
    0xC0,              // End Collection
};
// clang-format on

// --- Collection structure ------------------------------------------------------

TEST(HidDescriptorStructure, SigmaKeyboardSplitsIntoNumberedCollections) {
  ASSERT_EQ(kSigmaKeyboard.size(), 167u);
  ASSERT_EQ(kSigmaKeyboard[kSigmaModifierFlags], 0x00);
  const auto c = Parse(kSigmaKeyboard);
  ASSERT_EQ(c.size(), 6u);

  struct Expected {
    uint16_t page, usage;
    uint8_t id;
    uint16_t inputLength;
  };
  const Expected expected[] = {
      {0x000C, 0x01, 1, 3},  // one 16-bit array field
      {0x0001, 0x80, 2, 2},  // 3 bits + 5 padding
      {0xFF00, 0x01, 3, 2},  // 8 bits
      {0x0001, 0x06, 4, 8},  // 8 + 48 bits
      {0x0001, 0x06, 5, 8},  // 56 bits
      {0x0001, 0x06, 6, 8},
  };
  for (size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].Caps().usagePage, expected[i].page);
    EXPECT_EQ(c[i].Caps().usage, expected[i].usage);
    EXPECT_TRUE(c[i].UsesReportIds());
    EXPECT_EQ(c[i].ReportIds(kIn), std::vector<uint8_t>{expected[i].id});
    EXPECT_TRUE(c[i].ReportIds(kOut).empty());
    EXPECT_EQ(c[i].Caps().inputReportByteLength, expected[i].inputLength);
    EXPECT_EQ(c[i].Caps().outputReportByteLength, 0);
    EXPECT_EQ(c[i].Caps().featureReportByteLength, 0);
    EXPECT_EQ(c[i].Caps().numberLinkCollectionNodes, 1);
    EXPECT_EQ(c[i].Caps().numberInputValueCaps, 0);
  }

  // The consumer array: one capability whose field indexes usages 0..572.
  const auto& consumer = c[0].ButtonCaps(kIn);
  ASSERT_EQ(consumer.size(), 1u);
  EXPECT_TRUE(consumer[0].isArray);
  EXPECT_EQ(consumer[0].bitSize, 16);
  EXPECT_EQ(consumer[0].reportCount, 1);
  EXPECT_EQ(consumer[0].usageMax, 572);
  EXPECT_EQ(consumer[0].logicalMax, 572);
  EXPECT_EQ(c[0].Caps().numberInputDataIndices, 573);

  // The mis-flagged modifier item: an array of eight 1-bit fields whose
  // values 0..1 can only select the first two usages of E0..E7.
  const auto& keys = c[3].ButtonCaps(kIn);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].isArray);
  EXPECT_EQ(keys[0].usageMin, 0xE0);
  EXPECT_EQ(keys[0].usageMax, 0xE1);
  EXPECT_EQ(keys[0].reportCount, 8);
  EXPECT_FALSE(keys[1].isArray);
  EXPECT_EQ(keys[1].bitOffset, 8u);
  EXPECT_EQ(keys[1].usageMin, 0x00);
  EXPECT_EQ(keys[1].usageMax, 0x2F);
  EXPECT_EQ(keys[1].dataIndexMin, 2);
  EXPECT_EQ(keys[1].dataIndexMax, 49);
  EXPECT_EQ(c[3].Caps().numberInputDataIndices, 50);
}

TEST(HidDescriptorStructure, HoltekKeyboardRangesAndInheritedReportId) {
  const auto c = Parse(kHoltekKeyboard);
  ASSERT_EQ(c.size(), 5u);

  // Two usage ranges on one 56-bit item: each range gets its own run of bits.
  const auto& keys = c[2].ButtonCaps(kIn);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].usageMin, 0xE0);
  EXPECT_EQ(keys[0].usageMax, 0xE7);
  EXPECT_EQ(keys[0].bitOffset, 0u);
  EXPECT_EQ(keys[0].reportCount, 8);
  EXPECT_EQ(keys[1].usageMin, 0x00);
  EXPECT_EQ(keys[1].usageMax, 0x2F);
  EXPECT_EQ(keys[1].bitOffset, 8u);
  EXPECT_EQ(keys[1].reportCount, 48);
  EXPECT_EQ(GetUsages(c[2], kIn, 0x07, {3, 0x81, 0x10, 0, 0, 0, 0, 0}).usages,
            (Usages{0xE0, 0xE7, 0x04}));

  // Report ID is global state: the LED collection, which sets none, still
  // sends its output in report 4, and has no input at all.
  const HidCollectionDescriptor& leds = c[4];
  EXPECT_EQ(leds.ReportIds(kOut), std::vector<uint8_t>{4});
  EXPECT_TRUE(leds.ReportIds(kIn).empty());
  EXPECT_EQ(leds.Caps().inputReportByteLength, 0);
  EXPECT_EQ(leds.Caps().outputReportByteLength, 2);
  ASSERT_EQ(leds.ButtonCaps(kOut).size(), 1u);
  EXPECT_EQ(leds.ButtonCaps(kOut)[0].reportId, 4);
  EXPECT_EQ(leds.ButtonCaps(kOut)[0].usagePage, 0x08);
}

TEST(HidDescriptorStructure, MouseButtonsAndAxesSitInPointerCollection) {
  const auto c = Parse(kMouse);
  ASSERT_EQ(c.size(), 1u);
  const HidCollectionDescriptor& mouse = c[0];
  EXPECT_FALSE(mouse.UsesReportIds());
  EXPECT_EQ(mouse.ReportIds(kIn), std::vector<uint8_t>{0});
  EXPECT_EQ(mouse.Caps().usagePage, 0x01);
  EXPECT_EQ(mouse.Caps().usage, 0x02);
  EXPECT_EQ(mouse.Caps().inputReportByteLength, 5);
  EXPECT_EQ(mouse.Caps().numberLinkCollectionNodes, 2);
  EXPECT_EQ(mouse.Caps().numberInputDataIndices, 6);

  const auto& buttons = mouse.ButtonCaps(kIn);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].usagePage, 0x09);
  EXPECT_TRUE(buttons[0].isRange);
  EXPECT_EQ(buttons[0].usageMin, 1);
  EXPECT_EQ(buttons[0].usageMax, 3);
  EXPECT_EQ(buttons[0].linkCollection, 1);
  EXPECT_EQ(buttons[0].linkUsagePage, 0x01);
  EXPECT_EQ(buttons[0].linkUsage, 0x01);

  const auto& axes = mouse.ValueCaps(kIn);
  ASSERT_EQ(axes.size(), 3u);
  const uint16_t usages[] = {0x30, 0x31, 0x38};
  for (size_t i = 0; i < axes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(axes[i].usageMin, usages[i]);
    EXPECT_FALSE(axes[i].isRange);
    EXPECT_FALSE(axes[i].isAbsolute);
    EXPECT_EQ(axes[i].bitOffset, 8u * (i + 1));  // after 3 buttons + 5 padding bits
    EXPECT_EQ(axes[i].bitSize, 8);
    EXPECT_EQ(axes[i].reportCount, 1);
    EXPECT_EQ(axes[i].logicalMin, -127);
    EXPECT_EQ(axes[i].logicalMax, 127);
    EXPECT_EQ(axes[i].linkCollection, 1);
    EXPECT_EQ(axes[i].dataIndexMin, 3 + i);
  }
}

TEST(HidDescriptorStructure, EmulatedKeyboardInterfaceOne) {
  const auto c = Parse(kEmulatedKeyboard);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].Caps().usage, 0x80);
  EXPECT_EQ(c[0].Caps().inputReportByteLength, 2);
  EXPECT_EQ(c[1].Caps().usage, 0x02);
  EXPECT_EQ(c[1].Caps().inputReportByteLength, 7);  // 5 + 3 + 16 + 16 + 8 bits

  const HidCollectionDescriptor& consumer = c[2];
  EXPECT_EQ(consumer.Caps().usagePage, 0x000C);
  EXPECT_EQ(consumer.Caps().usage, 0x0001);
  EXPECT_EQ(consumer.Caps().inputReportByteLength, 3);
  EXPECT_TRUE(consumer.ButtonCaps(kIn).empty());
  ASSERT_EQ(consumer.ValueCaps(kIn).size(), 1u);
  EXPECT_EQ(consumer.ValueCaps(kIn)[0].reportId, 3);
  EXPECT_EQ(consumer.ValueCaps(kIn)[0].bitSize, 16);
  EXPECT_EQ(consumer.ValueCaps(kIn)[0].logicalMax, 0xFFFF);

  const HidCollectionDescriptor& vendor = c[3];
  EXPECT_EQ(vendor.Caps().usagePage, 0xFF1C);
  EXPECT_EQ(vendor.Caps().usage, 0x92);
  EXPECT_EQ(vendor.Caps().inputReportByteLength, 64);
  EXPECT_EQ(vendor.Caps().outputReportByteLength, 64);
  EXPECT_EQ(vendor.Caps().featureReportByteLength, 0);
  EXPECT_EQ(vendor.ReportIds(kIn), std::vector<uint8_t>{4});
  EXPECT_EQ(vendor.ReportIds(kOut), std::vector<uint8_t>{4});
  ASSERT_EQ(vendor.ValueCaps(kIn).size(), 1u);
  EXPECT_EQ(vendor.ValueCaps(kIn)[0].reportCount, 63);

  Bytes report(3);
  report[0] = 3;
  report[1] = 0xE9;  // Volume Increment
  uint32_t raw = 0;
  EXPECT_EQ(consumer.GetUsageValue(kIn, 0x0C, 0x01, report.data(), report.size(), &raw),
            HidStatus::Success);
  EXPECT_EQ(raw, 0xE9u);
  report[1] = report[2] = 0xFF;
  int32_t scaled = 0;
  EXPECT_EQ(consumer.GetScaledUsageValue(kIn, 0x0C, 0x01, report.data(), report.size(), &scaled),
            HidStatus::Success);
  EXPECT_EQ(scaled, 0xFFFF);
}

TEST(HidDescriptorStructure, ReportIdSharedAcrossCollectionsContinuesBitOffsets) {
  // Two collections both writing 8 bits into input report 1.
  const Bytes d = {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x09,
                   0x30, 0x81, 0x02, 0xC0, 0x09, 0x00, 0xA1, 0x01, 0x09, 0x31, 0x81, 0x02, 0xC0};
  const auto c = Parse(d);
  ASSERT_EQ(c.size(), 2u);
  ASSERT_EQ(c[1].ValueCaps(kIn).size(), 1u);
  EXPECT_EQ(c[1].ValueCaps(kIn)[0].bitOffset, 8u);
  EXPECT_EQ(c[0].Caps().inputReportByteLength, 3);
  EXPECT_EQ(c[1].Caps().inputReportByteLength, 3);
}

// Usage assignment for items built in place: usage page 0x01, 8-bit fields.
TEST(HidDescriptorStructure, UsageAssignmentToFields) {
  struct Cap {
    uint16_t page, min, max;
    uint32_t bitOffset;
    uint16_t count;
  };
  struct Case {
    const char* name;
    Bytes locals;  // usage items before "Report Count N, Input (Data,Var,Abs)"
    uint8_t reportCount;
    std::vector<Cap> caps;
  };
  const Case cases[] = {
      {"single usages, last repeats",
       {0x09, 0x30, 0x09, 0x31},
       4,
       {{1, 0x30, 0x30, 0, 1}, {1, 0x31, 0x31, 8, 3}}},
      {"range then repeat of its last usage",
       {0x19, 0x30, 0x29, 0x31},
       4,
       {{1, 0x30, 0x31, 0, 2}, {1, 0x31, 0x31, 16, 2}}},
      {"range cut to the fields", {0x19, 0x30, 0x29, 0x35}, 2, {{1, 0x30, 0x31, 0, 2}}},
      {"extra usages ignored",
       {0x09, 0x30, 0x09, 0x31, 0x09, 0x32},
       2,
       {{1, 0x30, 0x30, 0, 1}, {1, 0x31, 0x31, 8, 1}}},
      {"usage max before min", {0x29, 0x32, 0x19, 0x30}, 3, {{1, 0x30, 0x32, 0, 3}}},
      {"4-byte usage carries its page",
       {0x0B, 0x38, 0x02, 0x0C, 0x00},
       1,
       {{0x0C, 0x238, 0x238, 0, 1}}},
      {"delimiter keeps the first alternative",
       {0xA9, 0x01, 0x09, 0x30, 0x09, 0x31, 0xA9, 0x00, 0x09, 0x32},
       2,
       {{1, 0x30, 0x30, 0, 1}, {1, 0x32, 0x32, 8, 1}}},
      {"no usage at all", {}, 2, {{1, 0, 0, 0, 2}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Bytes d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    d.insert(d.end(), tc.locals.begin(), tc.locals.end());
    d.insert(d.end(), {0x95, tc.reportCount, 0x81, 0x02, 0xC0});
    const auto c = Parse(d);
    ASSERT_EQ(c.size(), 1u);
    const auto& caps = c[0].ValueCaps(kIn);
    ASSERT_EQ(caps.size(), tc.caps.size());
    uint16_t nextIndex = 0;
    for (size_t i = 0; i < caps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(caps[i].usagePage, tc.caps[i].page);
      EXPECT_EQ(caps[i].usageMin, tc.caps[i].min);
      EXPECT_EQ(caps[i].usageMax, tc.caps[i].max);
      EXPECT_EQ(caps[i].bitOffset, tc.caps[i].bitOffset);
      EXPECT_EQ(caps[i].reportCount, tc.caps[i].count);
      EXPECT_EQ(caps[i].dataIndexMin, nextIndex);
      nextIndex = static_cast<uint16_t>(caps[i].dataIndexMax + 1);
    }
    EXPECT_EQ(c[0].Caps().numberInputDataIndices, nextIndex);
    EXPECT_EQ(c[0].Caps().inputReportByteLength, 1 + tc.reportCount);
  }
}

TEST(HidDescriptorStructure, GlobalsPushPopAndUnsignedMaximum) {
  // Push, change the field size, pop: the field uses the pushed 8 bits.
  // Logical Maximum 25 FF with a minimum of 0 means 255, not -1.
  const Bytes d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x25, 0xFF, 0x75, 0x08, 0x95,
                   0x01, 0xA4, 0x75, 0x10, 0x05, 0x09, 0xB4, 0x09, 0x30, 0x81, 0x02, 0xC0};
  const auto c = Parse(d);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].ValueCaps(kIn).size(), 1u);
  const HidValueCaps& x = c[0].ValueCaps(kIn)[0];
  EXPECT_EQ(x.usagePage, 0x01);
  EXPECT_EQ(x.bitSize, 8);
  EXPECT_EQ(x.logicalMin, 0);
  EXPECT_EQ(x.logicalMax, 255);
}

// --- Malformed and odd descriptors ---------------------------------------------

TEST(HidDescriptorParse, RejectsMalformedDescriptors) {
  struct Case {
    const char* name;
    Bytes d;
  };
  Bytes tooManyPushes(17, 0xA4);
  for (uint8_t b : {0xA1, 0x01, 0xC0}) tooManyPushes.push_back(b);
  const Case cases[] = {
      {"empty", {}},
      {"no collection", {0x05, 0x01, 0x09, 0x06}},
      {"truncated 1-byte item", {0x05}},
      {"truncated 2-byte item", {0x06, 0x01}},
      {"truncated 4-byte item", {0xA1, 0x01, 0x27, 0xFF, 0xFF, 0x00}},
      {"truncated long item", {0xFE, 0x05, 0x00, 0x01, 0x02}},
      {"long item header cut", {0xFE, 0x01}},
      {"end collection without collection", {0xC0}},
      {"collection left open", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}},
      {"one end collection too many", {0xA1, 0x01, 0xC0, 0xC0}},
      {"input outside any collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
      {"report id 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}},
      {"report id above 255", {0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0}},
      {"data field wider than 32 bits", {0xA1, 0x01, 0x75, 0x21, 0x95, 0x01, 0x81, 0x02, 0xC0}},
      {"report longer than 4096 bytes",
       {0xA1, 0x01, 0x75, 0x08, 0x96, 0x00, 0x10, 0x81, 0x01, 0xC0}},
      {"absurd report count",
       {0xA1, 0x01, 0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
      {"reports growing past 4096 bytes over items",
       {0xA1, 0x01, 0x75, 0x08, 0x96, 0x00, 0x08, 0x81, 0x01, 0x81, 0x01, 0xC0}},
      {"pop without push", {0xB4, 0xA1, 0x01, 0xC0}},
      {"push deeper than 16", tooManyPushes},
      {"usage minimum above maximum",
       {0xA1, 0x01, 0x19, 0x05, 0x29, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0}},
      {"numbered descriptor with an unnumbered report",
       {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<HidCollectionDescriptor> collections(1);  // must come back empty
    EXPECT_FALSE(ParseReportDescriptor(tc.d.data(), tc.d.size(), &collections));
    EXPECT_TRUE(collections.empty());
  }
  std::vector<HidCollectionDescriptor> collections;
  EXPECT_FALSE(ParseReportDescriptor(nullptr, 4, &collections));
  EXPECT_FALSE(ParseReportDescriptor(kMouse.data(), kMouse.size(), nullptr));
}

TEST(HidDescriptorParse, AcceptsUnusualButValidDescriptors) {
  struct Case {
    const char* name;
    Bytes d;
    uint16_t inputLength;
  };
  Bytes deepPush(16, 0xA4);  // 16 pushes, 16 pops, then an empty collection
  deepPush.resize(32, 0xB4);
  for (uint8_t b : {0xA1, 0x01, 0xC0}) deepPush.push_back(b);
  const Case cases[] = {
      {"long item skipped",
       {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
       2},
      {"16 pushes", deepPush, 0},
      {"end collection carrying a data byte", {0xA1, 0x01, 0xC1, 0x00}, 0},
      {"empty collection", {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0xC0}, 0},
      {"wide padding is only room", {0xA1, 0x01, 0x75, 0x40, 0x95, 0x01, 0x81, 0x01, 0xC0}, 9},
      {"zero-size field takes no room", {0xA1, 0x01, 0x75, 0x00, 0x95, 0x04, 0x81, 0x02, 0xC0}, 0},
      {"largest report", {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0x0F, 0x81, 0x01, 0xC0}, 4096},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto c = Parse(tc.d);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].Caps().inputReportByteLength, tc.inputLength);
    EXPECT_EQ(c[0].ReportIds(kIn).empty(), tc.inputLength == 0);
  }
}

// Queries every capability of a report and checks what comes back: a usage
// list never outgrows MaxUsageListLength and holds only declared usages; a
// scaled value lies inside a physical range declared for the usage.
void CheckQueries(const HidCollectionDescriptor& c, HidReportType type, const Bytes& report) {
  Usages usages(8);
  for (const HidButtonCaps& cap : c.ButtonCaps(type)) {
    uint32_t count = static_cast<uint32_t>(usages.size());
    const HidStatus status =
        c.GetUsages(type, cap.usagePage, report.data(), report.size(), usages.data(), &count);
    if (status != HidStatus::Success && status != HidStatus::BufferTooSmall) continue;
    ASSERT_LE(count, c.MaxUsageListLength(type, cap.usagePage));
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 8); ++i) {
      bool declared = false;
      for (const HidButtonCaps& other : c.ButtonCaps(type)) {
        declared |= other.usagePage == cap.usagePage && usages[i] >= other.usageMin &&
                    usages[i] <= other.usageMax;
      }
      ASSERT_TRUE(declared) << usages[i];
    }
  }
  for (const HidValueCaps& cap : c.ValueCaps(type)) {
    // Several capabilities may declare the usage; the answer may come from any.
    uint32_t widest = 0;
    bool inRange = false;
    uint32_t raw = 0;
    int32_t scaled = 0;
    const bool rawOk = c.GetUsageValue(type, cap.usagePage, cap.usageMin, report.data(),
                                       report.size(), &raw) == HidStatus::Success;
    const bool scaledOk = c.GetScaledUsageValue(type, cap.usagePage, cap.usageMin, report.data(),
                                                report.size(), &scaled) == HidStatus::Success;
    for (const HidValueCaps& other : c.ValueCaps(type)) {
      if (other.usagePage != cap.usagePage || cap.usageMin < other.usageMin ||
          cap.usageMin > other.usageMax) {
        continue;
      }
      widest = std::max<uint32_t>(widest, other.bitSize);
      const bool logical = other.physicalMin == 0 && other.physicalMax == 0;
      inRange |= scaled >= (logical ? other.logicalMin : other.physicalMin) &&
                 scaled <= (logical ? other.logicalMax : other.physicalMax);
    }
    if (rawOk && widest < 32) {
      ASSERT_LT(raw, 1u << widest);
    }
    if (scaledOk) {
      ASSERT_TRUE(inRange) << scaled;
    }
  }
}

// Every successful parse must describe fields that lie inside their reports
// and link collections that exist, and no query may read out of bounds.
void CheckConsistentAndQuery(const std::vector<HidCollectionDescriptor>& collections,
                             std::mt19937& rng) {
  for (const HidCollectionDescriptor& c : collections) {
    const uint16_t lengths[] = {c.Caps().inputReportByteLength, c.Caps().outputReportByteLength,
                                c.Caps().featureReportByteLength};
    for (HidReportType type : {kIn, kOut, kFeat}) {
      const uint16_t length = lengths[static_cast<int>(type)];
      ASSERT_LE(length, 4096);
      const uint64_t bits = length == 0 ? 0 : (length - 1) * 8ull;
      for (const HidButtonCaps& cap : c.ButtonCaps(type)) {
        ASSERT_LE(cap.bitOffset + uint64_t{cap.reportCount} * cap.bitSize, bits);
        ASSERT_LT(cap.linkCollection, c.Caps().numberLinkCollectionNodes);
      }
      for (const HidValueCaps& cap : c.ValueCaps(type)) {
        ASSERT_LE(cap.bitOffset + uint64_t{cap.reportCount} * cap.bitSize, bits);
        ASSERT_LT(cap.linkCollection, c.Caps().numberLinkCollectionNodes);
      }
      // Query with a full-length report and with one cut short.
      for (size_t reportLength : {size_t{length}, size_t{length} / 2}) {
        Bytes report(reportLength);
        for (uint8_t& b : report) b = static_cast<uint8_t>(rng());
        if (!report.empty() && !c.ReportIds(type).empty()) report[0] = c.ReportIds(type)[0];
        CheckQueries(c, type, report);
      }
    }
  }
}

// A collection holding random items with small data, so that many parses
// succeed and reach the report queries.
Bytes RandomItems(std::mt19937& rng) {
  static const uint8_t kPrefixes[] = {0x05, 0x06, 0x09, 0x0A, 0x0B, 0x15, 0x16, 0x19, 0x1A, 0x25,
                                      0x26, 0x27, 0x29, 0x2A, 0x35, 0x36, 0x45, 0x46, 0x55, 0x65,
                                      0x75, 0x85, 0x95, 0x96, 0xA1, 0xC0, 0xA4, 0xB4, 0xA9, 0xFE,
                                      0x81, 0x81, 0x81, 0x91, 0x91, 0xB1, 0xB1, 0x09, 0x09, 0x09};
  static const uint8_t kSizes[] = {1, 1, 4, 8, 8, 12, 16, 32};
  Bytes d = {0xA1, 0x01, 0x75, kSizes[rng() % 8], 0x95, static_cast<uint8_t>(1 + rng() % 4)};
  for (int n = static_cast<int>(rng() % 24); n > 0; --n) {
    const uint8_t prefix = kPrefixes[rng() % sizeof(kPrefixes)];
    d.push_back(prefix);
    const int size = (prefix & 3) == 3 ? 4 : prefix & 3;
    for (int i = 0; i < size; ++i) {
      d.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 9));
    }
  }
  d.push_back(0xC0);
  return d;
}

TEST(HidDescriptorParse, RandomInputNeverCrashes) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    Bytes d;
    if (i % 2 == 0) {
      d = RandomItems(rng);
    } else {
      d.resize(rng() % 96);
      for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    }
    std::vector<HidCollectionDescriptor> collections;
    if (ParseReportDescriptor(d.data(), d.size(), &collections)) {
      CheckConsistentAndQuery(collections, rng);
    } else {
      ASSERT_TRUE(collections.empty());
    }
  }
}

TEST(HidDescriptorParse, MutatedRealDescriptorsNeverCrash) {
  std::mt19937 rng(7);
  for (const Bytes* original : {&kSigmaKeyboard, &kHoltekKeyboard, &kMouse, &kBootKeyboard,
                                &kAudioConsumer, &kEmulatedKeyboard}) {
    for (int i = 0; i < 2000; ++i) {
      Bytes d = *original;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
        d[rng() % d.size()] = static_cast<uint8_t>(rng());
      }
      if (rng() % 4 == 0) d.resize(rng() % d.size());
      std::vector<HidCollectionDescriptor> collections;
      if (ParseReportDescriptor(d.data(), d.size(), &collections)) {
        CheckConsistentAndQuery(collections, rng);
      } else {
        ASSERT_TRUE(collections.empty());
      }
    }
  }
}

// --- Usages ------------------------------------------------------------------

// Buttons 1 and 2 on four bits: button 2, the last usage, repeats over the
// last three bits.
const Bytes kRepeatedButton = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x05, 0x09, 0x09,
                               0x01, 0x09, 0x02, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
                               0x95, 0x04, 0x81, 0x02, 0x81, 0x01, 0xC0};

TEST(HidDescriptorUsages, ArrayAndBitmapDecoding) {
  const auto sigma = Parse(kSigmaKeyboard);
  Bytes patched = kSigmaKeyboard;
  patched[kSigmaModifierFlags] = 0x02;
  const auto fixed = Parse(patched);
  ASSERT_EQ(sigma.size(), 6u);
  ASSERT_EQ(fixed.size(), 6u);
  const auto boot = Parse(kBootKeyboard);
  const auto audio = Parse(kAudioConsumer);
  ASSERT_EQ(boot.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  const auto repeat = Parse(kRepeatedButton);
  ASSERT_EQ(repeat.size(), 1u);

  struct Case {
    const char* name;
    const HidCollectionDescriptor* c;
    HidReportType type;
    uint16_t page;
    Bytes report;
    Usages expected;
  };
  const Case cases[] = {
      {"consumer array field", &sigma[0], kIn, 0x0C, {1, 0xE9, 0x00}, {0xE9}},
      {"consumer array 16-bit value", &sigma[0], kIn, 0x0C, {1, 0x3C, 0x02}, {0x23C}},
      {"consumer array idle", &sigma[0], kIn, 0x0C, {1, 0x00, 0x00}, {}},
      {"consumer array beyond logical max", &sigma[0], kIn, 0x0C, {1, 0x3D, 0x02}, {}},
      {"system control bits", &sigma[1], kIn, 0x01, {2, 0x05}, {0x81, 0x83}},
      {"system control padding ignored", &sigma[1], kIn, 0x01, {2, 0xF8}, {}},
      {"vendor bitmap", &sigma[2], kIn, 0xFF00, {3, 0x80}, {0xF8}},
      // Left Control alone: the mis-flagged array reads field value 1 as
      // usage E0 + 1 (Left Shift); the patched descriptor reads bit 0 as E0.
      {"modifier as shipped", &sigma[3], kIn, 0x07, {4, 0x01, 0x10, 0, 0, 0, 0, 0}, {0xE1, 0x04}},
      {"modifier as patched", &fixed[3], kIn, 0x07, {4, 0x01, 0x10, 0, 0, 0, 0, 0}, {0xE0, 0x04}},
      {"last bit of a 56-bit bitmap", &sigma[5], kIn, 0x07, {6, 0, 0, 0, 0, 0, 0, 0x80}, {0x9F}},
      {"boot modifiers and keys",
       &boot[0],
       kIn,
       0x07,
       {0, 0x02, 0x00, 0x04, 0x05, 0, 0, 0, 0},
       {0xE1, 0x04, 0x05}},
      {"boot key beyond logical max",
       &boot[0],
       kIn,
       0x07,
       {0, 0, 0, 0x66, 0x65, 0, 0, 0, 0},
       {0x65}},
      {"boot LED output", &boot[0], kOut, 0x08, {0, 0x03}, {0x01, 0x02}},
      {"boot LED padding ignored", &boot[0], kOut, 0x08, {0, 0xE0}, {}},
      {"single-usage bitmap", &audio[0], kIn, 0x0C, {0, 0x24}, {0xB6, 0xE2}},
      {"longer report than needed", &audio[0], kIn, 0x0C, {0, 0x01, 0xFF, 0xFF}, {0xB0}},
      {"repeated usage reported once", &repeat[0], kIn, 0x09, {0, 0x0E}, {0x02}},
      {"repeated usage beside its neighbour", &repeat[0], kIn, 0x09, {0, 0x09}, {0x01, 0x02}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const UsageList got = GetUsages(*tc.c, tc.type, tc.page, tc.report);
    EXPECT_EQ(got.status, HidStatus::Success);
    EXPECT_EQ(got.usages, tc.expected);
  }
}

TEST(HidDescriptorUsages, ArrayOfListedUsages) {
  // Consumer keys as an array of two 8-bit fields indexing a list of single
  // usages: value 1 = Volume Up, 2 = Volume Down, 3 = Mute, 4 = AC Home.
  const Bytes d = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x01, 0x25, 0x04, 0x09, 0xE9, 0x09,
                   0xEA, 0x09, 0xE2, 0x0A, 0x23, 0x02, 0x75, 0x08, 0x95, 0x02, 0x81, 0x00, 0xC0};
  const auto c = Parse(d);
  ASSERT_EQ(c.size(), 1u);
  const auto& caps = c[0].ButtonCaps(kIn);
  ASSERT_EQ(caps.size(), 4u);
  for (size_t i = 0; i < caps.size(); ++i) {
    EXPECT_EQ(caps[i].logicalMin, static_cast<int32_t>(i + 1));
    EXPECT_EQ(caps[i].logicalMax, static_cast<int32_t>(i + 1));
    EXPECT_EQ(caps[i].bitOffset, 0u);
    EXPECT_EQ(caps[i].dataIndexMin, i);
  }
  // Both fields are shared by the four capabilities: two usages at most.
  EXPECT_EQ(c[0].MaxUsageListLength(kIn, 0x0C), 2u);
  EXPECT_EQ(GetUsages(c[0], kIn, 0x0C, {0, 0x04, 0x03}).usages, (Usages{0xE2, 0x223}));
  EXPECT_EQ(GetUsages(c[0], kIn, 0x0C, {0, 0x05, 0x00}).usages, Usages{});

  // A logical range shorter than the list leaves the last usages unreachable.
  Bytes shortRange = d;
  shortRange[9] = 0x02;  // Logical Maximum 2
  const auto s = Parse(shortRange);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].ButtonCaps(kIn).size(), 2u);
  EXPECT_EQ(GetUsages(s[0], kIn, 0x0C, {0, 0x03, 0x02}).usages, Usages{0xEA});
}

TEST(HidDescriptorUsages, StatusesAndBufferSizing) {
  const auto boot = Parse(kBootKeyboard);
  const auto sigma = Parse(kSigmaKeyboard);
  ASSERT_EQ(boot.size(), 1u);
  ASSERT_EQ(sigma.size(), 6u);
  const Bytes keys = {0, 0x02, 0x00, 0x04, 0x05, 0, 0, 0, 0};

  // Room for two of three usages: the first two are written, the count says 3.
  Usages usages(2);
  uint32_t count = 2;
  EXPECT_EQ(boot[0].GetUsages(kIn, 0x07, keys.data(), keys.size(), usages.data(), &count),
            HidStatus::BufferTooSmall);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(usages, (Usages{0xE1, 0x04}));
  count = 0;
  EXPECT_EQ(boot[0].GetUsages(kIn, 0x07, keys.data(), keys.size(), nullptr, &count),
            HidStatus::BufferTooSmall);
  EXPECT_EQ(count, 3u);

  struct Case {
    const char* name;
    const HidCollectionDescriptor* c;
    HidReportType type;
    uint16_t page;
    Bytes report;
    HidStatus expected;
  };
  const Case cases[] = {
      {"report one byte short",
       &boot[0],
       kIn,
       0x07,
       {0, 0, 0, 0, 0, 0, 0, 0},
       HidStatus::InvalidReportLength},
      {"empty report", &boot[0], kIn, 0x07, {}, HidStatus::InvalidReportLength},
      {"page absent from the type", &boot[0], kIn, 0x08, keys, HidStatus::UsageNotFound},
      {"unnumbered collection, report id 1",
       &boot[0],
       kIn,
       0x07,
       {1, 0, 0, 0, 0, 0, 0, 0, 0},
       HidStatus::IncompatibleReportId},
      {"another collection's report",
       &sigma[0],
       kIn,
       0x0C,
       {2, 0x05, 0x00},
       HidStatus::IncompatibleReportId},
      {"no output in a report type", &sigma[0], kOut, 0x0C, {1, 0, 0}, HidStatus::UsageNotFound},
      {"bad report type", &boot[0], static_cast<HidReportType>(3), 0x07, keys,
       HidStatus::InvalidReportType},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(GetUsages(*tc.c, tc.type, tc.page, tc.report).status, tc.expected);
  }
}

TEST(HidDescriptorUsages, MaxUsageListLength) {
  const auto boot = Parse(kBootKeyboard);
  const auto sigma = Parse(kSigmaKeyboard);
  const auto audio = Parse(kAudioConsumer);
  const auto repeat = Parse(kRepeatedButton);
  ASSERT_EQ(boot.size(), 1u);
  ASSERT_EQ(repeat.size(), 1u);
  struct Case {
    const char* name;
    const HidCollectionDescriptor* c;
    HidReportType type;
    uint16_t page;
    uint32_t expected;
  };
  const Case cases[] = {
      {"boot keys: 8 modifier bits + 6 array fields", &boot[0], kIn, 0x07, 14},
      {"page 0 means every page", &boot[0], kIn, 0, 14},
      {"boot LEDs", &boot[0], kOut, 0x08, 5},
      {"page not in type", &boot[0], kOut, 0x07, 0},
      {"no features", &boot[0], kFeat, 0, 0},
      {"bad report type", &boot[0], static_cast<HidReportType>(9), 0, 0},
      {"array counts fields, not usages", &sigma[0], kIn, 0x0C, 1},
      {"mis-flagged modifiers + bitmap", &sigma[3], kIn, 0x07, 8 + 48},
      {"six single usages", &audio[0], kIn, 0x0C, 6},
      {"a repeated usage counts once", &repeat[0], kIn, 0x09, 2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(tc.c->MaxUsageListLength(tc.type, tc.page), tc.expected);
  }
}

// --- Values ------------------------------------------------------------------

// A joystick-like collection built to cover the scaling rules. Input report
// (unnumbered, 12 bytes):
//   byte 1  X    logical -127..127, no physical range
//   byte 2  Y    logical -127..127, physical -1000..1000
//   byte 3  Hat  low nibble, logical 0..7, physical 0..315, null state
//   byte 4  Z    logical 0..255 written as 25 FF
//   byte 5  Rx   logical 5..5 (unusable)
//   bytes 6-10   Vx, Vy, Vz: a usage range of three 12-bit fields, 0..4095
//   bits 76-83   Ry   logical 0..10, physical 10..10 (unusable)
// clang-format off
const Bytes kScalingJoystick = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,                                        // joystick
    0x09, 0x30, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,    // X
    0x09, 0x31, 0x36, 0x18, 0xFC, 0x46, 0xE8, 0x03, 0x81, 0x02,                // Y
    0x09, 0x39, 0x15, 0x00, 0x25, 0x07, 0x35, 0x00, 0x46, 0x3B, 0x01, 0x75, 0x04,
    0x81, 0x42,                                                                // Hat
    0x81, 0x01,                                                                // padding
    0x09, 0x32, 0x15, 0x00, 0x25, 0xFF, 0x35, 0x00, 0x45, 0x00, 0x75, 0x08, 0x81, 0x02,  // Z
    0x09, 0x33, 0x15, 0x05, 0x25, 0x05, 0x81, 0x02,                            // Rx
    0x19, 0x40, 0x29, 0x42, 0x15, 0x00, 0x26, 0xFF, 0x0F, 0x75, 0x0C, 0x95, 0x03,
    0x81, 0x02,                                                                // Vx..Vz
    0x09, 0x34, 0x15, 0x00, 0x25, 0x0A, 0x35, 0x0A, 0x45, 0x0A, 0x75, 0x08, 0x95, 0x01,
    0x81, 0x02,                                                                // Ry
    0xC0,
};
// clang-format on

TEST(HidDescriptorValues, ScaledValues) {
  const auto c = Parse(kScalingJoystick);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].Caps().inputReportByteLength, 12);
  struct Case {
    const char* name;
    uint16_t usage;
    size_t byte;
    uint8_t raw;
    HidStatus status;
    int32_t value;
  };
  const Case cases[] = {
      {"negative logical is sign-extended", 0x30, 1, 0xFF, HidStatus::Success, -1},
      {"logical minimum", 0x30, 1, 0x81, HidStatus::Success, -127},
      {"below logical minimum", 0x30, 1, 0x80, HidStatus::ValueOutOfRange, 0},
      {"physical maximum", 0x31, 2, 0x7F, HidStatus::Success, 1000},
      {"physical minimum", 0x31, 2, 0x81, HidStatus::Success, -1000},
      {"centre", 0x31, 2, 0x00, HidStatus::Success, 0},
      {"scaling truncates", 0x31, 2, 0x40, HidStatus::Success, 503},  // 191*2000/254 - 1000
      {"hat 90 degrees", 0x39, 3, 0x02, HidStatus::Success, 90},
      {"hat 315 degrees, padding ignored", 0x39, 3, 0xF7, HidStatus::Success, 315},
      {"hat at rest is null", 0x39, 3, 0x08, HidStatus::Null, 0},
      {"unsigned maximum", 0x32, 4, 0xFF, HidStatus::Success, 255},
      {"empty logical range", 0x33, 5, 0x05, HidStatus::BadLogPhyValues, 0},
      {"empty physical range", 0x34, 11, 0x00, HidStatus::BadLogPhyValues, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Bytes report(12);
    report[tc.byte] = tc.raw;
    int32_t value = 0;
    EXPECT_EQ(c[0].GetScaledUsageValue(kIn, 0x01, tc.usage, report.data(), report.size(), &value),
              tc.status);
    if (tc.status == HidStatus::Success) {
      EXPECT_EQ(value, tc.value);
    }
    uint32_t raw = 0;
    EXPECT_EQ(c[0].GetUsageValue(kIn, 0x01, tc.usage, report.data(), report.size(), &raw),
              HidStatus::Success);
    EXPECT_EQ(raw, tc.usage == 0x39 ? tc.raw & 0x0Fu : tc.raw);
  }
}

TEST(HidDescriptorValues, RawFieldsAcrossByteBoundaries) {
  const auto c = Parse(kScalingJoystick);
  ASSERT_EQ(c.size(), 1u);
  // Vx = 0xABC at bit 40, Vy = 0x123 at bit 52, Vz = 0xFFF at bit 64,
  // Ry = 0xA5 at bit 76.
  Bytes report(12);
  report[6] = 0xBC;
  report[7] = 0x3A;
  report[8] = 0x12;
  report[9] = 0xFF;
  report[10] = 0x5F;
  report[11] = 0x0A;
  struct Case {
    uint16_t usage;
    uint32_t raw;
  };
  for (const Case& tc :
       {Case{0x40, 0xABC}, Case{0x41, 0x123}, Case{0x42, 0xFFF}, Case{0x34, 0xA5}}) {
    SCOPED_TRACE(tc.usage);
    uint32_t raw = 0;
    EXPECT_EQ(c[0].GetUsageValue(kIn, 0x01, tc.usage, report.data(), report.size(), &raw),
              HidStatus::Success);
    EXPECT_EQ(raw, tc.raw);
  }
  uint32_t raw = 0;
  EXPECT_EQ(c[0].GetUsageValue(kIn, 0x01, 0x43, report.data(), report.size(), &raw),
            HidStatus::UsageNotFound);
  EXPECT_EQ(c[0].GetUsageValue(kIn, 0x09, 0x40, report.data(), report.size(), &raw),
            HidStatus::UsageNotFound);
  EXPECT_EQ(c[0].GetUsageValue(kIn, 0x01, 0x42, report.data(), 11, &raw),
            HidStatus::InvalidReportLength);
  report[0] = 5;
  EXPECT_EQ(c[0].GetUsageValue(kIn, 0x01, 0x42, report.data(), report.size(), &raw),
            HidStatus::IncompatibleReportId);
  EXPECT_EQ(c[0].GetUsageValue(kOut, 0x01, 0x42, report.data(), report.size(), &raw),
            HidStatus::UsageNotFound);
}

TEST(HidDescriptorValues, MouseMovementIsSigned) {
  const auto c = Parse(kMouse);
  ASSERT_EQ(c.size(), 1u);
  const Bytes report = {0, 0x05, 0xFF, 0x81, 0x7F};
  EXPECT_EQ(GetUsages(c[0], kIn, 0x09, report).usages, (Usages{1, 3}));
  struct Case {
    uint16_t usage;
    int32_t value;
  };
  for (const Case& tc : {Case{0x30, -1}, Case{0x31, -127}, Case{0x38, 127}}) {
    SCOPED_TRACE(tc.usage);
    int32_t value = 0;
    EXPECT_EQ(c[0].GetScaledUsageValue(kIn, 0x01, tc.usage, report.data(), report.size(), &value),
              HidStatus::Success);
    EXPECT_EQ(value, tc.value);
  }
}

}  // namespace
}  // namespace orvik::platform
