// The bytes the keyboard object sends: settings block, key maps and key
// block, macro image, custom colour page and live-light frame.
#include "devices/keyboard_payloads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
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

// ---------------------------------------------------------------- macros

class MacroFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvik_macro_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good());
  }
  // "macro.config" listing the given identifiers.
  void WriteList(const std::vector<std::string>& guids) {
    std::string text = R"({"MacroInfo":[)";
    for (size_t i = 0; i < guids.size(); ++i) {
      text += (i ? "," : "") + std::string(R"({"MacroName":"m","Guid":")") + guids[i] + "\"}";
    }
    Write("macro.config", text + "]}");
  }
  // A macro file with `count` events: delay i, key press of usage 4 + i.
  void WriteMacro(const std::string& guid, int count) {
    std::string text = R"({"Events":[)";
    for (int i = 0; i < count; ++i) {
      std::ostringstream event;
      event << (i ? "," : "") << R"({"Delay":")" << i << R"(","Type":10,"Action":")"
            << (i % 2 ? "up" : "down") << R"(","Button":)" << 4 + i << "}";
      text += event.str();
    }
    Write(guid + ".mac", text + R"(],"Version":64})");
  }
  std::filesystem::path folder_;
};

TEST_F(MacroFolder, NothingToSend) {
  const std::pair<const char*, const char*> cases[] = {
      {"no list file", nullptr},
      {"not JSON", "{ MacroInfo: "},
      {"no MacroInfo", R"({"Other":[1]})"},
      {"empty list", R"({"MacroInfo":[]})"},
      {"MacroInfo not an array", R"({"MacroInfo":{"Guid":"a"}})"},
      {"document not an object", R"([1,2])"},
  };
  for (const auto& [what, text] : cases) {
    std::filesystem::remove(folder_ / "macro.config");
    if (text != nullptr) Write("macro.config", text);
    const MacroImage image = BuildMacroImage(folder_, 4096);
    EXPECT_EQ(image.result, 0) << what;
    EXPECT_TRUE(image.bytes.empty()) << what;
  }
}

TEST_F(MacroFolder, ThreeMacrosOfTenEvents) {
  WriteList({"a", "b", "c"});
  for (const char* guid : {"a", "b", "c"}) WriteMacro(guid, 10);
  const MacroImage image = BuildMacroImage(folder_, 4096);
  ASSERT_EQ(image.result, 0);
  // 16 header + 3 x 2 offsets + 3 x 4 record heads + 30 x 4 events.
  ASSERT_EQ(image.bytes.size(), 154u);
  const Bytes header(image.bytes.begin(), image.bytes.begin() + 22);
  EXPECT_EQ(header, (Bytes{0xAA, 0x55, 154, 0, 3,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                           22,   0,    66,  0, 110, 0}));
  for (size_t record : {22u, 66u, 110u}) {
    EXPECT_EQ(image.bytes[record], 10) << record;
    EXPECT_EQ(image.bytes[record + 1], 0);
    EXPECT_EQ(image.bytes[record + 2], 0);
    EXPECT_EQ(image.bytes[record + 3], 0);
  }
  // Second macro, event 3: delay 3, release, usage 7.
  const Bytes event(image.bytes.begin() + 66 + 4 + 12, image.bytes.begin() + 66 + 4 + 16);
  EXPECT_EQ(event, (Bytes{3, 0, 0x0A, 7}));
  // Third macro, last event, last bytes of the image: delay 9, release, usage 13.
  EXPECT_EQ(Bytes(image.bytes.end() - 4, image.bytes.end()), (Bytes{9, 0, 0x0A, 13}));
}

