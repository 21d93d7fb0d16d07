// Runs the program in a tmux pane through a small shell script that records
// what a test needs afterwards: the terminal modes before and after
// (`stty -g`), the program's pid, its exit status and its standard error.
// The script then keeps the pane open, so the pane still shows what the
// program left on the terminal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/temp_dir.h"

namespace vorbix::testing {

inline std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class ProgramRun {
 public:
  struct Options {
    std::vector<std::string> arguments;
    // Run as under nohup: a hang-up then reaches the program only as the end
    // of its input, and the script lives on to record the status.
    bool ignore_hangup = false;
    // TERM for the program; empty: the one the panes run with.
    std::string terminal_type = {};
    // LC_ALL for the program; the pane itself always runs in UTF-8.
    std::string locale = "C.UTF-8";
  };

  explicit ProgramRun(const TempDir& dir) : ProgramRun(dir, Options{}) {}
  ProgramRun(const TempDir& dir, const Options& options)
      : dir_(dir), terminal_type_(options.terminal_type), locale_(options.locale) {
    std::string program = shell_quoted(VORBIX_BINARY);
    for (const std::string& a : options.arguments) program += " " + shell_quoted(a);
    dir.write("run.sh",
              "trap : INT\n"  // a Ctrl-C meant for the program leaves the script running
                  + std::string(options.ignore_hangup ? "trap '' HUP\n" : "") +
                  "stty -g > stty.before\n"
                  "sh -c 'echo $$ > vorbix.pid; exec \"$0\" \"$@\"' " +
                  program +
                  " 2> stderr.txt\n"
                  "status=$?\n"
                  "stty -g > stty.after 2> /dev/null\n"
                  "echo $status > status.txt\n"
                  "exec cat > /dev/null\n");
  }

  // The command for the pane: the script, with the locale and terminal type set.
  std::string command() const {
    return "exec " + environment(terminal_type_, locale_) + " sh run.sh";
  }
  // The program alone, for a shell in the pane to start as a job of its own;
  // the lines around it record the modes and the status in the same files.
  static std::vector<std::string> typed_lines() {
    return {"stty -g > stty.before",
            environment() + " " + shell_quoted(VORBIX_BINARY) + " 2> stderr.txt",
            "s=$?; stty -g > stty.after; echo $s > status.txt"};
  }

  pid_t pid() const {
    return static_cast<pid_t>(std::atoi(wait_for_file(dir_.file("vorbix.pid")).c_str()));
  }
  void send_signal(int sig) const { ::kill(pid(), sig); }
  // The exit status, 128 + the signal's number when a signal ended the program.
  int wait_for_status() const { return std::atoi(wait_for_file(dir_.file("status.txt")).c_str()); }

  std::string error_output() const { return read_file(dir_.file("stderr.txt")); }
  std::string modes_before() const { return read_file(dir_.file("stty.before")); }
  std::string modes_after() const { return read_file(dir_.file("stty.after")); }

 private:
  static std::string environment(const std::string& terminal_type = {},
                                 const std::string& locale = "C.UTF-8") {
    return "env LC_ALL=" + locale + " TERM=" +
           (terminal_type.empty() ? TmuxSession::terminal_type() : terminal_type);
  }

  const TempDir& dir_;
  std::string terminal_type_;
  std::string locale_;
};

}  // namespace vorbix::testing
