// Placeholder front end: to be replaced by the ncurses one.
#include "console/curses_terminal.h"
namespace vorbix::console {
CursesTerminal::CursesTerminal() {}
CursesTerminal::~CursesTerminal() { restore(); }
std::optional<unsigned char> CursesTerminal::wait_key(const Screen&) { return std::nullopt; }
void CursesTerminal::beep() {}
void CursesTerminal::restore() {}
}  // namespace vorbix::console
