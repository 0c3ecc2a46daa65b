// The zipped tile archive: reading archives made by other tools (tests/data/zip, made by
// scripts/make_zip_fixtures.py), archives made by CreateMapZipFromDirectory read back by
// Info-ZIP's unzip, hostile and damaged archives, concurrent readers, and the tile server's
// archive source (setMapZip, getTileStreamZ).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil.h"
#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::TempDir;

// The entries of infozip.zip and pyzip.zip (scripts/make_zip_fixtures.py writes the same).
const std::vector<std::pair<std::string, std::string>> kFixtureFiles = {
    {"OSM/3/4/2", "tile OSM/3/4/2\n"},
    {"OSM/3/5/2", "tile OSM/3/5/2\n"},
    {"PLACES/3829213", "{\"places\":[]}\n"},
    {"deep/a/b/c/d.txt", [] {
       std::string s;
       // The loop gives 1000 times 5 bytes, 5000 in all, so this entry is long enough that a read
       // cut short or a lost block shows up in the comparison.
       for (int i = 0; i < 1000; ++i) s += "deep\n";
       return s;
     }()},
};

// Takes the stream's bytes as a whole instead of reading on from its position, so the tests that
// care about the position check it separately.
std::string Text(TMemoryStream& Stream) { return std::string(Stream.Bytes().begin(), Stream.Bytes().end()); }

// A file that cannot be opened gives an empty string, not an error. Where the expected content is
// itself empty, a test therefore has to ask fs::exists as well.
std::string ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  fs::create_directories(Path.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file, so the archive maker called next finds the complete bytes. Existing content is replaced.
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Every file and folder below Root, relative to it.
std::set<std::string> Tree(const fs::path& Root) {
  // Directory iteration has no defined order; the sorted set lets callers compare the result
  // directly. Root must exist, because the iterator throws for a missing folder.
  std::set<std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(Root))
    all.insert(entry.path().lexically_relative(Root).generic_string());
  return all;
}

// Runs a command and returns its standard output and exit status.
std::pair<std::string, int> RunCommand(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  // The status -1 differs from a successful command's 0, so a shell that cannot be started looks
  // like a failed command to the callers.
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose returns a wait status, not the exit code: an exit code of 1 typically arrives as 256
  // and has to be unpacked. A command ended by a signal has no exit code and gives -1.
  const int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The shell's own lookup answers through its exit status alone, so the output is thrown away. A
// failure to start the shell also counts as "not installed", and the test that depends on it is
// skipped.
bool HaveUnzip() { return RunCommand("command -v unzip >/dev/null 2>&1").second == 0; }

TEST(MapZipLocalCache, SeparatorIsAppendedOnlyWhenMissing) {
  const struct {
    std::string given, kept;
  } cases[] = {{"/tmp/cache", "/tmp/cache/"}, {"/tmp/cache/", "/tmp/cache/"}, {"", ""}, {"rel", "rel/"}};
  TLWMapZip zip(DataFile("zip/pyzip.zip"), "");
  for (const auto& c : cases) {
    // One archive object takes the folders in turn, so each call must replace the earlier folder
    // completely.
    zip.setLocalCache(c.given);
    EXPECT_EQ(zip.LocalCache(), c.kept) << c.given;
  }
}

// EntryNameProblem returns the reason for a refusal, and empty text for a usable name. Two dots
// count only as a whole path component: "a..b/c" passes, while "a/.." is refused although it would
// resolve to the extraction folder itself. Backslashes and drive letters are refused even where
// the file system treats them as ordinary characters.
TEST(MapZipNames, ProblemsOfEntryNames) {
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"OSM/14/8245/5883", false}, {"PLACES/123", false},   {"a..b/c", false},   {"OSM/", false},
      {"./OSM/1", false},          {"../x", true},          {"a/../../x", true}, {"a/..", true},
      {"..", true},                {"/etc/x", true},        {"\\x", true},       {"..\\y", true},
      {"C:/x", true},              {"c:x", true},           {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(!TLWMapZip::EntryNameProblem(c.name).empty(), c.refused) << c.name;
}

// Archives written by Info-ZIP's zip and by Python's zipfile, read three ways.
class ForeignArchiveTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ForeignArchiveTest, EveryEntryReadsBackByteForByte) {
  TempDir dir;
  TLWMapZip zip(DataFile("zip/" + GetParam()), dir.path().string());
  for (const auto& [name, text] : kFixtureFiles) {
    TMemoryStream direct, extracted;
    std::string why;
    zip.ReadStream(name, direct, &why);
    EXPECT_EQ(Text(direct), text) << name << ": " << why;
    // The position must be back at the start, so that a caller can read the tile at once without
    // seeking.
    EXPECT_EQ(direct.Position(), 0);
    zip.ReadAndExtractToCache(name, extracted, &why);
    EXPECT_EQ(Text(extracted), text) << name << ": " << why;
    EXPECT_EQ(extracted.Position(), 0);
    EXPECT_EQ(ReadFile(dir.path() / name), text);
  }

