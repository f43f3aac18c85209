#include "os/host/path_notation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/utf8.h"

namespace {

// Bytes16: sixteen bytes compared at once (the compiler's vectors: SSE2 on
// x86-64, NEON on ARM); a comparison gives FF in each byte where it holds.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

bool anyByte(Bytes16 bytes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &bytes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

bool isControl(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

// blankUtf8: the C1 controls (U+0080 to U+009F, the terminal's CSI among
// them) and every byte that is no part of a valid character read '?', one
// '?' per byte.
void blankUtf8(std::span<char> text) {
  const std::string_view view(text.data(), text.size());
  for (std::size_t at = 0; at < view.size();) {
    const auto lead = static_cast<unsigned char>(view[at]);
    const std::size_t length = utf8Length(view, at);
    if (length == 1 && lead >= 0x80)
      text[at] = '?'; // no part of a valid character
    else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(view[at + 1]) <= 0x9F)
      text[at] = text[at + 1] = '?';
    at += length;
  }
}

// noCharacter: the byte is a control, or no character at all, in a
// single-byte set; IBM code pages and the double-byte sets have characters
// at 80 to 9F, and their rule is the C0 one alone.
bool noCharacter(unsigned char byte, std::uint32_t codePage) {
  switch (codePage) {
  case asciiCodePage:
    return byte >= 0x80;
  case iso8859Part1CodePage:
  case iso8859Part15CodePage:
    return byte >= 0x80 && byte <= 0x9F;
  case windows1252CodePage:
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
  default:
    return false;
  }
}

// blankByCharset: every byte the character set makes a control beyond C0,
// or no character, reads '?'.
void blankByCharset(std::span<char> text, const CodePageInfo& charset) {
  if (charset.codePage == utf8CodePage) {
    blankUtf8(text);
    return;
  }
  for (char& byte : text)
    if (noCharacter(static_cast<unsigned char>(byte), charset.codePage))
      byte = '?';
}

} // namespace

void toProgramNotation(std::span<char> path) {
  // No double-byte code page has '/' as a second byte, so bytes will do.
  for (char& byte : path)
    if (byte == '/')
      byte = '\\';
}

void toSafeText(std::span<char> text, const CodePageInfo& charset) {
  blankByCharset(text, charset);
  for (char& byte : text)
    if (isControl(byte))
      byte = '?';
}

bool toModulePathNotation(std::span<char> path) {
  if (path.size() < sizeof(Bytes16)) {
    bool printable = true;
    for (char& byte : path) {
      const auto value = static_cast<unsigned char>(byte);
      if (value == '/')
        byte = '\\';
      else if (value < 0x20 || value >= 0x7F)
        printable = false;
    }
    return printable;
  }
  // Sixteen bytes a step, the last step over the last sixteen (turning a
  // byte twice changes nothing): paths are long and nearly all printable
  // ASCII.
  Bytes16 notPrintable{};
  for (std::size_t at = 0;;) {
    Bytes16 bytes;
    std::memcpy(&bytes, path.data() + at, sizeof bytes);
    notPrintable |= (bytes < 0x20) | (bytes >= 0x7F);
    const Bytes16 slashes = bytes == '/';
    if (anyByte(slashes)) {
      bytes ^= slashes & static_cast<unsigned char>('/' ^ '\\');
      std::memcpy(path.data() + at, &bytes, sizeof bytes);
    }
    if (at + sizeof bytes == path.size())
      return !anyByte(notPrintable);
    at = std::min(at + sizeof bytes, path.size() - sizeof bytes);
  }
}

bool isPrintableAscii(std::string_view text) {
  for (const char byte : text)
    if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) >= 0x7F)
      return false;
  return true;
}

void toSafeModulePath(std::span<char> path, const CodePageInfo& charset) {
  if (!toModulePathNotation(path))
    toSafeText(path, charset);
}

void toSafeShortName(std::span<char> name, const CodePageInfo& charset) {
  // The sets blankByCharset changes have no lead bytes, so it splits no
  // double-byte character.
  blankByCharset(name, charset);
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
