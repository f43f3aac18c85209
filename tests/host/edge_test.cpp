// build/quelp at the edge where Linux differs from OS/2: file and short
// names that hold any byte, executables deleted under a running process,
// and quelp among its own targets. Every test targets only processes it
// started itself, under names unique to this test process.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_run.h"
#include "tests/support/run_process.h"
#include "tests/support/sleep_test.h"

namespace {

class HostEdge : public SleepTest {
protected:
  RunResult run(const std::string& program, const std::vector<std::string>& args,
                const std::string& locale = "C") {
    QuelpRun run;
    run.program = program;
    run.args = args;
    run.locale = locale;
    return runQuelp(run);
  }
  RunResult quelp(const std::vector<std::string>& args, const std::string& locale = "C") {
    return run("", args, locale);
  }
};

// Each control byte of a file name reads '?': the process is one line, no
// line of another process is forged, and the name as shown is a pattern
// that finds it again and kills it.
TEST_F(HostEdge, ControlBytesInFileNamesShowAsQuestionMarksAndMatchBack) {
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::string unique = baseName(sleepCopy(directory_.path));
  struct Row {
    std::string file;  // as created
    std::string shown; // the base name quelp shows, typed back as a pattern
    std::string locale = "C";
  };
  const Row rows[] = {
      {unique + "\n    1:\\usr\\sbin\\forged", unique + "?    1:\\usr\\sbin\\forged"},
      {unique + "e\x1b[2K\r\x07", unique + "e?[2K??"},
      // Under UTF-8 the C1 controls, U+009B (CSI) among them, are controls too.
      {unique + "u\xc2\x9b"
                "2J\xc2\x85",
       unique + "u??2J??", "C.UTF-8"},
      // Under ASCII no byte from 80 up is a character: a UTF-8 terminal
      // behind LANG=C would read C2 9B as CSI.
      {unique + "v\xc2\x9b\xc3\xa9", unique + "v????", "C"},
      // Under UTF-8 a byte that is no part of a valid character reads '?'.
      {unique + "w\xc3\xa9\x9b\xe0\x80\xaf\xed\xa0\x80\xc3", unique + "w\xc3\xa9????????",
       "C.UTF-8"},
  };
  for (const Row& row : rows) {
    const pid_t pid = startCopy(row.file).pid;
    const std::string line = decimalLine(pid, programNotation(directory_.path) + "\\" + row.shown);
    const RunResult all = quelp({"/L"}, row.locale);
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find(line), std::string::npos) << all.out;
    EXPECT_EQ(all.out.find("\n    1:\\usr\\sbin\\forged\n"), std::string::npos);
    EXPECT_EQ(all.out.find('\x1b'), std::string::npos);
    if (row.locale == "C") {
      EXPECT_TRUE(std::none_of(all.out.begin(), all.out.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
      })) << "a byte from 80 up shown raw under ASCII";
    }

    // A '?' of the pattern matches the byte it stands for; the name's own
    // backslashes are separators, so the pattern names the whole path.
    const std::string pattern = programNotation(directory_.path) + "\\" + row.shown;
    const RunResult listed = quelp({"/L", pattern}, row.locale);
    EXPECT_EQ(listed.out, line);
    EXPECT_EQ(listed.err, "");
    const RunResult killed = quelp({"/Y", pattern}, row.locale);
    EXPECT_EQ(killed.out, "Killed: " + line);
    EXPECT_EQ(killed.exitCode, 0) << killed.err;
    expectTerminated(pid);
  }
}

// Under UTF-8 a '?' of a pattern stands for one character, however many
// bytes it takes; under ASCII each byte from 80 up is a character of its
// own, so that the same name needs one '?' a byte.
TEST_F(HostEdge, QuestionMarkIsOneUtf8Character) {
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::string unique = baseName(sleepCopy(directory_.path));
  const std::string file = unique + "caf\xc3\xa9";
  const pid_t pid = startCopy(file).pid;
  ASSERT_GT(pid, 0);
  const std::string base = programNotation(directory_.path) + "\\";
  struct Row {
    const char* locale;
    std::string pattern;
    std::string shown; // the line's file name, "" where the pattern finds nothing
  };
  const Row rows[] = {
      {"C.UTF-8", unique + "caf?", file},        {"C.UTF-8", unique + "caf??", ""},
      {"C.UTF-8", unique + "ca??", file},        {"C", unique + "caf?", ""},
      {"C", unique + "caf??", unique + "caf??"},
  };
  for (const Row& row : rows) {
    const RunResult listed = quelp({"/L", row.pattern}, row.locale);
    EXPECT_EQ(listed.exitCode, 0) << row.locale << " " << row.pattern;
    if (row.shown.empty()) {
      EXPECT_EQ(listed.out, "") << row.locale << " " << row.pattern;
      EXPECT_EQ(listed.err,
                "QUELP.Warning:Target process is not found(MODULE:" + row.pattern + ").\n")
          << row.locale;
    } else {
      EXPECT_EQ(listed.out, decimalLine(pid, base + row.shown)) << row.locale << " " << row.pattern;
      EXPECT_EQ(listed.err, "") << row.locale;
    }
  }
  const RunResult killed = quelp({"/Y", unique + "caf?"}, "C.UTF-8");
  EXPECT_EQ(killed.out, "Killed: " + decimalLine(pid, base + file));
  EXPECT_EQ(killed.exitCode, 0) << killed.err;
  expectTerminated(pid);
}

