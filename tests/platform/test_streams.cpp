/*
 * Exercises memory, string and file streams through the same operations (seek, read, write,
 * resize, copy, move), then the helper that replaces a file as a whole. Read and Write report how
 * much was transferred, while ReadBuffer and WriteBuffer raise when they fall short, and the tests
 * pin down both styles. Results on disk are read back through a plain ifstream, independently of
 * the streams under test. File tests work in their own temporary folder, and most close a stream
 * by ending its scope before the file is opened again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// A copy would raise the question of who owns the buffer or the open file, so only moves are
// allowed. Moves must not throw, so that a container can relocate streams without being left half
// moved.
static_assert(!std::is_copy_constructible_v<TMemoryStream> && !std::is_copy_assignable_v<TMemoryStream>);
static_assert(!std::is_copy_constructible_v<TFileStream> && !std::is_copy_assignable_v<TFileStream>);
static_assert(std::is_nothrow_move_constructible_v<TMemoryStream>);
static_assert(std::is_nothrow_move_constructible_v<TFileStream>);

// A file that cannot be opened also gives an empty string, so comparing with "" does not prove
// that the file exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Content(const TMemoryStream& s) {
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

// Exceptions of other types pass through and fail the test. The fallback text matches no expected
// message, so a call that raises nothing fails the comparison too.
template <typename Fn>
std::string MessageOf(Fn fn) {
  try {
    fn();
  } catch (const EStreamError& e) {
    return e.what();
  }
  return "no EStreamError";
}

// ---------------------------------------------------------------------------------------------
// Memory streams

TEST(MemoryStream, SeekTableFromEachOrigin) {
  TStringStream s("0123456789");
  struct Case {
    int64_t start;
    int64_t offset;
    TSeekOrigin origin;
    int64_t result;    // what Seek answers
    int64_t position;  // where the stream is afterwards
  };
  const std::vector<Case> cases = {
      {5, 2, soFromBeginning, 2, 2},
      {5, 2, soFromCurrent, 7, 7},
      {5, -5, soFromCurrent, 0, 0},
      {5, -6, soFromCurrent, -1, 5},  // before the start: refused, position kept
      {5, 0, soFromEnd, 10, 10},
      {5, -3, soFromEnd, 7, 7},
      {5, 4, soFromEnd, 14, 14},  // past the end is allowed
      {5, -11, soFromEnd, -1, 5},
      {5, INT64_MAX, soFromCurrent, -1, 5},  // overflow
  };
  // One stream of 10 bytes serves all cases, so each sets its own start first. From position 5, an
  // offset of -6 would land on -1 and is refused, while +4 from the end gives 14.
  for (const auto& c : cases) {
    s.setPosition(c.start);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.result) << c.offset << " from " << int(c.origin);
    EXPECT_EQ(s.Position(), c.position) << c.offset << " from " << int(c.origin);
  }
  // Seek answers -1 for a bad target, but setPosition raises.
  EXPECT_EQ(MessageOf([&] { s.setPosition(-1); }), "Invalid stream position");
}

TEST(MemoryStream, ReadsStopAtTheEndAndWritesGrowThroughGaps) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  char buf[8] = {};
  s.setPosition(1);
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(s.Read(buf, 8), 0);  // at the end
  // A negative count reads nothing here, whereas ReadBuffer raises for it.
  EXPECT_EQ(s.Read(buf, -1), 0);
  s.setPosition(10);
  EXPECT_EQ(s.Read(buf, 1), 0);  // beyond the end

  // Writing past the end zero-fills the gap.
  EXPECT_EQ(s.Write("Z", 1), 1);
  EXPECT_EQ(s.Size(), 11);
  // Three bytes, seven zeros for positions 3 to 9, then Z at 10 make 11. The length must be given,
  // or the expected string would end at its first zero.
  EXPECT_EQ(Content(s), std::string("abc\0\0\0\0\0\0\0Z", 11));

  // Overwriting in the middle keeps the size.
  s.setPosition(1);
  s.WriteBuffer("XY", 2);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(Content(s).substr(0, 4), std::string("aXY\0", 4));

  // Shrinking moves a position that would be past the end back to it; growing fills zeros.
  s.setPosition(9);
  s.setSize(4);
  EXPECT_EQ(s.Position(), 4);
  s.setSize(6);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(Content(s), std::string("aXY\0\0\0", 6));
  EXPECT_THROW(s.setSize(-1), EStreamError);

  // A write whose end would overflow 64 bits is an error, not a wrap.
  s.Seek(INT64_MAX - 1, soFromBeginning);
  EXPECT_THROW(s.Write("abc", 3), EStreamError);
  // The end must be checked before the buffer grows, so the failed write leaves the size alone.
  EXPECT_EQ(s.Size(), 6);

  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ShortBufferTransfersRaise) {
  TStringStream s("abcd");
  char buf[8];
  s.setPosition(2);
  // Only 2 bytes remain from position 2. The position after a failed read is not relied on: the
  // next line sets it again.
  EXPECT_EQ(MessageOf([&] { s.ReadBuffer(buf, 3); }), "Stream read error");
  s.setPosition(0);
  s.ReadBuffer(buf, 4);
  s.ReadBuffer(buf, 0);  // nothing asked, nothing to fail
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_THROW(s.ReadBuffer(buf, -1), EReadError);
}

TEST(MemoryStream, CopyFrom) {
  TStringStream src("hello world");
  TMemoryStream dst;

  // Count 0: the whole source from its start, whatever its position.
  src.setPosition(6);
  EXPECT_EQ(dst.CopyFrom(src, 0), 11);
  EXPECT_EQ(Content(dst), "hello world");
  EXPECT_EQ(src.Position(), 11);

  // A count: from the source's position, appended at the destination's.
  src.setPosition(6);
  EXPECT_EQ(dst.CopyFrom(src, 5), 5);
  EXPECT_EQ(Content(dst), "hello worldworld");

  // More than the source holds: the read error surfaces.
  src.setPosition(6);
  // From position 6 only 5 bytes are left. What the destination holds after the failure is left
  // unchecked.
  EXPECT_THROW(dst.CopyFrom(src, 6), EReadError);

  // Larger than the copy buffer.
  std::string big(200000, '\0');
  // Multiplying by 7, which shares no factor with 256, runs through all byte values, zero
  // included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TStringStream bigSrc(big);
  TMemoryStream bigDst;
  EXPECT_EQ(bigDst.CopyFrom(bigSrc, 0), 200000);
  EXPECT_EQ(Content(bigDst), big);

  TMemoryStream empty;
  EXPECT_EQ(dst.CopyFrom(empty, 0), 0);
}

TEST(MemoryStream, StringStreamMovesAndLoadSave) {
  TStringStream s("héllo");
  // Sizes count bytes: é takes two in UTF-8, so five characters make 6. A string stream starts at
  // position 0, which is why the test seeks to the end before appending; otherwise the "!" would
  // overwrite the h.
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 0);
  s.Seek(0, soFromEnd);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.DataString(), "héllo!");

  TStringStream moved(std::move(s));
  EXPECT_EQ(moved.DataString(), "héllo!");
  EXPECT_EQ(moved.Position(), 7);
  // Reading the moved-from stream is deliberate: it has to be left empty and still usable.
  EXPECT_EQ(s.Size(), 0);

  test::TempDir dir;
  const std::string path = dir.file("mem.bin");
  moved.SaveToFile(path);
  EXPECT_EQ(moved.Position(), 7);  // saving does not move
  EXPECT_EQ(ReadBytes(path), "héllo!");
  TMemoryStream loaded;
  // The old 26 bytes outnumber the 7 loaded, so any leftover tail would show up in the content.
  loaded.WriteBuffer("old content that is longer", 26);
  loaded.LoadFromFile(path);
  EXPECT_EQ(Content(loaded), "héllo!");
  EXPECT_EQ(loaded.Position(), 0);
}

// ---------------------------------------------------------------------------------------------
// File streams

TEST(FileStream, CreateWriteReadAndTruncate) {
  test::TempDir dir;
  const std::string path = dir.file("data.bin");
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.setPosition(2);
    char buf[4];
    f.ReadBuffer(buf, 3);  // fmCreate opens for reading too
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(f.FileName(), path);
  }
  {
    TFileStream f(path, fmOpenReadWrite | fmShareDenyWrite);
    // From a size of 10, -2 lands on 8, and writing two bytes brings the position back to 10. The
    // refused seek that follows must leave it there.
    EXPECT_EQ(f.Seek(-2, soFromEnd), 8);
    f.WriteBuffer("AB", 2);
    EXPECT_EQ(f.Seek(-100, soFromCurrent), -1);
    EXPECT_EQ(f.Position(), 10);
    f.setPosition(12);  // past the end: the gap reads as zeros
    f.WriteBuffer("Z", 1);
    f.setPosition(11);
    // The write at 12 made the file 13 bytes long. Cutting it to 5 pulls the position back from 11
    // to the new end, as in a memory stream.
    f.setSize(5);
    EXPECT_EQ(f.Position(), 5);
    EXPECT_EQ(f.Size(), 5);
  }
  EXPECT_EQ(ReadBytes(path), "01234");
  {
    TFileStream f(path, fmOpenWrite);
    // The file holds 5 bytes, so bytes 5 and 6 become the gap and the size ends at 8.
    f.setPosition(7);
    f.WriteBuffer("x", 1);
  }
  EXPECT_EQ(ReadBytes(path), std::string("01234\0\0x", 8));
  {
    TFileStream f(path, fmOpenRead);
    char buf[16];
    EXPECT_EQ(f.Read(buf, 16), 8);
    EXPECT_EQ(f.Read(buf, 16), 0);
    EXPECT_EQ(MessageOf([&] { f.WriteBuffer("no", 2); }), "Stream write error");
    EXPECT_THROW(f.setSize(0), EStreamError);
  }
  {
    TFileStream f(path, fmCreate);  // empties an existing file
    EXPECT_EQ(f.Size(), 0);
  }
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(FileStream, OffsetsBeyondFourGigabytes) {
  test::TempDir dir;
  const std::string path = dir.file("sparse.bin");
  // The int64_t operand makes the whole product 64-bit. The result, 5368709120, exceeds 2^32, and
  // an offset cut to 32 bits would land at 1 GiB instead.
  const int64_t big = int64_t{5} * 1024 * 1024 * 1024;
  TFileStream f(path, fmCreate);
  f.setSize(big);  // sparse: no data is written
  EXPECT_EQ(f.Size(), big);
  EXPECT_EQ(f.Seek(-1, soFromEnd), big - 1);
  f.WriteBuffer("E", 1);
  EXPECT_EQ(f.Position(), big);
  f.setPosition(big - 1);
  char c = 0;
  f.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'E');
}

TEST(FileStream, OpenErrorsNameTheFileAndTheReason) {
  test::TempDir dir;
  const std::string missing = dir.file("missing.txt");
  const std::string folder = dir.path().string();
  const std::string inMissingFolder = dir.file("none/x.txt");

  struct Case {
    std::string path;
    uint16_t mode;
    bool create;
    std::string message;
  };
  const std::vector<Case> cases = {
      {missing, fmOpenRead, false, "Cannot open file \"" + missing + "\". No such file or directory"},
      {missing, fmOpenReadWrite, false, "Cannot open file \"" + missing + "\". No such file or directory"},
      {folder, fmOpenRead, false, "Cannot open file \"" + folder + "\". Is a directory"},
      {folder, fmCreate, true, "Cannot create file \"" + folder + "\". Is a directory"},
      {inMissingFolder, fmCreate, true,
       "Cannot create file \"" + inMissingFolder + "\". No such file or directory"},
  };
  // The exception type matters as much as the text: a failed create must raise EFCreateError and a
  // failed open EFOpenError. The create flag says which handler a case belongs in, and a
  // successful open is reported as a failure.
  for (const auto& c : cases) {
    try {
      TFileStream f(c.path, c.mode);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(c.create) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(c.create) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A failed open must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(FileStream, MovedStreamKeepsTheFile) {
  test::TempDir dir;
  const std::string path = dir.file("moved.txt");
  TFileStream a(path, fmCreate);
  a.WriteBuffer("ab", 2);
  TFileStream b(std::move(a));
  b.WriteBuffer("cd", 2);
  // The position moves along with the file: two bytes written through a, two through b.
  EXPECT_EQ(b.Position(), 4);
  EXPECT_EQ(a.Write("x", 1), -1);  // the moved-from stream holds no file
  TFileStream c(dir.file("other.txt"), fmCreate);
  // The target already has other.txt open, so assignment has to give that up and take over both
  // the file and its name.
  c = std::move(b);
  c.WriteBuffer("e", 1);
  EXPECT_EQ(c.FileName(), path);
  // The stream is still open here, so the check passes only if written bytes reach the file
  // without waiting for it to close.
  EXPECT_EQ(ReadBytes(path), "abcde");
}

}  // namespace
// A file is replaced whole or not at all: whatever fails, the former file stays as it was and no
// temporary file is left in the folder.
TEST(ReplaceFile, AFailedWriteLeavesTheFormerFileAndNoTemporaryFile) {
  test::TempDir dir;
  const std::string path = dir.file("answer.txt");
  // Lists everything in the folder, so a leftover temporary file shows up whatever its name.
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) found.push_back(e.path().filename().string());
    return found;
  };
  // Starts non-empty to prove that a success clears the reason.
  std::string reason = "stale";
  ASSERT_TRUE(ReplaceFile(path, std::string_view("former"), &reason));
  EXPECT_EQ(reason, "");
  EXPECT_EQ(ReadBytes(path), "former");

  // Write leaves half its data, then fails with or without a reason of its own.
  const auto halfWritten = [](std::string Why) {
    // Why is captured by value because the returned writer outlives the call that made it.
    return [Why](const std::string& Temporary, std::string& Reason) {
      // Opening with fmOpenWrite, not fmCreate, relies on ReplaceFile having created the temporary
      // file before it calls the writer.
      TFileStream f(Temporary, fmOpenWrite);
      f.WriteBuffer("half", 4);
      Reason = Why;
      return false;
    };
  };
  EXPECT_FALSE(ReplaceFile(path, halfWritten("the service went away"), &reason));
  EXPECT_EQ(reason, "the service went away");
  // With no reason from the writer, ReplaceFile must supply one that names the target, not the
  // temporary file.
  EXPECT_FALSE(ReplaceFile(path, halfWritten(""), &reason));
  EXPECT_NE(reason.find("Cannot write '" + path + "'"), std::string::npos) << reason;
  // What Write raises passes through.
  EXPECT_THROW(ReplaceFile(path,
                           [](const std::string& Temporary, std::string&) -> bool {
                             // Leaving by an exception skips the normal return path, so the
                             // cleanup has to happen there as well; the folder listing below
                             // checks it.
                             TFileStream f(Temporary, fmOpenWrite);
                             f.WriteBuffer("half", 4);
                             throw EStreamError("Stream write error");
                           }),
               EStreamError);
  // The rename fails: a folder stands at the target.
  const std::string folder = dir.file("folder");
  // The inner folder keeps the target from being empty, so it cannot simply be replaced like an
  // empty folder.
  std::filesystem::create_directories(std::filesystem::path(folder) / "inside");
  EXPECT_FALSE(ReplaceFile(folder, std::string_view("data"), &reason));
  EXPECT_NE(reason.find("Cannot write '" + folder + "': "), std::string::npos) << reason;
  // No folder to write in.
  EXPECT_FALSE(ReplaceFile(dir.file("missing/answer.txt"), std::string_view("data"), &reason));
  EXPECT_NE(reason.find("Cannot write '" + dir.file("missing/answer.txt") + "': "), std::string::npos) << reason;
  EXPECT_FALSE(ReplaceFile("", std::string_view("data"), &reason));
  EXPECT_NE(reason, "");

  EXPECT_EQ(ReadBytes(path), "former");
  std::vector<std::string> left = names();
  // Directory iteration has no guaranteed order. The expected list also shows that the failed
  // write to missing/answer.txt did not create its parent folder.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"answer.txt", "folder"}));

  // The reason argument may be left out.
  ASSERT_TRUE(ReplaceFile(path, std::string_view("")));
  EXPECT_EQ(ReadBytes(path), "") << "an empty content is a content";
}

}  // namespace orvane
