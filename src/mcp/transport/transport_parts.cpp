/*
 * Implements the transport's building blocks over mutexes and condition variables: a pool that
 * starts a thread only when queued jobs outnumber idle threads, a bounded line queue whose
 * receiver learns the end from a count of live senders, permits given back by their destructors,
 * and a splitter that holds a line up to the frame limit and past it checks and discards bytes as
 * they arrive. A splitter takes `feed` for each chunk, then `finish` once.
 */
#include "mcp/transport/transport_parts.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "util/utf8_text.h"

namespace ravlet::mcp {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}

// Jobs not yet started are destroyed here and never run; running ones finish, and their threads
// return at the next wait before the join.
BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // Example: with 2 threads idle and this job the third queued, one more thread starts, up to
  // `max_threads_`.
  if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // The threads that exist take the job in turn; with none, nothing could run it.
      if (threads_.empty()) throw;
    }
  }
  wake_.notify_one();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // A job answers for its own failures; one that cannot even do that must not end the process.
    try {
      job();
    } catch (const std::exception&) {
    }
    // Destroys what the job captured before the pool lock is taken again, not at the end of the
    // iteration while it is held.
    job = nullptr;
    lock.lock();
  }
}

Status ResponseQueue::send(std::string line) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return receiver_gone_ || lines_.size() < capacity_; });
  if (receiver_gone_) return Error("response channel closed");
  lines_.push_back(std::move(line));
  changed_.notify_all();
  return {};
}

std::optional<std::string> ResponseQueue::receive() {
  std::unique_lock lock(mutex_);
  // No sender and nothing queued also ends the wait, so a receiver that starts before the first
  // sender is added sees the end at once.
  changed_.wait(lock, [this] { return receiver_gone_ || !lines_.empty() || senders_ == 0; });
  if (receiver_gone_ || lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  changed_.notify_all();
  return line;
}

void ResponseQueue::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  // Queued lines are discarded, and blocked senders wake to return the error.
  lines_.clear();
  changed_.notify_all();
}

void ResponseQueue::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

void ResponseQueue::drop_sender() {
  std::lock_guard lock(mutex_);
  --senders_;
  // Wakes the receiver, so that the last sender leaving ends its wait.
  changed_.notify_all();
}

ResponseSender::ResponseSender(std::shared_ptr<ResponseQueue> queue) : queue_(std::move(queue)) {
  queue_->add_sender();
}

ResponseSender::ResponseSender(const ResponseSender& other) : queue_(other.queue_) { queue_->add_sender(); }

ResponseSender::~ResponseSender() { queue_->drop_sender(); }

RequestPermits::Permit::~Permit() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  ++owner_->free_;
}

std::optional<RequestPermits::Permit> RequestPermits::try_acquire(const std::shared_ptr<RequestPermits>& permits) {
  std::lock_guard lock(permits->mutex_);
  if (permits->free_ == 0) return std::nullopt;
  --permits->free_;
  return Permit(permits);
}

namespace {

LineEvent invalid_utf8_event() {
  LineEvent event;
  event.kind = LineEvent::Kind::failed;
  event.failure = Error("stream did not contain valid UTF-8");
  return event;
}

}  // namespace

void LineSplitter::drop_held_bytes() {
  // Checked as they go, so the line's verdict is the same as if it had been kept whole.
  std::string bytes = std::move(undecided_utf8_);
  // Undecided bytes go first, so a character split across two drops is decoded whole.
  bytes += held_;
  held_.clear();
  held_.shrink_to_fit();
  undecided_utf8_.clear();
  std::size_t pos = 0;
  while (pos < bytes.size() && dropped_valid_) {
    Utf8Character decoded = decode_utf8_character(bytes, pos);
    char32_t code_point = decoded.code_point;
    std::size_t length = decoded.length;
    if (length == 0) {
      // A character cut by the buffer's end is decided once more bytes arrive.
      if (bytes.size() - pos < 4) {
        undecided_utf8_.assign(bytes, pos);
      } else {
        dropped_valid_ = false;
      }
      break;
    }
    if (!is_unicode_white_space(code_point)) dropped_blank_ = false;
    pos += length;
  }
}

void LineSplitter::complete_line(std::vector<LineEvent>& out, bool terminated) {
  LineEvent event;
  if (oversize_) {
    drop_held_bytes();
    // Bytes still undecided when the line ends are an unfinished character, which makes the line
    // invalid.
    if (!undecided_utf8_.empty() || !dropped_valid_) {
      out.push_back(invalid_utf8_event());
      failed_ = true;
      return;
    }
    event.kind = LineEvent::Kind::oversize_line;
    event.blank = dropped_blank_;
  } else {
    // Only a terminated line loses a trailing '\r'; a last line without '\n' keeps it.
    if (terminated && !held_.empty() && held_.back() == '\r') held_.pop_back();
    if (!is_valid_utf8(held_)) {
      out.push_back(invalid_utf8_event());
      failed_ = true;
      return;
    }
    // A line can arrive with kMaxFrameBytes + 1 bytes, since `feed` allows one for a '\r': with
    // "\r\n" it becomes a line of kMaxFrameBytes, without '\r' it is oversize.
    if (held_.size() > kMaxFrameBytes) {
      event.kind = LineEvent::Kind::oversize_line;
      event.blank = trim_white_space(held_).empty();
    } else {
      event.kind = LineEvent::Kind::line;
      event.text = std::move(held_);
    }
  }
  out.push_back(std::move(event));
  held_.clear();
  oversize_ = false;
  dropped_blank_ = true;
  dropped_valid_ = true;
  undecided_utf8_.clear();
}

void LineSplitter::feed(std::string_view bytes, std::vector<LineEvent>& out) {
  while (!bytes.empty() && !failed_) {
    std::size_t newline = bytes.find('\n');
    std::string_view segment = bytes.substr(0, newline);
    held_.append(segment);
    // One byte of slack: a "\r" before the "\n" is not part of the line.
    if (oversize_ || held_.size() > kMaxFrameBytes + 1) {
      oversize_ = true;
      drop_held_bytes();
    }
    if (newline == std::string_view::npos) return;
    complete_line(out, true);
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::finish(std::vector<LineEvent>& out) {
  if (failed_) return;
  if (!held_.empty() || oversize_) complete_line(out, false);
  if (failed_) return;
  // The default event is the end; after a failure none is added, so the failure is the last event.
  out.push_back(LineEvent{});
}

}  // namespace ravlet::mcp
