// The readers of a run for sentence case. Each puts `count` blocks from
// `bytes` in lower case where they lie, marks them (sentence_marks.h) and
// capitalises the marked letters, reading the byte behind the last block as
// well. Each returns which of the blocks leave work to the run, one byte
// at a time (leaves_work), block b as bit b: a batch is at most 64 blocks.
// Only those blocks' marks are written, and the landings of the last block. They differ only in how
// they tell the bytes' classes, and so in speed: one byte at a time, or
// 16, 32 or 64 at a time with the vector instructions (simd/).
#pragma once

#include <cstddef>

#include "convert/sentence.h"
#include "convert/sentence_marks.h"
#include "convert/simd/sentence_target.h"

namespace vorbix::sentence_blocks {

using Marker = Bits (*)(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks);
// The same with the modern rules (mark_block_modern).
using ModernMarker = Bits (*)(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks);

Bits mark_bytewise(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks);
Bits mark_bytewise(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks);
#if defined(VORBIX_SENTENCE_VECTORS)
Bits mark_sse2(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks);
Bits mark_avx2(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks);
Bits mark_avx512(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks);
Bits mark_sse2(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks);
Bits mark_avx2(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks);
Bits mark_avx512(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks);
#endif

// The reader asked for, or nullptr when this build or processor lacks it.
Marker marker(SentenceReader reader);
ModernMarker modern_marker(SentenceReader reader);
// The fastest reader this build and processor have.
Marker fastest_marker();
ModernMarker fastest_modern_marker();

}  // namespace vorbix::sentence_blocks

namespace vorbix {
// The classic rules' run read by `mark`, a reader whose letters are more
// than ASCII's: the capitals it leaves to the run are taken from `upper`,
// each byte's capital (256 bytes).
void capitalise_sentence_run(sentence_blocks::Marker mark, const unsigned char* upper, char* lines,
                             std::size_t length, SentenceState& state);
}  // namespace vorbix
