#include "match/module_pattern.h"

#include <cstring>
#include <memory>
#include <new>

#include "match/expression_compiler.h"
#include "match/expression_matcher.h"

namespace {

constexpr std::size_t noExpression = static_cast<std::size_t>(-1);

// directoryLength: the bytes up to and including the last backslash that is
// a character of its own; 0 without one.
std::size_t directoryLength(std::string_view text, const LeadByteTable& table) {
  const std::size_t slash = findLastChar(text, backslashChar, table);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// translatePattern: writes ^, the file-name part as an expression and $ to
// out (room for 2n + 8 bytes); its length, or noExpression for a part that
// ends in a lead byte without its second byte.
std::size_t translatePattern(std::string_view filePart, char* out, const LeadByteTable& table) {
  std::size_t length = 0;
  out[length++] = '^';
  for (std::size_t i = 0; i < filePart.size(); ++i) {
    const char b = filePart[i];
    // A double-byte character is copied whole: the compiler takes its second
    // byte literally anyway, and a backslash put before a second byte such as
    // '[' (the long vowel mark 0x81 0x5B of code page 932) would pair with the
    // lead byte and leave the '[' to open a class.
    if (isLeadByte(static_cast<unsigned char>(b), table)) {
      if (i + 1 == filePart.size())
        return noExpression;
      out[length++] = b;
      out[length++] = filePart[++i];
      continue;
    }
    switch (b) {
    case '$':
    case '+':
    case '.':
    case '[':
    case ']':
    case '^':
      out[length++] = '\\';
      out[length++] = b;
      break;
    case '*':
      out[length++] = '.';
      out[length++] = '*';
      break;
    case '?':
      out[length++] = '.';
      break;
    default:
      out[length++] = b;
      break;
    }
  }
  out[length++] = '$';
  out[length] = '\0';
  return length;
}

} // namespace

void compileModulePattern(std::string_view pattern, bool patternHasExtension,
                          const LeadByteTable& table, ModulePattern& compiled) {
  for (CompiledExpression& expression : compiled.expressions)
    freeExpression(expression);
  compiled.expressionCount = 0;
  pattern = pattern.substr(0, pattern.find('\0'));
  compiled.directory = pattern.substr(0, directoryLength(pattern, table));
  const std::string_view filePart = pattern.substr(compiled.directory.size());
  compiled.hadWildcard = filePart.find_first_of("*?") != std::string_view::npos;

  // Sized from the pattern: '^', two bytes a pattern byte, the longest
  // suffix in place of '$', and the terminator.
  const std::unique_ptr<char[]> scratch(new (std::nothrow) char[2 * filePart.size() + 8]);
  if (!scratch)
    return;
  const std::size_t length = translatePattern(filePart, scratch.get(), table);
  if (length == noExpression)
    return;
  // An expression that does not compile, or lacks storage, matches nothing.
  const auto add = [&](std::size_t expressionLength) {
    if (compileExpression(std::string_view(scratch.get(), expressionLength),
                          compiled.expressions[compiled.expressionCount], table) == Result::Ok)
      ++compiled.expressionCount;
  };
  add(length);
  if (patternHasExtension)
    return;
  for (const char* suffix : {"\\.EXE$", "\\.COM$"}) {
    std::memcpy(scratch.get() + length - 1, suffix, 7);
    add(length + 5);
  }
}

ModuleMatch matchCompiledModuleName(const ModulePattern& pattern, std::string_view name,
                                    bool& hadWildcard, const LeadByteTable& table) {
  hadWildcard = false;
  name = name.substr(0, name.find('\0'));
  const std::size_t directory = pattern.directory.size();
  // The second byte of a double-byte character is compared exactly, so that
  // two different characters never pass for one another.
  if (directoryLength(name, table) != directory ||
      compareFolded(reinterpret_cast<const unsigned char*>(pattern.directory.data()),
                    reinterpret_cast<const unsigned char*>(name.data()), directory, table) != 0)
    return ModuleMatch::DirectoryDiffers;
  hadWildcard = pattern.hadWildcard;
  const std::string_view subject = name.substr(directory);
  for (int i = 0; i < pattern.expressionCount; ++i)
    if (matchCompiledExpression(subject, pattern.expressions[i], nullptr, LetterCase::Folded,
                                table))
      return ModuleMatch::Matches;
  return ModuleMatch::NameDiffers;
}

ModuleMatch matchModuleName(std::string_view pattern, std::string_view name,
                            bool patternHasExtension, bool& hadWildcard,
                            const LeadByteTable& table) {
  ModulePattern compiled;
  compileModulePattern(pattern, patternHasExtension, table, compiled);
  return matchCompiledModuleName(compiled, name, hadWildcard, table);
}
