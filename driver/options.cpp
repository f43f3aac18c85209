#include "driver/options.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "os/os2.h"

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

// valueOf: the value of name in argument: after '=', or the next argument
// where that may be taken; false when argument is not name.
bool valueOf(std::string_view argument, std::string_view name, const char* next,
             std::string_view& value, bool& tookNext, bool& hasValue) {
  if (!argument.starts_with(name))
    return false;
  const std::string_view rest = argument.substr(name.size());
  hasValue = true;
  if (!rest.empty()) {
    if (rest[0] != '=')
      return false;
    value = rest.substr(1);
  } else if (next != nullptr) {
    value = next;
    tookNext = true;
  } else {
    hasValue = false;
  }
  return true;
}

// applySignal: --signal's value, named as the platform names its signals.
Result applySignal(std::string_view value, SignalOptions& signal) {
  // The platform reads a terminated text; a value longer than any signal's
  // name names none.
  char text[2 * PORT_SIGNAL_NAME_SIZE] = {};
  if (value.size() >= sizeof text)
    return Result::Refused;
  value.copy(text, value.size());
  std::uint32_t number = 0;
  char name[PORT_SIGNAL_NAME_SIZE] = {};
  if (PortQuerySignal(text, &number, name) != NO_ERROR)
    return Result::Refused;
  signal.number = number;
  std::copy(std::begin(name), std::end(name), signal.name);
  return Result::Ok;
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
  // Either part may be left out, as sleep takes ".5", but not both.
  if ((whole.empty() && fraction.empty()) || (point != std::string_view::npos && fraction.empty()))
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
  // noTimeLimit itself means no time given: the largest time kept is one below.
  if (part >= maxTime - time)
    return Result::Refused;
  nanoseconds = time + part;
  return Result::Ok;
}

Result applyDashOption(std::string_view argument, const char* next, PortOptions& port,
                       bool& tookNext) {
  tookNext = false;
  std::string_view value;
  bool hasValue = false;
  std::uint64_t time = 0;
  if (port.wait != nullptr && argument == "--wait") {
    // Read as a process id, "--wait 5" would signal process 5, maybe the
    // init of a container.
    if (next != nullptr && parseDuration(next, time) == Result::Ok) {
      port.ambiguousWait = true;
      port.badValue = next;
      return Result::Refused;
    }
    port.wait->waitForEnd = true;
    port.wait->waitLimit = noTimeLimit;
    return Result::Ok;
  }
  if (port.wait != nullptr && argument.starts_with("--wait=")) {
    if (parseDuration(argument.substr(7), time) != Result::Ok)
      return Result::Refused;
    port.wait->waitForEnd = true;
    port.wait->waitLimit = time;
    return Result::Ok;
  }
  if (port.wait != nullptr && valueOf(argument, "--kill-after", next, value, tookNext, hasValue)) {
    if (tookNext)
      port.badValue = value;
    if (!hasValue || parseDuration(value, time) != Result::Ok)
      return Result::Refused;
    port.wait->killAfter = time;
    port.badValue = {};
    return Result::Ok;
  }
  if (port.signal != nullptr && valueOf(argument, "--signal", next, value, tookNext, hasValue)) {
    if (tookNext)
      port.badValue = value;
    if (!hasValue || applySignal(value, *port.signal) != Result::Ok)
      return Result::Refused;
    port.badValue = {};
    return Result::Ok;
  }
  if (port.signal != nullptr && argument == "--require-handler") {
    port.signal->requireHandler = true;
    return Result::Ok;
  }
  if (port.showArguments != nullptr && argument == "--args") {
    *port.showArguments = true;
    return Result::Ok;
  }
  tookNext = false;
  return Result::Refused;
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
                     OptionSyntax syntax, PortOptions* port) {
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
      continue;
    }
    bool tookNext = false;
    // Of the dash options only the port's own are applied here: the
    // driver answers the few others it knows.
    const bool applied =
        argument[0] == '/'
            ? parseOption(set, argument)
            : port != nullptr && applyDashOption(argument, i + 1 < count ? list[i + 1] : nullptr,
                                                 *port, tookNext) == Result::Ok;
    if (!applied) {
      badOption = argument;
      return Result::Refused;
    }
    if (tookNext)
      ++i;
  }
  return Result::Ok;
}