TEST_F(MacroFolder, EventPacking) {
  struct Case {
    const char* event;
    Bytes packed;
  };
  const Case cases[] = {
      {R"({"Delay":"300","Type":10,"Action":"down","Button":4})", {0x2C, 0x01, 0x8A, 0x04}},
      {R"({"Delay":300,"Type":10,"Action":"down","Button":4})", {0x2C, 0x01, 0x8A, 0x04}},
      {R"({"Delay":"007","Type":9,"Action":"up","Button":2})", {7, 0, 0x09, 2}},
      // Beyond 16 bits the longest delay, not the low bits (70000 would be 4464 ms).
      {R"({"Delay":"65535","Type":1,"Action":"down","Button":1})", {0xFF, 0xFF, 0x81, 1}},
      {R"({"Delay":"70000","Type":1,"Action":"down","Button":1})", {0xFF, 0xFF, 0x81, 1}},
      {R"({"Delay":"99999999999999999999","Type":1,"Action":"up","Button":1})",
       {0xFF, 0xFF, 0x01, 1}},
      {R"({"Delay":1e20,"Type":1,"Action":"up","Button":1})", {0xFF, 0xFF, 0x01, 1}},
      {R"({"Delay":"-1","Type":5,"Action":"Down","Button":300})", {0, 0, 0x05, 0x2C}},
      {R"({"Delay":-70000,"Type":5,"Action":"down","Button":3})", {0, 0, 0x85, 3}},
      {R"({"Delay":"12ms","Type":138,"Action":"down","Button":-1})", {12, 0, 0x8A, 0xFF}},
      {R"({"Delay":12.9,"Type":"10","Action":1,"Button":"4"})", {12, 0, 0, 0}},
      {R"({"Delay":"abc"})", {0, 0, 0, 0}},
      {R"({"Delay":[1],"Type":4})", {0, 0, 4, 0}},
      {R"({"Delay":true,"Type":2})", {0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    WriteList({"m"});
    Write("m.mac", std::string(R"({"Events":[)") + c.event + "]}");
    const MacroImage image = BuildMacroImage(folder_, 4096);
    ASSERT_EQ(image.result, 0) << c.event;
    ASSERT_EQ(image.bytes.size(), 26u) << c.event;
    EXPECT_EQ(Bytes(image.bytes.begin() + 22, image.bytes.end()), c.packed) << c.event;
  }
}

TEST_F(MacroFolder, MissingMacroFilesCountAsEmptyMacros) {
  WriteList({"missing", "mixed", "../escape", ""});
  Write("mixed.mac",
        R"({"Events":[1,"x",{"Delay":"5","Type":10,"Action":"down","Button":4},null]})");
  WriteMacro("../escape", 3);  // outside the data folder: never read
  std::error_code ec;
  std::filesystem::remove(folder_.parent_path() / "escape.mac", ec);
  std::filesystem::copy_file(folder_ / "mixed.mac", folder_.parent_path() / "escape.mac", ec);

  const MacroImage image = BuildMacroImage(folder_, 4096);
  std::filesystem::remove(folder_.parent_path() / "escape.mac", ec);
  ASSERT_EQ(image.result, 0);
  // 16 + 4 x 6 + one event.
  ASSERT_EQ(image.bytes.size(), 44u);
  EXPECT_EQ(image.bytes[2], 44);
  EXPECT_EQ(image.bytes[4], 4);
  const Bytes offsets(image.bytes.begin() + 16, image.bytes.begin() + 24);
  EXPECT_EQ(offsets, (Bytes{24, 0, 28, 0, 36, 0, 40, 0}));
  EXPECT_EQ(Bytes(image.bytes.begin() + 24, image.bytes.begin() + 36),
            (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0x8A, 4}));
  EXPECT_EQ(Bytes(image.bytes.begin() + 36, image.bytes.end()), (Bytes(8, 0)));
}

// A macro file that is there must reach the keyboard with its events, or
// nothing is sent: never the macro without them. A name in another
// encoding does not stop its events.
TEST_F(MacroFolder, AMacroFileIsSentWithItsEventsOrNotAtAll) {
  struct Case {
    const char* what;
    std::string text;  // empty: a folder where the file belongs
    int result;
  };
  const Case cases[] = {
      {"a name that is not UTF-8",
       "{\"MacroName\":\"caf\xE9\",\"Events\":[{\"Delay\":\"300\",\"Type\":10,\"Action\":\"down\","
       "\"Button\":4}]}",
       0},
      {"not JSON", "not json", kMacroFileUnusable},
      {"no Events array", R"({"Events":{"Type":10}})", kMacroFileUnusable},
      {"a folder", "", kMacroFileUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all(folder_ / "m.mac", ec);
    WriteList({"a", "m"});
    WriteMacro("a", 1);
    if (c.text.empty()) {
      std::filesystem::create_directory(folder_ / "m.mac");
    } else {
      Write("m.mac", c.text);
    }
    const MacroImage image = BuildMacroImage(folder_, 4096);
    EXPECT_EQ(image.result, c.result);
    if (c.result != 0) {
      EXPECT_TRUE(image.bytes.empty());
      continue;
    }
    // 16 + 2 x 6 + two events; the second macro's event last.
    ASSERT_EQ(image.bytes.size(), 36u);
    EXPECT_EQ(Bytes(image.bytes.begin() + 28, image.bytes.end()),
              (Bytes{1, 0, 0, 0, 0x2C, 0x01, 0x8A, 0x04}));
  }
}

TEST_F(MacroFolder, TooLargeForTheKeyboard) {
  WriteList({"a", "b", "c"});
  for (const char* guid : {"a", "b", "c"}) WriteMacro(guid, 10);
  struct Case {
    uint32_t capacity;
    int result;
  };
  // ((total - capacity) >> 2) + 1 with total 154.
  const Case cases[] = {{154, 0}, {153, 1}, {150, 2}, {100, 14}, {0, 39}};
  for (const Case& c : cases) {
    const MacroImage image = BuildMacroImage(folder_, c.capacity);
    EXPECT_EQ(image.result, c.result) << c.capacity;
    EXPECT_EQ(image.bytes.empty(), c.result != 0) << c.capacity;
  }
}

TEST_F(MacroFolder, ImageBeyondSixteenBitsIsRefused) {
  // 16 + 6 + 4 x 16380 = 65542 bytes: the length field would wrap.
  WriteList({"big"});
  WriteMacro("big", 16380);
  const MacroImage refused = BuildMacroImage(folder_, 1u << 20);
  EXPECT_EQ(refused.result, ((65542 - 65535) >> 2) + 1);
  EXPECT_TRUE(refused.bytes.empty());

  WriteMacro("big", 16378);  // 65534 bytes: still fits the fields
  const MacroImage fits = BuildMacroImage(folder_, 1u << 20);
  ASSERT_EQ(fits.result, 0);
  ASSERT_EQ(fits.bytes.size(), 65534u);
  EXPECT_EQ(fits.bytes[2], 0xFE);
  EXPECT_EQ(fits.bytes[3], 0xFF);
  EXPECT_EQ(fits.bytes[18], 16378 & 0xFF);
  EXPECT_EQ(fits.bytes[19], 16378 >> 8);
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
