// The vector steps of the UTF-8 case map (convert/pair_case.h), written
// once over the vector width. `V` is a vector type's traits (Sse2, Avx2)
// with three more: store(at, x) unaligned, zero(), and previous<n>(x,
// before), the bytes of `x` moved up by n with the last n of `before`
// first. The file that includes this defines VORBIX_KERNEL as in
// block_kernels.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/pair_case.h"

#ifndef VORBIX_KERNEL
#error "define VORBIX_KERNEL before including pair_case_kernel.h"
#endif

namespace vorbix::simd {
namespace {

// `kept_in_use`, `elsewhere_in_use`: how many of those entries are in use, so that
// the unused cost nothing.
template <typename V, int kept_in_use, int elsewhere_in_use>
struct PairSteps {
  using Reg = typename V::Reg;
  static constexpr int vectors = static_cast<int>(pair_step) / V::width;
  static_assert(vectors * V::width == static_cast<int>(pair_step));

  // The description as vectors, made once for all the steps.
  const PairCase& pairs;
  Reg ascii_from = V::splat(static_cast<char>(pairs.ascii_from + 128));
  Reg letters = V::splat(static_cast<char>(-128 + 26));
  Reg lead = V::splat(static_cast<char>(pairs.lead));
  Reg first = V::splat(static_cast<char>(pairs.first + 128));
  Reg count = V::splat(static_cast<char>(-128 + pairs.count));
  Reg kept0 = V::splat(static_cast<char>(pairs.kept[0]));
  Reg kept1 = V::splat(static_cast<char>(pairs.kept[1]));
  Reg elsewhere0 = V::splat(static_cast<char>(pairs.elsewhere[0]));
  Reg elsewhere1 = V::splat(static_cast<char>(pairs.elsewhere[1]));
  Reg case_bit = V::splat(0x20);
  Reg past_continuation = V::splat(static_cast<char>(0xC0));  // signed: the continuation bytes are less

  VORBIX_KERNEL explicit PairSteps(const PairCase& description) : pairs(description) {}

  VORBIX_KERNEL Reg continuation(Reg v) const { return V::less(v, past_continuation); }

  VORBIX_KERNEL Reg ascii_mapped(Reg v) const {
    return V::flip(v, V::both(V::less(V::minus(v, ascii_from), letters), case_bit));
  }

  struct Mapped {
    Reg out;
    Reg untaken;    // top bit: a byte from 128 up that is neither the lead nor a second byte after it
    Reg elsewhere;  // a second byte whose character maps elsewhere
  };

  VORBIX_KERNEL Mapped map(Reg v, Reg before) const {
    const Reg after_lead = V::equal(V::template previous<1>(v, before), lead);
    Reg flips = V::both(after_lead, V::less(V::minus(v, first), count));
    if constexpr (kept_in_use > 0) {
      Reg is_kept = V::equal(v, kept0);
      if constexpr (kept_in_use > 1) is_kept = V::either(is_kept, V::equal(v, kept1));
      flips = V::and_not(is_kept, flips);
    }
    Mapped m;
    m.out = V::flip(ascii_mapped(v), V::both(flips, case_bit));
    const Reg second = V::both(after_lead, continuation(v));
    m.untaken = V::and_not(V::either(V::equal(v, lead), second), v);
    m.elsewhere = V::zero();
    if constexpr (elsewhere_in_use > 0) {
      Reg is_elsewhere = V::equal(v, elsewhere0);
      if constexpr (elsewhere_in_use > 1) is_elsewhere = V::either(is_elsewhere, V::equal(v, elsewhere1));
      m.elsewhere = V::both(second, is_elsewhere);
    }
    return m;
  }

  // The bytes of the characters of the kept prefix (three bytes, the
  // first two fixed), which stay as they are.
  VORBIX_KERNEL Reg in_kept_prefix(Reg v, Reg before) const {
    const Reg prefix_lead = V::splat(static_cast<char>(pairs.prefix[0]));
    const Reg prefix_second = V::splat(static_cast<char>(pairs.prefix[1]));
    const Reg one_back = V::template previous<1>(v, before);
    const Reg two_back = V::template previous<2>(v, before);
    const Reg second = V::both(V::equal(one_back, prefix_lead), V::equal(v, prefix_second));
    const Reg third =
        V::both(V::both(V::equal(two_back, prefix_lead), V::equal(one_back, prefix_second)), continuation(v));
    return V::either(V::equal(v, prefix_lead), V::either(second, third));
  }

