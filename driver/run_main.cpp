#include "driver/run_main.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/memory_reserve.h"
#include "driver/options.h"
#include "driver/preset_options.h"
#include "match/double_byte.h"
#include "os/lead_bytes.h"
#include "os/os2.h"
#include "os/signal_names.h"
#include "process/echoed_text.h"
#include "process/end_wait.h"
#include "process/output_check.h"
#include "process/process_snapshot.h"
#include "process/process_tree.h"
#include "process/target_processing.h"

namespace {

constexpr const char* usageText =
    "%s - The process killer ver1.3(11 Jan 2008) for OS/2\n"
    "\t\t\t\t\tLinux port; kills only what it lists.\n"
    "\n"
    "Usage:%s [option] [process-id or module-name]\n"
    "\n"
    "Option:\n"
    "\t/F    ... Ignore DosQProcStatus() error(default)\n"
    "\t/L[+] ... Only list target process(or all process)\n"
    "\t\t  ('+'=Tree view '++'=Use control characters)\n"
    "\t/P    ... Ask before killing a process\n"
    "\t/Q    ... Be quiet\n"
    "\t/R    ... Return process-id of target process\n"
    "\t/X    ... Description of pid is hexadecimal\n"
    "\t/Y    ... Don't ask before killing a process\n"
    "\t/?    ... Show this message\n"
    "\n"
    "\tNote:/L and /P and /Y can't be used simultaneously.\n"
    "\t    :/L and (/Q or /R) can't be used simultaneously\n"
    "\t     without target process.\n"
    "\t    :/L+ and target process can't be used simultaneously.\n"
    "\n"
    "\tOptions may be preset in the %sCMD environment variable.\n"
    "\tOverride preset options by prefixing any option with - (hyphen).\n"
    "\tfor example, /-L\n";

// portOptionsText: what --help adds to the usage text: the options of the
// Linux port, one a line.
constexpr const char* portOptionsText =
    "\n"
    "Options of the Linux port:\n"
    "\t--wait[=DURATION]      ... Wait until each process signalled has ended\n"
    "\t--kill-after=DURATION  ... Send SIGKILL to one still running DURATION after its signal\n"
    "\t--signal=SIGNAL        ... Send SIGNAL (HUP, 9, RTMIN+1, ...) in place of SIGTERM\n"
    "\t--require-handler      ... Signal only a process that handles the signal\n"
    "\t--args                 ... Show the arguments of each process\n"
    "\t--                     ... End the options: every later argument is a target\n"
    "\t-h, --help             ... Show this message\n"
    "\t--version              ... Show the version\n"
    "\n"
    "\tNote:DURATION is seconds (2, 0.5, .5), or with s, m or h (1.5s, 2m).\n"
    "\t    :--kill-after and --signal take their value after = or as the next argument.\n"
    "\t    :--wait 5 is refused: write --wait=5 for a time limit,\n"
    "\t     or --wait -- 5 for process 5.\n";

const char* listOptionName(std::int32_t listLevel) {
  return listLevel == 1 ? "/L" : listLevel == 2 ? "/L+" : "/L++";
}

const char* otherOptionName(const OptionSet& set) {
  if (set.confirmMode == ConfirmAlways)
    return "/P";
  if (set.confirmMode == ConfirmNever)
    return "/Y";
  return set.quiet ? "/Q" : "/R";
}

// OptionReading: what reading the preset variable and the command line
// left for validation.
struct OptionReading {
  Result preset = Result::Ok;        // Refused: a preset token was not recognized
  std::string presetBadOption;       // that token
  Result command = Result::Ok;       // Refused: a command-line option was not recognized
  std::string_view commandBadOption; // that argument
  PortOptions port{};                // the port's own options, and what was wrong in one
};

// validatePortOptions: Ok when the signal goes with the other port options;
// Refused with the message printed otherwise.
Result validatePortOptions(const RunState& run) {
  const SignalOptions& signal = run.signal;
  const std::string_view name = signal.number != 0 ? signal.name : "TERM";
  const char* other = nullptr;
  // After a signal that ends no process, the wait would wait for an end
  // that never comes, and the forcing would kill what was only to pause.
  if (!signalEndsByDefault(name) && run.wait.waitForEnd)
    other = "--wait";
  else if (!signalEndsByDefault(name) && run.wait.killAfter != noTimeLimit)
    other = "--kill-after";
  // No process can handle KILL or STOP.
  else if (signal.requireHandler && (name == "KILL" || name == "STOP"))
    other = "--require-handler";
  if (other == nullptr)
    return Result::Ok;
  std::fprintf(run.err, "%s.Error:Excessive option is specified. --signal=SIG%s and %s\n",
               run.programName, signal.name, other);
  return Result::Refused;
}

// validate: Ok when the run goes on to the snapshot. Refused when a test
// ends it before anything is queried: the test's message, or its answer,
// has been printed, and end says how the run ended.
Result validate(const RunState& run, const OptionReading& reading, RunEnd& end) {
  const OptionSet& set = run.options;
  const char* programName = run.programName;
  end = RunEnd::Usage;
  if (set.showHelp) {
    std::fprintf(run.out, usageText, programName, programName, programName);
    return Result::Refused;
  }
  // The requests a Linux user makes with a hyphen stop the scan as any
  // unrecognized option does, so what stood before them has been applied;
  // like /? they win over a bad preset option.
  if (reading.command == Result::Refused) {
    const std::string_view request = reading.commandBadOption;
    if (request == "--help" || request == "-h") {
      std::fprintf(run.out, usageText, programName, programName, programName);
      std::fputs(portOptionsText, run.out);
      end = RunEnd::Done;
      return Result::Refused;
    }
    if (request == "--version") {
      std::fprintf(run.out, "quelp %s\n", QUELP_VERSION);
      end = RunEnd::Done;
      return Result::Refused;
    }
  }
  if (reading.command == Result::Refused && reading.port.ambiguousWait) {
    const std::string value = echoedText(reading.port.badValue);
    std::fprintf(run.err,
                 "%s.Error:Ambiguous option. --wait %s: write --wait=%s for a time limit, or "
                 "--wait -- %s for a process id.\n",
                 programName, value.c_str(), value.c_str(), value.c_str());
    end = RunEnd::UnrecognizedOption;
    return Result::Refused;
  }
  if (reading.preset == Result::Refused || reading.command == Result::Refused) {
    const std::string badOption =
        echoedText(reading.preset == Result::Refused ? std::string_view{reading.presetBadOption}
                                                     : reading.commandBadOption);
    std::fprintf(run.err, "%s.Error:Unrecognized option. %s", programName, badOption.c_str());
    // The value an option took from the next argument is part of what was typed.
    if (reading.preset != Result::Refused && !reading.port.badValue.empty())
      std::fprintf(run.err, " %s", echoedText(reading.port.badValue).c_str());
    std::fputc('\n', run.err);
    end = RunEnd::UnrecognizedOption;
    return Result::Refused;
  }
  if (set.listLevel == 0 && set.targetCount == 0) {
    std::fprintf(run.err, "%s.Error:Target process is not specified.\n(%s /? for help)\n",
                 programName, programName);
    return Result::Refused;
  }
  if (set.listLevel >= 2 && set.targetCount != 0) {
    std::fprintf(run.err, "%s.Error:Excessive target process is specified.\n", programName);
    return Result::Refused;
  }
  const bool listsAll = set.listLevel >= 2 || (set.listLevel == 1 && set.targetCount == 0);
  if ((set.listLevel != 0 && set.confirmMode != ConfirmWildcard) ||
      (listsAll && (set.quiet || set.returnPid))) {
    const bool namesTarget = set.listLevel >= 2 || set.confirmMode != ConfirmWildcard;
    std::fprintf(run.err, "%s.Error:Excessive option is specified. %s and %s%s\n", programName,
                 listOptionName(set.listLevel), otherOptionName(set),
                 namesTarget ? "" : " without target process");
    return Result::Refused;
  }
  return validatePortOptions(run);
}

// targetOf: a target argument as the run reads it: a pid, or else a pattern.
Target targetOf(const RunState& run, std::string_view argument) {
  // Arguments come from argv, so each view ends at its terminator.
  std::int32_t pid = 0;
  if (parsePid(run, argument.data(), pid) != Result::Ok)
    return {TargetKind::Pattern, 0, argument};
  return {TargetKind::Pid, pid, {}};
}

// scopeOf: the ids the snapshot must read, when every target is one and
// nothing needs the whole table: not the tree, not /L without targets, and
// not /L 0, which lists every process. false when the whole table is needed
// (or there is no room for the ids: the whole table serves as well).
bool scopeOf(const RunState& run, const std::vector<std::string_view>& arguments,
             std::vector<std::uint32_t>& pids) {
  const OptionSet& options = run.options;
  if (options.listLevel >= 2 || arguments.empty() ||
      reserveOrNoMemory(pids, arguments.size()) != Result::Ok)
    return false;
  for (const std::string_view argument : arguments) {
    const Target target = targetOf(run, argument);
    if (target.kind != TargetKind::Pid || (options.listLevel == 1 && target.pid == 0))
      return false;
    pids.push_back(static_cast<std::uint32_t>(target.pid));
  }
  return true;
}

// runTargets: processes the targets in command-line order until the user
// quits, memory runs out or output fails.
void runTargets(RunState& run, std::span<ProcessEntry> table,
                const std::vector<std::string_view>& arguments) {
  const bool lists = run.options.listLevel != 0;
  for (const std::string_view argument : arguments) {
    if (run.userQuit || run.outOfMemory || outputFailed(run))
      break;
    const Target target = targetOf(run, argument);
    const std::int32_t pid =
        lists ? listTarget(run, table, target) : killTarget(run, table, target);
    if (pid != 0)
      run.lastPid = pid;
  }
}

// runWhole: the run from the options to the last target; how it ended.
RunEnd runWhole(RunState& run, int argc, const char* const* argv, const char* const* envp) {
  deriveProgramName(run, argc > 0 && argv[0] != nullptr ? argv[0] : "");
  OptionSet& options = run.options;
  OptionReading reading;
  reading.port = {&run.wait, &run.signal, &run.showArguments};
  // The lead bytes are loaded for a preset's text; without one, no table is read.
  if (hasPresetOptions(run.programName, envp))
    reading.preset = loadPresetOptions(options, run.programName, envp, leadBytes(run),
                                       reading.presetBadOption, run.optionSyntax, &reading.port);
  std::vector<std::string_view> targets;
  reading.command = scanArguments(options, argc, argv, reading.commandBadOption, &targets,
                                  run.optionSyntax, &reading.port);
  if (RunEnd end = RunEnd::Done; validate(run, reading, end) != Result::Ok)
    return end;
  // The number came from the platform, which takes it back.
  if (run.signal.number != 0)
    static_cast<void>(PortSetSignal(run.signal.number));

  // A list needs module names alone; only the tree reads parent ids.
  std::vector<std::uint32_t> pids;
  SnapshotRequest request;
  request.parentIds = options.listLevel >= 2;
  request.scoped = scopeOf(run, targets, pids);
  request.pids = pids;
  ProcessTable table;
  std::uint32_t rc = 0;
  if (const Result queried = queryProcessTable(table, request, options.ignoreQueryError, rc);
      queried == Result::NoMemory) {
    run.outOfMemory = true;
    return RunEnd::OutOfMemory;
  } else if (queried != Result::Ok) {
    beginDiagnostic(run);
    std::fprintf(run.err, "%s.Error:Process information query failed(%d)", run.programName,
                 static_cast<int>(rc));
    return RunEnd::QueryFailed;
  }

  const std::span<ProcessEntry> entries(table);
  bool notEnded = false;
  if (!targets.empty()) {
    if (options.listLevel == 0)
      beginEndWait(run);
    runTargets(run, entries, targets);
    // A quit ends the run at once; what was signalled stays signalled.
    notEnded = !run.userQuit && !run.outOfMemory && !outputFailed(run) &&
               waitForEnd(run) == EndOfWait::NotEnded;
  } else if (options.listLevel == 1) {
    listTarget(run, entries, Target{}); // pid 0: every process
  } else {
    showProcessTree(run, entries, options.listLevel);
  }
  if (run.outOfMemory)
    return RunEnd::OutOfMemory;
  if (run.userQuit) {
    beginDiagnostic(run);
    if (!options.quiet)
      std::fprintf(run.err, "%s.Information:Terminate by user.\n", run.programName);
    return RunEnd::UserQuit;
  }
  if (notEnded)
    return RunEnd::NotEnded;
  return run.terminationFailed ? RunEnd::TerminationFailed : RunEnd::Done;
}

} // namespace

