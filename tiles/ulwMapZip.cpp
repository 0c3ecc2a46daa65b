// TLWMapZip: the archive is read by this module itself, from its central directory (read once
// at opening) and the entries' data (read with pread, inflated with zlib), every use of it under
// the archive's lock. Extraction streams an entry into a temporary file next to its target and
// renames it in place once the entry's size and CRC were checked. Building an archive goes
// through libzip, which is loaded at the first archive built: a program that only reads
// archives never loads it and its cryptography library.
#include "tiles/ulwMapZip.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/ulwMapUtil_dates.h"
#include "platform/lwEncoding.h"
#include "platform/lwRuntimeLibrary.h"
#include "platform/lwStringList.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string errnoText(int Code) { return std::error_code(Code, std::generic_category()).message(); }

// Writes a whole buffer to a file descriptor; false (errno set) on failure.
bool writeAll(int Fd, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    const ssize_t n = ::write(Fd, Data, Count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Data += n;
    Count -= static_cast<size_t>(n);
  }
  return true;
}

// Reads Count bytes at Offset; false (errno set, or 0 at the end of the file) when fewer came.
bool readAt(int Fd, uint8_t* Data, size_t Count, uint64_t Offset) {
  while (Count > 0) {
    const ssize_t n = ::pread(Fd, Data, Count, static_cast<off_t>(Offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = 0;
      return false;
    }
    Data += n;
    Count -= static_cast<size_t>(n);
    Offset += static_cast<uint64_t>(n);
  }
  return true;
}

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return static_cast<uint32_t>(u16(p)) | static_cast<uint32_t>(u16(p + 2)) << 16; }
uint64_t u64(const uint8_t* p) { return static_cast<uint64_t>(u32(p)) | static_cast<uint64_t>(u32(p + 4)) << 32; }

// The bytes of an archive that holds no entry: the end-of-central-directory record alone.
constexpr uint8_t kEmptyArchive[22] = {0x50, 0x4B, 0x05, 0x06};

constexpr uint32_t kLocalHeader = 0x04034B50, kCentralHeader = 0x02014B50, kEndOfDirectory = 0x06054B50,
                   kZip64End = 0x06064B50, kZip64Locator = 0x07064B50;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30, kLocatorSize = 20, kZip64EndSize = 56;
constexpr uint16_t kStored = 0, kDeflated = 8, kBzip2 = 12;
constexpr uint16_t kEncrypted = 1;  // general purpose flag bit 0

}  // namespace

// An entry of the central directory: where its data lies and what it inflates to.
struct TZipEntry {
  std::string name;
  uint64_t compressed = 0, size = 0, header = 0;  // header: offset of its local header
  uint32_t crc = 0;
  uint16_t method = 0, flags = 0;
};

struct TLWMapZip::TDirectory {
  int fd = -1;
  uint64_t fileSize = 0;
  uint64_t dataEnd = 0;  // where the central directory starts: no entry's data goes beyond
  std::vector<TZipEntry> entries;
  std::unordered_map<std::string, size_t> byName;  // the first entry of each name

  ~TDirectory() {
    if (fd >= 0) ::close(fd);
  }
  // The index of entry Name, or -1.
  int64_t locate(const std::string& Name) const {
    const auto it = byName.find(Name);
    return it == byName.end() ? -1 : static_cast<int64_t>(it->second);
  }
  // Opens File and reads its directory; the reason when it is no readable archive.
  std::string open(const std::string& File);

private:
  std::string readDirectory();
};

