/*
 * Builds the message and log lines that table rows expect; killed adds no newline, so the process
 * line passed in brings its own.
 */
#include "tests/support/e2e_rows.h"

std::string unrecognized(const std::string& token) {
  return "QUELP.Error:Unrecognized option. " + token + "\n";
}

std::string notFound(const std::string& what) {
  return "QUELP.Warning:Target process is not found(" + what + ").\n";
}

std::string killed(const std::string& line) {
  return "Killed: " + line;
}

std::string killLog(unsigned pid, unsigned rc) {
  return "DosKillProcess 1 " + std::to_string(pid) + " " + std::to_string(rc) + "\n";
}
