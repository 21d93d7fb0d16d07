#include "terminal/signal_give_back.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

// Last, as in the rest of the front end: its macros would rewrite names.
#include <curses.h>

namespace vorbix::terminal {

namespace {

volatile std::sig_atomic_t handlers_armed = 0;
int tty_fd = STDOUT_FILENO;
termios modes_at_start{};
char give_back_sequence[512];
std::size_t give_back_length = 0;

struct sigaction previous_actions[NSIG];
bool handler_installed[NSIG];

// Signals whose default action ends the process: the terminal must be given
// back first. SIGPIPE and SIGXFSZ can come from a destination that is a pipe
// or hits the file size limit in the middle of a pass.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
// Faults: after giving the terminal back the previous action runs (the
// default one, or a sanitizer's report), on the faulting instruction itself.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

bool is_crash_signal(int sig) {
  for (int s : crash_signals) {
    if (s == sig) return true;
  }
  return false;
}

void write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void give_back_terminal_from_handler() {
  if (!handlers_armed) return;
  write_all(tty_fd, give_back_sequence, give_back_length);
  // TCSANOW: draining could block for ever on a terminal stopped by Ctrl-S.
  tcsetattr(tty_fd, TCSANOW, &modes_at_start);
}

extern "C" void on_deadly_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  give_back_terminal_from_handler();
  sigaction(sig, &previous_actions[sig], nullptr);
  // A fault the kernel raised recurs when the handler returns, now with the
  // previous action and the real context; any other signal is sent again.
  bool recurs_by_itself =
      is_crash_signal(sig) && info != nullptr && info->si_code > 0 && sig != SIGABRT;
  if (!recurs_by_itself) raise(sig);
  errno = saved_errno;
}

void install_handler(int sig) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return;
  // An ignored signal (a job started with nohup, or in the background) stays ignored.
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = on_deadly_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  previous_actions[sig] = current;
  if (sigaction(sig, &action, nullptr) == 0) handler_installed[sig] = true;
}

void append_to_give_back_sequence(char c) {
  if (give_back_length < sizeof give_back_sequence) give_back_sequence[give_back_length++] = c;
}

// Copies a capability without its padding ("$<5>"): delays matter only on
// terminals slower than any this program meets.
void append_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  for (std::string_view s(value); !s.empty();) {
    if (s.starts_with("$<")) {
      std::size_t close = s.find('>');
      if (close != std::string_view::npos) {
        s.remove_prefix(close + 1);
        continue;
      }
    }
    append_to_give_back_sequence(s.front());
    s.remove_prefix(1);
  }
}

// Pre: the terminal description is loaded (after newterm).
void prepare_give_back_sequence() {
  give_back_length = 0;
  append_capability("sgr0");   // plain text
  append_capability("op");     // the terminal's own colours
  append_capability("cnorm");  // the cursor visible and normal
  append_capability("rmkx");   // the keypad back in its normal mode
  append_capability("rmcup");  // out of the alternate screen
}

}  // namespace

bool save_terminal_modes() { return tcgetattr(tty_fd, &modes_at_start) == 0; }

void restore_terminal_modes() { tcsetattr(tty_fd, TCSANOW, &modes_at_start); }

void install_handlers() {
  for (int sig : ending_signals) install_handler(sig);
  for (int sig : crash_signals) install_handler(sig);
}

void remove_handlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!handler_installed[sig]) continue;
    sigaction(sig, &previous_actions[sig], nullptr);
    handler_installed[sig] = false;
  }
}

void arm_handlers() {
  prepare_give_back_sequence();
  handlers_armed = 1;
}

void disarm_handlers() { handlers_armed = 0; }

}  // namespace vorbix::terminal
