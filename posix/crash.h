// What a crash leaves tidy. When the process dies of a fault (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), the handler gives the
// terminal back and removes the temporary files of unfinished outputs, then
// the signal does what it would have done. Such a signal sent by another
// process (a watchdog's SIGABRT) finds the program sound: if it lands among
// a set of renames, the handler first finishes them, so the set is whole.
// The handlers are in place only while there is something to restore,
// remove or finish.
#pragma once

#include <termios.h>

#include <string>

namespace starburst {

// The terminal modes and leave text a crash restores. They are copied into
// fixed storage so that the handler calls only write, tcsetattr and unlink.
void ArmCrashRestore(int ttyFd, const termios& mode, int outFd, const std::string& text);
void DisarmCrashRestore();

// A temporary file a crash removes. Returns a slot for ForgetOnCrash, or -1
// when every slot is taken or the path is too long to keep.
int RemoveOnCrash(const std::string& path);
void ForgetOnCrash(int slot);

// A set of renames that a fault signal sent from outside finishes rather
// than cuts short. Add every rename first, then do them in order, calling
// Done after each; the set ends with the object.
class RenamesToFinish {
 public:
  RenamesToFinish() = default;
  ~RenamesToFinish();
  RenamesToFinish(const RenamesToFinish&) = delete;
  RenamesToFinish& operator=(const RenamesToFinish&) = delete;
  // False when the set has no room for it (or a name is too long to keep):
  // then none of the set is finished.
  bool Add(const std::string& from, const std::string& to);
  // The next rename of the set is done.
  void Done();

 private:
  bool whole_ = true;  // every rename added so far is kept
};

}  // namespace starburst
