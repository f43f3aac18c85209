// The host platform's edge between program notation, whose only path
// separator is the backslash, and Linux paths.
#pragma once

#include <span>

#include "os/host/code_page.h"

// toProgramNotation: turns every '/' into '\'.
void toProgramNotation(std::span<char> path);

// toHostNotation: turns every '\' into '/', except the second byte of a
// double-byte character (a byte of leadRanges and the byte after it).
void toHostNotation(std::span<char> path, std::span<const LeadByteRange> leadRanges);
