#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// razi's terminal: its command line, whether its output goes to a terminal,
// and how that terminal is drawn on.

namespace zezoreduz {

/// Opens the null device as any of the standard input, output and error
/// that the program was started without, so that no file it opens later
/// takes one of their numbers and gets its messages written into it. It is
/// opened for reading only: writing to a stream that was closed still fails
/// (EBADF). Call it first thing in main.
void KeepStandardStreamsOpen();

/// False on Windows when the program was started without a standard output
/// at all, as a scheduler or a window program starts it (no console, no
/// handle): nobody is there to read what it writes. True otherwise, also for
/// a standard output that was closed on Linux, which is a stream that fails.
bool HasStandardOutput();

/// Readies the terminal for razi's output; call it first thing in main. On
/// Windows: stdout and stderr in binary mode, so that razi writes the same
/// bytes as on Linux. The console's own settings stay as they are. Elsewhere
/// there is nothing to do.
void SetUpConsole();

/// The words of razi's command line after the program's name, as UTF-8.
/// On Windows they are read from the system's UTF-16 command line, so that
/// a name in any script comes through whole.
std::vector<std::string> CommandLineWords(int argc, char** argv);

/// True when razi runs alone in a console window that the system made for
/// it and reads and writes there, as when it is started from Explorer: that
/// window closes as soon as razi ends. False when its output is read by
/// another program, without a window, and on systems without such consoles.
bool HasAConsoleOfItsOwn();

/// Waits until a key is pressed on razi's console; returns at once without
/// one.
void WaitForAKey();

/// The first word of razi's command line, the program as it was started
/// ("razi", "build/bin/razi"), as UTF-8; empty when there is none.
std::string StartedAs(int argc, char** argv);

/// Writes the UTF-8 `text` on `stream`: on a Windows console as its
/// characters (WriteConsoleW), whatever the console's code page, elsewhere
/// as its bytes. 0, or the errno of a write that failed.
int WriteText(std::FILE* stream, std::string_view text);

/// True when `stream` is a terminal (on Windows: a console, not a file, a
/// pipe or the NUL device).
bool IsTerminal(std::FILE* stream);

/// The width in columns of the terminal `stream` writes to, as it is now
/// (on Windows: of the console's window); 0 when it is no terminal or does
/// not say.
int TerminalColumns(std::FILE* stream);

/// False when a line on `stream` is to be drawn over without the ANSI
/// escape that clears it: on every Windows console, for not every one that
/// says it takes escapes draws them (Windows before 10, the legacy console,
/// Wine's); true otherwise.
bool TakesEscapes(std::FILE* stream);

}  // namespace zezoreduz
