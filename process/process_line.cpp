/*
 * Formats one process without flushing the stream.
 */
#include "process/process_line.h"

// Widths are minimums: pid 70000 prints whole, as 11170 in hex.
void printProcessLine(std::FILE* stream, bool hexPids, const char* moduleName, std::int32_t pid) {
  std::fprintf(stream, hexPids ? "%04X:%s\n" : "%5d:%s\n", pid, moduleName);
}
