// Whether this build has the sentence-case vector readers, and the target
// regions they are compiled in: code between VORBIX_SENTENCE_TARGET_BEGIN
// and VORBIX_SENTENCE_TARGET_END may use the instruction set named, and
// runs only once the processor has been asked whether it has it.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORBIX_NO_VECTORS)
#define VORBIX_SENTENCE_VECTORS 1

#define VORBIX_SENTENCE_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VORBIX_SENTENCE_TARGET_BEGIN(isa) \
  VORBIX_SENTENCE_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define VORBIX_SENTENCE_TARGET_END VORBIX_SENTENCE_PRAGMA(clang attribute pop)
#else
#define VORBIX_SENTENCE_TARGET_BEGIN(isa) \
  VORBIX_SENTENCE_PRAGMA(GCC push_options) VORBIX_SENTENCE_PRAGMA(GCC target(isa))
#define VORBIX_SENTENCE_TARGET_END VORBIX_SENTENCE_PRAGMA(GCC pop_options)
#endif

#endif
