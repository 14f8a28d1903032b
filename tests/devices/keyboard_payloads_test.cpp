// The bytes the keyboard sends and reads: settings block, key maps and
// custom colour page.
#include "devices/keyboard_payloads.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "devices/keyboard_key_table.h"

namespace orvik::devices {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- settings

LightInfoRecord SampleInfo() {
  LightInfoRecord info;
  info.selectItem = 7;
  info.light = 3;
  info.speed = 1;
  info.fx = 1;
  info.multiColor = 1;
  info.red = 0x11;
  info.green = 0x22;
  info.blue = 0x33;
  info.spare[0] = 0xEE;  // never sent
  info.zzccLedMode = 5;
  info.customGroup = 2;
  return info;
}

KeyboardSystemRecord SampleSystem() {
  KeyboardSystemRecord system;
  system.repeat = 40;
  system.repeatDelay = 2;
  system.key6Flag = 1;
  system.pollingRate = 3;
  system.wFlag = 1;
  system.winFlag = 1;
  return system;
}

TEST(SettingsBlock, EveryFieldAtItsByte) {
  const SettingsBlock block = BuildSettingsBlock(0, SampleInfo(), SampleSystem());
  const SettingsBlock expected = {0, 7, 3, 3, 1, 1, 0x11, 0x22, 0x33, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 5, 1,    1,    1,    3, 0, 0, 2};
  EXPECT_EQ(block, expected);
  EXPECT_EQ(BuildSettingsBlock(9, SampleInfo(), SampleSystem())[0], 9);
}

TEST(SettingsBlock, ModesTheKeyboardLacksAndInvertedSpeed) {
  struct Case {
    uint8_t mode, speed, byte1, byte3;
  };
  const Case cases[] = {
      {24, 0, 24, 4}, {25, 4, 0, 0}, {30, 2, 0, 2},
      {255, 3, 0, 1}, {0, 9, 0, 0},  // a speed above 4 counts as 4 instead of wrapping to 251
  };
  for (const Case& c : cases) {
    LightInfoRecord info = SampleInfo();
    info.selectItem = c.mode;
    info.speed = c.speed;
    const SettingsBlock block = BuildSettingsBlock(0, info, SampleSystem());
    EXPECT_EQ(block[1], c.byte1) << int{c.mode};
    EXPECT_EQ(block[3], c.byte3) << int{c.speed};
  }
}

struct TakeOverFixture {
  KeyboardSettings settings{};
  LightInfoRecord info = SampleInfo();
  KeyboardSystemRecord system = SampleSystem();
  TakeOverFixture() {
    settings[1] = info.selectItem;
    settings[3] = info.speed;
    settings[4] = 9;  // direction
  }
};

TEST(TakeOverSettingsBlock, ReadsBackWhatTheKeyboardHolds) {
  SettingsBlock block{};
  block[1] = 12;  // mode
  block[2] = 4;
  block[3] = 1;  // speed 3 stored inverted
  block[4] = 0;  // direction: not taken over
  block[5] = 0;
  block[6] = 0xA1;
  block[7] = 0xA2;
  block[8] = 0xA3;
  block[18] = 6;
  block[19] = 0;
  block[20] = 0;
  block[21] = 0;
  block[22] = 1;  // polling rate: not taken over
  block[25] = 4;

  TakeOverFixture f;
  EXPECT_TRUE(TakeOverSettingsBlock(block, f.settings, f.info, f.system));

  EXPECT_EQ(f.settings[1], 12);
  EXPECT_EQ(f.settings[2], 4);
  EXPECT_EQ(f.settings[3], 3);
  EXPECT_EQ(f.settings[4], 9);
  EXPECT_EQ(f.settings[5], 0);
  EXPECT_EQ(f.settings[6], 0xA1);
  EXPECT_EQ(f.settings[8], 0xA3);
  EXPECT_EQ(f.settings[21], 6);
  EXPECT_EQ(f.settings[22], 4);

  LightInfoRecord expectedInfo = SampleInfo();
  expectedInfo.selectItem = 12;
  expectedInfo.light = 4;
  expectedInfo.speed = 3;
  expectedInfo.multiColor = 0;
  expectedInfo.red = 0xA1;
  expectedInfo.green = 0xA2;
  expectedInfo.blue = 0xA3;
  expectedInfo.zzccLedMode = 6;
  expectedInfo.customGroup = 4;
  EXPECT_EQ(f.info, expectedInfo);  // Fx and the spare bytes kept

  KeyboardSystemRecord expectedSystem = SampleSystem();
  expectedSystem.key6Flag = 0;
  expectedSystem.wFlag = 0;
  expectedSystem.winFlag = 0;
  EXPECT_EQ(f.system, expectedSystem);  // polling rate and repeat kept
}

TEST(TakeOverSettingsBlock, SpeedByteAndModeChange) {
  struct Case {
    uint8_t byte3, speed;
  };
  const Case cases[] = {{0, 4}, {1, 3}, {4, 0}, {5, 0}, {255, 0}};
  for (const Case& c : cases) {
    TakeOverFixture f;
    SettingsBlock block{};
    block[1] = f.info.selectItem;
    block[3] = c.byte3;
    EXPECT_FALSE(TakeOverSettingsBlock(block, f.settings, f.info, f.system)) << int{c.byte3};
    EXPECT_EQ(f.settings[3], c.speed) << int{c.byte3};
    EXPECT_EQ(f.info.speed, c.speed) << int{c.byte3};
  }
}

TEST(SettingsBlock, RoundTripThroughTheKeyboard) {
  const SettingsBlock written = BuildSettingsBlock(0, SampleInfo(), SampleSystem());
  TakeOverFixture back;
  back.info = LightInfoRecord{};
  back.info.fx = 1;
  back.system = SampleSystem();
  back.settings[1] = 0;
  TakeOverSettingsBlock(written, back.settings, back.info, back.system);
  LightInfoRecord expected = SampleInfo();
  expected.spare[0] = 0;
  EXPECT_EQ(back.info, expected);
  EXPECT_EQ(back.system, SampleSystem());
}

// ---------------------------------------------------------------- key maps

using KeyBlock = std::array<uint8_t, kKeyBlockBytes>;

void Put(KeyBlock& block, int position, KeyAssignment a) {
  const auto at = static_cast<size_t>(position) * 3;
  block[at] = a.type;
  block[at + 1] = a.p1;
  block[at + 2] = a.p2;
}

KeyAssignment Default(int key) {
  return DefaultKeyTable()[static_cast<size_t>(key)];
}

// A small keyboard: Esc twice, two positions without a key, A, a key the
// program does not know, F1 beyond the reported key count.
struct SmallKeyboard {
  KeyBlock keys{};
  KeyBlock leds{};
  SmallKeyboard() {
    Put(keys, 0, Default(0));    // Esc
    Put(keys, 1, Default(0));    // Esc again
    Put(keys, 2, {0x20, 0, 0});  // no key
    Put(keys, 3, {0x20, 0, 0});  // no key
    Put(keys, 4, Default(64));   // A
    Put(keys, 5, {0x99, 1, 2});  // unknown to the program
    Put(keys, 30, Default(1));   // F1, beyond keyCount 24
    leds[0] = 10;
    leds[1] = 11;
    leds[2] = 20;
    leds[4] = 40;
  }
};

TEST(BuildKeyMaps, FirstMatchingPositionAndLedSlots) {
  const SmallKeyboard kb;
  const KeyMaps maps = BuildKeyMaps(kb.keys, kb.leds, 24);

  EXPECT_EQ(maps.keyToPosition.at(0), 0);  // duplicate: the first position
  for (int key : {18, 19, 20, 104}) EXPECT_EQ(maps.keyToPosition.at(key), 2) << key;
  EXPECT_EQ(maps.keyToPosition.at(64), 4);
  EXPECT_EQ(maps.keyToPosition.at(1), kNoPosition);  // F1 sits beyond keyCount
  for (int key = 0; key < 24; ++key) EXPECT_TRUE(maps.keyToPosition.count(key)) << key;
  EXPECT_FALSE(maps.keyToPosition.count(100));     // above keyCount and not found
  EXPECT_EQ(maps.keyToPosition.size(), 24u + 2u);  // + 64 and 104

  EXPECT_EQ(maps.keyToLed.size(), 24u);  // only keys below keyCount
  EXPECT_EQ(maps.keyToLed.at(0), 10);
  EXPECT_EQ(maps.keyToLed.at(18), 20);
  EXPECT_EQ(maps.keyToLed.at(20), 20);
  EXPECT_EQ(maps.keyToLed.at(1), kNoPosition);
}

TEST(BuildKeyMaps, KeyCountBoundedByTheBlock) {
  SmallKeyboard kb;
  Put(kb.keys, 169, Default(2));  // F2 in the last position the block holds
  kb.leds[169] = 77;
  const KeyMaps huge = BuildKeyMaps(kb.keys, kb.leds, 100000);
  EXPECT_EQ(huge.keyToPosition.at(2), 169);
  EXPECT_EQ(huge.keyToPosition.at(1), 30);
  EXPECT_EQ(huge.keyToLed.at(2), 77);
  EXPECT_EQ(huge.keyToLed.size(), 170u);

  for (int count : {0, -5}) {
    const KeyMaps none = BuildKeyMaps(kb.keys, kb.leds, count);
    EXPECT_TRUE(none.keyToPosition.empty()) << count;
    EXPECT_TRUE(none.keyToLed.empty()) << count;
  }
}

// A key's position stays where it was learnt when the key is remapped: the
// key it now sends no longer claims that position, and the key whose
// factory assignment went elsewhere is not lost.
TEST(BuildKeyMaps, LearntPositionsSurviveARemap) {
  SmallKeyboard kb;
  std::map<int, int> learnt;
  ASSERT_TRUE(LearnKeyPositions(kb.keys, 24, learnt));
  // A then sends F1, Esc (position 1) sends A.
  Put(kb.keys, 4, Default(1));
  Put(kb.keys, 1, Default(64));
  const KeyMaps plain = BuildKeyMaps(kb.keys, kb.leds, 24);
  EXPECT_EQ(plain.keyToPosition.at(64), 1);  // matching alone follows the bytes
  EXPECT_EQ(plain.keyToPosition.at(1), 4);
  const KeyMaps maps = BuildKeyMaps(kb.keys, kb.leds, 24, learnt);
  EXPECT_EQ(maps.keyToPosition.at(64), 4);
  EXPECT_EQ(maps.keyToPosition.at(0), 0);
  EXPECT_EQ(maps.keyToLed.at(0), 10);
  EXPECT_EQ(maps.keyToPosition.at(1), kNoPosition);  // F1's own position lies beyond keyCount
  for (int key : {18, 19, 20, 104}) EXPECT_EQ(maps.keyToPosition.at(key), 2) << key;
}

TEST(LearnKeyPositions, OnlyPositionsTheBlockShowsForCertain) {
  struct Case {
    const char* name;
    std::function<void(KeyBlock&)> change;  // on top of the small keyboard
    std::map<int, int> before;              // learnt already
    std::map<int, int> after;
  };
  const std::vector<Case> cases = {
      // Esc stands twice; blanks name no key; F1 lies beyond keyCount.
      {"Factory", [](KeyBlock&) {}, {}, {{64, 4}}},
      {"EscOnce", [](KeyBlock& b) { Put(b, 1, {0x99, 0, 0}); }, {}, {{0, 0}, {64, 4}}},
      // Another key given A's assignment: neither position is certain.
      {"GivenToAnother", [](KeyBlock& b) { Put(b, 5, Default(64)); }, {}, {}},
      // A learnt key keeps its position, and the position stays its own.
      {"Kept", [](KeyBlock& b) { Put(b, 4, Default(22)); Put(b, 6, Default(64)); },
       {{64, 4}}, {{64, 4}}},
      {"OthersBesideTheLearnt", [](KeyBlock& b) { Put(b, 4, Default(0)); Put(b, 1, {0x99, 0, 0}); },
       {{64, 4}}, {{0, 0}, {64, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallKeyboard kb;
    c.change(kb.keys);
    std::map<int, int> learnt = c.before;
    EXPECT_EQ(LearnKeyPositions(kb.keys, 24, learnt), c.after != c.before);
    EXPECT_EQ(learnt, c.after);
  }
}

// ---------------------------------------------------------------- colours

TEST(CustomColorPage, SlotsAndScaling) {
  // Keys 0..170 at slots equal to their index, colour {key, 2, 3} at level 128.
  std::vector<LedColor> frame;
  std::map<int, int> keyToLed;
  for (int key = 0; key <= 170; ++key) {
    frame.push_back({static_cast<uint8_t>(key), 2, 3, 128});
    keyToLed[key] = key;
  }
  keyToLed[1] = kNoPosition;  // key 1 has no LED
  keyToLed[-4] = 2;           // no such key
  keyToLed[400] = 3;          // beyond the frame

  const Bytes plain = BuildCustomColorPage(frame, keyToLed, false, 170);
  ASSERT_EQ(plain.size(), kCustomPageBytes);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 12), (Bytes{0, 2, 3, 0, 0, 0, 2, 2, 3, 3, 2, 3}));
  EXPECT_EQ(Bytes(plain.begin() + 507, plain.end()),
            (Bytes{169, 2, 3, 0, 0}));  // slot 170 left out

  const Bytes scaled = BuildCustomColorPage(frame, keyToLed, true, 170);
  EXPECT_EQ(Bytes(scaled.begin() + 507, scaled.begin() + 510), (Bytes{84, 1, 1}));

  const Bytes limited = BuildCustomColorPage(frame, keyToLed, false, 100);
  EXPECT_EQ(Bytes(limited.begin() + 297, limited.begin() + 303), (Bytes{99, 2, 3, 0, 0, 0}));

  // A slot limit above the page is held to the page.
  const Bytes loose = BuildCustomColorPage(frame, keyToLed, false, 1000);
  EXPECT_EQ(loose, plain);
}

TEST(CustomColorPage, LengthFollowsTheMap) {
  const std::vector<LedColor> frame(3, LedColor{9, 8, 7, 255});
  const Bytes page = BuildCustomColorPage(frame, {{0, 2}, {2, 0}}, false, 170);
  EXPECT_EQ(page, (Bytes{9, 8, 7, 0, 0, 0}));  // slot 2 lies beyond the six bytes sent
  EXPECT_TRUE(BuildCustomColorPage(frame, {}, false, 170).empty());
}

}  // namespace
}  // namespace orvik::devices
