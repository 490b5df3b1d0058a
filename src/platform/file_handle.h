#pragma once
// An open file of the operating system, owned: closed when its owner goes.

#include <cstdint>
#include <utility>

#include "util/error.h"

namespace ravlet::platform {

class FileHandle {
 public:
  // A descriptor on POSIX, a HANDLE on Windows.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  FileHandle() = default;
  explicit FileHandle(Native native) : native_(native) {}
  ~FileHandle() { (void)close(); }
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      (void)close();
      native_ = other.release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return native_ != kNone; }
  Native get() const { return native_; }
  Native release() { return std::exchange(native_, kNone); }
  // Closes now. A failed close can mean lost writes, so writers check it.
  Status close();

 private:
  Native native_ = kNone;
};

}  // namespace ravlet::platform
