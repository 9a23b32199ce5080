// Waiting on descriptors and writing all of a text: the one copy of each that
// the front ends and the runner share.
#pragma once

#include <string>
#include <string_view>

namespace starburst {

// What ended a wait.
enum class WaitResult {
  kTimeout,   // the time ran out first
  kReadable,  // the watched input is readable, or has hung up
  kWoken,     // the signal wake-up descriptor is readable
};

// Opens /dev/null on whichever of standard input, output and error is
// closed, before anything else opens a file: otherwise the next file opened
// would take that number, and text meant for the closed output would land
// in it. A closed input then reads as an input at its end.
void OpenStandardDescriptors();

// Keeps what libraries write to standard error while it lives, instead of
// letting it through: their warnings are noise unless what they tried
// failed. Writes that come from other threads meanwhile are kept as well.
class HeldStandardError {
 public:
  HeldStandardError();
  // Puts standard error back; what was held is dropped.
  ~HeldStandardError();
  HeldStandardError(const HeldStandardError&) = delete;
  HeldStandardError& operator=(const HeldStandardError&) = delete;
  // Puts standard error back and writes what was held to it.
  void Release();

 private:
  void Restore(bool write);
  int saved_ = -1;
  int held_ = -1;
};

// Waits at most `timeoutMs` (-1: no limit) until `fd` or `wakeFd` is readable
// or has hung up. Either may be -1. An interrupted wait counts as woken, so
// the caller looks for the signal that caused it.
WaitResult WaitReadable(int fd, int wakeFd, int timeoutMs = -1);

// Writes all of `text` to a descriptor that may be non-blocking, waiting for
// room at most `budgetMs` in all (-1: no limit). Returns false when the
// output went away or the budget ran out; what was not written is lost.
bool WriteAll(int fd, std::string_view text, int budgetMs = -1);

// Whether a Unix stream socket at `path` (in the abstract namespace when
// `abstract`) takes a connection, which is closed at once.
bool SocketAnswers(const std::string& path, bool abstract);

// How many more descriptors this process can open, counted up to `most`.
int FreeDescriptors(int most);

}  // namespace starburst
