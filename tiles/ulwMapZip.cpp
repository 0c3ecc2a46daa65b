// TLWMapZip on libzip: one zip_t opened read-only for the archive's lifetime, every use of it
// under the archive's lock. Extraction streams an entry into a temporary file next to its target
// and renames it in place after libzip has checked the entry's size and CRC.
#include "tiles/ulwMapZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "core/ulwMapUtil_dates.h"
#include "platform/lwStringList.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string ZipErrorText(int Code) {
  zip_error_t error;
  zip_error_init_with_code(&error, Code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string ErrnoText(int Code) { return std::error_code(Code, std::generic_category()).message(); }

struct TZipFileCloser {
  void operator()(zip_file_t* File) const { zip_fclose(File); }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

// Writes a whole buffer to a file descriptor; false (errno set) on failure.
bool WriteAll(int Fd, const uint8_t* Data, size_t Count) {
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

// The bytes of an archive that holds no entry: the end-of-central-directory record alone.
constexpr uint8_t kEmptyArchive[22] = {0x50, 0x4B, 0x05, 0x06};

}  // namespace

// ----- Construction ---------------------------------------------------------------------------

TLWMapZip::TLWMapZip(const std::string& FilenameMapZip, const std::string& PathLocalCache)
    : FFilename(FilenameMapZip) {
  int code = 0;
  FZip = zip_open(FilenameMapZip.c_str(), ZIP_RDONLY, &code);
  if (FZip == nullptr) throw EZipException("Cannot open the archive '" + FilenameMapZip + "': " + ZipErrorText(code));
  setLocalCache(PathLocalCache);
}

TLWMapZip::~TLWMapZip() {
  TLockGuard guard(FCritSect);
  if (FZip != nullptr) zip_discard(FZip);  // opened read-only: nothing to write back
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

// Streams entry Index of Zip to Sink in chunks. False with the reason when the entry cannot be
// opened, is larger than Cap, or its data is damaged (libzip checks the size and the CRC).
bool ReadEntryChunks(zip_t* Zip, int64_t Index, const std::string& Name, int64_t Cap,
                     const std::function<bool(const uint8_t*, size_t, std::string&)>& Sink, std::string& Reason) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(Zip, static_cast<zip_uint64_t>(Index), 0, &st) != 0) {
    Reason = "Cannot read the entry '" + Name + "': " + zip_strerror(Zip);
    return false;
  }
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > static_cast<zip_uint64_t>(Cap)) {
    Reason = "The entry '" + Name + "' is larger than " + std::to_string(Cap >> 20) + " MiB";
    return false;
  }
  TZipFilePtr file(zip_fopen_index(Zip, static_cast<zip_uint64_t>(Index), 0));
  if (!file) {
    Reason = "Cannot read the entry '" + Name + "': " + zip_strerror(Zip);
    return false;
  }
  std::vector<uint8_t> chunk(kChunk);
  int64_t total = 0;
  for (;;) {
    // With a declared size, no more than one byte beyond it is ever inflated.
    zip_uint64_t want = chunk.size();
    if ((st.valid & ZIP_STAT_SIZE) != 0)
      want = std::min<zip_uint64_t>(want, st.size - static_cast<zip_uint64_t>(total) + 1);
    const zip_int64_t n = zip_fread(file.get(), chunk.data(), want);
    if (n < 0) {
      Reason = "Cannot read the entry '" + Name + "': " + zip_error_strerror(zip_file_get_error(file.get()));
      return false;
    }
    if (n == 0) break;
    total += n;
    // An entry stops at the size its headers declare: data that inflates beyond it (a
    // decompression bomb behind a small declared size) is refused, not read to the cap.
    if ((st.valid & ZIP_STAT_SIZE) != 0 && static_cast<zip_uint64_t>(total) > st.size) {
      Reason = "The entry '" + Name + "' inflates beyond its declared size of " + std::to_string(st.size) + " bytes";
      return false;
    }
    if (total > Cap) {
      Reason = "The entry '" + Name + "' is larger than " + std::to_string(Cap >> 20) + " MiB";
      return false;
    }
    if (!Sink(chunk.data(), static_cast<size_t>(n), Reason)) return false;
  }
  return true;
}

}  // namespace

bool TLWMapZip::readEntry(int64_t Index, const std::string& Name, std::vector<uint8_t>& Bytes, std::string& Reason) {
  Bytes.clear();
  return ReadEntryChunks(
      FZip, Index, Name, MaxEntrySize,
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
    const zip_int64_t index = zip_name_locate(FZip, Filename.c_str(), 0);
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
  const zip_int64_t index = zip_name_locate(FZip, Name.c_str(), 0);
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
  std::string temp = Target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Reason = "Cannot write '" + Target + "': " + ErrnoText(errno);
    return false;
  }
  ::fchmod(fd, 0644);
  bool ok = ReadEntryChunks(
      FZip, index, Name, MaxEntrySize,
      [fd, &Target](const uint8_t* Data, size_t Count, std::string& Why) {
        if (WriteAll(fd, Data, Count)) return true;
        Why = "Cannot write '" + Target + "': " + ErrnoText(errno);
        return false;
      },
      Reason);
  if (::close(fd) != 0 && ok) {
    Reason = "Cannot write '" + Target + "': " + ErrnoText(errno);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), Target.c_str()) != 0) {
    Reason = "Cannot write '" + Target + "': " + ErrnoText(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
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

void TLWMapZip::ExtractAll(const std::string& Path) {
  TLockGuard guard(FCritSect);
  if (FZip == nullptr) return;
  std::string root = Path.empty() ? FLocalCache : Path;
  if (root.empty()) throw EZipException("Cannot extract the archive '" + FFilename + "': no extraction folder is set");
  if (root.back() != FDelim[0]) root += FDelim;

  const zip_int64_t count = zip_get_num_entries(FZip, 0);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(FZip, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr)
      throw EZipException("Cannot extract the archive '" + FFilename + "': " + zip_strerror(FZip));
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

void TLWMapZip::CreateMapZipFromDirectory(const std::string& ZipFilename, const std::string& Folder) {
  const std::string failure = "Cannot create the archive '" + ZipFilename + "': ";
  std::error_code ec;
  if (Folder.empty() || !fs::is_directory(Folder, ec))
    throw EZipException(failure + "'" + Folder + "' is not a folder");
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
  zip_t* zip = zip_open(ZipFilename.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) throw EZipException(failure + ZipErrorText(code));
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
      zip_source_t* source = zip_source_file(zip, file.c_str(), 0, 0);
      if (source == nullptr) throw EZipException(failure + "'" + file + "': " + zip_strerror(zip));
      const zip_int64_t index = zip_file_add(zip, name.c_str(), source, 0);
      if (index < 0) {
        zip_source_free(source);
        throw EZipException(failure + "'" + file + "': " + zip_strerror(zip));
      }
      if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        throw EZipException(failure + "'" + file + "': " + zip_strerror(zip));
      ++added;
    }
    if (added == 0) {
      // libzip writes no file for an archive without entries: write the empty archive itself.
      zip_discard(zip);
      zip = nullptr;
      TFileStream out(ZipFilename, fmCreate);
      out.WriteBuffer(kEmptyArchive, sizeof kEmptyArchive);
      return;
    }
    // The files' data is read and compressed here.
    if (zip_close(zip) != 0) throw EZipException(failure + zip_strerror(zip));
  } catch (const EZipException&) {
    if (zip != nullptr) zip_discard(zip);
    throw;
  } catch (const std::exception& e) {
    if (zip != nullptr) zip_discard(zip);
    throw EZipException(failure + e.what());
  }
}

}  // namespace orvane
