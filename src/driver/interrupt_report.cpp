#include "driver/interrupt_report.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "convert/pass.h"
#include "convert/positioned_pass.h"

namespace vorbix {

namespace {

// The handler may only read what is set up before it is armed, and call
// async-signal-safe functions: the texts live in these strings, and the
// handler sees them through plain pointers once `armed` is set.
std::string line_storage;
std::string temporary_storage;
const char* volatile line = nullptr;
const char* volatile temporary = nullptr;
volatile std::sig_atomic_t armed = 0;

constexpr int reported_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int sig) {
  // A pass writing at offsets leaves its destination as one in order would.
  cut_back_before_exit();
  give_back_room_before_exit();
  if (armed) {
    if (temporary && *temporary) unlink(temporary);
    if (line) {
      ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
      (void)ignored;
    }
  }
  std::signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void install_interrupt_report() {
  for (int sig : reported_signals) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int other : reported_signals) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

InterruptReport::InterruptReport(const std::string& what, const std::string& temporary_file) {
  armed = 0;
  // On a terminal the line first wipes the one it lands on, which may hold
  // the progress display.
  line_storage = std::string(isatty(STDERR_FILENO) ? "\r\033[K" : "") + "vorbix: interrupted: " + what + "\n";
  temporary_storage = temporary_file;
  line = line_storage.c_str();
  temporary = temporary_storage.c_str();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
}

InterruptReport::~InterruptReport() {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace vorbix
