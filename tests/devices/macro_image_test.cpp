// The macro image of a data folder: the macro files read and laid out.
#include "devices/macro_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orvik::devices {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- macros

class MacroFolder : public ::testing::Test {
 protected:
  // mkdtemp fills in the six X characters in place, so the pattern must be a writable array; each
  // test gets its own new, empty folder.
  void SetUp() override {
    char pattern[] = "/tmp/orvik_macro_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // The error_code overload of remove_all reports failure instead of throwing, so cleanup cannot
  // throw out of TearDown.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Binary mode writes the text byte for byte, which the case with a non-UTF-8 name relies on; the
  // ASSERT ends only this helper, not the calling test.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good());
  }
  // "macro.config" listing the given identifiers.
  void WriteList(const std::vector<std::string>& guids) {
    // For {"a","b"} this builds
    // {"MacroInfo":[{"MacroName":"m","Guid":"a"},{"MacroName":"m","Guid":"b"}]}; the comma goes
    // before every entry but the first.
    std::string text = R"({"MacroInfo":[)";
    for (size_t i = 0; i < guids.size(); ++i) {
      text += (i ? "," : "") + std::string(R"({"MacroName":"m","Guid":")") + guids[i] + "\"}";
    }
    Write("macro.config", text + "]}");
  }
  // A macro file with `count` events: delay i, key press of usage 4 + i.
  void WriteMacro(const std::string& guid, int count) {
    // Even events are presses and odd ones releases, with the delay written as a quoted string;
    // event 3 is {"Delay":"3","Type":10,"Action":"up","Button":7}.
    std::string text = R"({"Events":[)";
    for (int i = 0; i < count; ++i) {
      std::ostringstream event;
      event << (i ? "," : "") << R"({"Delay":")" << i << R"(","Type":10,"Action":")"
            << (i % 2 ? "up" : "down") << R"(","Button":)" << 4 + i << "}";
      text += event.str();
    }
    // The file is named after the identifier, so "../escape" lands in the folder's parent.
    Write(guid + ".mac", text + R"(],"Version":64})");
  }
  std::filesystem::path folder_;
};

// Each case starts from a folder without a list file, a null text leaving it absent; every one
// must come back as result 0 with no bytes, so an absent or malformed list is not an error.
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
  // Bytes 0 and 1 are AA 55, bytes 2 and 3 the total length little-endian, byte 4 the macro count,
  // the rest of the 16-byte header zero; then one 16-bit offset per macro, each record being 4 +
  // 10 x 4 = 44 bytes, hence 22, 66 and 110.
  const Bytes header(image.bytes.begin(), image.bytes.begin() + 22);
  EXPECT_EQ(header, (Bytes{0xAA, 0x55, 154, 0, 3,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                           22,   0,    66,  0, 110, 0}));
  for (size_t record : {22u, 66u, 110u}) {
    // The first byte of each record head is its event count.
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

// Delay 300 is 0x012C, stored 2C 01, and type 10 pressed is 0x8A. Quoted and bare delays both
// count, "12ms" gives its leading 12, negatives give 0, while the button keeps only its low byte
// (300 gives 0x2C, -1 gives 0xFF); "Down" with a capital, a non-string action and a string type or
// button read as release and 0.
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
    // 26 bytes: 16 of header, 2 for the one offset, 4 for the record head and 4 for its single
    // event.
    ASSERT_EQ(image.bytes.size(), 26u) << c.event;
    EXPECT_EQ(Bytes(image.bytes.begin() + 22, image.bytes.end()), c.packed) << c.event;
  }
}

