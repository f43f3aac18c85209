// Scenarios that need a pid namespace of their own, where writing
// ns_last_pid decides the next id without racing the rest of the system:
// the test binary runs again under `unshare --pid --fork --mount-proc` in a
// helper mode that an environment variable chooses before GoogleTest starts.
// The helper is pid 1 there: when it ends, the kernel kills whatever it
// started, so nothing outlives a run.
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
