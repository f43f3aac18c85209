// The host start-up: the locale's character set, the arguments in program
// notation, output buffering, and the run's result as the exit status.
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/run_main.h"
#include "os/host/path_notation.h"

namespace {

// Listings of a large system go to a file or a pipe in blocks this large.
char stdoutBuffer[1 << 16];

} // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  // A terminal keeps its line buffering. Elsewhere output is fully buffered
  // anyway; this only makes the blocks larger. Every prompt flushes before
  // it reads.
  if (::isatty(STDOUT_FILENO) == 0)
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
  std::vector<std::string> arguments(argv, argv + argc);
  // A program may be started with no arguments at all, not even its name.
  if (arguments.empty())
    arguments.emplace_back();
  toProgramNotation(arguments[0]);
  // No Linux file name holds a '/', so inside a target it can only be a
  // separator. An argument that begins with one stays an option.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with('/'))
      toProgramNotation(arguments[i]);
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments)
    pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return runMain(static_cast<int>(arguments.size()), pointers.data(), environ);
}
