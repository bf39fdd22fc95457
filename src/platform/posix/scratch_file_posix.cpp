#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/posix/file_support.h"
#include "platform/scratch_file.h"

namespace sfx::platform {

namespace {

class PosixScratchFile final : public ScratchFile {
 public:
  PosixScratchFile(UniqueFd fd, std::string display)
      : fd_(std::move(fd)), display_(std::move(display)) {}

  Status Write(const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_.get(), in, size, end_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(display_, "cannot write the temporary file", errno);
      }
      in += n;
      size -= static_cast<size_t>(n);
      end_ += n;
    }
    return Status::Ok();
  }

  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    return ReadAtFd(fd_.get(), offset, buffer, size, display_, "cannot read the temporary file");
  }

  Result<int64_t> Size() const override { return static_cast<int64_t>(end_); }

 private:
  UniqueFd fd_;
  std::string display_;
  off_t end_ = 0;
};

}  // namespace

Result<std::unique_ptr<ScratchFile>> CreateScratchFile(const WideString& beside) {
  const std::string native = WideToUtf8(beside);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = native + ".scratch" + std::to_string(random() % 1000000);
    UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.valid()) {
      // Without a name the file cannot be left behind; the open descriptor keeps it.
      if (::unlink(temp.c_str()) != 0) {
        return FromErrno(native, "cannot remove a temporary file beside", errno);
      }
      return std::unique_ptr<ScratchFile>(new PosixScratchFile(std::move(fd), native));
    }
    if (errno != EEXIST) {
      return FromErrno(native, "cannot create a temporary file beside", errno);
    }
  }
  return Status::Failure(native + ": cannot create a temporary file beside it");
}

}  // namespace sfx::platform
