// The line input in a UTF-8 terminal: the keys of a character go in
// together, the edits step over whole characters, and the limits, still in
// bytes, refuse a character whole.
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_terminal.h"
#include "support/utf8_locale.h"

namespace vorbix::console {
namespace {

using testing::ScriptedTerminal;

const std::string left{'\0', static_cast<char>(key::left)};
const std::string right{'\0', static_cast<char>(key::right)};
const std::string del{'\0', static_cast<char>(key::del)};
const std::string home{'\0', static_cast<char>(key::home)};
const std::string backspace{static_cast<char>(key::backspace)};

constexpr int field_column = 31;
constexpr int field_row = 13;

struct Typed {
  std::string text;
  int cursor_column = 0;
  int beeps = 0;
  Screen screen;
};

Typed type_line(const std::string& keys, std::size_t limit = search_string_limit) {
  ScriptedTerminal keyboard(keys + "\r");
  keyboard.mode = TextMode::utf8;
  Console console(keyboard);
  console.screen.move(field_column, field_row);
  Typed typed;
  typed.text = read_line(console, limit);
  const Screen& before_enter = keyboard.waits.back();
  typed.cursor_column = before_enter.cursor_column();
  typed.beeps = keyboard.beeps;
  typed.screen = console.screen;
  return typed;
}

class LineInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!locale.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  testing::Utf8Locale locale;
};

TEST_F(LineInput, EditsStepOverWholeCharacters) {
  struct Case {
    std::string keys;
    std::string text;  // also what the field shows
    int cursor_cells;  // from the field's start
  };
  const Case cases[] = {
      {"caf\xC3\xA9" + backspace, "caf", 3},
      // é is 2 bytes, € 3, 中 3 bytes and two cells wide.
      {"a\xC3\xA9" "b" + left + backspace, "ab", 1},
      {"a\xC3\xA9" "b" + home + right + del, "ab", 1},
      {"a\xC3\xA9" "b" + home + right + right + "x", "a\xC3\xA9xb", 3},
      {"a\xE2\x82\xAC" "b" + left + backspace, "ab", 1},
      {"a\xE2\x82\xAC" "b" + home + right + del, "ab", 1},
      {"a\xE2\x82\xAC" "b" + left + left + "x", "ax\xE2\x82\xAC" "b", 2},
      {"a\xE4\xB8\xAD" "b" + left, "a\xE4\xB8\xAD" "b", 3},
      {"a\xE4\xB8\xAD" "b" + left + backspace, "ab", 1},
      // A byte of no character is a unit of its own; a sequence cut short by
      // another key goes in as it came, each of its bytes a unit, and the
      // key still counts.
      {"a\xFF" "b" + left + backspace, "ab", 1},
      {"a\xC3" "b", "a\xC3" "b", 3},
      {"a\xE2\x82" + left, "a\xE2\x82", 2},
      // Bytes apart that an edit brings together become one character.
      {"\xC3" + left + right + "\xA9", "\xC3\xA9", 1},
      {"\xC3x\xA9" + left + backspace, "\xC3\xA9", 0},
  };
  for (const Case& c : cases) {
    Typed typed = type_line(c.keys);
    EXPECT_EQ(typed.text, c.text) << "keys: " << ::testing::PrintToString(c.keys);
    // What the text took before the edit is blank again.
    int cells = typed.screen.width_of(c.text);
    EXPECT_EQ(typed.screen.text(field_row, field_column, cells + 2), c.text + "  ")
        << "keys: " << ::testing::PrintToString(c.keys);
    EXPECT_EQ(typed.cursor_column, field_column + c.cursor_cells)
        << "keys: " << ::testing::PrintToString(c.keys);
  }
}

TEST_F(LineInput, ACharacterThatWouldPassTheLimitIsRefusedWhole) {
  const std::string a162(162, 'a');
  struct Case {
    std::size_t limit;
    std::string keys;
    std::string text;
    int beeps;
  };
  const Case cases[] = {
      {5, "abcd\xC3\xA9" "e", "abcde", 1},
      {5, "abc\xE2\x82\xAC" "d", "abcd", 1},
      {5, "ab\xE2\x82\xAC", "ab\xE2\x82\xAC", 0},
      {file_name_limit, a162 + "\xC3\xA9" "b", a162 + "b", 1},
      {search_string_limit, std::string(1021, 'a') + "\xE4\xB8\xAD" "\xC3\xA9",
       std::string(1021, 'a') + "\xC3\xA9", 1},
  };
  for (const Case& c : cases) {
    Typed typed = type_line(c.keys, c.limit);
    EXPECT_EQ(typed.text, c.text) << "limit " << c.limit;
    EXPECT_EQ(typed.beeps, c.beeps) << "limit " << c.limit;
  }
}

}  // namespace
}  // namespace vorbix::console
