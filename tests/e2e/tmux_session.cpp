/*
 * Drives a tmux server of its own through the tmux command line and turns what its pane shows into
 * values that tests can compare. Session commands go through tmux(), which adds the private socket
 * and config and throws on failure, and then through run_command(), which forks and collects the
 * output. capture() joins three such commands into one Capture, with parse_styles() supplying the
 * colours. wait_for() repeats capture() until the screen is both right and still, so a test should
 * wait for a screen before it sends the next key. After kill_server() no further session command
 * can succeed.
 */
#include "e2e/tmux_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorbix::testing {

namespace {

// Also the least time between the two captures that wait_for() compares, so a much shorter value
// would make a half-drawn screen look settled more easily.
constexpr auto poll_interval = 20ms;

// The environment for tmux and the pane: the test's own, but outside any tmux
// the developer may be running in, and with a known locale.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // The prefixes include the equals sign, so other variables that merely begin with TMUX are
    // kept. The old LC_ALL is dropped because a second entry is appended below, and with two of
    // them it would be unclear which one counts.
    if (entry.starts_with("TMUX=") || entry.starts_with("TMUX_PANE=") ||
        entry.starts_with("LC_ALL=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  return env;
}

// The result points into `strings`, which must outlive it and stay unchanged. The null at the end
// is what the exec functions need to find the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Console colours number blue, green, red from bit 0; ANSI numbers red, green, blue.
int console_colour(int ansi) {
  // Bits 8 and 2 stay, bits 1 and 4 change places: ANSI 1 (red) becomes 4, ANSI 4 (blue) becomes
  // 1, and ANSI 12 (bright blue) becomes 9.
  return (ansi & 8) | (ansi & 2) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

// Codes apply from left to right on top of the style passed in, and those without a branch here
// leave it unchanged.
void apply_sgr(std::string_view parameters, CellStyle& style) {
  std::vector<int> codes;
  std::string number;
  for (char c : parameters) {
    if (c == ';' || c == ':') {
      codes.push_back(number.empty() ? 0 : std::stoi(number));
      number.clear();
    } else {
      number += c;
    }
  }
  // The last number has no separator after it. With no parameters at all this adds a single 0, so
  // a bare ESC[m resets the style.
  codes.push_back(number.empty() ? 0 : std::stoi(number));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    // 38 and 48: an extended colour, 5;n from the 256-colour table or 2;r;g;b.
    auto extended_colour = [&]() {
      // Moves the outer loop's index past the colour's own parameters; otherwise the 5 in 38;5;12
      // would be read again as blink. That example gives n = 12 and console colour 9.
      if (i + 2 < codes.size() && codes[i + 1] == 5) {
        int n = codes[i + 2];
        i += 2;
        return n < 16 ? console_colour(n) : 100 + n;  // beyond 15: no console colour
      }
      // Every direct RGB colour becomes 1000: distinct from the console colours and the default,
      // but not from another RGB colour.
      if (i + 4 < codes.size() && codes[i + 1] == 2) i += 4;
      return 1000;
    };
    if (code == 0) {
      style = CellStyle{};
    } else if (code == 1) {
      style.bold = true;
    } else if (code == 22) {
      style.bold = false;
    } else if (code == 7) {
      style.reverse = true;
    } else if (code == 27) {
      style.reverse = false;
    } else if (code == 5) {
      style.blink = true;
    } else if (code == 25) {
      style.blink = false;
    } else if (code >= 30 && code <= 37) {
      style.fg = console_colour(code - 30);
    } else if (code == 38) {
      style.fg = extended_colour();
    } else if (code == 39) {
      style.fg = -1;
    } else if (code >= 40 && code <= 47) {
      style.bg = console_colour(code - 40);
    } else if (code == 48) {
      style.bg = extended_colour();
    } else if (code == 49) {
      style.bg = -1;
    } else if (code >= 90 && code <= 97) {
      // Adding 8 sets the bright bit, which console_colour() keeps: 91 becomes 9 and then 12,
      // bright red.
      style.fg = console_colour(code - 90 + 8);
    } else if (code >= 100 && code <= 107) {
      style.bg = console_colour(code - 100 + 8);
    }
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CellStyle& style) {
  return out << "{fg " << style.fg << ", bg " << style.bg << (style.blink ? ", blink" : "")
             << (style.bold ? ", bold" : "") << (style.reverse ? ", reverse" : "") << "}";
}

// A start outside the capture gives an empty string and a range past the end a shorter one, so
// shows() is false for a non-empty text that does not fit, with no error raised.
std::string Capture::text(int column, int row, int length) const {
  if (row < 1 || row > static_cast<int>(lines.size()) || column < 1) return {};
  const std::string& line = lines[static_cast<std::size_t>(row - 1)];
  if (static_cast<std::size_t>(column - 1) >= line.size()) return {};
  return line.substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

const CellStyle& Capture::style(int column, int row) const {
  // Returned for a position outside the capture. No parsed style has colour -9, so a comparison
  // with a real style fails. It is static because the caller gets a reference.
  static const CellStyle none{-9, -9};
  if (row < 1 || row > static_cast<int>(styles.size())) return none;
  const auto& line = styles[static_cast<std::size_t>(row - 1)];
  if (column < 1 || column > static_cast<int>(line.size())) return none;
  return line[static_cast<std::size_t>(column - 1)];
}

std::string Capture::dump() const {
  std::ostringstream out;
  out << "pane " << width << "x" << height << ", cursor at column " << cursor_column << " row "
      << cursor_row << (cursor_visible ? " (visible)" : " (hidden)")
      << (alternate_screen ? ", alternate screen" : ", normal screen") << "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The bars make trailing blanks visible, and the padding keeps rows 1 to 9 in line with the
    // later ones.
    out << (i + 1 < 10 ? " " : "") << i + 1 << "|" << lines[i] << "|\n";
  }
  return out.str();
}

std::vector<std::vector<CellStyle>> parse_styles(std::string_view escaped, int width, int height) {
  std::vector<std::vector<CellStyle>> out;
  CellStyle current;
  std::vector<CellStyle> line;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    // Any sequence of this form is skipped without taking up a cell, but just those ending in m
    // change the style. Setting i to the final letter lets the loop step past it.
    if (c == '\033' && i + 1 < escaped.size() && escaped[i + 1] == '[') {
      std::size_t end = escaped.find_first_not_of("0123456789;:", i + 2);
      if (end == std::string_view::npos) break;
      if (escaped[end] == 'm') apply_sgr(escaped.substr(i + 2, end - (i + 2)), current);
      i = end;
    } else if (c == '\n') {
      // Cells missing at the end of a row take the style in force there, and cells beyond the
      // width are cut off.
      line.resize(static_cast<std::size_t>(width), current);
      out.push_back(std::move(line));
      line.clear();
    } else if ((static_cast<unsigned char>(c) & 0xC0) !=
               0x80) {  // one cell per character, not per byte
      line.push_back(current);
    }
  }
  if (!line.empty()) out.push_back(std::move(line));
  // Rows that the output lacks get default styles, so there is one row of styles for each row of
  // the pane.
  out.resize(static_cast<std::size_t>(height),
             std::vector<CellStyle>(static_cast<std::size_t>(width)));
  return out;
}

// Standard error is not captured and goes where the test's own goes. `argv` must hold at least the
// program name, which is looked up in PATH.
CommandResult run_command(const std::vector<std::string>& argv) {
  int output_pipe[2];
  if (pipe(output_pipe) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  // Everything that allocates memory is made before the fork, leaving the child just a few system
  // calls before it becomes the new program.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment();
  std::vector<char*> arg_pointers = pointers_to(args);
  std::vector<char*> env_pointers = pointers_to(env);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    dup2(output_pipe[1], STDOUT_FILENO);
    close(output_pipe[0]);
    close(output_pipe[1]);
    execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    // Reached when the program could not be started; 127 is also what a shell reports then. _exit
    // skips the test process's exit handlers and buffered output, which the child has copies of.
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read loop would never see the end of the
  // output. Reading comes before waitpid so that a child with much output cannot block on a full
  // pipe.
  close(output_pipe[1]);
  CommandResult result;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(output_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(output_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGTERM (15) gives 143, as in a shell.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string TmuxSession::terminal_type() {
  for (const char* type : {"tmux-256color", "screen-256color", "screen"}) {
    std::string name(type);
    for (const char* dir :
         {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo", "/usr/lib/terminfo"}) {
      // Terminfo files lie in a directory named after their first letter, such as
      // /usr/share/terminfo/t/tmux-256color.
      if (std::filesystem::exists(std::string(dir) + "/" + name[0] + "/" + name)) return name;
    }
  }
  return "screen";
}

TmuxSession::TmuxSession(const std::string& directory, const std::string& shell_command)
    : socket_(server_dir_.file("sock")), config_(server_dir_.file("tmux.conf")) {
  // Must be written before new-session, since the server reads its config when it starts. The
  // status line is off because it would take a row of the terminal.
  server_dir_.write("tmux.conf",
                    "set -g status off\n"
                    "set -g default-terminal \"" +
                        terminal_type() +
                        "\"\n"
                        "set -g remain-on-exit off\n"
                        "set -g history-limit 100\n");
  tmux({"new-session", "-d", "-s", "vorbix", "-x", "80", "-y", "25", "-c", directory,
        shell_command});
  server_running_ = true;
  std::string size =
      tmux({"display-message", "-p", "-t", "vorbix", "#{pane_width}x#{pane_height}"});
  if (size != "80x25\n") throw std::runtime_error("the tmux pane is " + size + ", not 80x25");
}

TmuxSession::~TmuxSession() {
  // Bypasses tmux(), which throws on a non-zero status: the server may already have gone because
  // the command in its pane ended.
  if (server_running_) run_command({"tmux", "-S", socket_, "kill-server"});
}

std::string TmuxSession::tmux(const std::vector<std::string>& args) const {
  // With -f the developer's own tmux configuration is not read.
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", config_};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult result = run_command(argv);
  if (result.status != 0) {
    std::string command;
    for (const std::string& a : args) command += " " + a;
    throw std::runtime_error("tmux" + command + " failed with status " +
                             std::to_string(result.status));
  }
  return result.output;
}

void TmuxSession::send_keys(const std::vector<std::string>& key_names) {
  std::vector<std::string> args = {"send-keys", "-t", "vorbix"};
  args.insert(args.end(), key_names.begin(), key_names.end());
  tmux(args);
}

void TmuxSession::type(std::string_view text) {
  // With -l the text is not looked up as key names, so "Enter" would arrive as five letters.
  tmux({"send-keys", "-t", "vorbix", "-l", std::string(text)});
}

void TmuxSession::resize(int width, int height) {
  tmux(
      {"resize-window", "-t", "vorbix", "-x", std::to_string(width), "-y", std::to_string(height)});
}

void TmuxSession::kill_server() {
  tmux({"kill-server"});
  // Cleared after the command has succeeded; if tmux() throws, the destructor still tries to kill
  // the server.
  server_running_ = false;
}

// The state, the text and the styles come from separate commands, so the screen can change between
// them. wait_for() guards against such a mixture by asking for two equal captures.
Capture TmuxSession::capture() const {
  Capture c;
  std::istringstream state(tmux({"display-message", "-p", "-t", "vorbix",
                                 "#{pane_width} #{pane_height} #{cursor_x} #{cursor_y} "
                                 "#{cursor_flag} #{alternate_on}"}));
  int visible = 0;
  int alternate = 0;
  state >> c.width >> c.height >> c.cursor_column >> c.cursor_row >> visible >> alternate;
  // tmux counts the cursor position from 0, a Capture from 1.
  ++c.cursor_column;
  ++c.cursor_row;
  c.cursor_visible = visible != 0;
  c.alternate_screen = alternate != 0;
  std::istringstream text(tmux({"capture-pane", "-p", "-N", "-t", "vorbix"}));
  for (std::string line; std::getline(text, line);) {
    // Brings each row to the full width, so tests can compare a blank row with 80 spaces.
    line.resize(static_cast<std::size_t>(c.width), ' ');
    c.lines.push_back(line);
  }
  c.lines.resize(static_cast<std::size_t>(c.height),
                 std::string(static_cast<std::size_t>(c.width), ' '));
  c.styles =
      parse_styles(tmux({"capture-pane", "-p", "-N", "-e", "-t", "vorbix"}), c.width, c.height);
  return c;
}

Capture TmuxSession::wait_for(const std::function<bool(const Capture&)>& ready,
                              std::string_view what, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Capture last = capture();
  bool was_ready = ready(last);
  for (;;) {
    std::this_thread::sleep_for(poll_interval);
    Capture now = capture();
    bool is_ready = ready(now);
    // Settled: two captures in a row show the expected state, and the same.
    if (is_ready && was_ready && now == last) return now;
    last = std::move(now);
    was_ready = is_ready;
    // Checked after the capture has been judged, so a screen that settles on the last round still
    // counts. The exception then stops the test before it sends keys to the wrong screen.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << what << "; the pane showed:\n" << last.dump();
      throw WaitTimedOut("timed out waiting for " + std::string(what));
    }
  }
}

std::string wait_for_file(const std::string& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::error_code ignored;
    // For a missing file file_size returns the largest possible number, which is above 0, so the
    // error code has to be checked too.
    if (std::filesystem::file_size(path, ignored) > 0 && !ignored) return read_file(path);
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << path;
      throw WaitTimedOut("timed out waiting for " + path);
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace vorbix::testing
