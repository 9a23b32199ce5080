// What is on its way to the terminal and not yet shown. A slow link (a
// serial line, ssh over a thin connection, a relay that reads slowly) holds
// whatever the program has written in buffers along the way: the pty alone
// takes some 20 KB, which at 5 KB/s is four seconds behind every key. So the
// frames go out one slice at a time, and the next slice waits until the
// last has reached the terminal; frames shown meanwhile are skipped, and the
// next slice draws the newest.
//
// A slice has reached the terminal when the terminal answers the primary
// device attributes query sent after it (terminals answer in order, once
// they have read up to the query), or, on a terminal that does not answer,
// when the local terminal's output queue is empty (TIOCOUTQ; a pty's is
// always empty, so there nothing is held back). A slice of the braille
// picture holds what the link takes in about kSliceTime, measured from the
// slices before.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace starburst::terminal {

class LinkGauge {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a slice of the picture should take to go through the link.
  static constexpr std::chrono::milliseconds kSliceTime{200};
  // The smallest slice, and the first one's size, before anything is
  // measured.
  static constexpr std::size_t kSmallestSlice = 256;
  static constexpr std::size_t kFirstSlice = 1024;
  // An answer that never comes (lost, or a terminal that stopped answering)
  // holds the picture up for at most this long, or four times what the
  // slice should take at the rate measured: long enough for the first
  // slices over a link of a few hundred bytes a second, before anything is
  // measured.
  static constexpr std::chrono::seconds kLostAnswer{10};

  // The start-up queries were sent, ending with the attributes query;
  // `answered` says whether its answer came. An answer that comes later
  // says the terminal answers too.
  void Asked(bool answered);
  // Whether each slice ends with the attributes query.
  bool Asks() const { return asks_; }
  // A slice of `bytes` was queued to go out at `now`.
  void Sent(std::size_t bytes, Clock::time_point now);
  // `count` answers came.
  void Answered(int count, Clock::time_point now);
  // Whether a slice went out that has not been seen to arrive.
  bool Waiting() const { return inFlight_; }
  // Whether the last slice is still on its way; `queued` is what the local
  // terminal's output queue holds (TIOCOUTQ), -1 where unknown.
  bool InFlight(int queued, Clock::time_point now);
  // Whether an answer to a query sent is still to come.
  bool AnswersOwed() const { return asks_ && answered_ < sent_; }
  // When InFlight is to be asked again without an event: the output queue
  // looked at again, or an answer given up for lost.
  std::optional<Clock::time_point> NextLook() const;
  // The bytes the next slice of the picture may take.
  std::size_t Budget() const { return budget_; }
  // How long the slice that arrived last took, once; nothing when none
  // arrived since the last call (one given up for lost does not count).
  std::optional<Clock::duration> TakeTrip() {
    const std::optional<Clock::duration> trip = trip_;
    trip_.reset();
    return trip;
  }
  // The terminal was given back and taken again: what was on its way is no
  // longer waited for.
  void Forget();

 private:
  void Arrived(Clock::time_point now);

  bool asks_ = false;
  long sent_ = 0, answered_ = 0;  // attributes queries and their answers
  bool inFlight_ = false;
  bool lookAgain_ = false;  // the output queue held bytes at the last look
  Clock::time_point lookAt_{};
  std::size_t bytes_ = 0;
  Clock::time_point since_{};
  Clock::time_point giveUp_{};
  int lost_ = 0;  // answers given up for lost in a row
  long late_ = 0;  // answers given up for lost that may still come
  double rate_ = 0;  // bytes a second, the best of recent slices
  Clock::time_point rated_{};
  std::size_t budget_ = kFirstSlice;
  std::optional<Clock::duration> trip_;
};

}  // namespace starburst::terminal
