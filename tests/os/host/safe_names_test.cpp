// Module names made safe to print: one process is one line, and no name
// forges a line, a terminal sequence or a path, under any code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "os/host/code_page.h"
#include "os/host/path_notation.h"
#include "os/host/process_read.h"

namespace {

constexpr LeadByteRange shiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
const CodePageInfo utf8{utf8CodePage, {}};
const CodePageInfo latin{850, {}};
const CodePageInfo ascii{asciiCodePage, {}};
const CodePageInfo latin1{iso8859Part1CodePage, {}};
const CodePageInfo latin9{iso8859Part15CodePage, {}};
const CodePageInfo windows{windows1252CodePage, {}};
const CodePageInfo sjis{932, shiftJis};

struct Row {
  const char* name;
  std::string in;
  const CodePageInfo* charset;
  std::string path;  // as a module path
  std::string brief; // as a short name
};

TEST(SafeNamesTest, ControlsReadAsQuestionMarks) {
  const Row rows[] = {
      {"separators", "/usr/bin\\x", &utf8, "\\usr\\bin\\x", "/usr/bin?x"},
      {"C0 and DEL", "a\nb\x1b[2J\x7f", &utf8, "a?b?[2J?", "a?b?[2J?"},
      {"a control after separators", "/a/b\x1f", &ascii, "\\a\\b?", "/a/b?"},
      // U+009B is the terminal's CSI, U+0085 a line end to some readers.
      {"C1 under UTF-8",
       "a\xc2\x9b"
       "2Jb\xc2\x85",
       &utf8, "a??2Jb??", "a??2Jb??"},
      {"C1 bounds", "\xc2\x80\xc2\x9f\xc2\xa0", &utf8, "????\xc2\xa0", "????\xc2\xa0"},
      {"letters are no controls", "\xc3\xa9t\xc3\xa9", &utf8, "\xc3\xa9t\xc3\xa9",
       "\xc3\xa9t\xc3\xa9"},
      // Each byte that is no part of a valid UTF-8 character reads one '?'.
      {"stray continuation",
       "a\x9b\x80"
       "b",
       &utf8, "a??b", "a??b"},
      {"lead byte at the end", "a\xc2", &utf8, "a?", "a?"},
      {"lead byte before a non-continuation", "\xc2\x7f\xe2\x94z", &utf8, "????z", "????z"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", &utf8, "?????????", "?????????"},
      {"surrogate", "\xed\xa0\x80", &utf8, "???", "???"},
      {"above U+10FFFF", "\xf4\x90\x80\x80\xf5\x80", &utf8, "??????", "??????"},
      {"bytes no character begins with", "\xfe\xff", &utf8, "??", "??"},
      {"longest valid forms", "\xe2\x94\x94\xf4\x8f\xbf\xbf", &utf8, "\xe2\x94\x94\xf4\x8f\xbf\xbf",
       "\xe2\x94\x94\xf4\x8f\xbf\xbf"},
      // ASCII (the C locale) has no character from 80 up.
      {"every high byte under ASCII", "a\xc2\x9b\x80\xff\xa0", &ascii, "a?????", "a?????"},
      // ISO-8859-1 and -15: 80 to 9F are the C1 controls, A0 up letters.
      {"C1 under ISO-8859-1", "\x7e\x80\x9b\x9f\xa0\xe9", &latin1, "~???\xa0\xe9", "~???\xa0\xe9"},
      {"C1 under ISO-8859-15", "\x85\xa4", &latin9, "?\xa4", "?\xa4"},
      // Windows-1252 leaves five bytes of 80 to 9F undefined; the rest are letters.
      {"undefined bytes of 1252", "\x80\x81\x8d\x8f\x90\x9b\x9d\x9f", &windows, "\x80????\x9b?\x9f",
       "\x80????\x9b?\x9f"},
      // In an IBM code page C2 9B are two characters, and so is every high byte.
      {"C2 9B in code page 850", "a\xc2\x9b\x80\xff", &latin, "a\xc2\x9b\x80\xff",
       "a\xc2\x9b\x80\xff"},
      // A Shift-JIS character whose second byte is 0x5C stays whole in a short name.
      {"Shift-JIS 0x5C second byte", "\x95\x5c\\", &sjis, "\x95\\\\", "\x95\\?"},
      // A control byte after a lead byte is no second byte: it reads '?' too.
      {"Shift-JIS lead byte before a control", "\x81\n\x95\x1b", &sjis, "\x81?\x95?", "\x81?\x95?"},
  };
  for (const Row& row : rows) {
    std::string path = row.in;
    std::string brief = row.in;
    std::string text = row.in;
    toSafeText(text, *row.charset);
    toSafeModulePath(path, *row.charset);
    toSafeShortName(brief, *row.charset);
    EXPECT_EQ(path, row.path) << row.name;
    // The same text is shown as the warning's: only the '/' stays.
    std::replace(text.begin(), text.end(), '/', '\\');
    EXPECT_EQ(text, row.path) << row.name;
    EXPECT_EQ(brief, row.brief) << row.name;
  }
}

} // namespace

namespace {

// byteByByte: what toModulePathNotation does, in the plainest terms.
bool byteByByte(std::string& path) {
  const bool printable = std::all_of(path.begin(), path.end(), [](char byte) {
    return static_cast<unsigned char>(byte) >= 0x20 && static_cast<unsigned char>(byte) < 0x7F;
  });
  std::replace(path.begin(), path.end(), '/', '\\');
  return printable;
}

} // namespace

// The separators are turned eight bytes at a time, the last eight
// overlapping the ones before: every length from none to three words and a
// bit, with a separator, each edge of printable ASCII and a high byte at
// every place, must read as a byte-by-byte pass reads it.
TEST(SafeNamesTest, ModulePathNotationEightBytesAtATime) {
  const unsigned char probes[] = {'/', '\\', 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF};
  for (std::size_t length = 0; length <= 27; ++length) {
    for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
      for (const unsigned char probe : probes) {
        std::string path(length, 'a');
        for (std::size_t i = 0; i < length; i += 5)
          path[i] = '/'; // a separator in most words besides the probe
        if (length > 0)
          path[at] = static_cast<char>(probe);
        std::string expected = path;
        const bool printable = byteByByte(expected);
        std::string turned = path;
        EXPECT_EQ(toModulePathNotation(turned), printable) << length << " " << at << " " << +probe;
        EXPECT_EQ(turned, expected) << length << " " << at << " " << +probe;
        EXPECT_EQ(isPrintableAscii(path), printable) << length << " " << at << " " << +probe;
      }
    }
  }
}

