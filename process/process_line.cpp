#include "process/process_line.h"

#include "os/os2.h"

void printProcessLine(std::FILE* stream, bool hexPids, const char* moduleName, std::int32_t pid,
                      const char* arguments) {
  std::fprintf(stream, hexPids ? "%04X:%s%s\n" : "%5d:%s%s\n", pid, moduleName, arguments);
}

void readShownArguments(bool showArguments, std::int32_t pid, ShownArguments& shown) {
  shown.text[0] = '\0';
  if (showArguments)
    static_cast<void>(
        PortQueryArguments(static_cast<std::uint32_t>(pid), shown.text, sizeof shown.text));
}
