#include "process/process_line.h"

#include <charconv>
#include <cstring>

void printProcessLine(std::FILE* stream, bool hexPids, const char* moduleName, std::int32_t pid) {
  if (hexPids) {
    std::fprintf(stream, "%04X:%s\n", pid, moduleName);
    return;
  }
  // "%5d:%s\n" put together by hand: a listing prints one line a process,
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
  std::fputc('\n', stream);
}
