// Byte streams: the abstract TStream with its buffer and copy helpers, a stream over a byte
// vector (TMemoryStream, and TStringStream over a text), and a stream over a file descriptor
// (TFileStream). Positions and sizes are 64-bit. Streams are move-only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Origin of a Seek.
enum TSeekOrigin : uint8_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// File open modes of TFileStream. fmCreate creates the file, or empties an existing one, and opens
// it for reading and writing. The share flags are accepted and ignored: POSIX has no mandatory
// share locks, and nothing here relies on being refused access.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
public:
  ~TStream() override = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to Count bytes at the position and advances past them. Returns the number read:
  // fewer than Count at the end of the data, 0 for a negative Count, and -1 when the device
  // reports an error before anything was read.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes at the position and advances past them; returns the number written
  // (-1 when the device reports an error before anything was written).
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position and returns the new one. A target before the start of the stream (or
  // beyond the 64-bit range) leaves the position where it was and returns -1. Positions past the
  // end are allowed; writing there extends the stream, the gap reading as zero bytes.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position();
  // Raises EStreamError "Invalid stream position" for a negative position.
  void setPosition(int64_t Value);

  virtual int64_t Size();
  // Truncates or extends (with zero bytes) the stream. The position stays where it was, or moves
  // to the new end when it was beyond it. Raises EStreamError when the size cannot be changed.
  virtual void setSize(int64_t NewSize) = 0;

  // Read/Write that transfer exactly Count bytes, or raise EReadError "Stream read error" /
  // EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);

  // Copies Count bytes from Source's position to this stream's position. A Count of 0 (or below)
  // copies the whole of Source from its start. Returns the number of bytes copied; a Source that
  // ends early raises EReadError.
  int64_t CopyFrom(TStream& Source, int64_t Count);

protected:
  TStream() = default;
  TStream(TStream&&) = default;
  TStream& operator=(TStream&&) = default;
};

// A stream over a byte vector that grows as it is written.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  TMemoryStream(TMemoryStream&& other) noexcept;
  TMemoryStream& operator=(TMemoryStream&& other) noexcept;

  int64_t Read(void* Buffer, int64_t Count) override;
  // Raises EStreamError "Out of memory while expanding memory stream" when the data cannot grow.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void setSize(int64_t NewSize) override;

  // The data (nullptr while empty) and the vector that holds it. Code that resizes the vector
  // directly leaves the position as it is.
  uint8_t* Memory() noexcept { return data_.data(); }
  const uint8_t* Memory() const noexcept { return data_.data(); }
  std::vector<uint8_t>& Bytes() noexcept { return data_; }
  const std::vector<uint8_t>& Bytes() const noexcept { return data_; }

  // Empties the stream; the position returns to 0.
  void Clear() noexcept;
  // Replaces the content by the whole of Source (read from its start); the position returns to 0.
  void LoadFromStream(TStream& Source);
  void LoadFromFile(const std::string& FileName);
  // Writes the whole content at Destination's position; this stream's position is unchanged.
  void SaveToStream(TStream& Destination) const;
  void SaveToFile(const std::string& FileName) const;

protected:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A memory stream initialised with a text (UTF-8 bytes, position 0).
class TStringStream : public TMemoryStream {
public:
  TStringStream() = default;
  explicit TStringStream(const std::string& DataString);
  // The whole content as a string, whatever the position.
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }
};

// A stream over an open file (64-bit offsets).
class TFileStream : public TStream {
public:
  // Opens FileName in Mode (fmCreate or fmOpenRead/fmOpenWrite/fmOpenReadWrite, or-ed with a
  // share flag). Raises EFCreateError `Cannot create file "<name>". <reason>` when fmCreate
  // fails and EFOpenError `Cannot open file "<name>". <reason>` otherwise, also for a folder.
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(TFileStream&& other) noexcept;
  TFileStream& operator=(TFileStream&& other) noexcept;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void setSize(int64_t NewSize) override;

  const std::string& FileName() const noexcept { return fileName_; }

private:
  void close() noexcept;
  int fd_ = -1;
  std::string fileName_;
};

// ---------------------------------------------------------------------------------------------
// Replacing a file whole. ReplaceFile has Write fill a temporary file of its own in FileName's
// folder ("<FileName>.<random digits>.part", made by this call alone with mode 0666 less the
// umask, empty when Write gets its name) and renames it over FileName once Write returns true:
// a reader sees the former file or the new one whole, and writers of one file at once never
// write into one temporary file. When the temporary file cannot be made, Write returns false or
// raises, or the rename fails, the temporary file is removed and FileName stays as it was. The
// folder is not made. False with the reason in *Reason: Write's own when it gives one, else
// "Cannot write '<FileName>': <the system's reason>"; what Write raises passes through.
using TFileWriter = std::function<bool(const std::string& Temporary, std::string& Reason)>;
bool ReplaceFile(const std::string& FileName, const TFileWriter& Write, std::string* Reason = nullptr);
// The same with Bytes as the new content.
bool ReplaceFile(const std::string& FileName, std::string_view Bytes, std::string* Reason = nullptr);

}  // namespace orvane
ORVANE_PUBLIC_END
