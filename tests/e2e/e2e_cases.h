// What the tables of end-to-end cases share: the program's texts that rows
// expect, and running a table of rows against one fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sim_run.h"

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

// expectOutcome: the run left the row's out, err, exitCode and killLog.
template <class Row> void expectOutcome(const SimRunResult& result, const Row& row);

// expectRows: every row run against fixture as argv0, with the row's env entries where rows
// have them, and its outcome expected; failures name the row.
template <class Row>
void expectRows(const std::vector<Row>& rows, const std::string& fixture, const std::string& argv0);

template <class Row> void expectOutcome(const SimRunResult& result, const Row& row) {
  EXPECT_EQ(result.out, row.out);
  EXPECT_EQ(result.err, row.err);
  EXPECT_EQ(result.exitCode, row.exitCode);
  EXPECT_EQ(result.killLog, row.killLog);
}

template <class Row>
void expectRows(const std::vector<Row>& rows, const std::string& fixture,
                const std::string& argv0) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimRun run{fixture, row.args};
    if constexpr (requires { row.env; })
      run.env = row.env;
    run.argv0 = argv0;
    expectOutcome(runSim(run), row);
  }
}
