#include "os/signal_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The real-time range of glibc on Linux; musl's starts at 35.
constexpr RealTimeRange glibcRange{34, 64};

TEST(SignalByText, NamesNumbersAndRealTimeSignals) {
  struct Row {
    const char* text;
    std::uint32_t number; // 0: refused
    const char* name = "";
    RealTimeRange range = glibcRange;
  };
  const Row rows[] = {
      {"HUP", 1, "HUP"},
      {"hup", 1, "HUP"},
      {"SIGHUP", 1, "HUP"},
      {"sIgTeRm", 15, "TERM"},
      {"9", 9, "KILL"},
      {"09", 9, "KILL"},
      {"31", 31, "SYS"},
      {"RTMIN", 34, "RTMIN"},
      {"sigrtmin+2", 36, "RTMIN+2"},
      {"RTMAX", 64, "RTMAX"},
      {"RTMAX-1", 63, "RTMAX-1"},
      {"RTMIN+30", 64, "RTMAX"},
      {"49", 49, "RTMIN+15"}, // the first half counts from RTMIN
      {"50", 50, "RTMAX-14"},
      {"RTMIN", 35, "RTMIN", {35, 64}}, // numbered as the C library says at run time
      {"RTMIN+31", 0},
      {"RTMAX-31", 0},
      {"RTMIN-1", 0},
      {"RTMAX+1", 0},
      {"RTMIN+", 0},
      {"RTMIN+0001", 0},
      {"0", 0},
      {"32", 0}, // the C library's own
      {"33", 0},
      {"65", 0},
      {"4294967297", 0}, // no wrap to 1
      {"SIG", 0},
      {"SIG9", 0},
      {"SIGSIGHUP", 0},
      {"", 0},
      {"-9", 0},
      {" HUP", 0},
      {"HUP ", 0},
      {"IOT", 0}, // an alias the C library does not give as the name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::uint32_t number = 0;
    char name[PORT_SIGNAL_NAME_SIZE] = {};
    const APIRET rc = signalByText(row.text, row.range, number, name);
    EXPECT_EQ(rc, row.number != 0 ? NO_ERROR : ERROR_INVALID_PARAMETER);
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(std::string(name), row.name);
  }
}

TEST(SignalEndsByDefault, OnlyTheStoppingAndIgnoredOnesDoNot) {
  for (const char* name : {"STOP", "TSTP", "TTIN", "TTOU", "CONT", "CHLD", "URG", "WINCH"})
    EXPECT_FALSE(signalEndsByDefault(name)) << name;
  for (const char* name : {"TERM", "KILL", "HUP", "INT", "USR1", "RTMIN", "PIPE", "ALRM"})
    EXPECT_TRUE(signalEndsByDefault(name)) << name;
}

} // namespace
