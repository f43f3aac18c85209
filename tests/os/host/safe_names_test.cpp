// Module names made safe to print: one process is one line, and no name
// forges a line, a terminal sequence or a path, under any code page.
#include <gtest/gtest.h>

#include <string>

#include "os/host/code_page.h"
#include "os/host/path_notation.h"

namespace {

constexpr LeadByteRange shiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
const CodePageInfo utf8{utf8CodePage, {}};
const CodePageInfo latin{850, {}};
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
      // U+009B is the terminal's CSI, U+0085 a line end to some readers.
      {"C1 under UTF-8",
       "a\xc2\x9b"
       "2Jb\xc2\x85",
       &utf8, "a??2Jb??", "a??2Jb??"},
      {"C1 bounds", "\xc2\x80\xc2\x9f\xc2\x7f\xc2\xa0", &utf8, "????\xc2?\xc2\xa0",
       "????\xc2?\xc2\xa0"},
      {"C2 at the end stays", "a\xc2", &utf8, "a\xc2", "a\xc2"},
      {"letters are no controls", "\xc3\xa9t\xc3\xa9", &utf8, "\xc3\xa9t\xc3\xa9",
       "\xc3\xa9t\xc3\xa9"},
      // Elsewhere C2 9B are two letters of a single-byte set.
      {"C2 9B in code page 850", "a\xc2\x9b", &latin, "a\xc2\x9b", "a\xc2\x9b"},
      // A Shift-JIS character whose second byte is 0x5C stays whole in a short name.
      {"Shift-JIS 0x5C second byte", "\x95\x5c\\", &sjis, "\x95\\\\", "\x95\\?"},
      // A control byte after a lead byte is no second byte: it reads '?' too.
      {"Shift-JIS lead byte before a control", "\x81\n\x95\x1b", &sjis, "\x81?\x95?", "\x81?\x95?"},
  };
  for (const Row& row : rows) {
    std::string path = row.in;
    std::string brief = row.in;
    toSafeModulePath(path, *row.charset);
    toSafeShortName(brief, *row.charset);
    EXPECT_EQ(path, row.path) << row.name;
    EXPECT_EQ(brief, row.brief) << row.name;
  }
}

} // namespace