  // A fresh folder, because the loop above has already extracted these entries into the first one
  // and would hide a file that ExtractAll fails to write.
  TempDir all;
  zip.ExtractAll(all.path().string());
  for (const auto& [name, text] : kFixtureFiles) EXPECT_EQ(ReadFile(all.path() / name), text) << name;
}

// Besides: ZIP64 records (zip -fz), bzip2 data (zip -Z bzip2), an archive comment after the
// directory, and sizes and CRCs in data descriptors behind the data (written to a pipe).
INSTANTIATE_TEST_SUITE_P(Tools, ForeignArchiveTest,
                         ::testing::Values("infozip.zip", "pyzip.zip", "zip64.zip", "bzip2.zip", "commented.zip",
                                           "streamed.zip"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so the extension with its dot is cut off:
                           // "infozip.zip" becomes "Infozip".
                           std::string name = info.param.substr(0, info.param.find('.'));
                           // toupper is undefined for negative values other than EOF, and a plain
                           // char may be negative, hence the detour through unsigned char.
                           name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                           return name;
                         });

TEST(MapZip, MissingEntryGivesFalseAnEmptyStreamAndNoFile) {
  TempDir dir;
  TLWMapZip zip(DataFile("zip/pyzip.zip"), dir.path().string());
  std::string why;
  EXPECT_FALSE(zip.Extract("OSM/9/9/9", &why));
  EXPECT_NE(why.find("No entry 'OSM/9/9/9'"), std::string::npos) << why;

  TMemoryStream stream;
  // The old bytes make the check meaningful: a size of 0 afterwards proves that the failed read
  // emptied the stream and did not merely leave it untouched.
  stream.WriteBuffer("old", 3);
  zip.ReadAndExtractToCache("OSM/9/9/9", stream, &why);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_FALSE(why.empty());
  stream.WriteBuffer("old", 3);
  zip.ReadStream("OSM/9/9/9", stream);
  EXPECT_EQ(stream.Size(), 0);
  // The tree must hold no folders either, so a missing entry may not leave "OSM/9/9" behind.
  EXPECT_TRUE(Tree(dir.path()).empty());
}

TEST(MapZip, FolderEntryIsCreatedAndAFileEntryIsExtractedAgainOnEveryRead) {
  TempDir dir;
  TLWMapZip zip(DataFile("zip/pyzip.zip"), dir.path().string());
  EXPECT_TRUE(zip.Extract("OSM/"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "OSM"));

  ASSERT_TRUE(zip.Extract("OSM/3/4/2"));
  // With different bytes on disk, the read below can return the original text only if it goes to
  // the archive and does not reuse the extracted file.
  WriteFile(dir.path() / "OSM/3/4/2", "changed on disk");
  TMemoryStream stream;
  zip.ReadAndExtractToCache("OSM/3/4/2", stream);
  EXPECT_EQ(Text(stream), "tile OSM/3/4/2\n");
  // No temporary file is left next to the extracted one.
  EXPECT_EQ(Tree(dir.path() / "OSM/3/4"), std::set<std::string>{"2"});
}