// A name of printable ASCII reads alike under every code page, so the pass
// makes it safe without asking for one; any other byte asks, and the name
// reads as toSafeShortName or toSafeModulePath makes it under that page.
TEST(SafeNamesTest, CodePageIsAskedForOnlyBeyondPrintableAscii) {
  const std::string printable = [] {
    std::string all;
    for (int byte = 0x20; byte < 0x7F; ++byte)
      all += static_cast<char>(byte);
    return all;
  }();
  const struct {
    std::string name;
    bool asks;
  } names[] = {
      {printable, false},    {"kworker/0:1-events", false},
      {"a\\b", false},       {"a\tb", true},
      {"caf\xc3\xa9", true}, {"\x83\x5c", true}, // Shift-JIS: a character whose second byte is '\'
  };
  for (const CodePageInfo* charset : {&utf8, &latin, &ascii, &latin1, &windows, &sjis}) {
    for (const auto& row : names) {
      std::string brief = row.name;
      toSafeShortName(brief, *charset);
      LocaleState locale;
      CodePageOnDemand asked{&locale,
                             row.asks ? std::optional<CodePageInfo>(*charset) : std::nullopt};
      char out[CCHMAXPATH];
      EXPECT_EQ(moduleFromShortName(row.name, out, asked), brief) << row.name;

      std::string link = "/x/" + row.name;
      std::string path = link;
      toSafeModulePath(path, *charset);
      EXPECT_EQ(moduleFromExeLink(link, false, asked), path) << row.name;
      // A name that needs no code page leaves it unasked.
      EXPECT_EQ(asked.info.has_value(), row.asks) << row.name;
    }
  }
}
