// The fixture reader of the simulated system.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "os/os2.h"
#include "os/signal_names.h"
#include "os/sim/sim_system.h"

namespace {

// The refusal in readDbcs spells out this 7, so the two change together.
constexpr std::size_t maxLeadByteRanges = 7;
// Handles are 16-bit and count from 1, so the 65535th module takes handle 65535 and 0 stays free
// to mean no module.
constexpr std::size_t maxModules = 65535;
// These bounds are handed to parseDecimal, which is what makes the later casts to 32 and 16 bits
// lossless.
constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max16 = std::numeric_limits<std::uint16_t>::max();

// ParseState: what the reader remembers across lines.
struct ParseState {
  // The keys are views into the fixture text, not copies; they hold because this state lives only
  // as long as one parseSimFixture call.
  std::map<std::string_view, std::size_t> keywordLines; // settings seen, with their line
  std::unordered_map<std::uint32_t, std::size_t> pidLines;
  // Keyed by path and by whether its name query fails, so one path listed with and without
  // module-fails makes two modules.
  std::map<std::pair<std::string, bool>, std::uint16_t> moduleHandles;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// nextWord: cuts the first word off rest, leading blanks skipped.
std::string_view nextWord(std::string_view& rest) {
  // A rest of nothing but blanks gives an empty word, which callers take as the end of the line.
  // The blanks after a word stay in rest, so a caller that wants the remainder trims it itself.
  while (!rest.empty() && isBlank(rest.front()))
    rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end]))
    ++end;
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// parseDecimal: true with the value when word is decimal digits up to max.
bool parseDecimal(std::string_view word, std::uint64_t max, std::uint64_t& value) {
  // Without this an empty word would pass as 0, since the loop below would find nothing wrong.
  if (word.empty())
    return false;
  value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is at most max before the next one and, with max at 32
    // bits, the multiplication cannot overflow. With max 65535, "65536" goes from 6553 to 65536
    // and is refused. Leading zeros are accepted.
    if (value > max)
      return false;
  }
  return true;
}

// Gives -1 for anything that is not a hexadecimal digit, so that callers can tell it from the
// digit 0.
int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// parseHexByte: one or two hexadecimal digits.
bool parseHexByte(std::string_view word, unsigned& value) {
  // Two digits at most keep value within 255, which lets readDbcs cast it to a byte.
  if (word.empty() || word.size() > 2)
    return false;
  value = 0;
  for (const char c : word) {
    const int digit = hexDigit(c);
    if (digit < 0)
      return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// refuse: Refused, with what is wrong in error.
Result refuse(std::string& error, std::string wrong) {
  error = std::move(wrong);
  return Result::Refused;
}

// decodePath: %XX and %% decoded into out; Refused with what is wrong.
Result decodePath(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Tested before the hexadecimal digits, and both signs are consumed together, so "%%41"
    // becomes the text "%41" and is not decoded a second time.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // An escape cut off by the end of the text counts as a bad digit, so "%4" at the end is
    // refused and nothing is read past it.
    const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      return refuse(error, "bad escape '" + std::string(text.substr(i, 3)) + "' (want %XX or %%)");
    // DosQueryModuleName hands a path out as a C string, which a zero byte inside it would cut
    // short.
    if (high == 0 && low == 0)
      return refuse(error, "%00 is not allowed in a path");
    // For example %5C gives 5 * 16 + 12 = 92, the backslash.
    out += static_cast<char>(high * 16 + low);
    // With the loop's own step this passes the three characters of the escape.
    i += 2;
  }
  return Result::Ok;
}

// oneNumber: the line's single 32-bit decimal argument.
Result oneNumber(std::string_view keyword, std::string_view rest, std::uint32_t& value,
                 std::string& error) {
  const std::string_view word = nextWord(rest);
  std::uint64_t number = 0;
  if (!parseDecimal(word, max32, number))
    return refuse(error, std::string(keyword) + " needs a decimal number of 32 bits, not '" +
                             std::string(word) + "'");
  // rest is this function's own copy, now standing after the number; anything but blanks there is
  // a second argument. value is written only after both checks, so a refused line leaves the
  // caller's field as it was.
  if (!trimBlanks(rest).empty())
    return refuse(error, std::string(keyword) + " takes one number");
  value = static_cast<std::uint32_t>(number);
  return Result::Ok;
}

Result readCodePage(std::string_view rest, SimSystem& system, std::string& error) {
  return oneNumber("codepage", rest, system.codePage, error);
}

Result readStatusRc(std::string_view rest, SimSystem& system, std::string& error) {
  return oneNumber("status-rc", rest, system.statusRc, error);
}

Result readDbcs(std::string_view rest, SimSystem& system, std::string& error) {
  for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
    const std::size_t dash = word.find('-');
    unsigned low = 0, high = 0;
    // The split is at the first dash, so "81-9F" gives 129 and 159, while a second dash lands in
    // the high part and fails there as a bad digit. A missing side is an empty word, which
    // parseHexByte refuses.
    if (dash == std::string_view::npos || !parseHexByte(word.substr(0, dash), low) ||
        !parseHexByte(word.substr(dash + 1), high))
      return refuse(error,
                    "bad dbcs range '" + std::string(word) + "' (want LO-HI in hexadecimal)");
    // A zero byte would end the vector that DosQueryDBCSEnv hands out.
    if (low == 0 || low > high)
      return refuse(error, "bad dbcs range '" + std::string(word) + "' (want 01 <= LO <= HI)");
    // Checked before the range is added, so the seventh is accepted and the eighth refused.
    if (system.leadByteRanges.size() == maxLeadByteRanges)
      return refuse(error, "more than 7 dbcs ranges");
    system.leadByteRanges.push_back(
        {static_cast<unsigned char>(low), static_cast<unsigned char>(high)});
  }
  // The loop ends without a refusal when no word follows the keyword, so a bare dbcs is caught
  // here.
  if (system.leadByteRanges.empty())
    return refuse(error, "dbcs needs at least one range");
  return Result::Ok;
}

