// What SIGINT, SIGTERM and SIGHUP leave behind in the middle of a pass: a
// line that says so and, for a conversion in place, no temporary file.
// The signal then ends the program with its usual status.
#pragma once

#include <string>

namespace vorbix {

// Installs the handlers; a signal that is ignored (nohup) stays ignored.
// Called before the terminal takes over, whose own handlers give the
// terminal back first and then hand the signal on to these.
void install_interrupt_report();

// While one lives, a signal prints "vorbix: interrupted: " and `what`, and
// removes `temporary_file` if it is not empty.
class InterruptReport {
 public:
  explicit InterruptReport(const std::string& what, const std::string& temporary_file = "");
  ~InterruptReport();
  InterruptReport(const InterruptReport&) = delete;
  InterruptReport& operator=(const InterruptReport&) = delete;
};

}  // namespace vorbix
