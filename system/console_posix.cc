#include "system/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zezoreduz {

void SetUpConsole() {}

void RestoreConsole() noexcept {}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool TakesEscapes(std::FILE*) { return true; }

bool HasAConsoleOfItsOwn() { return false; }

void WaitForAKey() {}

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

}  // namespace zezoreduz