// milliseconds: the line's MS argument, in nanoseconds.
Result milliseconds(std::string_view keyword, std::string_view rest, std::uint64_t& value,
                    std::string& error) {
  std::uint32_t number = 0;
  if (oneNumber(keyword, rest, number, error) != Result::Ok)
    return Result::Refused;
  // Widened before multiplying: the largest argument, 4294967295, gives about 4.3e15, which fits
  // 64 bits but not 32. An argument of 250 becomes 250000000.
  value = std::uint64_t{number} * 1'000'000;
  return Result::Ok;
}

Result readKillTime(std::string_view rest, SimSystem& system, std::string& error) {
  return milliseconds("kill-time", rest, system.killTime, error);
}

Result readWait(std::string_view rest, SimSystem& system, std::string& error) {
  // Set before the argument is looked at, because a bare "wait" is valid: it asks for waiting and
  // leaves waitLimit at its default.
  system.waitForEnd = true;
  if (trimBlanks(rest).empty())
    return Result::Ok;
  return milliseconds("wait", rest, system.waitLimit, error);
}

Result readKillAfter(std::string_view rest, SimSystem& system, std::string& error) {
  return milliseconds("kill-after", rest, system.killAfter, error);
}

Result readOpenFiles(std::string_view rest, SimSystem& system, std::string& error) {
  if (oneNumber("open-files", rest, system.openFiles, error) != Result::Ok)
    return Result::Refused;
  // PortHoldProcess takes an openFiles of 0 as no limit, so a fixture may not ask for 0 as if it
  // were a limit.
  if (system.openFiles == 0)
    return refuse(error, "open-files needs at least 1");
  return Result::Ok;
}

Result readMemoryFailsAfter(std::string_view rest, SimSystem& system, std::string& error) {
  if (oneNumber("memory-fails-after", rest, system.allocationsBeforeFailure, error) != Result::Ok)
    return Result::Refused;
  // A flag of its own, because 0 is a meaningful count: the first allocation after the snapshot is
  // then refused. The count starts to run once DosQProcStatus returns something other than an
  // overflow.
  system.memoryFails = true;
  return Result::Ok;
}

