// Where an output named by a path goes, and whether it may go there.
//
// An output goes only where the user running the program, or root, decides.
// A symbolic link is followed only where the kernel's protected_symlinks
// rule lets open follow it (not a link in a sticky folder anyone may write,
// made by neither the folder's owner nor this user), and only in a folder
// that belongs to this user or root, since whoever owns a folder decides
// where its links lead. The file is then written where the links lead and
// the links stay links. The folder the file is placed in must belong to
// this user or root too: its owner could swap its names under the program.
//
// `/dev/fd/N` (and `/proc/self/fd/N`) names a descriptor the program was
// given: a pipe or a regular file open for writing, written straight
// through, as it goes. Standard output carries the start-up line, so it (and
// `-` and `/dev/stdout`) is no output; nor is standard input or error.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace starburst {

// The folder that holds `path`: "." for a bare name.
std::string FolderOf(const std::string& path);
// The last component of `path`.
std::string BaseOf(const std::string& path);

// `path` as messages show it: as it is when it holds nothing that could
// break a line or be misread, else quoted as a shell would take it back
// ($'...' with escapes), so that a refusal stays one line.
std::string Shown(const std::string& path);
// "<path>: <strerror(code)>", the path shown as above.
std::string Reason(const std::string& path, int code);

// Where an output named by a path goes.
struct ResolvedOutput {
  std::string target;   // the file, its links followed; holds no link
  int descriptor = -1;  // or the descriptor the path names
};

// Follows the links of `path` one component at a time, each one checked by
// the link rule before it is followed. On refusal returns false and sets
// the reason.
bool ResolveOutput(const std::string& path, ResolvedOutput* out, std::string* error);

// Whether a link named `at`, in a folder whose status is `folder`, may be
// followed: the protected_symlinks rule and the folder's owner.
bool MayFollowLink(const std::string& at, const struct stat& folder, const struct stat& link,
                   std::string* error);

// Where `path` leads: its symbolic links followed, as far as they go, even to
// a name that does not exist yet; `path` itself where a link is refused.
std::string FollowLinks(const std::string& path);

// Whether `path` can become an output, checked before the run: the links on
// the way may be followed, what it leads to is missing or a regular file in
// a folder of this user or root that can be written, and the temporary name
// beside it is not too long for the system; or it is a descriptor that can
// take a recording. A file in one of `madeLater` (link-free folders the run
// makes once every check has passed, see CheckFolderToMake) needs only a
// name the system takes. On failure returns false and sets the reason.
bool CheckOutputFile(const std::string& path, std::string* error,
                     const std::vector<std::string>& madeLater = {});

// Opens `path` for writing in place, for a file that others follow while it
// grows (a log): checked as CheckOutputFile checks an output, then opened
// on where its links lead without following another or waiting on a pipe,
// cut to nothing, and only if it is a regular file (or the descriptor it
// names, copied). Returns the descriptor, or -1 with the reason.
int OpenOutputInPlace(const std::string& path, std::string* error);

// The descriptor can take a recording: open for writing, a pipe or a
// regular file, and none of the standard three. Fills in its status and
// flags.
bool CheckDescriptor(const std::string& path, int fd, struct stat* st, int* flags,
                     std::string* error);

// The folder of `target` (link-free) belongs to this user or root.
bool OwnFolder(const std::string& path, const std::string& target, std::string* error);

// What an output is, for telling whether two outputs of one run would write
// the same file: its name with the links followed, and the device and inode
// of the file it names or the descriptor it is, where there is one.
struct OutputId {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  bool exists = false;
};
OutputId IdentifyOutput(const std::string& path);
bool SameOutput(const OutputId& a, const OutputId& b);

// The name the target of `path` has (OutputId's name).
std::string OutputIdentity(const std::string& path);

}  // namespace starburst
