#include "platform/store_files.h"

namespace ravlet::platform {

StoreLockFile& StoreLockFile::operator=(StoreLockFile&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

StoreLockFile::~StoreLockFile() { release(); }

}  // namespace ravlet::platform
