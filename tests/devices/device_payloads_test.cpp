// The bytes every device kind sends: the patched key block, the image of
// event records and the live-light frame.
#include "devices/device_payloads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace orvik::devices {
namespace {

using Bytes = std::vector<uint8_t>;
using KeyBlock = std::array<uint8_t, kKeyBlockBytes>;

// ---------------------------------------------------------------- key block

settings::KeyRecord Record(uint8_t type, uint8_t p1, uint8_t p2) {
  settings::KeyRecord r;
  r.current = {0, type, p1, p2, 0};
  return r;
}

TEST(PatchKeyBlock, WritesMappedKeysKeepsTheRest) {
  KeyBlock device{};
  for (size_t i = 0; i < device.size(); ++i) device[i] = static_cast<uint8_t>(0x80 + i);
  const std::map<int, int> positions = {
      {0, 0},            // written
      {1, kNoPosition},  // not on this keyboard
      {2, 3},            // written
      {5, 1},            // no record: the keyboard's own bytes stay
      {-1, 2},           // nonsense key index
  };
  const std::vector<settings::KeyRecord> records = {Record(0x20, 0, 0x04), Record(0x70, 1, 0),
                                                    Record(0x10, 0x01, 0)};
  const Bytes block = PatchKeyBlock(device, 4, positions, records);
  const Bytes expected = {0x20, 0x00, 0x04, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x10, 0x01, 0x00};
  EXPECT_EQ(block, expected);
}

TEST(PatchKeyBlock, BoundsKeyCountAndPositions) {
  KeyBlock device{};
  device.fill(0x55);
  const std::vector<settings::KeyRecord> records(2, Record(0x20, 0, 0x29));
  // The keyboard now reports fewer positions than when the maps were built.
  const Bytes shrunk = PatchKeyBlock(device, 2, {{0, 5}, {1, 1}}, records);
  EXPECT_EQ(shrunk, (Bytes{0x55, 0x55, 0x55, 0x20, 0x00, 0x29}));

  const Bytes huge = PatchKeyBlock(device, 100000, {{0, 169}, {1, 170}}, records);
  ASSERT_EQ(huge.size(), 510u);
  EXPECT_EQ(huge[507], 0x20);
  EXPECT_EQ(huge[509], 0x29);

  EXPECT_TRUE(PatchKeyBlock(device, -3, {{0, 0}}, records).empty());
}

// A device whose "no position" lies inside its key block: that position
// keeps the device's own bytes.
TEST(PatchKeyBlock, TheDevicesNoPositionIsNeverWritten) {
  KeyBlock device{};
  device.fill(0x55);
  const std::vector<settings::KeyRecord> records(2, Record(0x20, 0, 0x29));
  const Bytes block = PatchKeyBlock(device, 130, {{0, 126}, {1, 5}}, records, 126);
  EXPECT_EQ(Bytes(block.begin() + 378, block.begin() + 381), (Bytes{0x55, 0x55, 0x55}));
  EXPECT_EQ(Bytes(block.begin() + 15, block.begin() + 18), (Bytes{0x20, 0x00, 0x29}));
  const Bytes keyboard = PatchKeyBlock(device, 130, {{0, 126}}, records);
  EXPECT_EQ(Bytes(keyboard.begin() + 378, keyboard.begin() + 381), (Bytes{0x20, 0x00, 0x29}));
}

// ---------------------------------------------------------------- event image

settings::MacroEvent Event(int type, int button, bool down, int delay) {
  settings::MacroEvent e;
  e.type = type;
  e.button = button;
  e.down = down;
  e.delay = delay;
  return e;
}

// Records of the lengths given, event j of a record: a press of button
// 10 + j after j ms.
EventRecords RecordsOf(const std::vector<size_t>& lengths) {
  EventRecords records;
  for (size_t length : lengths) {
    records.emplace_back();
    for (size_t j = 0; j < length; ++j) {
      records.back().push_back(Event(1, static_cast<int>(10 + j), true, static_cast<int>(j)));
    }
  }
  return records;
}

// The layout alone, from records already read: header, offset table, each
// record's head and its events, whatever the records hold (a record may be
// empty; a set of patterns is always four records).
TEST(EventImage, RecordsLaidOutBehindTheirOffsets) {
  struct Case {
    const char* what;
    std::vector<size_t> lengths;
    Bytes head;                   // bytes 0..5 of the header
    std::vector<size_t> offsets;  // of each record
  };
  const Case cases[] = {
      {"one record", {1}, {0xAA, 0x55, 26, 0, 1, 0}, {18}},
      {"four records, one empty", {2, 0, 1, 3}, {0xAA, 0x55, 64, 0, 4, 0}, {24, 36, 40, 48}},
      {"four empty records", {0, 0, 0, 0}, {0xAA, 0x55, 40, 0, 4, 0}, {24, 28, 32, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EventRecords records = RecordsOf(c.lengths);
    const EventImage image = LayOutEventImage(records, kEventImageFieldLimit);
    ASSERT_EQ(image.result, 0);
    ASSERT_GE(image.bytes.size(), 16u + 2 * c.lengths.size());
    EXPECT_EQ(Bytes(image.bytes.begin(), image.bytes.begin() + 6), c.head);
    EXPECT_EQ(Bytes(image.bytes.begin() + 6, image.bytes.begin() + 16), Bytes(10, 0));
    ASSERT_EQ(image.bytes.size(), image.bytes[2] | image.bytes[3] << 8);
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const size_t at = c.offsets[i];
      EXPECT_EQ(image.bytes[16 + 2 * i] | image.bytes[17 + 2 * i] << 8, at) << "record " << i;
      EXPECT_EQ(Bytes(image.bytes.begin() + static_cast<long>(at),
                      image.bytes.begin() + static_cast<long>(at) + 4),
                (Bytes{static_cast<uint8_t>(c.lengths[i]), 0, 0, 0}))
          << "record " << i;
      for (size_t j = 0; j < c.lengths[i]; ++j) {
        const auto event = image.bytes.begin() + static_cast<long>(at + 4 + 4 * j);
        EXPECT_EQ(Bytes(event, event + 4),
                  (Bytes{static_cast<uint8_t>(j), 0, 0x81, static_cast<uint8_t>(10 + j)}))
            << "record " << i << " event " << j;
      }
    }
  }
  const EventImage none = LayOutEventImage({}, kEventImageFieldLimit);
  EXPECT_EQ(none.result, 0);
  EXPECT_TRUE(none.bytes.empty());
}

TEST(EventImage, EventFieldsAndTheLimits) {
  // Delay held to 16 bits, type to 7 bits with the press bit, button's low byte.
  const EventRecords packed = {{Event(0x8A, 0x104, false, 70000), Event(4, -1, true, -5)}};
  const EventImage image = LayOutEventImage(packed, kEventImageFieldLimit);
  ASSERT_EQ(image.result, 0);
  EXPECT_EQ(Bytes(image.bytes.begin() + 22, image.bytes.end()),
            (Bytes{0xFF, 0xFF, 0x0A, 0x04, 0, 0, 0x84, 0xFF}));

  // 16 + 4 x 6 + 4 x 4 events = 56 bytes.
  const EventRecords four = RecordsOf({1, 1, 1, 1});
  EXPECT_EQ(LayOutEventImage(four, 56).result, 0);
  EXPECT_EQ(LayOutEventImage(four, 55).result, 1);
  EXPECT_TRUE(LayOutEventImage(four, 55).bytes.empty());
  // Whatever the capacity, the 16-bit length field bounds the image.
  const EventRecords large = RecordsOf({16380});
  EXPECT_EQ(LayOutEventImage(large, UINT32_MAX).result, ((65542 - 65535) >> 2) + 1);
}
// ---------------------------------------------------------------- frame

TEST(StreamFrame, LedsScaledByLevelAndBoundedByTheBuffer) {
  struct Case {
    size_t leds;
    size_t length;
  };
  const Case cases[] = {{0, 0},     {1, 3},     {126, 378}, {127, 381},
                        {170, 510}, {171, 512}, {5000, 512}};
  for (const Case& c : cases) {
    std::vector<LedColor> frame(c.leds, LedColor{200, 100, 50, 128});
    const Bytes bytes = BuildStreamFrame(frame);
    ASSERT_EQ(bytes.size(), c.length) << c.leds;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
      const Bytes expected =
          i == 3 * 126 ? Bytes{0, 0, 0} : Bytes{100, 50, 25};  // LED 126 is no LED
      EXPECT_EQ(
          Bytes(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 3),
          expected)
          << c.leds << " LED " << i / 3;
    }
    if (c.length == 512) {
      EXPECT_EQ(Bytes(bytes.begin() + 510, bytes.end()), (Bytes{0, 0}));
    }
  }
}

}  // namespace
}  // namespace orvik::devices
