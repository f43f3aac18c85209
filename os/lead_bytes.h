// The lead-byte table of the current code page, as DosQueryDBCSEnv gives it,
// and the vector in which both platforms' DosQueryDBCSEnv give it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/lead_byte_table.h"
#include "os/os2.h"

// loadLeadByteTable: fills the table from DosQueryDBCSEnv for the current
// code page, writing at most size bytes of ranges, and notes code page 1208
// (DosQueryCp). NO_ERROR, or the call's code (the table then reads all
// zero). A system vector with more ranges than fit keeps the first ones and
// the terminator.
APIRET loadLeadByteTable(LeadByteTable& table, std::size_t size = sizeof(LeadByteTable::ranges));

// writeLeadByteVector: DosQueryDBCSEnv's answer for the ranges: each as its
// low and high byte, then two zero bytes, in size bytes of buffer;
// ERROR_BUFFER_OVERFLOW where they do not fit.
APIRET writeLeadByteVector(std::span<const LeadByteRange> ranges, std::uint32_t size, char* buffer);
