// The stdio transport: reads and screens request lines, runs each request on the blocking
// pool under a time limit with at most eight at once, writes every response through one
// writer, runs the server's tick, and shuts down in a fixed order.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "mcp/rpc/rpc.h"
#include "mcp/transport/stdio_transport.h"
#include "mcp/transport/transport_parts.h"
#include "platform/console.h"
#include "platform/input_limit.h"
#include "util/json_read.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace mcp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kRequestTimeLimit{600};
constexpr std::chrono::seconds kTickPeriod{30};
constexpr std::chrono::milliseconds kLateTickSlack{5};
constexpr std::chrono::seconds kWriterDrainLimit{5};

// The asynchronous runtime: worker threads for tasks and timers, threads for blocking work.
struct Runtime {
  asio::io_context io;
  std::atomic<std::uint64_t> next_task_number{1};
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{io.get_executor()};
  std::vector<std::thread> workers;
  std::unique_ptr<BlockingPool> blocking = std::make_unique<BlockingPool>(kMaxBlockingThreads);

  Runtime() {
    unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) workers.emplace_back([this] { run_handlers(); });
  }

  // A handler that throws (a queue with no memory left for its job) loses that one event; the
  // others go on.
  void run_handlers() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception&) {
      }
    }
  }

  // Tasks still waiting are dropped; jobs already running on the blocking threads finish first.
  ~Runtime() {
    keep_running.reset();
    io.stop();
    for (std::thread& worker : workers) worker.join();
    blocking.reset();
  }
};

// Runs `job` on the blocking pool; the future holds its panic text, if it panicked.
std::future<std::optional<std::string>> run_blocking(BlockingPool& pool, std::function<void()> job) {
  auto done = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> outcome = done->get_future();
  pool.submit([done, job = std::move(job)] {
    try {
      job();
      done->set_value(std::nullopt);
    } catch (const std::exception& failure) {
      done->set_value(std::string(failure.what()));
    } catch (...) {
      done->set_value(std::string());
    }
  });
  return outcome;
}

