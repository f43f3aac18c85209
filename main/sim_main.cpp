// quelp-sim: quelp against the simulated OS/2 system of the fixture file
// named by QUELP_SIM_FIXTURE. A fixture that cannot be had ends the run with
// 125 before the program starts, so that a test never mistakes a broken
// fixture for the program's own answer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "base/failure.h"
#include "driver/run_main.h"
#include "os/os2.h"
#include "os/sim/sim_system.h"

namespace {

constexpr int fixtureFailure = 125;

// readWholeFile: Ok with the file's bytes in content; Failed with errno's
// text in error when it cannot be read.
Result readWholeFile(const char* path, std::string& content, std::string& error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) {
    error = std::strerror(errno);
    return Result::Failed;
  }
  char block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
    content.append(block, got);
  if (std::ferror(file.get())) {
    error = std::strerror(errno);
    return Result::Failed;
  }
  return Result::Ok;
}

} // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("QUELP_SIM_FIXTURE");
  if (path == nullptr || *path == '\0') {
    std::fprintf(stderr, "quelp-sim: QUELP_SIM_FIXTURE names no fixture file\n");
    return fixtureFailure;
  }
  std::string content, error;
  if (readWholeFile(path, content, error) != Result::Ok) {
    std::fprintf(stderr, "quelp-sim: %s: cannot read the fixture: %s\n", path, error.c_str());
    return fixtureFailure;
  }
  if (loadSimFixture(content, error) != Result::Ok) {
    std::fprintf(stderr, "quelp-sim: %s: %s\n", path, error.c_str());
    return fixtureFailure;
  }
  // The simulated command line keeps the OS/2 rule for '-' arguments (each
  // is a target), so a fixture asks for the wait the host's --wait and --kill-after ask for.
  RunState run;
  const SimSystem& system = simSystem();
  run.wait.waitForEnd = system.waitForEnd;
  run.wait.waitLimit = system.waitLimit;
  run.wait.killAfter = system.killAfter;
  // The fixture's signal was checked at the load.
  if (!system.signal.empty())
    static_cast<void>(PortQuerySignal(system.signal.c_str(), &run.signal.number, run.signal.name));
  run.signal.requireHandler = system.requireHandler;
  run.showArguments = system.showArguments;
  return runMain(run, argc, argv, environ);
}
