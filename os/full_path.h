// The parts of DosQueryPathInfo with FIL_QUERYFULLNAME that both platforms
// share: which calls are refused before a path is qualified, the '.' and
// '..' components taken out in fixed room, and how the qualified path
// reaches the caller's buffer. Nothing here allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "os/lead_bytes.h"
#include "os/os2.h"

// checkFullPathQuery: ERROR_INVALID_PARAMETER for another level or a null
// argument, ERROR_PATH_NOT_FOUND for an empty path, else NO_ERROR.
APIRET checkFullPathQuery(const char* path, std::uint32_t infoLevel, const void* buffer);

// PathStack: a path being qualified, in room the caller gives: a root that
// stays (X:\ or /), then components joined by separator. A component that
// does not fit is counted instead of stored, and so is every one after it
// until '..' takes them off again: a path left with such a count is longer
// than the room.
struct PathStack {
  std::span<char> text;            // the room; the path is its first length bytes
  std::span<std::uint16_t> starts; // where each stored component's separator stands
  char separator = '\\';           // what joins two components
  std::size_t length = 0;          // bytes of text in use
  std::size_t count = 0;           // components stored
  std::size_t unstored = 0;        // components that did not fit, and those after them
  bool endsInSeparator = false;    // the path last added ended in a separator
};

// PathSyntax: how a path that is added reads.
struct PathSyntax {
  std::span<const LeadByteRange> leadRanges; // a '\' that ends a double-byte character is none
  bool slashSeparates = false;               // '/' separates (the host's Linux paths)
  bool backslashSeparates = true;            // '\' separates (program notation)
};

// startPath: the stack empty but for its root; false when the root does not
// fit (text then unused). text holds at most 65535 bytes, starts
// text.size() / 2 + 1 entries.
bool startPath(PathStack& stack, std::string_view root);

// addPath: the components of path pushed in order; empty and '.' ones
// dropped, '..' taking off the one before (never the root).
void addPath(PathStack& stack, std::string_view path, const PathSyntax& syntax);

// finishPath: the whole path, a trailing separator kept when the path last
// added ended in one and a component stands; ERROR_FILENAME_EXCED_RANGE when
// it is longer than the room.
APIRET finishPath(PathStack& stack, std::string_view& path);

// copyFullPath: the qualified path, NUL-terminated, into buffer.
// ERROR_FILENAME_EXCED_RANGE for a path of CCHMAXPATH bytes or more,
// ERROR_BUFFER_OVERFLOW when it and its terminator do not fit size (the
// buffer untouched either way), else NO_ERROR.
APIRET copyFullPath(std::string_view fullPath, void* buffer, std::uint32_t size);
