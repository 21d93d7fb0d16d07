// The letters from 128 up of an 8-bit code page, as the proper-case sweep
// puts them in case while it converts the ASCII (stem_sweep.h): the
// letters whose forms differ by bit 0x20 lowered and flipped with the
// ASCII ones, told in the same lookups as the blocks' marks
// (Avx2Blocks::lower_and_mark_high); the few others put in case after
// it, as it tells.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbix {

// Bytes as rows for a byte shuffle: bit n of entry l for the byte 16 n + l,
// from 128 up (n from 8) or below (n below 8).
struct CodePageRows {
  alignas(16) unsigned char paired[16] = {};  // letters whose forms are their byte with bit 0x20 set and clear
  alignas(16) unsigned char others[16] = {};  // the other letters from 128 up
  alignas(16) unsigned char begins[16] = {};  // the bytes after which a letter begins a word, but the apostrophe
  alignas(16) unsigned char raise[16] = {};   // the other bytes after which a letter may be a capital
};

namespace proper {

// A block whose letters `others` (those from 128 up whose forms differ by
// more than bit 0x20) the sweep leaves as they were: `capitals` tells
// which of them are capitals.
struct HighFix {
  std::size_t block;
  std::uint64_t others;
  std::uint64_t capitals;
};

// What the sweep reads and writes for them. `fixes` has room for one a
// block of the run, and one more.
struct HighLetters {
  const CodePageRows* rows = nullptr;
  HighFix* fixes = nullptr;
  std::size_t fix_count = 0;
};

// The sweep of the ASCII alone.
struct NoHighLetters {};

}  // namespace proper
}  // namespace vorbix