std::string TLWMapZip::TDirectory::open(const std::string& File) {
  fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoText(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errnoText(errno);
  if (!S_ISREG(st.st_mode)) return "Not a zip archive (not a regular file)";
  fileSize = static_cast<uint64_t>(st.st_size);
  return readDirectory();
}

std::string TLWMapZip::TDirectory::readDirectory() {
  const std::string notZip = "Not a zip archive", inconsistent = "Zip archive inconsistent";
  if (fileSize < kEndSize) return notZip;
  // The end record lies in the last 64 KiB (its comment at most) and 22 bytes of the file.
  const uint64_t tailSize = std::min<uint64_t>(fileSize, kEndSize + 0xFFFF);
  std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
  if (!readAt(fd, tail.data(), tail.size(), fileSize - tailSize)) return "Read error: " + errnoText(errno);
  size_t at = tail.size() - kEndSize + 1;
  bool found = false;
  while (at-- > 0) {
    // The last end record whose comment reaches no further than the file.
    if (u32(&tail[at]) == kEndOfDirectory && at + kEndSize + u16(&tail[at + 20]) <= tail.size()) {
      found = true;
      break;
    }
  }
  if (!found) return notZip;
  const uint8_t* end = &tail[at];
  const uint64_t endOffset = fileSize - tailSize + at;
  if (u16(end + 4) != 0 || u16(end + 6) != 0) return "Multi-disk zip archives not supported";
  uint64_t count = u16(end + 10), size = u32(end + 12), offset = u32(end + 16);
  uint64_t directoryEnd = endOffset;
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    // A ZIP64 archive: the locator just before the end record names the ZIP64 end record.
    uint8_t locator[kLocatorSize], record[kZip64EndSize];
    if (endOffset < kLocatorSize || !readAt(fd, locator, sizeof locator, endOffset - kLocatorSize) ||
        u32(locator) != kZip64Locator)
      return inconsistent;
    const uint64_t recordOffset = u64(locator + 8);
    if (recordOffset > endOffset - kLocatorSize || endOffset - kLocatorSize - recordOffset < kZip64EndSize ||
        !readAt(fd, record, sizeof record, recordOffset) || u32(record) != kZip64End)
      return inconsistent;
    if (u32(record + 16) != 0 || u32(record + 20) != 0) return "Multi-disk zip archives not supported";
    count = u64(record + 32);
    size = u64(record + 40);
    offset = u64(record + 48);
    directoryEnd = recordOffset;
  }
  if (offset > directoryEnd || size > directoryEnd - offset || count > size / kCentralSize) return inconsistent;
  std::vector<uint8_t> directory(static_cast<size_t>(size));
  if (!readAt(fd, directory.data(), directory.size(), offset)) return "Read error: " + errnoText(errno);
  dataEnd = offset;
  entries.reserve(static_cast<size_t>(count));
  byName.reserve(static_cast<size_t>(count));
  size_t p = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (directory.size() - p < kCentralSize || u32(&directory[p]) != kCentralHeader) return inconsistent;
    const uint8_t* h = &directory[p];
    const size_t nameLength = u16(h + 28), extraLength = u16(h + 30), commentLength = u16(h + 32);
    if (directory.size() - p - kCentralSize < nameLength + extraLength + commentLength) return inconsistent;
    TZipEntry e;
    e.flags = u16(h + 8);
    e.method = u16(h + 10);
    e.crc = u32(h + 16);
    e.compressed = u32(h + 20);
    e.size = u32(h + 24);
    e.header = u32(h + 42);
    e.name.assign(reinterpret_cast<const char*>(h + kCentralSize), nameLength);
    // The ZIP64 extra field holds, in this order, those of the three that do not fit.
    const uint8_t* extra = h + kCentralSize + nameLength;
    for (size_t x = 0; x + 4 <= extraLength;) {
      const uint16_t id = u16(extra + x), length = u16(extra + x + 2);
      if (x + 4 + length > extraLength) break;
      if (id == 0x0001) {
        size_t v = x + 4;
        const size_t stop = x + 4 + length;
        for (uint64_t* field : {&e.size, &e.compressed, &e.header}) {
          if (*field != 0xFFFFFFFF) continue;
          if (v + 8 > stop) return inconsistent;
          *field = u64(extra + v);
          v += 8;
        }
      }
      x += 4 + length;
    }
    if (e.header > dataEnd || e.compressed > dataEnd - e.header) return inconsistent;
    byName.emplace(e.name, entries.size());
    entries.push_back(std::move(e));
    p += kCentralSize + nameLength + extraLength + commentLength;
  }
  return {};
}

// ----- Construction ---------------------------------------------------------------------------

TLWMapZip::TLWMapZip(const std::string& FilenameMapZip, const std::string& PathLocalCache)
    : FFilename(FilenameMapZip) {
  auto directory = std::make_unique<TDirectory>();
  const std::string problem = directory->open(FilenameMapZip);
  if (!problem.empty()) throw EZipException("Cannot open the archive '" + FilenameMapZip + "': " + problem);
  FZip = directory.release();
  setLocalCache(PathLocalCache);
}

TLWMapZip::~TLWMapZip() {
  TLockGuard guard(FCritSect);
  delete FZip;
  FZip = nullptr;
}

