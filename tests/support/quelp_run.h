// build/quelp as the host tests run it: one environment, set here, and one
// way to run it, directly, under a wrapper (prlimit) or from a shell line.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_process.h"

// quelpBinary: the real path of build/quelp.
std::string quelpBinary();

// quelpEnvironment: what every host test gives quelp: the locale in
// localeVariable (LC_ALL unless a test is about another), a plain PATH, and
// the extra entries.
std::vector<std::string> quelpEnvironment(const std::string& locale = "C",
                                          const std::vector<std::string>& extra = {},
                                          const std::string& localeVariable = "LC_ALL");

// QuelpRun: one run of build/quelp (or of a copy of it).
struct QuelpRun {
  std::vector<std::string> args;
  std::string locale = "C";
  std::string localeVariable = "LC_ALL";
  std::vector<std::string> env;     // entries beyond quelpEnvironment's
  std::string input;                // answers; standard input is closed when empty
  bool inputFromFile = false;       // the answers from a regular file
  bool keepInputOpen = false;       // an empty standard input that stays open
  std::string program;              // "" for build/quelp; argv[0] is the program's path
  std::vector<std::string> wrapper; // run under this command line (program and options)
  std::string directory;            // the working directory; "" for the test's
  int timeoutSeconds = 30;
};

// runQuelp: runs it to its end.
RunResult runQuelp(const QuelpRun& run);

// runQuelpShell: `sh -c command` in quelp's environment, with $Q naming build/quelp.
RunResult runQuelpShell(const std::string& command, const std::vector<std::string>& extra = {});
