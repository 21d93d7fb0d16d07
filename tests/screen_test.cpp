#include "console/screen.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorbix::console