std::string TLWMapZip::LocalCache() {
  TLockGuard guard(FCritSect);
  return FLocalCache;
}

void TLWMapZip::setLocalCache(const std::string& Value) {
  TLockGuard guard(FCritSect);
  FLocalCache = Value;
  if (!FLocalCache.empty() && FLocalCache.back() != FDelim[0]) FLocalCache += FDelim;
}

// ----- Entry names ----------------------------------------------------------------------------

std::string TLWMapZip::EntryNameProblem(const std::string& Name) {
  if (Name.empty()) return "the name is empty";
  if (Name.find('\0') != std::string::npos) return "the name holds a NUL character";
  if (Name[0] == '/' || Name[0] == '\\') return "the name is an absolute path";
  if (Name.size() >= 2 && Name[1] == ':' &&
      ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z')))
    return "the name starts with a drive letter";
  size_t start = 0;
  while (start <= Name.size()) {
    size_t end = Name.find_first_of("/\\", start);
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(start, end - start, "..") == 0)
      return "the name holds a '..' component, which would lead out of the extraction folder";
    start = end + 1;
  }
  return {};
}

std::string TLWMapZip::entryPath(const std::string& Root, const std::string& Name) const {
  std::string path = Root + Name;
  // Entry names separate their components with "/"; files use the platform's separator.
  if (FDelim != "/")
    for (size_t i = Root.size(); i < path.size(); ++i)
      if (path[i] == '/') path[i] = FDelim[0];
  return path;
}

// ----- Reading --------------------------------------------------------------------------------

