// The process line: the one-line form in which every process is shown, by
// target processing and by the tree view.
#pragma once

#include <cstdint>
#include <cstdio>

// printProcessLine: "%5d:%s\n", or "%04X:%s\n" with hexPids, to stream.
void printProcessLine(std::FILE* stream, bool hexPids, const char* moduleName, std::int32_t pid);