TEST(MapZip, WithoutAnExtractionFolderNothingIsExtracted) {
  TLWMapZip zip(DataFile("zip/pyzip.zip"), "");
  std::string why;
  EXPECT_FALSE(zip.Extract("OSM/3/4/2", &why));
  EXPECT_EQ(why, "No extraction folder is set");
  TMemoryStream stream;
  zip.ReadAndExtractToCache("OSM/3/4/2", stream);
  EXPECT_EQ(stream.Size(), 0);
  // The two stream readers report a failure through an empty stream and an optional reason;
  // ExtractAll has no such channel and raises.
  EXPECT_THROW(zip.ExtractAll(""), EZipException);
  // Reading straight from the archive needs no folder.
  zip.ReadStream("OSM/3/4/2", stream);
  EXPECT_EQ(Text(stream), "tile OSM/3/4/2\n");
}

TEST(MapZipOpen, FilesThatAreNoReadableArchiveRaiseWithTheReason) {
  TempDir dir;
  const struct {
    std::string file, reason;
  } cases[] = {
      {DataFile("zip/truncated.zip"), "Not a zip archive"},
      {DataFile("zip/gutted.zip"), "Zip archive inconsistent"},
      {DataFile("zip/notazip.zip"), "Not a zip archive"},
      {dir.file("missing.zip"), "No such file"},
      {dir.path().string(), ""},  // a folder
  };
  for (const auto& c : cases) {
    try {
      TLWMapZip zip(c.file, dir.path().string());
      // Reached only if the constructor did not throw. ADD_FAILURE records the failure and goes
      // on, so the remaining cases still run.
      ADD_FAILURE() << c.file << " opened";
    } catch (const EZipException& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Cannot open the archive '" + c.file + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  // The folder was passed as the extraction folder in each case; a constructor that fails must not
  // have written into it.
  EXPECT_TRUE(Tree(dir.path()).empty());
}

// A damaged entry (data changed after its CRC was written), an entry that inflates beyond the
// size its headers declare (100 bytes declared, 1 MiB inflated) and an encrypted entry are
// refused with the reason and leave no file, while their neighbours read.
TEST(MapZip, DamagedOrOversizedEntryIsReportedAndLeavesNoFileWhileItsNeighbourReads) {
  // Bad and Good are entries of the same Archive. Reason is only a fragment of the expected
  // message, so the wording around it may change without breaking the test.
  struct TCase {
    const char* Archive;
    const char* Bad;
    const char* Reason;
    const char* Good;
    const char* GoodText;
  } cases[] = {
      {"zip/damaged.zip", "OSM/2/1/1", "CRC", "OSM/2/1/2", "intact\n"},
      {"zip/oversized.zip", "OSM/3/4/2", "declared size", "small", "ok"},
      {"zip/encrypted.zip", "OSM/3/4/2", "Encrypted entries are not supported", "OSM/3/5/2", "tile OSM/3/5/2\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    TempDir dir;
    TLWMapZip zip(DataFile(c.Archive), dir.path().string());
    std::string why;
    EXPECT_FALSE(zip.Extract(c.Bad, &why));
    EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
    TMemoryStream stream;
    zip.ReadStream(c.Bad, stream, &why);
    // A CRC can be judged only after the last byte of an entry, so an empty stream here means that
    // the caller never receives content that failed the check.
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
    zip.ReadAndExtractToCache(c.Bad, stream);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_FALSE(fs::exists(dir.path() / c.Bad));
    // Tree throws for a missing folder, so this line also relies on the refused extraction having
    // created the entry's parent folders. They must be empty: neither the entry nor a partly
    // written temporary file may remain.
    EXPECT_EQ(Tree(dir.path() / fs::path(c.Bad).parent_path()), std::set<std::string>{});

    // The same archive object is used after three failed reads, so a failure must not leave it in
    // a state that spoils later ones.
    zip.ReadAndExtractToCache(c.Good, stream);
    EXPECT_EQ(Text(stream), c.GoodText);
    // One unreadable entry is enough to make ExtractAll raise, even though the good entry can be
    // read on its own.
    EXPECT_THROW(zip.ExtractAll(""), EZipException);
  }
}

// hostile.zip holds "../x", "/etc/x", "a/../../x", "..\y" and "C:/x" next to a safe OSM/1/0/0.
class HostileArchiveTest : public ::testing::Test {
protected:
  // Cache lies three levels below Root so that an escape stays visible: both "../x" and
  // "a/../../x", resolved from a/b/c, would land at a/b/x, which is still inside the tree that is
  // searched afterwards.
  HostileArchiveTest() : Cache(Root.path() / "a" / "b" / "c") { fs::create_directories(Cache); }
  // Everything written below Root lies below Cache.
  void ExpectNothingOutsideTheCache() {
    // "a" and "a/b" are the parents made by the constructor. The rfind call with position 0 is a
    // prefix test, accepting a/b/c and what lies below it.
    for (const std::string& path : Tree(Root.path()))
      EXPECT_TRUE(path == "a" || path == "a/b" || path.rfind("a/b/c", 0) == 0) << path;
    // An absolute name would be written outside Root, where Tree cannot see it, so this path is
    // checked directly.
    EXPECT_FALSE(fs::exists("/etc/x"));
  }
  // Root has to be declared before Cache: members are initialised in declaration order, and Cache
  // is built from Root's path.
  TempDir Root;
  fs::path Cache;
};

TEST_F(HostileArchiveTest, EscapingEntriesAreRefusedWithTheReason) {
  TLWMapZip zip(DataFile("zip/hostile.zip"), Cache.string());
  for (const std::string name : {"../x", "/etc/x", "a/../../x", "..\\y", "C:/x"}) {
    std::string why;
    // On a POSIX file system "..\y" and "C:/x" are ordinary relative names that would land inside
    // Cache. The folder check at the end could not notice them, so the refusal itself is tested
    // for each name.
    EXPECT_FALSE(zip.Extract(name, &why)) << name;
    EXPECT_NE(why.find("The entry '" + name + "' is refused"), std::string::npos) << why;
    TMemoryStream stream;
    zip.ReadAndExtractToCache(name, stream);
    EXPECT_EQ(stream.Size(), 0) << name;
  }
  // Extract judges only the entry asked for, so a good one still comes out of an archive with bad
  // neighbours. ExtractAll is stricter and rejects the archive as a whole.
  EXPECT_TRUE(zip.Extract("OSM/1/0/0"));
  EXPECT_EQ(ReadFile(Cache / "OSM/1/0/0"), "safe\n");
  ExpectNothingOutsideTheCache();
}

TEST_F(HostileArchiveTest, ExtractAllRefusesTheArchiveBeforeWritingAnything) {
  TLWMapZip zip(DataFile("zip/hostile.zip"), Cache.string());
  try {
    zip.ExtractAll("");
    ADD_FAILURE() << "no exception";
  } catch (const EZipException& e) {
    EXPECT_NE(std::string(e.what()).find("the entry '../x' is refused"), std::string::npos) << e.what();
  }
  // Even the harmless OSM/1/0/0 must be absent, which requires all names to be checked before the
  // first file is written.
  EXPECT_TRUE(Tree(Cache).empty());
  ExpectNothingOutsideTheCache();
}

// A disk tile cache folder with the layouts the tile server writes.
class CreateArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The archived files get a subfolder of their own, so that archives and extracted files placed
    // directly in Dir do not become part of the input.
    Folder = Dir.path() / "cache";
    for (const std::string rel : {"OSM/14/8245/5883", "OSM/14/8245/5884", "OSM-dark/14/8245/5883",
                                  "OSM@512/14/8245/5883", "OSMX/14/1/2.png", "PLACES/123", "empty/file"})
      WriteFile(Folder / rel, rel == "empty/file" ? "" : "data of " + rel);
  }
  TempDir Dir;
  fs::path Folder;
};

TEST_F(CreateArchiveTest, EntriesAreTheRelativePathsAndReadBack) {
  const std::string archive = Dir.file("out/sub/map.zip");  // its folders are created
  TLWMapZip::CreateMapZipFromDirectory(archive, Folder.string());
  TLWMapZip zip(archive, Dir.file("x"));
  for (const std::string rel : {"OSM/14/8245/5883", "OSM-dark/14/8245/5883", "OSM@512/14/8245/5883",
                                "OSMX/14/1/2.png", "PLACES/123"}) {
    TMemoryStream stream;
    zip.ReadStream(rel, stream);
    EXPECT_EQ(Text(stream), "data of " + rel);
  }
  TMemoryStream stream;
  zip.ReadAndExtractToCache("empty/file", stream);
  EXPECT_EQ(stream.Size(), 0);
  // A size of 0 is also what a failed read gives, so only the extracted file proves that the empty
  // entry was found.
  EXPECT_TRUE(fs::exists(Dir.path() / "x/empty/file"));

  // The folder with a trailing separator gives the same names.
  TLWMapZip::CreateMapZipFromDirectory(archive, Folder.string() + "/");
  // The first reader was opened before the archive was written again, so the new one is read
  // through an object of its own.
  TLWMapZip again(archive, "");
  again.ReadStream("PLACES/123", stream);
  EXPECT_EQ(Text(stream), "data of PLACES/123");
}

TEST_F(CreateArchiveTest, InfoZipUnzipTestsAndListsTheArchive) {
  if (!HaveUnzip()) GTEST_SKIP() << "Info-ZIP unzip is not installed";
  const std::string archive = Dir.file("map.zip");
  TLWMapZip::CreateMapZipFromDirectory(archive, Folder.string());
  // With -t, unzip decompresses the entries and compares their CRCs, an independent judgement of
  // the data as well as of the directory. Its error output is merged in so that a failure message
  // shows it.
  const auto [testOut, testStatus] = RunCommand("unzip -t '" + archive + "' 2>&1");
  EXPECT_EQ(testStatus, 0) << testOut;
  EXPECT_NE(testOut.find("No errors detected"), std::string::npos) << testOut;
  // Every entry is Deflate-compressed ("Defl" in the verbose listing), except the empty file,
  // which zip tools store.
  const auto [listOut, listStatus] = RunCommand("unzip -Z1 '" + archive + "'");
  ASSERT_EQ(listStatus, 0);
  // The -Z1 listing has one bare name per line. Comparing the whole set also shows that no entries
  // are made for the folders themselves, such as "OSM/".
  std::set<std::string> names;
  std::istringstream lines(listOut);
  for (std::string line; std::getline(lines, line);) names.insert(line);
  EXPECT_EQ(names, (std::set<std::string>{"OSM/14/8245/5883", "OSM/14/8245/5884", "OSM-dark/14/8245/5883",
                                          "OSM@512/14/8245/5883", "OSMX/14/1/2.png", "PLACES/123", "empty/file"}));
  // Naming one entry limits the listing to it, so "Defl" cannot come from another. Its text, "data
  // of PLACES/123", is only 18 bytes long, and even that must be deflated.
  const auto [verbose, verboseStatus] = RunCommand("unzip -v '" + archive + "' PLACES/123");
  EXPECT_NE(verbose.find("Defl"), std::string::npos) << verbose;
}

TEST_F(CreateArchiveTest, ArchiveInsideTheFolderLeavesItselfOutAndIsReplaced) {
  const std::string archive = (Folder / "map.zip").string();
  // The output file already exists when the folder is walked, so it would be archived as map.zip
  // unless it is left out.
  WriteFile(archive, "an older file of that name");
  TLWMapZip::CreateMapZipFromDirectory(archive, Folder.string());
  TLWMapZip::CreateMapZipFromDirectory(archive, Folder.string());  // again, over the first archive
  TLWMapZip zip(archive, "");
  TMemoryStream stream;
  zip.ReadStream("map.zip", stream);
  EXPECT_EQ(stream.Size(), 0);
  zip.ReadStream("PLACES/123", stream);
  EXPECT_EQ(Text(stream), "data of PLACES/123");
}

// A service's answer kept in the archive reads as its cache file reads (Windows-1252 bytes as
// UTF-8), whether it is read in place or extracted; only the extracting reader writes the file.
TEST_F(CreateArchiveTest, AnArchivedAnswerReadsAsItsCacheFile) {
  // 0xE9 is the Windows-1252 byte for the accented letter and is not valid UTF-8 on its own; 0xC3
  // 0xA9 is the same letter in UTF-8. Both files must therefore give the same text, with the
  // second passing through unconverted.
  WriteFile(Folder / "PLACES/1252", "Caf\xE9");
  WriteFile(Folder / "PLACES/utf8", "Caf\xC3\xA9");
  const std::string archive = Dir.file("map.zip");
  TLWMapZip::CreateMapZipFromDirectory(archive, Folder.string());
  TLWMapZip zip(archive, Dir.file("extracted"));
  const struct {
    const char* Entry;
    bool Extract;
  } cases[] = {{"PLACES/1252", false}, {"PLACES/utf8", false}, {"PLACES/1252", true}, {"PLACES/utf8", true}};
  for (const auto& c : cases) {
    const fs::path file = Dir.path() / "extracted" / c.Entry;
    std::string text = "old";
    const auto read = ArchivedAnswer(&zip, c.Entry, c.Extract);
    // ArchivedAnswer returns a callable that does the reading later, and an empty one when there
    // is nothing to read from. The assertion stops the test before an empty one is called.
    ASSERT_TRUE(read);
    ASSERT_TRUE(read(text)) << c.Entry;
    EXPECT_EQ(text, "Caf\xC3\xA9") << c.Entry;
    // The order of the cases matters here: the extraction folder is shared, so the reads that must
    // not write a file come before those that do.
    ASSERT_EQ(fs::exists(file), c.Extract) << c.Entry;
    std::string fromFile;
    if (c.Extract) {
      EXPECT_TRUE(ReadServiceCache(file.string(), fromFile)) << c.Entry;
      EXPECT_EQ(fromFile, text) << c.Entry;
    }
  }
  // No answer: a missing or empty entry, no archive, no entry name.
  std::string text = "old";
  // Two kinds of "no answer" are kept apart: for a missing or empty entry there is a reader that
  // returns false and leaves the text alone, while without an archive or an entry name there is no
  // reader at all.
  EXPECT_FALSE(ArchivedAnswer(&zip, "PLACES/none")(text));
  EXPECT_FALSE(ArchivedAnswer(&zip, "empty/file", false)(text));
  EXPECT_EQ(text, "old");
  EXPECT_FALSE(ArchivedAnswer(nullptr, "PLACES/123"));
  EXPECT_FALSE(ArchivedAnswer(&zip, ""));
}

TEST(CreateArchive, EmptyFolderGivesAnEmptyArchiveAndAMissingFolderRaises) {
  TempDir dir;
  fs::create_directories(dir.path() / "empty");
  TLWMapZip::CreateMapZipFromDirectory(dir.file("empty.zip"), dir.file("empty"));
  TLWMapZip zip(dir.file("empty.zip"), dir.file("out"));
  std::string why;
  EXPECT_FALSE(zip.Extract("x", &why));
  EXPECT_NE(why.find("No entry 'x'"), std::string::npos) << why;
  // With no entries there is nothing to do, and that must not count as an error.
  zip.ExtractAll("");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "x"));

  EXPECT_THROW(TLWMapZip::CreateMapZipFromDirectory(dir.file("none.zip"), dir.file("missing")), EZipException);
  // The failure must not leave an empty or partial archive at the target path.
  EXPECT_FALSE(fs::exists(dir.path() / "none.zip"));
}

