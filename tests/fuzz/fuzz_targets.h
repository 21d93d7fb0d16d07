// The bodies of the fuzz targets. Each takes the raw fuzz input, runs one
// part of the program over it and checks what must hold for every input;
// a broken check throws FuzzFailure. The libFuzzer mains (fuzz_main.cpp)
// and the unit test that replays the corpora and the regression inputs
// (fuzz_regressions_test.cpp) call the same functions.
//
// Header only, so that the unit test build needs no extra source file.
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "terminal/key_decoder.h"
#include "console/line_input.h"
#include "convert/case_map.h"
#include "convert/conversions.h"
#include "convert/encoding.h"
#include "convert/folded_nouns.h"
#include "convert/proper_characters.h"
#include "convert/sentence_characters.h"
#include "convert/file_io.h"
#include "convert/noun_dictionary.h"
#include "convert/pair_case.h"
#include "convert/pass.h"
#include "convert/proper_case.h"
#include "convert/proper_stream.h"
#include "convert/replace.h"
#include "convert/replace_fast.h"
#include "convert/sentence.h"
#include "driver/getpath.h"

namespace vorbix::fuzz {

struct FuzzFailure : std::logic_error {
  using std::logic_error::logic_error;
};

// Bytes shown with C escapes, for failure messages.
inline std::string escaped(std::string_view bytes, std::size_t max = 200) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (bytes.size() > max) out += "...";
  return '"' + out + '"';
}

// Builds the message only when the check fails: the checks run millions of
// times.
#define VORBIX_FUZZ_CHECK(condition, message)                     \
  do {                                                            \
    if (!(condition)) throw ::vorbix::fuzz::FuzzFailure(message); \
  } while (false)

inline std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(to_lower(static_cast<unsigned char>(c)));
  return out;
}

// The case-insensitive comparison of the dictionary and the region codes:
// bytes compared after folding a-z to upper case, as unsigned values.
inline int compare_folded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = to_upper(static_cast<unsigned char>(a[i]));
    unsigned char y = to_upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// "Only the letter case of ASCII letters changed."
inline void check_case_only(std::string_view in, std::string_view out, std::string_view what) {
  if (out.size() != in.size() || folded(in) != folded(out))
    throw FuzzFailure(std::string(what) + " changed more than letter case: " + escaped(in) +
                      " became " + escaped(out));
}

