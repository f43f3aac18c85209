#include "os/host/code_page.h"

#include <clocale>
#include <langinfo.h>

namespace {

// The gap from 0xA0 to 0xDF holds single-byte characters such as half-width katakana, which must
// not claim the byte after them.
constexpr LeadByteRange shiftJisRanges[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr LeadByteRange fullHighRange[] = {{0x81, 0xFE}};

struct CharsetRow {
  std::string_view name; // upper case, without '-' and '_'
  std::uint32_t codePage;
  std::span<const LeadByteRange> leadRanges;
};

// The first row of a code page is the one findCodePage returns.
constexpr CharsetRow charsetRows[] = {
    {"SHIFTJIS", 932, shiftJisRanges},
    {"SJIS", 932, shiftJisRanges},
    {"CP932", 932, shiftJisRanges},
    {"WINDOWS31J", 932, shiftJisRanges},
    {"MSKANJI", 932, shiftJisRanges},
    {"GBK", 936, fullHighRange},
    {"CP936", 936, fullHighRange},
    // Two-byte GB18030 characters have the GBK lead bytes; the four-byte ones
    // read as two pairs of a lead byte and a digit, so no byte is misread.
    {"GB18030", 1392, fullHighRange},
    {"BIG5", 950, fullHighRange},
    {"CP950", 950, fullHighRange},
    {"BIG5HKSCS", 950, fullHighRange},
    {"UHC", 949, fullHighRange},
    {"CP949", 949, fullHighRange},
    {"IBM437", 437, {}},
    {"CP437", 437, {}},
    {"IBM850", 850, {}},
    {"CP850", 850, {}},
    {"IBM852", 852, {}},
    {"CP852", 852, {}},
    {"IBM857", 857, {}},
    {"CP857", 857, {}},
    {"IBM860", 860, {}},
    {"CP860", 860, {}},
    {"IBM861", 861, {}},
    {"CP861", 861, {}},
    {"IBM863", 863, {}},
    {"CP863", 863, {}},
    {"IBM865", 865, {}},
    {"CP865", 865, {}},
    {"UTF8", 1208, {}},
    {"ANSIX3.41968", asciiCodePage, {}},
    {"ASCII", asciiCodePage, {}},
    {"USASCII", asciiCodePage, {}},
    {"ISO88591", 819, {}},
    {"ISO885915", 923, {}},
    {"CP1252", 1252, {}},
    {"WINDOWS1252", 1252, {}},
};

// sameCharset: the spelling names the row, letter case, '-' and '_' ignored.
bool sameCharset(std::string_view rowName, std::string_view spelling) {
  // Counts the row's characters matched so far. Only the spelling is folded, so Shift_JIS meets
  // SHIFTJIS, but a row written in lower case would never match.
  std::size_t at = 0;
  for (char c : spelling) {
    if (c == '-' || c == '_')
      continue;
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (at == rowName.size() || rowName[at] != c)
      return false;
    ++at;
  }
  // A spelling that stops early is no match: CP93 reaches 4 of the 5 characters of CP932.
  return at == rowName.size();
}

} // namespace

CodePageInfo codePageOfCharset(std::string_view charset) {
  for (const CharsetRow& row : charsetRows)
    if (sameCharset(row.name, charset))
      return {row.codePage, row.leadRanges};
  return {asciiCodePage, {}};
}

std::optional<CodePageInfo> findCodePage(std::uint32_t codePage) {
  for (const CharsetRow& row : charsetRows)
    if (row.codePage == codePage)
      return CodePageInfo{row.codePage, row.leadRanges};
  return std::nullopt;
}

CodePageInfo currentCodePage(LocaleState& locale) {
  if (locale.deferred) {
    locale.deferred = false;
    std::setlocale(LC_CTYPE, "");
  }
  return codePageOfCharset(nl_langinfo(CODESET));
}

const CodePageInfo& codePageOf(CodePageOnDemand& charset) {
  if (!charset.info)
    charset.info = currentCodePage(*charset.locale);
  return *charset.info;
}