// The zooms of a source's tiles are read from the entries Name/z/x/y alone: other folders,
// service answers and names that are not three numbers do not count.
TEST(MapZipTileZooms, LowestAndDeepestZoomOfASourcesEntries) {
  TempDir dir;
  for (const char* name : {"OSM/0/0/0", "OSM/3/1/2", "OSM/5/17/9", "OSM/7/x/1", "OSM/9/1/2.png", "OSM/12/1",
                           "OSM/notes/1/2", "OSMX/14/1/2", "other/11/0/0", "PLACES/123456"}) {
    const fs::path file = dir.path() / "src" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "tile";
  }
  TLWMapZip::CreateMapZipFromDirectory(dir.file("map.zip"), dir.file("src"));
  TLWMapZip zip(dir.file("map.zip"), dir.file("out"));
  // For OSM only 0/0/0, 3/1/2 and 5/17/9 count, giving 0 and 5. The entries at 7, 9 and 12 would
  // raise the deepest zoom if a non-number, an extension or a missing part were let through. OSMX
  // at 14 shows that the folder name is compared whole and not as a prefix.
  const struct {
    const char* folder;
    bool found;
    int32_t lowest, deepest;
  } cases[] = {{"OSM", true, 0, 5}, {"other", true, 11, 11}, {"OSMX", true, 14, 14},
               {"PLACES", false, -1, -1}, {"missing", false, -1, -1}, {"", false, -1, -1}};
  for (int pass = 0; pass < 2; ++pass)  // the second pass answers from what the first worked out
    for (const auto& c : cases) {
      // The start value 99 is in none of the expected results, so the checks also prove that both
      // outputs are set to -1 when nothing is found.
      int32_t lowest = 99, deepest = 99;
      EXPECT_EQ(zip.TileZooms(c.folder, lowest, deepest), c.found) << c.folder;
      EXPECT_EQ(lowest, c.lowest) << c.folder;
      EXPECT_EQ(deepest, c.deepest) << c.folder;
    }
}

