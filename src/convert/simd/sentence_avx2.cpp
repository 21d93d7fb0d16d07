// The sentence-case reader with AVX2, 32 bytes at a time; used only when
// the processor has AVX2 and the bit instructions (BMI1, BMI2) of its time.
#include "convert/sentence_readers.h"

#if defined(VORBIX_SENTENCE_VECTORS)
#include <immintrin.h>

#include "convert/sentence_classes.h"
#include "convert/sentence_marks.h"

VORBIX_SENTENCE_TARGET_BEGIN("avx2,bmi,bmi2")
#include "convert/simd/sentence_vector_reader.h"
#include "convert/simd/sentence_avx2_vectors.h"

namespace vorbix::sentence_blocks {

Bits mark_avx2(unsigned char* bytes, std::size_t count, Carries& carries, BlockMarks* marks) {
  return mark_blocks<Avx2, BlockMasks>(bytes, count, carries, marks);
}

Bits mark_avx2(unsigned char* bytes, std::size_t count, ModernCarries& carries, ModernMarks* marks) {
  return mark_blocks<Avx2, ModernMasks>(bytes, count, carries, marks);
}

}  // namespace vorbix::sentence_blocks
VORBIX_SENTENCE_TARGET_END

#endif