namespace {

// The decompressor of bzip2 entries, loaded at the first such entry (archives seldom hold any);
// null with the reason when it cannot be loaded.
struct TBzip2Api {
  decltype(&::BZ2_bzDecompressInit) init = nullptr;
  decltype(&::BZ2_bzDecompress) decompress = nullptr;
  decltype(&::BZ2_bzDecompressEnd) end = nullptr;
};

const TBzip2Api* loadBzip2(std::string& Why) {
  static std::once_flag once;
  static TBzip2Api api;
  static const TBzip2Api* loaded = nullptr;
  std::call_once(once, [] {
    TRuntimeLibrary lib;
    if (lib.Load({"libbz2.so.1.0", "libbz2.so.1"}, "libbz2") && lib.Bind(api.init, "BZ2_bzDecompressInit") &&
        lib.Bind(api.decompress, "BZ2_bzDecompress") && lib.Bind(api.end, "BZ2_bzDecompressEnd"))
      loaded = &api;
  });
  if (loaded == nullptr) Why = "Compression method not supported (bzip2: libbz2 cannot be loaded)";
  return loaded;
}

// Streams Entry's data to Sink in chunks. False with the reason when the entry is encrypted,
// compressed by a method other than Deflate or bzip2 (or stored), larger than Cap, or its data is
// damaged: its local header is missing, its data ends early, inflates beyond or short of its
// declared size, or its CRC differs.
bool readEntryChunks(int Fd, uint64_t DataEnd, const TZipEntry& Entry, const std::string& Name, int64_t Cap,
                     const std::function<bool(const uint8_t*, size_t, std::string&)>& Sink, std::string& Reason) {
  const std::string cannot = "Cannot read the entry '" + Name + "': ";
  if ((Entry.flags & kEncrypted) != 0) {
    Reason = cannot + "Encrypted entries are not supported";
    return false;
  }
  if (Entry.method != kStored && Entry.method != kDeflated && Entry.method != kBzip2) {
    Reason = cannot + "Compression method not supported (" + std::to_string(Entry.method) + ")";
    return false;
  }
  const TBzip2Api* bzip2 = nullptr;
  if (Entry.method == kBzip2) {
    std::string why;
    bzip2 = loadBzip2(why);
    if (bzip2 == nullptr) {
      Reason = cannot + why;
      return false;
    }
  }
  if (Entry.size > static_cast<uint64_t>(Cap)) {
    Reason = "The entry '" + Name + "' is larger than " + std::to_string(Cap >> 20) + " MiB";
    return false;
  }
  uint8_t local[kLocalSize];
  if (!readAt(Fd, local, sizeof local, Entry.header) || u32(local) != kLocalHeader) {
    Reason = cannot + "Zip archive inconsistent (no local header)";
    return false;
  }
  const uint64_t start = Entry.header + kLocalSize + u16(local + 26) + u16(local + 28);
  if (start > DataEnd || Entry.compressed > DataEnd - start) {
    Reason = cannot + "Zip archive inconsistent (the data runs into the directory)";
    return false;
  }
  z_stream z{};
  bz_stream bz{};
  const bool deflated = Entry.method == kDeflated;
  if ((deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) || (bzip2 != nullptr && bzip2->init(&bz, 0, 0) != BZ_OK)) {
    Reason = cannot + "out of memory";
    return false;
  }
  struct TEnd {
    z_stream& z;
    bz_stream& bz;
    bool on;
    const TBzip2Api* bzip2;
    ~TEnd() {
      if (on) inflateEnd(&z);
      if (bzip2 != nullptr) bzip2->end(&bz);
    }
  } end{z, bz, deflated, bzip2};
  std::vector<uint8_t> in(static_cast<size_t>(std::min<uint64_t>(kChunk, std::max<uint64_t>(Entry.compressed, 1))));
  std::vector<uint8_t> out(Entry.method != kStored ? kChunk : 0);
  uint64_t read = 0, total = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool finished = !deflated && Entry.compressed == 0;
  // Hands Count bytes of inflated data on, stopping one byte past the declared size.
  const auto deliver = [&](const uint8_t* Data, size_t Count) {
    total += Count;
    // An entry stops at the size its headers declare: data that inflates beyond it (a
    // decompression bomb behind a small declared size) is refused, not read to the cap.
    if (total > Entry.size) {
      Reason = "The entry '" + Name + "' inflates beyond its declared size of " + std::to_string(Entry.size) + " bytes";
      return false;
    }
    crc = crc32(crc, Data, static_cast<uInt>(Count));
    return Sink(Data, Count, Reason);
  };
  while (!finished) {
    if (read == Entry.compressed) {
      Reason = cannot + "Premature end of data";
      return false;
    }
    const auto want = static_cast<size_t>(std::min<uint64_t>(in.size(), Entry.compressed - read));
    if (!readAt(Fd, in.data(), want, start + read)) {
      Reason = cannot + "Read error: " + (errno != 0 ? errnoText(errno) : std::string("the file ends early"));
      return false;
    }
    read += want;
    if (Entry.method == kStored) {
      if (!deliver(in.data(), want)) return false;
      finished = read == Entry.compressed;
      continue;
    }
    if (bzip2 != nullptr) {
      bz.next_in = reinterpret_cast<char*>(in.data());
      bz.avail_in = static_cast<unsigned>(want);
      for (;;) {
        bz.next_out = reinterpret_cast<char*>(out.data());
        bz.avail_out = static_cast<unsigned>(out.size());
        const int rc = bzip2->decompress(&bz);
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
          Reason = cannot + "Compression error (bzip2 " + std::to_string(rc) + ")";
          return false;
        }
        const size_t produced = out.size() - bz.avail_out;
        if (produced > 0 && !deliver(out.data(), produced)) return false;
        if (rc == BZ_STREAM_END) {
          finished = true;
          break;
        }
        if (bz.avail_in == 0 && bz.avail_out != 0) break;
      }
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(want);
    for (;;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the next bytes are needed
      if (rc != Z_OK && rc != Z_STREAM_END) {
        Reason = cannot + "Compression error" + (z.msg != nullptr ? std::string(" (") + z.msg + ")" : std::string());
        return false;
      }
      const size_t produced = out.size() - z.avail_out;
      if (produced > 0 && !deliver(out.data(), produced)) return false;
      if (rc == Z_STREAM_END) {
        finished = true;
        break;
      }
      if (z.avail_in == 0 && z.avail_out != 0) break;  // all taken, nothing more held back
    }
  }
  if (total != Entry.size) {
    Reason = cannot + "Premature end of data (" + std::to_string(total) + " of " + std::to_string(Entry.size) +
             " bytes)";
    return false;
  }
  if (crc != Entry.crc) {
    Reason = cannot + "CRC error";
    return false;
  }
  return true;
}

}  // namespace

bool TLWMapZip::readEntry(int64_t Index, const std::string& Name, std::vector<uint8_t>& Bytes, std::string& Reason) {
  Bytes.clear();
  return readEntryChunks(
      FZip->fd, FZip->dataEnd, FZip->entries[static_cast<size_t>(Index)], Name, MaxEntrySize,
      [&Bytes](const uint8_t* Data, size_t Count, std::string&) {
        Bytes.insert(Bytes.end(), Data, Data + Count);
        return true;
      },
      Reason);
}