TEST(CreateArchive, UnreadableFileRaisesAndLeavesTheEarlierArchiveAlone) {
  // Permission bits do not stop root from reading, so the file prepared below would be archived
  // and no exception would come.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  WriteFile(dir.path() / "src/a", "a");
  WriteFile(dir.path() / "src/b", "b");
  fs::permissions(dir.path() / "src/b", fs::perms::none);
  // The content is compared byte for byte afterwards, so a failed run may not open the target for
  // writing before the new archive is complete.
  WriteFile(dir.path() / "map.zip", "earlier");
  EXPECT_THROW(TLWMapZip::CreateMapZipFromDirectory(dir.file("map.zip"), dir.file("src")), EZipException);
  EXPECT_EQ(ReadFile(dir.path() / "map.zip"), "earlier");
}

TEST(MapZipThreads, ConcurrentReadersEachGetTheirEntry) {
  TempDir dir;
  for (int i = 0; i < 16; ++i) WriteFile(dir.path() / "src/T" / std::to_string(i), "tile " + std::to_string(i));
  TLWMapZip::CreateMapZipFromDirectory(dir.file("t.zip"), dir.file("src"));
  TLWMapZip zip(dir.file("t.zip"), dir.file("cache"));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, which needs no lock, and the totals are read only after
  // the join.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TMemoryStream stream;
      for (int round = 0; round < 40; ++round) {
        // The step 5 has no common factor with 16, so a thread meets all 16 entries in 16 rounds:
        // thread 0 reads 0, 5, 10, 15, 4 and so on. In even rounds, the extracting ones, the entry
        // is even or odd as t is, so threads 0 and 2 extract the same eight files and may collide
        // on them.
        const int i = (round * 5 + t) % 16;
        const std::string expected = "tile " + std::to_string(i);
        if (round % 2 == 0)
          zip.ReadAndExtractToCache("T/" + std::to_string(i), stream);
        else
          zip.ReadStream("T/" + std::to_string(i), stream);
        if (Text(stream) != expected) ++wrong[t];
      }
    });
  // The threads use the archive, the counters and this frame by reference, so they must end before
  // the counters are compared and the locals destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// ----- The tile server's archive source ---------------------------------------------------------

class ServerArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const std::string rel : {"OSM/14/8245/5883", "OSM-dark/14/8245/5884", "OSM/14/8245/5885.png"})
      WriteFile(Dir.path() / "cache" / rel, "bytes of " + rel);
    Archive = Dir.file("map.zip");
    TLWMapZip::CreateMapZipFromDirectory(Archive, Dir.file("cache"));
    Zip = std::make_unique<TLWMapZip>(Archive, Dir.file("extracted"));
  }
  // The arguments are column, row, zoom, whereas the entry name starts with the zoom: Read(8245,
  // 5883, 14) asks for OSM/14/8245/5883.
  TMemoryStream Read(int32_t X, int32_t Y, int32_t z) {
    TMemoryStream stream;
    Server.getTileStreamZ(0, stream, X, Y, z);
    return stream;
  }
  // Members are destroyed in reverse order: the server goes first, while the archive it was given
  // by plain pointer still exists, then the archive, and the folder with its files last.
  TempDir Dir;
  std::string Archive;
  std::unique_ptr<TLWMapZip> Zip;
  TOrvaneServer Server{nullptr, nullptr, 16, 0};
};

TEST_F(ServerArchiveTest, TilesAreTheEntriesNameZXY) {
  Server.SetTileServer(tsOSM);
  Server.setMapZip(Zip.get());
  EXPECT_EQ(Server.MapZip(), Zip.get());
  ASSERT_TRUE(Server.TileServerInfo()->GetTileStream());

  TMemoryStream tile = Read(8245, 5883, 14);
  EXPECT_EQ(Text(tile), "bytes of OSM/14/8245/5883");
  // Serving a tile also extracts it, so the file appears in the archive's extraction folder.
  EXPECT_EQ(ReadFile(Dir.path() / "extracted/OSM/14/8245/5883"), "bytes of OSM/14/8245/5883");
  // Through the settings' stream source, as a download thread calls it.
  TMemoryStream viaHook;
  Server.TileServerInfo()->GetTileStream()(2, viaHook, 8245, 5883, 14);
  EXPECT_EQ(Text(viaHook), "bytes of OSM/14/8245/5883");

  // A cache folder with a style suffix or files with extensions are not what the server asks for.
  EXPECT_EQ(Read(8245, 5884, 14).Size(), 0);
  EXPECT_EQ(Read(8245, 5885, 14).Size(), 0);
  // The entry OSM-dark/14/8245/5884 does exist, yet setting the style does not change the folder
  // asked for; it remains the plain name.
  Server.TileServerInfo()->setStyle("dark");
  EXPECT_EQ(Read(8245, 5884, 14).Size(), 0);
}

