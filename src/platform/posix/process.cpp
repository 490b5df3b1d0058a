#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "platform/os_error.h"
#include "platform/system_parts.h"
#include "platform/posix/descriptor.h"

namespace ravlet::platform {
namespace posix {

// Named outside this file's own namespace, since the child's state below holds its pipes.
struct Pipe {
  FileHandle read_end;
  FileHandle write_end;
};

}  // namespace posix

namespace {

using posix::Pipe;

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

// Writes `input` to `fd`, set not to block, as fast as the reader takes it. Ends early when the
// reader went away (SIGPIPE is held off this thread, so that only the write fails), at another
// write error, or when the cancel pipe closes.
void feed_pipe(int fd, int cancel_fd, std::string_view input) {
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  pollfd watched[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
  while (!input.empty()) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    ssize_t written = ::write(fd, input.data(), input.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    input.remove_prefix(static_cast<std::size_t>(written));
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
      rc = ::posix_spawn_file_actions_adddup2(
          actions.get(), posix::fd(target_fd == STDIN_FILENO ? pipe->read_end : pipe->write_end), target_fd);
      break;
  }
  if (rc != 0) return os_error(rc);
  return {};
}

}  // namespace

struct detail::StartedChild::Native {
  pid_t pid = 0;
  bool own_process_group = true;
  std::optional<posix::Pipe> stdin_pipe;
  std::optional<posix::Pipe> stdout_pipe;
  std::optional<posix::Pipe> stderr_pipe;
  // Closing its write end wakes every reader and the feeder.
  std::optional<posix::Pipe> cancel_pipe;
  // How it ended, once reaped; `lost` when waiting for it failed and its id may be another's.
  int status = 0;
  bool reaped = false;
  bool lost = false;
};

detail::StartedChild::StartedChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}
detail::StartedChild::StartedChild(StartedChild&& other) noexcept = default;
detail::StartedChild::~StartedChild() = default;

Expected<detail::StartedChild> detail::StartedChild::start(const ProcessSpec& spec) {
  auto child = std::make_unique<Native>();
  child->own_process_group = spec.own_process_group;
  const bool pipe_stdin = spec.stdin_mode == ChildStream::piped;
  const bool pipe_stdout = spec.stdout_mode == ChildStream::piped;
  const bool pipe_stderr = spec.stderr_mode == ChildStream::piped;

  if (pipe_stdin || pipe_stdout || pipe_stderr) {
    auto cancel = make_pipe();
    if (!cancel) return std::move(cancel).error();
    child->cancel_pipe = std::move(*cancel);
  }
  for (auto [wanted, slot] : {std::pair{pipe_stdin, &child->stdin_pipe}, std::pair{pipe_stdout, &child->stdout_pipe},
                              std::pair{pipe_stderr, &child->stderr_pipe}}) {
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
  const Pipe* in = child->stdin_pipe ? &*child->stdin_pipe : nullptr;
  const Pipe* out = child->stdout_pipe ? &*child->stdout_pipe : nullptr;
  const Pipe* err = child->stderr_pipe ? &*child->stderr_pipe : nullptr;
  for (Status added : {add_stream_action(actions, spec.stdin_mode, STDIN_FILENO, in),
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

  int spawned = ::posix_spawnp(&child->pid, spec.program.c_str(), actions.get(), attributes.get(), argv.data(),
                               envp.empty() ? environ : envp.data());
  if (spawned != 0) return os_error(spawned);

  // Our copies of the child's ends must go, or the readers never see an end of file, nor the
  // feeder a reader that went away.
  if (child->stdin_pipe) (void)child->stdin_pipe->read_end.close();
  if (child->stdout_pipe) (void)child->stdout_pipe->write_end.close();
  if (child->stderr_pipe) (void)child->stderr_pipe->write_end.close();
  return StartedChild(std::move(child));
}

bool detail::StartedChild::pipes(ChildOutput output) const {
  return (output == ChildOutput::stdout_stream ? native_->stdout_pipe : native_->stderr_pipe).has_value();
}

bool detail::StartedChild::drain(ChildOutput output, std::string& out, std::size_t limit) const {
  const Pipe& pipe = output == ChildOutput::stdout_stream ? *native_->stdout_pipe : *native_->stderr_pipe;
  return drain_pipe(posix::fd(pipe.read_end), posix::fd(native_->cancel_pipe->read_end), out, limit);
}

bool detail::StartedChild::feeds_input() const { return native_->stdin_pipe.has_value(); }

void detail::StartedChild::feed(std::string_view input) const {
  feed_pipe(posix::fd(native_->stdin_pipe->write_end), posix::fd(native_->cancel_pipe->read_end), input);
  (void)native_->stdin_pipe->write_end.close();
}

void detail::StartedChild::stop_reading() const {
  if (native_->cancel_pipe) (void)native_->cancel_pipe->write_end.close();
}

// Polls with a growing pause so that a short child costs little and a long one costs no CPU.
Expected<bool> detail::StartedChild::wait_for_exit(std::optional<Clock::time_point> deadline) {
  Native& child = *native_;
  auto exited = [&child] {
    child.reaped = true;
    return true;
  };
  auto lost = [&child](int code) -> Error {
    child.lost = true;
    return os_error(code);
  };
  if (!deadline) {
    for (;;) {
      if (::waitpid(child.pid, &child.status, 0) == child.pid) return exited();
      if (errno != EINTR) return lost(errno);
    }
  }
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    pid_t got = ::waitpid(child.pid, &child.status, WNOHANG);
    if (got == child.pid) return exited();
    if (got < 0) {
      if (errno == EINTR) continue;
      return lost(errno);
    }
    auto now = Clock::now();
    if (now >= *deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(25000));
  }
}

void detail::StartedChild::kill() {
  Native& child = *native_;
  if (child.reaped || child.lost) return;
  if (child.own_process_group) (void)::kill(-child.pid, SIGKILL);
  // Also by id, in case the child left its group.
  (void)::kill(child.pid, SIGKILL);
  for (;;) {
    if (::waitpid(child.pid, &child.status, 0) == child.pid) {
      child.reaped = true;
      return;
    }
    if (errno != EINTR) return;
  }
}

void detail::StartedChild::record_end(ProcessResult& result) const {
  if (native_->reaped) record_status(native_->status, result);
}

}  // namespace ravlet::platform
