// The process line: the one-line form in which every process is shown, by
// target processing and by the tree view.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// ShownArguments: the arguments a process line shows under --args, as the
// platform gives them (each after a blank), cut to fit.
// Not zeroed: a listing makes one for every line, and readShownArguments,
// which every line calls first, ends the text it writes.
struct ShownArguments {
  char text[4096];
};

// printProcessLine: "%5d:%s%s\n", or "%04X:%s%s\n" with hexPids, to stream:
// the id, the module name and the arguments (none by default).
void printProcessLine(std::FILE* stream, bool hexPids, const char* moduleName, std::int32_t pid,
                      const char* arguments = "");

// readShownArguments: with showArguments, the arguments of the snapshot's
// process of that id into shown, read now; else, or where they cannot be
// read, none. Nothing is asked of the platform without showArguments.
void readShownArguments(bool showArguments, std::int32_t pid, ShownArguments& shown);
