// Lead-byte tables for the name-matching tests.
#pragma once

#include "match/double_byte.h"

// noDoubleBytes: every byte is a character of its own.
inline constexpr LeadByteTable noDoubleBytes{};

// shiftJis: the lead bytes of code page 932.
inline constexpr LeadByteTable shiftJis{{{{0x81, 0x9F}, {0xE0, 0xFC}}}};

// utf8Characters: code page 1208, no lead bytes, characters of UTF-8.
inline constexpr LeadByteTable utf8Characters{{}, true};
