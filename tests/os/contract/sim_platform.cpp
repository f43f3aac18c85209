// The contract suite's adaptor on the simulated system: the scenario as
// fixture text, loaded before the calls; events are process options.
#include <algorithm>
#include <string>

#include "os/sim/sim_system.h"
#include "tests/os/contract/platform.h"

namespace {

// The caller is process 1; "thread" is its second thread, 2, and "next"
// the process 3 of the caller's program.
constexpr std::uint32_t caller = 1;
constexpr std::uint32_t thread = 2;
constexpr std::uint32_t next = 3;
constexpr const char* callerModule = "C:\\TEST\\RUNNER.EXE";

// Nothing runs here: setUp() turns the scenario into one text, and killed() and signalOf() read
// the outcome back by searching the simulator's kill log for the ids pidOf() gives.
struct SimPlatform : Platform {
  std::string setUp(const Scenario& scenario) override {
    // Set before any process line is built, since pidOf() derives each id from the position in
    // this list.
    names = scenario.processes;
    std::string fixture = "cwd C:\\WORK\\SUB\n";
    switch (scenario.codePage) {
    case CodePage::Ascii:
      fixture += "codepage 367\n";
      break;
    case CodePage::Utf8:
      fixture += "codepage 1208\n";
      break;
    case CodePage::ShiftJis:
      fixture += "codepage 932\ndbcs 81-9F E0-FC\n";
      break;
    }
    // Thread 2 gets no line of its own, so the fixture lists no process between 1 and 3.
    fixture += "process 1 0 self " + std::string(callerModule) + "\n";
    if (scenario.threadBelowNext)
      fixture += "process 3 1 " + std::string(callerModule) + "\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      fixture += "process " + std::to_string(pidOf(names[i])) + " 1";
      for (const ScheduledEvent& event : scenario.events) {
        if (event.process != names[i])
          continue;
        const bool end = event.event == Event::End;
        if (event.afterHold)
          fixture += end ? " ends-when-held" : " replaced-when-held";
        else
          fixture += end ? " ended" : " replaced";
        // Old and new process share one id in the log, so killed() needs this list to tell which
        // name to report.
        if (!end)
          reused.push_back(names[i]);
      }
      if (std::find(scenario.ignoringTerm.begin(), scenario.ignoringTerm.end(), names[i]) !=
          scenario.ignoringTerm.end())
        fixture += " ignores-term";
      fixture += " args=300 C:\\APPS\\" + names[i] + ".EXE\n";
    }
    std::string error;
    return loadSimFixture(fixture, error) == Result::Ok ? "" : error;
  }
  std::uint32_t pidOf(const std::string& process) override {
    if (process == "thread")
      return thread;
    if (process == "next")
      return next;
    const auto at = std::find(names.begin(), names.end(), process);
    // Ids follow the scenario's order: the first process is 100, the second 101. A name not in the
    // list gives 0, and so does a "+new" name from killed().
    return at == names.end() ? 0 : static_cast<std::uint32_t>(100 + (at - names.begin()));
  }
  std::uint32_t callerPid() override { return caller; }
  std::string happen(const ScheduledEvent&) override { return ""; } // in the fixture already
  std::vector<std::string> killed() override {
    std::vector<std::string> result;
    for (const std::string& name : names)
      if (simKillLog().find("DosKillProcess 1 " + std::to_string(pidOf(name)) + " 0\n") !=
          std::string::npos)
        result.push_back(std::count(reused.begin(), reused.end(), name) != 0 ? name + "+new"
                                                                             : name);
    std::sort(result.begin(), result.end());
    return result;
  }
  std::string signalOf(const std::string& process) override {
    // No newline here, unlike in killed(), so a line with a signal name after the 0 is found too.
    const std::string line = "DosKillProcess 1 " + std::to_string(pidOf(process)) + " 0";
    const std::string_view log = simKillLog();
    const std::size_t at = log.find(line);
    if (at == std::string_view::npos)
      return "";
    // What follows the 0 up to the line's end: for "DosKillProcess 1 100 0 SIGHUP" the prefix is
    // 22 characters and the newline is at 29, which leaves the 7 of " SIGHUP".
    const std::string_view rest =
        log.substr(at + line.size(), log.find('\n', at) - at - line.size());
    // Dropping 4 characters removes the space and "SIG", giving "HUP"; a line that ends at the 0
    // stands for TERM.
    return rest.empty() ? "TERM" : std::string(rest.substr(4)); // " SIGHUP"
  }
  std::string currentDirectory() override { return "C:\\WORK\\SUB"; }
  std::string parentDirectory() override { return "C:\\WORK"; }
  std::string root() override { return "C:"; }
  std::vector<std::string> names;
  // Processes whose id went to a new one: a kill that ends it ends the new one.
  std::vector<std::string> reused;
};

} // namespace

std::unique_ptr<Platform> makePlatform() {
  return std::make_unique<SimPlatform>();
}
