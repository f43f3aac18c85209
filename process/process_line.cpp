#include "process/process_line.h"

#include <charconv>
#include <cstring>

#include "os/os2.h"

void printProcessLine(std::FILE* stream, bool hexPids, const char* moduleName, std::int32_t pid,
                      const char* arguments) {
  if (hexPids) {
    std::fprintf(stream, "%04X:%s%s\n", pid, moduleName, arguments);
    return;
  }
  // "%5d:%s%s\n" put together by hand: a listing prints one line a process,
  // and reading the format would cost more than the rest of the line.
  constexpr std::size_t width = 5;
  char digits[16];
  const std::size_t length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, pid).ptr - digits);
  char line[sizeof digits + width + 1];
  const std::size_t pad = length < width ? width - length : 0;
  std::memset(line, ' ', pad);
  std::memcpy(line + pad, digits, length);
  line[pad + length] = ':';
  std::fwrite(line, 1, pad + length + 1, stream);
  std::fputs(moduleName, stream);
  if (arguments[0] != '\0')
    std::fputs(arguments, stream);
  std::fputc('\n', stream);
}

void readShownArguments(bool showArguments, std::int32_t pid, ShownArguments& shown) {
  shown.text[0] = '\0';
  if (showArguments)
    static_cast<void>(
        PortQueryArguments(static_cast<std::uint32_t>(pid), shown.text, sizeof shown.text));
}
