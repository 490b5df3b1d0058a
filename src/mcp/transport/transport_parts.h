#pragma once
// The transport's building blocks, apart from the loop that joins them: a pool of threads for
// blocking work, the bounded response queue with its single reader, the request permits, and
// the line reader over standard input.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"

namespace ravlet::mcp {

inline constexpr std::size_t kStdinBufferBytes = 8192;
inline constexpr std::size_t kMaxFrameBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kMaxConcurrentRequests = 8;
inline constexpr std::size_t kResponseQueueLines = 64;
inline constexpr std::size_t kMaxBlockingThreads = 512;

// Threads for blocking work, started on demand up to a limit and kept for reuse. Dropping the
// pool drops jobs that have not started and waits for those that have.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

// Many senders, one receiver, room for a fixed number of lines. Senders wait for room and fail
// once the receiver is gone; the receiver sees the end when every sender is gone and it is empty.
class ResponseQueue {
 public:
  explicit ResponseQueue(std::size_t capacity) : capacity_(capacity) {}

  // Fails with "response channel closed" once the receiver is gone.
  Status send(std::string line);
  // The next line; nothing once closed and empty, or after `close_receiver`.
  std::optional<std::string> receive();
  void close_receiver();

  void add_sender();
  void drop_sender();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t capacity_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
};

// One sending end; copies are further senders.
class ResponseSender {
 public:
  explicit ResponseSender(std::shared_ptr<ResponseQueue> queue);
  ResponseSender(const ResponseSender& other);
  ResponseSender& operator=(const ResponseSender&) = delete;
  ~ResponseSender();

  Status send(std::string line) const { return queue_->send(std::move(line)); }

 private:
  std::shared_ptr<ResponseQueue> queue_;
};

// A counting semaphore whose permits are tokens that give their slot back when dropped.
class RequestPermits {
 public:
  class Permit {
   public:
    explicit Permit(std::shared_ptr<RequestPermits> owner) : owner_(std::move(owner)) {}
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&&) = delete;
    ~Permit();

   private:
    std::shared_ptr<RequestPermits> owner_;
  };

  explicit RequestPermits(std::size_t count) : free_(count) {}
  // Never waits.
  static std::optional<Permit> try_acquire(const std::shared_ptr<RequestPermits>& permits);

 private:
  std::mutex mutex_;
  std::size_t free_;
};

// What the line reader hands over.
struct LineEvent {
  enum class Kind { line, oversize_line, end, failed };
  Kind kind = Kind::end;
  std::string text;  // `line` only: without "\n" and one "\r" before it
  bool blank = false;  // `oversize_line` only: nothing but white space
  std::optional<Error> failure;
};

// Splits a byte stream into lines, holding at most the frame limit plus one buffer of any line.
class LineSplitter {
 public:
  // Lines completed by `bytes`, in order; a failure (invalid UTF-8) ends the list.
  void feed(std::string_view bytes, std::vector<LineEvent>& out);
  // The last line without terminator, if any, then the end.
  void finish(std::vector<LineEvent>& out);

 private:
  void complete_line(std::vector<LineEvent>& out, bool terminated);
  void drop_held_bytes();

  std::string held_;
  bool oversize_ = false;
  bool dropped_blank_ = true;
  std::string undecided_utf8_;  // an unfinished character of dropped bytes
  bool dropped_valid_ = true;
  bool failed_ = false;
};

}  // namespace ravlet::mcp
