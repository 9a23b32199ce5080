// What a crash leaves tidy. When the process dies of a fault (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), the handler gives the
// terminal back and removes the temporary files of unfinished outputs, then
// the signal does what it would have done. The handlers are in place only
// while there is something to restore or remove.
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

}  // namespace starburst
