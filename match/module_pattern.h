// Module-name patterns: a file name, with or without a directory part, in
// which '*' stands for any run of characters and '?' for any one character.
#pragma once

#include <string_view>

#include "match/double_byte.h"

// ModuleMatch: how a module name compares with a pattern.
enum class ModuleMatch {
  Matches,          // directory parts agree and an expression matched
  NameDiffers,      // directory parts agree, no expression matched
  DirectoryDiffers, // directory parts differ; no expression was tried
};

// matchModuleName: compares the directory parts as text and the file-name
// part through an expression, .EXE and .COM retried unless
// patternHasExtension. hadWildcard becomes true when the pattern's file-name
// part holds * or ? (left false on DirectoryDiffers).
ModuleMatch matchModuleName(std::string_view pattern, std::string_view name,
                            bool patternHasExtension, bool& hadWildcard,
                            const LeadByteTable& table);
