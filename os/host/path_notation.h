// The host platform's edge between program notation, whose only path
// separator is the backslash, and Linux paths.
#pragma once

#include <span>

#include "os/host/code_page.h"

// toProgramNotation: turns every '/' into '\'.
void toProgramNotation(std::span<char> path);

// toSafeModulePath: a Linux path as a module name: every '/' turned into '\'
// and every control byte (01-1F, 7F; under UTF-8 also both bytes of each
// C1 control, C2 80 to C2 9F) into '?', so that no file name can print a
// second process line or a terminal sequence.
void toSafeModulePath(std::span<char> path, const CodePageInfo& charset);

// toSafeShortName: a process's short name as a module name: every control
// byte (as for a path) and every '\' that is a character of its own (not
// the second byte of a double-byte character) turned into '?', so that no
// short name can pass for a path.
void toSafeShortName(std::span<char> name, const CodePageInfo& charset);
