#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cwctype>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/system_parts.h"
#include "platform/paths.h"
#include "platform/windows/win.h"
#include "util/path_components.h"

namespace ravlet::platform {
namespace windows {

// Our end of a pipe reads or writes with overlapped calls, so that a reader or the feeder can be
// stopped while it waits; the child's end is a plain handle that it inherits. Named outside this
// file's own namespace, since the child's state below holds its pipes.
struct Pipe {
  FileHandle read_end;
  FileHandle write_end;
};

}  // namespace windows

namespace {

using windows::Pipe;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

bool is_batch_file(std::string_view path) {
  return ends_with_ignoring_case(path, ".cmd") || ends_with_ignoring_case(path, ".bat");
}

bool is_regular_file(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(windows::api_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The extensions a bare name may stand for, in the order PATHEXT gives them; only kinds we can
// start: programs directly, batch files through cmd.exe.
std::vector<std::string> program_extensions() {
  std::string listed = env_var("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  std::vector<std::string> extensions;
  std::size_t at = 0;
  while (at <= listed.size()) {
    std::size_t end = std::min(listed.find(';', at), listed.size());
    std::string extension = listed.substr(at, end - at);
    for (std::string_view known : {".com", ".exe", ".bat", ".cmd"}) {
      if (extension.size() == known.size() && ends_with_ignoring_case(extension, known)) extensions.push_back(extension);
    }
    at = end + 1;
  }
  return extensions;
}

// A name with a directory part is used as it is. A bare name is looked up in the absolute
// folders of PATH only: never in the current folder or the program's own, where a scanned
// repository could have planted a "git.exe".
Expected<std::string> find_program(const std::string& program) {
  const bool has_extension = program.find('.') != std::string::npos;
  if (program.find_first_of("/\\:") != std::string::npos) {
    if (has_extension || is_regular_file(program)) return program;
    for (const std::string& extension : program_extensions()) {
      if (is_regular_file(program + extension)) return program + extension;
    }
    return program;
  }
  const std::string search = env_var("PATH").value_or("");
  const std::vector<std::string> extensions = program_extensions();
  std::size_t at = 0;
  while (at <= search.size()) {
    std::size_t end = std::min(search.find(';', at), search.size());
    std::string folder = search.substr(at, end - at);
    at = end + 1;
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    if (!is_absolute_path(folder)) continue;
    const std::string candidate = append_path(folder, program);
    if (has_extension && is_regular_file(candidate)) return candidate;
    for (const std::string& extension : extensions) {
      if (is_regular_file(candidate + extension)) return candidate + extension;
    }
  }
  return os_error(ERROR_FILE_NOT_FOUND);
}

std::wstring command_interpreter() {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// The environment block: ours, with the additions replacing variables of the same name (names
// compare without case on Windows).
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& additions,
                               const std::vector<std::string>& removals) {
  auto less = [](const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
      return std::towupper(static_cast<wint_t>(x)) < std::towupper(static_cast<wint_t>(y));
    });
  };
  std::map<std::wstring, std::wstring, decltype(less)> variables(less);
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      std::wstring_view text(entry);
      // Entries such as "=C:=C:\x" keep the current folder of each drive; their name starts at 1.
      std::size_t equals = text.find(L'=', 1);
      if (equals == std::wstring_view::npos) continue;
      variables[std::wstring(text.substr(0, equals))] = std::wstring(text.substr(equals + 1));
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const std::string& name : removals) variables.erase(windows::widen(name));
  for (const auto& [name, value] : additions) variables[windows::widen(name)] = windows::widen(value);
  std::wstring result;
  for (const auto& [name, value] : variables) {
    result += name;
    result += L'=';
    result += value;
    result += L'\0';
  }
  result += L'\0';
  return result;
}


// `inbound`: we read what the child writes; otherwise the child reads what we write. Our end is
// always the pipe's server end.
Expected<Pipe> make_pipe(bool inbound) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\ravlet-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
  FileHandle ours = windows::own(::CreateNamedPipeW(
      name.c_str(), (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                        FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
  if (!ours.valid()) return windows::last_error();
  FileHandle childs = windows::own(::CreateFileW(name.c_str(), inbound ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!childs.valid()) return windows::last_error();
  if (inbound) return Pipe{std::move(ours), std::move(childs)};
  return Pipe{std::move(childs), std::move(ours)};
}

FileHandle open_null_device(bool for_writing) {
  return windows::own(::CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Reads `pipe` to its end into `out`, or until `cancel` is set. False when more than `limit`
// bytes came.
bool drain_pipe(HANDLE pipe, HANDLE cancel, std::string& out, std::size_t limit) {
  FileHandle event = windows::own(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return true;
  char buffer[65536];
  for (;;) {
    OVERLAPPED request{};
    request.hEvent = windows::handle_of(event);
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, nullptr, &request)) {
      DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING) return true;
      HANDLE waited[2] = {windows::handle_of(event), cancel};
      if (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &request);
        (void)::GetOverlappedResult(pipe, &request, &got, TRUE);
        return true;
      }
    }
    if (!::GetOverlappedResult(pipe, &request, &got, TRUE)) return true;
    if (got == 0) continue;
    if (got > limit - std::min(limit, out.size())) return false;
    out.append(buffer, got);
  }
}

// Writes `input` to `pipe`, until it is all written, the child stopped reading, or `cancel` is set.
void feed_pipe(HANDLE pipe, HANDLE cancel, std::string_view input) {
  FileHandle event = windows::own(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return;
  while (!input.empty()) {
    OVERLAPPED request{};
    request.hEvent = windows::handle_of(event);
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(input.size(), 65536));
    if (!::WriteFile(pipe, input.data(), size, nullptr, &request)) {
      if (::GetLastError() != ERROR_IO_PENDING) return;
      HANDLE waited[2] = {windows::handle_of(event), cancel};
      if (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &request);
        (void)::GetOverlappedResult(pipe, &request, &written, TRUE);
        return;
      }
    }
    if (!::GetOverlappedResult(pipe, &request, &written, TRUE)) return;
    input.remove_prefix(written);
  }
}

// Handles are made inheritable only while one child is created, so a child started at the same
// moment by another thread never inherits the ends of pipes meant for this one.
std::mutex& inheritance_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The job kills the whole tree at a time-out, and with our own end should we die first. Empty
// when the system refused to put the child in a job of ours (an older system where we run inside
// a job ourselves): a time-out then stops only the child itself.
Expected<FileHandle> make_kill_on_close_job() {
  FileHandle job = windows::own(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return windows::last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(windows::handle_of(job), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return windows::last_error();
  }
  return job;
}

}  // namespace

struct detail::StartedChild::Native {
  FileHandle process;
  FileHandle job;
  std::optional<windows::Pipe> stdin_pipe;
  std::optional<windows::Pipe> stdout_pipe;
  std::optional<windows::Pipe> stderr_pipe;
  // Set to wake every reader and the feeder.
  FileHandle cancel;
  bool killed = false;
};

detail::StartedChild::StartedChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}
detail::StartedChild::StartedChild(StartedChild&& other) noexcept = default;
detail::StartedChild::~StartedChild() = default;

Expected<detail::StartedChild> detail::StartedChild::start(const ProcessSpec& spec) {
  auto program = find_program(spec.program);
  if (!program) return std::move(program).error();
  std::wstring application;
  std::string command_line;
  if (is_batch_file(*program)) {
    auto batch = batch_file_command(*program, spec.args);
    if (!batch) return std::move(batch).error();
    application = command_interpreter();
    command_line = "cmd.exe /d /e:ON /v:OFF /s /c " + *batch;
  } else {
    application = windows::process_path(*program);
    command_line = quote_windows_argument(spec.program);
    for (const std::string& word : spec.args) {
      command_line += ' ';
      command_line += quote_windows_argument(word);
    }
  }

  auto child = std::make_unique<Native>();
  const bool pipe_stdin = spec.stdin_mode == ChildStream::piped;
  const bool pipe_stdout = spec.stdout_mode == ChildStream::piped;
  const bool pipe_stderr = spec.stderr_mode == ChildStream::piped;
  for (auto [wanted, slot, inbound] : {std::tuple{pipe_stdin, &child->stdin_pipe, false},
                                       std::tuple{pipe_stdout, &child->stdout_pipe, true},
                                       std::tuple{pipe_stderr, &child->stderr_pipe, true}}) {
    if (!wanted) continue;
    auto made = make_pipe(inbound);
    if (!made) return std::move(made).error();
    *slot = std::move(*made);
  }
  // Our own standard streams are duplicated, so that making the copies inheritable leaves the
  // originals as they were.
  auto stream_for = [&](ChildStream mode, DWORD own_stream, std::optional<Pipe>& pipe, bool for_writing) -> FileHandle {
    if (mode == ChildStream::piped && pipe) {
      HANDLE copy = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), windows::handle_of(for_writing ? pipe->write_end : pipe->read_end),
                        ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
      return windows::own(copy);
    }
    if (mode == ChildStream::inherited) {
      HANDLE copy = nullptr;
      HANDLE ours = ::GetStdHandle(own_stream);
      if (ours != nullptr && ours != INVALID_HANDLE_VALUE &&
          ::DuplicateHandle(::GetCurrentProcess(), ours, ::GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
        return windows::own(copy);
      }
    }
    return open_null_device(for_writing);
  };
  FileHandle input = stream_for(spec.stdin_mode, STD_INPUT_HANDLE, child->stdin_pipe, false);
  FileHandle output = stream_for(spec.stdout_mode, STD_OUTPUT_HANDLE, child->stdout_pipe, true);
  FileHandle error = stream_for(spec.stderr_mode, STD_ERROR_HANDLE, child->stderr_pipe, true);
  for (const FileHandle* stream : {&input, &output, &error}) {
    if (!stream->valid()) return windows::last_error();
  }

  auto job = make_kill_on_close_job();
  if (!job) return std::move(job).error();
  child->job = std::move(*job);
  const std::wstring directory = windows::process_path(spec.working_directory);
  std::wstring environment;
  if (!spec.env_additions.empty() || !spec.env_removals.empty()) {
    environment = environment_block(spec.env_additions, spec.env_removals);
  }
  std::wstring wide_command_line = windows::widen(command_line);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = windows::handle_of(input);
  startup.hStdOutput = windows::handle_of(output);
  startup.hStdError = windows::handle_of(error);
  PROCESS_INFORMATION created{};
  BOOL ok = FALSE;
  DWORD failure = 0;
  {
    std::lock_guard lock(inheritance_mutex());
    HANDLE streams[3] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    for (HANDLE stream : streams) ::SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ok = ::CreateProcessW(application.c_str(), wide_command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                          environment.empty() ? nullptr : environment.data(),
                          directory.empty() ? nullptr : directory.c_str(), &startup, &created);
    failure = ::GetLastError();
    for (HANDLE stream : streams) ::SetHandleInformation(stream, HANDLE_FLAG_INHERIT, 0);
  }
  if (!ok) return os_error(static_cast<int>(failure));
  child->process = windows::own(created.hProcess);
  FileHandle thread = windows::own(created.hThread);
  if (!::AssignProcessToJobObject(windows::handle_of(child->job), created.hProcess)) (void)child->job.close();
  ::ResumeThread(created.hThread);

  // Our copies of the child's ends must go, or the readers never see an end of file, nor the
  // feeder a reader that went away.
  for (FileHandle* stream : {&input, &output, &error}) (void)stream->close();
  if (child->stdin_pipe) (void)child->stdin_pipe->read_end.close();
  if (child->stdout_pipe) (void)child->stdout_pipe->write_end.close();
  if (child->stderr_pipe) (void)child->stderr_pipe->write_end.close();
  child->cancel = windows::own(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!child->cancel.valid()) {
    Error failed = windows::last_error();
    StartedChild(std::move(child)).kill();
    return failed;
  }
  return StartedChild(std::move(child));
}

bool detail::StartedChild::pipes(ChildOutput output) const {
  return (output == ChildOutput::stdout_stream ? native_->stdout_pipe : native_->stderr_pipe).has_value();
}

bool detail::StartedChild::drain(ChildOutput output, std::string& out, std::size_t limit) const {
  const Pipe& pipe = output == ChildOutput::stdout_stream ? *native_->stdout_pipe : *native_->stderr_pipe;
  return drain_pipe(windows::handle_of(pipe.read_end), windows::handle_of(native_->cancel), out, limit);
}

bool detail::StartedChild::feeds_input() const { return native_->stdin_pipe.has_value(); }

void detail::StartedChild::feed(std::string_view input) const {
  feed_pipe(windows::handle_of(native_->stdin_pipe->write_end), windows::handle_of(native_->cancel), input);
  (void)native_->stdin_pipe->write_end.close();
}

void detail::StartedChild::stop_reading() const { ::SetEvent(windows::handle_of(native_->cancel)); }

Expected<bool> detail::StartedChild::wait_for_exit(std::optional<Clock::time_point> deadline) {
  DWORD wait = INFINITE;
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    wait = static_cast<DWORD>(std::max<long long>(left, 0));
  }
  DWORD waited = ::WaitForSingleObject(windows::handle_of(native_->process), wait);
  if (waited == WAIT_FAILED) return windows::last_error();
  return waited != WAIT_TIMEOUT;
}

void detail::StartedChild::kill() {
  Native& child = *native_;
  if (child.job.valid()) {
    ::TerminateJobObject(windows::handle_of(child.job), 1);
  } else {
    ::TerminateProcess(windows::handle_of(child.process), 1);
  }
  ::WaitForSingleObject(windows::handle_of(child.process), INFINITE);
  child.killed = true;
}

void detail::StartedChild::record_end(ProcessResult& result) const {
  DWORD code = 0;
  if (!native_->killed && ::GetExitCodeProcess(windows::handle_of(native_->process), &code)) {
    result.exit_code = static_cast<int>(code);
  }
}

}  // namespace ravlet::platform
