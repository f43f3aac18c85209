// The process tree of /L+ and /L++ through the whole program, byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_rows.h"

namespace {

// Snapshot order is shuffled: the tree sorts by pid. 7's parent 9 is not
// in the snapshot, so 7 is drawn at the top level.
constexpr const char* exampleProcesses = R"(process 6 1 D:\SYS\SPOOL.EXE
process 3 2 D:\APPS\EDIT.EXE
process 7 9 D:\APPS\LOST.EXE
process 1 0 D:\SYS\INIT.EXE
process 5 4 D:\APPS\TOOL.EXE
process 2 1 D:\SYS\SHELL.EXE
process 4 2 D:\APPS\CMD.EXE
)";

constexpr const char* exampleAscii = "+-+-    1:D:\\SYS\\INIT.EXE\n"
                                     "| +-+-    2:D:\\SYS\\SHELL.EXE\n"
                                     "| | +---    3:D:\\APPS\\EDIT.EXE\n"
                                     "| | +-+-    4:D:\\APPS\\CMD.EXE\n"
                                     "| |   +---    5:D:\\APPS\\TOOL.EXE\n"
                                     "| +---    6:D:\\SYS\\SPOOL.EXE\n"
                                     "+---    7:D:\\APPS\\LOST.EXE\n";

// Glyphs: the characters of the connectors before the last child and the
// others, the first two characters of the continuation, and the mark for a
// child with children.
struct Glyphs {
  std::vector<std::string> last;
  std::vector<std::string> middle;
  std::string continuation;
  std::string mark;
};

const Glyphs ascii{{"+", "-", "-", "-"}, {"+", "-", "-", "-"}, "| ", "+"};
const Glyphs doubleLine{
    {"\xC8", "\xCD", "\xCD", "\xCD"}, {"\xCC", "\xCD", "\xCD", "\xCD"}, "\xBA ", "\xCB"};
const Glyphs cp932{
    {"\x03", "\x06", "\x06", "\x06"}, {"\x19", "\x06", "\x06", "\x06"}, "\x05 ", "\x16"};
// U+2514, U+251C, U+2500, U+2502 and U+252C, three bytes each.
const Glyphs utf8{{"\xE2\x94\x94", "\xE2\x94\x80", "\xE2\x94\x80", "\xE2\x94\x80"},
                  {"\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\x80", "\xE2\x94\x80"},
                  "\xE2\x94\x82 ",
                  "\xE2\x94\xAC"};

// draw: a prefix from words: C continuation, B blank columns, L or M a
// connector, with a trailing + when the mark replaces its third character.
std::string draw(const Glyphs& g, const std::string& words) {
  std::istringstream in(words);
  std::string prefix, word;
  while (in >> word) {
    if (word == "C") {
      prefix += g.continuation;
    } else if (word == "B") {
      prefix += "  ";
    } else {
      std::vector<std::string> connector = word[0] == 'L' ? g.last : g.middle;
      if (word.size() > 1)
        connector[2] = g.mark;
      for (const std::string& character : connector)
        prefix += character;
    }
  }
  return prefix;
}

// exampleTree: the example's tree drawn with a glyph set.
std::string exampleTree(const Glyphs& g) {
  return draw(g, "M+") + "    1:D:\\SYS\\INIT.EXE\n" +       //
         draw(g, "C M+") + "    2:D:\\SYS\\SHELL.EXE\n" +    //
         draw(g, "C C M") + "    3:D:\\APPS\\EDIT.EXE\n" +   //
         draw(g, "C C L+") + "    4:D:\\APPS\\CMD.EXE\n" +   //
         draw(g, "C C B L") + "    5:D:\\APPS\\TOOL.EXE\n" + //
         draw(g, "C L") + "    6:D:\\SYS\\SPOOL.EXE\n" +     //
         draw(g, "L") + "    7:D:\\APPS\\LOST.EXE\n";
}

std::string withCodePage(int codePage) {
  return "codepage " + std::to_string(codePage) + "\n" + exampleProcesses;
}

// The drawing model above reproduces the example as written out, and the
// same tree as a UTF-8 terminal shows it.
TEST(TreeTemplate, DrawingsAreTheExample) {
  EXPECT_EQ(exampleTree(ascii), exampleAscii);
  EXPECT_EQ(exampleTree(utf8), "├─┬─    1:D:\\SYS\\INIT.EXE\n"
                               "│ ├─┬─    2:D:\\SYS\\SHELL.EXE\n"
                               "│ │ ├───    3:D:\\APPS\\EDIT.EXE\n"
                               "│ │ └─┬─    4:D:\\APPS\\CMD.EXE\n"
                               "│ │   └───    5:D:\\APPS\\TOOL.EXE\n"
                               "│ └───    6:D:\\SYS\\SPOOL.EXE\n"
                               "└───    7:D:\\APPS\\LOST.EXE\n");
}

struct TreeCase {
  const char* name;
  std::string fixture{};
  std::vector<std::string> args{};
  std::string out{};
  std::string err{};
  int exitCode = 0;
  std::string killLog{}; // nothing is killed
};

void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.name;
}

class TreeRun : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeRun, DrawsTheTree) {
  // Standard input closed: a tree never asks.
  SimRun base;
  base.closeInput = true;
  expectRow(GetParam(), base);
}

