#include "process/target_processing.h"

#include <cstdio>
#include <cstring>

#include "match/module_pattern.h"
#include "os/os2.h"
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

// KillOutcome: what became of one selected entry in kill mode.
enum class KillOutcome { Killed, NotKilled, Quit };

enum class Answer { Kill, Skip, Quit };

// holdProcess: PortHoldProcess for the entry, so that a kill of its id
// reaches the process the snapshot listed or none; 0 when it is held.
std::uint32_t holdProcess(const ProcessEntry& entry) {
  return PortHoldProcess(static_cast<std::uint32_t>(entry.pid), entry.moduleName);
}

// killProcess: DosKillProcess for the held process alone; 0 when it was signalled.
std::uint32_t killProcess(std::int32_t pid) {
  return DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(pid));
}

// queryFullPath: DosQueryPathInfo's code, the fully qualified form of path
// in buffer when it is 0.
std::uint32_t queryFullPath(const char* path, char* buffer, std::uint32_t size) {
  return DosQueryPathInfo(path, FIL_QUERYFULLNAME, buffer, size);
}

// endsInExecutableExtension: the pattern ends in .COM or .EXE, ignoring ASCII case.
bool endsInExecutableExtension(std::string_view pattern) {
  if (pattern.size() < 4)
    return false;
  const std::string_view tail = pattern.substr(pattern.size() - 4);
  return equalsFolded(tail, ".COM") || equalsFolded(tail, ".EXE");
}

// preparePattern: copies the pattern and, when it holds a backslash, expands
// it to its fully qualified form (kept as typed when that fails), and
// compiles it; NoMemory when the expansion or the compilation ran out of
// memory.
Result preparePattern(const RunState& run, std::string_view pattern, PreparedPattern& prepared) {
  if (pattern.size() >= patternBufferSize) {
    prepared.tooLong = true;
    return Result::Ok;
  }
  std::memcpy(prepared.text, pattern.data(), pattern.size());
  prepared.hasBackslash =
      findLastChar(pattern, backslashChar, run.leadByteTable) != std::string_view::npos;
  if (prepared.hasBackslash) {
    char fullPath[patternBufferSize] = {};
    const std::uint32_t rc = queryFullPath(prepared.text, fullPath, sizeof fullPath);
    if (rc == ERROR_NOT_ENOUGH_MEMORY)
      return Result::NoMemory;
    if (rc == NO_ERROR) {
      fullPath[sizeof fullPath - 1] = '\0';
      std::memcpy(prepared.text, fullPath, sizeof prepared.text);
    }
  }
  prepared.hasExtension = endsInExecutableExtension(prepared.text);
  return compileModulePattern(prepared.text, prepared.hasExtension, run.leadByteTable,
                              prepared.compiled);
}

// namesProcesses: the target can select a process to kill or to warn about.
bool namesProcesses(const Target& target) {
  return target.kind == TargetKind::Pattern || (target.kind == TargetKind::Pid && target.pid != 0);
}

// selects: selected tells whether the target names the entry; hadWildcard
// whether the pattern's name part that matched holds * or ?. NoMemory when
// matching ran out of memory.
Result selects(const RunState& run, const Target& target, PreparedPattern& pattern,
               const ProcessEntry& entry, bool& hadWildcard, bool& selected) {
  hadWildcard = false;
  selected = false;
  if (target.kind != TargetKind::Pattern) {
    selected = target.kind == TargetKind::All || target.pid == 0 || target.pid == entry.pid;
    return Result::Ok;
  }
  std::string_view subject(entry.moduleName);
  if (!pattern.hasBackslash) {
    if (const std::size_t slash = findLastChar(subject, backslashChar, run.leadByteTable);
        slash != std::string_view::npos)
      subject.remove_prefix(slash + 1);
  }
  ModuleMatch match = ModuleMatch::NameDiffers;
  const Result matched =
      matchCompiledModuleName(pattern.compiled, subject, hadWildcard, run.leadByteTable, match);
  selected = match == ModuleMatch::Matches;
  return matched;
}

