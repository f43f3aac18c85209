// build/quelp --signal, --require-handler and --args against processes the
// test starts itself: sleep copies, a copy of the shell that waits on a
// pipe (it has arguments to show), and a child of the test that catches
// SIGHUP. Every target is a process id or a name this test created.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

// One run of quelp from start to exit. Its output, error text and exit code come back together, so
// a test can compare whole outputs and then look at what became of the target.
RunResult quelp(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& input = "") {
  QuelpRun run;
  run.args = args;
  run.env = env;
  run.input = input;
  return runQuelp(run);
}

// The text quelp prints for one process after words such as "Killed: ". It ends in a newline, so
// expected outputs are built by joining these.
std::string line(pid_t pid, const std::string& path) {
  return decimalLine(pid, programNotation(path));
}

// endedBy: the child has ended by the signal (it is reaped then).
bool endedBy(Children& children, pid_t pid, int signal) {
  // WTERMSIG means something only once WIFSIGNALED holds. A child that exited by itself gives
  // false here, whatever its exit code.
  const int status = children.waitEnd(pid);
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// A child of the test that catches SIGHUP ends with this code in its handler.
constexpr int caughtCode = 42;

// _exit may be called in a signal handler, and it leaves alone the exit handlers and stdio buffers
// the child copied from the test at fork. The code tells a caught SIGHUP from a death by SIGHUP,
// which has no exit code.
void endOnCatch(int) {
  _exit(caughtCode);
}

// Children of two kinds: sleep copies belong to children, processes the test forks itself to own.
// A process in own that a test reaps must be erased from it, since its id may then name another
// process.
class Signal : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
  // SIGKILL can be neither caught nor ignored, so the blocking waitpid returns. This body runs
  // before the members are destroyed, so these processes are gone before the directory is.
  ~Signal() override {
    for (const pid_t pid : own) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // start: a sleep copy of its own.
  pid_t start(std::string& path, bool ignoreTerm = false) {
    // path is set for the caller, who needs it for the expected lines. The EXPECT below does not
    // end the test, so callers assert on the id themselves before they pass it to quelp.
    path = sleepCopy(dir.path);
    const pid_t pid = path.empty() ? -1 : children.start(path, ignoreTerm);
    EXPECT_GT(pid, 0);
    return pid;
  }
  // startCatcher: a child of the test (no exec, so it keeps the handler)
  // that catches SIGHUP, ready once this returns.
  pid_t startCatcher() {
    // The pipe is the ready signal: the child writes one byte only after its handler is set. A
    // SIGHUP that came earlier would end it by the default action.
    int ready[2];
    if (pipe(ready) != 0)
      return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      struct sigaction action {};
      action.sa_handler = endOnCatch;
      sigaction(SIGHUP, &action, nullptr);
      // The mask is inherited through fork. Were SIGHUP blocked in it, the signal would stay
      // pending and the handler would not run.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      (void)!write(ready[1], "", 1);
      for (;;)
        pause();
    }
    // With the test's own write end closed, a child that dies early, or a failed fork, gives the
    // read below an end of file instead of blocking it.
    close(ready[1]);
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    // A failed fork must not enter own: kill with id -1 signals every process the test may signal.
    if (pid > 0)
      own.push_back(pid);
    return pid;
  }
  // exitCodeOf: the catcher's exit code once it has ended, -1 if it did not.
  int exitCodeOf(pid_t pid) {
    // At most 500 looks 10 ms apart, about 5 s. A catcher that has not ended by then stays in own,
    // and the destructor kills it.
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // Reaped by the waitpid above, so the destructor must no longer signal this id.
        std::erase(own, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10'000);
    }
    return -1;
  }
  // running: the child has not ended.
  bool running(pid_t pid) { return children.running(pid); }
  TestDirectory dir;
  Children children;
  std::vector<pid_t> own; // catchers and shells, killed and reaped at the end
};

