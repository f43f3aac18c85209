// Scenarios that need a pid namespace of their own, where writing
// ns_last_pid decides the next id without racing the rest of the system:
// the test binary runs again under `unshare --pid --fork --mount-proc` in a
// helper mode that an environment variable chooses before GoogleTest starts.
// The helper is pid 1 there: when it ends, the kernel kills whatever it
// started, so nothing outlives a run.
//
// And tests whose cost follows the size of the process table (every full
// snapshot reads each process): they run again, alone, in a namespace that
// holds only their own processes, so that a busy machine cannot make them
// slow.
#pragma once

#include <map>
#include <string>
#include <vector>

// pidNamespaceSkipReason: "" where a private pid namespace can be made here,
// else why not.
std::string pidNamespaceSkipReason();

// HelperRun: what a helper reported: its key=value status lines and the
// texts it saved.
struct HelperRun {
  int exitCode = -1;
  std::map<std::string, std::string> status;
  std::string out, err; // directory/out and directory/err
};

// runInPidNamespace: this test binary again, as pid 1 of a new pid
// namespace, with only the environment entries given (and a plain PATH);
// the helper writes its results into directory.
HelperRun runInPidNamespace(const std::vector<std::string>& env, const std::string& directory);

// HelperReport: the status lines a helper writes, and its saved texts.
struct HelperReport {
  std::string directory;
  std::string status; // key=value lines
  void add(const std::string& key, const std::string& value) { status += key + "=" + value + "\n"; }
  // save: writes status, out and err into the directory; 0, the helper's exit code.
  int save(const std::string& out, const std::string& err) const;
};

// AloneRun: where the current test ran alone in a pid namespace of its own.
struct AloneRun {
  bool here = true;    // this is that run, or no namespace can be had: go on
  std::string skipped; // it skipped there, for this reason
  std::string failed;  // its output, where it failed there
};

// runAloneInPidNamespace: runs the current test again, alone, as pid 1 of a
// new pid namespace, unless this is that run. Where here is false the test
// has run: it reports skipped or failed and returns. Where no namespace can
// be had the test runs here, on the whole system, and asserts the same.
AloneRun runAloneInPidNamespace();

// RUN_ALONE_IN_PID_NAMESPACE: the first statement of such a test body; outside
// the namespace it reports that run's result and returns.
#define RUN_ALONE_IN_PID_NAMESPACE()                                                               \
  do {                                                                                             \
    const AloneRun alone = runAloneInPidNamespace();                                               \
    if (alone.here)                                                                                \
      break;                                                                                       \
    if (!alone.skipped.empty())                                                                    \
      GTEST_SKIP() << alone.skipped;                                                               \
    EXPECT_TRUE(alone.failed.empty()) << alone.failed;                                             \
    return;                                                                                        \
  } while (false)
