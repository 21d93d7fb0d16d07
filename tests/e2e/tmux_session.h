// A private tmux server with one 80x25 session, for running the real program
// in a real terminal and reading back what the terminal shows: the text of
// every cell, its colours and blink, and the cursor.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace vorbix::testing {

using namespace std::chrono_literals;

// Colours in the console's numbering (0 black, 1 blue, 4 red, 7 light grey,
// 8 to 15 the bright ones); -1 is the terminal's own default colour.
struct CellStyle {
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CellStyle& style);

// What the pane showed at one moment. Columns and rows count from 1.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::string> lines;              // each `width` characters
  std::vector<std::vector<CellStyle>> styles;  // per line, per column
  int cursor_column = 0;
  int cursor_row = 0;
  bool cursor_visible = false;
  bool alternate_screen = false;

  // `length` characters of `row` from `column`.
  std::string text(int column, int row, int length) const;
  bool shows(int column, int row, std::string_view expected) const {
    return text(column, row, static_cast<int>(expected.size())) == expected;
  }
  const CellStyle& style(int column, int row) const;
  // The lines and the cursor, for failure messages.
  std::string dump() const;
  bool operator==(const Capture&) const = default;
};

// Parses `capture-pane -e` output (a stream of text and SGR changes whose
// state carries over from line to line) into per-cell styles.
std::vector<std::vector<CellStyle>> parse_styles(std::string_view escaped, int width, int height);

struct WaitTimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TmuxSession {
 public:
  // Starts the server and a session running `shell_command` with `directory`
  // as its working directory, and checks that the pane is 80x25.
  TmuxSession(const std::string& directory, const std::string& shell_command);
  ~TmuxSession();  // kills the server and everything in it
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The terminal type the panes run with.
  static std::string terminal_type();

  void send_keys(const std::vector<std::string>& key_names);  // tmux key names: "Enter", "Home"
  void type(std::string_view text);                           // literally, byte by byte
  void resize(int width, int height);
  // Closes every pane's terminal at once, as a hang-up does.
  void kill_server();

  Capture capture() const;
  // Polls until `ready` holds and two captures in a row agree; after
  // `timeout` the test fails with the last capture and WaitTimedOut is thrown.
  Capture wait_for(const std::function<bool(const Capture&)>& ready, std::string_view what,
                   std::chrono::milliseconds timeout = 15s) const;

 private:
  std::string tmux(const std::vector<std::string>& args) const;

  TempDir server_dir_;
  std::string socket_;
  std::string config_;
  bool server_running_ = false;
};

// Polls until `path` exists and is not empty; throws WaitTimedOut after `timeout`.
std::string wait_for_file(const std::string& path, std::chrono::milliseconds timeout = 15s);

// Runs a program with the arguments given and returns its exit status and
// standard output; the environment is the test's, without TMUX.
struct CommandResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};
CommandResult run_command(const std::vector<std::string>& argv);

}  // namespace vorbix::testing