// Reads the fuzz input front to back; past the end every byte is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}
  unsigned char byte() {
    if (bytes_.empty()) return 0;
    auto c = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return c;
  }
  unsigned char peek() const {
    return bytes_.empty() ? 0 : static_cast<unsigned char>(bytes_.front());
  }
  std::string_view take(std::size_t n) {
    std::string_view out = bytes_.substr(0, n);
    bytes_.remove_prefix(out.size());
    return out;
  }
  std::string_view rest() { return take(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

// The lines of `text` as the pass hands them on: up to and including a
// line feed, or to the end.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t feed = text.find('\n');
    std::size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// A copy of `bytes` in a heap block of exactly their size, so that a
// conversion working on a pointer and a length is caught by
// AddressSanitizer if it touches a byte beyond the line.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes)
      : size_(bytes.size()), bytes_(new char[bytes.empty() ? 1 : bytes.size()]) {
    if (size_ > 0) std::memcpy(bytes_.get(), bytes.data(), size_);
  }
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string str() const { return std::string(bytes_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// ---------------------------------------------------------------------------
// Lower and upper case: every byte mapped on its own, wherever the block
// starts and ends. The blocks are exact heap allocations so that a read or
// write past either end is caught by AddressSanitizer.

inline void fuzz_case_map(const std::uint8_t* data, std::size_t size) {
  for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    if (offset > size) break;
    std::size_t length = size - offset;
    std::unique_ptr<char[]> lower(new char[length ? length : 1]);
    std::unique_ptr<char[]> upper(new char[length ? length : 1]);
    std::memcpy(lower.get(), data + offset, length);
    std::memcpy(upper.get(), data + offset, length);
    lower_case(lower.get(), length);
    upper_case(upper.get(), length);
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char c = data[offset + i];
      VORBIX_FUZZ_CHECK(static_cast<unsigned char>(lower[i]) == to_lower(c),
                        "lower_case mapped a byte wrongly");
      VORBIX_FUZZ_CHECK(static_cast<unsigned char>(upper[i]) == to_upper(c),
                        "upper_case mapped a byte wrongly");
    }
  }
}

// ---------------------------------------------------------------------------
// Sentence capitalisation, against its definition by position: the line in
// lower case, with a capital at the first non-space byte when a sentence
// start is pending and at every first non-space byte after ". ", "! " or
// "? ".

namespace detail {

inline std::size_t skip_space(std::string_view s, std::size_t at) {
  while (at < s.size() && is_space(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// Whether `pattern`'s scan of the (lower-case) line leaves a start pending.
inline bool leaves_start_pending(std::string_view s, std::string_view pattern) {
  std::size_t last = s.rfind(pattern);
  std::size_t scan = last == std::string_view::npos ? skip_space(s, 0) : skip_space(s, last + 1);
  if (scan >= s.size()) return true;
  auto c = static_cast<unsigned char>(s[scan]);
  return is_control(c) || is_punctuation(c);
}

inline std::string expected_sentences(std::string_view line, bool pending, bool& pending_after) {
  std::string s = folded(line);
  const std::string lower = s;
  bool after_full_stop = leaves_start_pending(lower, ". ");
  bool after_exclamation = leaves_start_pending(lower, "! ");
  pending_after = leaves_start_pending(lower, "? ");
  std::size_t first = skip_space(lower, 0);
  if (first < s.size() && (pending || after_full_stop || after_exclamation))
    s[first] = static_cast<char>(to_upper(static_cast<unsigned char>(s[first])));
  for (std::size_t i = 1; i < s.size(); ++i) {
    std::size_t k = i;
    while (k > 0 && is_space(static_cast<unsigned char>(lower[k - 1]))) --k;
    if (k == i || k == 0 || lower[k] != ' ') continue;
    char terminator = lower[k - 1];
    if (terminator == '.' || terminator == '!' || terminator == '?')
      s[i] = static_cast<char>(to_upper(static_cast<unsigned char>(s[i])));
  }
  return s;
}

// The modern rules by position. Quotes and brackets: openers "'([{,
// closers "')]}.
inline bool is_opener(char c) { return std::string_view("\"'([{").find(c) != std::string_view::npos; }
inline bool is_closer(char c) { return std::string_view("\"')]}").find(c) != std::string_view::npos; }
inline bool is_terminator(char c) { return c == '.' || c == '!' || c == '?'; }
inline bool is_alnum(char c) { return is_letter(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)); }

// Past opening quotes and brackets to a letter behind them, if there is one.
inline std::size_t past_openers(std::string_view s, std::size_t at) {
  std::size_t letter = at;
  while (letter < s.size() && is_opener(s[letter])) ++letter;
  return letter < s.size() && is_letter(static_cast<unsigned char>(s[letter])) ? letter : at;
}

// Where the blank of the last `terminator`, closers and blank in `s` stands, or npos.
inline std::size_t last_modern_pattern(std::string_view s, char terminator) {
  for (std::size_t blank = s.size(); blank-- > 1;) {
    if (s[blank] != ' ') continue;
    std::size_t k = blank;
    while (k > 0 && is_closer(s[k - 1])) --k;
    if (k > 0 && s[k - 1] == terminator) return blank;
  }
  return std::string_view::npos;
}

inline bool modern_leaves_start_pending(std::string_view s, char terminator) {
  std::size_t blank = last_modern_pattern(s, terminator);
  std::size_t scan = past_openers(s, skip_space(s, blank == std::string_view::npos ? 0 : blank));
  if (scan >= s.size()) return true;
  auto c = static_cast<unsigned char>(s[scan]);
  return is_control(c) || is_punctuation(c);
}

// Whether the i at `at` is the word I: nothing of a word on its left; on
// its right the end, a byte of no word but an apostrophe or full stop, an
// apostrophe and m, ll, ve or d ending there or no letter, or a full stop
// and no letter.
inline bool word_i_at(std::string_view s, std::size_t at) {
  if (s[at] != 'i' || (at > 0 && is_alnum(s[at - 1]))) return false;
  const std::string_view rest = s.substr(at + 1);
  auto no_letter_at = [&](std::size_t n) { return n >= rest.size() || !is_letter(static_cast<unsigned char>(rest[n])); };
  if (rest.empty()) return true;
  if (rest[0] == '.') return no_letter_at(1);
  if (rest[0] != '\'') return !is_alnum(rest[0]);
  if (no_letter_at(1)) return true;
  for (std::string_view ending : {"m", "ll", "ve", "d"})
    if (rest.substr(1, ending.size()) == ending && (rest.size() <= 1 + ending.size() || !is_alnum(rest[1 + ending.size()])))
      return true;
  return false;
}

inline std::string expected_modern_sentences(std::string_view line, bool pending, bool& pending_after) {
  std::string s = folded(line);
  const std::string lower = s;
  const bool after_full_stop = modern_leaves_start_pending(lower, '.');
  const bool after_exclamation = modern_leaves_start_pending(lower, '!');
  pending_after = modern_leaves_start_pending(lower, '?');
  std::size_t first = past_openers(lower, skip_space(lower, 0));
  if (first < s.size() && (pending || after_full_stop || after_exclamation))
    s[first] = static_cast<char>(to_upper(static_cast<unsigned char>(s[first])));
  for (std::size_t i = 1; i < s.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && is_opener(lower[j - 1])) --j;
    if (j != i && !is_letter(static_cast<unsigned char>(lower[i]))) continue;
    std::size_t k = j;
    while (k > 0 && is_space(static_cast<unsigned char>(lower[k - 1]))) --k;
    if (k == j || k == 0 || lower[k] != ' ') continue;
    std::size_t m = k;
    while (m > 0 && is_closer(lower[m - 1])) --m;
    if (m > 0 && is_terminator(lower[m - 1])) s[i] = static_cast<char>(to_upper(static_cast<unsigned char>(s[i])));
  }
  for (std::size_t i = 0; i < s.size(); ++i)
    if (word_i_at(lower, i)) s[i] = 'I';
  std::size_t end = lower.size();
  while (end > 0 && is_space(static_cast<unsigned char>(lower[end - 1]))) --end;
  while (end > 0 && is_closer(lower[end - 1])) --end;
  if (end > 0 && is_terminator(lower[end - 1])) pending_after = true;
  return s;
}

}  // namespace detail

// Both rules on every input: the classic and the modern.
inline void fuzz_sentence(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int initial = in.byte() & 1;
  const std::string text(in.rest());
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    const bool modern = rules == Rules::modern();
    SentenceState state;
    state.times = initial;
    for (const std::string& line : split_lines(text)) {
      bool pending_after = false;
      std::string expected = modern ? detail::expected_modern_sentences(line, state.times == 0, pending_after)
                                    : detail::expected_sentences(line, state.times == 0, pending_after);
      ExactCopy copy(line);
      capitalise_sentences(copy.data(), copy.size(), state, rules);
      std::string out = copy.str();
      check_case_only(line, out, "capitalise_sentences");
      if (out != expected)
        throw FuzzFailure(std::string("capitalise_sentences") + (modern ? " (modern)" : "") + ": " + escaped(line) +
                          " became " + escaped(out) + ", expected " + escaped(expected));
      VORBIX_FUZZ_CHECK((state.times == 0) == pending_after, "sentence state after " + escaped(line));
    }
  }
}

// ---------------------------------------------------------------------------
// Search and replace, the plain algorithm against a byte by byte scan and
// the fast rewrite of each line against the plain algorithm. Input: the
// length of the search string, the length of the replacement, both
// strings, then lines. One work buffer serves every line, as in the pass.

inline std::string replaced_naively(std::string_view line, std::string_view search,
                                    std::string_view replacement) {
  if (search.empty()) return std::string(line);
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line.substr(i, search.size()) == search) {
      out += replacement;
      i += search.size();
    } else {
      out += line[i++];
    }
  }
  return out;
}

namespace detail {

// The fast rewrite of `text` on every path this build has, each held to
// `expected`, the plain algorithm's bytes. `text` lies in a heap block of
// its own size.
inline void check_fast_paths(ExactCopy& text, std::string_view search, std::string_view replacement,
                             const std::string& expected, ReplaceBuffer& room) {
  for (ReplacePath path : {ReplacePath::portable, ReplacePath::sse2, ReplacePath::avx2}) {
    std::optional<std::string_view> replaced;
    if (!replace_into(path, {text.data(), text.size()}, search, replacement, room, replaced))
      continue;
    const std::string out = replaced ? std::string(*replaced) : text.str();
    if (out != expected)
      throw FuzzFailure(std::string("replace_into (path ") + name_of(path) + ") " +
                        escaped(search) + " by " + escaped(replacement) + " in " +
                        escaped(text.str()) + " gave " + escaped(out) + ", expected " +
                        escaped(expected));
    VORBIX_FUZZ_CHECK(replaced.has_value() == occurs(text.str(), search),
                      "replace_into says wrongly whether " + escaped(search) + " occurs");
  }
}

}  // namespace detail