std::optional<Json> parse_message(std::string_view text) {
  Expected<Json> value = read_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Status send_response(const ResponseSender& sender, const Json& response) {
  Expected<std::string> line = to_compact_json(response);
  if (!line) return std::move(line).error().context("serializing response");
  *line += '\n';
  return sender.send(std::move(*line));
}

void stdout_writer_task(const std::shared_ptr<ResponseQueue>& queue) {
  while (std::optional<std::string> line = queue->receive()) {
    if (!platform::write_stdout(*line)) {
      queue->close_receiver();
      return;
    }
  }
}

// One dispatched request: the first of its job and its time limit to finish answers it.
struct RequestTask {
  std::optional<Json> id;
  std::optional<RequestPermits::Permit> permit;
  std::optional<ResponseSender> sender;
  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer timer;
  std::atomic<bool> answered{false};

  RequestTask(asio::io_context& io, std::optional<Json> request_id, RequestPermits::Permit slot,
              ResponseSender response_sender)
      : id(std::move(request_id)),
        permit(std::move(slot)),
        sender(std::move(response_sender)),
        strand(asio::make_strand(io)),
        timer(strand) {}

  void finish(const std::optional<Json>& response) {
    // A queue whose writer has gone loses the response; nobody is left to tell.
    if (response) (void)send_response(*sender, *response);
    sender.reset();
    permit.reset();
  }
};

void handle_request_with_timeout(Runtime& runtime, const TransportHooks& hooks, Json request,
                                 RequestPermits::Permit permit, const ResponseSender& sender) {
  auto task = std::make_shared<RequestTask>(runtime.io, request_id(request), std::move(permit), sender);
  const std::uint64_t number = runtime.next_task_number.fetch_add(1);
  task->timer.expires_after(kRequestTimeLimit);
  BlockingPool& pool = *runtime.blocking;
  task->timer.async_wait([task, &pool](const std::error_code& cancelled) {
    if (cancelled || task->answered.exchange(true)) return;
    // The job cannot be stopped: it runs on, and its result is dropped when it ends.
    pool.submit([task] {
      task->finish(task->id ? std::optional<Json>(jsonrpc_error_response(task->id, kServerError, "request timed out"))
                            : std::nullopt);
    });
  });
  pool.submit([task, number, &hooks, request = std::move(request)] {
    std::optional<Json> response;
    try {
      response = hooks.answer(request);
    } catch (const std::exception& failure) {
      response = jsonrpc_error_response_string(
          task->id, kInternalError,
          fmt::format("handler failed: task {} panicked with message {}", number, quote_text_literal(failure.what())));
    } catch (...) {
      response = jsonrpc_error_response_string(task->id, kInternalError,
                                               fmt::format("handler failed: task {} panicked", number));
    }
    if (task->answered.exchange(true)) return;
    asio::post(task->strand, [task] { task->timer.cancel(); });
    try {
      task->finish(task->id ? std::move(response) : std::nullopt);
    } catch (const std::bad_alloc& failure) {
      // Writing out a large answer is part of the job: the far smaller error may still fit.
      task->finish(jsonrpc_error_response_string(
          task->id, kInternalError,
          fmt::format("handler failed: task {} panicked with message {}", number, quote_text_literal(failure.what()))));
    }
  });
}

// Events the loop waits for, filled by the reader thread and the Ctrl-C listener.
struct LoopSignals {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<LineEvent> line;  // handed over one at a time
  bool interrupted = false;
};

// The events of one read of standard input.
void split_read(Expected<std::size_t>& got, LineSplitter& splitter, const std::array<char, kStdinBufferBytes>& buffer,
                std::vector<LineEvent>& events) {
  if (!got) {
    LineEvent failed;
    failed.kind = LineEvent::Kind::failed;
    failed.failure = std::move(got).error();
    events.push_back(std::move(failed));
  } else if (*got == 0) {
    splitter.finish(events);
  } else {
    splitter.feed(std::string_view(buffer.data(), *got), events);
  }
}

// Reads standard input on a thread of its own, so that shutdown never waits for a read.
void run_line_reader(const std::shared_ptr<LoopSignals>& signals) {
  LineSplitter splitter;
  std::vector<LineEvent> events;
  std::array<char, kStdinBufferBytes> buffer;
  bool ended = false;
  while (!ended) {
    events.clear();
    Expected<std::size_t> got = platform::read_stdin_some(buffer.data(), buffer.size());
    try {
      split_read(got, splitter, buffer, events);
    } catch (const std::bad_alloc&) {
      // No room to hold the line: the reading fails as a whole, and the server ends with that
      // error rather than with the process.
      events.clear();
      LineEvent failed;
      failed.kind = LineEvent::Kind::failed;
      failed.failure = Error(std::string(platform::kOutOfMemory));
      events.push_back(std::move(failed));
    }
    for (LineEvent& event : events) {
      const bool last = event.kind == LineEvent::Kind::end || event.kind == LineEvent::Kind::failed;
      std::unique_lock lock(signals->mutex);
      signals->changed.wait(lock, [&] { return !signals->line.has_value(); });
      signals->line = std::move(event);
      signals->changed.notify_all();
      if (last) {
        ended = true;
        break;
      }
    }
  }
}

class Server {
 public:
  Server(Runtime& runtime, const TransportHooks& hooks) : runtime_(runtime), hooks_(hooks) {}

  Status serve();

 private:
  enum class Event { line, tick, interrupt };

  Event wait_for_event();
  // False when the loop must end, with `result_` set.
  bool handle_line(LineEvent event);
  bool queue_own_error(std::int64_t code, std::string_view message, const std::optional<Json>& id);
  void run_tick();

  Runtime& runtime_;
  const TransportHooks& hooks_;
  std::shared_ptr<LoopSignals> signals_ = std::make_shared<LoopSignals>();
  std::shared_ptr<ResponseQueue> queue_ = std::make_shared<ResponseQueue>(kResponseQueueLines);
  std::optional<ResponseSender> sender_;
  std::shared_ptr<RequestPermits> permits_ = std::make_shared<RequestPermits>(kMaxConcurrentRequests);
  Clock::time_point next_tick_ = Clock::now();
  std::minstd_rand random_{std::random_device{}()};
  Status result_;
};

Server::Event Server::wait_for_event() {
  std::unique_lock lock(signals_->mutex);
  for (;;) {
    const bool line_ready = signals_->line.has_value();
    const bool tick_due = Clock::now() >= next_tick_;
    const bool interrupted = signals_->interrupted;
    if (line_ready || tick_due || interrupted) {
      const std::array<bool, 3> ready = {line_ready, tick_due, interrupted};
      // No event may starve the others: each pass starts looking at a random one.
      const std::size_t start = std::uniform_int_distribution<std::size_t>(0, 2)(random_);
      for (std::size_t step = 0; step < 3; ++step) {
        const std::size_t index = (start + step) % 3;
        if (ready[index]) return static_cast<Event>(index);
      }
    }
    signals_->changed.wait_until(lock, next_tick_);
  }
}

bool Server::queue_own_error(std::int64_t code, std::string_view message, const std::optional<Json>& id) {
  Status sent = send_response(*sender_, jsonrpc_error_response(id, code, message));
  if (sent) return true;
  result_ = std::move(sent);
  return false;
}

bool Server::handle_line(LineEvent event) {
  switch (event.kind) {
    case LineEvent::Kind::end:
      return false;
    case LineEvent::Kind::failed:
      result_ = std::move(*event.failure).context("reading stdin");
      return false;
    case LineEvent::Kind::oversize_line:
      if (event.blank) return true;
      return queue_own_error(kInvalidRequest, "request exceeds maximum frame size", std::nullopt);
    case LineEvent::Kind::line:
      break;
  }
  std::string_view text = trim_white_space(event.text);
  if (text.empty()) return true;
  std::optional<Json> message = parse_message(text);
  if (!message) return queue_own_error(kParseError, "parse error", std::nullopt);
  if (message->is_array()) return queue_own_error(kInvalidRequest, "batch requests are not supported", std::nullopt);
  std::optional<Json> id = request_id(*message);
  std::optional<RequestPermits::Permit> permit = RequestPermits::try_acquire(permits_);
  if (!permit) {
    if (!id) return true;
    return queue_own_error(kServerError, "server busy: too many concurrent requests; retry shortly", id);
  }
  handle_request_with_timeout(runtime_, hooks_, std::move(*message), std::move(*permit), *sender_);
  return true;
}

void Server::run_tick() {
  // A panic in the tick is dropped; reading waits until the tick is over.
  run_blocking(*runtime_.blocking, [this] { hooks_.tick(); }).wait();
}

Status Server::serve() {
  sender_.emplace(queue_);
  auto writer_done = std::make_shared<std::promise<void>>();
  std::future<void> writer_finished = writer_done->get_future();
  std::thread writer([queue = queue_, writer_done] {
    stdout_writer_task(queue);
    writer_done->set_value();
  });

  asio::signal_set interrupts(runtime_.io);
  std::error_code registered;
  interrupts.add(SIGINT, registered);
  if (registered) {
    signals_->interrupted = true;
  } else {
    interrupts.async_wait([signals = signals_](const std::error_code& failure, int) {
      if (failure == asio::error::operation_aborted) return;
      std::lock_guard lock(signals->mutex);
      signals->interrupted = true;
      signals->changed.notify_all();
    });
  }

  std::thread(run_line_reader, signals_).detach();

  for (bool running = true; running;) {
    switch (wait_for_event()) {
      case Event::interrupt:
        running = false;
        break;
      case Event::tick: {
        const Clock::time_point due = next_tick_;
        const Clock::time_point taken = Clock::now();
        // A late tick restarts the beat instead of firing a burst to catch up.
        next_tick_ = taken - due > kLateTickSlack ? taken + kTickPeriod : due + kTickPeriod;
        run_tick();
        break;
      }
      case Event::line: {
        LineEvent event;
        {
          std::lock_guard lock(signals_->mutex);
          event = std::move(*signals_->line);
          signals_->line.reset();
          signals_->changed.notify_all();
        }
        running = handle_line(std::move(event));
        break;
      }
    }
  }

  sender_.reset();
  if (writer_finished.wait_for(kWriterDrainLimit) == std::future_status::ready) {
    writer.join();
  } else {
    writer.detach();
  }
  run_blocking(*runtime_.blocking, [this] { hooks_.shutdown(); }).wait();
  std::error_code ignored;
  interrupts.cancel(ignored);
  // Responses of requests that end from now on have nowhere to go.
  queue_->close_receiver();
  return std::move(result_);
}

}  // namespace

Status serve_stdio_transport(const TransportHooks& hooks) {
  // Requests still running when the loop ends finish while the runtime is dropped, so the
  // hooks, and what they work on, outlive it.
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& failure) {
    return Error(failure.what()).context("starting the asynchronous runtime failed");
  }
  Status result = Server(*runtime, hooks).serve();
  runtime.reset();
  return result;
}

}  // namespace mcp
}  // namespace ravlet
