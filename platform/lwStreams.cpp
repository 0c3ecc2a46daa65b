// 64-bit file offsets on every target, whatever the platform's default off_t.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/lwStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace orvane {

static_assert(sizeof(off_t) == 8, "TFileStream needs 64-bit file offsets");

namespace {

constexpr int64_t kCopyChunk = 64 * 1024;
constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";
constexpr const char* kMemoryError = "Out of memory while expanding memory stream";

std::string reasonOf(int err) { return std::error_code(err, std::system_category()).message(); }

// Base + Offset for the given origin; false when the sum leaves the int64 range or is negative.
bool seekTarget(int64_t current, int64_t size, int64_t offset, TSeekOrigin origin, int64_t& out) {
  int64_t base = 0;
  switch (origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = current; break;
    case soFromEnd: base = size; break;
    default: return false;
  }
  if (__builtin_add_overflow(base, offset, &out)) return false;
  return out >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

int64_t TStream::Position() { return Seek(0, soFromCurrent); }

void TStream::setPosition(int64_t Value) {
  if (Value < 0 || Seek(Value, soFromBeginning) < 0) throw EStreamError("Invalid stream position");
}

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0) throw EReadError(kReadError);
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EWriteError(kWriteError);
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count <= 0) {
    Source.setPosition(0);
    Count = Source.Size();
    if (Count <= 0) return 0;
  }
  const int64_t result = Count;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, kCopyChunk)));
  while (Count > 0) {
    const int64_t n = std::min(Count, static_cast<int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::TMemoryStream(TMemoryStream&& other) noexcept
    : TStream(std::move(other)), data_(std::move(other.data_)), position_(other.position_) {
  other.data_.clear();
  other.position_ = 0;
}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    position_ = other.position_;
    other.data_.clear();
    other.position_ = 0;
  }
  return *this;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const auto size = static_cast<int64_t>(data_.size());
  if (Count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(Count, size - position_);
  std::memcpy(Buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t end = 0;
  if (__builtin_add_overflow(position_, Count, &end) ||
      static_cast<uint64_t>(end) > data_.max_size())
    throw EStreamError(kMemoryError);
  if (end > static_cast<int64_t>(data_.size())) {
    try {
      data_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      throw EStreamError(kMemoryError);
    } catch (const std::length_error&) {
      throw EStreamError(kMemoryError);
    }
  }
  std::memcpy(data_.data() + position_, Buffer, static_cast<size_t>(Count));
  position_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = 0;
  if (!seekTarget(position_, static_cast<int64_t>(data_.size()), Offset, Origin, target)) return -1;
  position_ = target;
  return position_;
}

int64_t TMemoryStream::Size() { return static_cast<int64_t>(data_.size()); }

void TMemoryStream::setSize(int64_t NewSize) {
  if (NewSize < 0 || static_cast<uint64_t>(NewSize) > data_.max_size())
    throw EStreamError(kMemoryError);
  try {
    data_.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EStreamError(kMemoryError);
  } catch (const std::length_error&) {
    throw EStreamError(kMemoryError);
  }
  if (position_ > NewSize) position_ = NewSize;
}

void TMemoryStream::Clear() noexcept {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  if (&Source == this) {
    position_ = 0;
    return;
  }
  Source.setPosition(0);
  const int64_t count = Source.Size();
  std::vector<uint8_t> data;
  if (count > 0) {
    if (static_cast<uint64_t>(count) > data.max_size()) throw EStreamError(kMemoryError);
    try {
      data.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      throw EStreamError(kMemoryError);
    }
    Source.ReadBuffer(data.data(), count);
  }
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& Destination) const {
  if (&Destination == this) return;
  if (!data_.empty()) Destination.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// ---------------------------------------------------------------------------------------------
// TStringStream

TStringStream::TStringStream(const std::string& DataString) {
  data_.assign(DataString.begin(), DataString.end());
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : fileName_(FileName) {
  const bool create = (Mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 0x0003) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default:
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + reasonOf(EINVAL));
    }
  }
  int fd;
  do {
    fd = ::open(FileName.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // A folder opens read-only on POSIX; as a stream it is an error.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
    }
    if (err != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (create) throw EFCreateError("Cannot create file \"" + FileName + "\". " + reasonOf(err));
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + reasonOf(err));
  }
  fd_ = fd;
}

TFileStream::~TFileStream() { close(); }

void TFileStream::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TFileStream::TFileStream(TFileStream&& other) noexcept
    : TStream(std::move(other)), fd_(other.fd_), fileName_(std::move(other.fileName_)) {
  other.fd_ = -1;
}

TFileStream& TFileStream::operator=(TFileStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    fileName_ = std::move(other.fileName_);
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Moves Count bytes through Transfer (read or write on fd, at most 1 GiB a call: Linux transfers
// at most about 2 GiB per call), again after an interruption; what was moved, -1 when nothing
// was and the call failed. Stops early at the end of the file (a call that moves nothing).
template <class Byte, class Call>
int64_t transferAll(int Fd, Byte* Bytes, int64_t Count, Call Transfer) {
  if (Count <= 0) return 0;
  int64_t total = 0;
  while (total < Count) {
    const auto chunk = static_cast<size_t>(std::min<int64_t>(Count - total, 1 << 30));
    const ssize_t n = Transfer(Fd, Bytes + total, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? total : -1;
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

}  // namespace

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  return transferAll(fd_, static_cast<uint8_t*>(Buffer), Count, ::read);
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  return transferAll(fd_, static_cast<const uint8_t*>(Buffer), Count, ::write);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence;
  switch (Origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: return -1;
  }
  // lseek refuses negative targets itself (EINVAL) and leaves the offset unchanged.
  const off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::setSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Stream size cannot be changed. " + reasonOf(EINVAL));
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(NewSize));
  } while (r != 0 && errno == EINTR);
  if (r != 0) throw EStreamError("Stream size cannot be changed. " + reasonOf(errno));
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos > NewSize) ::lseek(fd_, static_cast<off_t>(NewSize), SEEK_SET);
}

// ---------------------------------------------------------------------------------------------
// ReplaceFile

namespace {

// Makes "<FileName>.<random digits>.part", a file that did not exist, with mode 0666 less the
// umask; "" with errno set when none can be made.
std::string newTemporaryFile(const std::string& FileName) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = FileName + "." + std::to_string(random() % 1000000000) + ".part";
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace

bool ReplaceFile(const std::string& FileName, const TFileWriter& Write, std::string* Reason) {
  const auto fail = [&](std::string Why) {
    if (Reason != nullptr) *Reason = std::move(Why);
    return false;
  };
  const auto systemFailure = [&](int Error) { return fail("Cannot write '" + FileName + "': " + reasonOf(Error)); };
  if (FileName.empty()) return fail("Cannot write a file without a name");
  const std::string temporary = newTemporaryFile(FileName);
  if (temporary.empty()) return systemFailure(errno);
  std::string why;
  bool written = false;
  try {
    written = Write(temporary, why);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return why.empty() ? systemFailure(EIO) : fail(std::move(why));
  }
  if (::rename(temporary.c_str(), FileName.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return systemFailure(error);
  }
  if (Reason != nullptr) Reason->clear();
  return true;
}

bool ReplaceFile(const std::string& FileName, std::string_view Bytes, std::string* Reason) {
  return ReplaceFile(
      FileName,
      [&](const std::string& Temporary, std::string& Why) {
        int fd;
        do {
          fd = ::open(Temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        const auto count = static_cast<int64_t>(Bytes.size());
        bool ok = fd >= 0 && transferAll(fd, reinterpret_cast<const uint8_t*>(Bytes.data()), count, ::write) == count;
        int error = ok ? 0 : errno;
        if (fd >= 0 && ::close(fd) != 0 && ok) {
          error = errno;
          ok = false;
        }
        if (!ok) Why = "Cannot write '" + FileName + "': " + reasonOf(error != 0 ? error : EIO);
        return ok;
      },
      Reason);
}

}  // namespace orvane
