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
    if (const std::size_t characterBytes = characterLength(filePart, i, table);
        characterBytes > 1) {
      if (characterBytes > filePart.size() - i)
        return noExpression;
      for (std::size_t k = 0; k < characterBytes; ++k)
        out[length++] = filePart[i + k];
      i += characterBytes - 1;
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

Result compileModulePattern(std::string_view pattern, bool patternHasExtension,
                            const LeadByteTable& table, ModulePattern& compiled) {
  for (CompiledExpression& expression : compiled.expressions)
    freeExpression(expression);
  compiled.expressionCount = 0;
  pattern = pattern.substr(0, pattern.find('\0'));
  compiled.directory = pattern.substr(0, directoryLength(pattern, table));
  const std::string_view filePart = pattern.substr(compiled.directory.size());
  compiled.hadWildcard = filePart.find_first_of("*?") != std::string_view::npos;
  compiled.literalLength = filePart.size();
  compiled.extensionRetries = !patternHasExtension;

  // Sized from the pattern: '^', two bytes a pattern byte, the longest
  // suffix in place of '$', and the terminator.
  const std::unique_ptr<char[]> scratch(new (std::nothrow) char[2 * filePart.size() + 8]);
  if (!scratch)
    return Result::NoMemory;
  const std::size_t length = translatePattern(filePart, scratch.get(), table);
  if (length == noExpression)
    return Result::Ok;
  // An expression that does not compile matches nothing.
  const auto add = [&](std::size_t expressionLength) {
    const Result made = compileExpression(std::string_view(scratch.get(), expressionLength),
                                          compiled.expressions[compiled.expressionCount], table);
    if (made == Result::Ok)
      ++compiled.expressionCount;
    return made == Result::NoMemory ? made : Result::Ok;
  };
  if (const Result added = add(length); added != Result::Ok || patternHasExtension)
    return added;
  for (const char* suffix : {"\\.EXE$", "\\.COM$"}) {
    std::memcpy(scratch.get() + length - 1, suffix, 7);
    if (const Result added = add(length + 5); added != Result::Ok)
      return added;
  }
  return Result::Ok;
}

Result matchCompiledModuleName(ModulePattern& pattern, std::string_view name, bool& hadWildcard,
                               const LeadByteTable& table, ModuleMatch& match) {
  hadWildcard = false;
  match = ModuleMatch::DirectoryDiffers;
  name = name.substr(0, name.find('\0'));
  const std::size_t directory = pattern.directory.size();
  // The second byte of a double-byte character is compared exactly, so that
  // two different characters never pass for one another.
  if (directoryLength(name, table) != directory ||
      compareFolded(reinterpret_cast<const unsigned char*>(pattern.directory.data()),
                    reinterpret_cast<const unsigned char*>(name.data()), directory, table) != 0)
    return Result::Ok;
  hadWildcard = pattern.hadWildcard;
  match = ModuleMatch::NameDiffers;
  const std::string_view subject = name.substr(directory);
  constexpr std::size_t extensionLength = 4; // .EXE, .COM
  if (!pattern.hadWildcard && subject.size() != pattern.literalLength &&
      (!pattern.extensionRetries || subject.size() != pattern.literalLength + extensionLength))
    return Result::Ok;
  for (int i = 0; i < pattern.expressionCount; ++i) {
    bool matched = false;
    if (const Result walked = matchCompiledExpression(
            subject, pattern.expressions[i], pattern.memory, LetterCase::Folded, table, matched);
        walked != Result::Ok)
      return walked;
    if (matched) {
      match = ModuleMatch::Matches;
      break;
    }
  }
  return Result::Ok;
}

Result matchModuleName(std::string_view pattern, std::string_view name, bool patternHasExtension,
                       bool& hadWildcard, const LeadByteTable& table, ModuleMatch& match) {
  hadWildcard = false;
  match = ModuleMatch::DirectoryDiffers;
  ModulePattern compiled;
  if (const Result made = compileModulePattern(pattern, patternHasExtension, table, compiled);
      made != Result::Ok)
    return made;
  return matchCompiledModuleName(compiled, name, hadWildcard, table, match);
}