// The warning for a pattern that selected nothing shows it expanded, and a
// directory reached through a link brings its own name into it: shown under
// the names' rule, it forges no line and no terminal sequence.
TEST_F(HostEdge, NotFoundWarningShowsTheExpandedPatternSafely) {
  const std::string hostile = "e\x1b[2Jx\n    1:y\xc2\x9b";
  std::error_code error;
  std::filesystem::create_directory(directory_.path + "/" + hostile, error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::create_directory_symlink(hostile, directory_.path + "/link", error);
  ASSERT_FALSE(error) << error.message();
  const std::string base = programNotation(directory_.path);
  const std::string pattern = base + "\\link\\qnone*";
  struct Row {
    const char* locale;
    std::string shown; // the directory's name as the warning shows it
  };
  const Row rows[] = {
      {"C", "e?[2Jx?    1:y??"},
      {"C.UTF-8", "e?[2Jx?    1:y??"},
  };
  for (const Row& row : rows) {
    const RunResult result = quelp({"/L", pattern}, row.locale);
    EXPECT_EQ(result.out, "") << row.locale;
    EXPECT_EQ(result.err, "QUELP.Warning:Target process is not found(MODULE:" + base + "\\" +
                              row.shown + "\\qnone*).\n")
        << row.locale;
  }
}

// After a package upgrade the running daemon's executable has no name left:
// it is listed, matched and killed under its old path.
TEST_F(HostEdge, DeletedExecutableIsFoundUnderItsOldPath) {
  const auto [copy, pid] = startCopy();
  ASSERT_GT(pid, 0);
  std::filesystem::remove(copy);
  const std::string line = decimalLine(pid, programNotation(copy));
  const RunResult listed = quelp({"/L", baseName(copy)});
  EXPECT_EQ(listed.out, line);
  EXPECT_EQ(listed.err, "");
  const RunResult killed = quelp({baseName(copy)});
  EXPECT_EQ(killed.out, "Killed: " + line);
  EXPECT_EQ(killed.err, "");
  expectTerminated(pid);
}

// quelp named among its targets is reported killed and goes on: the
// targets after it are carried out and the run ends with its own exit code.
TEST_F(HostEdge, OwnProcessAmongTargetsDoesNotEndTheRun) {
  const std::string self = directory_.path + "/" + baseName(sleepCopy(directory_.path)) + "q";
  ASSERT_TRUE(copyExecutable(quelpBinary(), self)) << std::strerror(errno);
  const auto [victim, pid] = startCopy();
  ASSERT_GT(pid, 0);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"/R"}}) {
    const pid_t target = extra.empty() ? pid : children_.start(victim);
    std::vector<std::string> args = extra;
    args.push_back(baseName(self));
    args.push_back(std::to_string(target));
    const RunResult run = this->run(self, args);
    const std::string victimLine = "Killed: " + decimalLine(target, programNotation(victim));
    const std::string selfTail = ":" + programNotation(self) + "\n";
    ASSERT_GE(run.out.size(), victimLine.size());
    EXPECT_EQ(run.out.substr(0, 8), "Killed: ");
    EXPECT_NE(run.out.find(selfTail), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - victimLine.size()), victimLine) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, extra.empty() ? 0 : target % 256);
    expectTerminated(target);
  }
}

// In a pid namespace of its own quelp's id has one digit (2, under sh):
// it still knows itself, and is reported killed instead of ending.
TEST_F(HostEdge, OwnIdOfOneDigitIsStillItsOwn) {
  if (const std::string why = pidNamespaceSkipReason(); !why.empty())
    GTEST_SKIP() << why;
  const std::string self = directory_.path + "/" + baseName(sleepCopy(directory_.path)) + "q";
  ASSERT_TRUE(copyExecutable(quelpBinary(), self)) << std::strerror(errno);
  RunRequest request;
  request.program = "/usr/bin/unshare";
  request.args = {"--pid",   "--fork",      "--mount-proc",
                  "/bin/sh", "-c",          "\"$0\" /Y \"$1\"; echo \"exit $?\"",
                  self,      baseName(self)};
  request.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  request.closeInput = true;
  const RunResult run = runProcess(request);
  EXPECT_EQ(run.out, "Killed: " + decimalLine(2, programNotation(self)) + "exit 0\n");
  EXPECT_EQ(run.err, "");
}