  // Steps of a fixed 32 bytes, so that no load reads what the step before
  // has just stored: a character that the step before began (its lead or
  // the prefix's first two bytes last, which no step changes) is finished
  // by this one, which sees the step before's last vector.
  VORBIX_KERNEL std::size_t run(unsigned char* p, std::size_t length) const {
    if (length < pair_step) return 0;
    unsigned char* const last_step = p + (length - pair_step);
    unsigned char* s = p;
    Reg last = V::zero();         // the step before's last vector: none before the first
    std::uint32_t lead_last = 0;  // 1 if the step before ended in the lead
    while (s <= last_step) {
      Reg v[vectors];
      for (int i = 0; i < vectors; ++i) v[i] = V::load(s + i * V::width);
      std::uint32_t high = step_bits(v);
      if (high == 0) {
        // ASCII alone, the most common step of most text, in a loop of its own.
        for (;;) {
          for (int i = 0; i < vectors; ++i) V::store(s + i * V::width, ascii_mapped(v[i]));
          s += pair_step;
          if (s > last_step) return static_cast<std::size_t>(s - p);
          for (int i = 0; i < vectors; ++i) v[i] = V::load(s + i * V::width);
          high = step_bits(v);
          if (high != 0) break;
        }
        // An ASCII step begins no character that runs on: as good as none.
        last = V::zero();
        lead_last = 0;
      }
      if (!pairs_alone(s, v, high, lead_last)) {
        const std::size_t at = static_cast<std::size_t>(s - p);
        Mapped m[vectors];
        Reg untaken = V::zero(), refused = V::zero();
        for (int i = 0; i < vectors; ++i) {
          m[i] = map(v[i], i == 0 ? last : v[i - 1]);
          untaken = V::either(untaken, m[i].untaken);
          refused = V::either(refused, m[i].elsewhere);
        }
        if (V::bits(V::either(untaken, refused)) != 0 && !untaken_are_kept(v, m, last, high))
          return at - unfinished_before(p, at);
        for (int i = 0; i < vectors; ++i) V::store(s + i * V::width, m[i].out);
        lead_last = s[pair_step - 1] == pairs.lead;
      }
      last = v[vectors - 1];
      s += pair_step;
    }
    const std::size_t at = static_cast<std::size_t>(s - p);
    return at - unfinished_before(p, at);
  }

  // The bytes of a character that the step before `at` began and left
  // unchanged, for the way that takes over from the steps to begin at.
  VORBIX_KERNEL std::size_t unfinished_before(const unsigned char* p, std::size_t at) const {
    return at == 0 ? 0 : unfinished(p + at - pair_step);
  }

  // The bytes from 0xC0 up, of the step's `high` bytes from 128 up of
  // which `continuations` are below 0xC0, that an ASCII byte follows in
  // the step: each begins no character, and the character-wise mapping
  // leaves it as it is, as the steps do. (Old files mended into UTF-8 hold
  // many such bytes of an 8-bit code page.) The step's last byte is not
  // told here.
  VORBIX_KERNEL std::uint32_t lone_leads(const Reg (&v)[vectors], std::uint32_t high) const {
    Reg continuations[vectors];
    for (int i = 0; i < vectors; ++i) continuations[i] = continuation(v[i]);
    return high & ~step_bits(continuations) & ~(high >> 1) & ~(std::uint32_t{1} << (pair_step - 1));
  }

  // Whether the step's bytes that `m` leaves untaken all stay as they
  // are, so that the step may be stored: the characters of the kept prefix
  // (’ among them) and lone leads; never with a second byte whose
  // character maps elsewhere (which no lone lead is).
  VORBIX_KERNEL bool untaken_are_kept(const Reg (&v)[vectors], const Mapped (&m)[vectors], Reg last,
                                      std::uint32_t high) const {
    Reg untaken[vectors];
    for (int i = 0; i < vectors; ++i) {
      untaken[i] = m[i].untaken;
      if (pairs.has_prefix) untaken[i] = V::and_not(in_kept_prefix(v[i], i == 0 ? last : v[i - 1]), untaken[i]);
      untaken[i] = V::either(untaken[i], m[i].elsewhere);
    }
    const std::uint32_t left = step_bits(untaken);
    return left == 0 || (left & ~lone_leads(v, high)) == 0;
  }