inline void fuzz_replace(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::size_t search_length = in.byte() % 17;
  std::size_t replacement_length = in.byte() % 33;
  const std::string search(in.take(search_length));
  const std::string replacement(in.take(replacement_length));
  std::string temp;
  ReplaceBuffer fast_room;
  for (const std::string& line : split_lines(in.rest())) {
    VORBIX_FUZZ_CHECK(
        search.empty() || occurs(line, search) == (line.find(search) != std::string::npos),
        "occurs(" + escaped(line) + ", " + escaped(search) + ") is wrong");
    std::string out = line;
    vorbix::replace(out, search, replacement, temp);
    std::string expected = replaced_naively(line, search, replacement);
    if (out != expected)
      throw FuzzFailure("replace " + escaped(search) + " by " + escaped(replacement) + " in " +
                        escaped(line) + " gave " + escaped(out) + ", expected " +
                        escaped(expected));
    std::string same = line;
    vorbix::replace(same, search, search, temp);
    VORBIX_FUZZ_CHECK(same == line, "replacing a string by itself changed " + escaped(line));
    ExactCopy copy(line);
    detail::check_fast_paths(copy, search, replacement, out, fast_room);
  }
}

// ---------------------------------------------------------------------------
// Proper case with a dictionary from the input. A dictionary entry only
// ever stands for a word equal to it under the case-insensitive comparison,
// so whatever the dictionary holds, only letter case may change. The fast
// path, on the vector path given, the line algorithm taken step by step and
// the line in pieces agree.
// Input: two bytes of dictionary length, the dictionary, then lines.

namespace detail {

// The line in pieces of 1 to 16 bytes, their sizes taken from its bytes.
inline std::string proper_in_pieces(ProperStream& stream, std::string_view line) {
  std::string out;
  stream.begin();
  std::uint32_t sizes = static_cast<std::uint32_t>(line.size()) * 2654435761u;
  while (!line.empty()) {
    sizes = sizes * 1103515245u + static_cast<unsigned char>(line[0]) + 12345u;
    const std::size_t n = std::min<std::size_t>(line.size(), 1 + (sizes >> 16) % 16);
    stream.piece(line.data(), n, out);
    line.remove_prefix(n);
  }
  stream.end(out);
  return out;
}

}  // namespace detail

inline void fuzz_proper_on(VectorPath path, const Rules& rules, const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::size_t dictionary_length = in.byte();
  dictionary_length |= std::size_t{in.byte()} << 8;
  NounDictionary dictionary;
  dictionary.load(in.take(dictionary_length));
  ProperCase proper(dictionary, rules);
  ProperCase rules_for_stream(dictionary, rules);
  ProperStream stream(rules_for_stream, dictionary, rules);
  struct BestPathAfter {
    ~BestPathAfter() { ProperCase::use_best_vector_path(); }
  } best_path_after;
  const bool available = ProperCase::use_vector_path(path);
  VORBIX_FUZZ_CHECK(available, std::string("the ") + name_of(path) + " path is not available");
  for (const std::string& line : split_lines(in.rest())) {
    ExactCopy copy(line);
    proper.convert(copy.data(), copy.size());
    std::string out = copy.str();
    check_case_only(line, out, "proper case");
    ExactCopy stepwise(line);
    proper.convert_step_by_step(stepwise.data(), stepwise.size());
    VORBIX_FUZZ_CHECK(stepwise.str() == out, std::string("proper case on the ") + name_of(path) + " path of " +
                                                 escaped(line) + " gave " + escaped(out) + ", step by step " +
                                                 escaped(stepwise.str()));
    // The stream takes no vector path: once is enough.
    if (path != VectorPath::portable) continue;
    const std::string streamed = detail::proper_in_pieces(stream, line);
    VORBIX_FUZZ_CHECK(streamed == out, "proper case of " + escaped(line) + " gave " + escaped(out) +
                                           ", in pieces " + escaped(streamed));
  }
}

constexpr VectorPath vector_paths[] = {VectorPath::portable, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512};

// Every path this build and this processor have.
inline void fuzz_proper(const std::uint8_t* data, std::size_t size) {
  for (VectorPath path : vector_paths) {
    if (!vector_path_available(path)) continue;
    for (const Rules& rules : {Rules::classic(), Rules::modern()}) fuzz_proper_on(path, rules, data, size);
  }
}

// ---------------------------------------------------------------------------
// The dictionary loader: entries hold no line end, come sorted under the
// case-insensitive comparison, and every lookup gives what the binary
// search of the sorted table gives: the first matching entry its probing
// meets, or none. A second load replaces the first.

inline const std::string* binary_search_answer(const std::vector<std::string>& table,
                                               std::string_view word) {
  std::size_t start = 0;
  std::size_t n = table.size();
  while (n > 0) {
    std::size_t probe = start + n / 2;
    int c = compare_folded(word, table[probe]);
    if (c == 0) return &table[probe];
    if (c < 0) {
      n /= 2;
    } else {
      start = probe + 1;
      n = n - n / 2 - 1;
    }
  }
  return nullptr;
}

inline void check_lookup(const NounDictionary& dictionary, std::string_view word) {
  const std::string* found = dictionary.lookup(word);
  const std::string* expected = binary_search_answer(dictionary.entries(), word);
  VORBIX_FUZZ_CHECK(found == expected,
                    "lookup of " + escaped(word) + " gave " + (found ? escaped(*found) : "none") +
                        ", the binary search " + (expected ? escaped(*expected) : "none"));
}

inline void fuzz_dictionary(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  NounDictionary dictionary;
  dictionary.load(bytes.substr(size / 2));
  dictionary.load(bytes);
  NounDictionary fresh;
  fresh.load(bytes);
  VORBIX_FUZZ_CHECK(dictionary.entries() == fresh.entries(),
                    "a second load kept entries of the first");

  const std::vector<std::string>& entries = dictionary.entries();
  VORBIX_FUZZ_CHECK(dictionary.size() == entries.size(), "size() differs from the entries");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    VORBIX_FUZZ_CHECK(e.find_first_of("\r\n") == std::string::npos,
                      "entry " + escaped(e) + " holds a line end");
    VORBIX_FUZZ_CHECK(bytes.find(e) != std::string_view::npos,
                      "entry " + escaped(e) + " is not in the file");
    if (i > 0)
      VORBIX_FUZZ_CHECK(
          compare_folded(entries[i - 1], e) <= 0,
          "entries out of order: " + escaped(entries[i - 1]) + " before " + escaped(e));
    check_lookup(dictionary, e);
    std::string other_case = e;
    for (char& c : other_case) {
      auto u = static_cast<unsigned char>(c);
      c = static_cast<char>(is_upper(u) ? to_lower(u) : to_upper(u));
    }
    check_lookup(dictionary, other_case);
  }
  // Words of the input, cut at blanks and line ends, and a few not in it.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n') {
      check_lookup(dictionary, bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::string_view word : {"", "a", "MacDonald", "zzzzzzzzzzzzzzzzzzzz", "\xff"})
    check_lookup(dictionary, word);
}

// ---------------------------------------------------------------------------
// getpath: the destination keeps the source's drive and whole directory,
// takes at most 8 bytes of the base name, ends in ".cvt", and deriving
// again from it gives itself.

