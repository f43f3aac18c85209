// Runs a program as a test would from a shell: its own argv[0], an
// environment, bytes on standard input (or none: standard input closed),
// standard output and standard error captured apart.
#pragma once

#include <string>
#include <vector>

struct RunRequest {
  std::string program;           // path that is executed
  std::string argv0;             // argv[0] as the program sees it; program when empty
  std::vector<std::string> args; // argv[1..]
  std::vector<std::string> env;  // NAME=value entries; the whole environment
  std::string input;             // written to standard input, then it is closed
  bool closeInput = false;       // standard input closed from the start
  bool inputFromFile = false;    // input read from a regular file rather than a pipe
  int timeoutSeconds = 30;       // the program is killed after this
  std::string directory;         // its working directory; "" for the caller's
};

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1; // the exit status, or 128 + signal
  bool timedOut = false;
};

// runProcess: runs the request to its end.
RunResult runProcess(const RunRequest& request);

// writeFile, readFile: whole files; readFile gives "" for a missing file.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
