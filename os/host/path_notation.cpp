#include "os/host/path_notation.h"

void toProgramNotation(std::span<char> path) {
  // No double-byte code page has '/' as a second byte, so bytes will do.
  for (char& byte : path)
    if (byte == '/')
      byte = '\\';
}

void toHostNotation(std::span<char> path, std::span<const LeadByteRange> leadRanges) {
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (isLeadByte(static_cast<unsigned char>(path[at]), leadRanges))
      ++at; // the second byte, 0x5C in many Shift-JIS characters, is no separator
    else if (path[at] == '\\')
      path[at] = '/';
  }
}
