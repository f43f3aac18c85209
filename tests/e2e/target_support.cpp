/*
 * Copies an invocation into a SimRun under the fixed simArgv0, runs it through runSim and repacks
 * the result as a SimOutcome.
 */
#include "e2e/target_support.h"

#include "e2e/sim_run.h"

SimOutcome invokeSim(const SimInvocation& invocation) {
  SimRun run;
  run.fixture = invocation.fixture;
  run.args = invocation.args;
  run.argv0 = simArgv0;
  run.input = invocation.input;
  run.closeInput = invocation.closeInput;
  run.inputFromFile = invocation.inputFromFile;
  const SimRunResult result = runSim(run);
  return {result.out, result.err, result.exitCode, result.killLog};
}
