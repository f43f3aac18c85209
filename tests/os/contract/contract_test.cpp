// The contract of os/os2.h, written once as rows of call and arguments
// against the outcome (code, output, what was killed), and run on each
// platform through its scenario adaptor (platform.h). A row that a platform
// cannot set up is skipped there with the reason, never faked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "os/os2.h"
#include "tests/os/contract/platform.h"
#include "tests/support/status_reader.h"

namespace {

// ---- The snapshot, walked as a caller walks it ----

// takeSnapshot: the snapshot of every process, or with scoped of the
// processes of scope (a platform may list more).
std::vector<ListedProcess> takeSnapshot(bool scoped = false,
                                        const std::vector<std::uint32_t>& scope = {}) {
  EXPECT_EQ(PortSetStatusFields(PSF_MODULES | PSF_PARENTS | (scoped ? PSF_SCOPE : 0), scope.data(),
                                static_cast<std::uint32_t>(scope.size())),
            NO_ERROR);
  std::uint32_t rc = NO_ERROR;
  bool ended = false;
  const std::vector<ListedProcess> listed = querySnapshot(rc, ended);
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_TRUE(ended);
  return listed;
}

// ---- Holds and kills ----

enum class Call { Hold, HoldAs, HoldPid, Kill, KillAction, Release, Happen };

struct Step {
  Call call;
  std::string process{};    // "caller": the caller's own process; "thread", "next": as
                            // in Scenario::threadBelowNext
  std::string other{};      // HoldAs: the process whose module name is given
  std::uint32_t number = 0; // HoldPid: the id; KillAction: the action
  // The code the call must return, not one that was received.
  APIRET rc = NO_ERROR;
  Event event = Event::End;
};

// Holds the process under its own module name, as the snapshot taken before the first step gave
// it.
Step hold(std::string process, APIRET rc = NO_ERROR) {
  return {Call::Hold, std::move(process), {}, 0, rc};
}
// Pairs the id of one process with the module name of another, so the id alone is right and only
// the name can cause a refusal.
Step holdAs(std::string process, std::string other, APIRET rc) {
  return {Call::HoldAs, std::move(process), std::move(other), 0, rc};
}
// Passes a bare id with an empty module name, for ids that belong to no scenario process.
Step holdPid(std::uint32_t pid, APIRET rc) {
  return {Call::HoldPid, {}, {}, pid, rc};
}
Step kill(std::string process, APIRET rc = NO_ERROR) {
  return {Call::Kill, std::move(process), {}, 0, rc};
}
// Names a live process but an action other than DKP_PROCESS, to show that a refused action neither
// kills nor drops the hold.
Step killAction(std::string process, std::uint32_t action, APIRET rc) {
  return {Call::KillAction, std::move(process), {}, action, rc};
}
Step release() {
  return {Call::Release};
}
Step end(std::string process) {
  return {Call::Happen, std::move(process), {}, 0, NO_ERROR, Event::End};
}
// Afterwards the id is in use again, so a check that merely finds the id alive would wrongly
// accept the new process.
Step reuse(std::string process) {
  return {Call::Happen, std::move(process), {}, 0, NO_ERROR, Event::Reuse};
}

// The steps run in order against one scenario and one snapshot, so a row can show what an earlier
// call left behind.
struct HoldRow {
  const char* name;
  std::vector<Step> steps;
  // Left empty, it demands that nothing was killed, even where a kill returned NO_ERROR, as in the
  // row for the caller's own process.
  std::vector<std::string> killed{}; // sorted
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const HoldRow& row, std::ostream* os) {
  *os << row.name;
}

const std::vector<std::string> twoProcesses = {"ALPHA", "BETA"};

const HoldRow holdRows[] = {
    {"HeldProcessIsKilled", {hold("ALPHA"), kill("ALPHA")}, {"ALPHA"}},
    {"KillWithoutAHoldReachesNothing", {kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"KillEndsTheHold",
     {hold("ALPHA"), kill("ALPHA"), kill("ALPHA", ERROR_INVALID_PROCID)},
     {"ALPHA"}},
    {"KillOfAnotherIdThanTheHeldReachesNothingAndEndsTheHold",
     {hold("ALPHA"), kill("BETA", ERROR_INVALID_PROCID), kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"SecondHoldEndsTheFirst", {hold("ALPHA"), hold("BETA"), kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"FailedHoldEndsTheOneBefore",
     {hold("ALPHA"), holdAs("BETA", "ALPHA", ERROR_INVALID_PROCID),
      kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"ReleaseEndsTheHold", {hold("ALPHA"), release(), kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"AnotherActionLeavesTheHold",
     {hold("ALPHA"), killAction("ALPHA", 0, ERROR_INVALID_PARAMETER),
      killAction("ALPHA", 2, ERROR_INVALID_PARAMETER), kill("ALPHA")},
     {"ALPHA"}},
    {"HoldUnderAnotherModuleNameIsRefused",
     {holdAs("ALPHA", "BETA", ERROR_INVALID_PROCID), kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"IdsOfNoProcessAreRefused",
     {holdPid(0, ERROR_INVALID_PROCID), holdPid(std::uint32_t{INT_MAX} + 1, ERROR_INVALID_PROCID),
      holdPid(UINT32_MAX, ERROR_INVALID_PROCID)}},
    {"EndedSinceTheSnapshot",
     {end("ALPHA"), hold("ALPHA", ERROR_INVALID_PROCID), kill("ALPHA", ERROR_INVALID_PROCID),
      hold("BETA"), kill("BETA")},
     {"BETA"}},
    {"EndedWhileHeld", {hold("ALPHA"), end("ALPHA"), kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"IdGivenToANewProcessBeforeTheHold",
     {reuse("ALPHA"), hold("ALPHA", ERROR_INVALID_PROCID), kill("ALPHA", ERROR_INVALID_PROCID)}},
    {"IdGivenToANewProcessWhileHeld",
     {hold("ALPHA"), reuse("ALPHA"), kill("ALPHA", ERROR_INVALID_PROCID),
      hold("ALPHA", ERROR_INVALID_PROCID)}},
    // It runs on: held again, and released unharmed.
    {"CallersOwnProcessIsReportedKilledAndRunsOn",
     {hold("caller"), kill("caller"), hold("caller"), release()}},
    // A thread's id is listed nowhere; the process listed next is another,
    // even where it runs the very program of the thread's process. (No kill
    // of the thread's id: held by mistake, it would end the caller.)
    {"ThreadIdBetweenListedIdsIsRefused",
     {holdAs("thread", "next", ERROR_INVALID_PROCID), hold("next"), release()}},
};

// Each row runs on a snapshot of every process and on one of the
// scenario's ids alone: a hold proves a process alike whatever was read.
class HoldContract : public testing::TestWithParam<std::tuple<HoldRow, bool>> {};

TEST_P(HoldContract, CodesAndWhatWasKilled) {
  const HoldRow& row = std::get<0>(GetParam());
  const bool scoped = std::get<1>(GetParam());
  const auto platform = makePlatform();
  Scenario scenario{twoProcesses, CodePage::Ascii, {}};
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    scenario.threadBelowNext = scenario.threadBelowNext || step.process == "thread";
    if (step.call != Call::Happen)
      continue;
    const bool afterHold = std::any_of(
        row.steps.begin(), row.steps.begin() + static_cast<std::ptrdiff_t>(i),
        [&](const Step& s) { return s.call == Call::Hold && s.process == step.process; });
    scenario.events.push_back({step.event, step.process, afterHold});
  }
  if (const std::string why = platform->setUp(scenario); !why.empty())
    GTEST_SKIP() << why;
  const auto pidOf = [&](const std::string& process) {
    return process == "caller" ? platform->callerPid() : platform->pidOf(process);
  };
  std::vector<std::uint32_t> scope = {platform->callerPid()};
  for (const std::string& process : scenario.processes)
    scope.push_back(pidOf(process));
  if (scenario.threadBelowNext)
    for (const char* process : {"thread", "next"})
      scope.push_back(pidOf(process));
  const std::vector<ListedProcess> listed = takeSnapshot(scoped, scope);
  const auto moduleOf = [&](const std::string& process) {
    const ListedProcess* entry = findListed(listed, pidOf(process));
    return entry == nullptr ? std::string("<not listed>") : entry->moduleName;
  };
  std::size_t eventIndex = 0;
  for (const Step& step : row.steps) {
    SCOPED_TRACE(testing::Message()
                 << "step " << static_cast<int>(step.call) << " " << step.process);
    switch (step.call) {
    case Call::Hold:
      EXPECT_EQ(PortHoldProcess(pidOf(step.process), moduleOf(step.process).c_str()), step.rc);
      break;
    case Call::HoldAs:
      EXPECT_EQ(PortHoldProcess(pidOf(step.process), moduleOf(step.other).c_str()), step.rc);
      break;
    case Call::HoldPid:
      EXPECT_EQ(PortHoldProcess(step.number, ""), step.rc);
      break;
    case Call::Kill:
      EXPECT_EQ(DosKillProcess(DKP_PROCESS, pidOf(step.process)), step.rc);
      break;
    case Call::KillAction:
      EXPECT_EQ(DosKillProcess(step.number, pidOf(step.process)), step.rc);
      break;
    case Call::Release:
      PortReleaseProcess();
      break;
    case Call::Happen:
      if (const std::string why = platform->happen(scenario.events[eventIndex++]); !why.empty())
        GTEST_SKIP() << why;
      break;
    }
  }
  EXPECT_EQ(platform->killed(), row.killed);
}

INSTANTIATE_TEST_SUITE_P(Rows, HoldContract,
                         testing::Combine(testing::ValuesIn(holdRows), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<HoldRow, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Scoped" : "");
                         });

// ---- Waiting for the end ----

enum class WaitCall {
  Keep,
  Stop,
  Hold,
  Kill,
  Query,
  AwaitEnd,
  Wait,
  WaitPassed,
  WaitBriefly,
  Force
};

struct WaitStep {
  WaitCall call;
  std::string process{}; // "caller": the caller's own process
  APIRET rc = NO_ERROR;
  std::uint32_t what = WAIT_ENDED; // Wait*: the event; Query: the state
};

struct WaitRow {
  const char* name;
  std::vector<std::string> ignoringTerm;
  std::vector<WaitStep> steps;
  std::uint64_t forceAfter = noTimeLimit; // Keep's
};

void PrintTo(const WaitRow& row, std::ostream* os) {
  *os << row.name;
}

// A Wait step expects the process it names to be the one reported. A Query
// comes only where the state cannot be changing (the host's processes end
// in their own time).
const WaitRow waitRows[] = {
    {"KeptProcessIsReportedOnceItHasEnded",
     {},
     {{WaitCall::Keep},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::Wait, "ALPHA"},
      {WaitCall::Query, "ALPHA", NO_ERROR, KILLED_ENDED},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}}},
    {"NothingIsKeptWithoutKeeping",
     {},
     {{WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::Query, "ALPHA", ERROR_INVALID_PROCID},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}}},
    {"StoppingForgetsWhatWasKept",
     {},
     {{WaitCall::Keep},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::Stop},
      {WaitCall::Query, "ALPHA", ERROR_INVALID_PROCID},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}}},
    {"ProcessThatIgnoresTheSignalRunsUntilForced",
     {"ALPHA"},
     {{WaitCall::Keep},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::Hold, "BETA"},
      {WaitCall::Kill, "BETA"},
      {WaitCall::Wait, "BETA"},
      {WaitCall::WaitBriefly, "", ERROR_TIMEOUT},
      {WaitCall::Query, "ALPHA", NO_ERROR, KILLED_RUNNING},
      {WaitCall::Force, "ALPHA"},
      {WaitCall::Wait, "ALPHA"},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}}},
    {"ForceReachesOnlyAKeptProcess",
     {},
     {{WaitCall::Keep},
      {WaitCall::Force, "ALPHA", ERROR_INVALID_PROCID},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::Force, "BETA", ERROR_INVALID_PROCID},
      {WaitCall::Wait, "ALPHA"},
      {WaitCall::Force, "ALPHA", ERROR_INVALID_PROCID}}},
    {"CallersOwnProcessIsNotKept",
     {},
     {{WaitCall::Keep},
      {WaitCall::Hold, "caller"},
      {WaitCall::Kill, "caller"},
      {WaitCall::Query, "caller", ERROR_INVALID_PROCID},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}}},
    // A deadline passed before the call is no timeout while an end is untaken.
    {"EndIsTakenBeforeADeadlineAlreadyPassed",
     {},
     {{WaitCall::Keep},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::AwaitEnd, "ALPHA"},
      {WaitCall::WaitPassed, "ALPHA"},
      {WaitCall::WaitPassed, "", ERROR_WAIT_NO_CHILDREN}}},
    // Its force falls due at its signal, but it ended (a zombie of the
    // caller's, not reaped) before anyone asked.
    {"ZombieIsNeverForced",
     {},
     {{WaitCall::Keep},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::AwaitEnd, "ALPHA"},
      {WaitCall::WaitPassed, "ALPHA"},
      {WaitCall::Force, "ALPHA", ERROR_INVALID_PROCID},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}},
     0},
    {"ForcesFallDueOnceEachInSignalOrder",
     {"ALPHA", "BETA"},
     {{WaitCall::Keep},
      {WaitCall::Hold, "ALPHA"},
      {WaitCall::Kill, "ALPHA"},
      {WaitCall::Hold, "BETA"},
      {WaitCall::Kill, "BETA"},
      {WaitCall::WaitPassed, "ALPHA", NO_ERROR, WAIT_FORCE_DUE},
      {WaitCall::WaitPassed, "BETA", NO_ERROR, WAIT_FORCE_DUE},
      {WaitCall::WaitPassed, "", ERROR_TIMEOUT},
      {WaitCall::Force, "BETA"},
      {WaitCall::Wait, "BETA"},
      {WaitCall::Force, "ALPHA"},
      {WaitCall::Wait, "ALPHA"},
      {WaitCall::Wait, "", ERROR_WAIT_NO_CHILDREN}},
     0},
};

