#pragma once
// Git's answers kept between the scans of one process, one per top directory and only for the
// few repositories used last; the scans that run at once share them.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ravlet {

// `Kept` names its top directory in a member `top`.
template <typename Kept>
class KeptPerTop {
 public:
  std::shared_ptr<const Kept> find(const std::string& top) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& kept : kept_) {
      if (kept->top == top) return kept;
    }
    return nullptr;
  }

  // Replaces what was kept for the same top directory; the one kept longest ago makes room.
  void keep(std::shared_ptr<const Kept> kept) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(kept_, [&](const auto& old) { return old->top == kept->top; });
    if (kept_.size() == kMaxKept) kept_.erase(kept_.begin());
    kept_.push_back(std::move(kept));
  }

  void forget(const std::string& top) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(kept_, [&](const auto& old) { return old->top == top; });
  }

  void count_reuse() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reused_;
  }

  std::size_t reused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reused_;
  }

 private:
  static constexpr std::size_t kMaxKept = 4;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const Kept>> kept_;  // the most recently kept last
  std::size_t reused_ = 0;
};

}  // namespace ravlet
