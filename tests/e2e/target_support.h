// Runs build/quelp-sim as a user would from a shell, against a fixture
// written for the one run: an OS/2 argv[0], an environment holding only the
// fixture and kill-log variables, and the kill log read back afterwards.
#pragma once

#include <string>
#include <vector>

// SimInvocation: one run of quelp-sim.
struct SimInvocation {
  std::string fixture;           // fixture text, written to a file for the run
  std::vector<std::string> args; // argv[1..]
  std::string input;             // standard input bytes
  bool closeInput = false;       // standard input closed from the start
  bool inputFromFile = false;    // input is a regular file rather than a pipe
};

// SimOutcome: what the run left behind.
struct SimOutcome {
  std::string out;
  std::string err;
  int exitCode = -1;
  std::string killLog; // "DosKillProcess ACTION PID RC" lines
};

// invokeSim: runs quelp-sim once and collects its outcome.
SimOutcome invokeSim(const SimInvocation& invocation);