inline void fuzz_getpath(const std::uint8_t* data, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  std::string out = getpath(name);
  const std::string context = "getpath(" + escaped(name) + ") = " + escaped(out);
  VORBIX_FUZZ_CHECK(out.size() >= 4 && out.compare(out.size() - 4, 4, ".cvt") == 0,
                    context + ": no .cvt");

  std::size_t first = name.find_first_not_of(' ');
  std::string_view trimmed =
      first == std::string_view::npos ? std::string_view() : name.substr(first);
  bool drive = trimmed.size() >= 2 && trimmed[1] == ':';
  std::size_t separator = trimmed.find_last_of("\\/");
  if (!drive || separator == std::string_view::npos || separator >= 2) {
    std::size_t head = separator != std::string_view::npos ? separator + 1 : (drive ? 2 : 0);
    std::string_view component = trimmed.substr(head);
    VORBIX_FUZZ_CHECK(out.compare(0, head, trimmed.substr(0, head)) == 0,
                      context + ": directory not kept");
    std::string_view tail = std::string_view(out).substr(head, out.size() - 4 - head);
    if (component == "." || component == "..") {
      VORBIX_FUZZ_CHECK(tail == std::string(component) + "/",
                        context + ": directory '.' or '..' lost");
    } else {
      VORBIX_FUZZ_CHECK(tail.size() <= 8, context + ": base name longer than 8");
      VORBIX_FUZZ_CHECK(component.substr(0, tail.size()) == tail,
                        context + ": base name not the source's");
    }
  }
  VORBIX_FUZZ_CHECK(getpath(out) == out,
                    context + ": deriving again gives " + escaped(getpath(out)));
}

// ---------------------------------------------------------------------------
// The key decoder and the line input. The keyboard turns the input into
// terminal key values (one byte each; 0xf0-0xfe with the next byte make a
// value up to 0xeff, covering the terminal's function and cursor keys; 0xff
// and four bytes make any int), decodes them, and hands out the codes until
// the input ends. In a UTF-8 terminal 0xc0-0xef with the next one or two
// bytes type a whole character instead, as the terminal sends it: 2, 3 or 4
// bytes, double-width ones among them; the other bytes of 0x80-0xff stay
// bytes of no character. Every wait checks the cursor; every line is
// checked against the limit and, where it cannot have scrolled, the screen.

namespace detail {

// What the terminal's getch never hands to the decoder.
inline constexpr int error_value = -1;
inline constexpr int resize_value = 0632;

inline void check_decoded(int value, const terminal::DecodedKey& key) {
  VORBIX_FUZZ_CHECK(key.count <= 2, "decode_key gave more than two codes");
  if (key.count == 1)
    VORBIX_FUZZ_CHECK(
        key.codes[0] != console::key::extended_key,
        "decode_key gave a lone 0 for " + std::to_string(value) + ", which starts an extended key");
  if (key.count == 2)
    VORBIX_FUZZ_CHECK(
        key.codes[0] == console::key::extended_key,
        "decode_key gave two codes without the extended prefix for " + std::to_string(value));
}

// The bytes a UTF-8 terminal sends for the character that `first` (0xc0 to
// 0xef) and the bytes after it choose.
inline std::string typed_character(unsigned char first, Input& input) {
  auto next = [&] { return static_cast<char32_t>(input.byte()); };
  char32_t ch = 0;
  if (first < 0xd0) {  // two bytes
    ch = 0x80 + (((first & 0x0Fu) << 8) | next()) % (0x800 - 0x80);
  } else if (first < 0xe0) {  // three bytes, no surrogate
    ch = 0x800 + (((first & 0x0Fu) << 16) | (next() << 8) | next()) % (0x10000 - 0x800);
    if (ch >= 0xD800 && ch <= 0xDFFF) ch += 0x800;
  } else if (first < 0xe8) {  // three bytes, double width
    ch = 0x4E00 + (((first & 0x07u) << 8) | next());
  } else {  // four bytes
    ch = 0x10000 + (((first & 0x07u) << 16) | (next() << 8) | next()) % 0x100000;
  }
  std::string bytes;
  console::append_utf8(bytes, ch);
  return bytes;
}

class FuzzKeyboard : public console::Terminal {
 public:
  FuzzKeyboard(Input& input, console::TextMode mode) : input_(input), mode_(mode) {}
  console::TextMode text_mode() const override { return mode_; }

  std::optional<unsigned char> wait_key(const console::Screen& screen) override {
    VORBIX_FUZZ_CHECK(screen.cursor_column() >= 1 && screen.cursor_column() <= console::columns &&
                          screen.cursor_row() >= 1 && screen.cursor_row() <= console::rows,
                      "cursor off the screen");
    VORBIX_FUZZ_CHECK(screen.cell(screen.cursor_column(), screen.cursor_row()).kind !=
                          console::CellKind::continuation,
                      "cursor inside a double-width character:\n" + screen.dump());
    while (codes_.empty()) {
      if (input_.empty()) return std::nullopt;
      if (mode_ == console::TextMode::utf8 && type_character()) break;
      int value = next_value();
      if (value == error_value || value == resize_value) continue;
      terminal::DecodedKey key = terminal::decode_key(value);
      check_decoded(value, key);
      for (std::size_t i = 0; i < key.count; ++i) codes_.push_back(key.codes[i]);
    }
    unsigned char code = codes_.front();
    codes_.pop_front();
    if (code >= 32 && code != 127) ++printable_codes;
    return code;
  }
  void beep() override {}

  std::size_t printable_codes = 0;

 private:
  int next_value() {
    unsigned char b = input_.byte();
    if (b < 0xf0) return b;
    if (b < 0xff) return ((b & 0x0f) << 8) | input_.byte();
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | input_.byte();
    return static_cast<int>(v);
  }

  // In UTF-8: a whole character's bytes queued, when the next byte asks for one.
  bool type_character() {
    unsigned char first = input_.peek();
    if (first < 0xc0 || first >= 0xf0) return false;
    for (char c : typed_character(input_.byte(), input_)) codes_.push_back(static_cast<unsigned char>(c));
    return true;
  }

  Input& input_;
  console::TextMode mode_;
  std::deque<unsigned char> codes_;
};

}  // namespace detail

// Character widths come from the locale, as in the program.
inline bool utf8_locale_set() {
  static const bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  return set;
}

