// A temporary directory of the test's own, and the real path of a file.
#pragma once

#include <string>

// realPath: the path with every link resolved; the path as given when it cannot be.
std::string realPath(const std::string& path);

// TestDirectory: a fresh directory under TMPDIR (or /tmp), mode 0755 (other
// users may run what it holds), removed with everything in it when the object goes.
struct TestDirectory {
  TestDirectory();
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;
  std::string path; // its real path; empty when it could not be made
};
