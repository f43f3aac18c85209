// Signal names and numbers as a signal is typed and reported, the same on
// both platforms: each gives the range its real-time signals take.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/os2.h"

// RealTimeRange: the numbers of the first and the last real-time signal.
struct RealTimeRange {
  std::uint32_t first;
  std::uint32_t last;
};

// signalByText: the signal text names (a name with or without SIG in any
// letter case, a number 1 to 31, RTMIN, RTMIN+n, RTMAX, RTMAX-n, or a number
// of the real-time range); NO_ERROR with its number and its name, or
// ERROR_INVALID_PARAMETER.
APIRET signalByText(std::string_view text, RealTimeRange realTime, std::uint32_t& number,
                    char (&name)[PORT_SIGNAL_NAME_SIZE]);

// querySignal: PortQuerySignal on a platform of that real-time range: the
// null arguments refused, else signalByText.
APIRET querySignal(const char* text, RealTimeRange realTime, std::uint32_t* number, char* name);

// signalName: the upper-case name without SIG of a number signalByText
// gives ("HUP", "RTMIN+2", "RTMAX-1"); false for any other number.
bool signalName(std::uint32_t number, RealTimeRange realTime, char (&name)[PORT_SIGNAL_NAME_SIZE]);

// signalEndsByDefault: the default action of the signal so named ends the
// process; false for STOP, TSTP, TTIN, TTOU (it stops), CONT (it resumes),
// CHLD, URG and WINCH (nothing happens).
bool signalEndsByDefault(std::string_view name);

// catchesSignal: the mask of caught signals (bit n-1 for signal n) holds the
// signal of that number, one signalByText gives.
constexpr bool catchesSignal(std::uint64_t caught, std::uint32_t number) {
  return (caught >> (number - 1) & 1) != 0;
}
