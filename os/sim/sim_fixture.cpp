// The fixture reader of the simulated system.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "os/os2.h"
#include "os/sim/sim_system.h"

namespace {

constexpr std::size_t maxLeadByteRanges = 7;
constexpr std::size_t maxModules = 65535;
constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max16 = std::numeric_limits<std::uint16_t>::max();

// ParseState: what the reader remembers across lines.
struct ParseState {
  std::map<std::string_view, std::size_t> keywordLines; // settings seen, with their line
  std::unordered_map<std::uint32_t, std::size_t> pidLines;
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
  if (word.empty())
    return false;
  value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max)
      return false;
  }
  return true;
}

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

// decodePath: %XX and %% decoded into out; "" or what is wrong.
std::string decodePath(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      return "bad escape '" + std::string(text.substr(i, 3)) + "' (want %XX or %%)";
    if (high == 0 && low == 0)
      return "%00 is not allowed in a path";
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return "";
}

std::string noArguments(std::string_view keyword, std::string_view rest) {
  if (!trimBlanks(rest).empty())
    return std::string(keyword) + " takes no argument";
  return "";
}

// oneNumber: the line's single 32-bit decimal argument.
std::string oneNumber(std::string_view keyword, std::string_view rest, std::uint32_t& value) {
  const std::string_view word = nextWord(rest);
  std::uint64_t number = 0;
  if (!parseDecimal(word, max32, number))
    return std::string(keyword) + " needs a decimal number of 32 bits, not '" + std::string(word) +
           "'";
  if (!trimBlanks(rest).empty())
    return std::string(keyword) + " takes one number";
  value = static_cast<std::uint32_t>(number);
  return "";
}

std::string readCodePage(std::string_view rest, SimSystem& system, ParseState&) {
  return oneNumber("codepage", rest, system.codePage);
}

std::string readStatusRc(std::string_view rest, SimSystem& system, ParseState&) {
  return oneNumber("status-rc", rest, system.statusRc);
}

std::string readDbcs(std::string_view rest, SimSystem& system, ParseState&) {
  for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
    const std::size_t dash = word.find('-');
    unsigned low = 0, high = 0;
    if (dash == std::string_view::npos || !parseHexByte(word.substr(0, dash), low) ||
        !parseHexByte(word.substr(dash + 1), high))
      return "bad dbcs range '" + std::string(word) + "' (want LO-HI in hexadecimal)";
    // A zero byte would end the vector that DosQueryDBCSEnv hands out.
    if (low == 0 || low > high)
      return "bad dbcs range '" + std::string(word) + "' (want 01 <= LO <= HI)";
    if (system.leadByteRanges.size() == maxLeadByteRanges)
      return "more than 7 dbcs ranges";
    system.leadByteRanges.push_back(
        {static_cast<unsigned char>(low), static_cast<unsigned char>(high)});
  }
  if (system.leadByteRanges.empty())
    return "dbcs needs at least one range";
  return "";
}

std::string readDbcsFails(std::string_view rest, SimSystem& system, ParseState&) {
  system.dbcsFails = true;
  return noArguments("dbcs-fails", rest);
}

std::string readStatusGarbage(std::string_view rest, SimSystem& system, ParseState&) {
  system.statusGarbage = true;
  return noArguments("status-garbage", rest);
}

std::string readPathInfoFails(std::string_view rest, SimSystem& system, ParseState&) {
  system.pathInfoFails = true;
  return noArguments("pathinfo-fails", rest);
}

std::string readPathInfoNoMemory(std::string_view rest, SimSystem& system, ParseState&) {
  system.pathInfoNoMemory = true;
  return noArguments("pathinfo-no-memory", rest);
}

std::string readMemoryFailsAfter(std::string_view rest, SimSystem& system, ParseState&) {
  system.memoryFails = true;
  return oneNumber("memory-fails-after", rest, system.allocationsBeforeFailure);
}

std::string readCwd(std::string_view rest, SimSystem& system, ParseState&) {
  const std::string_view text = trimBlanks(rest);
  if (text.empty())
    return "cwd needs a path";
  std::string path;
  if (std::string error = decodePath(text, path); !error.empty())
    return error;
  const auto drive = static_cast<unsigned char>(path[0]);
  const bool isLetter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  if (path.size() < 3 || !isLetter || path[1] != ':' || path[2] != '\\')
    return "cwd must be a full path X:\\...";
  if (path.size() >= CCHMAXPATH)
    return "cwd has 260 bytes or more";
  system.currentDirectory = path;
  return "";
}

struct FateWord {
  std::string_view word;
  SimFate fate;
};

constexpr FateWord fateWords[] = {
    {"ended", SimFate::Ended},
    {"ends-when-held", SimFate::EndsWhenHeld},
    {"replaced", SimFate::Replaced},
};

