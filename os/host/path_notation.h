// The host platform's edge between program notation, whose only path
// separator is the backslash, and Linux paths.
#pragma once

#include <span>
#include <string_view>

#include "os/host/code_page.h"

// toProgramNotation: turns every '/' into '\'.
void toProgramNotation(std::span<char> path);

// toSafeText: every byte a terminal could act on, or that is no character
// of the code page, turned into '?', one '?' per byte: the control bytes
// 01-1F and 7F always; under ASCII every byte from 80 up; under ISO-8859-1
// and -15 the C1 controls 80 to 9F; under Windows-1252 the five bytes it
// leaves undefined; under UTF-8 both bytes of each C1 control (C2 80 to
// C2 9F) and every byte that is no part of a valid character. The IBM code
// pages and the double-byte ones have characters at 80 to 9F.
void toSafeText(std::span<char> text, const CodePageInfo& charset);

// toModulePathNotation: every '/' turned into '\'; true when every byte
// is printable ASCII (20 to 7E), which toSafeText leaves as it is under
// every code page.
bool toModulePathNotation(std::span<char> path);

// isPrintableAscii: every byte from 20 to 7E.
bool isPrintableAscii(std::string_view text);

// toSafeModulePath: a Linux path as a module name: every '/' turned into
// '', then made safe (toSafeText), so that no file name can print a second
// process line or a terminal sequence.
void toSafeModulePath(std::span<char> path, const CodePageInfo& charset);

// toSafeShortName: a process's short name as a module name: made safe as a
// path is, and every '\' that is a character of its own (not the second byte
// of a double-byte character) turned into '?', so that no short name can
// pass for a path.
void toSafeShortName(std::span<char> name, const CodePageInfo& charset);
