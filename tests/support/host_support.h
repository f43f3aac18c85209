// What the tests against the running system share: paths as the program
// shows them, and copies of /bin/sleep run as children that are killed and
// reaped whatever the test did. Nothing here reports to GoogleTest: the
// pid-reuse helper uses it before the tests start.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// programNotation: a Linux path as the program shows it, every '/' a '\'.
std::string programNotation(std::string path);

// baseName: the last component of a path.
std::string baseName(const std::string& path);

// decimalLine: the listing's line of a process: "%5d:", the module, a line feed.
std::string decimalLine(pid_t pid, const std::string& module);

// splitLines: the lines of an output, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

// copyExecutable: copies from to to, replacing it, mode 0755; false with errno set on failure.
bool copyExecutable(const std::string& from, const std::string& to);

// sleepCopy: /bin/sleep copied into directory as name (a relative path whose directories
// exist), replacing it, mode 0755; or, name empty, under a name that no other call and no
// other test process gives, short enough (15 bytes) to be the kernel's short name too. The
// one way every test copies it. Its path, or "" with errno set.
std::string sleepCopy(const std::string& directory, const std::string& name = "");

// startSleep: runs the program at path as "NAME 300" (NAME its base name), no signal blocked
// and SIGTERM at its default (ignored with ignoreTerm, which the exec keeps); returns once it
// has exec'd: its pid, or -1 with errno set.
pid_t startSleep(const std::string& path, bool ignoreTerm = false);

// waitPastStartTick: returns once the clock tick in which the process started
// has passed (its start time, in clock ticks of the boot clock, lies before
// the current tick), so that a snapshot taken after it begins in a later
// tick. Where the kernel makes a process's /proc entry anew between a
// snapshot and a hold (dropping the caches does, and another test drops
// them), the hold knows the process by that alone. false when the start time
// cannot be read, or after 10 s.
bool waitPastStartTick(pid_t pid);

// endChild: kills an unreaped child of this process with SIGKILL and reaps it; pid <= 0: nothing.
void endChild(pid_t pid);

// Children: the sleep copies a test started; those not reaped yet end with endChild when
// the object goes.
struct Children {
  Children() = default;
  ~Children();
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  // start: startSleep, the child remembered.
  pid_t start(const std::string& path, bool ignoreTerm = false);
  // waitEnd: the child's wait status once it has ended (it is forgotten), or -1 while it
  // still runs after 30 s (a loaded machine may take seconds to run its end).
  int waitEnd(pid_t pid);
  // terminatedBySigterm: waitEnd, and SIGTERM was what ended the child.
  bool terminatedBySigterm(pid_t pid);
  // running: the child is one of these and has not ended (it is not even a zombie).
  bool running(pid_t pid) const;
  std::vector<pid_t> pids; // started and not yet reaped
};
