#include "os/signal_names.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t lastClassicSignal = 31;

// foldedEquals: a equals b, ASCII letters compared without their case.
bool foldedEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 0x20 : x) != (y >= 'a' && y <= 'z' ? y - 0x20 : y))
      return false;
  }
  return true;
}

// decimal: true with the value when text is decimal digits alone, of at most
// three, so that no value wraps.
bool decimal(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 3)
    return false;
  for (const char c : text)
    if (c < '0' || c > '9')
      return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

// realTimeByName: RTMIN, RTMIN+n, RTMAX or RTMAX-n within the range.
bool realTimeByName(std::string_view text, RealTimeRange realTime, std::uint32_t& number) {
  if (text.size() < 5)
    return false;
  const std::string_view base = text.substr(0, 5);
  const bool fromFirst = foldedEquals(base, "RTMIN");
  if (!fromFirst && !foldedEquals(base, "RTMAX"))
    return false;
  std::uint32_t offset = 0;
  if (text.size() > 5 && (text[5] != (fromFirst ? '+' : '-') || !decimal(text.substr(6), offset)))
    return false;
  if (offset > realTime.last - realTime.first)
    return false;
  number = fromFirst ? realTime.first + offset : realTime.last - offset;
  return true;
}

} // namespace

bool signalName(std::uint32_t number, RealTimeRange realTime, char (&name)[PORT_SIGNAL_NAME_SIZE]) {
  if (number >= 1 && number <= lastClassicSignal) {
    // The C library's abbreviations, so that no name is written out here.
    const char* abbreviation = ::sigabbrev_np(static_cast<int>(number));
    if (abbreviation == nullptr || std::strlen(abbreviation) >= sizeof name)
      return false;
    std::strcpy(name, abbreviation);
    return true;
  }
  if (number < realTime.first || number > realTime.last)
    return false;
  // The first half counts up from RTMIN, the second down from RTMAX, as
  // kill -l names them.
  const std::uint32_t middle = realTime.first + (realTime.last - realTime.first) / 2;
  char text[32];
  int length = 0;
  if (number == realTime.first)
    length = std::snprintf(text, sizeof text, "RTMIN");
  else if (number == realTime.last)
    length = std::snprintf(text, sizeof text, "RTMAX");
  else if (number <= middle)
    length = std::snprintf(text, sizeof text, "RTMIN+%u", number - realTime.first);
  else
    length = std::snprintf(text, sizeof text, "RTMAX-%u", realTime.last - number);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name)
    return false;
  std::memcpy(name, text, static_cast<std::size_t>(length) + 1);
  return true;
}

APIRET signalByText(std::string_view text, RealTimeRange realTime, std::uint32_t& number,
                    char (&name)[PORT_SIGNAL_NAME_SIZE]) {
  std::uint32_t found = 0;
  if (decimal(text, found)) {
    // Numbers between the classic signals and the real-time range are the
    // C library's own.
    if (found == 0 ||
        (found > lastClassicSignal && (found < realTime.first || found > realTime.last)))
      return ERROR_INVALID_PARAMETER;
  } else {
    if (text.size() > 3 && foldedEquals(text.substr(0, 3), "SIG"))
      text.remove_prefix(3);
    if (!realTimeByName(text, realTime, found)) {
      char candidate[PORT_SIGNAL_NAME_SIZE];
      for (std::uint32_t i = 1; i <= lastClassicSignal && found == 0; ++i)
        if (signalName(i, realTime, candidate) && foldedEquals(text, candidate))
          found = i;
    }
    if (found == 0)
      return ERROR_INVALID_PARAMETER;
  }
  if (!signalName(found, realTime, name))
    return ERROR_INVALID_PARAMETER;
  number = found;
  return NO_ERROR;
}

bool signalEndsByDefault(std::string_view name) {
  constexpr std::string_view notEnding[] = {"STOP", "TSTP", "TTIN", "TTOU",
                                            "CONT", "CHLD", "URG",  "WINCH"};
  for (const std::string_view other : notEnding)
    if (name == other)
      return false;
  return true;
}

APIRET querySignal(const char* text, RealTimeRange realTime, std::uint32_t* number, char* name) {
  if (text == nullptr || number == nullptr || name == nullptr)
    return ERROR_INVALID_PARAMETER;
  char found[PORT_SIGNAL_NAME_SIZE];
  if (const APIRET rc = signalByText(text, realTime, *number, found); rc != NO_ERROR)
    return rc;
  std::memcpy(name, found, sizeof found);
  return NO_ERROR;
}
