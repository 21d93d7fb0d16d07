// Puts the process's character type in a UTF-8 locale for one test, as main
// does in a UTF-8 terminal: the screen's character widths come from it.
#pragma once

#include <clocale>
#include <string>

namespace vorbix::testing {

class Utf8Locale {
 public:
  Utf8Locale() : previous_(std::setlocale(LC_CTYPE, nullptr)) {
    available_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

  bool available() const { return available_; }

 private:
  std::string previous_;
  bool available_ = false;
};

}  // namespace vorbix::testing
