#include "process/end_wait.h"

#include <algorithm>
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

// later: time plus a span, noDeadline where that would not fit.
std::uint64_t later(std::uint64_t time, std::uint64_t span) {
  return span >= noDeadline - time ? noDeadline : time + span;
}

void markEnded(RunState& run, std::uint32_t pid) {
  if (const auto at = run.killedAt.find(static_cast<std::int32_t>(pid)); at != run.killedAt.end())
    run.killed[at->second].ended = true;
}

// forceDue: SIGKILL for every process still running whose time after its
// SIGTERM is up by now; false when output has failed, so that nothing more
// is forced unreported. The processes were signalled in order, so those
// due form a prefix of the ones not yet forced.
bool forceDue(RunState& run, std::uint64_t now) {
  const std::uint64_t killAfter = run.wait.killAfter;
  for (; run.forcedUpTo < run.killed.size(); ++run.forcedUpTo) {
    KilledProcess& process = run.killed[run.forcedUpTo];
    if (process.ended)
      continue;
    if (killAfter == noTimeLimit || later(process.signalledAt, killAfter) > now)
      break;
    if (outputFailed(run))
      return false;
    const ProcessEntry& entry = *process.entry;
    // Read before the SIGKILL, which may leave nothing to read.
    ShownArguments arguments;
    readShownArguments(run.showArguments && !run.options.quiet, entry.pid, arguments);
    if (PortForceProcess(static_cast<std::uint32_t>(entry.pid)) == NO_ERROR && !run.options.quiet) {
      std::fputs("Forced: ", run.out);
      printProcessLine(run.out, run.options.hexPids, entry.moduleName, entry.pid, arguments.text);
      static_cast<void>(flushOutput(run));
    }
  }
  return true;
}

// nextForce: when the next process is due to be forced; noDeadline for none.
std::uint64_t nextForce(const RunState& run) {
  if (run.wait.killAfter == noTimeLimit || run.forcedUpTo == run.killed.size())
    return noDeadline;
  return later(run.killed[run.forcedUpTo].signalledAt, run.wait.killAfter);
}

// waitUntil: takes the ends of processes and forces those due until none
// is left or the clock reaches limit; with oneEnd, until the first end.
// Ends that have come are taken before anything is forced, so that no
// process is forced that had ended. True when an end was taken (oneEnd),
// or every process ended.
bool waitUntil(RunState& run, std::uint64_t limit, bool oneEnd) {
  for (;;) {
    const std::uint64_t deadline = std::min(limit, nextForce(run));
    std::uint32_t pid = 0;
    const APIRET rc = PortWaitKilled(deadline, &pid);
    if (rc == NO_ERROR) {
      markEnded(run, pid);
      if (oneEnd)
        return true;
      continue;
    }
    // A deadline before the limit was a force falling due.
    if (rc == ERROR_TIMEOUT && deadline < limit) {
      if (!forceDue(run, clockNow()))
        return false;
      continue;
    }
    return rc == ERROR_WAIT_NO_CHILDREN && !oneEnd;
  }
}

std::uint64_t limitFromNow(const RunState& run) {
  return run.wait.waitLimit == noTimeLimit ? noDeadline : later(clockNow(), run.wait.waitLimit);
}

} // namespace

void beginEndWait(const RunState& run) {
  if (waitsForEnd(run.wait))
    static_cast<void>(PortKeepKilled(1));
}

Result noteKilled(RunState& run, const ProcessEntry& entry) {
  if (!waitsForEnd(run.wait))
    return Result::Ok;
  std::uint64_t signalledAt = 0;
  // quelp's own process is reported killed but not signalled: not kept.
  if (PortQueryKilled(static_cast<std::uint32_t>(entry.pid), &signalledAt) != NO_ERROR)
    return Result::Ok;
  if (growOrNoMemory(run.killed, 1) != Result::Ok) {
    run.outOfMemory = true;
    return Result::NoMemory;
  }
  run.killed.push_back({&entry, signalledAt});
  run.killedAt.emplace(entry.pid, run.killed.size() - 1);
  return Result::Ok;
}

Result waitTurn(RunState& run) {
  if (!waitsForEnd(run.wait) || run.killed.empty())
    return Result::Refused;
  return waitUntil(run, limitFromNow(run), true) ? Result::Ok : Result::Refused;
}

EndOfWait waitForEnd(RunState& run) {
  if (!waitsForEnd(run.wait) || run.killed.empty())
    return EndOfWait::AllEnded;
  if (waitUntil(run, limitFromNow(run), false))
    return EndOfWait::AllEnded;
  bool notEnded = false;
  for (const KilledProcess& process : run.killed) {
    if (process.ended)
      continue;
    notEnded = true;
    beginDiagnostic(run);
    std::fprintf(run.err, "%s.Error:Process did not end: ", run.programName);
    ShownArguments arguments;
    readShownArguments(run.showArguments, process.entry->pid, arguments);
    printProcessLine(run.err, run.options.hexPids, process.entry->moduleName, process.entry->pid,
                     arguments.text);
  }
  return notEnded ? EndOfWait::NotEnded : EndOfWait::AllEnded;
}