std::string caseName(const testing::TestParamInfo<TreeCase>& info) {
  return info.param.name;
}

const TreeCase glyphCases[] = {
    {.name = "Example", .fixture = exampleProcesses, .args = {"/L+"}, .out = exampleAscii},
    {.name = "PlusIsAsciiUnder850",
     .fixture = withCodePage(850),
     .args = {"/L+"},
     .out = exampleAscii},
    {.name = "PlusPlus850DoubleLine",
     .fixture = withCodePage(850),
     .args = {"/L++"},
     .out = exampleTree(doubleLine)},
    // The simulated system's default code page is 437.
    {.name = "PlusPlusDefault437DoubleLine",
     .fixture = exampleProcesses,
     .args = {"/L++"},
     .out = exampleTree(doubleLine)},
    {.name = "PlusPlus932",
     .fixture = "dbcs 81-9F E0-FC\n" + withCodePage(932),
     .args = {"/L++"},
     .out = exampleTree(cp932)},
    {.name = "PlusPlus942",
     .fixture = withCodePage(942),
     .args = {"/L++"},
     .out = exampleTree(cp932)},
    {.name = "PlusPlus1252Ascii",
     .fixture = withCodePage(1252),
     .args = {"/L++"},
     .out = exampleAscii},
    {.name = "PlusPlus1208BoxDrawing",
     .fixture = withCodePage(1208),
     .args = {"/L++"},
     .out = exampleTree(utf8)},
    {.name = "Plus1208Ascii", .fixture = withCodePage(1208), .args = {"/L+"}, .out = exampleAscii},
};
INSTANTIATE_TEST_SUITE_P(Glyphs, TreeRun, testing::ValuesIn(glyphCases), caseName);

// deepChainCase: a chain of descendants below a child that is not the
// last, under a code page drawn with its glyphs.
TreeCase deepChainCase(const char* name, int codePage, const Glyphs& g) {
  return {.name = name,
          .fixture = "codepage " + std::to_string(codePage) +
                     "\n"
                     "process 1 0 A\n"
                     "process 2 1 B\n"
                     "process 3 2 C\n"
                     "process 4 3 D\n"
                     "process 5 1 E\n",
          .args = {"/L++"},
          .out = draw(g, "L+") + "    1:A\n" +      //
                 draw(g, "B M+") + "    2:B\n" +    //
                 draw(g, "B C L+") + "    3:C\n" +  //
                 draw(g, "B C B L") + "    4:D\n" + //
                 draw(g, "B L") + "    5:E\n"};
}

const TreeCase shapeCases[] = {
    {.name = "EmptyTable", .fixture = "codepage 850\n", .args = {"/L++"}, .out = ""},
    // 8 names itself as parent, 9's parent is missing: both top level, in
    // pid order among the true roots.
    {.name = "OrphansAndSelfParentAtTopLevel",
     .fixture = "process 9 44 D:\\B.EXE\n"
                "process 8 8 D:\\A.EXE\n"
                "process 3 0 D:\\R.EXE\n"
                "process 10 8 D:\\C.EXE\n",
     .args = {"/L+"},
     .out = "+---    3:D:\\R.EXE\n"
            "+-+-    8:D:\\A.EXE\n"
            "| +---   10:D:\\C.EXE\n"
            "+---    9:D:\\B.EXE\n"},
    // 20 and 21 are each other's parents and 22 hangs below them: none
    // reaches the top level, so none is drawn.
    {.name = "CycleNotDrawn",
     .fixture = "codepage 850\n"
                "process 20 21 D:\\X.EXE\n"
                "process 1 0 D:\\INIT.EXE\n"
                "process 21 20 D:\\Y.EXE\n"
                "process 22 20 D:\\Z.EXE\n"
                "process 2 1 D:\\SH.EXE\n",
     .args = {"/L++"},
     .out = "\xC8\xCD\xCB\xCD    1:D:\\INIT.EXE\n"
            "  \xC8\xCD\xCD\xCD    2:D:\\SH.EXE\n"},
    // The last child's column stays blank below it, also several levels
    // down, and each level stands two columns right of its parent.
    deepChainCase("DeepChainUnderMiddleChild", 850, doubleLine),
    deepChainCase("DeepChainUnderMiddleChild1208", 1208, utf8),
    {.name = "HexIds",
     .fixture = "process 26 0 D:\\P.EXE\n"
                "process 70000 26 D:\\Q.EXE\n",
     .args = {"/X", "/L+"},
     .out = "+-+-001A:D:\\P.EXE\n"
            "  +---11170:D:\\Q.EXE\n"},
    {.name = "TargetIsExcessive",
     .fixture = exampleProcesses,
     .args = {"/L+", "3"},
     .err = "QUELP.Error:Excessive target process is specified.\n",
     .exitCode = 1},
    {.name = "PatternTargetIsExcessive",
     .fixture = exampleProcesses,
     .args = {"EDIT", "/L++"},
     .err = "QUELP.Error:Excessive target process is specified.\n",
     .exitCode = 1},
};
INSTANTIATE_TEST_SUITE_P(Shape, TreeRun, testing::ValuesIn(shapeCases), caseName);

} // namespace
