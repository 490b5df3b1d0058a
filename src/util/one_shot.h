#pragma once
// A command that prints its result and exits need not free what it is done with piece by
// piece: the system takes the whole address space back at exit far faster than millions of
// frees. Long-running commands (the agent server) and tests free as usual.

#include <memory>
#include <utility>

namespace ravlet {

// Marks this process as one that exits right after its one command.
void mark_one_shot_process();
bool one_shot_process();

namespace detail {
struct Parked {
  virtual ~Parked() = default;
};
// Holds `parked` until exit, never destroyed; it stays reachable, so leak checkers pass it.
void park_until_exit(std::unique_ptr<Parked> parked);
}  // namespace detail

// In a one-shot process, keeps `value` alive until exit without ever freeing it; otherwise
// destroys it now.
template <typename T>
void release_or_park(T value) {
  struct Holder final : detail::Parked {
    explicit Holder(T held) : value(std::move(held)) {}
    T value;
  };
  if (one_shot_process()) detail::park_until_exit(std::make_unique<Holder>(std::move(value)));
}

}  // namespace ravlet