Result readCwd(std::string_view rest, SimSystem& system, std::string& error) {
  const std::string_view text = trimBlanks(rest);
  if (text.empty())
    return refuse(error, "cwd needs a path");
  std::string path;
  if (decodePath(text, path, error) != Result::Ok)
    return Result::Refused;
  // text is not empty and every character or escape decodes to one byte, so path has a first byte
  // here.
  const auto drive = static_cast<unsigned char>(path[0]);
  const bool isLetter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  // fullPath copies the first two bytes as the drive and skips three to reach the rest, so all
  // three must be present. The size is tested before path[1] and path[2] are read.
  if (path.size() < 3 || !isLetter || path[1] != ':' || path[2] != '\\')
    return refuse(error, "cwd must be a full path X:\\...");
  // Counts decoded bytes, so an escape weighs one, and leaves room for the terminating zero: 259
  // bytes pass.
  if (path.size() >= CCHMAXPATH)
    return refuse(error, "cwd has 260 bytes or more");
  system.currentDirectory = path;
  return Result::Ok;
}

// simSignal: the number of a signal the simulated system knows by text.
bool simSignal(std::string_view text, std::uint32_t& number) {
  // signalByText fills in a name as well; only the number and the verdict are used here.
  char name[PORT_SIGNAL_NAME_SIZE];
  return signalByText(text, {simFirstRealTime, simLastRealTime}, number, name) == NO_ERROR;
}

Result readSignal(std::string_view rest, SimSystem& system, std::string& error) {
  const std::string_view word = nextWord(rest);
  std::uint32_t number = 0;
  if (!simSignal(word, number))
    return refuse(error, "signal needs a signal's name or number, not '" + std::string(word) + "'");
  if (!trimBlanks(rest).empty())
    return refuse(error, "signal takes one name");
  // The word is kept as it was typed; the number served only to check it.
  system.signal = std::string(word);
  return Result::Ok;
}

// readHandles: handles=SIG,... into the mask of caught signals.
Result readHandles(std::string_view list, SimProcess& process, std::string& error) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // Without a comma the count is npos, and substr then takes the whole remaining list.
    const std::string_view name = list.substr(0, comma);
    std::uint32_t number = 0;
    if (!simSignal(name, number))
      return refuse(error,
                    "handles= needs signals' names or numbers, not '" + std::string(name) + "'");
    // Signal n is bit n - 1, as catchesSignal reads it: signal 1 sets bit 0 and signal 15 sets bit
    // 14. A signal named twice sets the same bit again.
    process.handles |= std::uint64_t{1} << (number - 1);
    // A comma at the very end leaves the list empty and ends the loop, so "HUP," reads like "HUP".
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  // Each accepted name sets a bit, so the mask is still 0 only when nothing followed "handles=".
  if (process.handles == 0)
    return refuse(error, "handles= needs a signal");
  return Result::Ok;
}

// readArguments: args=ARG,... as a process line shows them, each after a blank.
Result readArguments(std::string_view list, SimProcess& process, std::string& error) {
  // Runs at least once and keeps empty items, unlike readHandles: "args=" adds one blank, and
  // "args=a,,b" adds " a  b". The split comes before the decoding, so a comma inside an argument
  // is written %2C, and a blank %20 because nextWord has already cut the line there.
  for (bool more = true; more;) {
    const std::size_t comma = list.find(',');
    std::string argument;
    if (decodePath(list.substr(0, comma), argument, error) != Result::Ok)
      return Result::Refused;
    process.arguments += ' ';
    process.arguments += argument;
    more = comma != std::string_view::npos;
    list.remove_prefix(more ? comma + 1 : list.size());
  }
  return Result::Ok;
}

// Matched as a whole word by readProcessOption; a process takes at most one of these fates.
struct FateWord {
  std::string_view word;
  SimFate fate;
};

constexpr FateWord fateWords[] = {
    {"ended", SimFate::Ended},
    {"ends-when-held", SimFate::EndsWhenHeld},
    {"replaced", SimFate::Replaced},
    {"replaced-when-held", SimFate::ReplacedWhenHeld},
};

// NumberOption: a process option NAME=N, the largest N it takes, and what
// it sets.
struct NumberOption {
  // The '=' makes the prefix test exact, and it matches the name that readProcess cuts from a word
  // to find duplicates.
  std::string_view name; // with its '='
  std::uint64_t max;
  std::string_view needs; // what the refusal says N must be
  // Called only with a value that parseDecimal has held to max, so the casts in the table lose
  // nothing.
  void (*apply)(SimProcess&, std::uint64_t);
};

constexpr std::string_view decimal32 = "a decimal number of 32 bits";

