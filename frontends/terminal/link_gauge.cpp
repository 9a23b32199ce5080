#include "frontends/terminal/link_gauge.h"

#include <algorithm>
#include <cmath>

namespace starburst::terminal {
namespace {

// How often a local terminal's output queue is looked at while it drains.
constexpr std::chrono::milliseconds kQueueLook{10};
// The largest slice: far more than any frame.
constexpr double kLargestSlice = 64.0 * 1024 * 1024;

double Seconds(LinkGauge::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void LinkGauge::Asked(bool answered) {
  sent_ = 1;
  answered_ = answered ? 1 : 0;
  asks_ = answered;
}

void LinkGauge::Sent(std::size_t bytes, Clock::time_point now) {
  if (asks_) ++sent_;
  inFlight_ = true;
  lookAgain_ = false;
  bytes_ = bytes;
  since_ = now;
  // Four times what the slice should take at the rate measured, so that a
  // slow link is never taken for a lost answer.
  const double expected = rate_ > 0 ? 4.0 * static_cast<double>(bytes) / rate_ : 0;
  giveUp_ = now + std::max<Clock::duration>(
                      kLostAnswer, std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(std::min(expected, 3600.0))));
}

void LinkGauge::Answered(int count, Clock::time_point) {
  // Answers to slices given up for lost come first, since a terminal
  // answers in order: they tell nothing of the slices after.
  const int late = static_cast<int>(std::min<long>(count, late_));
  late_ -= late;
  count -= late;
  if (count <= 0) return;
  lost_ = 0;
  answered_ = std::min(answered_ + count, sent_);
  // An answer to the start-up query that came late: the terminal answers.
  if (!asks_ && sent_ > 0 && answered_ == sent_) asks_ = true;
}

bool LinkGauge::InFlight(int queued, Clock::time_point now) {
  if (!inFlight_) return false;
  const bool arrived = asks_ ? answered_ >= sent_ : queued <= 0;
  lookAgain_ = !asks_ && queued > 0;
  lookAt_ = now + kQueueLook;
  if (arrived) {
    Arrived(now);
    return false;
  }
  if (now < giveUp_) return true;
  // Given up for lost; a terminal that leaves two in a row unanswered is no
  // longer asked.
  inFlight_ = false;
  lookAgain_ = false;
  if (asks_) {
    // Only the last given up is still looked for: after two in a row the
    // terminal is no longer asked, and nothing more is looked for.
    late_ = sent_ - answered_;
    answered_ = sent_;
    if (++lost_ >= 2) {
      asks_ = false;
      late_ = 0;
    }
  }
  return false;
}

void LinkGauge::Arrived(Clock::time_point now) {
  inFlight_ = false;
  trip_ = now - since_;
  const double elapsed = std::max(Seconds(now - since_), 1e-3);
  const double sample = static_cast<double>(bytes_) / elapsed;
  // The rate is the best of the recent slices: a small slice spends most of
  // its time on the way there and back, so it tells less than the link can
  // take. What was measured halves each second, so a link that has become
  // slower is found within a few slices.
  if (rate_ > 0) rate_ *= std::exp2(-Seconds(now - rated_));
  rate_ = std::max(rate_, sample);
  rated_ = now;
  const double budget = rate_ * std::chrono::duration<double>(kSliceTime).count();
  budget_ = static_cast<std::size_t>(
      std::clamp(budget, static_cast<double>(kSmallestSlice), kLargestSlice));
}

std::optional<LinkGauge::Clock::time_point> LinkGauge::NextLook() const {
  if (!inFlight_) return std::nullopt;
  if (lookAgain_) return std::min(giveUp_, lookAt_);
  return giveUp_;
}

void LinkGauge::Forget() {
  inFlight_ = false;
  lookAgain_ = false;
  answered_ = sent_;
  lost_ = 0;
  late_ = 0;
}

}  // namespace starburst::terminal
