// The screen as a real terminal shows it: texts at their places, colours,
// blink, the cursor, bytes that have no glyph, and the window growing and
// shrinking under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/screens.h"
#include "driver/screen_texts.h"
#include "e2e/tmux_session.h"

namespace vorbix::testing {
namespace {

constexpr CellStyle white_on_blue{15, 1};
constexpr CellStyle warning_colours{8, 7, true};

struct Placed {
  int column, row;
  std::string text;
};

std::vector<std::string> blank_screen_with(const std::vector<Placed>& texts) {
  std::vector<std::string> lines(25, std::string(80, ' '));
  for (const Placed& p : texts) {
    lines[static_cast<std::size_t>(p.row - 1)].replace(static_cast<std::size_t>(p.column - 1),
                                                       p.text.size(), p.text);
  }
  return lines;
}

const std::vector<Placed> menu_placed = [] {
  std::vector<Placed> placed;
  for (const PlacedText& p : menu_texts) placed.push_back({p.column, p.row, std::string(p.text)});
  return placed;
}();

TEST(MenuScreen, TextsInWhiteOnBlueThenTheBlinkingWarning) {
  TempDir dir;
  ProgramRun run(dir);
  TmuxSession tmux(dir.path(), run.command());

  Capture menu = tmux.wait_for(menu_waiting, "the menu");
  EXPECT_EQ(menu.lines, blank_screen_with(menu_placed)) << menu.dump();
  EXPECT_TRUE(menu.cursor_visible);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(menu.style(column, row), white_on_blue) << "column " << column << " row " << row;
    }
  }

  // Escape must come through as a key of its own, and be refused.
  tmux.send_keys({"Escape"});
  Capture warned = tmux.wait_for(warning_waiting, "the warning after Escape");
  std::vector<Placed> warned_texts = menu_placed;
  warned_texts.push_back({22, 22, "  Please answer 1- 6  "});
  EXPECT_EQ(warned.lines, blank_screen_with(warned_texts)) << warned.dump();
  for (int column = 1; column <= 80; ++column) {
    bool in_warning = column >= 22 && column < 22 + 22;
    EXPECT_EQ(warned.style(column, 22), in_warning ? warning_colours : white_on_blue)
        << "column " << column;
  }
  EXPECT_EQ(warned.style(25, 7), white_on_blue);

  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1) << tmux.capture().dump();
}

// A name typed with the two bytes of a UTF-8 letter, the program in the C
// locale: the terminal is not sent them as they are, each byte takes a cell
// of its own, so the rest of the screen stays in its place.
TEST(FileScreen, BytesWithoutAGlyphShowAsQuestionMarks) {
  TempDir dir;
  ProgramRun run(dir, ProgramRun::Options{{}, false, {}, "C"});
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"4"});
  tmux.wait_for(source_name_waiting, "the source name prompt");
  tmux.type("caf\xC3\xA9!");
  Capture typed =
      tmux.wait_for([](const Capture& c) { return cursor_at(c, 37, 13); }, "six bytes typed");
  EXPECT_EQ(typed.text(10, 13, 30),
            "Input filename:      caf?"
            "?!   ")
      << typed.dump();
  EXPECT_EQ(typed.style(34, 13), white_on_blue);
}

// The words of the whole pane, one blank between them, so that text wrapped
// at any width reads as one line.
std::string words_of(const Capture& c) {
  std::string words;
  for (const std::string& line : c.lines) {
    for (char ch : line + " ") {
      if (ch != ' ' || (!words.empty() && words.back() != ' ')) words += ch;
    }
  }
  return words;
}

TEST(WindowSize, NoticeWhileTooSmallAndTheScreenBackWhenGrown) {
  TempDir dir;
  ProgramRun run(dir);
  TmuxSession tmux(dir.path(), run.command());
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"x"});
  Capture before = tmux.wait_for(warning_waiting, "the warning");

  for (auto [width, height] : {std::pair{79, 25}, std::pair{80, 24}, std::pair{40, 10}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::string notice =
        "Vorbix needs a window of at least 80 columns and 25 rows; this one has " +
        std::to_string(width) + " columns and " + std::to_string(height) +
        " rows. Please make it larger.";
    tmux.resize(width, height);
    Capture small = tmux.wait_for(
        [&](const Capture& c) {
          std::string words = words_of(c);
          return c.width == width && c.height == height &&
                 words.find(notice) != std::string::npos &&
                 words.find("Welcome") == std::string::npos;
        },
        "the whole notice and nothing else");
    EXPECT_TRUE(small.lines[0].starts_with("Vorbix needs")) << small.dump();
  }

  tmux.resize(80, 25);
  SCOPED_TRACE("before:\n" + before.dump());
  tmux.wait_for([&](const Capture& c) { return c == before; },
                "the screen as it was before, at 80x25");

  tmux.send_keys({"6"});
  EXPECT_EQ(run.wait_for_status(), 1);
}

}  // namespace
}  // namespace vorbix::testing
