// Giving the terminal back from a signal handler, before a signal ends the
// program or a fault lets the previous action run.
//
// endwin() is not async-signal-safe, so everything the handler needs is
// prepared while the terminal is taken over: the bytes that leave the
// alternate screen, show the cursor and reset the colours, and the terminal
// modes found at start. The handler only write()s and tcsetattr()s.
#pragma once

namespace vorbix::terminal {

// Keeps the terminal's modes, to be put back; false (errno set) when they
// cannot be read.
bool save_terminal_modes();
// Puts the kept modes back at once, without waiting for output to drain.
void restore_terminal_modes();

// Installs the handlers for the signals that end the program and for the
// faults; a signal that is ignored (nohup) stays ignored.
void install_handlers();
void remove_handlers();

// Pre: the terminal description is loaded (after newterm). From here on a
// handler gives the terminal back; until disarm_handlers().
void arm_handlers();
void disarm_handlers();

}  // namespace vorbix::terminal