void TLWMapZip::ReadStream(const std::string& Filename, TMemoryStream& Stream, std::string* Reason) {
  TLockGuard guard(FCritSect);
  Stream.Clear();
  std::string why;
  if (FZip == nullptr) {
    why = "No archive is open";
  } else {
    const int64_t index = FZip->locate(Filename);
    if (index < 0) {
      why = "No entry '" + Filename + "' in the archive '" + FFilename + "'";
    } else {
      try {
        if (readEntry(index, Filename, Stream.Bytes(), why)) {
          Stream.Seek(0, soFromBeginning);
          if (Reason != nullptr) Reason->clear();
          return;
        }
      } catch (const std::exception& e) {
        why = "Cannot read the entry '" + Filename + "': " + e.what();
      }
    }
  }
  Stream.Clear();
  if (Reason != nullptr) *Reason = why;
}

// ----- Tile zooms -----------------------------------------------------------------------------

namespace {
// The number that Text holds wholly (digits only, at most 9 of them), or -1.
int32_t wholeNumber(std::string_view Text) {
  if (Text.empty() || Text.size() > 9) return -1;
  int32_t value = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}
}  // namespace

bool TLWMapZip::TileZooms(const std::string& Folder, int32_t& MinZoom, int32_t& MaxZoom) {
  TLockGuard guard(FCritSect);
  MinZoom = MaxZoom = -1;
  if (Folder.empty() || FZip == nullptr) return false;
  auto known = FTileZooms.find(Folder);
  if (known == FTileZooms.end()) {
    std::pair<int32_t, int32_t> zooms{-1, -1};
    const std::string prefix = Folder + "/";
    for (const TZipEntry& e : FZip->entries) {
      const std::string_view name(e.name);
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      // z/x/y below the folder, three numbers.
      const std::string_view rest = name.substr(prefix.size());
      const size_t a = rest.find('/');
      if (a == std::string_view::npos) continue;
      const size_t b = rest.find('/', a + 1);
      if (b == std::string_view::npos) continue;
      const int32_t z = wholeNumber(rest.substr(0, a));
      if (z < 0 || z > 30 || wholeNumber(rest.substr(a + 1, b - a - 1)) < 0 || wholeNumber(rest.substr(b + 1)) < 0)
        continue;
      zooms.first = zooms.first < 0 ? z : std::min(zooms.first, z);
      zooms.second = std::max(zooms.second, z);
    }
    known = FTileZooms.emplace(Folder, zooms).first;
  }
  MinZoom = known->second.first;
  MaxZoom = known->second.second;
  return MaxZoom >= 0;
}

std::vector<std::string> TLWMapZip::TileFolders() {
  TLockGuard guard(FCritSect);
  std::set<std::string_view> folders;
  if (FZip == nullptr) return {};
  for (const TZipEntry& e : FZip->entries) {
    // Folder/z/x/y: the last three parts numbers, something before them.
    std::string_view name(e.name);
    size_t end = name.size();
    bool tile = true;
    for (int part = 0; part < 3 && tile; ++part) {
      const size_t slash = end == 0 ? std::string_view::npos : name.rfind('/', end - 1);
      tile = slash != std::string_view::npos && slash > 0 && wholeNumber(name.substr(slash + 1, end - slash - 1)) >= 0;
      end = tile ? slash : 0;
    }
    if (tile) folders.insert(name.substr(0, end));
  }
  return {folders.begin(), folders.end()};
}

// ----- Extraction -----------------------------------------------------------------------------

