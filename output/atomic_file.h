// A file that appears under its final name only once it is complete and on
// disk: it is written under a temporary name beside its target, made durable,
// and renamed into place. A symbolic link is followed, so the file is written
// where the link points and the link stays a link. A target that exists and
// is not a regular file (a device, a directory, a pipe) is never replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace starburst {

// The folder that holds `path`: "." for a bare name.
std::string FolderOf(const std::string& path);

// Where `path` leads: its symbolic links followed, as far as they go, even to
// a name that does not exist yet.
std::string FollowLinks(const std::string& path);

// Whether `path` can become an output, checked before the run: what it leads
// to is missing or a regular file, its folder can be written, and the
// temporary name beside it is not too long for the system. On failure
// returns false and sets the reason.
bool CheckOutputFile(const std::string& path, std::string* error);

// The name the target of `path` has, for telling whether two outputs of one
// run would write the same file.
std::string OutputIdentity(const std::string& path);

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an unplaced file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside the target of `path`. On failure
  // returns false and sets the reason.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends all of `bytes`; on failure errno tells why.
  bool Write(std::string_view bytes);
  // Replaces bytes already written, from `offset` on; the file does not grow.
  bool WriteAt(std::size_t offset, std::string_view bytes);
  std::size_t Size() const { return size_; }
  // Cuts the file back to `size` bytes, which are kept.
  bool Truncate(std::size_t size);
  // Makes what was written durable under the temporary name.
  bool Sync(std::string* error);
  // Whether the target can still be replaced: it has not become something
  // other than a regular file since the check before the run.
  bool Placeable(std::string* error) const;
  // Renames into place; the temporary name is gone either way. The folder
  // still has to be synced for the new name to be durable.
  bool Place(std::string* error);
  // Sync, Place and the folder's sync: the whole commit of one file.
  bool Commit(std::string* error);
  void Discard();

  const std::string& Target() const { return target_; }

 private:
  std::string target_, temp_;
  int fd_ = -1;
  int crashSlot_ = -1;
  std::size_t size_ = 0;
};

// Makes the names in the folder that holds `path` durable.
bool SyncFolderOf(const std::string& path, std::string* error);

// Creates `dir` and its missing parents; returns false and the reason on
// failure or when it cannot be written.
bool EnsureWritableDirectory(const std::string& dir, std::string* error);

}  // namespace starburst
