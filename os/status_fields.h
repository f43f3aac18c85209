// The part of PortSetStatusFields that both platforms share: which calls
// are refused, and what the platform keeps of the fields asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "os/os2.h"

// StatusFields: what PortSetStatusFields asked the later passes for.
struct StatusFields {
  bool parents = false;             // PSF_PARENTS: parent ids
  bool scoped = false;              // PSF_SCOPE: the processes of scope alone
  std::vector<std::uint32_t> scope; // those ids, ascending, each once
};

// setStatusFields: the fields, and the count ids at scope, into kept.
// ERROR_INVALID_PARAMETER for a field other than PSF_MODULES, PSF_PARENTS and
// PSF_SCOPE, or PSF_SCOPE with a null scope of ids; ERROR_NOT_ENOUGH_MEMORY
// when the ids cannot be kept; else NO_ERROR (no ids without PSF_SCOPE).
// kept is unchanged unless NO_ERROR.
APIRET setStatusFields(StatusFields& kept, std::uint32_t fields, const std::uint32_t* scope,
                       std::uint32_t count) noexcept;
