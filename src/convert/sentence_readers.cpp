#include "convert/sentence_readers.h"

#include "convert/case_map.h"
#include "convert/sentence_classes.h"

namespace vorbix::sentence_blocks {

namespace {

// One byte's classes, with the byte behind it, added to the block's masks.
void add_byte(BlockMasks& m, unsigned at, unsigned char byte, unsigned char behind) {
  const unsigned classes = byte_classes[byte];
  auto bit_if = [at](bool in) { return Bits{in} << at; };
  const bool blank_behind = behind == ' ';
  m.line_feeds |= bit_if(classes & line_feed_class);
  m.skipped |= bit_if(classes & skipped_class);
  m.pairs |= bit_if((classes & stop_class) && blank_behind);
  m.question_pairs |= bit_if((classes & question_class) && blank_behind);
  m.letters |= bit_if(classes & letter_class);
  m.ends_state |= bit_if(classes & ends_state_class);
}

}  // namespace

// The carries are kept in a local while the blocks are written through
// byte pointers, which could otherwise be taken to change them.
void mark_bytewise(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  Carries c = carries;
  for (std::size_t b = 0; b < count; ++b) {
    unsigned char* block = bytes + b * block_size;
    BlockMasks m{};
    for (unsigned at = 0; at < block_size; ++at) {
      add_byte(m, at, block[at], block[at + 1]);
      block[at] = to_lower(block[at]);
    }
    marks[b] = mark_block(c, m);
  }
  carries = c;
}

Marker marker(SentenceReader reader) {
  switch (reader) {
    case SentenceReader::bytewise: return mark_bytewise;
#if defined(VORBIX_SENTENCE_VECTORS)
    case SentenceReader::sse2: return mark_sse2;
    case SentenceReader::avx2: return __builtin_cpu_supports("avx2") ? mark_avx2 : nullptr;
    case SentenceReader::avx512: return __builtin_cpu_supports("avx512bw") ? mark_avx512 : nullptr;
#endif
    default: return nullptr;
  }
}

Marker fastest_marker() {
  for (SentenceReader reader : {SentenceReader::avx512, SentenceReader::avx2, SentenceReader::sse2})
    if (Marker m = marker(reader)) return m;
  return mark_bytewise;
}

}  // namespace vorbix::sentence_blocks
