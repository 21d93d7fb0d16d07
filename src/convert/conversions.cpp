#include "convert/conversions.h"

#include "convert/case_map.h"
#include "convert/folded_nouns.h"
#include "convert/folded_compare.h"
#include "convert/noun_dictionary.h"
#include "convert/proper_case.h"
#include "convert/proper_characters.h"
#include "convert/proper_stream.h"
#include "convert/replace.h"
#include "convert/replace_fast.h"
#include "convert/replace_stream.h"
#include "convert/sentence_characters.h"
#include "convert/sentence_stream.h"

namespace vorbix {

std::optional<Choice> parse_choice(std::string_view word) {
  static constexpr std::string_view names[] = {"sentence", "replace", "proper", "lower", "upper"};
  for (int i = 0; i < 5; ++i) {
    if (compare_folded(word, names[i]) == 0 || (word.size() == 1 && word[0] == '1' + i))
      return static_cast<Choice>(i + 1);
  }
  return std::nullopt;
}

namespace {

class LowerCase : public ByteMap {
 public:
  void convert_block(char* bytes, std::size_t length) override { lower_case(bytes, length); }
  // For a pass that reads and writes at offsets on several threads: the
  // converting is cheap, the reads are what threads share out.
  std::unique_ptr<Conversion> copy_for_thread() const override { return std::make_unique<LowerCase>(); }
};

class UpperCase : public ByteMap {
 public:
  void convert_block(char* bytes, std::size_t length) override { upper_case(bytes, length); }
  std::unique_ptr<Conversion> copy_for_thread() const override { return std::make_unique<UpperCase>(); }
};

class SentenceCase : public LineConversion {
 public:
  SentenceCase(SentenceState& times, const Rules& rules) : times_(times), rules_(rules) {}
  // A copy keeps its own state: the pass sets it for every run.
  std::unique_ptr<Conversion> copy_for_thread() const override {
    return std::unique_ptr<Conversion>(new SentenceCase(SentenceState{times_.times}, rules_));
  }
  bool keeps_length() const override { return true; }  // ASCII letters change case in place
  bool carries_state() const override { return true; }
  bool state() const override { return times_.times != 0; }
  void set_state(bool carried) override { times_.times = carried ? 1 : 0; }
  void convert_line(std::string& line) override { capitalise_sentences(line, times_, rules_); }
  // The whole run in one reading, the state carried from line to line
  // within it; no line costs a call of its own.
  std::string_view convert_run(char* lines, std::size_t length) override {
    capitalise_sentence_run(lines, length, times_, rules_);
    return {lines, length};
  }
  bool streams_lines() const override { return true; }
  bool settles_bytes() const override { return times_.times != 0; }
  void begin_line() override { stream_.begin(times_.times == 0); }
  void convert_piece(const char* bytes, std::size_t length, std::string& out) override {
    stream_.piece(bytes, length, out);
  }
  std::optional<SettledByte> end_line(std::string& out) override {
    auto capital = stream_.end(out, times_);
    if (!capital) return std::nullopt;
    return SettledByte{capital->offset, capital->value};
  }

 private:
  SentenceCase(const SentenceState& start, const Rules& rules) : own_times_(start), times_(own_times_), rules_(rules) {}
  SentenceState own_times_;
  SentenceState& times_;
  Rules rules_;
  SentenceStream stream_{rules_};
};

class SearchAndReplace : public LineConversion {
 public:
  SearchAndReplace(std::string search, std::string replacement)
      : search_(std::move(search)), replacement_(std::move(replacement)) {}
  // A search string with a line feed may match across the runs' edges.
  std::unique_ptr<Conversion> copy_for_thread() const override {
    if (search_.find('\n') != std::string::npos) return nullptr;
    return std::make_unique<SearchAndReplace>(search_, replacement_);
  }
  bool keeps_length() const override { return search_.size() == replacement_.size(); }
  void convert_line(std::string& line) override { replace(line, search_, replacement_, line_temp_); }
  // No occurrence can span two lines unless the search string holds a line
  // feed, so a run of whole lines is searched as one text.
  std::string_view convert_run(char* lines, std::size_t length) override {
    if (search_.find('\n') != std::string::npos) return LineConversion::convert_run(lines, length);
    std::string_view run(lines, length);
    return replace_into(run, search_, replacement_, run_room_).value_or(run);
  }
  bool streams_lines() const override { return true; }
  void begin_line() override { stream_.begin(); }
  void convert_piece(const char* bytes, std::size_t length, std::string& out) override {
    stream_.piece(bytes, length, search_, replacement_, out);
  }
  std::optional<SettledByte> end_line(std::string& out) override {
    stream_.end(search_, replacement_, out);
    return std::nullopt;
  }

