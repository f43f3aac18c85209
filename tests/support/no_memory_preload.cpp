// Preloaded into build/quelp by host tests: readlinkat fails with ENOMEM for
// the one path QUELP_TEST_NO_MEMORY_LINK names ("PID/exe" as the pass reads
// it below /proc, "" as the hold reads it through the link's own descriptor), as
// the kernel's does when it has no page for the link's text. Nothing else
// makes that call fail so.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) {
  using Real = ssize_t (*)(int, const char*, char*, size_t);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readlinkat"));
  const char* failing = std::getenv("QUELP_TEST_NO_MEMORY_LINK");
  if (failing != nullptr && std::strcmp(path, failing) == 0) {
    errno = ENOMEM;
    return -1;
  }
  return real(dir, path, buffer, size);
}
