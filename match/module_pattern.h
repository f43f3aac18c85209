// Module-name patterns: a file name, with or without a directory part, in
// which '*' stands for any run of characters and '?' for any one character.
#pragma once

#include <string_view>

#include "match/double_byte.h"

// matchModuleName: 0 when name matches pattern (directory parts as text,
// the file-name part through an expression, .EXE and .COM retried unless
// patternHasExtension); 1 when only the directory parts agree; -1 when they
// differ. hadWildcard becomes 1 when the pattern's file-name part holds * or ?
// (left 0 on -1).
int matchModuleName(std::string_view pattern, std::string_view name, int patternHasExtension,
                    int& hadWildcard, const LeadByteTable& table);