 private:
  std::string search_;
  std::string replacement_;
  std::string line_temp_;
  ReplaceBuffer run_room_;
  ReplaceStream stream_;
};

class ProperNames : public LineConversion {
 public:
  ProperNames(std::string dictionary_path, const Rules& rules)
      : dictionary_path_(std::move(dictionary_path)), rules_(rules), proper_(noun_, rules) {}
  // Shares the loaded dictionary; its own ProperCase indexes it afresh.
  std::unique_ptr<Conversion> copy_for_thread() const override {
    return std::unique_ptr<Conversion>(new ProperNames(noun_, rules_));
  }
  PassResult prepare(FileIo& io) override {
    if (dictionary_path_.empty()) {  // no dictionary: the program's own rules alone
      noun_.load({});
      return {};
    }
    return load_noun_dictionary(io, dictionary_path_, noun_);
  }
  bool keeps_length() const override { return true; }  // ASCII letters change case in place
  void convert_line(std::string& line) override { proper_.convert(line); }
  // The whole run in one sweep: no line costs a call of its own.
  std::string_view convert_run(char* lines, std::size_t length) override {
    proper_.convert_run(lines, length);
    return {lines, length};
  }
  bool streams_lines() const override { return true; }
  void begin_line() override { stream_.begin(); }
  void convert_piece(const char* bytes, std::size_t length, std::string& out) override {
    stream_.piece(bytes, length, out);
  }
  std::optional<SettledByte> end_line(std::string& out) override {
    stream_.end(out);
    return std::nullopt;
  }

 private:
  ProperNames(const NounDictionary& shared, const Rules& rules)
      : rules_(rules), proper_(shared, rules), stream_(proper_, shared, rules) {}
  std::string dictionary_path_;
  Rules rules_;
  NounDictionary noun_;  // unused in a copy for a thread
  ProperCase proper_;
  ProperStream stream_{proper_, noun_, rules_};
};

// The conversions in an encoding other than ascii. Text of pure ASCII
// takes the ascii conversions' own paths; only a block or a run that holds
// another byte goes the character-wise way.

// Lower or upper case over characters, as `to_upper` says.
class CharacterCaseMap : public ByteMap {
 public:
  CharacterCaseMap(Encoding encoding, bool to_upper) : encoding_(std::move(encoding)), to_upper_(to_upper) {}
  void convert_block(char* bytes, std::size_t length) override {
    if (to_upper_)
      encoding_.characters().upper_case(bytes, length);
    else
      encoding_.characters().lower_case(bytes, length);
  }
  std::size_t unfinished_tail(const char* bytes, std::size_t length) const override {
    return encoding_.characters().unfinished_tail(bytes, length);
  }
  std::unique_ptr<Conversion> copy_for_thread() const override {
    return std::make_unique<CharacterCaseMap>(encoding_, to_upper_);
  }

 private:
  Encoding encoding_;
  bool to_upper_;
};

class CharacterSentenceCase : public LineConversion {
 public:
  CharacterSentenceCase(SentenceState& times, const Rules& rules, Encoding encoding)
      : times_(times), rules_(rules), encoding_(std::move(encoding)), characters_(encoding_.characters()) {}
  std::unique_ptr<Conversion> copy_for_thread() const override {
    return std::unique_ptr<Conversion>(new CharacterSentenceCase(SentenceState{times_.times}, rules_, encoding_));
  }
  bool carries_state() const override { return true; }
  bool state() const override { return times_.times != 0; }
  void set_state(bool carried) override { times_.times = carried ? 1 : 0; }
  void convert_line(std::string& line) override {
    if (holds_non_ascii(line.data(), line.size()))
      characters_.convert_line(line.data(), line.size(), times_, rules_);
    else
      capitalise_sentences(line, times_, rules_);
  }
  std::string_view convert_run(char* lines, std::size_t length) override {
    // Whole: the character-wise run takes ASCII at the speed of the ascii one.
    characters_.convert_run(lines, length, times_, rules_);
    return {lines, length};
  }

