#include "ui/framework/attributes.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui_test_support.h"

namespace orvik::ui {
namespace {

TEST(AttributesTest, ColorsReadInEveryFormAndRejectJunk) {
  struct Case {
    const char* text;
    std::optional<uint32_t> expected;
  } cases[] = {
      {"#FF112233", 0xFF112233u}, {"#112233", 0xFF112233u},  // no alpha given: opaque, not
                                                             // transparent
      {"#00112233", 0x00112233u}, {"0x80FFFFFF", 0x80FFFFFFu}, {" #ff112233 ", 0xFF112233u},
      {"#12345", std::nullopt},   {"#GG112233", std::nullopt}, {"red", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseColor(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
}

TEST(AttributesTest, RectanglesAndMarginsNeedNumbers) {
  EXPECT_EQ(ParseRectLTRB("10,20,110,70"), QRect(10, 20, 100, 50));
  EXPECT_EQ(ParseMargins("1,2,3,4"), QMargins(1, 2, 3, 4));
  EXPECT_EQ(ParseMargins("5"), QMargins(5, 0, 0, 0));  // missing parts are 0
  EXPECT_EQ(ParseSize("800,572"), QSize(800, 572));
  EXPECT_EQ(ParseMargins("1,x,3,4"), std::nullopt);
  EXPECT_EQ(ParseSize(""), std::nullopt);
}

TEST(AttributesTest, AlignmentFlagsAndWrap) {
  auto [align, wrap] = ParseAlign("center|wrap");
  EXPECT_EQ(align, Qt::AlignHCenter | Qt::AlignVCenter);
  EXPECT_TRUE(wrap);
  std::tie(align, wrap) = ParseAlign("right|bottom");
  EXPECT_EQ(align, Qt::AlignRight | Qt::AlignBottom);
  EXPECT_FALSE(wrap);
  std::tie(align, wrap) = ParseAlign("nonsense");
  EXPECT_EQ(align, Qt::AlignLeft | Qt::AlignVCenter);
}

TEST(AttributesTest, AttributeListsKeepOrderAndStopAtMalformedText) {
  auto list = ParseAttributeList(R"(a="1" b='two words' c="x=y")");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], std::make_pair(QString("a"), QString("1")));
  EXPECT_EQ(list[1], std::make_pair(QString("b"), QString("two words")));
  EXPECT_EQ(list[2], std::make_pair(QString("c"), QString("x=y")));

  // An unterminated value ends the list; what came before stays.
  list = ParseAttributeList(R"(a="1" b="never closed)");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, "a");
  EXPECT_TRUE(ParseAttributeList(R"(=== "" ')").empty());
}

TEST(AttributesTest, ImageAttributes) {
  ImageAttr plain = ParseImageAttr("common/title/close.svg");
  EXPECT_EQ(plain.file, "common/title/close.svg");
  EXPECT_FALSE(plain.source || plain.dest || plain.corner);

  ImageAttr full =
      ParseImageAttr(R"(file="btn.png" source="0,0,20,10" dest="2,2,12,12" corner="3,3,3,3")");
  EXPECT_EQ(full.file, "btn.png");
  EXPECT_EQ(full.source, QRect(0, 0, 20, 10));
  EXPECT_EQ(full.dest, QRect(2, 2, 10, 10));
  EXPECT_EQ(full.corner, QMargins(3, 3, 3, 3));

  // Empty or inverted rectangles and negative corners are dropped rather
  // than drawn wrongly.
  ImageAttr bad =
      ParseImageAttr(R"(file="a.png" source="10,10,5,5" dest="0,0,0,0" corner="-1,0,0,0")");
  EXPECT_EQ(bad.file, "a.png");
  EXPECT_FALSE(bad.source || bad.dest || bad.corner);
}

}  // namespace
}  // namespace orvik::ui