inline void fuzz_line_input(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  int column = in.byte() % console::columns + 1;
  unsigned char row_byte = in.byte();
  int row = row_byte % console::rows + 1;
  // The row's top bit: a UTF-8 terminal.
  console::TextMode mode = (row_byte & 0x80) && utf8_locale_set() ? console::TextMode::utf8
                                                                  : console::TextMode::bytes;
  unsigned char l = in.byte();
  std::size_t limit = l == 255   ? console::search_string_limit
                      : l == 254 ? console::file_name_limit
                                 : l % 64;
  detail::FuzzKeyboard keyboard(in, mode);
  console::Console console(keyboard);
  for (;;) {
    console.screen.clear();
    console.screen.move(column, row);
    keyboard.printable_codes = 0;
    std::string text;
    try {
      text = console::read_line(console, limit);
    } catch (const console::KeyboardEnded&) {
      return;
    }
    VORBIX_FUZZ_CHECK(text.size() <= limit, "read_line returned " + std::to_string(text.size()) +
                                                " bytes, over the limit of " +
                                                std::to_string(limit));
    for (char c : text) {
      auto u = static_cast<unsigned char>(c);
      VORBIX_FUZZ_CHECK(u >= 32 && u != 127, "read_line stored a control code");
    }
    // Nothing stored can reach the screen's last cell: no scroll, so the
    // screen holds the text at the start position and blanks elsewhere, the
    // cells the same as the whole text written there at once.
    std::size_t start = static_cast<std::size_t>((row - 1) * console::columns + (column - 1));
    if (start + keyboard.printable_codes + 1 < console::columns * console::rows) {
      console::Screen written_once(console::default_startup_colours, mode);
      written_once.move(column, row);
      written_once.write(text);
      for (std::size_t cell = 0; cell < console::columns * console::rows; ++cell) {
        int c = static_cast<int>(cell % console::columns) + 1;
        int r = static_cast<int>(cell / console::columns) + 1;
        const console::Cell& shown = console.screen.cell(c, r);
        VORBIX_FUZZ_CHECK(shown == written_once.cell(c, r),
                          "the screen does not show the line " + escaped(text) + ":\n" +
                              console.screen.dump());
        if (mode != console::TextMode::bytes) continue;
        unsigned char want = cell >= start && cell - start < text.size()
                                 ? static_cast<unsigned char>(text[cell - start])
                                 : ' ';
        VORBIX_FUZZ_CHECK(shown.ch == want, "the screen does not show the line " + escaped(text) +
                                                ":\n" + console.screen.dump());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The pass, over files held in memory whose reads and writes come back
// short and interrupted, with a small stream buffer: its output must be
// the line conversion of every line of the source, however the blocks
// fall. Input: choice and sentence state, buffer size, read and write
// pattern, the strings of choice 2 or the dictionary of choice 3, then the
// source.

namespace detail {

inline constexpr int source_fd = INT_MAX - 1;
inline constexpr int destination_fd = INT_MAX - 2;
inline constexpr int dictionary_fd = INT_MAX - 3;

class MemoryIo : public FileIo {
 public:
  MemoryIo(std::string_view source, std::string_view dictionary, std::uint32_t pattern)
      : source_(source), dictionary_(dictionary), pattern_(pattern | 1) {}

  int open_for_reading(const char* path) override {
    if (std::string_view(path) != "noun.dct") {
      errno = ENOENT;
      return -1;
    }
    dictionary_at_ = 0;
    return dictionary_fd;
  }
  int open_for_writing(const char*) override {
    errno = EACCES;
    return -1;
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (interrupted()) return -1;
    std::string_view file;
    std::size_t* at = nullptr;
    if (fd == source_fd) {
      file = source_;
      at = &source_at_;
    } else if (fd == dictionary_fd) {
      file = dictionary_;
      at = &dictionary_at_;
    } else {
      errno = EBADF;
      return -1;
    }
    std::size_t n = std::min({size, file.size() - *at, short_length(size)});
    if (n > 0) std::memcpy(buffer, file.data() + *at, n);
    *at += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    if (interrupted()) return -1;
    if (fd != destination_fd) {
      errno = EBADF;
      return -1;
    }
    std::size_t n = std::min(size, short_length(size));
    output.append(static_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
  }
  int truncate(int) override { return 0; }
  int close(int) override { return 0; }
  // A destination that can be written again in place, as a regular file,
  // or not, as a pipe.
  off_t rewritable_position(int fd) override {
    return fd == destination_fd && rewritable ? static_cast<off_t>(output.size()) : -1;
  }
  bool write_at(int fd, const void* buffer, std::size_t size, off_t offset) override {
    const auto at = static_cast<std::size_t>(offset);
    if (fd != destination_fd || !rewritable || at + size > output.size()) {
      errno = EBADF;
      return false;
    }
    std::memcpy(output.data() + at, buffer, size);
    return true;
  }

  std::string output;
  bool rewritable = false;

 private:
  std::uint32_t next() {
    pattern_ ^= pattern_ << 13;
    pattern_ ^= pattern_ >> 17;
    pattern_ ^= pattern_ << 5;
    return pattern_;
  }
  bool interrupted() {
    if (next() % 8 != 0) return false;
    errno = EINTR;
    return true;
  }
  // Half the calls are served in full, the others with 1 to 8 bytes.
  std::size_t short_length(std::size_t size) {
    std::uint32_t r = next();
    if (size == 0 || r % 2 == 0) return size;
    return std::min<std::size_t>(size, 1 + (r >> 1) % 8);
  }

  std::string_view source_;
  std::string_view dictionary_;
  std::size_t source_at_ = 0;
  std::size_t dictionary_at_ = 0;
  std::uint32_t pattern_;
};

}  // namespace detail

// What a conversion needs beyond its bytes, from the input: the strings of
// search and replace, or the bytes of a noun dictionary (returned).
inline std::string_view take_settings(Input& in, Choice choice, ConversionSettings& settings) {
  if (choice == Choice::replace) {
    std::size_t search_length = in.byte() % 9;
    std::size_t replacement_length = in.byte() % 17;
    settings.search = std::string(in.take(search_length));
    settings.replacement = std::string(in.take(replacement_length));
  } else if (choice == Choice::proper) {
    return in.take(in.byte());
  }
  return {};
}

inline void fuzz_pass(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  unsigned char c = in.byte();
  auto choice = static_cast<Choice>(c % 5 + 1);
  int initial_times = (c >> 7) & 1;
  // A line longer than the buffer goes through in pieces: the buffer's byte
  // also picks the rules, the encoding and whether the destination can be
  // written again in place.
  unsigned char b = in.byte();
  std::size_t buffer_size = b == 255 ? default_buffer_size : std::size_t{1} + b % 16;
  std::uint32_t pattern = in.byte();
  pattern = (pattern << 8) | in.byte();

  SentenceState state{initial_times};
  ConversionSettings settings;
  if (b & 16) settings.rules = Rules::modern();
  if (b & 32) settings.encoding = *Encoding::named("utf-8");
  std::string_view dictionary = take_settings(in, choice, settings);
  std::string_view source = in.rest();

  detail::MemoryIo io(source, dictionary, pattern);
  io.rewritable = (b & 64) != 0;
  std::unique_ptr<Conversion> conversion = make_conversion(choice, settings, state);
  PassFiles files{"source", "destination", detail::source_fd, detail::destination_fd};
  PassResult result = run_pass(*conversion, files, io, buffer_size);
  VORBIX_FUZZ_CHECK(result.ok(), "the pass failed: " + result.describe());

  // The same conversion, a whole line at a time.
  SentenceState reference_state{initial_times};
  std::unique_ptr<Conversion> reference = make_conversion(choice, settings, reference_state);
  detail::MemoryIo dictionary_io("", dictionary, 0);
  VORBIX_FUZZ_CHECK(reference->prepare(dictionary_io).ok(), "the dictionary did not load");
  std::string expected;
  for (std::string line : split_lines(source)) {
    if (auto* byte_map = dynamic_cast<ByteMap*>(reference.get()))
      byte_map->convert_block(line.data(), line.size());
    else
      dynamic_cast<LineConversion&>(*reference).convert_line(line);
    expected += line;
  }
  if (io.output != expected)
    throw FuzzFailure("choice " + std::to_string(static_cast<int>(choice)) + " with a buffer of " +
                      std::to_string(buffer_size) + " wrote " + escaped(io.output) + ", expected " +
                      escaped(expected));
  VORBIX_FUZZ_CHECK((state.times == 0) == (reference_state.times == 0),
                    "the sentence state after the pass differs");
}

// ---------------------------------------------------------------------------
// The pass on many threads, with tiny runs, short and interrupted reads and
// writes, against the single-thread pass on the same source: the same bytes
// and the same sentence state. Input: a byte for the choice and the state,
// one for the threads, one for the run size, two for the pattern of short
// calls, then as for fuzz_pass.

namespace detail {

// The threaded pass reads on one thread while it writes on another.
class LockedIo : public FileIo {
 public:
  explicit LockedIo(FileIo& io) : io_(io) {}
  int open_for_reading(const char* path) override {
    std::lock_guard lock(mutex_);
    return io_.open_for_reading(path);
  }
  int open_for_writing(const char* path) override {
    std::lock_guard lock(mutex_);
    return io_.open_for_writing(path);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    std::lock_guard lock(mutex_);
    return io_.read(fd, buffer, size);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    std::lock_guard lock(mutex_);
    return io_.write(fd, buffer, size);
  }
  int truncate(int fd) override {
    std::lock_guard lock(mutex_);
    return io_.truncate(fd);
  }
  int close(int fd) override {
    std::lock_guard lock(mutex_);
    return io_.close(fd);
  }
  off_t rewritable_position(int fd) override {
    std::lock_guard lock(mutex_);
    return io_.rewritable_position(fd);
  }
  bool write_at(int fd, const void* buffer, std::size_t size, off_t offset) override {
    std::lock_guard lock(mutex_);
    return io_.write_at(fd, buffer, size, offset);
  }

 private:
  FileIo& io_;
  std::mutex mutex_;
};

}  // namespace detail

inline void fuzz_threaded_pass(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  unsigned char c = in.byte();
  auto choice = static_cast<Choice>(c % 5 + 1);
  int initial_times = (c >> 7) & 1;
  Threading threading;
  threading.threads = 2u + in.byte() % 15u;
  unsigned char r = in.byte();
  threading.run_size = r >= 240 ? std::size_t{1} << (r - 230) : std::size_t{1} + r % 64;
  threading.smallest_source = 0;
  std::uint32_t pattern = in.byte();
  pattern = (pattern << 8) | in.byte();

  ConversionSettings settings;
  std::string_view dictionary = take_settings(in, choice, settings);
  std::string_view source = in.rest();
  PassFiles files{"source", "destination", detail::source_fd, detail::destination_fd};

  SentenceState state{initial_times};
  detail::MemoryIo memory(source, dictionary, pattern);
  memory.rewritable = (pattern & 1024) != 0;
  detail::LockedIo io(memory);
  std::unique_ptr<Conversion> conversion = make_conversion(choice, settings, state);
  PassResult result = run_pass(*conversion, files, io, default_buffer_size, threading);
  VORBIX_FUZZ_CHECK(result.ok(), "the threaded pass failed: " + result.describe());

  SentenceState one_state{initial_times};
  detail::MemoryIo one_io(source, dictionary, pattern);
  std::unique_ptr<Conversion> one = make_conversion(choice, settings, one_state);
  VORBIX_FUZZ_CHECK(run_pass(*one, files, one_io).ok(), "the single-thread pass failed");
  if (memory.output != one_io.output)
    throw FuzzFailure("choice " + std::to_string(static_cast<int>(choice)) + " on " +
                      std::to_string(threading.threads) + " threads, runs of " +
                      std::to_string(threading.run_size) + ", wrote " + escaped(memory.output) +
                      ", one thread " + escaped(one_io.output));
  VORBIX_FUZZ_CHECK((state.times == 0) == (one_state.times == 0),
                    "the sentence state after the threaded pass differs");
}

// ---------------------------------------------------------------------------
// Sentence case over whole runs of lines, with every reader this build and
// processor have, against the line transformation applied line by line. The
// runs are cut at line ends, each in a heap block of its own size. Input: a
// byte for the state and the cuts, then the text.

inline void fuzz_sentence_run(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const unsigned char head = in.byte();
  const int initial = head & 1;
  std::uint32_t cuts = head | 1u;
  const std::string text(in.rest());
  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    SentenceState by_line{initial};
    std::string expected;
    for (std::string line : split_lines(text)) {
      capitalise_sentences(line, by_line, rules);
      expected += line;
    }
    std::vector<std::size_t> run_ends;
    for (std::size_t at = 0; at < text.size(); at = run_ends.back()) {
      cuts = cuts * 1103515245u + 12345u;
      std::size_t feed = text.find('\n', std::min(at + (cuts >> 16) % 512, text.size() - 1));
      run_ends.push_back(feed == std::string::npos ? text.size() : feed + 1);
    }
    for (SentenceReader reader :
         {SentenceReader::bytewise, SentenceReader::sse2, SentenceReader::avx2, SentenceReader::avx512}) {
      SentenceState by_run{initial};
      std::string out;
      std::size_t at = 0;
      bool available = true;
      for (std::size_t end : run_ends) {
        ExactCopy run(std::string_view(text).substr(at, end - at));
        available = capitalise_sentence_run(reader, run.data(), run.size(), by_run, rules);
        out += run.str();
        at = end;
      }
      if (!available) continue;
      if (out != expected)
        throw FuzzFailure("capitalise_sentence_run (reader " + std::to_string(static_cast<int>(reader)) +
                          "): " + escaped(text) + " became " + escaped(out) + ", expected " +
                          escaped(expected));
      VORBIX_FUZZ_CHECK((by_run.times == 0) == (by_line.times == 0),
                        "sentence state after the runs of " + escaped(text));
    }
  }
}

// ---------------------------------------------------------------------------
// Search and replace over a whole text of many lines at once, in a heap block
// of its own size, on every path of the fast rewrite, against the plain
// algorithm. Input: as for fuzz_replace.

inline void fuzz_replace_run(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::size_t search_length = in.byte() % 17;
  std::size_t replacement_length = in.byte() % 33;
  const std::string search(in.take(search_length));
  const std::string replacement(in.take(replacement_length));
  ExactCopy text(in.rest());
  std::string plain = text.str(), temp;
  vorbix::replace(plain, search, replacement, temp);
  ReplaceBuffer room;
  detail::check_fast_paths(text, search, replacement, plain, room);
}

// The conversions over characters, in UTF-8 or a code page (the first
// byte chooses): lower and upper case cut anywhere, as the pass cuts them,
// equal the whole; sentence and proper case over a run equal them line by
// line, the plain algorithm over each; no conversion changes a length or
// a byte that is no character; text of pure ASCII converts as in ascii.
// Input: the encoding's byte, two bytes of dictionary length, the
// dictionary, then the text.
namespace detail {

inline std::vector<bool> not_characters(const CharacterSet& set, const std::string& text) {
  std::vector<bool> marks(text.size(), false);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const CharacterSet::Decoded d = set.decode(p + at, text.size() - at);
    if (d.unit >= not_a_character) marks[at] = true;
    at += d.length;
  }
  return marks;
}

inline void check_characters_kept(const CharacterSet& set, const std::string& in, const std::string& out,
                                  const std::string& what) {
  VORBIX_FUZZ_CHECK(out.size() == in.size(), what + " changed the length of " + escaped(in));
  const std::vector<bool> marks = not_characters(set, in);
  for (std::size_t i = 0; i < in.size(); ++i)
    VORBIX_FUZZ_CHECK(!marks[i] || in[i] == out[i], what + " changed a byte that is no character in " + escaped(in));
}

// Lower or upper case a character at a time: decoded, mapped by the set's
// own mapping, written back; the truth that every block-wise way equals.
inline std::string each_character_in_case(const CharacterSet& set, std::string text, bool upper) {
  auto* p = reinterpret_cast<unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const CharacterSet::Decoded d = set.decode(p + at, text.size() - at);
    if (d.unit < not_a_character) set.encode(upper ? set.upper(d.unit) : set.lower(d.unit), p + at);
    at += d.length;
  }
  return text;
}

// Lower or upper case in blocks of `size` bytes, the unfinished character
// at the end of each held back for the next as the pass does.
inline std::string in_blocks(const CharacterSet& set, const std::string& text, std::size_t size, bool upper) {
  std::string out;
  std::size_t held = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + size);
    std::string block = text.substr(at - held, end - at + held);
    std::size_t ready = block.size() - (end == text.size() ? 0 : set.unfinished_tail(block.data(), block.size()));
    upper ? set.upper_case(block.data(), ready) : set.lower_case(block.data(), ready);
    out += block.substr(0, ready);
    held = block.size() - ready;
    at = end;
  }
  return out;
}

// Text of accented letters made from the fuzz bytes, so that the vector
// steps of UTF-8 (pair_case.h) meet their pairs, the bytes they refuse and
// block edges at every offset: most bytes give an ASCII character or a
// two-byte character of lead 0xC3, the others a lone lead, a stray second
// byte, a character of three bytes or of another lead, or a line end.
inline std::string accented_text(std::string_view bytes) {
  static const char* const others[] = {"\xC3", "\x80", "\xBF", "\xE2\x80\x99", "\xC5\xB8", "\xC3\xC3",
                                       "\n", "\xF0\x9F\x98\x80", "\xC2\xB5", "\xE2\x80", "\xCE\xA3", "\xFF"};
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x60) {
      out += static_cast<char>((b & 0x20 ? 'a' : 'A') + (b & 0x1F) % 26);
    } else if (b < 0xC0) {
      out += '\xC3';
      out += static_cast<char>(0x80 | (b & 0x3F));
    } else if (b < 0xE0) {
      out += others[b % std::size(others)];
    } else {
      out += static_cast<char>(b & 0x7F);
    }
  }
  return out;
}

}  // namespace detail