 private:
  CharacterSentenceCase(const SentenceState& start, const Rules& rules, Encoding encoding)
      : own_times_(start), times_(own_times_), rules_(rules), encoding_(std::move(encoding)),
        characters_(encoding_.characters()) {}
  SentenceState own_times_;
  SentenceState& times_;
  Rules rules_;
  Encoding encoding_;
  SentenceCharacters characters_;
};

class CharacterProperNames : public LineConversion {
 public:
  CharacterProperNames(std::string dictionary_path, const Rules& rules, Encoding encoding)
      : dictionary_path_(std::move(dictionary_path)), rules_(rules), encoding_(std::move(encoding)),
        folded_(std::make_shared<FoldedNouns>()), noun_(own_noun_), proper_(noun_, rules),
        characters_(encoding_.characters(), proper_, *folded_, rules) {}
  std::unique_ptr<Conversion> copy_for_thread() const override {
    return std::unique_ptr<Conversion>(new CharacterProperNames(noun_, folded_, rules_, encoding_));
  }
  PassResult prepare(FileIo& io) override {
    PassResult result;
    if (dictionary_path_.empty())
      own_noun_.load({});
    else
      result = load_noun_dictionary(io, dictionary_path_, own_noun_);
    folded_->load(own_noun_, encoding_.characters());
    return result;
  }
  void convert_line(std::string& line) override {
    if (holds_non_ascii(line.data(), line.size()))
      characters_.convert_line(line.data(), line.size());
    else
      proper_.convert(line);
  }
  std::string_view convert_run(char* lines, std::size_t length) override {
    // Whole: the character-wise run takes ASCII at the speed of the ascii one.
    characters_.convert_run(lines, length);
    return {lines, length};
  }

 private:
  CharacterProperNames(const NounDictionary& shared, std::shared_ptr<FoldedNouns> folded, const Rules& rules,
                       Encoding encoding)
      : rules_(rules), encoding_(std::move(encoding)), folded_(std::move(folded)), noun_(shared),
        proper_(shared, rules), characters_(encoding_.characters(), proper_, *folded_, rules) {}
  std::string dictionary_path_;
  Rules rules_;
  Encoding encoding_;
  std::shared_ptr<FoldedNouns> folded_;  // shared with the copies, which only read it
  NounDictionary own_noun_;              // unused in a copy for a thread
  const NounDictionary& noun_;
  ProperCase proper_;
  ProperCharacters characters_;
};

std::unique_ptr<Conversion> make_character_conversion(Choice choice, const ConversionSettings& settings,
                                                      SentenceState& times) {
  const Encoding& encoding = settings.encoding;
  switch (choice) {
    case Choice::sentence: return std::make_unique<CharacterSentenceCase>(times, settings.rules, encoding);
    case Choice::replace: return std::make_unique<SearchAndReplace>(settings.search, settings.replacement);
    case Choice::proper:
      return std::make_unique<CharacterProperNames>(settings.dictionary_path, settings.rules, encoding);
    case Choice::lower: return std::make_unique<CharacterCaseMap>(encoding, false);
    case Choice::upper: return std::make_unique<CharacterCaseMap>(encoding, true);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Conversion> make_conversion(Choice choice, const ConversionSettings& settings,
                                            SentenceState& times) {
  // Search and replace matches bytes exactly, which is the same in every encoding.
  if (!settings.encoding.is_ascii()) return make_character_conversion(choice, settings, times);
  switch (choice) {
    case Choice::sentence: return std::make_unique<SentenceCase>(times, settings.rules);
    case Choice::replace: return std::make_unique<SearchAndReplace>(settings.search, settings.replacement);
    case Choice::proper: return std::make_unique<ProperNames>(settings.dictionary_path, settings.rules);
    case Choice::lower: return std::make_unique<LowerCase>();
    case Choice::upper: return std::make_unique<UpperCase>();
  }
  return nullptr;
}

}  // namespace vorbix
