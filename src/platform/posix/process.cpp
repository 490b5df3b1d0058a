#include "platform/process.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "platform/os_error.h"
#include "platform/output_readers.h"
#include "platform/posix/descriptor.h"

namespace ravlet::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  FileHandle read_end;
  FileHandle write_end;
};

// Close-on-exec from the start, so a child that another thread starts at the same moment
// cannot inherit our write end and keep the reader waiting for an end of file.
Expected<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return Pipe{FileHandle(fds[0]), FileHandle(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& additions,
                                           const std::vector<std::string>& removals) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = std::any_of(additions.begin(), additions.end(),
                                [&](const auto& addition) { return addition.first == name; });
    bool removed = std::find(removals.begin(), removals.end(), name) != removals.end();
    if (!replaced && !removed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads `fd` to its end into `out`. A read error ends it quietly with what it has; so does
// the cancel pipe closing, which is how a run that gave up stops a reader whose pipe some
// grandchild still holds open. False when more than `limit` bytes came.
bool drain_pipe(int fd, int cancel_fd, std::string& out, std::size_t limit) {
  pollfd watched[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
  char buffer[65536];
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (watched[1].revents != 0) return true;
    if (watched[0].revents == 0) continue;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;
    }
    if (got == 0) return true;
    if (static_cast<size_t>(got) > limit - std::min(limit, out.size())) return false;
    out.append(buffer, static_cast<size_t>(got));
  }
}

enum class WaitOutcome { exited, timed_out, failed };

// Polls with a growing pause so that a short child costs little and a long one costs no CPU.
WaitOutcome wait_for_exit(pid_t pid, bool has_deadline, Clock::time_point deadline, int& status,
                          int& error_code) {
  if (!has_deadline) {
    for (;;) {
      if (::waitpid(pid, &status, 0) == pid) return WaitOutcome::exited;
      if (errno != EINTR) {
        error_code = errno;
        return WaitOutcome::failed;
      }
    }
  }
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WaitOutcome::exited;
    if (got < 0) {
      if (errno == EINTR) continue;
      error_code = errno;
      return WaitOutcome::failed;
    }
    auto now = Clock::now();
    if (now >= deadline) return WaitOutcome::timed_out;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(25000));
  }
}