TEST_F(Signal, ByNameLowerCaseNumberAndNextWord) {
  // Each spelling must be reported as SIGHUP: the output names the signal itself, not the word
  // typed.
  const std::vector<std::vector<std::string>> spellings = {
      {"--signal=HUP"}, {"--signal=sighup"}, {"--signal=1"}, {"--signal", "HUP"}};
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.back());
    std::string path;
    // A new copy for each spelling, since the signal ends it.
    const pid_t pid = start(path);
    ASSERT_GT(pid, 0);
    std::vector<std::string> args = spelling;
    args.push_back(std::to_string(pid));
    const RunResult run = quelp(args);
    EXPECT_EQ(run.out, "Sent SIGHUP: " + line(pid, path));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(endedBy(children, pid, SIGHUP));
  }
}

TEST_F(Signal, ReportWordsNameWhatWasSent) {
  struct Row {
    const char* option;
    int signal;
    const char* words;
  };
  // SIGKILL and SIGTERM share the word "Killed: ", so the output cannot tell them apart; the check
  // of the status each child ended with does.
  const Row rows[] = {
      {"--signal=HUP", SIGHUP, "Sent SIGHUP: "},
      {"--signal=INT", SIGINT, "Sent SIGINT: "},
      {"--signal=KILL", SIGKILL, "Killed: "},
      {"--signal=TERM", SIGTERM, "Killed: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    std::string path;
    const pid_t pid = start(path);
    ASSERT_GT(pid, 0);
    const RunResult run = quelp({row.option, std::to_string(pid)});
    EXPECT_EQ(run.out, row.words + line(pid, path));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(endedBy(children, pid, row.signal));
  }
  // /Q hides the words of any signal.
  std::string path;
  const pid_t pid = start(path);
  ASSERT_GT(pid, 0);
  const RunResult run = quelp({"/Q", "--signal=USR1", std::to_string(pid)});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(endedBy(children, pid, SIGUSR1));
}

TEST_F(Signal, BadValuesAndSignalsThatEndNothingAreRefusedBeforeAnyKill) {
  std::string path;
  const pid_t pid = start(path);
  ASSERT_GT(pid, 0);
  const std::string id = std::to_string(pid);
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string unrecognized = "QUELP.Error:Unrecognized option. ";
  const std::string excessive = "QUELP.Error:Excessive option is specified. ";
  // Each row also names a live process by its valid id, so the refusal can come from the options
  // alone. The error repeats a bad value as typed, with the escape byte shown as ?, while a
  // conflict names the signal in full: cont becomes SIGCONT. SIGSTOP and SIGCONT end no process
  // that could be waited for, and SIGKILL and SIGSTOP can never have a handler.
  const Row rows[] = {
      {{"--signal=FOO", id}, unrecognized + "--signal=FOO\n"},
      {{"--signal", "FOO", id}, unrecognized + "--signal FOO\n"},
      {{"--signal=0", id}, unrecognized + "--signal=0\n"},
      {{"--signal=32", id}, unrecognized + "--signal=32\n"},
      {{"--signal=RTMAX+1", id}, unrecognized + "--signal=RTMAX+1\n"},
      {{"--signal=SIG", id}, unrecognized + "--signal=SIG\n"},
      {{id, "--signal"}, unrecognized + "--signal\n"},
      {{"--signal", "\x1b[2J", id}, unrecognized + "--signal ?[2J\n"},
      {{"--signal=STOP", "--wait=1", id}, excessive + "--signal=SIGSTOP and --wait\n"},
      {{"--signal=cont", "--kill-after=1", id}, excessive + "--signal=SIGCONT and --kill-after\n"},
      {{"--signal=KILL", "--require-handler", id},
       excessive + "--signal=SIGKILL and --require-handler\n"},
      {{"--signal=STOP", "--require-handler", id},
       excessive + "--signal=SIGSTOP and --require-handler\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const RunResult run = quelp(row.args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.exitCode, 1);
  }
  // One process stands through all the rows, so a single signal that ended it in any of them would
  // show here.
  EXPECT_TRUE(running(pid));
}

TEST_F(Signal, RequireHandlerSignalsOnlyTheProcessThatCatchesIt) {
  const pid_t catcher = startCatcher();
  ASSERT_GT(catcher, 0);
  std::string path;
  const pid_t sleeper = start(path);
  ASSERT_GT(sleeper, 0);
  const RunResult run = quelp(
      {"--signal=HUP", "--require-handler", std::to_string(catcher), std::to_string(sleeper)});
  // The catcher was forked without an exec, so its program is the test's own.
  EXPECT_EQ(run.out, "Sent SIGHUP: " + line(catcher, realPath("/proc/self/exe")));
  EXPECT_EQ(run.err, "QUELP.Error:Process does not handle SIGHUP: " + line(sleeper, path));
  // Left alone, it may run on: a failed termination.
  EXPECT_EQ(run.exitCode, 3);
  // 42 shows that the handler ran; a death by SIGHUP itself would give -1.
  EXPECT_EQ(exitCodeOf(catcher), caughtCode);
  EXPECT_TRUE(running(sleeper));
}

// startShell: a copy of the shell that waits for a line on a pipe this test
// holds, started with arguments that hold a blank and a control byte.
pid_t startShell(const std::string& path, int& input) {
  // Both ends close on exec, so the shell does not keep the write end. The copy that dup2 makes as
  // descriptor 0 lacks that flag and stays open.
  int lines[2];
  if (pipe2(lines, O_CLOEXEC) != 0)
    return -1;
  const std::string name = baseName(path);
  // After -c and its command, the last two arguments are only there to be shown. read is built
  // into the shell, so the shell itself does the waiting.
  const char* argv[] = {name.c_str(), "-c", "read x", "a b", "\x01x", nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(lines[0], 0);
    execv(path.c_str(), const_cast<char* const*>(argv));
    // Reached only if execv failed; without it the child would go on running the test's code.
    _exit(127);
  }
  close(lines[0]);
  input = lines[1];
  return pid;
}

TEST_F(Signal, ArgumentsInTheListThePromptAndTheReport) {
  const std::string shell = dir.path + "/shargs";
  ASSERT_TRUE(copyExecutable("/bin/sh", shell));
  int input = -1;
  const pid_t pid = startShell(shell, input);
  ASSERT_GT(pid, 0);
  own.push_back(pid);
  // Once the shell runs, its command line is its own.
  const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  // Between fork and exec, cmdline still shows the test's own arguments. Arguments in it are
  // separated by null bytes, so the string made from first is argv[0] alone.
  for (int i = 0; i < 500; ++i) {
    if (FILE* file = std::fopen(cmdline.c_str(), "r")) {
      char first[64] = {};
      const std::size_t got = std::fread(first, 1, sizeof first - 1, file);
      std::fclose(file);
      if (got > 0 && std::string(first) == "shargs")
        break;
    }
    usleep(10'000);
  }
  // The module path stands in place of argv[0], and the arguments follow, joined by blanks without
  // quotes: "a b" looks like two, and byte 1 becomes ?. realPath is needed because /proc gives the
  // program's path with links resolved.
  const std::string shown = programNotation(realPath(shell)) + " -c read x a b ?x";
  const std::string id = std::to_string(pid);
  const std::string plain = decimalLine(pid, programNotation(realPath(shell)));
  const std::string withArguments = decimalLine(pid, shown);

  EXPECT_EQ(quelp({"/L", id}).out, plain); // none without --args
  RunResult run = quelp({"/L", "--args", id});
  EXPECT_EQ(run.out, withArguments);
  EXPECT_EQ(run.exitCode, 0);
  // Matching concerns the module name alone.
  run = quelp({"/L", "--args", "read"});
  // read is among the arguments just shown, yet it matches nothing.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "QUELP.Warning:Target process is not found(MODULE:read).\n");

  // The pattern holds the test directory's whole path, so its ? can match only a program in there.
  const std::string pattern = programNotation(realPath(dir.path)) + "\\sharg?";
  run = quelp({"--args", pattern}, {}, "y\n");
  // The answer comes through input and is not echoed, so "Killed: " follows the prompt on the same
  // line.
  EXPECT_EQ(run.out, "Target: " + withArguments +
                         "\tAre you sure?(Y=yes,N=no,A=all,Q=quit) Killed: " + withArguments);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  std::erase(own, pid);
  // Closed only after the shell is reaped: an earlier close would end its read, and it could exit
  // by itself instead of by SIGTERM.
  close(input);
}

TEST_F(Signal, ThePresetTakesThePortsOwnOptionsAndRefusesOtherDashTokens) {
  std::string path;
  // SIGTERM is ignored so that the second run has something left to force.
  const pid_t pid = start(path, true);
  ASSERT_GT(pid, 0);
  const std::string id = std::to_string(pid);
  RunResult run = quelp({id}, {"QUELPCMD=-x"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "QUELP.Error:Unrecognized option. -x\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(running(pid));

  // The option comes from the environment alone. SIGTERM is sent and ignored, and 0.1 s later
  // SIGKILL follows, hence two lines for one process.
  run = quelp({id}, {"QUELPCMD=--kill-after=0.1"});
  EXPECT_EQ(run.out, "Killed: " + line(pid, path) + "Forced: " + line(pid, path));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(endedBy(children, pid, SIGKILL));
}

TEST_F(Signal, WaitFollowedByADurationIsRefusedAndWaitBeforeTheEndOfOptionsIsNot) {
  std::string path;
  const pid_t pid = start(path);
  ASSERT_GT(pid, 0);
  const std::string id = std::to_string(pid);
  // The test's own process id reads as a duration too: taken as an id
  // instead, it would reach only the test's own sleep.
  for (const std::string& d : {id, std::string("1.5s"), std::string(".5")}) {
    const RunResult run = quelp({"--wait", d, id});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "QUELP.Error:Ambiguous option. --wait " + d + ": write --wait=" + d +
                           " for a time limit, or --wait -- " + d + " for a process id.\n");
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_TRUE(running(pid));
  // The same id after -- is plainly a target, and --wait then has no time limit.
  const RunResult run = quelp({"--wait", "--", id});
  EXPECT_EQ(run.out, "Killed: " + line(pid, path));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(endedBy(children, pid, SIGTERM));
}

TEST_F(Signal, HelpListsEveryOptionOfThePortAfterTheUsageText) {
  const RunResult usage = quelp({"/?"});
  const RunResult help = quelp({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // An ASSERT, because the substr below throws if the help is shorter than the usage text.
  ASSERT_EQ(help.out.substr(0, usage.out.size()), usage.out);
  EXPECT_EQ(
      help.out.substr(usage.out.size()),
      "\n"
      "Options of the Linux port:\n"
      "\t--wait[=DURATION]      ... Wait until each process signalled has ended\n"
      "\t--kill-after=DURATION  ... Send SIGKILL to one still running DURATION after its signal\n"
      "\t--signal=SIGNAL        ... Send SIGNAL (HUP, 9, RTMIN+1, ...) in place of SIGTERM\n"
      "\t--require-handler      ... Signal only a process that handles the signal\n"
      "\t--args                 ... Show the arguments of each process\n"
      "\t--                     ... End the options: every later argument is a target\n"
      "\t-h, --help             ... Show this message\n"
      "\t--version              ... Show the version\n"
      "\n"
      "\tNote:DURATION is seconds (2, 0.5, .5), or with s, m or h (1.5s, 2m).\n"
      "\t    :--kill-after and --signal take their value after = or as the next argument.\n"
      "\t    :--wait 5 is refused: write --wait=5 for a time limit,\n"
      "\t     or --wait -- 5 for process 5.\n");
  EXPECT_EQ(quelp({"-h"}).out, help.out);
}

} // namespace
