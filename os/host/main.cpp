// The host start-up: the locale's character set, argv[0] in program
// notation, output buffering, and the run's result as the exit status.
// Nothing here allocates, so that a run short of memory still starts and
// reports what it cannot do.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <unistd.h>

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
  // The argument strings are the program's own to change in place.
  if (argc > 0 && argv[0] != nullptr)
    toProgramNotation({argv[0], std::strlen(argv[0])});
  return runMain(argc, argv, environ);
}
