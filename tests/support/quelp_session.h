// build/quelp run as a user at a terminal would run it: its standard streams
// on pipes, its output read while it waits at a prompt, answers written when
// the test is ready; and the pieces of a private pid namespace that let a
// test give a freed id to the process of its choice.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/prompt.h"

using SessionClock = std::chrono::steady_clock;

// QuelpSession: one running quelp.
struct QuelpSession {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1; // the test's ends; -1 once closed
  std::string outText, errText;    // what it wrote so far
};

// startQuelp: runs QUELP_BINARY with the arguments, LC_ALL=C and a plain
// PATH, and with at most files open descriptors when files is not 0.
bool startQuelp(QuelpSession& session, const std::vector<std::string>& args, rlim_t files = 0);

// pumpSession: reads what the output pipes hold, waiting up to the deadline;
// false once both are at their end or the deadline has passed.
bool pumpSession(QuelpSession& session, SessionClock::time_point deadline);

// waitForOutput: pumps until standard output holds text count times; false at the deadline.
bool waitForOutput(QuelpSession& session, std::string_view text, SessionClock::time_point deadline,
                   std::size_t count = 1);

// answer: writes the text to quelp's standard input; with last, closes it.
void answer(QuelpSession& session, std::string_view text, bool last = false);

// finishSession: reads to the end and reaps quelp; its exit code, 128 + signal,
// or -1 when it did not end by the deadline (it is then killed).
int finishSession(QuelpSession& session, SessionClock::time_point deadline);

// setNextPid: makes next the id the pid namespace gives out next
// (ns_last_pid); false with the reason in why.
bool setNextPid(pid_t next, std::string& why);

// replaceWithSameId: ends first and starts the copy again until the new
// process has first's id; its pid, or -1 with the reason in why ("skip=..."
// or "fail=..."). With sameTick the new process follows at once, within the
// clock tick; otherwise a few ticks pass first.
pid_t replaceWithSameId(pid_t first, const std::string& copy, std::string& why,
                        bool sameTick = false);
