#include "os/host/path_notation.h"

namespace {

bool isControl(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

// utf8Length: the bytes of the valid UTF-8 character at the start of text
// (no overlong form, no surrogate, nothing above U+10FFFF), or 0.
std::size_t utf8Length(std::span<const char> text, char32_t& code) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t low = 0; // the least code point of that length
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    low = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    low = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    low = 0x10000;
  } else {
    return 0; // a continuation byte, or a lead byte no character has
  }
  if (text.size() < length)
    return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if ((byte(at) & 0xC0) != 0x80)
      return 0;
    code = code << 6 | (byte(at) & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// blankUtf8: the C1 controls (U+0080 to U+009F, the terminal's CSI among
// them) and every byte that is no part of a valid character read '?', one
// '?' per byte.
void blankUtf8(std::span<char> text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = utf8Length(text.subspan(at), code);
    if (length == 0) {
      text[at++] = '?';
      continue;
    }
    if (code >= 0x80 && code <= 0x9F)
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

void toSafeModulePath(std::span<char> path, const CodePageInfo& charset) {
  // Printable ASCII is safe in every character set, and most paths are
  // nothing else: one pass turns their separators and finds out.
  bool printableAscii = true;
  for (char& byte : path) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '/')
      byte = '\\';
    else if (value < 0x20 || value >= 0x7F)
      printableAscii = false;
  }
  if (!printableAscii)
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
