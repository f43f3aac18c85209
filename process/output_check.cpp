#include "process/output_check.h"

#include <cerrno>

#include "os/output_error.h"

Result flushOutput(RunState& run) {
  errno = 0;
  if (std::fflush(run.out) != 0 && run.outputError == NO_ERROR)
    run.outputError = outputErrorCode(errno);
  return outputFailed(run) ? Result::Failed : Result::Ok;
}

bool outputFailed(RunState& run) {
  // A failed write inside the C library leaves the stream's error flag. A
  // flush that has something to write learns the code again; glibc may have
  // dropped the buffer, and then the failure is a plain write fault.
  if (run.outputError == NO_ERROR && std::ferror(run.out) != 0) {
    errno = 0;
    std::fflush(run.out);
    run.outputError = errno != 0 ? outputErrorCode(errno) : ERROR_WRITE_FAULT;
  }
  return run.outputError != NO_ERROR;
}

void beginDiagnostic(RunState& run) {
  // A failure stays in run.outputError, which ends the run.
  static_cast<void>(flushOutput(run));
}
