// A file that appears under its final name only once it is complete: it is
// written under a temporary name in the same directory and renamed at the end.
#pragma once

#include <cstdio>
#include <string>

namespace starburst {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Opens a temporary file beside `path`. On failure returns false and sets
  // the reason.
  bool Open(const std::string& path, std::string* error);
  std::FILE* Stream() { return stream_; }
  // Flushes, closes and renames into place. On failure the temporary is gone.
  bool Commit(std::string* error);
  void Discard();

 private:
  std::string path_, temp_;
  std::FILE* stream_ = nullptr;
};

// Creates `dir` and its missing parents; returns false and the reason on
// failure or when it cannot be written.
bool EnsureWritableDirectory(const std::string& dir, std::string* error);

}  // namespace starburst
