// A file that appears under its final name only once it is complete and on
// disk: it is written under a temporary name beside its target, made durable,
// and renamed into place. A target that exists and is not a regular file (a
// device, a directory, a pipe) is never replaced.
//
// Where an output may go is checked as output_path.h says.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "output/folders.h"
#include "output/output_path.h"

namespace starburst {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an unplaced file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside the target of `path`, or takes the
  // descriptor it names. The finished file keeps the mode of the file it
  // replaces, else gets the umask's. On failure returns false and sets the
  // reason.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends all of `bytes`; on failure errno tells why.
  bool Write(std::string_view bytes);
  // Replaces bytes already written, from `offset` on; the file does not grow.
  bool WriteAt(std::size_t offset, std::string_view bytes);
  std::size_t Size() const { return size_; }
  // Whether what was written can be read back and moved: the temporary file
  // always, a descriptor only when it is a file open for reading too and not
  // in append mode.
  bool ReadsBack() const { return !stream_ && readable_; }
  // Reads `n` bytes from `offset`, all within what was written.
  bool ReadAt(std::size_t offset, char* out, std::size_t n) const;
  // Moves `n` bytes from `from` to `to`, a later place, within what was
  // written (as memmove does): the file does not grow.
  bool Move(std::size_t from, std::size_t to, std::size_t n);
  // Cuts the file back to `size` bytes, which are kept. A pipe cannot be.
  bool Truncate(std::size_t size);
  // Makes what was written durable under the temporary name. A sealed file
  // is opened again for it, and must still be the file that was created.
  bool Sync(std::string* error);
  // Starts writing the file back to disk and closes it; it keeps its
  // temporary name until Place. A set of files can wait for its syncs and
  // renames without a descriptor each, while the disk writes them all.
  bool Seal(std::string* error);
  // Whether the target can still be replaced: it has not become something
  // other than a regular file since the check before the run, and the
  // temporary name still holds the file that was written.
  bool Placeable(std::string* error) const;
  // Renames into place; the temporary name is gone either way. The folder
  // still has to be synced for the new name to be durable.
  bool Place(std::string* error);
  // Sync, Place and the folder's sync: the whole commit of one file.
  bool Commit(std::string* error);
  // Removes the temporary file; a regular file written through a descriptor
  // is cut back to what it held before.
  void Discard();

  const std::string& Target() const { return target_; }
  // The temporary name, until the file is placed or discarded.
  const std::string& Temporary() const { return temp_; }

 private:
  // Whether `st` is the temporary file that Open created.
  bool Created(const struct stat& st) const;
  // Why the temporary name no longer serves: `code` from the call that
  // found out, or 0 when the name holds another file.
  std::string TemporaryLost(int code) const;

  std::string target_, temp_;
  dev_t device_ = 0;  // the temporary file's, for telling it from a swapped-in one
  ino_t inode_ = 0;
  mode_t mode_ = 0;  // the finished file's
  int fd_ = -1;
  int crashSlot_ = -1;
  std::size_t size_ = 0;
  bool direct_ = false;  // a descriptor the program was given
  bool stream_ = false;  // ... that is a pipe
  bool readable_ = true;  // ... or open for reading too
  off_t base_ = 0;       // where the recording starts in a regular file
};

}  // namespace starburst