// readProcessOption: applies word when it is one of the process options;
// false when it is not (the path begins there).
bool readProcessOption(std::string_view word, SimProcess& process, bool& moduleFails,
                       std::string& error) {
  constexpr std::string_view threads = "threads=";
  constexpr std::string_view killRc = "kill-rc=";
  constexpr std::string_view holdRc = "hold-rc=";
  std::uint64_t value = 0;
  if (word.starts_with(threads)) {
    if (!parseDecimal(word.substr(threads.size()), max16, value))
      error = "threads= needs a decimal number up to 65535, not '" + std::string(word) + "'";
    process.threadCount = static_cast<std::uint16_t>(value);
    return true;
  }
  if (word.starts_with(killRc)) {
    if (!parseDecimal(word.substr(killRc.size()), max32, value))
      error = "kill-rc= needs a decimal number of 32 bits, not '" + std::string(word) + "'";
    process.killRc = static_cast<std::uint32_t>(value);
    return true;
  }
  if (word.starts_with(holdRc)) {
    if (!parseDecimal(word.substr(holdRc.size()), max32, value))
      error = "hold-rc= needs a decimal number of 32 bits, not '" + std::string(word) + "'";
    process.holdRc = static_cast<std::uint32_t>(value);
    return true;
  }
  if (word == "module-fails") {
    moduleFails = true;
    return true;
  }
  constexpr std::string_view exec = "exec=";
  if (word.starts_with(exec)) {
    error = decodePath(word.substr(exec.size()), process.execPath);
    if (error.empty() && process.execPath.empty())
      error = "exec= needs a path";
    process.execed = true;
    return true;
  }
  for (const auto& [name, fate] : fateWords) {
    if (word != name)
      continue;
    if (process.fate != SimFate::Runs)
      error = "process options ended, ends-when-held and replaced exclude each other";
    process.fate = fate;
    return true;
  }
  return false;
}

std::string readProcess(std::string_view rest, SimSystem& system, ParseState& state,
                        std::size_t lineNumber) {
  SimProcess process;
  std::uint64_t value = 0;
  const std::string_view pidWord = nextWord(rest);
  if (!parseDecimal(pidWord, max32, value))
    return "process needs a decimal PID of 32 bits, not '" + std::string(pidWord) + "'";
  process.pid = static_cast<std::uint32_t>(value);
  const std::string_view parentWord = nextWord(rest);
  if (!parseDecimal(parentWord, max32, value))
    return "process needs a decimal PPID of 32 bits, not '" + std::string(parentWord) + "'";
  process.parentPid = static_cast<std::uint32_t>(value);

  bool moduleFails = false;
  std::map<std::string_view, bool> seen;
  for (;;) {
    std::string_view after = rest;
    const std::string_view word = nextWord(after);
    std::string error;
    if (word.empty() || !readProcessOption(word, process, moduleFails, error))
      break;
    if (!error.empty())
      return error;
    const std::size_t equals = word.find('=');
    const std::string_view name =
        equals == std::string_view::npos ? word : word.substr(0, equals + 1);
    if (seen[name])
      return "process option '" + std::string(name) + "' given twice";
    seen[name] = true;
    rest = after;
  }
  std::string path;
  if (std::string error = decodePath(trimBlanks(rest), path); !error.empty())
    return error;

  const auto [earlier, isNew] = state.pidLines.emplace(process.pid, lineNumber);
  if (!isNew)
    return "pid " + std::to_string(process.pid) + " is already named on line " +
           std::to_string(earlier->second);
  auto [module, isNewModule] = state.moduleHandles.try_emplace({path, moduleFails}, 0);
  if (isNewModule) {
    if (system.modules.size() == maxModules)
      return "more than 65535 distinct modules";
    system.modules.push_back({path, moduleFails});
    module->second = static_cast<std::uint16_t>(system.modules.size());
  }
  process.moduleHandle = module->second;
  system.processes.push_back(process);
  return "";
}

using SettingReader = std::string (*)(std::string_view, SimSystem&, ParseState&);

struct SettingLine {
  std::string_view keyword;
  SettingReader read;
};

constexpr SettingLine settingLines[] = {
    {"codepage", readCodePage},
    {"dbcs", readDbcs},
    {"dbcs-fails", readDbcsFails},
    {"status-rc", readStatusRc},
    {"status-garbage", readStatusGarbage},
    {"cwd", readCwd},
    {"pathinfo-fails", readPathInfoFails},
    {"pathinfo-no-memory", readPathInfoNoMemory},
    {"memory-fails-after", readMemoryFailsAfter},
};

// readLine: one line without its line end; "" or what is wrong.
std::string readLine(std::string_view line, std::size_t lineNumber, SimSystem& system,
                     ParseState& state) {
  if (line.find('\0') != std::string_view::npos)
    return "NUL byte in the line";
  std::string_view rest = line;
  const std::string_view keyword = nextWord(rest);
  if (keyword.empty() || keyword.front() == '#')
    return "";
  if (keyword == "process")
    return readProcess(rest, system, state, lineNumber);
  for (const SettingLine& setting : settingLines) {
    if (keyword != setting.keyword)
      continue;
    const auto [earlier, isNew] = state.keywordLines.emplace(setting.keyword, lineNumber);
    if (!isNew)
      return std::string(keyword) + " is already given on line " + std::to_string(earlier->second);
    return setting.read(rest, system, state);
  }
  return "unknown keyword '" + std::string(keyword) + "'";
}

} // namespace

Result parseSimFixture(std::string_view text, SimSystem& system, std::string& error) {
  system = SimSystem{};
  ParseState state;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (std::string wrong = readLine(line, lineNumber, system, state); !wrong.empty()) {
      error = "line " + std::to_string(lineNumber) + ": " + wrong;
      return Result::Refused;
    }
  }
  return Result::Ok;
}