// shell: runs the command line with sh, the program at $Q.
RunResult shell(const std::string& command) {
  return runQuelpShell(command);
}

// Output that cannot be written is a failure: reported once, exit code 2
// whatever /R says; kills already made stay made.
TEST_F(HostEdge, OutputThatCannotBeWrittenFailsTheRun) {
  RUN_ALONE_IN_PID_NAMESPACE();
  const auto [copy, pid] = startCopy();
  ASSERT_GT(pid, 0);
  const std::string id = std::to_string(pid);
  struct Row {
    std::string command;
    std::string err;
  };
  const Row rows[] = {
      {"\"$Q\" /L > /dev/full", "QUELP.Error:Output failed(112)\n"},
      {"\"$Q\" /L+ > /dev/full", "QUELP.Error:Output failed(112)\n"},
      {"\"$Q\" /R /L " + id + " > /dev/full", "QUELP.Error:Output failed(112)\n"},
      {"\"$Q\" /L >&-", "QUELP.Error:Output failed(6)\n"},
      {"\"$Q\" " + id + " > /dev/full", "QUELP.Error:Output failed(112)\n"},
  };
  for (const Row& row : rows) {
    const RunResult run = shell(row.command);
    EXPECT_EQ(run.err, row.err) << row.command;
    EXPECT_EQ(run.exitCode, 2) << row.command;
  }
  // The kill into /dev/full was made.
  expectTerminated(pid);

  // A reader that is gone, with SIGPIPE ignored as the run inherits it.
  const RunResult piped = shell("trap '' PIPE; { \"$Q\" /L; echo \"status $?\" >&2; } | true");
  EXPECT_EQ(piped.err, "QUELP.Error:Output failed(109)\nstatus 2\n");
}

// Each "Killed: " line is written out before the next process is held: the
// first report that fails stops the run, so no kill goes unreported. A
// file-size limit is such a failure (EFBIG), never an end by SIGXFSZ.
TEST_F(HostEdge, KillsStopAtTheFirstReportThatCannotBeWritten) {
  RUN_ALONE_IN_PID_NAMESPACE();
  const std::string copy = sleepCopy(directory_.path);
  struct Row {
    std::string limit, redirect, err;
    bool warning; // a target between the kills that finds nothing, and flushes
  };
  const Row rows[] = {
      {"", "> /dev/full", "QUELP.Error:Output failed(112)\n", false},
      {"", "> /dev/full", "QUELP.Error:Output failed(112)\n", true},
      {"ulimit -f 0; ", "> \"$D/out\"", "QUELP.Error:Output failed(29)\n", false},
  };
  for (const Row& row : rows) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) {
      pids.push_back(children_.start(copy));
      ASSERT_GT(pids.back(), 0);
    }
    const std::string targets = std::to_string(pids[0]) + " " +
                                (row.warning ? baseName(copy) + "none " : "") +
                                std::to_string(pids[1]) + " " + std::to_string(pids[2]);
    const std::string command = row.limit + "\"$Q\" /Y " + targets + " " + row.redirect;
    const RunResult run = runQuelpShell(command, {"D=" + directory_.path});
    EXPECT_EQ(run.err, row.err) << command;
    EXPECT_EQ(run.exitCode, 2) << command;
    expectTerminated(pids[0]);
    EXPECT_TRUE(children_.running(pids[1])) << command << ": killed after a report failed";
    EXPECT_TRUE(children_.running(pids[2])) << command << ": killed after a report failed";
    for (const pid_t pid : {pids[1], pids[2]}) {
      ::kill(pid, SIGKILL);
      children_.waitEnd(pid);
    }
  }
  // A listing under the limit fails the same way.
  const RunResult listed = shell("ulimit -f 0; \"$Q\" /L > \"" + directory_.path + "/list\"");
  EXPECT_EQ(listed.err, "QUELP.Error:Output failed(29)\n");
  EXPECT_EQ(listed.exitCode, 2);
}

// Results reach standard output before a later diagnostic reaches standard
// error: merged, they keep the order of events.
TEST_F(HostEdge, MergedOutputKeepsTheOrderOfEvents) {
  const auto [copy, pid] = startCopy();
  ASSERT_GT(pid, 0);
  const RunResult run =
      shell("\"$Q\" " + std::to_string(pid) + " " + baseName(copy) + "none 2>&1 | cat");
  EXPECT_EQ(run.out, "Killed: " + decimalLine(pid, programNotation(copy)) +
                         "QUELP.Warning:Target process is not found(MODULE:" + baseName(copy) +
                         "none).\n");
  expectTerminated(pid);
}

} // namespace