bool TLWMapZip::extractTo(const std::string& Root, const std::string& Name, std::string& Target, std::string& Reason) {
  Target.clear();
  if (FZip == nullptr) {
    Reason = "No archive is open";
    return false;
  }
  if (Root.empty()) {
    Reason = "No extraction folder is set";
    return false;
  }
  const std::string problem = EntryNameProblem(Name);
  if (!problem.empty()) {
    Reason = "The entry '" + Name + "' is refused: " + problem;
    return false;
  }
  const int64_t index = FZip->locate(Name);
  if (index < 0) {
    Reason = "No entry '" + Name + "' in the archive '" + FFilename + "'";
    return false;
  }
  Target = entryPath(Root, Name);
  // A second guard, on the path itself: it must stay below the root.
  const fs::path root = fs::path(Root).lexically_normal();
  const fs::path target = fs::path(Target).lexically_normal();
  const fs::path relative = target.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") {
    Reason = "The entry '" + Name + "' is refused: it would be written outside the extraction folder";
    return false;
  }

  std::error_code ec;
  if (Name.back() == '/') {  // a folder entry
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target)) {
      Reason = "Cannot create the folder '" + Target + "': " + (ec ? ec.message() : "a file is in the way");
      return false;
    }
    return true;
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    Reason = "Cannot create the folder '" + target.parent_path().string() + "': " + ec.message();
    return false;
  }
  const TZipEntry& entry = FZip->entries[static_cast<size_t>(index)];
  const auto extract = [&](const std::string& Temporary, std::string& Why) {
    const int fd = ::open(Temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      Why = "Cannot write '" + Target + "': " + errnoText(errno);
      return false;
    }
    bool ok = readEntryChunks(
        FZip->fd, FZip->dataEnd, entry, Name, MaxEntrySize,
        [fd, &Target](const uint8_t* Data, size_t Count, std::string& WriteWhy) {
          if (writeAll(fd, Data, Count)) return true;
          WriteWhy = "Cannot write '" + Target + "': " + errnoText(errno);
          return false;
        },
        Why);
    if (::close(fd) != 0 && ok) {
      Why = "Cannot write '" + Target + "': " + errnoText(errno);
      ok = false;
    }
    return ok;
  };
  return ReplaceFile(Target, extract, &Reason);
}

bool TLWMapZip::Extract(const std::string& Filename, std::string* Reason) {
  TLockGuard guard(FCritSect);
  std::string target, why;
  bool ok = false;
  try {
    ok = extractTo(FLocalCache, Filename, target, why) && fs::exists(target);
  } catch (const std::exception& e) {
    why = e.what();
    ok = false;
  }
  if (Reason != nullptr) *Reason = ok ? std::string() : why;
  return ok;
}

void TLWMapZip::ReadAndExtractToCache(const std::string& Filename, TMemoryStream& Stream, std::string* Reason) {
  TLockGuard guard(FCritSect);
  Stream.Clear();
  std::string target, why;
  try {
    if (extractTo(FLocalCache, Filename, target, why)) {
      Stream.LoadFromFile(target);
      Stream.Seek(0, soFromBeginning);
      if (Reason != nullptr) Reason->clear();
      return;
    }
  } catch (const std::exception& e) {
    why = "Cannot read '" + target + "': " + e.what();
  }
  Stream.Clear();
  if (Reason != nullptr) *Reason = why;
}

std::function<bool(std::string& Text)> ArchivedAnswer(TLWMapZip* Zip, std::string Entry, bool Extract) {
  if (Zip == nullptr || Entry.empty()) return {};
  return [Zip, Entry = std::move(Entry), Extract](std::string& Text) {
    TMemoryStream stream;
    if (Extract)
      Zip->ReadAndExtractToCache(Entry, stream);
    else
      Zip->ReadStream(Entry, stream);
    const auto& bytes = stream.Bytes();
    if (bytes.empty()) return false;
    Text = BytesToUtf8Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return !Text.empty();
  };
}

void TLWMapZip::ExtractAll(const std::string& Path) {
  TLockGuard guard(FCritSect);
  if (FZip == nullptr) return;
  std::string root = Path.empty() ? FLocalCache : Path;
  if (root.empty()) throw EZipException("Cannot extract the archive '" + FFilename + "': no extraction folder is set");
  if (root.back() != FDelim[0]) root += FDelim;

  std::vector<std::string> names;
  names.reserve(FZip->entries.size());
  for (const TZipEntry& entry : FZip->entries) {
    const std::string& name = entry.name;
    const std::string problem = EntryNameProblem(name);
    if (!problem.empty())
      throw EZipException("Cannot extract the archive '" + FFilename + "': the entry '" + name + "' is refused: " +
                          problem);
    names.emplace_back(name);
  }
  for (const std::string& name : names) {
    std::string target, why;
    if (!extractTo(root, name, target, why))
      throw EZipException("Cannot extract the archive '" + FFilename + "': " + why);
  }
}

// ----- Building an archive --------------------------------------------------------------------

namespace {

// The functions of libzip that build an archive, loaded once for the process.
struct TZipApi {
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_source_file) source_file = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;

