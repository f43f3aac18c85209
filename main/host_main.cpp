// The host start-up: the locale's character set (set when first needed),
// the arguments in program notation, the Linux reading of '-' arguments,
// output buffering, and the run's result as the exit status.
// Nothing here allocates, so that a run short of memory still starts and
// reports what it cannot do.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "driver/options.h"
#include "driver/run_main.h"
#include "os/host/code_page_calls.h"
#include "os/host/path_notation.h"

namespace {

// Listings of a large system go to a file or a pipe in blocks this large.
char stdoutBuffer[1 << 16];

// A program may be started with no arguments at all, not even its name.
char emptyName[1] = {};
char* nameOnly[] = {emptyName, nullptr};

} // namespace

int main(int argc, char** argv) {
  // The environment's locale, set when the code page is first asked for.
  deferEnvironmentLocale();
  // A file-size limit makes a write fail with EFBIG, reported as a failed
  // output, instead of ending the run by SIGXFSZ, maybe after a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // A terminal keeps its line buffering. Elsewhere output is fully buffered
  // anyway; this only makes the blocks larger. Every prompt flushes before
  // it reads.
  if (::isatty(STDOUT_FILENO) == 0)
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
  if (argc == 0 || argv[0] == nullptr) {
    argc = 1;
    argv = nameOnly;
  }
  // The argument strings are the program's own to change in place. No
  // Linux file name holds a '/', so inside a target it can only be a
  // separator; an argument that begins with one stays an option, and so
  // does one that begins with '-', reported as it was typed, up to "--",
  // after which every argument is a target.
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    if (i == 0 ||
        argumentKind(argv[i], OptionSyntax::SlashAndDash, optionsEnded) == ArgumentKind::Target)
      toProgramNotation({argv[i], std::strlen(argv[i])});
  }
  RunState run;
  run.optionSyntax = OptionSyntax::SlashAndDash;
  run.dotFileNames = true;
  return runMain(run, argc, argv, environ);
}