  // One bit a byte of the step for the top bits of `x`.
  VORBIX_KERNEL static std::uint32_t step_bits(const Reg (&x)[vectors]) {
    std::uint32_t b = 0;
    for (int i = 0; i < vectors; ++i) b |= static_cast<std::uint32_t>(V::bits(x[i])) << (i * V::width);
    return b;
  }

  // The common step of accented text: its bytes from 128 up are all the
  // lead and the second bytes right after it (after the step before's last
  // byte too, when `lead_last`), so that every continuation byte is a
  // second byte and needs no look at the byte before. Maps and stores the
  // step and sets `lead_last` for the next, or gives false when the step
  // holds anything else.
  VORBIX_KERNEL bool pairs_alone(unsigned char* s, const Reg (&v)[vectors], std::uint32_t high,
                                 std::uint32_t& lead_last) const {
    Reg leads[vectors], continuations[vectors], others[vectors];
    for (int i = 0; i < vectors; ++i) {
      leads[i] = V::equal(v[i], lead);
      continuations[i] = continuation(v[i]);
      others[i] = V::zero();
      if constexpr (elsewhere_in_use > 0) {
        others[i] = V::equal(v[i], elsewhere0);
        if constexpr (elsewhere_in_use > 1) others[i] = V::either(others[i], V::equal(v[i], elsewhere1));
      }
    }
    const std::uint32_t l = step_bits(leads), c = step_bits(continuations);
    std::uint32_t wrong = (high & ~(l | c)) | (c & ~((l << 1) | lead_last));
    if constexpr (elsewhere_in_use > 0) wrong |= step_bits(others);
    if (wrong != 0) return false;
    for (int i = 0; i < vectors; ++i) {
      Reg flips = V::less(V::minus(v[i], first), count);
      if constexpr (kept_in_use > 0) {
        Reg is_kept = V::equal(v[i], kept0);
        if constexpr (kept_in_use > 1) is_kept = V::either(is_kept, V::equal(v[i], kept1));
        flips = V::and_not(is_kept, flips);
      }
      V::store(s + i * V::width, V::flip(ascii_mapped(v[i]), V::both(flips, case_bit)));
    }
    lead_last = l >> (pair_step - 1);
    return true;
  }

  // How many of the last bytes of the step at `s` begin a character of
  // the steps that runs into the next: a lead last, or the prefix's first
  // two.
  VORBIX_KERNEL std::size_t unfinished(const unsigned char* s) const {
    const unsigned char last = s[pair_step - 1];
    if (last == pairs.lead || (pairs.has_prefix && last == pairs.prefix[0])) return 1;
    return pairs.has_prefix && last == pairs.prefix[1] && s[pair_step - 2] == pairs.prefix[0] ? 2 : 0;
  }
};

// The steps for the entries of `pairs` in use.
template <typename V>
VORBIX_KERNEL std::size_t run_pair_steps(unsigned char* p, std::size_t length, const PairCase& pairs) {
  const int kept = pairs.kept[1] ? 2 : pairs.kept[0] ? 1 : 0;
  const int elsewhere = pairs.elsewhere[1] ? 2 : pairs.elsewhere[0] ? 1 : 0;
  switch (kept * 3 + elsewhere) {
    case 0: return PairSteps<V, 0, 0>(pairs).run(p, length);
    case 1: return PairSteps<V, 0, 1>(pairs).run(p, length);
    case 2: return PairSteps<V, 0, 2>(pairs).run(p, length);
    case 3: return PairSteps<V, 1, 0>(pairs).run(p, length);
    case 4: return PairSteps<V, 1, 1>(pairs).run(p, length);
    case 5: return PairSteps<V, 1, 2>(pairs).run(p, length);
    case 6: return PairSteps<V, 2, 0>(pairs).run(p, length);
    case 7: return PairSteps<V, 2, 1>(pairs).run(p, length);
    default: return PairSteps<V, 2, 2>(pairs).run(p, length);
  }
}

}  // namespace
}  // namespace vorbix::simd
