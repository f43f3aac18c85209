// The OS/2 return codes of failed Linux calls.
#pragma once

#include "os/os2.h"

// Codes the host platform returns that no caller tests for by name.
inline constexpr APIRET ERROR_GEN_FAILURE = 31;

// apiretFromErrno: the OS/2 code for the errno of a failed call;
// ERROR_GEN_FAILURE for one the table does not hold.
APIRET apiretFromErrno(int error);
