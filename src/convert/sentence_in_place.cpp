// Sentence case over a run of lines, with the text as its own image: each
// character that is not ASCII is replaced where it stands by bytes that the
// ASCII run (capitalise_sentence_run) reads as it reads the character's
// image, the run converts the text in place, and the characters are put
// back, in capitals where the run left a capital. No copy of the text is
// made, and the run takes the ASCII fast paths however many such
// characters there are.
//
// A letter of n bytes becomes n bytes 'x'. The rules read a letter only as
// the neighbour of an i, a terminator or a quote, as the first letter after
// a terminator or an opener, and as the first character where a scan
// stops; each of them reads the letter's first or last byte, which are 'x'
// as its image is, and a scan never stops inside it (a blank or an opener
// comes before every place where one stops). 'x' is no letter that the word
// i or its contractions look for.
//
// A character of no class keeps its bytes: from 128 up, they belong to no
// class in the ASCII rules, as the image's byte does. A malformed byte is
// one of them.
//
// An apostrophe of n bytes (’) becomes n bytes '\''. A run of apostrophes
// stands for one wherever the rules step over quotes (closers after a
// terminator, openers before a capital, a line that ends with a
// terminator) and where a scan stops (punctuation). Only the word i reads
// the character after it: "i’m" gives "I’m", "i’x" gives "i’x", while
// "i'''x" would give "I'''x". So an i right before an apostrophe of more
// than a byte is told there, as the image reads it, and when it is not the
// word i it becomes an 'x' that is put back as an i: the rules read the two
// alike (letters both, neither a contraction's), but for the word i.
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
#include <emmintrin.h>
#endif

#include "convert/character_image.h"
#include "convert/sentence_characters.h"
#include "convert/sentence_rules.h"

namespace vorbix {

namespace {

// Lines converted at a time, so that what is held stays in the cache.
constexpr std::size_t piece = 32768;

#if !defined(__SSE2__) || defined(VORBIX_NO_VECTORS)
constexpr std::uint64_t high_bits = 0x8080808080808080u;
#endif

// The bytes from 128 up among the 64 at `p`, a bit each, the first byte's
// the lowest.
inline std::uint64_t high_bytes(const unsigned char* p) {
#if defined(__SSE2__) && !defined(VORBIX_NO_VECTORS)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
#else
  std::uint64_t words[8];
  std::memcpy(words, p, 64);
  if (((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) & high_bits) == 0)
    return 0;
  std::uint64_t mask = 0;
  // The top bit of each byte gathered into the word's byte of bits.
  for (unsigned w = 0; w < 8; ++w)
    mask |= (((words[w] & high_bits) >> 7) * 0x0102040810204080u >> 56) << (8 * w);
  return mask;
#endif
}

// The same for the `count` (below 64) bytes at `p`.
inline std::uint64_t high_bytes(const unsigned char* p, std::size_t count) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) mask |= static_cast<std::uint64_t>(p[i] >> 7) << i;
  return mask;
}

// Calls at(position) for the first byte of each character from 128 up in
// the `length` bytes at `p`, in order; it gives the position after the
// character (which may end past the block its first byte is in).
template <typename At>
inline void for_each_high(const unsigned char* p, std::size_t length, At at) {
  std::size_t next = 0;
  for (std::size_t block = 0; block < length; block += 64) {
    std::uint64_t mask = block + 64 <= length ? high_bytes(p + block) : high_bytes(p + block, length - block);
    if (next > block) mask = next - block >= 64 ? 0 : mask & (~std::uint64_t{0} << (next - block));
    while (mask != 0) {
      next = at(block + static_cast<std::size_t>(__builtin_ctzll(mask)));
      mask = next - block >= 64 ? 0 : mask & (~std::uint64_t{0} << (next - block));
    }
  }
}

inline void put(unsigned char* out, std::uint32_t bytes, std::uint32_t length) {
  switch (length) {
    case 1: out[0] = static_cast<unsigned char>(bytes); break;
    case 2: std::memcpy(out, &bytes, 2); break;
    case 3:
      std::memcpy(out, &bytes, 2);
      out[2] = static_cast<unsigned char>(bytes >> 16);
      break;
    default: std::memcpy(out, &bytes, 4); break;
  }
}

}  // namespace

SentenceCharacters::SentenceCharacters(const CharacterSet& set) : set_(set), tables_(set) {
  const Unit below = tables_.is_utf8() ? 0x800 : 0x100;
  short_forms_.resize(below);
  for (Unit u = 0x80; u < below; ++u) {
    if (!tables_.is_letter(u)) continue;
    unsigned char lower[4] = {}, upper[4] = {};
    tables_.encode(tables_.lower(u), lower);
    tables_.encode(tables_.upper(u), upper);
    std::memcpy(&short_forms_[u].lower, lower, 4);
    std::memcpy(&short_forms_[u].upper, upper, 4);
  }
}

