// The folders that hold outputs: checked before the run, made only once
// every check of the run has passed, and locked while a set of files in one
// is replaced.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace starburst {

// Whether `dir` can hold outputs, checked before anything is made: the links
// on the way may be followed (see output_path.h), and it is a folder that
// can be written, or it is missing and the nearest folder that exists on
// its way can be written. Adds where it leads (link-free) to `madeLater`
// when it is still to be made.
bool CheckFolderToMake(const std::string& dir, std::vector<std::string>* madeLater,
                       std::string* error);

// Makes `dir` and whatever is missing on its way. Its links are followed as
// the link rule allows (see output_path.h); then the deepest folder that
// exists is opened with no link followed at all, so that one planted since
// is refused, and each missing folder is made from the descriptor of the one
// before, never through a name looked up again. A folder of one new name
// takes one descriptor. Fails unless `dir` ends as a folder that can be
// written.
bool MakeFolder(const std::string& dir, std::string* error);

// Makes the names in the folder that holds `path` durable.
bool SyncFolderOf(const std::string& path, std::string* error);

// An advisory lock (flock) on a folder, which another run that replaces a
// set of files in it waits for, or, with kTry, finds taken.
class FolderLock {
 public:
  enum class Wait { kWait, kTry };
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Opens `dir` and takes its lock. False with the reason when the folder
  // cannot be opened, or when another run holds the lock: at once with
  // kTry, else once a signal ends the wait (a line on standard error says
  // what is waited for). A lock this process already holds is shared: the
  // pages and the frames of one run may share a folder. A file system that
  // keeps no such locks leaves nothing to keep apart.
  bool Take(const std::string& dir, Wait wait, std::string* error);
  // Makes the folder's names durable through the lock's own descriptor, so
  // that no other is needed once the lock is held.
  bool Sync(std::string* error) const;
  // Whether `folder` is the locked folder.
  bool Holds(const std::string& folder) const;
  // Makes the whole file system durable, as a dump of many files wants.
  bool SyncAll(std::string* error) const;

 private:
  std::string dir_;
  int fd_ = -1;
  bool held_ = false;  // listed among this process's locks
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace starburst
