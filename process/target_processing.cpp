#include "process/target_processing.h"

#include <cstdio>
#include <cstring>

#include "driver/options.h"
#include "driver/run_main.h"
#include "match/module_pattern.h"
#include "os/os2.h"

std::int32_t userQuit = 0;

namespace {

constexpr std::size_t patternBufferSize = 260;

enum class Answer { Kill, Skip, Quit };

// patternHasExtension: the pattern ends in .COM or .EXE, ignoring ASCII case.
int endsInExecutableExtension(std::string_view pattern) {
  if (pattern.size() < 4)
    return 0;
  const std::string_view tail = pattern.substr(pattern.size() - 4);
  return equalsFolded(tail, ".COM") || equalsFolded(tail, ".EXE") ? 1 : 0;
}

// readAnswerChar: one character of standard input, or EOF. A CR LF pair
// counts as one line end, so that answers piped from a CR LF file do not
// each leave a line feed behind to be read as an empty answer.
int readAnswerChar() {
  const int c = std::getchar();
  if (c == '\r') {
    const int next = std::getchar();
    if (next != '\n' && next != EOF)
      std::ungetc(next, stdin);
  }
  return c;
}

// discardRestOfLine: reads up to and including the next line end.
void discardRestOfLine() {
  for (;;) {
    const int c = readAnswerChar();
    if (c == EOF || c == '\r' || c == '\n')
      return;
  }
}

// confirm: the dialogue for one entry; its answer decides kill, skip or quit.
Answer confirm(const ProcessEntry& entry) {
  std::fputs("Target: ", stdout);
  printProcessLine(1, entry.moduleName, entry.pid);
  for (;;) {
    std::fputs("\tAre you sure?(Y=yes,N=no,A=all,Q=quit) ", stdout);
    std::fflush(stdout);
    bool yes = false;
    bool no = false;
    const int c = readAnswerChar();
    if (c == EOF) {
      userQuit = 1;
    } else {
      switch (c & ~0x20) {
      case 'A':
        options.confirmMode = ConfirmNever;
        break;
      case 'N':
        no = true;
        break;
      case 'Q':
        userQuit = 1;
        break;
      case 'Y':
        yes = true;
        break;
      default:
        break;
      }
      if (c != '\r' && c != '\n')
        discardRestOfLine();
    }
    if (userQuit != 0)
      return Answer::Quit;
    if (no)
      return Answer::Skip;
    if (yes || options.confirmMode == ConfirmNever)
      return Answer::Kill;
    std::fputs("\x07", stdout);
    std::fflush(stdout);
  }
}

// printKillFailure: the report of a termination that failed with rc.
void printKillFailure(const ProcessEntry& entry, std::uint32_t rc) {
  std::fprintf(stderr, "%s.Error:Process termination failed(%d)", programName,
               static_cast<int>(rc));
  std::fputs(": ", stderr);
  printProcessLine(2, entry.moduleName, entry.pid);
}

// killEntry: kills the entry and reports it; 1 when it was killed.
int killEntry(const ProcessEntry& entry) {
  const std::uint32_t rc = killProcess(entry.pid);
  if (rc == NO_ERROR) {
    if (!options.quiet) {
      std::fputs("Killed: ", stdout);
      printProcessLine(1, entry.moduleName, entry.pid);
    }
    return 1;
  }
  printKillFailure(entry, rc);
  return 0;
}

// printNotFound: the warning for a target that selected nothing.
void printNotFound(std::int32_t pid, std::optional<std::string_view> pattern) {
  std::fprintf(stderr, "%s.Warning:Target process is not found(", programName);
  if (!pattern)
    std::fprintf(stderr, options.hexPids ? "PID:%04X" : "PID:%5d", pid);
  else
    std::fprintf(stderr, "MODULE:%.*s", static_cast<int>(pattern->size()), pattern->data());
  std::fputs(").\n", stderr);
}

} // namespace