TEST_F(ServerArchiveTest, SwitchingBackRestoresTheSource) {
  // A built-in provider keeps its builder and name; only the archive's stream source goes.
  Server.SetTileServer(tsOSM);
  Server.setMapZip(Zip.get());
  Server.setMapZip(nullptr);
  EXPECT_EQ(Server.MapZip(), nullptr);
  EXPECT_FALSE(Server.TileServerInfo()->GetTileStream());
  EXPECT_EQ(Server.TileServer(), tsOSM);
  EXPECT_EQ(Server.TileServerInfo()->Name(), "OSM");
  std::string url;
  // Called with x 1, y 2 and zoom 3, the builder must again produce the provider's own order,
  // /3/1/2.png.
  Server.TileServerInfo()->GetTileFilename()(url, 1, 2, 3);
  EXPECT_NE(url.find("/3/1/2.png"), std::string::npos) << url;
  TMemoryStream untouched;
  // Without an archive the call leaves the stream alone, unlike a tile missing from an archive,
  // which empties it. The three bytes make the difference visible.
  untouched.WriteBuffer("abc", 3);
  Server.getTileStreamZ(0, untouched, 8245, 5883, 14);
  EXPECT_EQ(untouched.Size(), 3);

  // A host's own source comes back whole, also after a switch from one archive to another.
  Server.SetTileServer(tsCustom);
  // This reference is used across the setMapZip calls below, so they have to change the settings
  // object in place and not exchange it for another.
  TTileServerInfo& info = *Server.TileServerInfo();
  info.setName("MINE");
  info.CopyRight = "(c) me";
  info.setGetTileFilename([](std::string& u, int32_t, int32_t, int32_t) { u = "http://host/mine"; });
  info.setGetTileStream([](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) { s.WriteBuffer("own", 3); });
  TLWMapZip second(Archive, Dir.file("extracted2"));
  Server.setMapZip(Zip.get());
  // What is kept for the way back must still be the host's source. If this second call saved the
  // current one again, the switch to nullptr would bring back the first archive's source.
  Server.setMapZip(&second);
  Server.setMapZip(nullptr);
  EXPECT_EQ(Server.TileServer(), tsCustom);
  EXPECT_EQ(info.Name(), "MINE");
  EXPECT_EQ(info.CopyRight.get(), "(c) me");
  info.GetTileFilename()(url, 0, 0, 0);
  EXPECT_EQ(url, "http://host/mine");
  TMemoryStream own;
  info.GetTileStream()(0, own, 0, 0, 0);
  EXPECT_EQ(Text(own), "own");

  // Without an archive in use, switching "back" changes nothing.
  Server.setMapZip(nullptr);
  // The host's source is already in place, so a repeated nullptr must not clear it.
  EXPECT_TRUE(info.GetTileStream());
}

}  // namespace
}  // namespace orvane