// listEntry: marks and shows an entry not listed before; false for one that was.
bool listEntry(const RunState& run, ProcessEntry& entry) {
  if (entry.marked)
    return false;
  entry.marked = 1;
  if (!run.options.quiet)
    printProcessLine(run.out, run.options.hexPids, entry.moduleName, entry.pid);
  return true;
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

// confirm: the dialogue for one entry; its answer decides kill, skip or quit.
Answer confirm(RunState& run, const ProcessEntry& entry) {
  std::fputs("Target: ", run.out);
  printProcessLine(run.out, run.options.hexPids, entry.moduleName, entry.pid);
  for (;;) {
    std::fputs("\tAre you sure?(Y=yes,N=no,A=all,Q=quit) ", run.out);
    // A prompt no one can see asks nothing.
    if (flushOutput(run) != Result::Ok)
      return Answer::Quit;
    bool yes = false;
    bool no = false;
    const int c = readAnswerChar(run);
    if (c == EOF) {
      run.userQuit = true;
    } else {
      switch (c & ~0x20) {
      case 'A':
        run.options.confirmMode = ConfirmNever;
        break;
      case 'N':
        no = true;
        break;
      case 'Q':
        run.userQuit = true;
        break;
      case 'Y':
        yes = true;
        break;
      default:
        break;
      }
      if (c != '\r' && c != '\n')
        discardRestOfLine(run);
    }
    if (run.userQuit)
      return Answer::Quit;
    if (no)
      return Answer::Skip;
    if (yes || run.options.confirmMode == ConfirmNever)
      return Answer::Kill;
    std::fputs("\x07", run.out);
    static_cast<void>(flushOutput(run)); // a failure ends the dialogue at the next prompt
  }
}

// reportKill: "Killed: " and the line, or the failure report, which /Q keeps.
void reportKill(RunState& run, const ProcessEntry& entry, std::uint32_t rc) {
  const bool hexPids = run.options.hexPids;
  if (rc == NO_ERROR) {
    // Written out before the next process is held: a report that fails is
    // kept in the run's record, and the next entry stops the run before any
    // kill that could go unreported.
    if (!run.options.quiet) {
      std::fputs("Killed: ", run.out);
      printProcessLine(run.out, hexPids, entry.moduleName, entry.pid);
      static_cast<void>(flushOutput(run));
    }
    return;
  }
  beginDiagnostic(run);
  std::fprintf(run.err, "%s.Error:Process termination failed(%d)", run.programName,
               static_cast<int>(rc));
  std::fputs(": ", run.err);
  printProcessLine(run.err, hexPids, entry.moduleName, entry.pid);
}

// killEntry: one selected entry in kill mode: asked about first when
// askFirst, then killed and reported.
KillOutcome killEntry(RunState& run, const ProcessEntry& entry, bool askFirst) {
  // Output that fails is the end of the run: nothing more is killed unseen.
  if (outputFailed(run))
    return KillOutcome::Quit;
  // Held before it is shown, so that what the prompt names is what the kill
  // reaches: a process that is gone, or whose id now names another module,
  // is reported as a failed termination and never asked about.
  if (const std::uint32_t rc = holdProcess(entry); rc != NO_ERROR) {
    reportKill(run, entry, rc);
    return KillOutcome::NotKilled;
  }
  if (askFirst) {
    const Answer answer = confirm(run, entry);
    if (answer != Answer::Kill)
      PortReleaseProcess();
    if (answer == Answer::Quit)
      return KillOutcome::Quit;
    if (answer == Answer::Skip)
      return KillOutcome::NotKilled;
  }
  const std::uint32_t rc = killProcess(entry.pid);
  reportKill(run, entry, rc);
  return rc == NO_ERROR ? KillOutcome::Killed : KillOutcome::NotKilled;
}

// printNotFound: the warning for a target that selected nothing; an
// expanded pattern is shown expanded.
void printNotFound(RunState& run, const Target& target, const PreparedPattern& pattern) {
  beginDiagnostic(run);
  std::fprintf(run.err, "%s.Warning:Target process is not found(", run.programName);
  if (target.kind == TargetKind::Pid)
    std::fprintf(run.err, run.options.hexPids ? "PID:%04X" : "PID:%5d", target.pid);
  else if (pattern.tooLong)
    std::fprintf(run.err, "MODULE:%.*s", static_cast<int>(target.pattern.size()),
                 target.pattern.data());
  else
    std::fprintf(run.err, "MODULE:%s", pattern.text);
  std::fputs(").\n", run.err);
}

} // namespace

std::int32_t processTarget(RunState& run, std::span<ProcessEntry> table, TargetMode mode,
                           const Target& target) {
  PreparedPattern pattern;
  if (target.kind == TargetKind::Pattern &&
      preparePattern(run, target.pattern, pattern) != Result::Ok) {
    run.outOfMemory = true;
    return 0;
  }

  std::int32_t result = 0;
  int selected = 0;
  for (ProcessEntry& entry : pattern.tooLong ? std::span<ProcessEntry>() : table) {
    bool hadWildcard = false;
    bool named = false;
    if (selects(run, target, pattern, entry, hadWildcard, named) != Result::Ok) {
      // A match that ran out of memory is no "not found": the run stops.
      run.outOfMemory = true;
      return result;
    }
    if (!named)
      continue;
    if (mode == TargetMode::List) {
      if (listEntry(run, entry)) {
        ++selected;
        result = entry.pid;
      }
      continue;
    }
    if (!namesProcesses(target) || entry.marked)
      continue;
    entry.marked = 1;
    ++selected;
    const std::int32_t confirmMode = run.options.confirmMode;
    const bool askFirst =
        confirmMode == ConfirmAlways || (confirmMode == ConfirmWildcard && hadWildcard);
    const KillOutcome outcome = killEntry(run, entry, askFirst);
    if (outcome == KillOutcome::Quit)
      return result;
    if (outcome == KillOutcome::Killed)
      result = entry.pid;
  }

  if (selected == 0 && namesProcesses(target) && !run.options.quiet)
    printNotFound(run, target, pattern);
  return result;
}
