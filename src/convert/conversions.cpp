#include "convert/conversions.h"

#include "convert/case_map.h"
#include "convert/folded_compare.h"
#include "convert/noun_dictionary.h"
#include "convert/proper_case.h"
#include "convert/replace.h"
#include "convert/replace_fast.h"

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
  // No copy for threads: one thread keeps pace with a plain copy already,
  // and handing blocks between threads only slows it down.
};

class UpperCase : public ByteMap {
 public:
  void convert_block(char* bytes, std::size_t length) override { upper_case(bytes, length); }
};

class SentenceCase : public LineConversion {
 public:
  SentenceCase(SentenceState& times, const Rules& rules) : times_(times), rules_(rules) {}
  // A copy keeps its own state: the pass sets it for every run.
  std::unique_ptr<Conversion> copy_for_thread() const override {
    return std::unique_ptr<Conversion>(new SentenceCase(SentenceState{times_.times}, rules_));
  }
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

 private:
  SentenceCase(const SentenceState& start, const Rules& rules) : own_times_(start), times_(own_times_), rules_(rules) {}
  SentenceState own_times_;
  SentenceState& times_;
  Rules rules_;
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
  void convert_line(std::string& line) override { replace(line, search_, replacement_, line_temp_); }
  // No occurrence can span two lines unless the search string holds a line
  // feed, so a run of whole lines is searched as one text.
  std::string_view convert_run(char* lines, std::size_t length) override {
    if (search_.find('\n') != std::string::npos) return LineConversion::convert_run(lines, length);
    std::string_view run(lines, length);
    return replace_into(run, search_, replacement_, run_room_).value_or(run);
  }

 private:
  std::string search_;
  std::string replacement_;
  std::string line_temp_;
  ReplaceBuffer run_room_;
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
  void convert_line(std::string& line) override { proper_.convert(line); }
  // The whole run in one sweep: no line costs a call of its own.
  std::string_view convert_run(char* lines, std::size_t length) override {
    proper_.convert_run(lines, length);
    return {lines, length};
  }

 private:
  ProperNames(const NounDictionary& shared, const Rules& rules) : rules_(rules), proper_(shared, rules) {}
  std::string dictionary_path_;
  Rules rules_;
  NounDictionary noun_;  // unused in a copy for a thread
  ProperCase proper_;
};

}  // namespace

std::unique_ptr<Conversion> make_conversion(Choice choice, const ConversionSettings& settings,
                                            SentenceState& times) {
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
