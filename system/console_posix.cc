#include "system/console.h"

#include <unistd.h>

namespace zezoreduz {

void SetUpConsole() {}

void RestoreConsole() noexcept {}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool TakesEscapes(std::FILE*) { return true; }

}  // namespace zezoreduz
