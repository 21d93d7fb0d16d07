#include "terminal/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

namespace vorbix::terminal {
namespace {

struct Row {
  int value;  // as getch returns it
  std::vector<int> codes;
};

const Row rows[] = {
    {'a', {'a'}},
    {'6', {'6'}},
    {' ', {' '}},
    {'~', {'~'}},
    {128, {128}},
    {0xE9, {0xE9}},
    {255, {255}},
    {1, {1}},  // Ctrl-A
    {'\r', {13}},
    {'\n', {13}},
    {KEY_ENTER, {13}},
    {8, {8}},
    {127, {8}},
    {KEY_BACKSPACE, {8}},
    {'\t', {9}},
    {27, {27}},
    {0, {0, 3}},  // Ctrl-@ must not pass for the first half of a function key
    {KEY_F(1), {0, 59}},
    {KEY_F(5), {0, 63}},
    {KEY_F(10), {0, 68}},
    {KEY_HOME, {0, 71}},
    {KEY_UP, {0, 72}},
    {KEY_PPAGE, {0, 73}},
    {KEY_LEFT, {0, 75}},
    {KEY_RIGHT, {0, 77}},
    {KEY_END, {0, 79}},
    {KEY_DOWN, {0, 80}},
    {KEY_NPAGE, {0, 81}},
    {KEY_IC, {0, 82}},
    {KEY_DC, {0, 83}},
    // The keypad's corners where the terminal reports them apart.
    {KEY_A1, {0, 71}},
    {KEY_A3, {0, 73}},
    {KEY_C1, {0, 79}},
    {KEY_C3, {0, 81}},
    // No key of the console: ignored.
    {KEY_F(11), {}},
    {KEY_F(0), {}},
    {KEY_MOUSE, {}},
    {KEY_BTAB, {}},
    {256, {}},
    {-5, {}},
};

TEST(KeyDecoder, MapsTerminalKeysToConsoleCodes) {
  for (const Row& row : rows) {
    DecodedKey k = decode_key(row.value);
    std::vector<int> got(k.codes, k.codes + k.count);
    EXPECT_EQ(got, row.codes) << "getch value " << row.value;
  }
}

}  // namespace
}  // namespace vorbix::terminal
