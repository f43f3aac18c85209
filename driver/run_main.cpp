#include "driver/run_main.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "driver/memory_reserve.h"
#include "driver/options.h"
#include "driver/preset_options.h"
#include "os/os2.h"
#include "process/process_snapshot.h"
#include "process/process_tree.h"
#include "process/target_processing.h"

char programName[260];
LeadByteTable leadByteTable;

namespace {

constexpr const char* usageText =
    "%s - The process killer ver1.3(11 Jan 2008) for OS/2\n"
    "\t\t\t\t\tPorted to Linux; kills only the processes it lists.\n"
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

// validate: prints the message of the first combination that is refused;
// false then, and the run ends before anything is queried.
bool validate(const OptionSet& set, const PresetResult& preset, const char* commandBadOption) {
  if (set.showHelp) {
    std::printf(usageText, programName, programName, programName);
    return false;
  }
  if (preset.hasBadOption || commandBadOption != nullptr) {
    std::fprintf(stderr, "%s.Error:Unrecognized option. %s\n", programName,
                 preset.hasBadOption ? preset.badOption.c_str() : commandBadOption);
    return false;
  }
  if (set.listLevel == 0 && set.targetCount == 0) {
    std::fprintf(stderr, "%s.Error:Target process is not specified.\n(%s /? for help)\n",
                 programName, programName);
    return false;
  }
  if (set.listLevel >= 2 && set.targetCount != 0) {
    std::fprintf(stderr, "%s.Error:Excessive target process is specified.\n", programName);
    return false;
  }
  const bool listsAll = set.listLevel >= 2 || (set.listLevel == 1 && set.targetCount == 0);
  if ((set.listLevel != 0 && set.confirmMode != ConfirmWildcard) ||
      (listsAll && (set.quiet || set.returnPid))) {
    const bool namesTarget = set.listLevel >= 2 || set.confirmMode != ConfirmWildcard;
    std::fprintf(stderr, "%s.Error:Excessive option is specified. %s and %s%s\n", programName,
                 listOptionName(set.listLevel), otherOptionName(set),
                 namesTarget ? "" : " without target process");
    return false;
  }
  return true;
}

// runTargets: processes every target argument in command-line order until
// the user quits; the pid of the last process listed or killed, or 0.
std::int32_t runTargets(std::span<ProcessEntry> table, int argc, const char* const* argv) {
  std::int32_t lastPid = 0;
  for (int i = 1; i < argc && userQuit == 0; ++i) {
    const char* argument = argv[i];
    if (argument[0] == '/')
      continue;
    const std::int32_t pid = parsePid(argument);
    const std::int32_t result =
        pid == -1 ? processTarget(table, options.listLevel, 0, std::string_view(argument))
                  : processTarget(table, options.listLevel, pid, std::nullopt);
    if (result != 0)
      lastPid = result;
  }
  return lastPid;
}

} // namespace

int deriveProgramName(const char* argv0) {
  std::string_view base(argv0);
  if (const std::size_t slash = base.rfind('\\'); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos)
    base = base.substr(0, dot);
  // A name too long for the buffer keeps its first 259 bytes; the extension
  // has already gone, so what remains is still the name the user sees.
  int fit = 1;
  if (base.size() >= sizeof programName) {
    base = base.substr(0, sizeof programName - 1);
    fit = 0;
  }
  for (std::size_t i = 0; i < base.size(); ++i)
    programName[i] = static_cast<char>(foldAscii(static_cast<unsigned char>(base[i])));
  programName[base.size()] = '\0';
  return fit;
}

std::int32_t parsePid(const char* text) {
  // A number past 32 bits is no process id: wrapping it would name, and
  // kill, whatever process has the remainder.
  std::uint64_t value = 0;
  const std::uint64_t radix = options.hexPids ? 16 : 10;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    const unsigned char folded = options.hexPids ? byte | 0x20 : byte;
    unsigned digit = 0;
    if (folded >= '0' && folded <= '9')
      digit = folded - '0';
    else if (options.hexPids && folded >= 'a' && folded <= 'f')
      digit = folded - 'a' + 10;
    else
      return -1;
    value = value * radix + digit;
    if (value > UINT32_MAX)
      return -1;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

namespace {

std::int32_t runWhole(int argc, const char* const* argv, const char* const* envp,
                      std::int32_t& lastPid, std::int32_t& exitStatus) {
  loadLeadByteTable(leadByteTable);
  deriveProgramName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const PresetResult preset = loadPresetOptions(options, programName, envp, leadByteTable);
  const char* commandBadOption = scanArguments(options, argc, argv);

  const auto exitCode = [&] { return options.returnPid ? lastPid : exitStatus; };

  if (!validate(options, preset, commandBadOption)) {
    exitStatus = 1;
    return exitCode();
  }

  // A list needs module names alone; only the tree reads parent ids.
  PortSetStatusFields(options.listLevel >= 2 && options.targetCount == 0 ? PSF_MODULES | PSF_PARENTS
                                                                         : PSF_MODULES);
  ProcessTable table;
  std::int32_t count = 0;
  if (const std::uint32_t rc = queryProcessTable(table, count, options.ignoreQueryError); rc != 0) {
    std::fprintf(stderr, "%s.Error:Process information query failed(%d)", programName,
                 static_cast<int>(rc));
    exitStatus = 2;
    return exitCode();
  }

  const std::span<ProcessEntry> entries(table.data(), static_cast<std::size_t>(count));
  if (options.targetCount != 0) {
    lastPid = runTargets(entries, argc, argv);
    if (userQuit != 0) {
      if (!options.quiet)
        std::fprintf(stderr, "%s.Information:Terminate by user.\n", programName);
      exitStatus = 1;
    }
  } else if (options.listLevel == 1) {
    processTarget(entries, 1, 0, std::nullopt);
  } else {
    showProcessTree(entries, options.listLevel);
  }
  return exitCode();
}

} // namespace

int runMain(int argc, const char* const* argv, const char* const* envp) {
  armMemoryReserve();
  std::int32_t lastPid = 0;
  std::int32_t exitStatus = 0;
  // Every allocation that can fail softly does; one that cannot ends the run
  // here, reported, instead of aborting it.
  try {
    return runWhole(argc, argv, envp, lastPid, exitStatus);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s.Error:Not enough memory.\n", programName);
    exitStatus = 2;
    return options.returnPid ? lastPid : exitStatus;
  }
}