// False when the child could not be reaped; its status is then unknown.
bool kill_and_reap(pid_t pid, bool whole_group, int& status) {
  if (whole_group) (void)::kill(-pid, SIGKILL);
  // Also by id, in case the child left its group.
  (void)::kill(pid, SIGKILL);
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

void record_status(int status, ProcessResult& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

Status add_stream_action(SpawnActions& actions, ChildStream mode, int target_fd, const Pipe* pipe) {
  int rc = 0;
  switch (mode) {
    case ChildStream::inherited:
      break;
    case ChildStream::null_device:
      rc = ::posix_spawn_file_actions_addopen(actions.get(), target_fd, "/dev/null",
                                              target_fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
      break;
    case ChildStream::piped:
      rc = ::posix_spawn_file_actions_adddup2(actions.get(), posix::fd(pipe->write_end), target_fd);
      break;
  }
  if (rc != 0) return os_error(rc);
  return {};
}

}  // namespace

Expected<ProcessResult> run_process(const ProcessSpec& spec) {
  // Input is never fed to a child; a piped standard input would only be an empty one.
  assert(spec.stdin_mode != ChildStream::piped);
  const ChildStream stdin_mode =
      spec.stdin_mode == ChildStream::piped ? ChildStream::null_device : spec.stdin_mode;
  const bool pipe_stdout = spec.stdout_mode == ChildStream::piped;
  const bool pipe_stderr = spec.stderr_mode == ChildStream::piped;

  std::optional<Pipe> stdout_pipe, stderr_pipe, cancel_pipe;
  if (pipe_stdout || pipe_stderr) {
    auto cancel = make_pipe();
    if (!cancel) return std::move(cancel).error();
    cancel_pipe = std::move(*cancel);
  }
  for (auto [wanted, slot] : {std::pair{pipe_stdout, &stdout_pipe}, std::pair{pipe_stderr, &stderr_pipe}}) {
    if (!wanted) continue;
    auto made = make_pipe();
    if (!made) return std::move(made).error();
    *slot = std::move(*made);
  }

  SpawnActions actions;
  if (!spec.working_directory.empty()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.working_directory.c_str())) {
      return os_error(rc);
    }
  }
  const Pipe* out = stdout_pipe ? &*stdout_pipe : nullptr;
  const Pipe* err = stderr_pipe ? &*stderr_pipe : nullptr;
  for (Status added : {add_stream_action(actions, stdin_mode, STDIN_FILENO, nullptr),
                       add_stream_action(actions, spec.stdout_mode, STDOUT_FILENO, out),
                       add_stream_action(actions, spec.stderr_mode, STDERR_FILENO, err)}) {
    if (!added) return std::move(added).error();
  }

  SpawnAttributes attributes;
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.own_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  // We ignore SIGPIPE ourselves, and an ignored signal would survive the exec.
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  ::posix_spawnattr_setflags(attributes.get(), flags);
  ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  ::posix_spawnattr_setsigmask(attributes.get(), &mask);
  ::posix_spawnattr_setpgroup(attributes.get(), 0);

  std::vector<std::string> argument_texts;
  argument_texts.reserve(spec.args.size() + 1);
  argument_texts.push_back(spec.program);
  argument_texts.insert(argument_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = null_terminated(argument_texts);
  std::vector<std::string> environment_texts;
  std::vector<char*> envp;
  if (!spec.env_additions.empty() || !spec.env_removals.empty()) {
    environment_texts = child_environment(spec.env_additions, spec.env_removals);
    envp = null_terminated(environment_texts);
  }

  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, spec.program.c_str(), actions.get(), attributes.get(), argv.data(),
                               envp.empty() ? environ : envp.data());
  if (spawned != 0) return os_error(spawned);
  const bool has_deadline = spec.timeout.has_value();
  const Clock::time_point deadline = Clock::now() + spec.timeout.value_or(std::chrono::milliseconds(0));

  // Our copies of the write ends must go, or the readers never see an end of file.
  if (stdout_pipe) (void)stdout_pipe->write_end.close();
  if (stderr_pipe) (void)stderr_pipe->write_end.close();

  ProcessResult result;
  detail::OutputReaders readers;
  auto stop_readers = [&] {
    if (cancel_pipe) (void)cancel_pipe->write_end.close();
    readers.join();
  };

  int status = 0;
  for (auto [pipe, out] : {std::pair{stdout_pipe ? &*stdout_pipe : nullptr, &result.stdout_bytes},
                           std::pair{stderr_pipe ? &*stderr_pipe : nullptr, &result.stderr_bytes}}) {
    if (pipe == nullptr) continue;
    Status started = readers.start(
        [fd = posix::fd(pipe->read_end), cancel_fd = posix::fd(cancel_pipe->read_end), out, limit = spec.output_limit] {
          return drain_pipe(fd, cancel_fd, *out, limit);
        },
        spec.program);
    if (!started) {
      (void)kill_and_reap(pid, spec.own_process_group, status);
      stop_readers();
      return std::move(started).error();
    }
  }

  // The readers end when the child closes its output, which is usually when it exits.
  const auto read = readers.wait(has_deadline ? std::optional(deadline) : std::nullopt);
  bool timed_out = read == detail::OutputReaders::Outcome::timed_out;
  if (read == detail::OutputReaders::Outcome::overflowed) {
    (void)kill_and_reap(pid, spec.own_process_group, status);
    stop_readers();
    return input_too_large(spec.output_limit).context("reading the output of " + spec.program);
  }
  if (!timed_out) {
    int error_code = 0;
    switch (wait_for_exit(pid, has_deadline, deadline, status, error_code)) {
      case WaitOutcome::exited:
        break;
      case WaitOutcome::timed_out:
        timed_out = true;
        break;
      case WaitOutcome::failed:
        // The child may be gone already; killing by its id could hit a stranger.
        stop_readers();
        return os_error(error_code);
    }
  }
  bool have_status = !timed_out || kill_and_reap(pid, spec.own_process_group, status);
  stop_readers();

  result.timed_out = timed_out;
  if (have_status) record_status(status, result);
  return result;
}

}  // namespace ravlet::platform
