// The part of PortSetStatusFields that both platforms share: which calls
// are refused, and the platform's own copy of the scope's ids.
#pragma once

#include <cstdint>
#include <vector>

#include "os/os2.h"

// copyStatusScope: ERROR_INVALID_PARAMETER for a field other than
// PSF_MODULES, PSF_PARENTS and PSF_SCOPE, or PSF_SCOPE with a null scope of
// ids; ERROR_NOT_ENOUGH_MEMORY when the ids cannot be kept; else NO_ERROR
// with the count ids at scope in ids, in their order (none without
// PSF_SCOPE). ids is unchanged unless NO_ERROR.
APIRET copyStatusScope(std::uint32_t fields, const std::uint32_t* scope, std::uint32_t count,
                       std::vector<std::uint32_t>& ids) noexcept;
