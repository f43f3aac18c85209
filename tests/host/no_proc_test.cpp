// build/quelp on a system without /proc: run in a root directory of the
// test's own that holds the program and its libraries and nothing else.
// os2.h names the code: ERROR_FILE_NOT_FOUND, no process information.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/quelp_run.h"
#include "tests/support/run_process.h"
#include "tests/support/test_directory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Without /proc, or with an empty directory in its place (a container that
// mounted none): no process file system, so the query fails.
TEST(NoProc, QueryFailsWithFileNotFound) {
  if (sanitized)
    GTEST_SKIP() << "the AddressSanitizer runtime cannot start without /proc";
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: runs the program under chroot";
  const TestDirectory root;
  ASSERT_FALSE(root.path.empty());
  // The program and every library the dynamic loader maps for it.
  RunRequest copy;
  copy.program = "/bin/sh";
  copy.args = {"-c", "set -e; for f in $(ldd \"$Q\" | grep -o '/[^ ]*'); do "
                     "mkdir -p \"$R$(dirname \"$f\")\"; cp -L \"$f\" \"$R$f\"; done; "
                     "cp \"$Q\" \"$R/quelp\""};
  copy.env = {"PATH=/usr/bin:/bin", "Q=" + quelpBinary(), "R=" + root.path};
  copy.closeInput = true;
  const RunResult copied = runProcess(copy);
  ASSERT_EQ(copied.exitCode, 0) << copied.err;

  struct Row {
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  };
  const Row rows[] = {
      {{"/-F", "/L"}, "QUELP.Error:Process information query failed(2)", 2},
      // Ignored by default: nothing to list, nothing to kill.
      {{"/L"}, "", 0},
      {{"1"}, "QUELP.Warning:Target process is not found(PID:    1).\n", 0},
  };
  for (const bool emptyProc : {false, true}) {
    if (emptyProc) {
      ASSERT_EQ(::mkdir((root.path + "/proc").c_str(), 0755), 0);
    }
    for (const Row& row : rows) {
      QuelpRun inRoot;
      inRoot.program = "/quelp";
      inRoot.wrapper = {"/usr/sbin/chroot", root.path};
      inRoot.args = row.args;
      const RunResult run = runQuelp(inRoot);
      EXPECT_EQ(run.out, "") << row.args.back() << (emptyProc ? " (empty /proc)" : "");
      EXPECT_EQ(run.err, row.err) << row.args.back() << (emptyProc ? " (empty /proc)" : "");
      EXPECT_EQ(run.exitCode, row.exitCode)
          << row.args.back() << (emptyProc ? " (empty /proc)" : "");
    }
  }
}

// Another file system mounted over /proc (a tmpfs), in a mount namespace of
// the test's own: a failed query, reported under /-F, never an empty table.
TEST(NoProc, FileSystemOverProcIsAFailedQuery) {
  if (sanitized)
    GTEST_SKIP() << "the AddressSanitizer runtime cannot start without /proc";
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: mounts a tmpfs over /proc in a mount namespace";
  struct Row {
    const char* args;
    std::string err;
    int exitCode;
  };
  const Row rows[] = {
      {"/-F /L", "QUELP.Error:Process information query failed(2)", 2},
      {"/-F 1", "QUELP.Error:Process information query failed(2)", 2},
      {"/L", "", 0},
  };
  for (const Row& row : rows) {
    const RunResult run =
        runQuelpShell(std::string("exec /usr/bin/unshare -m -p -f --propagation private /bin/sh -c "
                                  "'mount -t tmpfs none /proc && exec \"$Q\" ") +
                      row.args + "'");
    EXPECT_EQ(run.out, "") << row.args;
    EXPECT_EQ(run.err, row.err) << row.args;
    EXPECT_EQ(run.exitCode, row.exitCode) << row.args;
  }
}

} // namespace
