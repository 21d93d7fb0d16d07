/*
 * Puts blocks of bytes into sentence case one byte at a time, and picks which reader a run uses.
 * For each block, mark_bytes builds one mask per byte class while lowering the bytes, hands the
 * masks to mark(), then raises the letters it names as capitals. The carries link each block to
 * the next, so blocks must be read in order. The selectors return nullptr for a reader that cannot
 * run, which lets the fastest_ functions fall through to a narrower one.
 */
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
  m.skipped |= bit_if(classes & skipped_class);
  // A line feed counts whatever stands behind it, a question mark only with a blank there.
  m.question_froms |= bit_if((classes & line_feed_class) || ((classes & question_class) && blank_behind));
  m.pair_froms |= bit_if((classes & (stop_class | question_class)) && blank_behind);
  m.letters |= bit_if(classes & letter_class);
  m.ends_state |= bit_if(classes & ends_state_class);
}

// The same with the classes the modern rules add.
void add_byte(ModernMasks& m, unsigned at, unsigned char byte, unsigned char behind) {
  // The cast picks the overload above; without it this call would choose itself and never end.
  add_byte(static_cast<BlockMasks&>(m), at, byte, behind);
  const unsigned classes = modern_byte_classes[byte];
  auto bit_if = [at](unsigned in) { return Bits{in != 0} << at; };
  m.terminators |= bit_if(classes & (stop_class | question_class));
  m.i_letters |= bit_if(classes & i_class);
  m.high |= bit_if(byte & 0x80);
  m.not_words |= bit_if(!is_letter(byte) && !is_digit(byte));
}

// One reader for either rule set, as the vector readers are
// (simd/sentence_vector_reader.h). The carries are kept in a local while
// the blocks are written through byte pointers, which could otherwise be
// taken to change them.
template <class Masks, class Carries, class Marks>
Bits mark_bytes(unsigned char* bytes, std::size_t count, Carries& carries, Marks* marks) {
  Carries c = carries;
  Bits rare = 0;
  Bits last = 0;
  for (std::size_t b = 0; b < count; ++b) {
    unsigned char* block = bytes + b * block_size;
    Masks m{};
    for (unsigned at = 0; at < block_size; ++at) {
      // Classes are taken before the byte is lowered. At the last position block[at + 1] is the
      // next block's first byte or, after the last block, one more byte that the caller must make
      // readable.
      add_byte(m, at, block[at], block[at + 1]);
      block[at] = to_lower(block[at]);
    }
    const auto block_marks = mark(c, m, block, punctuation_of);
    if (leaves_work(block_marks)) [[unlikely]] {
      keep_for_the_run(marks[b], block_marks);
      rare |= Bits{1} << b;
    }
    last = block_marks.landings;
    capitalise_marked(block, block_marks.capitals);
  }
  carries = c;
  // Written even when the last block left no work: read_blocks() returns these landings from an
  // array it never fills itself. With no blocks there is no such element.
  if (count > 0) marks[count - 1].landings = last;
  return rare;
}

}  // namespace

Bits mark_bytewise(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  return mark_bytes<BlockMasks>(bytes, count, carries, marks);
}

Bits mark_bytewise(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks) {
  return mark_bytes<ModernMasks>(bytes, count, carries, marks);
}

#if defined(VORBIX_SENTENCE_VECTORS)
// The AVX2 reader uses the bit instructions that came with AVX2 as well.
bool has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#endif

Marker marker(SentenceReader reader) {
  switch (reader) {
    case SentenceReader::bytewise: return mark_bytewise;
#if defined(VORBIX_SENTENCE_VECTORS)
    case SentenceReader::sse2: return mark_sse2;
    // mark_avx2 names two overloads and nullptr gives no type to choose by, so the cast settles
    // it.
    case SentenceReader::avx2: return has_avx2() ? static_cast<Marker>(mark_avx2) : nullptr;
    case SentenceReader::avx512: return __builtin_cpu_supports("avx512bw") ? static_cast<Marker>(mark_avx512) : nullptr;
#endif
    // Without VORBIX_SENTENCE_VECTORS the vector readers end here too.
    default: return nullptr;
  }
}

ModernMarker modern_marker(SentenceReader reader) {
  switch (reader) {
    case SentenceReader::bytewise: return mark_bytewise;
#if defined(VORBIX_SENTENCE_VECTORS)
    case SentenceReader::sse2: return mark_sse2;
    case SentenceReader::avx2: return has_avx2() ? static_cast<ModernMarker>(mark_avx2) : nullptr;
    case SentenceReader::avx512:
      return __builtin_cpu_supports("avx512bw") ? static_cast<ModernMarker>(mark_avx512) : nullptr;
#endif
    default: return nullptr;
  }
}

ModernMarker fastest_modern_marker() {
  for (SentenceReader reader : {SentenceReader::avx512, SentenceReader::avx2, SentenceReader::sse2})
    if (ModernMarker m = modern_marker(reader)) return m;
  return mark_bytewise;
}

Marker fastest_marker() {
  for (SentenceReader reader : {SentenceReader::avx512, SentenceReader::avx2, SentenceReader::sse2})
    if (Marker m = marker(reader)) return m;
  return mark_bytewise;
}

}  // namespace vorbix::sentence_blocks
