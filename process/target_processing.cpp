#include "process/target_processing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "match/double_byte.h"
#include "match/module_pattern.h"
#include "os/os2.h"
#include "process/echoed_text.h"
#include "process/end_wait.h"
#include "process/output_check.h"
#include "process/process_line.h"

namespace {

constexpr std::size_t patternBufferSize = 260;

// PreparedPattern: a pattern target made ready for the selection.
struct PreparedPattern {
  char text[patternBufferSize] = {}; // as typed, or its expanded form
  bool hasBackslash = false;         // as typed: matched against whole module paths
  bool hasExtension = false;         // ends in .COM or .EXE: no extension retries
  // A pattern the buffer cannot hold selects nothing: cutting it short
  // would make it name other processes.
  bool tooLong = false;
  ModulePattern compiled; // text, compiled once for the whole table
};

// EntryOutcome: what became of one selected entry.
enum class EntryOutcome {
  Done,    // listed, or killed: its pid is the target's result so far
  NotDone, // not killed
  Quit,    // the run stops here
};

// Answer: what the user said to kill one entry.
enum class Answer {
  Kill, // Y
  Skip, // N
  All,  // A: this entry and every later one, without asking
  Quit, // Q, or the end of input
};

// endsInExecutableExtension: the pattern ends in .COM or .EXE, ignoring ASCII case.
bool endsInExecutableExtension(std::string_view pattern) {
  if (pattern.size() < 4)
    return false;
  const std::string_view tail = pattern.substr(pattern.size() - 4);
  return equalsFolded(tail, ".COM") || equalsFolded(tail, ".EXE");
}

// prepareTarget: for a pattern target, copies the pattern and, when it
// holds a backslash, expands it to its fully qualified form (kept as typed
// when that fails), and compiles it. NoMemory, with run.outOfMemory set,
// when the expansion or the compilation ran out of memory.
Result prepareTarget(RunState& run, const Target& target, PreparedPattern& prepared) {
  if (target.kind != TargetKind::Pattern)
    return Result::Ok;
  const std::string_view pattern = target.pattern;
  if (pattern.size() >= patternBufferSize) {
    prepared.tooLong = true;
    return Result::Ok;
  }
  std::memcpy(prepared.text, pattern.data(), pattern.size());
  prepared.hasBackslash =
      findLastChar(pattern, backslashChar, leadBytesFor(run, pattern)) != std::string_view::npos;
  if (prepared.hasBackslash) {
    char fullPath[patternBufferSize] = {};
    const APIRET rc = DosQueryPathInfo(prepared.text, FIL_QUERYFULLNAME, fullPath, sizeof fullPath);
    if (rc == ERROR_NOT_ENOUGH_MEMORY) {
      run.outOfMemory = true;
      return Result::NoMemory;
    }
    if (rc == NO_ERROR) {
      fullPath[sizeof fullPath - 1] = '\0';
      std::memcpy(prepared.text, fullPath, sizeof prepared.text);
    }
  }
  prepared.hasExtension = endsInExecutableExtension(prepared.text);
  // A pattern of bytes below every lead byte compiles alike under any table;
  // each name it is matched against is read by its own (selects).
  if (compileModulePattern(prepared.text, prepared.hasExtension, leadBytesFor(run, prepared.text),
                           prepared.compiled) != Result::Ok) {
    run.outOfMemory = true;
    return Result::NoMemory;
  }
  return Result::Ok;
}

// namesProcesses: the target can select a process to kill or to warn about
// (pid 0 names none).
bool namesProcesses(const Target& target) {
  return target.kind == TargetKind::Pattern || target.pid != 0;
}

// selects: selected tells whether the target names the entry; hadWildcard
// whether the pattern's name part that matched holds * or ?. NoMemory when
// matching ran out of memory.
Result selects(RunState& run, const Target& target, PreparedPattern& pattern,
               const ProcessEntry& entry, bool& hadWildcard, bool& selected) {
  hadWildcard = false;
  selected = false;
  if (target.kind == TargetKind::Pid) {
    selected = target.pid == 0 || target.pid == entry.pid;
    return Result::Ok;
  }
  std::string_view subject(entry.moduleName);
  const LeadByteTable& table = leadBytesFor(run, subject);
  if (!pattern.hasBackslash) {
    if (const std::size_t slash = findLastChar(subject, backslashChar, table);
        slash != std::string_view::npos)
      subject.remove_prefix(slash + 1);
  }
  ModuleMatch match = ModuleMatch::NameDiffers;
  const Result matched =
      matchCompiledModuleName(pattern.compiled, subject, hadWildcard, table, match);
  selected = match == ModuleMatch::Matches;
  return matched;
}

// selectEntry: selected tells whether the target names the entry and no
// target selected it before; the entry is then marked, so that it is
// listed, or asked about and killed, once in the run. NoMemory, with
// run.outOfMemory set, when matching ran out of memory: that is no "not
// found", and the run stops.
Result selectEntry(RunState& run, const Target& target, PreparedPattern& pattern,
                   ProcessEntry& entry, bool& hadWildcard, bool& selected) {
  selected = false;
  hadWildcard = false;
  if (entry.marked)
    return Result::Ok;
  if (selects(run, target, pattern, entry, hadWildcard, selected) != Result::Ok) {
    run.outOfMemory = true;
    return Result::NoMemory;
  }
  if (selected)
    entry.marked = 1;
  return Result::Ok;
}

// readAnswerChar: one character of the answers, or EOF. A CR LF pair
// counts as one line end, so that answers piped from a CR LF file do not
// each leave a line feed behind to be read as an empty answer.
int readAnswerChar(const RunState& run) {
  const int c = std::fgetc(run.in);
  if (c == '\r') {
    const int next = std::fgetc(run.in);
    if (next != '\n' && next != EOF)
      std::ungetc(next, run.in);
  }
  return c;
}

// discardRestOfLine: reads up to and including the next line end.
void discardRestOfLine(const RunState& run) {
  for (;;) {
    const int c = readAnswerChar(run);
    if (c == EOF || c == '\r' || c == '\n')
      return;
  }
}

// confirm: the dialogue for one entry, until an answer decides it.
Answer confirm(RunState& run, const ProcessEntry& entry, const ShownArguments& arguments) {
  std::fputs("Target: ", run.out);
  printProcessLine(run.out, run.options.hexPids, entry.moduleName, entry.pid, arguments.text);
  for (;;) {
    std::fputs("\tAre you sure?(Y=yes,N=no,A=all,Q=quit) ", run.out);
    // A prompt no one can see asks nothing: the entry is left alone, and
    // the failed output stops the run before anything else is killed.
    if (flushOutput(run) != Result::Ok)
      return Answer::Skip;
    const int c = readAnswerChar(run);
    if (c == EOF)
      return Answer::Quit;
    if (c != '\r' && c != '\n')
      discardRestOfLine(run);
    switch (c & ~0x20) {
    case 'A':
      return Answer::All;
    case 'N':
      return Answer::Skip;
    case 'Q':
      return Answer::Quit;
    case 'Y':
      return Answer::Kill;
    default:
      break;
    }
    std::fputs("\x07", run.out);
    static_cast<void>(flushOutput(run)); // a failure ends the dialogue at the next prompt
  }
}

// terminates: the run's signal is TERM or KILL, whose reports read as
// those of a termination.
bool terminates(const SignalOptions& signal) {
  const std::string_view name = signal.name;
  return signal.number == 0 || name == "TERM" || name == "KILL";
}

// reportKill: "Killed: " (or "Sent SIGNAME: ") and the line, or the failure
// report, which /Q keeps.
void reportKill(RunState& run, const ProcessEntry& entry, std::uint32_t rc,
                const ShownArguments& arguments) {
  const bool hexPids = run.options.hexPids;
  const bool terminating = terminates(run.signal);
  if (rc == NO_ERROR) {
    // Written out before the next process is held: a report that fails is
    // kept in the run's record, and the next entry stops the run before any
    // kill that could go unreported.
    if (!run.options.quiet) {
      if (terminating)
        std::fputs("Killed: ", run.out);
      else
        std::fprintf(run.out, "Sent SIG%s: ", run.signal.name);
      printProcessLine(run.out, hexPids, entry.moduleName, entry.pid, arguments.text);
      static_cast<void>(flushOutput(run));
    }
    return;
  }
  run.terminationFailed = true;
  beginDiagnostic(run);
  if (terminating)
    std::fprintf(run.err, "%s.Error:Process termination failed(%d)", run.programName,
                 static_cast<int>(rc));
  else
    std::fprintf(run.err, "%s.Error:Sending SIG%s failed(%d)", run.programName, run.signal.name,
                 static_cast<int>(rc));
  std::fputs(": ", run.err);
  printProcessLine(run.err, hexPids, entry.moduleName, entry.pid, arguments.text);
}

// handlesSignal: under --require-handler, Ok when the held process handles
// the run's signal, read right before it is sent; Failed, the hold released
// and nothing reported, when asking took a descriptor there was none for
// (a kept process's end frees one); Refused, the hold released and the
// refusal reported, when it does not handle it or cannot be asked.
Result handlesSignal(RunState& run, const ProcessEntry& entry, const ShownArguments& arguments) {
  if (!run.signal.requireHandler)
    return Result::Ok;
  std::uint32_t handles = 0;
  const APIRET rc = PortQueryHandler(static_cast<std::uint32_t>(entry.pid), &handles);
  if (rc == NO_ERROR && handles != 0)
    return Result::Ok;
  PortReleaseProcess();
  if (rc == ERROR_TOO_MANY_OPEN_FILES)
    return Result::Failed;
  // Left alone, it may run on: the run failed to end it.
  run.terminationFailed = true;
  if (rc != NO_ERROR) {
    reportKill(run, entry, rc, arguments);
    return Result::Refused;
  }
  beginDiagnostic(run);
  std::fprintf(run.err, "%s.Error:Process does not handle SIG%s: ", run.programName,
               run.signal.number != 0 ? run.signal.name : "TERM");
  printProcessLine(run.err, run.options.hexPids, entry.moduleName, entry.pid, arguments.text);
  return Result::Refused;
}

// killEntry: one selected entry in kill mode: asked about first when
// askFirst, then killed and reported.
EntryOutcome killEntry(RunState& run, const ProcessEntry& entry, bool askFirst) {
  // Output that fails is the end of the run: nothing more is killed unseen.
  if (outputFailed(run))
    return EntryOutcome::Quit;
  // Held before it is shown, so that what the prompt names is what the kill
  // reaches: a process that is gone, or whose id now names another module,
  // is reported as a failed termination and never asked about.
  // Out of descriptors while processes are kept for the wait: one of them
  // ending frees one.
  const auto hold = [&] {
    APIRET rc = PortHoldProcess(static_cast<std::uint32_t>(entry.pid), entry.moduleName);
    while (rc == ERROR_TOO_MANY_OPEN_FILES && waitTurn(run) == Result::Ok)
      rc = PortHoldProcess(static_cast<std::uint32_t>(entry.pid), entry.moduleName);
    return rc;
  };
  const APIRET held = hold();
  // Read while held: the process may be gone once signalled.
  ShownArguments arguments;
  readShownArguments(run.showArguments, entry.pid, arguments);
  if (held != NO_ERROR) {
    reportKill(run, entry, held, arguments);
    return EntryOutcome::NotDone;
  }
  if (askFirst) {
    switch (confirm(run, entry, arguments)) {
    case Answer::Kill:
      break;
    case Answer::All:
      run.options.confirmMode = ConfirmNever;
      break;
    case Answer::Skip:
      PortReleaseProcess();
      return EntryOutcome::NotDone;
    case Answer::Quit:
      PortReleaseProcess();
      run.userQuit = true;
      return EntryOutcome::Quit;
    }
  }
  // The handler read right before the signal, and the kill: where either
  // found no descriptor, or no room to keep the process, nothing is sent.
  bool leftAlone = false; // --require-handler refused it, and said so
  const auto kill = [&]() -> APIRET {
    const Result handled = handlesSignal(run, entry, arguments);
    if (handled == Result::Failed)
      return ERROR_TOO_MANY_OPEN_FILES;
    leftAlone = handled != Result::Ok;
    return leftAlone ? NO_ERROR
                     : DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(entry.pid));
  };
  // The kill found no descriptor, and signalled nothing: held again once a
  // kept process has ended, and killed without asking again.
  APIRET rc = kill();
  while (rc == ERROR_TOO_MANY_OPEN_FILES && waitTurn(run) == Result::Ok) {
    rc = hold();
    if (rc == NO_ERROR)
      rc = kill();
  }
  if (leftAlone)
    return EntryOutcome::NotDone;
  reportKill(run, entry, rc, arguments);
  if (rc == NO_ERROR && noteKilled(run, entry) != Result::Ok)
    return EntryOutcome::Quit;
  return rc == NO_ERROR ? EntryOutcome::Done : EntryOutcome::NotDone;
}