  std::string ErrorText(int Code) const {
    zip_error_t error;
    error_init_with_code(&error, Code);
    std::string text = error_strerror(&error);
    error_fini(&error);
    return text;
  }
};

// libzip, loaded at the first call; null with the reason (which stays for every later call)
// when it cannot be loaded or lacks a function.
const TZipApi* loadZipApi(std::string& Why) {
  static std::once_flag once;
  static TZipApi api;
  static const TZipApi* loaded = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    TRuntimeLibrary lib;
    if (!lib.Load({"libzip.so.4"}, "libzip")) {
      failure = lib.Failure();
      return;
    }
    bool complete = true;
    complete &= lib.Bind(api.open, "zip_open");
    complete &= lib.Bind(api.close, "zip_close");
    complete &= lib.Bind(api.discard, "zip_discard");
    complete &= lib.Bind(api.strerror, "zip_strerror");
    complete &= lib.Bind(api.source_file, "zip_source_file");
    complete &= lib.Bind(api.source_free, "zip_source_free");
    complete &= lib.Bind(api.file_add, "zip_file_add");
    complete &= lib.Bind(api.set_file_compression, "zip_set_file_compression");
    complete &= lib.Bind(api.error_init_with_code, "zip_error_init_with_code");
    complete &= lib.Bind(api.error_strerror, "zip_error_strerror");
    complete &= lib.Bind(api.error_fini, "zip_error_fini");
    if (complete)
      loaded = &api;
    else
      failure = lib.Failure();
  });
  if (loaded == nullptr) Why = failure;
  return loaded;
}

}  // namespace

void TLWMapZip::CreateMapZipFromDirectory(const std::string& ZipFilename, const std::string& Folder) {
  const std::string failure = "Cannot create the archive '" + ZipFilename + "': ";
  std::error_code ec;
  if (Folder.empty() || !fs::is_directory(Folder, ec))
    throw EZipException(failure + "'" + Folder + "' is not a folder");
  std::string why;
  const TZipApi* z = loadZipApi(why);
  if (z == nullptr) throw EZipException(failure + why);
  const fs::path parent = fs::path(ZipFilename).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) throw EZipException(failure + ec.message());
  }

  TStringList files;
  DirectoryGetFiles(Folder, &files);
  // The archive itself is left out when it lies in the folder (an earlier archive of that name).
  const fs::path self = fs::weakly_canonical(fs::path(ZipFilename), ec);

  int code = 0;
  zip_t* zip = z->open(ZipFilename.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) throw EZipException(failure + z->ErrorText(code));
  int64_t added = 0;
  try {
    for (int32_t i = 0; i < files.Count(); ++i) {
      const std::string file = files[i];
      std::error_code fileEc;
      if (!fs::is_regular_file(file, fileEc)) continue;  // no devices, fifos or sockets
      if (!self.empty() && fs::weakly_canonical(fs::path(file), fileEc) == self) continue;
      // The path without the folder and the one separator that follows it, with "/" between
      // components.
      std::string name = file.substr(std::min(Folder.size(), file.size()));
      if (!name.empty() && name[0] == '/' && (Folder.empty() || Folder.back() != '/')) name.erase(0, 1);
      zip_source_t* source = z->source_file(zip, file.c_str(), 0, 0);
      if (source == nullptr) throw EZipException(failure + "'" + file + "': " + z->strerror(zip));
      const zip_int64_t index = z->file_add(zip, name.c_str(), source, 0);
      if (index < 0) {
        z->source_free(source);
        throw EZipException(failure + "'" + file + "': " + z->strerror(zip));
      }
      if (z->set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        throw EZipException(failure + "'" + file + "': " + z->strerror(zip));
      ++added;
    }
    if (added == 0) {
      // libzip writes no file for an archive without entries: write the empty archive itself.
      z->discard(zip);
      zip = nullptr;
      TFileStream out(ZipFilename, fmCreate);
      out.WriteBuffer(kEmptyArchive, sizeof kEmptyArchive);
      return;
    }
    // The files' data is read and compressed here.
    if (z->close(zip) != 0) throw EZipException(failure + z->strerror(zip));
  } catch (const EZipException&) {
    if (zip != nullptr) z->discard(zip);
    throw;
  } catch (const std::exception& e) {
    if (zip != nullptr) z->discard(zip);
    throw EZipException(failure + e.what());
  }
}

}  // namespace orvane