void deriveProgramName(RunState& run, const char* argv0) {
  char(&programName)[sizeof run.programName] = run.programName;
  std::string_view base(argv0);
  if (const std::size_t slash = base.rfind('\\'); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  // A dot file's leading dots are part of its name, not an extension's.
  const std::size_t leadingDots = run.dotFileNames ? base.find_first_not_of('.') : 0;
  if (const std::size_t dot = base.rfind('.');
      dot != std::string_view::npos && leadingDots != std::string_view::npos && dot >= leadingDots)
    base = base.substr(0, dot);
  // A name too long for the buffer keeps its first 259 bytes; the extension
  // has already gone, so what remains is still the name the user sees.
  if (base.size() >= sizeof programName)
    base = base.substr(0, sizeof programName - 1);
  for (std::size_t i = 0; i < base.size(); ++i)
    programName[i] = static_cast<char>(foldAscii(static_cast<unsigned char>(base[i])));
  programName[base.size()] = '\0';
}

Result parsePid(const RunState& run, const char* text, std::int32_t& pid) {
  // A number past 32 bits is no process id: wrapping it would name, and
  // kill, whatever process has the remainder. One within 32 bits is an id
  // whatever its value, so that no number typed as an id is read as a name.
  const bool hexPids = run.options.hexPids;
  std::uint64_t value = 0;
  const std::uint64_t radix = hexPids ? 16 : 10;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    const unsigned char folded = hexPids ? byte | 0x20 : byte;
    unsigned digit = 0;
    if (folded >= '0' && folded <= '9')
      digit = folded - '0';
    else if (hexPids && folded >= 'a' && folded <= 'f')
      digit = folded - 'a' + 10;
    else
      return Result::Refused;
    value = value * radix + digit;
    if (value > UINT32_MAX)
      return Result::Refused;
  }
  pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return Result::Ok;
}

int runMain(int argc, const char* const* argv, const char* const* envp) {
  RunState run;
  return runMain(run, argc, argv, envp);
}

int runMain(RunState& run, int argc, const char* const* argv, const char* const* envp) {
  armMemoryReserve(run.programName, run.out, run.err);
  RunEnd end = RunEnd::Done;
  // The last resort of the out-of-memory policy (base/failure.h): an
  // allocation that cannot fail softly ends the run here, reported, instead
  // of aborting it.
  try {
    end = runWhole(run, argc, argv, envp);
  } catch (const std::bad_alloc&) {
    run.outOfMemory = true;
    end = RunEnd::OutOfMemory;
  }
  // Memory that ran out, thrown or told as a value, ends the run alike.
  if (end == RunEnd::OutOfMemory) {
    beginDiagnostic(run);
    std::fprintf(run.err, "%s.Error:Not enough memory.\n", run.programName);
  }
  // Whatever the run reported stands only if it reached its reader.
  if (flushOutput(run) != Result::Ok) {
    std::fprintf(run.err, "%s.Error:Output failed(%d)\n", run.programName,
                 static_cast<int>(run.outputError));
    end = RunEnd::OutputFailed;
  }
  return exitCode(end, run.options.returnPid != 0, run.lastPid);
}