TEST_F(MacroFolder, MissingMacroFilesCountAsEmptyMacros) {
  // One identifier without a file, one whose file mixes non-object entries with one event, one
  // pointing outside the folder, and an empty one.
  WriteList({"missing", "mixed", "../escape", ""});
  Write("mixed.mac",
        R"({"Events":[1,"x",{"Delay":"5","Type":10,"Action":"down","Button":4},null]})");
  WriteMacro("../escape", 3);  // outside the data folder: never read
  std::error_code ec;
  // copy_file fails when the target exists, so the file WriteMacro put there is removed first;
  // escape.mac then holds mixed.mac's one event, which would show in the image if it were read.
  std::filesystem::remove(folder_.parent_path() / "escape.mac", ec);
  std::filesystem::copy_file(folder_ / "mixed.mac", folder_.parent_path() / "escape.mac", ec);

  const MacroImage image = BuildMacroImage(folder_, 4096);
  // Removed before any ASSERT can return, so the file is not left beside the folder.
  std::filesystem::remove(folder_.parent_path() / "escape.mac", ec);
  ASSERT_EQ(image.result, 0);
  // 16 + 4 x 6 + one event.
  ASSERT_EQ(image.bytes.size(), 44u);
  // Byte 2 is the total length and byte 4 the macro count: all four listed identifiers count, read
  // or not.
  EXPECT_EQ(image.bytes[2], 44);
  EXPECT_EQ(image.bytes[4], 4);
  const Bytes offsets(image.bytes.begin() + 16, image.bytes.begin() + 24);
  // The missing file's record at 24 is an empty 4-byte head, mixed at 28 is a head with count 1
  // plus its event, and the escaping and empty identifiers at 36 and 40 are empty heads.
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
    // remove_all because the previous case may have left m.mac as a directory.
    std::filesystem::remove_all(folder_ / "m.mac", ec);
    WriteList({"a", "m"});
    WriteMacro("a", 1);
    if (c.text.empty()) {
      std::filesystem::create_directory(folder_ / "m.mac");
    } else {
      Write("m.mac", c.text);
    }
    // Macro "a" is fine in every case, yet an unusable m.mac must withhold the whole image.
    const MacroImage image = BuildMacroImage(folder_, 4096);
    EXPECT_EQ(image.result, c.result);
    if (c.result != 0) {
      EXPECT_TRUE(image.bytes.empty());
      continue;
    }
    // 16 + 2 x 6 + two events; the second macro's event last.
    ASSERT_EQ(image.bytes.size(), 36u);
    // Bytes 28 to 35 are m's record: a head with count 1, then delay 300 (2C 01), a press of type
    // 10 (0x8A) and usage 4; "a" sits at 20 to 27.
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
  // Capacity 153 gives (1 >> 2) + 1 = 1, 100 gives (54 >> 2) + 1 = 14 and 0 gives (154 >> 2) + 1 =
  // 39; a capacity equal to the total, 154, still fits.
  for (const Case& c : cases) {
    const MacroImage image = BuildMacroImage(folder_, c.capacity);
    EXPECT_EQ(image.result, c.result) << c.capacity;
    // The bytes are empty exactly when the result is non-zero.
    EXPECT_EQ(image.bytes.empty(), c.result != 0) << c.capacity;
  }
}

TEST_F(MacroFolder, ImageBeyondSixteenBitsIsRefused) {
  // 16 + 6 + 4 x 16380 = 65542 bytes: the length field would wrap.
  WriteList({"big"});
  WriteMacro("big", 16380);
  // A capacity of 1 MiB is far above the image, so the 16-bit length field refuses it, by the same
  // formula over 65535: (7 >> 2) + 1 = 2.
  const MacroImage refused = BuildMacroImage(folder_, 1u << 20);
  EXPECT_EQ(refused.result, ((65542 - 65535) >> 2) + 1);
  EXPECT_TRUE(refused.bytes.empty());

  // 22 + 4 x 16378 = 65534, which bytes 2 and 3 hold as FE FF.
  WriteMacro("big", 16378);  // 65534 bytes: still fits the fields
  const MacroImage fits = BuildMacroImage(folder_, 1u << 20);
  ASSERT_EQ(fits.result, 0);
  ASSERT_EQ(fits.bytes.size(), 65534u);
  EXPECT_EQ(fits.bytes[2], 0xFE);
  EXPECT_EQ(fits.bytes[3], 0xFF);
  // Bytes 18 and 19 are the record head's event count, little-endian, so the count takes two
  // bytes: 16378 is 0x3FFA.
  EXPECT_EQ(fits.bytes[18], 16378 & 0xFF);
  EXPECT_EQ(fits.bytes[19], 16378 >> 8);
}

}  // namespace
}  // namespace orvik::devices