void SentenceCharacters::convert_run(char* lines, std::size_t length, SentenceState& state, const Rules& rules) {
  auto* p = reinterpret_cast<unsigned char*>(lines);
  for (std::size_t at = 0; at < length;) {
    std::size_t end = length;
    if (length - at > piece) {
      const void* line_end = std::memchr(p + at + piece - 1, '\n', length - at - piece + 1);
      if (line_end) end = static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - p) + 1;
    }
    convert_piece(p + at, end - at, state, rules);
    at = end;
  }
}

void SentenceCharacters::convert_piece(unsigned char* lines, std::size_t length, SentenceState& state,
                                       const Rules& rules) {
  hold(lines, length, rules);
  capitalise_sentence_run(reinterpret_cast<char*>(lines), length, state, rules);
  const Held* held = held_.data();
  for (std::size_t i = 0; i < held_count_; ++i)
    put(lines + held[i].at, lines[held[i].at] == 'X' ? held[i].upper : held[i].lower, held[i].length);
}

// Every letter and apostrophe that is not ASCII into held_, and its bytes
// replaced as the file's opening tells.
void SentenceCharacters::hold(unsigned char* p, std::size_t length, const Rules& rules) {
  // Written through a pointer of its own, which the stores into the text
  // cannot be taken to move.
  if (held_.size() < 1024) held_.resize(1024);
  Held* out = held_.data();
  Held* out_end = out + held_.size();
  auto add = [&](const Held& h) {
    if (out == out_end) {
      const std::size_t count = held_.size();
      held_.resize(2 * count);
      out = held_.data() + count;
      out_end = held_.data() + held_.size();
    }
    *out++ = h;
  };
  const Forms* forms = short_forms_.data();
  if (!tables_.is_utf8()) {
    for_each_high(p, length, [&](std::size_t at) {
      const unsigned char c = p[at];
      const Forms f = forms[c];
      if (f.lower != 0) {
        add({at, f.lower, f.upper, 1});
        p[at] = image::other_letter;
      } else if (tables_.is_apostrophe(c)) {
        add({at, c, c, 1});
        p[at] = '\'';
      }
      return at + 1;
    });
  } else {
    for_each_high(p, length, [&](std::size_t at) {
      const unsigned char c = p[at];
      if (c >= 0xC2 && c <= 0xDF && at + 1 < length && (p[at + 1] & 0xC0) == 0x80) {
        const Forms f = forms[((c & 0x1Fu) << 6) | (p[at + 1] & 0x3Fu)];
        if (f.lower != 0) {
          add({at, f.lower, f.upper, 2});
          constexpr std::uint16_t letters = static_cast<unsigned char>(image::other_letter) * 0x101;
          std::memcpy(p + at, &letters, 2);
        }
        return at + 2;
      }
      const CharacterSet::Decoded d = tables_.decode(p + at, length - at);
      if (d.unit < not_a_character && image_of(tables_, d.unit) != image::no_class) {
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, p + at, d.length);
        if (tables_.is_apostrophe(d.unit)) {
          add({at, bytes, bytes, static_cast<std::uint32_t>(d.length)});
          std::memset(p + at, '\'', d.length);
          if (rules.capital_i && d.length > 1 && at > 0 && (p[at - 1] == 'i' || p[at - 1] == 'I') &&
              !is_word_i_before(p + at + d.length, length - at - d.length)) {
            add({at - 1, 'i', 'I', 1});
            p[at - 1] = image::other_letter;
          }
        } else {
          unsigned char lower[4] = {}, upper[4] = {};
          tables_.encode(tables_.lower(d.unit), lower);
          tables_.encode(tables_.upper(d.unit), upper);
          Held h{at, 0, 0, static_cast<std::uint32_t>(d.length)};
          std::memcpy(&h.lower, lower, 4);
          std::memcpy(&h.upper, upper, 4);
          add(h);
          std::memset(p + at, image::other_letter, d.length);
        }
      }
      return at + d.length;
    });
  }
  held_count_ = static_cast<std::size_t>(out - held_.data());
}

// Whether an i right before an apostrophe is the word i as the image's
// rules read it, given the characters after the apostrophe: `after`, of
// which `length` bytes remain. The text's rules then make it the word i
// too (they read the apostrophe's bytes as one), and neither reads the
// byte before it otherwise; when it is not, it is held as an 'x'.
bool SentenceCharacters::is_word_i_before(const unsigned char* after, std::size_t length) const {
  // "i'" and the image of the characters after it, as many as a contraction reads.
  char image[6] = {'i', '\''};
  std::size_t count = 2;
  for (std::size_t at = 0; count < sizeof image && at < length && after[at] != '\n';) {
    const CharacterSet::Decoded d = tables_.decode(after + at, length - at);
    image[count++] = d.unit < 0x80 ? static_cast<char>(d.unit) : image_of(tables_, d.unit);
    at += d.length;
  }
  return sentence_rules::is_word_i(std::string_view(image, count), 0);
}

}  // namespace vorbix