// printNotFound: the warning for a target that selected nothing; an
// expanded pattern is shown expanded.
void printNotFound(RunState& run, const Target& target, const PreparedPattern& pattern) {
  beginDiagnostic(run);
  std::fprintf(run.err, "%s.Warning:Target process is not found(", run.programName);
  if (target.kind == TargetKind::Pid)
    std::fprintf(run.err, run.options.hexPids ? "PID:%04X" : "PID:%5d", target.pid);
  else {
    // As typed or expanded: an expansion may bring in whatever bytes a
    // linked directory's name holds.
    const std::string shown = echoedText(pattern.tooLong ? target.pattern : pattern.text);
    std::fprintf(run.err, "MODULE:%s", shown.c_str());
  }
  std::fputs(").\n", run.err);
}

// candidates: the entries the selection goes through; none for a pattern
// too long to hold.
std::span<ProcessEntry> candidates(std::span<ProcessEntry> table, const PreparedPattern& pattern) {
  return pattern.tooLong ? std::span<ProcessEntry>() : table;
}

// listSelected: one selected entry in list mode, shown unless /Q.
EntryOutcome listSelected(RunState& run, const ProcessEntry& entry, bool) {
  if (!run.options.quiet) {
    ShownArguments arguments;
    readShownArguments(run.showArguments, entry.pid, arguments);
    printProcessLine(run.out, run.options.hexPids, entry.moduleName, entry.pid, arguments.text);
  }
  return EntryOutcome::Done;
}

