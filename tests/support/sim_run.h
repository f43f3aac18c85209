// Runs build/quelp-sim once as a test needs it: a fixture written to a fresh
// directory for the run, any argv[0] (an OS/2 path by default), the test's
// own environment entries, standard input, and the kill log read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// simArgv0: the OS/2 path the program is started as unless a run says otherwise.
inline constexpr const char* simArgv0 = "D:\\OS2\\quelp.exe";

// SimRun: one run of quelp-sim.
struct SimRun {
  std::string fixture{};           // fixture text
  std::vector<std::string> args{}; // argv[1..]
  std::vector<std::string> env{};  // entries given as they are, in this order,
                                   // before QUELP_SIM_FIXTURE and QUELP_SIM_LOG
  std::string argv0 = simArgv0;    // as the program sees it
  std::string input{};             // standard input; empty: end of input at once
  bool closeInput = false;         // standard input closed from the start
  bool inputFromFile = false;      // input is a regular file rather than a pipe
};

// SimRunResult: what the run left behind.
struct SimRunResult {
  std::string out;
  std::string err;
  int exitCode = -1;   // the exit status, or 128 + signal
  std::string killLog; // "DosKillProcess ACTION PID RC\n" lines, in call order
};

// runSim: runs quelp-sim once; the fixture directory is removed afterwards.
SimRunResult runSim(const SimRun& run);

// simProcessLine: the process line "%5d:%s\n" of a pid and a module path.
std::string simProcessLine(std::int32_t pid, std::string_view moduleName);

// simUsageText: the usage text, byte for byte, for a program name.
std::string simUsageText(std::string_view programName);
