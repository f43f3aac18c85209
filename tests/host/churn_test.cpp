// quelp /L and /L+ while processes come and go: a background thread keeps
// starting and reaping short-lived copies of sleep under a name of this
// test's own. Every run must end normally and in time, print only
// well-formed lines, and list no process of that name that the thread did
// not start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_support.h"
#include "tests/support/pid_namespace.h"
#include "tests/support/quelp_run.h"
#include "tests/support/test_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Churn: the background thread and the ids it gave out.
class Churn {
public:
  explicit Churn(const std::string& program) : program_(program) {
    name_ = baseName(program);
    thread_ = std::thread([this] { run(); });
  }
  ~Churn() { stop(); }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;

  void stop() {
    if (!thread_.joinable())
      return;
    stopping_ = true;
    thread_.join();
  }

  std::set<pid_t> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

private:
  void run() {
    // Everything the child needs is made before fork: other threads may hold
    // the allocator's lock at that moment.
    const char* argv[] = {name_.c_str(), "0.01", nullptr};
    std::vector<pid_t> running;
    while (!stopping_) {
      if (running.size() < 4) {
        const pid_t pid = fork();
        if (pid == 0) {
          execv(program_.c_str(), const_cast<char* const*>(argv));
          _exit(127);
        }
        if (pid > 0) {
          std::lock_guard lock(mutex_);
          started_.insert(pid);
          running.push_back(pid);
        }
      }
      for (auto it = running.begin(); it != running.end();) {
        // Every third one is ended early rather than left to its sleep.
        if (*it % 3 == 0)
          kill(*it, SIGKILL);
        it = waitpid(*it, nullptr, WNOHANG) == *it ? running.erase(it) : it + 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const pid_t pid : running)
      endChild(pid);
  }

  std::string program_, name_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::set<pid_t> started_;
};

// ListedProcess: one process line of a listing.
struct ListedProcess {
  pid_t pid;
  std::string module;
};

// parseProcessLine: the process line that starts at column `at` ("%5d:"
// and the module); false when the text there is not one.
bool parseProcessLine(const std::string& line, std::size_t at, ListedProcess& listed) {
  const std::size_t colon = line.find(':', at);
  if (colon == std::string::npos || colon - at < 5)
    return false;
  const std::size_t digits = line.find_first_not_of(' ', at);
  if (digits >= colon || (colon - at > 5 && digits != at))
    return false;
  for (std::size_t i = digits; i < colon; ++i)
    if (line[i] < '0' || line[i] > '9')
      return false;
  listed.pid = std::atoi(line.c_str() + digits);
  listed.module = line.substr(colon + 1);
  return listed.pid > 0;
}

// treeLineColumn: where the process line of a /L+ line starts: behind a
// prefix of the ASCII glyphs, two columns a level, whose last four bytes are
// a connector; npos when the line is not drawn that way.
std::size_t treeLineColumn(const std::string& line) {
  const std::size_t colon = line.find(':');
  const std::size_t digits = line.find_first_of("0123456789");
  if (colon == std::string::npos || digits == std::string::npos || digits > colon)
    return std::string::npos;
  const std::size_t width = std::max<std::size_t>(5, colon - digits);
  if (colon < width + 4)
    return std::string::npos;
  const std::size_t column = colon - width;
  if (column % 2 != 0 || line.find_first_not_of("+-| ", 0) < column)
    return std::string::npos;
  const std::string connector = line.substr(column - 4, 4);
  return connector == "+---" || connector == "+-+-" ? column : std::string::npos;
}

TEST(Churn, ListingsStayWellFormed) {
  RUN_ALONE_IN_PID_NAMESPACE();
  const TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string copy = sleepCopy(directory.path);
  ASSERT_NE(copy, "") << std::strerror(errno);
  // Also the kernel's short name, which a process shows while its
  // executable link cannot be read (a zombie waiting to be reaped).
  const std::string name = baseName(copy);
  const std::string module = programNotation(copy);

  struct Listing {
    bool tree;
    RunResult run;
  };
  std::vector<Listing> listings;
  {
    Churn churn(copy);
    // Four seconds of listings, and at least ten however slow the machine
    // is (a loaded one, a sanitizer build): the count is what the test needs.
    const auto start = Clock::now();
    const auto enough = [&] {
      const auto now = Clock::now();
      return (listings.size() >= 10 && now >= start + std::chrono::seconds(4)) ||
             now >= start + std::chrono::seconds(120);
    };
    for (int round = 0; round < 100 && !enough(); ++round) {
      for (const bool tree : {false, true}) {
        QuelpRun run;
        run.args = {tree ? "/L+" : "/L"};
        run.timeoutSeconds = 10;
        listings.push_back({tree, runQuelp(run)});
      }
    }
    churn.stop();
    const std::set<pid_t> started = churn.started();
    EXPECT_GE(started.size(), 20u) << "the churn hardly ran";
    EXPECT_GE(listings.size(), 10u) << "too few listings in the time given";

    std::size_t churnLines = 0;
    for (const Listing& listing : listings) {
      const char* kind = listing.tree ? "/L+" : "/L";
      ASSERT_FALSE(listing.run.timedOut) << kind << " hung";
      ASSERT_EQ(listing.run.exitCode, 0) << kind << ": " << listing.run.err;
      ASSERT_EQ(listing.run.err, "") << kind;
      ASSERT_FALSE(listing.run.out.empty()) << kind;
      ASSERT_EQ(listing.run.out.back(), '\n') << kind;
      std::istringstream lines(listing.run.out);
      std::set<pid_t> seen;
      for (std::string line; std::getline(lines, line);) {
        // Only the churn's own lines are the test's to judge: whatever else
        // runs on a shared machine may have any name.
        if (line.find(name) == std::string::npos)
          continue;
        const std::size_t column = listing.tree ? treeLineColumn(line) : 0;
        ListedProcess listed{};
        ASSERT_TRUE(column != std::string::npos && parseProcessLine(line, column, listed))
            << kind << " line '" << line << "'";
        EXPECT_TRUE(seen.insert(listed.pid).second) << kind << " lists " << listed.pid << " twice";
        if (listed.module == module || listed.module == name) {
          ++churnLines;
          EXPECT_EQ(started.count(listed.pid), 1u)
              << kind << " lists " << listed.pid << " as " << listed.module
              << ", an id the churn never had";
        }
      }
    }
    EXPECT_GT(churnLines, 0u) << "no listing caught a churning process";
  }
}

} // namespace
