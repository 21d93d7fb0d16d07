// vorbix: converts the letter case of text files, from a menu in the
// terminal or, with --convert, from the command line.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "terminal/curses_terminal.h"
#include "driver/batch.h"
#include "driver/interrupt_report.h"
#include "driver/menu.h"
#include "convert/pass.h"

namespace {

constexpr const char* usage =
    "usage: vorbix [--threads=N] [--rules=RULES] [--encoding=NAME] [SOURCE [DESTINATION]]\n"
    "       vorbix -c MODE [-s TEXT -r TEXT] [-d FILE] SOURCE [DESTINATION]\n"
    "       vorbix -c MODE [options] -o DIR FILE...\n"
    "       vorbix -c MODE [options] -i [--force] FILE...\n";

constexpr const char* help_after_options =
    "  --                      ends the options\n"
    "\n"
    "Without --convert, runs the menu. SOURCE - reads standard input,\n"
    "DESTINATION - writes standard output. Without DESTINATION it is SOURCE's\n"
    "directory and base name with \".cvt\" (standard output for -).\n"
    "Exit status: 0 done, 1 a file could not be converted, 2 usage error.\n";

int run_interactive(const std::vector<std::string>& files, unsigned threads, const vorbix::Rules& rules,
                    const vorbix::Encoding& encoding) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("vorbix: the menu needs a terminal on standard input and output "
               "(use --convert for scripts)\n", stderr);
    return vorbix::exit_usage;
  }
  // A destination FIFO whose reader goes away is a failed write, shown in
  // its window, not a reason to die with the terminal taken over.
  std::signal(SIGPIPE, SIG_IGN);
  // The terminal's encoding decides how names and strings show and are
  // typed. Only the character type: messages, numbers and the conversions
  // stay as they are in every locale.
  std::setlocale(LC_CTYPE, "");
  std::optional<vorbix::terminal::CursesTerminal> terminal;
  try {
    terminal.emplace();
  } catch (const vorbix::terminal::TerminalUnavailable& e) {
    std::fprintf(stderr, "vorbix: %s\n", e.what());
    return vorbix::exit_usage;
  }
  vorbix::console::Console console(*terminal, vorbix::terminal::CursesTerminal::startup_colours());
  // Every message is printed only once the terminal is given back, or it
  // would be lost with the alternate screen.
  try {
    int status = vorbix::run_menu(console, files, threads, rules, encoding);
    terminal->restore();
    return status;
  } catch (const vorbix::console::KeyboardEnded&) {
    terminal->restore();
    std::fputs("vorbix: keyboard input ended\n", stderr);
    return vorbix::exit_usage;
  } catch (const std::exception& e) {
    terminal->restore();
    std::fprintf(stderr, "vorbix: %s\n", e.what());
    return vorbix::exit_failure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vorbix::CommandLine command = vorbix::parse_command_line(args);
  if (!command.error.empty()) {
    std::fprintf(stderr, "vorbix: %s\n%s", command.error.c_str(), usage);
    return vorbix::exit_usage;
  }
  if (command.help) {
    std::printf("%s\nConverts the letter case of text files.\n\n%s%s", usage,
                vorbix::option_help().c_str(), help_after_options);
    return vorbix::exit_success;
  }
  if (command.version) {
    std::puts("vorbix " VORBIX_VERSION);
    return vorbix::exit_success;
  }
  // A file-size limit (ulimit -f) makes the write fail with "File too
  // large", reported like any failed write, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  vorbix::install_interrupt_report();
  if (command.convert) return vorbix::run_batch(command);
  return run_interactive(command.files, command.threads.value_or(vorbix::default_threads()), command.rules,
                         command.encoding);
}
