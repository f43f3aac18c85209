// The program driver: the entry operation, the program-wide name and
// lead-byte table, and the conversion of a target into a process id.
#pragma once

#include <cstdint>

#include "match/double_byte.h"

// programName: the upper-cased base name of argv[0] without its extension;
// the first thing in every message. At most 259 bytes.
extern char programName[260];

// leadByteTable: the lead bytes of the current code page, loaded first thing.
extern LeadByteTable leadByteTable;

// runMain: the whole run; its result is the process exit code.
int runMain(int argc, const char* const* argv, const char* const* envp);

// parsePid: the process id written in the text (decimal, or hexadecimal under
// /X), 0 for an empty text, -1 when it is not a number.
std::int32_t parsePid(const char* text);

// deriveProgramName: fills programName from argv[0]; 1 when it fit, 0 when
// the base name had 260 bytes or more and was cut to 259.
int deriveProgramName(const char* argv0);
