// Module-name patterns: a file name, with or without a directory part, in
// which '*' stands for any run of characters and '?' for any one character.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/failure.h"
#include "match/double_byte.h"
#include "match/expression_compiler.h"
#include "match/expression_matcher.h"

// ModuleMatch: how a module name compares with a pattern.
enum class ModuleMatch {
  Matches,          // directory parts agree and an expression matched
  NameDiffers,      // directory parts agree, no expression matched
  DirectoryDiffers, // directory parts differ; no expression was tried
};

// matchModuleName: Ok and how the name compares: the directory parts as
// text, the file-name part through an expression, .EXE and .COM retried
// unless patternHasExtension; NoMemory when memory for the expressions or
// the walk cannot be had. hadWildcard becomes true when the pattern's
// file-name part holds * or ? (left false on DirectoryDiffers).
Result matchModuleName(std::string_view pattern, std::string_view name, bool patternHasExtension,
                       bool& hadWildcard, const LeadByteTable& table, ModuleMatch& match);

// ModulePattern: a pattern prepared once for a whole table: its directory
// part, the expressions of its file-name part, so that no entry compiles
// them again, and the one walk memory that every entry and expression uses.
struct ModulePattern {
  std::string_view directory; // up to and including the last backslash; a view of the pattern
  bool hadWildcard = false;   // the file-name part holds * or ?
  // Without a wildcard every expression is the file-name part literally, so
  // only a name of its length, or of that and an extension's, can match.
  std::size_t literalLength = 0; // bytes of the file-name part
  bool extensionRetries = false; // ^part\.EXE$ and ^part\.COM$ are among the expressions
  int expressionCount = 0;       // those that compiled, of ^part$, ^part\.EXE$ and ^part\.COM$
  CompiledExpression expressions[3];
  MatchMemory memory;
};

// compileModulePattern: prepares the pattern, its extension retries unless
// patternHasExtension; NoMemory when an expression lacks storage (one that
// does not compile matches nothing). The pattern's text must outlive the
// result.
Result compileModulePattern(std::string_view pattern, bool patternHasExtension,
                            const LeadByteTable& table, ModulePattern& compiled);

// matchCompiledModuleName: what matchModuleName gives for the pattern and
// the name, without compiling anything; NoMemory when the walk memory
// cannot grow to the name.
Result matchCompiledModuleName(ModulePattern& pattern, std::string_view name, bool& hadWildcard,
                               const LeadByteTable& table, ModuleMatch& match);
