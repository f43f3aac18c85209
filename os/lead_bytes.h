// The lead-byte table of the current code page, as DosQueryDBCSEnv gives it.
#pragma once

#include <cstddef>

#include "base/lead_byte_table.h"
#include "os/os2.h"

// loadLeadByteTable: fills the table from DosQueryDBCSEnv for the current
// code page, writing at most size bytes of ranges, and notes code page 1208
// (DosQueryCp). NO_ERROR, or the call's code (the table then reads all
// zero). A system vector with more ranges than fit keeps the first ones and
// the terminator.
APIRET loadLeadByteTable(LeadByteTable& table, std::size_t size = sizeof(LeadByteTable::ranges));
