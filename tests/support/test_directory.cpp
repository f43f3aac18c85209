/*
 * Creates a scratch directory on construction and deletes its tree on destruction, with an empty
 * path meaning there is nothing to delete.
 */
#include "tests/support/test_directory.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

std::string realPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

TestDirectory::TestDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelp-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern must be a writable string.
  if (mkdtemp(pattern.data()) == nullptr)
    return;
  path = realPath(pattern);
  // mkdtemp creates the directory with mode 0700, hence the explicit widening.
  if (chmod(path.c_str(), 0755) != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    path.clear();
  }
}

TestDirectory::~TestDirectory() {
  if (path.empty())
    return;
  std::error_code ignored;
  // The error_code overload keeps filesystem errors from throwing out of the destructor.
  std::filesystem::remove_all(path, ignored);
}
