#include "os/status_fields.h"

#include <algorithm>

#include "base/failure.h"

APIRET setStatusFields(StatusFields& kept, std::uint32_t fields, const std::uint32_t* scope,
                       std::uint32_t count) noexcept {
  const bool scoped = (fields & PSF_SCOPE) != 0;
  if ((fields & ~(PSF_MODULES | PSF_PARENTS | PSF_SCOPE)) != 0 ||
      (scoped && scope == nullptr && count != 0))
    return ERROR_INVALID_PARAMETER;
  std::vector<std::uint32_t> copied;
  if (scoped) {
    if (reserveOrNoMemory(copied, count) != Result::Ok)
      return ERROR_NOT_ENOUGH_MEMORY;
    copied.assign(scope, scope + count);
  }
  // Ascending and each once, as a listing gives them: an id typed twice is
  // one process, read once.
  std::sort(copied.begin(), copied.end());
  copied.erase(std::unique(copied.begin(), copied.end()), copied.end());
  kept.scope.swap(copied);
  kept.scoped = scoped;
  kept.parents = (fields & PSF_PARENTS) != 0;
  return NO_ERROR;
}