// A new row is picked up by both readProcessOption and simFixtureWords; max must fit the field
// that the row's function casts to.
constexpr NumberOption numberOptions[] = {
    {"threads=", max16, "a decimal number up to 65535",
     [](SimProcess& process, std::uint64_t value) {
       process.threadCount = static_cast<std::uint16_t>(value);
     }},
    {"kill-rc=", max32, decimal32,
     [](SimProcess& process, std::uint64_t value) {
       process.killRc = static_cast<std::uint32_t>(value);
     }},
    {"hold-rc=", max32, decimal32,
     [](SimProcess& process, std::uint64_t value) {
       process.holdRc = static_cast<std::uint32_t>(value);
     }},
    {"ends-after=", max32, decimal32,
     [](SimProcess& process, std::uint64_t value) { process.endsAfter = value * 1'000'000; }},
};

// FlagWord: a word that takes no value and switches one field of a Record on.
template <class Record> struct FlagWord {
  std::string_view word;
  // A pointer to member, so one table type serves the flags of a process and those of the whole
  // system.
  bool Record::*flag;
};

// processFlags: the process options without a value.
constexpr FlagWord<SimProcess> processFlags[] = {
    {"ignores-term", &SimProcess::ignoresTerm},
    {"ignores-kill", &SimProcess::ignoresKill},
    {"self", &SimProcess::self},
};

// ListOption: a process option whose value is a list, read by its own reader.
struct ListOption {
  std::string_view name;
  Result (*read)(std::string_view list, SimProcess& process, std::string& error);
};

constexpr ListOption listOptions[] = {
    {"handles=", readHandles},
    {"args=", readArguments},
};

constexpr std::string_view moduleFailsWord = "module-fails";
constexpr std::string_view execWord = "exec=";

// readProcessOption: applies word when it is one of the process options,
// known set true; known false when it is not (the path begins there).
// Refused with what is wrong in a word that is one.
Result readProcessOption(std::string_view word, SimProcess& process, bool& moduleFails, bool& known,
                         std::string& error) {
  // Assumed until every table has failed to match, so that each return above the last one reports
  // an option.
  known = true;
  for (const NumberOption& option : numberOptions) {
    // The prefix alone decides: a word with a bad value is refused rather than taken as the path.
    // A path that really begins with an option's text has to hide it behind an escape, such as %61
    // for a leading "a".
    if (!word.starts_with(option.name))
      continue;
    std::uint64_t value = 0;
    if (!parseDecimal(word.substr(option.name.size()), option.max, value))
      return refuse(error, std::string(option.name) + " needs " + std::string(option.needs) +
                               ", not '" + std::string(word) + "'");
    option.apply(process, value);
    return Result::Ok;
  }
  if (word == moduleFailsWord) {
    // Passed out separately because it belongs to the module, which processes can share, and is
    // part of the key in moduleHandles.
    moduleFails = true;
    return Result::Ok;
  }
  for (const FlagWord<SimProcess>& flag : processFlags) {
    if (word == flag.word) {
      process.*flag.flag = true;
      return Result::Ok;
    }
  }
  for (const ListOption& option : listOptions) {
    if (word.starts_with(option.name))
      return option.read(word.substr(option.name.size()), process, error);
  }
  if (word.starts_with(execWord)) {
    // Records that the process now runs another program; PortHoldProcess compares execPath with
    // the listed name and refuses the process when they differ.
    process.execed = true;
    if (decodePath(word.substr(execWord.size()), process.execPath, error) != Result::Ok)
      return Result::Refused;
    if (process.execPath.empty())
      return refuse(error, "exec= needs a path");
    return Result::Ok;
  }
  for (const auto& [name, fate] : fateWords) {
    if (word != name)
      continue;
    // A fate other than Runs means that an earlier word set one. This comes before the duplicate
    // check in readProcess, so "ended ended" gets this message too.
    if (process.fate != SimFate::Runs)
      return refuse(error, "process options ended, ends-when-held, replaced and replaced-when-held "
                           "exclude each other");
    process.fate = fate;
    return Result::Ok;
  }
  known = false;
  return Result::Ok;
}

