// End-to-end tables: the program's texts that rows expect, and the one way
// to run a row of quelp-sim against what it expects. A row is any struct
// with a name, out, err, exitCode and killLog; whatever run columns it has
// besides (fixture, args, env, argv0, input, closeInput, inputFromFile) take
// the place of the base run's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim_run.h"

// notSpecified: the error of a run without a target, for the program QUELP.
inline const std::string notSpecified =
    "QUELP.Error:Target process is not specified.\n(QUELP /? for help)\n";

// unrecognized: the error for an option token the program does not know.
std::string unrecognized(const std::string& token);

// notFound: the warning for a target that selects nothing, e.g. "PID:  999" or "MODULE:X".
std::string notFound(const std::string& what);

// killed: the report of a kill, for a process line.
std::string killed(const std::string& line);

// killLog: the kill log's line for DosKillProcess of pid that returned rc.
std::string killLog(unsigned pid, unsigned rc = 0);

// runOf: the base run with the row's own run columns in place.
template <class Row> SimRun runOf(const Row& row, SimRun run) {
  if constexpr (requires { row.fixture; })
    run.fixture = row.fixture;
  if constexpr (requires { row.args; })
    run.args = row.args;
  if constexpr (requires { row.env; })
    run.env = row.env;
  if constexpr (requires { row.argv0; })
    run.argv0 = row.argv0;
  if constexpr (requires { row.input; })
    run.input = row.input;
  if constexpr (requires { row.closeInput; })
    run.closeInput = row.closeInput;
  if constexpr (requires { row.inputFromFile; })
    run.inputFromFile = row.inputFromFile;
  return run;
}

// expectRow: runs the row and expects its out, err, exitCode and killLog;
// failures name the row.
template <class Row> void expectRow(const Row& row, const SimRun& base = {}) {
  SCOPED_TRACE(row.name);
  const SimRunResult result = runSim(runOf(row, base));
  EXPECT_EQ(result.out, row.out);
  EXPECT_EQ(result.err, row.err);
  EXPECT_EQ(result.exitCode, row.exitCode);
  EXPECT_EQ(result.killLog, row.killLog);
}

// expectRows: expectRow for every row of a table, in order.
template <class Rows> void expectRows(const Rows& rows, const SimRun& base = {}) {
  for (const auto& row : rows)
    expectRow(row, base);
}

// HeaderCase: a row whose fixture is its own header lines before a table's
// shared process lines (expectHeaderRows).
struct HeaderCase {
  const char* name;
  std::string header{}; // the fixture lines before the processes
  std::vector<std::string> args;
  std::string out{};
  std::string err{};
  int exitCode = 0;
  std::string killLog{};
  std::string input{};
};

// expectHeaderRows: each row run on its header and then processes.
inline void expectHeaderRows(const std::vector<HeaderCase>& rows, const std::string& processes) {
  for (const HeaderCase& row : rows)
    expectRow(row, SimRun{row.header + processes});
}
