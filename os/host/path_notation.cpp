#include "os/host/path_notation.h"

namespace {

bool isControl(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

} // namespace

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

void toSafeModulePath(std::span<char> path) {
  for (char& byte : path) {
    if (byte == '/')
      byte = '\\';
    else if (isControl(byte))
      byte = '?';
  }
}

void toSafeShortName(std::span<char> name, std::span<const LeadByteRange> leadRanges) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (isControl(name[at])) {
      name[at] = '?';
    } else if (isLeadByte(static_cast<unsigned char>(name[at]), leadRanges) &&
               at + 1 < name.size()) {
      ++at; // the second byte stays, unless it is a control byte
      if (isControl(name[at]))
        name[at] = '?';
    } else if (name[at] == '\\') {
      name[at] = '?';
    }
  }
}
