// DosQueryPathInfo with FIL_QUERYFULLNAME: a path in program notation made
// absolute, free of '.' and '..', its directory part with the symbolic links
// resolved, its file-name part as typed.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "os/full_path.h"
#include "os/host/code_page.h"
#include "os/host/host_errors.h"
#include "os/host/path_notation.h"
#include "os/os2.h"

namespace {

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, FreeDeleter>;

// withoutDotComponents: an absolute path without empty, '.' and '..'
// components, '..' stopping at the root; a trailing '/' stays.
std::string withoutDotComponents(std::string_view path) {
  std::vector<std::string_view> components;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view component = path.substr(at, end - at);
    if (component == "..") {
      if (!components.empty())
        components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    at = end + 1;
  }
  std::string result;
  for (const std::string_view component : components) {
    result += '/';
    result += component;
  }
  if (result.empty() || path.back() == '/')
    result += '/';
  return result;
}

} // namespace

APIRET DosQueryPathInfo(const char* path, std::uint32_t infoLevel, void* buffer,
                        std::uint32_t size) {
  if (const APIRET rc = checkFullPathQuery(path, infoLevel, buffer); rc != NO_ERROR)
    return rc;
  std::string typed = path;
  toHostNotation(typed, currentCodePage().leadRanges);

  std::string absolute;
  if (typed[0] != '/') {
    const MallocText cwd{::getcwd(nullptr, 0)};
    if (!cwd)
      return apiretFromErrno(errno);
    absolute = cwd.get();
    absolute += '/';
  }
  absolute += typed;
  const std::string lexical = withoutDotComponents(absolute);

  // The directory part is resolved where it exists; the file-name part may
  // be a pattern, or a link whose own name is what is meant.
  const std::size_t slash = lexical.rfind('/');
  const std::string directory = slash == 0 ? "/" : lexical.substr(0, slash);
  std::string result = directory;
  if (const MallocText resolved{::realpath(directory.c_str(), nullptr)})
    result = resolved.get();
  if (result.back() != '/')
    result += '/';
  result.append(lexical, slash + 1);
  toProgramNotation(result);
  return copyFullPath(result, buffer, size);
}
