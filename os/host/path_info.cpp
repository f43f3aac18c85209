// DosQueryPathInfo with FIL_QUERYFULLNAME: a path in program notation made
// absolute, free of '.' and '..', its directory part with the symbolic links
// resolved, its file-name part as typed. Every step works in fixed room.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "os/full_path.h"
#include "os/host/code_page.h"
#include "os/host/host_errors.h"
#include "os/host/path_notation.h"
#include "os/host/port_state.h"
#include "os/os2.h"

namespace {

// lexicalRoom: the path before its links are resolved. A directory part of
// PATH_MAX bytes or more is none the system resolves, and a file-name part
// of CCHMAXPATH bytes or more makes no result, so a longer one fails.
constexpr std::size_t lexicalRoom = PATH_MAX + CCHMAXPATH;

// appendText: text after out's first length bytes; false when it does not fit.
bool appendText(std::span<char> out, std::size_t& length, std::string_view text) {
  if (text.size() > out.size() - length)
    return false;
  if (!text.empty()) // an empty file-name part may have no data at all
    std::memcpy(out.data() + length, text.data(), text.size());
  length += text.size();
  return true;
}

// resolvedDirectory: the directory with its links resolved, in resolved;
// the directory as it stands where it cannot be resolved (it may not
// exist), and ERROR_NOT_ENOUGH_MEMORY where the system ran short.
APIRET resolvedDirectory(std::string_view directory, char (&resolved)[PATH_MAX],
                         std::string_view& result) {
  result = directory;
  char named[PATH_MAX];
  if (directory.size() >= sizeof named)
    return NO_ERROR;
  std::memcpy(named, directory.data(), directory.size());
  named[directory.size()] = '\0';
  if (::realpath(named, resolved) != nullptr)
    result = resolved;
  else if (errno == ENOMEM)
    return ERROR_NOT_ENOUGH_MEMORY;
  return NO_ERROR;
}

} // namespace

APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size) noexcept {
  if (const APIRET rc = checkFullPathQuery(path, infoLevel, buffer); rc != NO_ERROR)
    return rc;
  const std::string_view typed{path};
  const PathSyntax typedSyntax{currentCodePage(portState().locale).leadRanges, true, true};
  char lexical[lexicalRoom];
  std::uint16_t starts[lexicalRoom / 2 + 1];
  PathStack stack{lexical, starts, '/'};
  startPath(stack, "/");
  if (typed[0] != '/' && typed[0] != '\\') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
      // A current directory longer than the system's own limit.
      return errno == ERANGE ? ERROR_FILENAME_EXCED_RANGE : apiretFromErrno(errno);
    // A Linux path: a backslash in it is part of a name.
    addPath(stack, cwd, PathSyntax{{}, true, false});
  }
  addPath(stack, typed, typedSyntax);
  if (stack.unstored > 0)
    return ERROR_FILENAME_EXCED_RANGE;

  // The directory part is resolved where it exists; the file-name part may
  // be a pattern, or a link whose own name is what is meant.
  std::string_view directory{lexical, stack.length};
  std::string_view fileName;
  if (!stack.endsInSeparator && stack.count > 0) {
    // The first component follows the root; each later one its separator.
    const std::size_t start = stack.starts[stack.count - 1];
    const std::size_t name = stack.count == 1 ? start : start + 1;
    directory = {lexical, stack.count == 1 ? 1 : start};
    fileName = {lexical + name, stack.length - name};
  }
  char resolved[PATH_MAX];
  std::string_view base;
  if (const APIRET rc = resolvedDirectory(directory, resolved, base); rc != NO_ERROR)
    return rc;
  char result[CCHMAXPATH];
  std::size_t length = 0;
  if (!appendText(result, length, base) ||
      (base.back() != '/' && !appendText(result, length, "/")) ||
      !appendText(result, length, fileName))
    return ERROR_FILENAME_EXCED_RANGE;
  toProgramNotation({result, length});
  return copyFullPath({result, length}, buffer, size);
}

void PortMakeSafeText(char* text, std::uint32_t length) noexcept {
  // Printable ASCII is safe under every code page, which is then not asked for.
  if (text != nullptr && !isPrintableAscii({text, length}))
    toSafeText({text, length}, currentCodePage(portState().locale));
}
