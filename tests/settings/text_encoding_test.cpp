// Strings in the settings files are UTF-8; names go to UTF-16 for the audio
// chip library. Bad bytes must turn into U+FFFD without swallowing the text
// around them (the byte sequences are the Unicode standard's examples of
// ill-formed UTF-8).
#include "settings/text_encoding.h"

#include <gtest/gtest.h>

namespace orvik::settings {
namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  bool valid;
  std::string sanitized;
};
// Test names and failure messages show the case name, not its bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }


class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ValidatesAndReplacesIllFormedSequences) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(IsValidUtf8(c.input), c.valid);
  EXPECT_EQ(SanitizeUtf8(c.input), c.sanitized);
  EXPECT_TRUE(IsValidUtf8(SanitizeUtf8(c.input)));
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    ::testing::Values(
        Utf8Case{"ascii", "Profile 1", true, "Profile 1"},
        Utf8Case{"two_three_four_bytes", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", true,
                 "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
        Utf8Case{"replacement_char_itself", kFffd, true, kFffd},
        // Latin-1 "é" before ASCII: a lax decoder would eat "s!" as
        // continuation bytes.
        Utf8Case{"latin1_byte", "Caf\xE9s!", false, "Caf" + kFffd + "s!"},
        Utf8Case{"overlong_slash", "a\xC0\xAFz", false, "a" + kFffd + kFffd + "z"},
        Utf8Case{"surrogate", "\xED\xA0\x80x", false, kFffd + kFffd + kFffd + "x"},
        Utf8Case{"truncated_at_end", "ab\xE2\x82", false, "ab" + kFffd},
        Utf8Case{"above_10ffff", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"stray_continuation", "\x80" "ok", false, kFffd + "ok"},
        Utf8Case{"embedded_nul", std::string("a\0b", 3), true, std::string("a\0b", 3)}),
    [](const auto& tc) { return tc.param.name; });

TEST(Utf16Test, RoundTripsEveryPlane) {
  const std::string text = "Ab \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xAE";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"Ab \u00e9 \u4e2d \U0001F3AE");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf16Test, LoneSurrogatesBecomeReplacementCharacters) {
  const std::u16string bad = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(Utf16ToUtf8(bad), "a" + kFffd + "b" + kFffd);
  EXPECT_EQ(Utf8ToUtf16("x\xFFy"), u"x\uFFFDy");
}

}  // namespace
}  // namespace orvik::settings
