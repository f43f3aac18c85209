#include "os/host/path_notation.h"

namespace {

bool isControl(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

// blankC1Controls: under UTF-8, U+0080 to U+009F (C2 80 to C2 9F, the
// terminal's CSI among them) are controls too; both bytes read '?'.
void blankC1Controls(std::span<char> name, const CodePageInfo& charset) {
  if (charset.codePage != utf8CodePage)
    return;
  for (std::size_t at = 0; at + 1 < name.size(); ++at) {
    const auto second = static_cast<unsigned char>(name[at + 1]);
    if (static_cast<unsigned char>(name[at]) == 0xC2 && second >= 0x80 && second <= 0x9F) {
      name[at] = '?';
      name[++at] = '?';
    }
  }
}

} // namespace

void toProgramNotation(std::span<char> path) {
  // No double-byte code page has '/' as a second byte, so bytes will do.
  for (char& byte : path)
    if (byte == '/')
      byte = '\\';
}

void toSafeModulePath(std::span<char> path, const CodePageInfo& charset) {
  for (char& byte : path) {
    if (byte == '/')
      byte = '\\';
    else if (isControl(byte))
      byte = '?';
  }
  blankC1Controls(path, charset);
}

void toSafeShortName(std::span<char> name, const CodePageInfo& charset) {
  // UTF-8 has no lead-byte ranges, so the C1 pass cannot split a character.
  blankC1Controls(name, charset);
  const std::span<const LeadByteRange> leadRanges = charset.leadRanges;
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
