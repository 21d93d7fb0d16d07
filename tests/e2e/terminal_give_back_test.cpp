// The terminal is given back as it was found on every way out: signals at
// each kind of wait, a stop and continue, the keyboard input ending, and a
// start where there is no terminal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#include "e2e/program_run.h"
#include "e2e/screens.h"
#include "e2e/tmux_session.h"

namespace vorbix::testing {
namespace {

enum class Wait { menu, prompt, finished };

// Brings a fresh run to the wait for a key that `where` names.
void reach(Wait where, TmuxSession& tmux) {
  tmux.wait_for(menu_waiting, "the menu");
  if (where == Wait::menu) return;
  tmux.send_keys({where == Wait::prompt ? "4" : "5"});
  tmux.wait_for(source_name_waiting, "the source name prompt");
  if (where == Wait::prompt) {
    tmux.type("let");  // a line half typed
    tmux.wait_for([](const Capture& c) { return cursor_at(c, 34, 13); }, "the typed letters");
    return;
  }
  tmux.type("letter.txt");
  tmux.send_keys({"Enter"});
  tmux.wait_for(question_waiting, "the question");
  tmux.send_keys({"n"});
  tmux.wait_for(finished_waiting, "the finished window");
}

struct SignalCase {
  int sig;
  const char* name;
  bool from_keyboard;  // Ctrl-C typed, rather than sent with kill
};

const SignalCase signal_cases[] = {
    {SIGTERM, "SIGTERM", false},
    {SIGHUP, "SIGHUP", false},
    {SIGINT, "SIGINT", true},
};

const char* const wait_names[] = {"AtMenu", "AtPrompt", "AtFinishedWindow"};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(Wait w, std::ostream* out) { *out << wait_names[static_cast<int>(w)]; }

class SignalGivesTerminalBack : public ::testing::TestWithParam<std::tuple<SignalCase, Wait>> {};

TEST_P(SignalGivesTerminalBack, AndTheSignalEndsTheProgram) {
  auto [signal_case, where] = GetParam();
  TempDir dir;
  dir.write("letter.txt", "a line\n");
  ProgramRun run(dir);
  TmuxSession tmux(dir.path(), run.command());
  reach(where, tmux);

  if (signal_case.from_keyboard) {
    tmux.send_keys({"C-c"});
  } else {
    run.send_signal(signal_case.sig);
  }
  // Ended by the signal itself, re-raised once the terminal is back.
  EXPECT_EQ(run.wait_for_status(), 128 + signal_case.sig);
  EXPECT_EQ(run.modes_after(), run.modes_before());
  tmux.wait_for(terminal_given_back, "the shell's screen and cursor");
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<SignalCase, Wait>>& info) {
  return std::string(std::get<0>(info.param).name) +
         wait_names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryWait, SignalGivesTerminalBack,
                         ::testing::Combine(::testing::ValuesIn(signal_cases),
                                            ::testing::Values(Wait::menu, Wait::prompt,
                                                              Wait::finished)),
                         case_name);

// Ctrl-Z in a shell with job control, then fg: the screen comes back as it was
// and the keyboard works as before. The program is the job itself, as when a
// user starts it, so the shell reports the stop only once it has happened.
TEST(StopAndContinue, ScreenComesBackIntact) {
  if (run_command({"sh", "-c", "command -v bash"}).status != 0)
    GTEST_SKIP() << "no bash for job control";
  TempDir dir;
  ProgramRun run(dir);
  TmuxSession tmux(dir.path(), "exec env PS1='$ ' bash --norc --noprofile -i");
  auto prompt_on_last_line = [](const Capture& c) {
    for (int row = c.height; row >= 1; --row) {
      const std::string& line = c.lines[static_cast<std::size_t>(row - 1)];
      if (line.find_first_not_of(' ') != std::string::npos)
        return !c.alternate_screen && line.starts_with("$  ");
    }
    return false;
  };
  std::vector<std::string> lines = ProgramRun::typed_lines();
  tmux.wait_for(prompt_on_last_line, "the shell's prompt");
  tmux.type(lines[0]);
  tmux.send_keys({"Enter"});
  tmux.wait_for(
      [&](const Capture& c) { return prompt_on_last_line(c) && c.lines[1].starts_with("$ "); },
      "the prompt after stty");
  tmux.type(lines[1]);
  tmux.send_keys({"Enter"});
  tmux.wait_for(menu_waiting, "the menu");
  tmux.send_keys({"x"});
  Capture before = tmux.wait_for(warning_waiting, "the warning");

  tmux.send_keys({"C-z"});
  tmux.wait_for(
      [&](const Capture& c) {
        for (const std::string& line : c.lines) {
          if (line.find("Stopped") != std::string::npos)
            return terminal_given_back(c) && prompt_on_last_line(c);
        }
        return false;
      },
      "the shell's report of the stopped job");

  tmux.type("fg");
  tmux.send_keys({"Enter"});
  SCOPED_TRACE("before:\n" + before.dump());
  tmux.wait_for([&](const Capture& c) { return c == before; },
                "the screen as it was before the stop");

  tmux.send_keys({"6"});
  tmux.wait_for([&](const Capture& c) { return terminal_given_back(c) && prompt_on_last_line(c); },
                "the shell's screen and prompt");
  tmux.type(lines[2]);
  tmux.send_keys({"Enter"});
  EXPECT_EQ(run.wait_for_status(), 1);
  EXPECT_EQ(run.modes_after(), run.modes_before());
}

// The terminal going away while a name is being typed: with the hang-up
// signal ignored (as under nohup) the program sees the end of its input.
TEST(KeyboardInputEnds, ExitsWithStatus2AndSaysSo) {
  TempDir dir;
  dir.write("letter.txt", "a line\n");
  ProgramRun run(dir, {.arguments = {}, .ignore_hangup = true});
  TmuxSession tmux(dir.path(), run.command());
  reach(Wait::prompt, tmux);
  tmux.kill_server();
  EXPECT_EQ(run.wait_for_status(), 2);
  EXPECT_EQ(run.error_output(), "vorbix: keyboard input ended\n");
}

// Without tmux: the menu refuses to start unless both standard input and
// standard output are terminals.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs the program with `in` and `out` as its standard input and output
// (-1: a pipe that the test reads), ending it if it has not ended in 15 s.
Outcome run_program(int in, int out) {
  int output_pipe[2];
  int error_pipe[2];
  if (pipe(output_pipe) != 0 || pipe(error_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, STDIN_FILENO);
    dup2(out >= 0 ? out : output_pipe[1], STDOUT_FILENO);
    dup2(error_pipe[1], STDERR_FILENO);
    for (int fd : {output_pipe[0], output_pipe[1], error_pipe[0], error_pipe[1]}) close(fd);
    execl(VORBIX_BINARY, VORBIX_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output_pipe[1]);
  close(error_pipe[1]);
  Outcome outcome;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (auto [fd, text] :
       {std::pair{output_pipe[0], &outcome.output}, std::pair{error_pipe[0], &outcome.errors}}) {
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      text->append(buffer, static_cast<std::size_t>(n));
    close(fd);
  }
  return outcome;
}

TEST(NotATerminal, MenuRefusesToStart) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal: " << std::strerror(errno);
  int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  struct Row {
    const char* what;
    int in, out;
  } rows[] = {
      {"input from /dev/null", null, pty.slave},
      {"output to a pipe", pty.slave, -1},
      {"neither a terminal", null, -1},
  };
  for (const Row& row : rows) {
    Outcome outcome = run_program(row.in, row.out);
    EXPECT_EQ(outcome.status, 2) << row.what;
    EXPECT_TRUE(outcome.errors.starts_with("vorbix: ")) << row.what << ": " << outcome.errors;
    EXPECT_NE(outcome.errors.find("terminal"), std::string::npos)
        << row.what << ": " << outcome.errors;
    EXPECT_EQ(outcome.output, "") << row.what;
  }
  close(null);
}

}  // namespace
}  // namespace vorbix::testing
