#include "convert/conversions.h"

#include "convert/case_map.h"
#include "convert/noun_dictionary.h"
#include "convert/proper_case.h"
#include "convert/replace.h"

namespace vorbix {

std::optional<Choice> parse_choice(std::string_view word) {
  static constexpr std::string_view names[] = {"sentence", "replace", "proper", "lower", "upper"};
  for (int i = 0; i < 5; ++i) {
    if (word == names[i] || (word.size() == 1 && word[0] == '1' + i)) return static_cast<Choice>(i + 1);
  }
  return std::nullopt;
}

namespace {

class LowerCase : public Conversion {
 public:
  bool bytewise() const override { return true; }
  void convert_block(char* bytes, std::size_t length) override { lower_case(bytes, length); }
  void convert_line(std::string& line) override { lower_case(line); }
  bool convert_in_place(char* line, std::size_t length) override { return lower_case(line, length), true; }
};

class UpperCase : public Conversion {
 public:
  bool bytewise() const override { return true; }
  void convert_block(char* bytes, std::size_t length) override { upper_case(bytes, length); }
  void convert_line(std::string& line) override { upper_case(line); }
  bool convert_in_place(char* line, std::size_t length) override { return upper_case(line, length), true; }
};

class SentenceCase : public Conversion {
 public:
  explicit SentenceCase(SentenceState& state) : state_(state) {}
  void convert_line(std::string& line) override { capitalise_sentences(line, state_); }
  // The whole run in one reading, the state carried from line to line
  // within it; no line costs a call of its own.
  std::string_view convert_run(char* lines, std::size_t length) override {
    capitalise_sentence_run(lines, length, state_);
    return {lines, length};
  }

 private:
  SentenceState& state_;
};

class SearchAndReplace : public Conversion {
 public:
  SearchAndReplace(std::string search, std::string replacement)
      : search_(std::move(search)), replacement_(std::move(replacement)) {}
  void convert_line(std::string& line) override { replace(line, search_, replacement_, temp_); }
  // A line without an occurrence stays as it is; one with an occurrence may
  // change its length, so it is handed to convert_line.
  bool convert_in_place(char* line, std::size_t length) override {
    return !occurs(std::string_view(line, length), search_);
  }
  // No occurrence can span two lines unless the search string holds a line
  // feed, so a run of whole lines is searched as one text.
  std::string_view convert_run(char* lines, std::size_t length) override {
    if (search_.find('\n') != std::string::npos) return Conversion::convert_run(lines, length);
    std::string_view run(lines, length);
    return replace_into(run, search_, replacement_, temp_).value_or(run);
  }

 private:
  std::string search_;
  std::string replacement_;
  std::string temp_;
};

class ProperNames : public Conversion {
 public:
  explicit ProperNames(std::string dictionary_path)
      : dictionary_path_(std::move(dictionary_path)), proper_(noun_) {}
  PassResult prepare(FileIo& io) override { return load_noun_dictionary(io, dictionary_path_, noun_); }
  void convert_line(std::string& line) override { proper_.convert(line); }
  bool convert_in_place(char* line, std::size_t length) override {
    proper_.convert(line, length);
    return true;
  }
  // The whole run in one sweep: no line costs a call of its own.
  std::string_view convert_run(char* lines, std::size_t length) override {
    proper_.convert_run(lines, length);
    return {lines, length};
  }

 private:
  std::string dictionary_path_;
  NounDictionary noun_;
  ProperCase proper_;
};

}  // namespace

std::unique_ptr<Conversion> make_conversion(Choice choice, ConversionSettings& settings) {
  switch (choice) {
    case Choice::sentence: return std::make_unique<SentenceCase>(*settings.sentence_state);
    case Choice::replace: return std::make_unique<SearchAndReplace>(settings.search, settings.replacement);
    case Choice::proper: return std::make_unique<ProperNames>(settings.dictionary_path);
    case Choice::lower: return std::make_unique<LowerCase>();
    case Choice::upper: return std::make_unique<UpperCase>();
  }
  return nullptr;
}

}  // namespace vorbix