class WaitContract : public testing::TestWithParam<WaitRow> {};

TEST_P(WaitContract, CodesAndWhatEnded) {
  const WaitRow& row = GetParam();
  const auto platform = makePlatform();
  if (const std::string why =
          platform->setUp({twoProcesses, CodePage::Ascii, {}, row.ignoringTerm});
      !why.empty())
    GTEST_SKIP() << why;
  const auto pidOf = [&](const std::string& process) {
    return process == "caller" ? platform->callerPid() : platform->pidOf(process);
  };
  const std::vector<ListedProcess> listed = takeSnapshot();
  // Far enough for a SIGTERM to land on a loaded machine, short for a test.
  constexpr std::uint64_t generous = 20'000'000'000;
  constexpr std::uint64_t brief = 100'000'000;
  for (const WaitStep& step : row.steps) {
    SCOPED_TRACE(testing::Message()
                 << "step " << static_cast<int>(step.call) << " " << step.process);
    std::uint64_t before = 0, after = 0;
    ASSERT_EQ(PortQueryClock(&before), NO_ERROR);
    std::uint32_t pid = 0, what = 0;
    switch (step.call) {
    case WaitCall::Keep:
      EXPECT_EQ(PortKeepKilled(1, row.forceAfter), step.rc);
      break;
    case WaitCall::Stop:
      EXPECT_EQ(PortKeepKilled(0, noTimeLimit), step.rc);
      break;
    case WaitCall::Hold: {
      const ListedProcess* entry = findListed(listed, pidOf(step.process));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(PortHoldProcess(entry->pid, entry->moduleName.c_str()), step.rc);
      break;
    }
    case WaitCall::Kill:
      EXPECT_EQ(DosKillProcess(DKP_PROCESS, pidOf(step.process)), step.rc);
      break;
    case WaitCall::Query:
      EXPECT_EQ(PortQueryKilled(pidOf(step.process), &what), step.rc);
      if (step.rc == NO_ERROR) {
        EXPECT_EQ(what, step.what);
      }
      break;
    case WaitCall::AwaitEnd:
      // Until the platform itself says so, and no wait took the end.
      for (;;) {
        ASSERT_EQ(PortQueryKilled(pidOf(step.process), &what), NO_ERROR);
        ASSERT_EQ(PortQueryClock(&after), NO_ERROR);
        if (what == KILLED_ENDED || after > before + generous)
          break;
        ::usleep(10'000);
      }
      EXPECT_EQ(what, KILLED_ENDED);
      break;
    case WaitCall::Wait:
    case WaitCall::WaitPassed:
      EXPECT_EQ(PortWaitKilled(step.call == WaitCall::Wait ? before + generous : 0, &pid, &what),
                step.rc);
      if (step.rc == NO_ERROR) {
        EXPECT_EQ(pid, pidOf(step.process));
        EXPECT_EQ(what, step.what);
      }
      break;
    case WaitCall::WaitBriefly:
      EXPECT_EQ(PortWaitKilled(before + brief, &pid, &what), step.rc);
      ASSERT_EQ(PortQueryClock(&after), NO_ERROR);
      // Never before the deadline.
      EXPECT_GE(after, before + brief);
      break;
    case WaitCall::Force:
      EXPECT_EQ(PortForceProcess(pidOf(step.process)), step.rc);
      break;
    }
  }
  PortKeepKilled(0, noTimeLimit);
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitContract, testing::ValuesIn(waitRows),
                         [](const testing::TestParamInfo<WaitRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(WaitContractArguments, NullArgumentsAndAClockThatNeverGoesBack) {
  std::uint32_t state = 0;
  std::uint32_t pid = 0, event = 0;
  EXPECT_EQ(PortQueryClock(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortQueryKilled(1, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortWaitKilled(noTimeLimit, nullptr, &event), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortWaitKilled(noTimeLimit, &pid, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortQueryKilled(1, &state), ERROR_INVALID_PROCID);
  EXPECT_EQ(PortWaitKilled(0, &pid, &event), ERROR_WAIT_NO_CHILDREN);
  std::uint64_t first = 0, second = 0;
  EXPECT_EQ(PortQueryClock(&first), NO_ERROR);
  EXPECT_EQ(PortQueryClock(&second), NO_ERROR);
  EXPECT_LE(first, second);
}

// ---- The snapshot ----

TEST(StatusContract, ListsEachProcessWithItsParentAndModule) {
  const auto platform = makePlatform();
  if (const std::string why = platform->setUp({twoProcesses, CodePage::Ascii, {}}); !why.empty())
    GTEST_SKIP() << why;
  const std::vector<ListedProcess> listed = takeSnapshot();
  std::vector<std::string> modules;
  for (const std::string& process : twoProcesses) {
    const ListedProcess* entry = findListed(listed, platform->pidOf(process));
    ASSERT_NE(entry, nullptr) << process;
    EXPECT_EQ(entry->parentPid, platform->callerPid()) << process;
    EXPECT_FALSE(entry->moduleName.empty()) << process;
    modules.push_back(entry->moduleName);
    // The name and its terminator in exactly its size; one byte less overflows.
    const auto size = static_cast<std::uint32_t>(entry->moduleName.size() + 1);
    std::vector<char> name(size);
    EXPECT_EQ(DosQueryModuleName(entry->moduleHandle, size, name.data()), NO_ERROR);
    EXPECT_EQ(DosQueryModuleName(entry->moduleHandle, size - 1, name.data()),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQueryModuleName(entry->moduleHandle, size, nullptr), ERROR_INVALID_PARAMETER);
  }
  EXPECT_NE(modules[0], modules[1]); // programs of their own
  char name[CCHMAXPATH];
  EXPECT_EQ(DosQueryModuleName(0, sizeof name, name), ERROR_INVALID_HANDLE);
}

// A caller that doubles its buffer after each overflow gets the records of
// the one pass that overflowed; a call of another size is a new pass.
TEST(StatusContract, RetryAfterAnOverflowLaysOutTheSamePass) {
  const auto platform = makePlatform();
  const Scenario scenario{twoProcesses, CodePage::Ascii, {{Event::End, "ALPHA", false}}};
  if (const std::string why = platform->setUp(scenario); !why.empty())
    GTEST_SKIP() << why;
  ASSERT_EQ(PortSetStatusFields(PSF_MODULES, nullptr, 0), NO_ERROR);
  // Room for one record: the first call overflows whatever the system.
  std::uint32_t size = statusHeaderBytes + 2 * statusRecordBytes;
  std::vector<unsigned char> buffer(size);
  ASSERT_EQ(DosQProcStatus(buffer.data(), size), ERROR_BUFFER_OVERFLOW);
  if (const std::string why = platform->happen(scenario.events[0]); !why.empty())
    GTEST_SKIP() << why;
  APIRET rc = ERROR_BUFFER_OVERFLOW;
  while (rc == ERROR_BUFFER_OVERFLOW && size < (64u << 20)) {
    size *= 2;
    buffer.assign(size, 0);
    rc = DosQProcStatus(buffer.data(), size);
  }
  ASSERT_EQ(rc, NO_ERROR);
  bool ended = false;
  const std::vector<ListedProcess> retried = listProcesses(buffer, ended);
  EXPECT_TRUE(ended);
  EXPECT_NE(findListed(retried, platform->pidOf("ALPHA")), nullptr) << "a retry took a new pass";
  EXPECT_NE(findListed(retried, platform->pidOf("BETA")), nullptr);
  const std::vector<ListedProcess> again = takeSnapshot();
  EXPECT_EQ(findListed(again, platform->pidOf("ALPHA")), nullptr) << "no new pass";
  EXPECT_NE(findListed(again, platform->pidOf("BETA")), nullptr);
}

// A snapshot of a scope lists each of its processes as the snapshot of
// every process does, whatever the ids' order, repeats and ids of no process.
TEST(StatusContract, ScopeListsItsProcessesAsTheWholeSnapshotDoes) {
  const auto platform = makePlatform();
  if (const std::string why = platform->setUp({twoProcesses, CodePage::Ascii, {}}); !why.empty())
    GTEST_SKIP() << why;
  const std::vector<ListedProcess> whole = takeSnapshot();
  const std::uint32_t alpha = platform->pidOf("ALPHA");
  const std::uint32_t beta = platform->pidOf("BETA");
  const std::vector<std::uint32_t> scope = {
      beta, 0, alpha, beta, std::uint32_t{INT_MAX} + 1, UINT32_MAX, platform->callerPid(),
  };
  const std::vector<ListedProcess> scoped = takeSnapshot(true, scope);
  for (const std::uint32_t pid : {alpha, beta, platform->callerPid()}) {
    const ListedProcess* expected = findListed(whole, pid);
    const ListedProcess* entry = findListed(scoped, pid);
    ASSERT_NE(expected, nullptr) << pid;
    ASSERT_NE(entry, nullptr) << pid;
    EXPECT_EQ(std::count_if(scoped.begin(), scoped.end(),
                            [pid](const ListedProcess& listed) { return listed.pid == pid; }),
              1)
        << pid;
    EXPECT_EQ(entry->parentPid, expected->parentPid) << pid;
    EXPECT_EQ(entry->moduleName, expected->moduleName) << pid;
  }
  EXPECT_EQ(findListed(scoped, 0), nullptr);
  EXPECT_EQ(PortSetStatusFields(PSF_MODULES | PSF_SCOPE, nullptr, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortSetStatusFields(PSF_MODULES | PSF_SCOPE, nullptr, 0), NO_ERROR);
}

TEST(StatusContract, RefusedArgumentsAndASmallBuffer) {
  const auto platform = makePlatform();
  if (const std::string why = platform->setUp({twoProcesses, CodePage::Ascii, {}}); !why.empty())
    GTEST_SKIP() << why;
  EXPECT_EQ(PortSetStatusFields(0x8, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortSetStatusFields(PSF_MODULES, nullptr, 0), NO_ERROR);
  EXPECT_EQ(DosQProcStatus(nullptr, 65280), ERROR_INVALID_PARAMETER);
  // Room for the header, two records and the end record: the whole
  // records that fit and an end record.
  std::vector<unsigned char> buffer(statusHeaderBytes + 3 * statusRecordBytes, 0xEE);
  EXPECT_EQ(DosQProcStatus(buffer.data(), static_cast<std::uint32_t>(buffer.size())),
            ERROR_BUFFER_OVERFLOW);
  bool ended = false;
  const std::vector<ListedProcess> listed = listProcesses(buffer, ended);
  EXPECT_TRUE(ended);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_FALSE(listed[0].moduleName.empty());
  std::vector<unsigned char> tiny(statusHeaderBytes + statusRecordBytes - 1);
  EXPECT_EQ(DosQProcStatus(tiny.data(), static_cast<std::uint32_t>(tiny.size())),
            ERROR_BUFFER_OVERFLOW);
}

// ---- Qualified paths ----

struct PathRow {
  const char* name;
  std::string path;     // {cwd}, {parent}, {root} stand for the platform's
  std::string expected; // the same; "" where the call fails
  APIRET rc = NO_ERROR;
  std::size_t length = 0;          // with {pad}: 'a's make the expected path this long
  std::uint32_t size = CCHMAXPATH; // 0: exactly the expected path and its terminator
  CodePage codePage = CodePage::Ascii;
  bool noTerminator = false; // with size 0: room for the path without its terminator
};

void PrintTo(const PathRow& row, std::ostream* os) {
  *os << row.name;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// With CCHMAXPATH at 260, a path of 259 bytes and its terminator just fit, hence the rows at 259
// and 260. In the Shift-JIS row the bytes 95 5C form one character, so the dots after it belong to
// the same component and take nothing back. The last row gives the same bytes to a single-byte
// code page, where 5C separates and ".." removes the 95.
const PathRow pathRows[] = {
    {"Absolute", "{cwd}\\x", "{cwd}\\x"},
    {"Relative", "x", "{cwd}\\x"},
    {"DotComponents", ".\\sub\\..\\x\\.", "{cwd}\\x"},
    {"Parent", "..\\x", "{parent}\\x"},
    {"NeverAboveTheRoot", "\\..\\..\\x", "{root}\\x"},
    {"DoubledBackslashes", "sub\\\\x", "{cwd}\\sub\\x"},
    {"TrailingBackslashKept", "sub\\", "{cwd}\\sub\\"},
    {"WildcardsAndCaseAsTyped", "Sub\\*.Ex?", "{cwd}\\Sub\\*.Ex?"},
    {"ExactSize", "x", "{cwd}\\x", NO_ERROR, 0, 0},
    {"OneByteShort", "x", "", ERROR_BUFFER_OVERFLOW, 0, 1},
    {"NoRoomForTheTerminator", "x", "{cwd}\\x", ERROR_BUFFER_OVERFLOW, 0, 0, CodePage::Ascii, true},
    {"Of259Bytes", "{pad}", "{cwd}\\{pad}", NO_ERROR, 259},
    {"Of260Bytes", "{pad}", "", ERROR_FILENAME_EXCED_RANGE, 260},
    {"Empty", "", "", ERROR_PATH_NOT_FOUND},
    // Only the result counts: a path may be long on the way, even past any
    // room a platform keeps, as long as '..' takes it back.
    {"LongComponentTakenBack", std::string(300, 'a') + "\\..\\x", "{cwd}\\x"},
    {"ComponentsPastAnyRoomTakenBack", repeated("dd\\", 3000) + repeated("..\\", 3000) + "x",
     "{cwd}\\x"},
    {"LongComponentKept", std::string(300, 'a') + "\\x", "", ERROR_FILENAME_EXCED_RANGE},
    {"ComponentsPastAnyRoomKept", repeated("dd\\", 3000) + "x", "", ERROR_FILENAME_EXCED_RANGE},
    // 0x95 0x5C is one Shift-JIS character: its second byte separates nothing.
    {"SecondByte5CSeparatesNothing", "\x95\\..\\x", "{cwd}\\\x95\\..\\x", NO_ERROR, 0, CCHMAXPATH,
     CodePage::ShiftJis},
    {"SingleByteCodePageSeparates", "\x95\\..\\x", "{cwd}\\x"},
};

// Replaces every occurrence, searching from the start each time, so a value must not contain its
// own key. {pad} is left for the test to fill. On the simulated system "{cwd}\x" becomes
// C:\WORK\SUB\x.
std::string expand(std::string text, Platform& platform) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{cwd}", platform.currentDirectory()},
        {"{parent}", platform.parentDirectory()},
        {"{root}", platform.root()}})
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  return text;
}

class PathContract : public testing::TestWithParam<PathRow> {};

TEST_P(PathContract, QualifiedNames) {
  const PathRow& row = GetParam();
  const auto platform = makePlatform();
  Scenario scenario;
  scenario.codePage = row.codePage;
  if (const std::string why = platform->setUp(scenario); !why.empty())
    GTEST_SKIP() << why;
  std::string path = expand(row.path, *platform);
  // A row without an expected path still needs a full-length template, or the pad for the 260-byte
  // row could not be measured.
  std::string expected = expand(row.expected.empty() ? "{cwd}\\{pad}" : row.expected, *platform);
  if (row.length != 0) {
    // 5 is the length of "{pad}". With C:\WORK\SUB the template has 17 bytes, 12 of them fixed, so
    // a length of 259 gives 247 letters. The fixed part must be shorter than the length, as the
    // subtraction is unsigned.
    const std::string pad(row.length - (expected.size() - 5), 'a');
    path.replace(path.find("{pad}"), 5, pad);
    expected.replace(expected.find("{pad}"), 5, pad);
  }
  const std::uint32_t size =
      row.size == 0 ? static_cast<std::uint32_t>(expected.size() + (row.noTerminator ? 0 : 1))
                    : row.size;
  // Filled with a nonzero byte so that a terminator the call failed to write is not supplied by
  // the buffer. At least one byte keeps the pointer usable.
  std::vector<char> buffer(std::max<std::uint32_t>(size, 1), '\x55');
  EXPECT_EQ(DosQueryPathInfo(path.c_str(), FIL_QUERYFULLNAME, buffer.data(), size), row.rc);
  if (row.rc == NO_ERROR) {
    EXPECT_EQ(std::string(buffer.data()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PathContract, testing::ValuesIn(pathRows),
                         [](const testing::TestParamInfo<PathRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(PathContractArguments, RefusedLevelsAndNullArguments) {
  const auto platform = makePlatform();
  if (const std::string why = platform->setUp({}); !why.empty())
    GTEST_SKIP() << why;
  char buffer[CCHMAXPATH];
  // Path and buffer are good in both of these calls, so the level alone must cause the refusal.
  EXPECT_EQ(DosQueryPathInfo("x", 1, buffer, sizeof buffer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryPathInfo("x", 4, buffer, sizeof buffer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryPathInfo(nullptr, FIL_QUERYFULLNAME, buffer, sizeof buffer),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryPathInfo("x", FIL_QUERYFULLNAME, nullptr, sizeof buffer),
            ERROR_INVALID_PARAMETER);
}

// ---- Code pages ----

struct CodePageRow {
  const char* name;
  CodePage codePage;
  std::uint32_t number;
  std::vector<unsigned char> vector; // the ranges and the pair 0 0
};

void PrintTo(const CodePageRow& row, std::ostream* os) {
  *os << row.name;
}

const CodePageRow codePageRows[] = {
    {"Ascii", CodePage::Ascii, 367, {0, 0}},
    {"Utf8", CodePage::Utf8, 1208, {0, 0}},
    {"ShiftJis", CodePage::ShiftJis, 932, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
};

class CodePageContract : public testing::TestWithParam<CodePageRow> {};

TEST_P(CodePageContract, CodePageAndLeadBytes) {
  const CodePageRow& row = GetParam();
  const auto platform = makePlatform();
  Scenario scenario;
  scenario.codePage = row.codePage;
  if (const std::string why = platform->setUp(scenario); !why.empty())
    GTEST_SKIP() << why;

  // count starts at a value no outcome expects, so a call that leaves it unwritten is noticed.
  std::uint32_t pages[3] = {}, count = 99;
  EXPECT_EQ(DosQueryCp(sizeof pages, pages, &count), NO_ERROR);
  EXPECT_EQ(pages[0], row.number);
  EXPECT_EQ(count, sizeof pages[0]); // the count is in bytes
  // Three bytes cannot hold one code page number; the count must then be reset, not left at the 4
  // from the call before.
  EXPECT_EQ(DosQueryCp(sizeof pages[0] - 1, pages, &count), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosQueryCp(sizeof pages, nullptr, &count), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryCp(sizeof pages, pages, nullptr), ERROR_INVALID_PARAMETER);

  const auto size = static_cast<std::uint32_t>(row.vector.size());
  // Code page 0 stands for the current one, so it must give the same ranges as asking by number.
  for (const COUNTRYCODE country : {COUNTRYCODE{0, 0}, COUNTRYCODE{0, row.number}}) {
    std::vector<char> vector(16, '\x55');
    EXPECT_EQ(DosQueryDBCSEnv(16, &country, vector.data()), NO_ERROR) << country.codepage;
    // Only the first size bytes are compared: 2 without lead bytes, 6 for Shift-JIS. Copying into
    // unsigned char lets values such as 0x81 compare equal where char is signed.
    EXPECT_EQ(std::vector<unsigned char>(vector.begin(), vector.begin() + size), row.vector);
    // Exactly the ranges and the pair 0 0 fit; a byte less is refused,
    // never cut to the first ranges.
    EXPECT_EQ(DosQueryDBCSEnv(size, &country, vector.data()), NO_ERROR);
    EXPECT_EQ(DosQueryDBCSEnv(size - 1, &country, vector.data()), ERROR_BUFFER_OVERFLOW);
  }
  char vector[16];
  // The null checks use a valid country, and the unknown code page a valid buffer, so each call
  // has a single reason to be refused.
  const COUNTRYCODE current{0, 0}, unknown{0, 12345};
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, nullptr, vector), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &current, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryDBCSEnv(sizeof vector, &unknown, vector), ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Rows, CodePageContract, testing::ValuesIn(codePageRows),
                         [](const testing::TestParamInfo<CodePageRow>& info) {
                           return std::string(info.param.name);
                         });

// ---- The signal, its handler and the arguments ----

// signalNumber: the number PortQuerySignal gives the text, 0 for none.
std::uint32_t signalNumber(const char* text, std::string* name = nullptr) {
  std::uint32_t number = 0;
  char found[PORT_SIGNAL_NAME_SIZE] = {};
  if (PortQuerySignal(text, &number, found) != NO_ERROR)
    return 0;
  if (name != nullptr)
    *name = found;
  return number;
}

TEST(SignalContract, NamesAndNumbersGoBothWays) {
  struct Row {
    const char* text;
    const char* name; // nullptr: refused
  };
  const Row rows[] = {
      {"hup", "HUP"},     {"SIGKILL", "KILL"},    {"15", "TERM"},
      {"RTMIN", "RTMIN"}, {"rtmin+1", "RTMIN+1"}, {"SIGRTMAX-1", "RTMAX-1"},
      {"FOO", nullptr},   {"0", nullptr},         {"32", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string name;
    const std::uint32_t number = signalNumber(row.text, &name);
    EXPECT_EQ(number != 0, row.name != nullptr);
    if (row.name == nullptr)
      continue;
    EXPECT_EQ(name, row.name);
    // Its number names it again.
    std::string again;
    EXPECT_EQ(signalNumber(std::to_string(number).c_str(), &again), number);
    EXPECT_EQ(again, name);
  }
  std::uint32_t number = 0;
  char name[PORT_SIGNAL_NAME_SIZE];
  EXPECT_EQ(PortQuerySignal(nullptr, &number, name), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortQuerySignal("HUP", nullptr, name), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortQuerySignal("HUP", &number, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortSetSignal(0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortSetSignal(32), ERROR_INVALID_PARAMETER);
}

TEST(SignalContract, TheChosenSignalTheHandlerAndTheArguments) {
  const auto platform = makePlatform();
  Scenario scenario{twoProcesses, CodePage::Ascii, {}};
  scenario.events.push_back({Event::End, "BETA", false});
  if (const std::string why = platform->setUp(scenario); !why.empty())
    GTEST_SKIP() << why;
  const std::uint32_t alpha = platform->pidOf("ALPHA");
  const std::uint32_t beta = platform->pidOf("BETA");
  const std::vector<ListedProcess> listed = takeSnapshot();
  const ListedProcess* entry = findListed(listed, alpha);
  ASSERT_NE(entry, nullptr);

  // The arguments after the first, each after a blank, cut to the buffer.
  char arguments[16] = "x";
  EXPECT_EQ(PortQueryArguments(alpha, arguments, sizeof arguments), NO_ERROR);
  EXPECT_STREQ(arguments, " 300");
  EXPECT_EQ(PortQueryArguments(alpha, arguments, 3), NO_ERROR);
  EXPECT_STREQ(arguments, " 3");
  EXPECT_EQ(PortQueryArguments(alpha, arguments, 1), NO_ERROR);
  EXPECT_STREQ(arguments, "");
  EXPECT_EQ(PortQueryArguments(alpha, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortQueryArguments(alpha, arguments, 0), ERROR_INVALID_PARAMETER);
  // One that has ended, and an id of no process, show none.
  if (const std::string why = platform->happen(scenario.events[0]); !why.empty())
    GTEST_SKIP() << why;
  std::strcpy(arguments, "x");
  EXPECT_EQ(PortQueryArguments(beta, arguments, sizeof arguments), NO_ERROR);
  EXPECT_STREQ(arguments, "");
  EXPECT_EQ(PortQueryArguments(UINT32_MAX, arguments, sizeof arguments), NO_ERROR);
  EXPECT_STREQ(arguments, "");

  const std::uint32_t hup = signalNumber("HUP");
  ASSERT_NE(hup, 0u);
  ASSERT_EQ(PortSetSignal(hup), NO_ERROR);
  std::uint32_t handles = 7;
  EXPECT_EQ(PortQueryHandler(alpha, &handles), ERROR_INVALID_PROCID); // not held
  ASSERT_EQ(PortHoldProcess(alpha, entry->moduleName.c_str()), NO_ERROR);
  EXPECT_EQ(PortQueryHandler(alpha, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortQueryHandler(beta, &handles), ERROR_INVALID_PROCID);
  // sleep catches no HUP; the hold stays for the kill.
  EXPECT_EQ(PortQueryHandler(alpha, &handles), NO_ERROR);
  EXPECT_EQ(handles, 0u);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, alpha), NO_ERROR);
  EXPECT_EQ(platform->signalOf("ALPHA"), "HUP");
  ASSERT_EQ(PortSetSignal(signalNumber("TERM")), NO_ERROR);
}

// ---- Memory ----

// holds: whether every byte of the block is value.
bool holds(const void* block, std::uint64_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  return std::all_of(bytes, bytes + size, [value](unsigned char byte) { return byte == value; });
}

// Blocks small and large (the host pools those of 64 KiB and more, and gives
// back the room of the last one), each written in full with a byte of its
// own, then given back and taken again in both orders: a block that is
// handed out twice, or overlaps another, shows in the other's bytes.
TEST(MemoryContract, BlocksThatLiveAtOnceNeverShareAByte) {
  const std::vector<std::uint64_t> sizes = {1,      4096,     65279,          65536,
                                            130560, 1u << 20, (5u << 20) + 7, 200000};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<void*, std::uint64_t>> blocks;
    for (const std::uint64_t size : sizes) {
      void* memory = nullptr;
      ASSERT_EQ(PortAllocMemory(&memory, size), NO_ERROR) << size;
      ASSERT_NE(memory, nullptr);
      std::memset(memory, static_cast<int>(blocks.size() + 1), size);
      blocks.emplace_back(memory, size);
    }
    for (std::size_t at = 0; at < blocks.size(); ++at)
      EXPECT_TRUE(holds(blocks[at].first, blocks[at].second, static_cast<unsigned char>(at + 1)))
          << "round " << round << ", " << blocks[at].second << " bytes";
    // Round 0 gives back the last block first, so that its room is taken
    // again; round 1 the first first.
    if (round == 0)
      std::reverse(blocks.begin(), blocks.end());
    for (const auto& [memory, size] : blocks)
      PortFreeMemory(memory, size);
  }
  // A block given back between two still held, and a larger one taken.
  void* first = nullptr;
  void* middle = nullptr;
  void* last = nullptr;
  ASSERT_EQ(PortAllocMemory(&first, 200000), NO_ERROR);
  ASSERT_EQ(PortAllocMemory(&middle, 200000), NO_ERROR);
  ASSERT_EQ(PortAllocMemory(&last, 200000), NO_ERROR);
  std::memset(first, 1, 200000);
  std::memset(last, 3, 200000);
  PortFreeMemory(middle, 200000);
  ASSERT_EQ(PortAllocMemory(&middle, 300000), NO_ERROR);
  std::memset(middle, 2, 300000);
  EXPECT_TRUE(holds(first, 200000, 1));
  EXPECT_TRUE(holds(last, 200000, 3));
  for (void* block : {first, middle, last})
    PortFreeMemory(block, block == middle ? 300000 : 200000);
}

TEST(MemoryContract, RefusedArguments) {
  void* memory = nullptr;
  EXPECT_EQ(PortAllocMemory(nullptr, 16), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PortAllocMemory(&memory, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(PortAllocMemory(&memory, UINT64_MAX), ERROR_NOT_ENOUGH_MEMORY);
  PortFreeMemory(nullptr, 16);
}

} // namespace