// killSelected: one selected entry in kill mode, asked about first where /P,
// or a wildcard in the name part that matched, calls for it.
EntryOutcome killSelected(RunState& run, const ProcessEntry& entry, bool hadWildcard) {
  const std::int32_t confirmMode = run.options.confirmMode;
  const bool askFirst =
      confirmMode == ConfirmAlways || (confirmMode == ConfirmWildcard && hadWildcard);
  return killEntry(run, entry, askFirst);
}

// processTarget: hands each entry the target selects, and no target selected
// before, to handle; returns the pid of the last one handled Done, 0 if
// none. A target that names processes and selected none is warned about.
std::int32_t processTarget(RunState& run, std::span<ProcessEntry> table, const Target& target,
                           EntryOutcome (*handle)(RunState&, const ProcessEntry&, bool)) {
  PreparedPattern pattern;
  if (prepareTarget(run, target, pattern) != Result::Ok)
    return 0;
  std::int32_t result = 0;
  int selected = 0;
  for (ProcessEntry& entry : candidates(table, pattern)) {
    bool hadWildcard = false;
    bool named = false;
    if (selectEntry(run, target, pattern, entry, hadWildcard, named) != Result::Ok)
      return result;
    if (!named)
      continue;
    ++selected;
    const EntryOutcome outcome = handle(run, entry, hadWildcard);
    if (outcome == EntryOutcome::Quit)
      return result;
    if (outcome == EntryOutcome::Done)
      result = entry.pid;
  }
  if (selected == 0 && namesProcesses(target) && !run.options.quiet)
    printNotFound(run, target, pattern);
  return result;
}

} // namespace

std::int32_t listTarget(RunState& run, std::span<ProcessEntry> table, const Target& target) {
  return processTarget(run, table, target, listSelected);
}

std::int32_t killTarget(RunState& run, std::span<ProcessEntry> table, const Target& target) {
  // Pid 0 kills nothing, and nothing is warned about.
  if (!namesProcesses(target))
    return 0;
  return processTarget(run, table, target, killSelected);
}