Result readProcess(std::string_view rest, SimSystem& system, ParseState& state,
                   std::size_t lineNumber, std::string& error) {
  SimProcess process;
  std::uint64_t value = 0;
  const std::string_view pidWord = nextWord(rest);
  if (!parseDecimal(pidWord, max32, value))
    return refuse(error,
                  "process needs a decimal PID of 32 bits, not '" + std::string(pidWord) + "'");
  process.pid = static_cast<std::uint32_t>(value);
  const std::string_view parentWord = nextWord(rest);
  if (!parseDecimal(parentWord, max32, value))
    return refuse(error,
                  "process needs a decimal PPID of 32 bits, not '" + std::string(parentWord) + "'");
  process.parentPid = static_cast<std::uint32_t>(value);

  bool moduleFails = false;
  std::map<std::string_view, bool> seen;
  for (;;) {
    // Works on a copy, so that a word which turns out to begin the path is still in rest. In
    // "process 12 1 self C:\MY APP\A.EXE" the loop takes self, stops at "C:\MY" and leaves the
    // whole path with its inner blank. Options are therefore recognised only before the path.
    std::string_view after = rest;
    const std::string_view word = nextWord(after);
    if (word.empty())
      break;
    bool known = false;
    if (readProcessOption(word, process, moduleFails, known, error) != Result::Ok)
      return Result::Refused;
    if (!known)
      break;
    // Cut after the first '=', so "threads=2" and "threads=3" share the name "threads=", and an
    // '=' inside an exec= path does not matter.
    const std::size_t equals = word.find('=');
    const std::string_view name =
        equals == std::string_view::npos ? word : word.substr(0, equals + 1);
    // The option has been applied by now, but only to the local process, which is dropped when the
    // line is refused.
    if (seen[name])
      return refuse(error, "process option '" + std::string(name) + "' given twice");
    seen[name] = true;
    rest = after;
  }
  std::string path;
  // Trimmed before decoding, so a blank written as %20 at either end survives. An empty path is
  // accepted and becomes a module with an empty name.
  if (decodePath(trimBlanks(rest), path, error) != Result::Ok)
    return Result::Refused;

  // emplace leaves an existing entry alone, so earlier then points at the line that first named
  // the pid.
  const auto [earlier, isNew] = state.pidLines.emplace(process.pid, lineNumber);
  if (!isNew)
    return refuse(error, "pid " + std::to_string(process.pid) + " is already named on line " +
                             std::to_string(earlier->second));
  // The 0 is a placeholder until the module is added below; an existing entry keeps its handle.
  // Lines for A.EXE, B.EXE and A.EXE again get handles 1, 2 and 1.
  auto [module, isNewModule] = state.moduleHandles.try_emplace({path, moduleFails}, 0);
  if (isNewModule) {
    if (system.modules.size() == maxModules)
      return refuse(error, "more than 65535 distinct modules");
    system.modules.push_back({path, moduleFails});
    // Taken after the push, so the handle is the index plus one; DosQueryModuleName and listedName
    // subtract that one again. The limit above keeps the cast lossless.
    module->second = static_cast<std::uint16_t>(system.modules.size());
  }
  process.moduleHandle = module->second;
  system.processes.push_back(process);
  return Result::Ok;
}

// Kept out of settingLines because its line may be repeated and its reader needs the parse state
// and the line number.
constexpr std::string_view processKeyword = "process";

using SettingReader = Result (*)(std::string_view, SimSystem&, std::string&);

// SettingLine: a keyword whose line sets something of the system, read by its reader.
struct SettingLine {
  std::string_view keyword;
  SettingReader read;
};

// One row makes a keyword known to readSetting and to simFixtureWords alike.
constexpr SettingLine settingLines[] = {
    {"codepage", readCodePage},    {"dbcs", readDbcs},
    {"status-rc", readStatusRc},   {"cwd", readCwd},
    {"kill-time", readKillTime},   {"wait", readWait},
    {"kill-after", readKillAfter}, {"memory-fails-after", readMemoryFailsAfter},
    {"signal", readSignal},        {"open-files", readOpenFiles},
};

// flagLines: the keywords that take no argument.
constexpr FlagWord<SimSystem> flagLines[] = {
    {"dbcs-fails", &SimSystem::dbcsFails},
    {"status-garbage", &SimSystem::statusGarbage},
    {"pathinfo-fails", &SimSystem::pathInfoFails},
    {"pathinfo-no-memory", &SimSystem::pathInfoNoMemory},
    {"require-handler", &SimSystem::requireHandler},
    {"args", &SimSystem::showArguments},
};

