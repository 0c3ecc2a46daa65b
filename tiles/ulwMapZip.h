// TLWMapZip: a map's zipped tile archive. An archive made from a disk cache folder (tiles and
// cached service answers) is opened read-only; each entry asked for is extracted into a local
// cache folder and read from there, or read straight from the archive. CreateMapZipFromDirectory
// packs a folder into such an archive.
//
// Entry names use "/" between components and mirror the relative paths of the cache folder:
// tiles are Name "/" z "/" x "/" y (no style, no size suffix, no extension); service answers are
// a folder of the service and a file name of its own ("PLACES/1234567"). An entry extracted to
// the cache folder lies at LocalCache() + the entry name.
//
// Threads: tile entries are read on the tile server's download threads (under the server lock,
// which is always taken before this archive's lock), service and marker entries on the main
// thread and on service threads. Every operation on the archive runs under the archive's own
// re-entrant lock (Lock/UnLock), because the archive reader is not safe for concurrent use.
// Nothing waits for another thread while that lock is held.
//
// Safety: an entry is never written outside the extraction folder. A name that is absolute
// ("/etc/x", "\x", "C:x") or that holds a ".." component ("../x", "a/../../x") is refused with
// the reason, and so is an entry whose data is larger than MaxEntrySize once inflated or inflates
// beyond the size its headers declare (read stops one byte past that size). A file is
// extracted through a temporary file in its folder and renamed in place only once its data and
// checksum were read in full, so a failed extraction leaves no file and no half-written one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"


ORVANE_PUBLIC_BEGIN
namespace orvane {

// A zipped archive cannot be opened, read or written. The message names the archive (and the
// entry, where there is one) and the reason.
class EZipException : public Exception {
public:
  using Exception::Exception;
};

class TLWMapZip : public TObject {
public:
  // The largest entry data (inflated) that is read or extracted: 512 MiB.
  static constexpr int64_t MaxEntrySize = int64_t{512} << 20;

  // Opens FilenameMapZip read-only and sets the extraction folder (setLocalCache). Raises
  // EZipException "Cannot open the archive '<file>': <reason>" when the file does not exist, is
  // not a zip archive, or is truncated or damaged so that its directory cannot be read.
  TLWMapZip(const std::string& FilenameMapZip, const std::string& PathLocalCache);
  ~TLWMapZip() override;
  TLWMapZip(const TLWMapZip&) = delete;
  TLWMapZip& operator=(const TLWMapZip&) = delete;

  std::string Filename() const { return FFilename; }
  // The extraction folder, ending with the directory separator (or empty).
  std::string LocalCache();
  // Sets the extraction folder, appending the separator unless it already ends with one; an
  // empty text stays empty (nothing can then be extracted).
  void setLocalCache(const std::string& Value);

  // Extracts entry Filename (creating its sub-folders) into the extraction folder. True when the
  // extracted file exists afterwards. False, with the reason in *Reason when given, for a missing
  // entry, a refused name, no extraction folder or a read or write error; a failed extraction
  // leaves no file. An entry whose name ends with "/" is a folder: it is created.
  bool Extract(const std::string& Filename, std::string* Reason = nullptr);
  // Extracts entry Filename as Extract does and loads the extracted file into Stream (position
  // 0). Stream is empty when anything fails; the reason goes to *Reason when given.
  void ReadAndExtractToCache(const std::string& Filename, TMemoryStream& Stream, std::string* Reason = nullptr);
  // Reads entry Filename straight from the archive into Stream (position 0) without extracting
  // it. Stream is empty when reading fails; the reason goes to *Reason when given.
  void ReadStream(const std::string& Filename, TMemoryStream& Stream, std::string* Reason = nullptr);
  // Extracts every entry below Path (the extraction folder when Path is empty), creating the
  // folders. Every name is checked first: a refused name raises EZipException before anything
  // is written. A read or write error raises EZipException naming the entry; the entries
  // extracted before it stay.
  void ExtractAll(const std::string& Path);

  // The zooms of the tiles of source Folder that the archive holds (entries Folder/z/x/y, each
  // of z, x and y a number): true with the lowest and the deepest zoom, false when it holds none
  // (or Folder is empty). Worked out from the archive's directory at the first call for a folder
  // and kept: an archive made from a cache folder carries no description of its own.
  bool TileZooms(const std::string& Folder, int32_t& MinZoom, int32_t& MaxZoom);
  // The source folders whose tiles the archive holds (the Folder of entries Folder/z/x/y, which
  // may hold slashes itself), sorted: what to name when a source's folder is not there.
  std::vector<std::string> TileFolders();

  // The archive's lock (re-entrant).
  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

  // Builds archive ZipFilename from every file below Folder (symbolic links left out), creating
  // the folders of ZipFilename's path. Each entry is named by the file's path relative to
  // Folder with "/" between components, compressed with Deflate. An existing archive of that
  // name is replaced; the archive itself is left out when it lies below Folder. Raises
  // EZipException when Folder is not a folder or a file cannot be added or the archive cannot be
  // written; no archive is then left behind (an existing one stays as it was).
  static void CreateMapZipFromDirectory(const std::string& ZipFilename, const std::string& Folder);

  // Why an entry name cannot be extracted ("" when it can): empty, absolute, with a drive
  // letter, or with a ".." component. "/" and "\" both count as separators here.
  static std::string EntryNameProblem(const std::string& Name);

private:
  struct TDirectory;
  // Reads entry Index into Bytes, capped at MaxEntrySize. Caller holds the lock.
  bool readEntry(int64_t Index, const std::string& Name, std::vector<uint8_t>& Bytes, std::string& Reason);
  // Extracts entry Name below Root (ending with the separator); the target path goes to Target.
  // Caller holds the lock.
  bool extractTo(const std::string& Root, const std::string& Name, std::string& Target, std::string& Reason);
  std::string entryPath(const std::string& Root, const std::string& Name) const;

  TDirectory* FZip = nullptr;  // the open archive's file and its central directory
  std::string FFilename;
  std::string FDelim = "/";
  std::string FLocalCache;
  // TileZooms of each folder asked for: {lowest, deepest}, {-1, -1} when none.
  std::map<std::string, std::pair<int32_t, int32_t>> FTileZooms;
  TCriticalSection FCritSect;
};

// The reader of a service's answer kept in Zip under Entry, for an answer cache
// (TServiceCacheEntry::Archive): the entry's text, read as a cache file is read (UTF-8, or
// Windows-1252 when it is not valid UTF-8); false when the entry is missing, empty or cannot be
// read. With Extract the entry is extracted into the extraction folder first, so that the next
// read finds it there as a cache file; without it nothing is written (for a service whose disk
// cache is off). None (an empty function) without Zip or Entry. The archive's own lock is enough:
// the reader may run on any thread.
std::function<bool(std::string& Text)> ArchivedAnswer(TLWMapZip* Zip, std::string Entry, bool Extract = true);

}  // namespace orvane
ORVANE_PUBLIC_END
