#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8_locale.h"

namespace vorbix::console {
namespace {

TEST(Screen, WritesWrapAfterColumn80AndScrollAfterRow25) {
  Screen s;
  s.move(79, 1);
  s.write("abc");
  EXPECT_EQ(s.text(1, 79, 2), "ab");
  EXPECT_EQ(s.text(2, 1, 1), "c");
  EXPECT_EQ(s.cursor_column(), 2);
  s.move(1, 25);
  s.write("last");
  s.move(80, 25);
  s.write("!");  // fills the last cell: the screen scrolls up one row
  EXPECT_EQ(s.text(24, 1, 4), "last");
  EXPECT_EQ(s.text(1, 79, 2), "  ");
  EXPECT_EQ(s.text(1, 1, 1), "c");
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(Screen, WritesEveryByteAsItIs) {
  Screen s;
  s.write(std::string("\r\n\t\0\xff", 5));
  EXPECT_EQ(s.text(1, 1, 5), std::string("\r\n\t\0\xff", 5));
}

TEST(Screen, MovesOffTheScreenAreIgnored) {
  Screen s;
  s.move(10, 5);
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}}) s.move(c, r);
  EXPECT_EQ(s.cursor_column(), 10);
  EXPECT_EQ(s.cursor_row(), 5);
}

TEST(Screen, ColourOperationsSetTheirBits) {
  Screen s(0x07);
  s.set_white_on_blue();
  EXPECT_EQ(s.colours(), 0x1F);
  // The warning colours: background 15 shows as 7, text 0 with blink, then bright.
  s.set_background(15);
  s.set_text_colour(0 + blink);
  s.high_intensity();
  EXPECT_EQ(s.colours(), 0xF8);
  s.set_text_colour(15);
  EXPECT_EQ(s.colours(), 0x7F);  // setting the text colour clears blink
  s.restore_startup_colours();
  EXPECT_EQ(s.colours(), 0x07);
}

TEST(Screen, ClearsUseTheColoursInForce) {
  Screen s;
  s.set_white_on_blue();
  s.write("xxxxx");
  s.clear();
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.cell(80, 25), (Cell{' ', 0x1F}));
  s.write("hello world");
  s.move(6, 1);
  s.set_background(4);
  s.clear_to_end_of_row();
  EXPECT_EQ(s.text(1, 1, 11), "hello      ");
  EXPECT_EQ(s.cell(5, 1).attr, 0x1F);
  EXPECT_EQ(s.cell(6, 1).attr, 0x4F);
  EXPECT_EQ(s.cell(80, 1).attr, 0x4F);
  EXPECT_EQ(s.cell(1, 2).attr, 0x1F);
  EXPECT_EQ(s.cursor_column(), 6);
}


// What each cell holds and how a terminal draws it, in both text modes;
// whatever was written, text() gives back the same bytes.
TEST(Screen, CellsHoldCharactersAndStandInsForBytesThatAreNone) {
  testing::Utf8Locale locale;
  if (!locale.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  constexpr char32_t stand_in = 0xFFFD;
  struct Case {
    TextMode mode;
    std::string written;
    std::vector<char32_t> glyphs;
  };
  const Case cases[] = {
      {TextMode::bytes, "a\x01\xC3\xA9", {'a', '?', '?', '?'}},
      {TextMode::utf8, "a\xC3\xA9\xE2\x82\xAC", {'a', U'\u00E9', U'\u20AC', ' '}},
      {TextMode::utf8, "\x01\x7F", {'?', '?'}},
      // Cut, stray, overlong, a surrogate, beyond U+10FFFF: a stand-in per byte.
      {TextMode::utf8, "\xC3(", {stand_in, '('}},
      {TextMode::utf8, "\xE2\x82", {stand_in, stand_in, ' '}},
      {TextMode::utf8, "\xA9\xFF", {stand_in, stand_in}},
      {TextMode::utf8, "\xC0\xAF", {stand_in, stand_in}},
      {TextMode::utf8, "\xED\xA0\x80", {stand_in, stand_in, stand_in}},
      {TextMode::utf8, "\xF4\x90\x80\x80", {stand_in, stand_in, stand_in, stand_in}},
      {TextMode::utf8, "\xF0\x9F\x98\x80" "a", {U'\U0001F600', 0, 'a'}},
      // Double width: the right half is drawn by the left.
      {TextMode::utf8, "\xE4\xB8\xAD!", {U'\u4E2D', 0, '!'}},
      // A combining accent has no cell of its own to draw in.
      {TextMode::utf8, "e\xCC\x81", {'e', stand_in}},
  };
  for (const Case& c : cases) {
    Screen s(0x07, c.mode);
    s.write(c.written);
    std::vector<char32_t> glyphs;
    for (int column = 1; column <= static_cast<int>(c.glyphs.size()); ++column) {
      glyphs.push_back(glyph_of(s.cell(column, 1), c.mode));
    }
    EXPECT_EQ(glyphs, c.glyphs) << ::testing::PrintToString(c.written);
    EXPECT_EQ(s.text(1, 1, static_cast<int>(c.glyphs.size())).substr(0, c.written.size()),
              c.written);
  }
}

TEST(Screen, ADoubleWidthCharacterTakesTwoCells) {
  testing::Utf8Locale locale;
  if (!locale.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  const std::string wide = "\xE4\xB8\xAD";
  Screen s(0x07, TextMode::utf8);
  s.write("a" + wide + "b");
  EXPECT_EQ(s.cursor_column(), 5);
  EXPECT_EQ(s.cell(3, 1).kind, CellKind::continuation);
  EXPECT_EQ(s.text(1, 1, 4), "a" + wide + "b");
  EXPECT_EQ(s.width_of(wide + wide), 4);
  EXPECT_EQ(s.cell_after(0, "a" + wide), 3);

  // One that would start in column 80 starts the next row instead.
  s.move(80, 2);
  s.write(wide);
  EXPECT_EQ(s.text(2, 80, 1), " ");
  EXPECT_EQ(s.text(3, 1, 2), wide);
  EXPECT_EQ(s.cursor_column(), 3);
  EXPECT_EQ(s.cell_after(79, wide), 82);

  // Writing over either half leaves the other one blank.
  s.move(2, 1);
  s.write("x");
  EXPECT_EQ(s.text(1, 1, 4), "ax b");
  s.move(1, 3);
  s.write("ab" + wide);
  s.move(4, 3);
  s.write("y");
  EXPECT_EQ(s.text(3, 1, 4), "ab y");
  s.move(1, 4);
  s.write(wide);
  s.move(2, 4);
  s.clear_to_end_of_row();
  EXPECT_EQ(s.text(4, 1, 2), "  ");
}

}  // namespace
}  // namespace vorbix::console