inline void fuzz_characters(const std::uint8_t* data, std::size_t size) {
  static const char* const names[] = {"utf-8", "utf-8", "utf-8", "latin-1", "cp1252", "cp437", "cp850", "cp863"};
  // Each encoding's tables made once: making them takes longer than the runs.
  static const std::vector<Encoding> encodings = [] {
    std::vector<Encoding> made;
    for (const char* name : names) made.push_back(*Encoding::named(name));
    return made;
  }();
  Input in(data, size);
  const Encoding& encoding = encodings[in.byte() % 8];
  const CharacterSet& set = encoding.characters();
  std::size_t dictionary_length = in.byte();
  dictionary_length |= std::size_t{in.byte()} << 8;
  const std::string dictionary_bytes(in.take(dictionary_length));
  NounDictionary dictionary;
  dictionary.load(dictionary_bytes);
  FoldedNouns folded;
  folded.load(dictionary, set);
  std::string text(in.rest());
  if (!text.empty() && text.back() != '\n') text += '\n';
  const bool ascii = !holds_non_ascii(text.data(), text.size());

  for (bool upper : {false, true}) {
    std::string whole = text;
    upper ? set.upper_case(whole.data(), whole.size()) : set.lower_case(whole.data(), whole.size());
    detail::check_characters_kept(set, text, whole, "lower or upper case");
    VORBIX_FUZZ_CHECK(whole == detail::each_character_in_case(set, text, upper),
                      "lower or upper case of " + escaped(text) + " gave " + escaped(whole));
    // On every path of the vector steps: the text as it is, and accented
    // text made from it from several offsets of a step.
    const std::string accented = detail::accented_text(text);
    for (VectorPath path : {VectorPath::portable, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512}) {
      if (!use_case_path(path)) continue;
      const std::string on_path = std::string(" on the ") + name_of(path) + " path";
      std::string out = text;
      upper ? set.upper_case(out.data(), out.size()) : set.lower_case(out.data(), out.size());
      VORBIX_FUZZ_CHECK(out == whole, "lower or upper case" + on_path + " of " + escaped(text));
      for (std::size_t offset = 0; offset < pair_step && offset <= accented.size(); offset += 5) {
        const std::string part = accented.substr(offset);
        const std::string expected = detail::each_character_in_case(set, part, upper);
        out = part;
        upper ? set.upper_case(out.data(), out.size()) : set.lower_case(out.data(), out.size());
        VORBIX_FUZZ_CHECK(out == expected,
                          "lower or upper case" + on_path + " of " + escaped(part) + " gave " + escaped(out));
        // Blocks that end a byte either side of a step's edge.
        for (std::size_t block : {pair_step - 1, pair_step + 1, 2 * pair_step + 3})
          VORBIX_FUZZ_CHECK(detail::in_blocks(set, part, block, upper) == expected,
                            "lower or upper case" + on_path + " in blocks of " + escaped(part));
      }
    }
    use_best_case_path();
    // Cut at every third byte, the unfinished character held back as the pass does.
    VORBIX_FUZZ_CHECK(detail::in_blocks(set, text, 3, upper) == whole,
                      "lower or upper case cut in blocks of " + escaped(text));
    if (ascii) {
      std::string plain = text;
      upper ? upper_case(plain) : lower_case(plain);
      VORBIX_FUZZ_CHECK(plain == whole, "lower or upper case of ASCII " + escaped(text));
    }
  }

  for (const Rules& rules : {Rules::classic(), Rules::modern()}) {
    std::string run = text;
    ProperCase fast(dictionary, rules);
    ProperCharacters(set, fast, folded, rules).convert_run(run.data(), run.size());
    detail::check_characters_kept(set, text, run, "proper case");
    // On every vector path of the ASCII run, over the text and over
    // accented text made from it, each against its lines one at a time.
    ProperCase ascii_run(dictionary, rules);
    ProperCharacters runs(set, ascii_run, folded, rules);
    ProperCase each(dictionary, rules);
    ProperCharacters lines(set, each, folded, rules);
    const std::string sources[] = {text, detail::accented_text(text)};
    std::string by_lines[2];
    for (std::size_t s = 0; s < 2; ++s) {
      for (const std::string& line : split_lines(sources[s])) {
        std::string copy = line;
        lines.convert_line_step_by_step(copy.data(), copy.size());
        by_lines[s] += copy;
      }
    }
    for (VectorPath path : {VectorPath::portable, VectorPath::sse2, VectorPath::avx2}) {
      if (!ProperCase::use_vector_path(path)) continue;
      for (bool pair_steps : {false, true}) {
        ProperCharacters::use_pair_steps(pair_steps);
        for (std::size_t s = 0; s < 2; ++s) {
          const std::string& source = sources[s];
          const std::string& expected = by_lines[s];
          std::string on_path = source;
          runs.convert_run(on_path.data(), on_path.size());
          VORBIX_FUZZ_CHECK(on_path == expected, std::string("proper case over characters on the ") + name_of(path) +
                                                     " path" + (pair_steps ? " with pair steps" : "") + " of " +
                                                     escaped(source) + " gave " + escaped(on_path) +
                                                     ", line by line " + escaped(expected));
        }
      }
    }
    ProperCase::use_best_vector_path();
    ProperCharacters::use_pair_steps(true);
    // A code page's run on every path of its steps.
    for (VectorPath path : {VectorPath::portable, VectorPath::sse2}) {
      if (!CodePageProper::use_path(path)) continue;
      std::string on_path = text;
      ProperCharacters(set, fast, folded, rules).convert_run(on_path.data(), on_path.size());
      VORBIX_FUZZ_CHECK(on_path == run, std::string("proper case over characters on the ") + name_of(path) +
                                            " path of " + escaped(text));
    }
    CodePageProper::use_best_path();
    // A code page's own way wants a dictionary of ASCII and no carriage
    // return inside a line: the same text and dictionary made so.
    if (!set.tables().utf8) {
      std::string ascii_entries, plain_text = text;
      for (char c : dictionary_bytes)
        if (static_cast<unsigned char>(c) < 0x80) ascii_entries += c;
      for (std::size_t i = 0; i + 1 < plain_text.size(); ++i)
        if (plain_text[i] == '\r' && plain_text[i + 1] != '\n') plain_text[i] = ' ';
      NounDictionary ascii_dictionary;
      ascii_dictionary.load(ascii_entries);
      FoldedNouns ascii_folded;
      ascii_folded.load(ascii_dictionary, set);
      ProperCase plain(ascii_dictionary, rules);
      ProperCharacters step_by_step(set, plain, ascii_folded, rules);
      std::string expected;
      for (const std::string& line : split_lines(plain_text)) {
        std::string copy = line;
        step_by_step.convert_line_step_by_step(copy.data(), copy.size());
        expected += copy;
      }
      for (VectorPath path : {VectorPath::portable, VectorPath::sse2, VectorPath::avx2}) {
        if (!CodePageProper::use_path(path)) continue;
        std::string on_path = plain_text;
        ProperCase ascii_fast(ascii_dictionary, rules);
        ProperCharacters(set, ascii_fast, ascii_folded, rules).convert_run(on_path.data(), on_path.size());
        VORBIX_FUZZ_CHECK(on_path == expected, std::string("proper case in a code page on the ") + name_of(path) +
                                                   " path of " + escaped(plain_text) + " gave " + escaped(on_path) +
                                                   ", line by line " + escaped(expected));
      }
      CodePageProper::use_best_path();
    }
    std::string sentence_run = text;
    SentenceState run_state;
    SentenceCharacters(set).convert_run(sentence_run.data(), sentence_run.size(), run_state, rules);
    detail::check_characters_kept(set, text, sentence_run, "sentence case");
    // A code page's run without its vector steps, the way of other processors.
    std::string without_steps = text;
    SentenceState without_steps_state;
    CodePageSentence::use_steps(false);
    SentenceCharacters(set).convert_run(without_steps.data(), without_steps.size(), without_steps_state, rules);
    CodePageSentence::use_steps(true);
    VORBIX_FUZZ_CHECK(without_steps == sentence_run && (without_steps_state.times == 0) == (run_state.times == 0),
                      "sentence case over characters without the code page's steps of " + escaped(text));

    ProperCase plain(dictionary, rules);
    ProperCharacters proper_lines(set, plain, folded, rules);
    SentenceCharacters sentence_lines(set);
    SentenceState line_state;
    std::string by_line, sentence_by_line;
    for (const std::string& line : split_lines(text)) {
      std::string copy = line;
      proper_lines.convert_line_step_by_step(copy.data(), copy.size());
      by_line += copy;
      copy = line;
      sentence_lines.convert_line(copy.data(), copy.size(), line_state, rules);
      sentence_by_line += copy;
    }
    VORBIX_FUZZ_CHECK(run == by_line, "proper case over characters of " + escaped(text) + " gave " + escaped(run) +
                                          ", line by line " + escaped(by_line));
    VORBIX_FUZZ_CHECK(sentence_run == sentence_by_line, "sentence case over characters of " + escaped(text));
    VORBIX_FUZZ_CHECK((run_state.times == 0) == (line_state.times == 0), "sentence state over characters");
    if (ascii) {
      std::string proper_ascii = text;
      ProperCase(dictionary, rules).convert_run(proper_ascii.data(), proper_ascii.size());
      VORBIX_FUZZ_CHECK(run == proper_ascii, "proper case of ASCII " + escaped(text));
    }
  }
}

// Every target by name, for the fuzzer mains and the replay test.
using Target = void (*)(const std::uint8_t*, std::size_t);
struct NamedTarget {
  const char* name;
  Target run;
};
inline constexpr NamedTarget targets[] = {
    {"case_map", fuzz_case_map},     {"sentence", fuzz_sentence},
    {"replace", fuzz_replace},       {"proper", fuzz_proper},
    {"dictionary", fuzz_dictionary}, {"getpath", fuzz_getpath},
    {"line_input", fuzz_line_input}, {"pass", fuzz_pass},
    {"sentence_run", fuzz_sentence_run}, {"replace_run", fuzz_replace_run},
    {"threaded_pass", fuzz_threaded_pass}, {"characters", fuzz_characters},
};

}  // namespace vorbix::fuzz
