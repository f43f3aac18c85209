#include "driver/options.h"

#include <limits>

bool parseOption(OptionSet& set, const char* token) {
  int at = 1;
  const bool negated = token[at] == '-';
  if (negated)
    ++at;
  const unsigned char raw = static_cast<unsigned char>(token[at]);
  // Clearing bit 0x20 folds a lower-case letter; the terminator and bytes
  // above 127 match no letter.
  switch (raw & ~0x20) {
  case 'F':
    set.ignoreQueryError = negated ? 0 : 1;
    return true;
  case 'L':
    if (negated)
      set.listLevel = 0;
    else if (token[at + 1] != '+')
      set.listLevel = 1;
    else
      set.listLevel = token[at + 2] == '+' ? 3 : 2;
    return true;
  case 'P':
    set.confirmMode = negated ? ConfirmWildcard : ConfirmAlways;
    return true;
  case 'Q':
    set.quiet = negated ? 0 : 1;
    return true;
  case 'R':
    set.returnPid = negated ? 0 : 1;
    return true;
  case 'X':
    set.hexPids = negated ? 0 : 1;
    return true;
  case 'Y':
    set.confirmMode = negated ? ConfirmWildcard : ConfirmNever;
    return true;
  default:
    break;
  }
  if (raw == '?') {
    set.showHelp = negated ? 0 : 1;
    return true;
  }
  return false;
}

bool isDashOption(const char* argument) {
  return argument[0] == '-' && argument[1] != '\0';
}

namespace {

constexpr std::uint64_t maxTime = std::numeric_limits<std::uint64_t>::max();

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// applyWaitOption: true when the argument is --wait[=D] or --kill-after=D
// with a good duration, then applied.
bool applyWaitOption(std::string_view argument, WaitOptions& wait) {
  constexpr std::string_view waitName = "--wait";
  constexpr std::string_view killAfterName = "--kill-after=";
  std::uint64_t time = 0;
  if (argument == waitName) {
    wait.waitForEnd = true;
    wait.waitLimit = noTimeLimit;
    return true;
  }
  if (argument.starts_with(waitName) && argument[waitName.size()] == '=') {
    if (parseDuration(argument.substr(waitName.size() + 1), time) != Result::Ok)
      return false;
    wait.waitForEnd = true;
    wait.waitLimit = time;
    return true;
  }
  if (argument.starts_with(killAfterName)) {
    if (parseDuration(argument.substr(killAfterName.size()), time) != Result::Ok)
      return false;
    wait.killAfter = time;
    return true;
  }
  return false;
}

} // namespace

Result parseDuration(std::string_view text, std::uint64_t& nanoseconds) {
  std::uint64_t unit = 1'000'000'000;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    unit *= text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
    text.remove_suffix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() || (point != std::string_view::npos && fraction.empty()))
    return Result::Refused;
  // The whole units, then the fraction in billionths of the unit and
  // whether more follows; each digit is checked, so no sign, blank or
  // exponent passes.
  std::uint64_t seconds = 0;
  for (const char c : whole) {
    if (!isDigit(c) || seconds > (maxTime - 9) / 10)
      return Result::Refused;
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
  }
  std::uint64_t billionths = 0;
  bool finer = false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (!isDigit(fraction[i]))
      return Result::Refused;
    if (i < 9)
      billionths = billionths * 10 + static_cast<std::uint64_t>(fraction[i] - '0');
    else
      finer = finer || fraction[i] != '0';
  }
  for (std::size_t i = fraction.size(); i < 9; ++i)
    billionths *= 10;
  // time = (seconds + billionths / 10^9) * unit, rounded up, within 64 bits.
  const std::uint64_t perBillionth = unit / 1'000'000'000;
  if (seconds > maxTime / unit)
    return Result::Refused;
  const std::uint64_t time = seconds * unit;
  const std::uint64_t part = (billionths + (finer ? 1 : 0)) * perBillionth;
  if (part > maxTime - time)
    return Result::Refused;
  nanoseconds = time + part;
  return Result::Ok;
}

ArgumentKind argumentKind(const char* argument, OptionSyntax syntax, bool& optionsEnded) {
  if (optionsEnded)
    return ArgumentKind::Target;
  const bool dash = syntax == OptionSyntax::SlashAndDash && isDashOption(argument);
  if (dash && std::string_view{argument} == "--") {
    optionsEnded = true;
    return ArgumentKind::EndOfOptions;
  }
  return argument[0] == '/' || dash ? ArgumentKind::Option : ArgumentKind::Target;
}

Result scanArguments(OptionSet& set, int count, const char* const* list,
                     std::string_view& badOption, std::vector<std::string_view>* targets,
                     OptionSyntax syntax, WaitOptions* wait) {
  bool optionsEnded = false;
  for (int i = 1; i < count; ++i) {
    const char* argument = list[i];
    const ArgumentKind kind = argumentKind(argument, syntax, optionsEnded);
    if (kind == ArgumentKind::EndOfOptions)
      continue;
    if (kind == ArgumentKind::Target) {
      ++set.targetCount;
      if (targets != nullptr)
        targets->push_back(argument);
    } else if (argument[0] == '/' ? !parseOption(set, argument)
                                  : wait == nullptr || !applyWaitOption(argument, *wait)) {
      // Of the dash options only the waiting ones are applied here: the
      // driver answers the few others it knows.
      badOption = argument;
      return Result::Refused;
    }
  }
  return Result::Ok;
}