void printProcessLine(int stream, const char* moduleName, std::int32_t pid) {
  std::FILE* out = stream == 1 ? stdout : stderr;
  std::fprintf(out, options.hexPids ? "%04X:%s\n" : "%5d:%s\n", pid, moduleName);
}

std::uint32_t killProcess(std::int32_t pid) {
  return DosKillProcess(DKP_PROCESS, static_cast<std::uint32_t>(pid));
}

int queryFullPath(const char* path, char* buffer, std::uint32_t size) {
  return DosQueryPathInfo(path, FIL_QUERYFULLNAME, buffer, size) == NO_ERROR ? 1 : 0;
}

std::int32_t processTarget(std::span<ProcessEntry> table, std::int32_t listFlag, std::int32_t pid,
                           std::optional<std::string_view> pattern) {
  char patternBuffer[patternBufferSize] = {};
  bool patternHasBackslash = false;
  int patternHasExtension = 0;
  // A pattern the buffer cannot hold selects nothing: cutting it short
  // would make it name other processes.
  bool patternTooLong = false;
  if (pattern) {
    if (pattern->size() >= patternBufferSize) {
      patternTooLong = true;
    } else {
      std::memcpy(patternBuffer, pattern->data(), pattern->size());
      patternHasBackslash =
          findLastChar(*pattern, backslashChar, leadByteTable) != std::string_view::npos;
      if (patternHasBackslash) {
        char fullPath[patternBufferSize] = {};
        if (queryFullPath(patternBuffer, fullPath, sizeof fullPath)) {
          fullPath[sizeof fullPath - 1] = '\0';
          std::memcpy(patternBuffer, fullPath, sizeof patternBuffer);
        }
      }
      patternHasExtension = endsInExecutableExtension(patternBuffer);
    }
  }
  const std::string_view preparedPattern(patternBuffer);

  std::int32_t result = 0;
  int selected = 0;
  for (ProcessEntry& entry : patternTooLong ? std::span<ProcessEntry>() : table) {
    int hadWildcard = 0;
    std::string_view subject(entry.moduleName);
    if (!patternHasBackslash) {
      if (const std::size_t slash = findLastChar(subject, backslashChar, leadByteTable);
          slash != std::string_view::npos)
        subject.remove_prefix(slash + 1);
    }
    if (pid != 0 && pid != entry.pid)
      continue;
    if (pattern && matchModuleName(preparedPattern, subject, patternHasExtension, hadWildcard,
                                   leadByteTable) != 0)
      continue;
    if (listFlag != 0) {
      if (entry.marked)
        continue;
      entry.marked = 1;
      ++selected;
      if (!options.quiet)
        printProcessLine(1, entry.moduleName, entry.pid);
      result = entry.pid;
      continue;
    }
    if (pid == 0 && !pattern)
      continue;
    if (entry.marked)
      continue;
    entry.marked = 1;
    ++selected;
    // Held before it is shown, so that what the prompt names is what the
    // kill reaches: a process that is gone, or whose id now names another
    // module, is reported as a failed termination and never asked about.
    if (const std::uint32_t rc =
            PortHoldProcess(static_cast<std::uint32_t>(entry.pid), entry.moduleName);
        rc != NO_ERROR) {
      printKillFailure(entry, rc);
      continue;
    }
    if (options.confirmMode == ConfirmAlways ||
        (options.confirmMode == ConfirmWildcard && hadWildcard == 1)) {
      const Answer answer = confirm(entry);
      if (answer != Answer::Kill)
        PortReleaseProcess();
      if (answer == Answer::Quit)
        return result;
      if (answer == Answer::Skip)
        continue;
    }
    if (killEntry(entry))
      result = entry.pid;
  }

  if (selected == 0 && (pid != 0 || pattern) && !options.quiet)
    printNotFound(pid, !pattern || patternTooLong ? pattern : preparedPattern);
  return result;
}