// readSetting: the line of a setting or flag keyword, each allowed once;
// known false for any other keyword.
Result readSetting(std::string_view keyword, std::string_view rest, std::size_t lineNumber,
                   SimSystem& system, ParseState& state, bool& known, std::string& error) {
  known = true;
  const auto once = [&] {
    // Records the line on the first use; on a repeat nothing is inserted and earlier holds the
    // line to name in the refusal.
    const auto [earlier, isNew] = state.keywordLines.emplace(keyword, lineNumber);
    if (isNew)
      return Result::Ok;
    return refuse(error, std::string(keyword) + " is already given on line " +
                             std::to_string(earlier->second));
  };
  for (const SettingLine& setting : settingLines) {
    // The repeat check goes first, so a second line never reaches the reader; readDbcs, which
    // appends, would otherwise add to the ranges of the first.
    if (keyword == setting.keyword)
      return once() != Result::Ok ? Result::Refused : setting.read(rest, system, error);
  }
  for (const FlagWord<SimSystem>& flag : flagLines) {
    if (keyword != flag.word)
      continue;
    if (once() != Result::Ok)
      return Result::Refused;
    if (!trimBlanks(rest).empty())
      return refuse(error, std::string(keyword) + " takes no argument");
    system.*flag.flag = true;
    return Result::Ok;
  }
  known = false;
  return Result::Ok;
}

// readLine: one line without its line end; Refused with what is wrong.
Result readLine(std::string_view line, std::size_t lineNumber, SimSystem& system, ParseState& state,
                std::string& error) {
  // The text is a counted view and can hold a zero byte. Refusing it here, even in a remark, keeps
  // raw zero bytes out of the paths, as decodePath does for %00.
  if (line.find('\0') != std::string_view::npos)
    return refuse(error, "NUL byte in the line");
  std::string_view rest = line;
  const std::string_view keyword = nextWord(rest);
  // Only a '#' that begins the first word makes a remark; further along it is ordinary text, so a
  // path may contain it.
  if (keyword.empty() || keyword.front() == '#')
    return Result::Ok;
  if (keyword == processKeyword)
    return readProcess(rest, system, state, lineNumber, error);
  bool known = false;
  if (readSetting(keyword, rest, lineNumber, system, state, known, error) != Result::Ok)
    return Result::Refused;
  if (!known)
    return refuse(error, "unknown keyword '" + std::string(keyword) + "'");
  return Result::Ok;
}

} // namespace

// The option words keep their '=' and the others have none. The views point at string literals, so
// they stay valid after the call.
std::vector<std::string_view> simFixtureWords() {
  std::vector<std::string_view> words{processKeyword, moduleFailsWord, execWord};
  for (const SettingLine& setting : settingLines)
    words.push_back(setting.keyword);
  for (const FlagWord<SimSystem>& flag : flagLines)
    words.push_back(flag.word);
  for (const NumberOption& option : numberOptions)
    words.push_back(option.name);
  for (const FlagWord<SimProcess>& flag : processFlags)
    words.push_back(flag.word);
  for (const ListOption& option : listOptions)
    words.push_back(option.name);
  for (const FateWord& fate : fateWords)
    words.push_back(fate.word);
  return words;
}

Result parseSimFixture(std::string_view text, SimSystem& system, std::string& error) {
  // Starts from the defaults, so nothing of an earlier fixture remains. After a refusal system
  // holds what the lines before it set; loadSimFixture discards that and puts an empty system in
  // place.
  system = SimSystem{};
  ParseState state;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Steps over the line end too, so a final newline adds no empty line, while empty lines in
    // between are still counted. Only the view shrinks; the characters that the parse state's keys
    // point at stay put.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Takes off one carriage return, so that text with CR LF line ends reads the same.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // The first refused line ends the reading. Its message is collected in a local string, so
    // error is written only on refusal and then with the line number in front.
    if (std::string wrong; readLine(line, lineNumber, system, state, wrong) != Result::Ok) {
      error = "line " + std::to_string(lineNumber) + ": " + wrong;
      return Result::Refused;
    }
  }
  return Result::Ok;
}
