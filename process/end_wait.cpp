#include "process/end_wait.h"

#include <cstdio>

#include "os/os2.h"
#include "process/output_check.h"
#include "process/process_line.h"

namespace {

std::uint64_t clockNow() {
  std::uint64_t now = 0;
  static_cast<void>(PortQueryClock(&now));
  return now;
}

// later: time plus a span, noTimeLimit where that would not fit.
std::uint64_t later(std::uint64_t time, std::uint64_t span) {
  return span >= noTimeLimit - time ? noTimeLimit : time + span;
}

// killedEntry: the line of a kept process. Forces come in signal order, so
// the search starts where the last one was found.
const ProcessEntry* killedEntry(RunState& run, std::uint32_t pid) {
  const std::size_t count = run.killed.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (run.forceSearch + i) % count;
    if (static_cast<std::uint32_t>(run.killed[at]->pid) == pid) {
      run.forceSearch = at;
      return run.killed[at];
    }
  }
  return nullptr;
}

// force: SIGKILL for a process whose time after its SIGTERM is up, and
// "Forced: " and its line (unless /Q); false when output has failed, so that
// nothing is forced unreported.
bool force(RunState& run, std::uint32_t pid) {
  if (outputFailed(run))
    return false;
  const ProcessEntry* entry = killedEntry(run, pid);
  if (entry == nullptr)
    return true;
  // Read before the SIGKILL, which may leave nothing to read.
  ShownArguments arguments;
  readShownArguments(run.showArguments && !run.options.quiet, entry->pid, arguments);
  if (PortForceProcess(pid) == NO_ERROR && !run.options.quiet) {
    std::fputs("Forced: ", run.out);
    printProcessLine(run.out, run.options.hexPids, entry->moduleName, entry->pid, arguments.text);
    static_cast<void>(flushOutput(run));
  }
  return true;
}

// stateOf: what the system says became of a kept process.
std::uint32_t stateOf(const ProcessEntry& entry) {
  std::uint32_t state = KILLED_ENDED;
  static_cast<void>(PortQueryKilled(static_cast<std::uint32_t>(entry.pid), &state));
  return state;
}

// forcedRunning: a process forced is still to end.
bool forcedRunning(const RunState& run) {
  for (const ProcessEntry* entry : run.killed)
    if (stateOf(*entry) == KILLED_FORCED)
      return true;
  return false;
}

// waitUntil: takes the ends of processes and forces those due until none
// is left or the run's --wait time is up; with oneEnd, until the first end.
// True when an end was taken (oneEnd), or every process ended. Once output
// has failed nothing more is forced, and the wait goes on only for those
// already forced, which SIGKILL ends. Its time counts against the run's.
bool waitUntil(RunState& run, bool oneEnd) {
  const std::uint64_t start = clockNow();
  const std::uint64_t limit = run.wait.waitLimit;
  const std::uint64_t deadline = limit == noTimeLimit
                                     ? noTimeLimit
                                     : later(start, run.waited >= limit ? 0 : limit - run.waited);
  bool forcing = true;
  bool done = false;
  for (;;) {
    std::uint32_t pid = 0;
    std::uint32_t event = 0;
    const APIRET rc = PortWaitKilled(deadline, &pid, &event);
    if (rc == NO_ERROR && event == WAIT_FORCE_DUE && forcing)
      forcing = force(run, pid);
    if (rc == NO_ERROR && event == WAIT_ENDED && oneEnd) {
      done = true;
      break;
    }
    if (rc != NO_ERROR) {
      done = rc == ERROR_WAIT_NO_CHILDREN && !oneEnd;
      break;
    }
    if (!forcing && !forcedRunning(run))
      break;
  }
  const std::uint64_t now = clockNow();
  run.waited = later(run.waited, now > start ? now - start : 0);
  return done;
}

} // namespace

void beginEndWait(const RunState& run) {
  if (waitsForEnd(run.wait))
    static_cast<void>(PortKeepKilled(1, run.wait.killAfter));
}

Result noteKilled(RunState& run, const ProcessEntry& entry) {
  if (!waitsForEnd(run.wait))
    return Result::Ok;
  std::uint32_t state = 0;
  // quelp's own process is reported killed but not signalled: not kept.
  if (PortQueryKilled(static_cast<std::uint32_t>(entry.pid), &state) != NO_ERROR)
    return Result::Ok;
  if (growOrNoMemory(run.killed, 1) != Result::Ok) {
    run.outOfMemory = true;
    return Result::NoMemory;
  }
  run.killed.push_back(&entry);
  return Result::Ok;
}

Result waitTurn(RunState& run) {
  if (!waitsForEnd(run.wait))
    return Result::Refused;
  // Output that failed during the wait (a "Forced: " line) ends the kills:
  // no later one may go unreported.
  return waitUntil(run, true) && !outputFailed(run) ? Result::Ok : Result::Refused;
}

EndOfWait waitForEnd(RunState& run) {
  if (!waitsForEnd(run.wait) || run.killed.empty())
    return EndOfWait::AllEnded;
  if (waitUntil(run, false))
    return EndOfWait::AllEnded;
  // Looked at once more: what has ended by now, forced or not, ended.
  bool notEnded = false;
  for (const ProcessEntry* entry : run.killed) {
    if (stateOf(*entry) == KILLED_ENDED)
      continue;
    notEnded = true;
    beginDiagnostic(run);
    std::fprintf(run.err, "%s.Error:Process did not end: ", run.programName);
    ShownArguments arguments;
    readShownArguments(run.showArguments, entry->pid, arguments);
    printProcessLine(run.err, run.options.hexPids, entry->moduleName, entry->pid, arguments.text);
  }
  return notEnded ? EndOfWait::NotEnded : EndOfWait::AllEnded;
}
