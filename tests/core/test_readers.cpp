// Text readers and JSON helpers of ulwMapUtil: the coordinate tokenizer, the line and CSV
// readers, ExtractDomain/ExtractQuote, TJsonArgumentList, GetJSONParam, GetJSONTableau and the
// UTF-grid reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "core/ulwMapUtil_decimals.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "support/lwTestSupport.h"

using namespace orvane;

namespace {

using Lines = std::vector<std::string>;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string fixture(const std::string& name) { return test::DataFile("readers/" + name); }

// Every line the reader gives until getEOF (with a bound, so a reader that never ends fails).
Lines readAll(TlwTextReader& reader) {
  Lines lines;
  for (int guard = 0; !reader.getEOF(); ++guard) {
    if (guard > 1000000) {
      ADD_FAILURE() << "the reader does not reach its end";
      break;
    }
    lines.push_back(reader.ReadLn());
  }
  return lines;
}

Lines readAll(const std::string& bytes, int32_t buffetSize = 65536) {
  TStringStream stream(bytes);
  TlwTextReader reader;
  reader.setBuffetSize(buffetSize);
  reader.OpenStream(&stream);
  return readAll(reader);
}

// The lines of a text as the reader defines them, computed independently: cut at every byte
// below 32, empty pieces dropped.
Lines splitAtControls(const std::string& bytes) {
  Lines out;
  std::string cur;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 32) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A stream over a text whose reads fail from byte FailAt on (returning -1, or raising).
class TFailingStream : public TStream {
public:
  TFailingStream(std::string data, int64_t failAt, bool raise)
      : data_(std::move(data)), failAt_(failAt), raise_(raise) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (pos_ >= failAt_) {
      if (raise_) throw EReadError("Stream read error");
      return -1;
    }
    const int64_t n = std::min({Count, failAt_ - pos_, static_cast<int64_t>(data_.size()) - pos_});
    if (n <= 0) return 0;
    std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soFromBeginning ? 0
                         : Origin == soFromCurrent ? pos_
                                                   : static_cast<int64_t>(data_.size());
    if (base + Offset < 0) return -1;
    pos_ = base + Offset;
    return pos_;
  }
  void setSize(int64_t) override { throw EStreamError("fixed size"); }

private:
  std::string data_;
  int64_t failAt_;
  bool raise_;
  int64_t pos_ = 0;
};

// =============================================================================================
// TlwToken

// The coordinate reader's calls: skip blanks and commas, longitude, the same for the latitude,
// then pass the altitude.
std::vector<std::pair<std::string, std::string>> readCoordinates(const std::string& text) {
  TlwToken t;
  t.setData(text);
  std::vector<std::pair<std::string, std::string>> out;
  for (int guard = 0; !t.EndOfToken() && guard < 1000; ++guard) {
    t.SkeepCar(' ');
    t.SkeepCar(',');
    std::string lng = t.Token();
    t.SkeepCar(' ');
    t.SkeepCar(',');
    std::string lat = t.Token();
    t.GotoCar(' ');
    t.SkeepCar(' ');
    out.emplace_back(lng, lat);
  }
  return out;
}

TEST(TlwToken, CutsCoordinateTriples) {
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(readCoordinates("-1.5,-2.5,0"), (P{{"-1.5", "-2.5"}}));
  EXPECT_EQ(readCoordinates("2.1,48.8,10 2.2,48.9,20\n  -3,-49.25,0 "),
            (P{{"2.1", "48.8"}, {"2.2", "48.9"}, {"-3", "-49.25"}}));
  EXPECT_EQ(readCoordinates("0,0,0"), (P{{"0", "0"}}));
}

TEST(TlwToken, TokensUntilTheEnd) {
  struct Case {
    std::string text;
    Lines tokens;
  };
  const Case cases[] = {
      {"2.1,48.8", {"2.1", "48.8"}},
      {"1,,,2", {"1", "2"}},          // runs of separators give no empty token
      {" 3 , 4 ", {"3", "4"}},        // blanks end tokens too
      {"1,2", {"1", "2"}},            // a last token of one character is not lost
      {"5", {"5"}},
      {"a,\xC3\xA9", {"a", "\xC3\xA9"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    TlwToken t;
    t.setData(c.text);
    Lines got;
    for (int guard = 0; !t.EndOfToken() && guard < 100; ++guard) got.push_back(t.Token());
    EXPECT_EQ(got, c.tokens) << c.text;
    EXPECT_TRUE(t.EndOfToken());
    EXPECT_EQ(t.Token(), "") << c.text;
  }
}

TEST(TlwToken, MinusStaysOnTheSeparatorWithoutSkipping) {
  TlwToken t;
  t.setData("-1.5,-2.5");
  EXPECT_EQ(t.Token(), "-1.5");
  EXPECT_EQ(t.PrevCar(), U'5');  // back onto the comma
  EXPECT_EQ(t.Token(), "");      // the call does not loop: the position did not move
  t.SkeepCar(',');
  EXPECT_EQ(t.Token(), "-2.5");
  EXPECT_TRUE(t.EndOfToken());
}

TEST(TlwToken, SeparatorsAndCursorMoves) {
  TlwToken t;
  t.setSepa(U'\u00A6');  // a two-byte separator
  t.setData("1\xC2\xA6" "22\xC2\xA6" "3");
  EXPECT_EQ(t.Sepa(), U'\u00A6');
  EXPECT_EQ(t.Token(), "1");
  EXPECT_EQ(t.Token(), "22");
  EXPECT_EQ(t.PrevCar(), U'\u00A6');
  EXPECT_EQ(t.Token(), "3");

  t.setSepa(U',');
  t.setData("ab  c\xE2\x82\xAC");
  EXPECT_EQ(t.PrevCar(), 0u);  // nothing before the first character
  t.GotoCar(' ');
  EXPECT_EQ(t.PrevCar(), U'b');
  t.GotoCar(' ');  // stays on a matching character
  EXPECT_EQ(t.PrevCar(), U'b');
  t.SkeepCar(' ');
  EXPECT_EQ(t.PrevCar(), U' ');
  EXPECT_FALSE(t.EndOfToken());
  t.GotoCar('z');  // absent: past the end
  EXPECT_TRUE(t.EndOfToken());
  EXPECT_EQ(t.PrevCar(), U'\u20AC');
  t.setData("x");  // setting the text restarts
  EXPECT_FALSE(t.EndOfToken());
  EXPECT_EQ(t.Data(), "x");
}

// =============================================================================================
// TlwTextReader

TEST(TlwTextReader, LineBreakStylesAndFinalLines) {
  const Lines three = {"Premi\xC3\xA8re ligne", "zweite Zeile \xE2\x82\xAC 5",
                       "third \xF0\x9F\x97\xBA"};
  struct Case {
    const char* file;
    bool opened;
    Lines lines;
  };
  const Case cases[] = {
      {"lines_crlf.txt", true, three},
      {"lines_lf.txt", true, three},
      {"lines_cr.txt", true, three},
      {"no_final_break.txt", true, three},
      {"single_line.txt", true, {"one line without a line break"}},
      {"only_breaks.txt", true, {}},
      {"empty.txt", false, {}},
  };
  for (const auto& c : cases) {
    TlwTextReader reader;
    EXPECT_EQ(reader.OpenFile(fixture(c.file)), c.opened) << c.file;
    EXPECT_EQ(reader.Filename(), fixture(c.file));
    EXPECT_EQ(readAll(reader), c.lines) << c.file;
    EXPECT_TRUE(reader.getEOF());
    EXPECT_EQ(reader.ReadLn(), "") << c.file;
  }
}

TEST(TlwTextReader, AnyControlCharacterEndsALine) {
  EXPECT_EQ(readAll("alpha\tbeta\r\n\x01gamma\x1F\x7F" "delta"),
            (Lines{"alpha", "beta", "gamma", "\x7F" "delta"}));
}

// Lines whose multi-byte characters straddle the 65536-byte chunk boundary, cut after each of
// their bytes, in a file of about 200000 bytes.
TEST(TlwTextReader, CharacterCutAtTheChunkBoundary) {
  const std::string chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x97\xBA"};
  test::TempDir dir;
  for (const auto& ch : chars) {
    for (size_t cut = 1; cut < ch.size(); ++cut) {
      std::string text;
      Lines expected;
      for (int n = 0; text.size() < 65536 - 300; ++n) {
        expected.push_back("ligne " + std::to_string(n) + " \xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
        text += expected.back() + "\r\n";
      }
      // The next line puts `cut` bytes of ch before the boundary and the rest after it.
      const size_t pad = 65536 - cut - text.size();
      expected.push_back(std::string(pad, 'p') + ch + " fin");
      text += expected.back() + "\n";
      for (int n = 0; text.size() < 200000; ++n) {
        expected.push_back(ch + " suite " + std::to_string(n));
        text += expected.back() + "\r\n";
      }
      ASSERT_EQ(text.compare(65536 - cut - 1, 1, "p"), 0);

      const std::string path = dir.file("boundary.txt");
      writeFile(path, text);
      TlwTextReader reader;
      ASSERT_TRUE(reader.OpenFile(path));
      EXPECT_EQ(readAll(reader), expected) << ch.size() << "-byte character, cut " << cut;
    }
  }
}

// Every chunk size from 4 bytes on, so that every character, line break (a CR LF pair included)
// and line is cut at every place once.
TEST(TlwTextReader, AnyChunkSizeGivesTheSameLines) {
  const std::string text =
      "short\r\nune ligne accentu\xC3\xA9" "e\r\n\r\n\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\n"
      "\xF0\x9F\x97\xBA map\rtab\there\r\n" +
      std::string(100, 'L') + "\xC3\xA9\r\nx\r\n\r\nlast \xC3\xBC";
  const Lines expected = splitAtControls(text);
  ASSERT_EQ(expected.size(), 9u);
  for (int32_t size = 4; size <= 40; ++size)
    EXPECT_EQ(readAll(text, size), expected) << "chunk of " << size << " bytes";
  // Sizes below 4 are taken as 4.
  TlwTextReader reader;
  reader.setBuffetSize(1);
  EXPECT_EQ(reader.BuffetSize(), 4);
}

TEST(TlwTextReader, LongLineIsReturnedWhole) {
  std::string big;
  while (big.size() < 5 * 1024 * 1024) big += "abc \xC3\xA9\xE2\x82\xAC 12.5,48.25 ";
  const std::string text = "head\r\n" + big + "\r\ntail";
  const Lines lines = readAll(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "head");
  EXPECT_TRUE(lines[1] == big) << "the long line differs (" << lines[1].size() << " bytes)";
  EXPECT_EQ(lines[2], "tail");
}

TEST(TlwTextReader, Windows1252Fallback) {
  struct Case {
    const char* file;
    Lines lines;
  };
  const Case cases[] = {
      {"cp1252.txt", {"caf\xC3\xA9 cr\xC3\xA8me", "na\xC3\xAFve \xE2\x82\xAC 10", "plain ascii"}},
      // Each line on its own: one legacy line does not change the others.
      {"mixed.txt", {"caf\xC3\xA9", "legacy caf\xC3\xA9", "\xC3\xBC" "ber"}},
      // Declared UTF-8 by its byte-order mark: invalid bytes become U+FFFD.
      {"bom.txt", {"\xC3\xA9t\xC3\xA9", "bad \xEF\xBF\xBD byte \xC3\xA9"}},
  };
  for (const auto& c : cases) {
    TlwTextReader reader;
    ASSERT_TRUE(reader.OpenFile(fixture(c.file)));
    const Lines lines = readAll(reader);
    EXPECT_EQ(lines, c.lines) << c.file;
    for (const auto& line : lines) EXPECT_TRUE(IsValidUtf8(line)) << c.file;
  }
}

TEST(TlwTextReader, OpenCloseAndReset) {
  TlwTextReader reader;
  EXPECT_TRUE(reader.getEOF());  // nothing open
  EXPECT_EQ(reader.ReadLn(), "");
  EXPECT_FALSE(reader.OpenStream(nullptr));

  ASSERT_TRUE(reader.OpenFile(fixture("lines_lf.txt")));
  EXPECT_EQ(reader.ReadLn(), "Premi\xC3\xA8re ligne");
  // A missing file, or a folder, leaves the open file as it was.
  EXPECT_FALSE(reader.OpenFile(fixture("missing.txt")));
  EXPECT_FALSE(reader.OpenFile(test::DataFile("readers")));
  EXPECT_EQ(reader.Filename(), fixture("lines_lf.txt"));
  EXPECT_EQ(reader.ReadLn(), "zweite Zeile \xE2\x82\xAC 5");

  reader.Reset();
  EXPECT_EQ(reader.ReadLn(), "Premi\xC3\xA8re ligne");

  TStringStream stream("x\r\ny");
  ASSERT_TRUE(reader.OpenStream(&stream));
  EXPECT_EQ(reader.Filename(), "");
  EXPECT_EQ(readAll(reader), (Lines{"x", "y"}));
  reader.CloseFile();
  EXPECT_TRUE(reader.getEOF());
  EXPECT_EQ(reader.ReadLn(), "");
}

TEST(TlwTextReader, StreamMovedBetweenReads) {
  // The stream is not owned: whoever else moves it does not disturb the reading.
  TStringStream stream("first line\r\nsecond line\r\nthird line");
  TlwTextReader reader;
  reader.setBuffetSize(8);
  ASSERT_TRUE(reader.OpenStream(&stream));
  EXPECT_EQ(reader.ReadLn(), "first line");
  stream.setPosition(0);
  EXPECT_EQ(reader.ReadLn(), "second line");
  stream.setPosition(3);
  EXPECT_EQ(reader.ReadLn(), "third line");
  EXPECT_TRUE(reader.getEOF());
}

TEST(TlwTextReader, StreamFailureEndsTheReading) {
  std::string text;
  for (int n = 0; n < 200; ++n) text += "line " + std::to_string(n) + " of the stream\r\n";
  const Lines all = splitAtControls(text);
  for (bool raise : {false, true}) {
    TFailingStream stream(text, 2048, raise);  // a chunk read starts at the failure
    TlwTextReader reader;
    reader.setBuffetSize(256);
    ASSERT_TRUE(reader.OpenStream(&stream));
    const Lines lines = readAll(reader);  // ends, no endless loop
    ASSERT_FALSE(lines.empty());
    ASSERT_LT(lines.size(), all.size());
    // Everything returned is what the stream held before the failure.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], all[i]);
    EXPECT_EQ(all[lines.size() - 1].rfind(lines.back(), 0), 0u);
  }
  // A stream that fails from the start opens as false and is at its end.
  TFailingStream dead(text, 0, false);
  TlwTextReader reader;
  EXPECT_FALSE(reader.OpenStream(&dead));
  EXPECT_TRUE(reader.getEOF());
}

// =============================================================================================
// TlwCSVReader

Lines csvFields(const std::string& line, char32_t delimiter) {
  TStringStream stream(line);
  TlwCSVReader reader;
  reader.setDelimiter(delimiter);
  reader.OpenStream(&stream);
  TStringList fields;
  reader.ReadFields(&fields);
  Lines out;
  for (int i = 0; i < fields.Count(); ++i) out.push_back(fields[i]);
  return out;
}

TEST(TlwCSVReader, QuotingCases) {
  struct Case {
    std::string line;
    Lines fields;
  };
  const Case cases[] = {
      {"a;b;c", {"a", "b", "c"}},
      {"\"x;y\";z", {"x;y", "z"}},                        // delimiter inside quotes
      {"\"say \"\"hi\"\"\";2", {"say \"hi\"", "2"}},        // doubled quotes
      {"\"\"\"\"", {"\""}},
      {"a;", {"a", ""}},
      {";", {"", ""}},
      {";;", {"", "", ""}},
      {"a;;b", {"a", "", "b"}},
      {"\"\";x", {"", "x"}},
      {"x", {"x"}},
      {"a\"b;c", {"a\"b", "c"}},                          // quotes inside an unquoted field
      {"\"a\" ;b", {"a", "b"}},                           // text after the closing quote dropped
      {"\"a\"junk\"more\";b", {"a\"more", "b"}},          // ... up to the next quote
      {"\"a\"junk", {"a"}},
      {"\"abc", {"abc"}},                                 // unterminated: to the end of the line
      {"\"", {""}},
      {"\xC3\xA9t\xC3\xA9;\"\xE2\x82\xAC;\";\xC3\xBC",
       {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC;", "\xC3\xBC"}},
      {" a ; b ", {" a ", " b "}},                        // blanks kept
  };
  for (const auto& c : cases) EXPECT_EQ(csvFields(c.line, ';'), c.fields) << c.line;

  // A delimiter of several bytes.
  EXPECT_EQ(csvFields("a\xC2\xA6\"b\xC2\xA6" "c\"\xC2\xA6", U'\u00A6'),
            (Lines{"a", "b\xC2\xA6" "c", ""}));
  // Without a delimiter a line is one field.
  EXPECT_EQ(csvFields("a;b,c", 0), (Lines{"a;b,c"}));
}

TEST(TlwCSVReader, RecordsAndFieldList) {
  TStringStream stream("name,lat,lng\r\n\"Paris, FR\",48.85,2.35\r\n\r\n\"Lyon\",45.76,4.83\r\n"
                       "\"quoted\r\nbreak\",1,2");
  TlwCSVReader reader;
  reader.setDelimiter(',');
  TStringList fields;
  EXPECT_EQ(reader.ReadFields(&fields), 0);  // nothing open
  ASSERT_TRUE(reader.OpenStream(&stream));
  EXPECT_EQ(reader.ReadFields(nullptr), 0);
  EXPECT_EQ(reader.ReadFields(&fields), 3);
  EXPECT_EQ(reader.ReadFields(&fields), 6);  // appended, the list is not cleared
  EXPECT_EQ(fields[3], "Paris, FR");
  fields.Clear();
  EXPECT_EQ(reader.ReadFields(&fields), 3);  // the empty line is skipped
  EXPECT_EQ(fields[0], "Lyon");
  // A quoted field holds its line break as written.
  fields.Clear();
  EXPECT_EQ(reader.ReadFields(&fields), 3);
  EXPECT_EQ(fields[0], "quoted\r\nbreak");
  EXPECT_EQ(fields[2], "2");
  EXPECT_FALSE(reader.Unterminated());
  EXPECT_TRUE(reader.getEOF());
  fields.Clear();
  EXPECT_EQ(reader.ReadFields(&fields), 0);
}

// How csvRecords reads each record: into a string list per record, into one list of fields
// written over record after record, or as views of the record's fields.
enum class TFieldsForm { List, Reused, Views };

// Every record of a text, read in chunks of Chunk bytes (small ones: records and line breaks
// straddle them; large ones: records lie whole in the buffer and are split in place).
std::vector<Lines> csvRecords(const std::string& text, char32_t delimiter, bool* unterminated = nullptr,
                              TFieldsForm form = TFieldsForm::List, int32_t chunk = 5) {
  TStringStream stream(text);
  TlwCSVReader reader;
  reader.setBuffetSize(chunk);
  reader.setDelimiter(delimiter);
  reader.OpenStream(&stream);
  std::vector<Lines> out;
  std::vector<std::string> record;
  std::vector<std::string_view> views;
  while (!reader.getEOF()) {
    Lines l;
    if (form == TFieldsForm::Reused) {
      if (reader.ReadFields(record) == 0) break;
      l = record;
    } else if (form == TFieldsForm::Views) {
      if (reader.ReadFieldViews(views) == 0) break;
      l.assign(views.begin(), views.end());
    } else {
      TStringList fields;
      if (reader.ReadFields(&fields) == 0) break;
      for (int i = 0; i < fields.Count(); ++i) l.push_back(fields[i]);
    }
    out.push_back(l);
    if (unterminated) *unterminated = reader.Unterminated();
  }
  // At the end of the text no field is left.
  if (form == TFieldsForm::Reused) {
    EXPECT_EQ(reader.ReadFields(record), 0);
    EXPECT_TRUE(record.empty());
  } else if (form == TFieldsForm::Views) {
    EXPECT_EQ(reader.ReadFieldViews(views), 0);
    EXPECT_TRUE(views.empty());
  }
  return out;
}

TEST(TlwCSVReader, RecordsOverLinesAndDelimiters) {
  struct Case {
    std::string text;
    char32_t delimiter;
    std::vector<Lines> records;
    bool unterminated;
  };
  const Case cases[] = {
      {"a,\"line\r\nbreak\",c\r\nd,e,f\r\n", ',', {{"a", "line\r\nbreak", "c"}, {"d", "e", "f"}}, false},
      {"\"one\n\ntwo\"\n", ',', {{"one\n\ntwo"}}, false},            // empty lines inside quotes
      {"x\ry\r\"a\rb\"", ',', {{"x"}, {"y"}, {"a\rb"}}, false},        // CR line breaks
      {"a\tb\t\"c\td\"\n", '\t', {{"a", "b", "c\td"}}, false},         // a tab delimiter
      {"a b\tc,d\n", ',', {{"a b\tc", "d"}}, false},                     // a tab in a field
      {",a,\n,,\n", ',', {{"", "a", ""}, {"", "", ""}}, false},          // empty first and last fields
      {"\n\r\n\na,b\n\n", ',', {{"a", "b"}}, false},                   // empty lines skipped
      {"a,\"open\nnever closed", ',', {{"a", "open\nnever closed"}}, true},
      {"\xEF\xBB\xBFname,lat\r\n", ',', {{"name", "lat"}}, false},        // BOM
      // Records of more than a MiB between short ones: what one record leaves behind does not
      // reach the next.
      {"a,b\n" + std::string(1 << 21, 'x') + ",c\nd\n", ',',
       {{"a", "b"}, {std::string(1 << 21, 'x'), "c"}, {"d"}}, false},
      {"\"" + std::string(1 << 21, 'y') + "\r\n\",e\nf,g\n", ',',
       {{std::string(1 << 21, 'y') + "\r\n", "e"}, {"f", "g"}}, false},
      // Records longer, shorter and quoted after one another: no field keeps text of the last.
      {"long field,\"q\"\"x\",3,4\n,b\n\"\",\"\"\ns,t,u,v,w\n", ',',
       {{"long field", "q\"x", "3", "4"}, {"", "b"}, {"", ""}, {"s", "t", "u", "v", "w"}}, false},
      // A line that is not UTF-8 (read as Windows-1252) between plain ones, CR, LF and CR LF
      // breaks after one another, a delimiter of several bytes, characters of several bytes
      // around a delimiter of one, a CR break before an empty line.
      {"a,b\r\ncaf\xE9,\xE9t\xE9\rx,y\nz\r\n", ',',
       {{"a", "b"}, {"caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"x", "y"}, {"z"}}, false},
      {"a\xC2\xA6" "b\r\nc\xC2\xA6\xC2\xA6" "d\n", U'\u00A6', {{"a", "b"}, {"c", "", "d"}}, false},
      {"\xC3\xA9;\xC2\xA6;x\n;\n", ';', {{"\xC3\xA9", "\xC2\xA6", "x"}, {"", ""}}, false},
      {"a,b\r\r\nc\r", ',', {{"a", "b"}, {"c"}}, false},
      // Breaks at every place of a word of eight bytes.
      {"0123456,89\r01234567,9\n012345678\r\n0123456789abcdef,\n0123456789abcde\rx", ',',
       {{"0123456", "89"}, {"01234567", "9"}, {"012345678"}, {"0123456789abcdef", ""}, {"0123456789abcde"}, {"x"}},
       false},
      // Delimiters and quotes at every place of a word of eight bytes, delimiters next to one
      // another and to the bytes one above them ("-" after ","); a line that is not UTF-8 only
      // after its first eight bytes, and one of valid characters of two bytes there.
      {",1,-2,-3,,-4,5678,,,\n01234567,,\n", ',',
       {{"", "1", "-2", "-3", "", "-4", "5678", "", "", ""}, {"01234567", "", ""}}, false},
      {"0123456\"a\",b\n012345678901234\"c\"\n0123456789,\"d,e\",f\n\"\",1234567,89\n", ',',
       {{"0123456\"a\"", "b"}, {"012345678901234\"c\""}, {"0123456789", "d,e", "f"}, {"", "1234567", "89"}}, false},
      {"0123456789,caf\xE9\r\n0123456789,\xC3\xA9t\xC3\xA9\r\n", ',',
       {{"0123456789", "caf\xC3\xA9"}, {"0123456789", "\xC3\xA9t\xC3\xA9"}}, false},
  };
  for (const Case& c : cases)
    for (const int32_t chunk : {5, 7, 65536})
      for (const TFieldsForm form : {TFieldsForm::List, TFieldsForm::Reused, TFieldsForm::Views}) {
        bool unterminated = false;
        EXPECT_EQ(csvRecords(c.text, c.delimiter, &unterminated, form, chunk), c.records)
            << c.text << static_cast<int>(form) << chunk;
        EXPECT_EQ(unterminated, c.unterminated) << c.text << static_cast<int>(form) << chunk;
      }
}

// A line split in place (a large buffer) gives the fields that a reading byte by byte (a buffer of
// 5 bytes) gives, with a delimiter, a double quote, a line break or a byte beyond ASCII at every
// place of the line's first words of sixteen bytes.
TEST(TlwCSVReader, LinesSplitInPlaceAsReadByteByByte) {
  const std::string marks[] = {",", "\"", "\n", "\r", "\r\n", "\xE9", "\xC3\xA9", ",,"};
  for (const std::string& mark : marks)
    for (size_t at = 0; at < 40; ++at) {
      std::string line = "0123456789abcdef,ghijklmnopqrstuv,wxyz0123456789";
      line.replace(at, 1, mark);
      const std::string text = line + "\nnext,line\n" + line + "\r\n";
      const std::vector<Lines> expected = csvRecords(text, ',', nullptr, TFieldsForm::List, 5);
      for (const TFieldsForm form : {TFieldsForm::List, TFieldsForm::Reused, TFieldsForm::Views})
        EXPECT_EQ(csvRecords(text, ',', nullptr, form, 65536), expected) << text << static_cast<int>(form);
    }
}

// =============================================================================================
// ExtractDomain, ExtractQuote

// A short decimal is read from its own text alone, whatever bytes lie around it, to the value and
// the end from_chars gives; it is taken when its digits make an integer of at most 2^53, with at
// most 22 decimals, and else left to the general reading. Runs of digits of every length up to
// 20 before the point and 24 after it, in texts shorter and longer than eight bytes, followed
// beyond the text by a digit, the bytes next to the digits ('/', ':'), a point, a byte beyond
// ASCII or nothing, and within the text by bytes that end the number.
TEST(ReadShortDecimal, DigitRunsReadWithinTheirTextAsFromChars) {
  const std::vector<std::string> befores = {"", "7", "-", "12345678."};
  const std::vector<std::string> afters = {"", "5", "/", ":", ".", "\xFF", "e5", "0123456789"};
  const std::vector<std::string> ends = {"", "/", ":", "\xFF", "e5", ",9"};
  std::mt19937_64 random(7);
  const auto digits = [&](size_t N, int Kind) {
    std::string d;
    for (size_t i = 0; i < N; ++i)
      d += Kind == 0 ? static_cast<char>('0' + random() % 10) : Kind == 1 ? '9' : i == 0 ? '1' : '0';
    return d;
  };
  for (int kind = 0; kind < 3; ++kind) {
    for (size_t whole = 0; whole <= 20; ++whole) {
      for (int decimals = -2; decimals <= 24; ++decimals) {  // -2: no point, -1: a point alone
        const bool negative = random() % 2 == 0;
        const std::string w = digits(whole, kind), f = decimals >= 0 ? digits(static_cast<size_t>(decimals), kind) : "";
        const std::string text = (negative ? "-" : "") + w + (decimals >= -1 ? "." : "") + f;
        // Taken: digits before the point, and after it if there is one; at most 19 digits making
        // at most 2^53, at most 22 decimals.
        const std::string all = w + f;
        uint64_t mantissa = 0;
        const bool fits = all.size() <= 19 && std::from_chars(all.data(), all.data() + all.size(), mantissa).ec == std::errc();
        const bool taken = whole > 0 && decimals != 0 && decimals != -1 && fits && mantissa <= (uint64_t{1} << 53) &&
                           decimals <= 22;
        for (const std::string& before : befores) {
          for (const std::string& after : afters) {
            for (const std::string& tail : after.empty() ? ends : std::vector<std::string>{""}) {
              const std::string buffer = before + text + tail + after;
              const char* first = buffer.data() + before.size();
              const char* number = first + text.size();
              const char* last = number + tail.size();
              SCOPED_TRACE("\"" + before + "[" + text + tail + "]" + after + "\"");
              double value = 1234.5;
              const char* end = ReadShortDecimal(first, last, value);
              if (!taken) {
                EXPECT_EQ(end, nullptr);
                EXPECT_EQ(value, 1234.5);
                continue;
              }
              double expected = 0;
              const auto peer = std::from_chars(first, number, expected);
              EXPECT_EQ(end, number);
              EXPECT_EQ(peer.ptr, number);
              EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << value << " " << expected;
            }
          }
        }
      }
    }
  }
}

TEST(TextHelpers, ExtractDomain) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://tile.example.org/styles/basic/{z}/{x}/{y}.png", "tile.example.org"},
      {"localhost:8080/tiles/{z}/{x}/{y}", "localhost:8080"},
      {"  http://127.0.0.1:81  ", "127.0.0.1:81"},
      {"example.com", "example.com"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [text, domain] : cases) EXPECT_EQ(ExtractDomain(text), domain) << text;

  test::TempDir dir;
  const std::string path = dir.file("my.tiles.mbtiles");
  writeFile(path, "x");
  EXPECT_EQ(ExtractDomain(path), "my.tiles");
  EXPECT_EQ(ExtractDomain(dir.path().string()), "");  // a folder is no file: no "/" left
}

TEST(TextHelpers, ExtractQuote) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"abc\"", "abc"},     {"  \"a b\" \r\n", "a b"}, {"\"", ""},
      {"\"\"", ""},           {"abc", "abc"},            {"\"abc", "\"abc"},
      {"\"a\"b\"", "a\"b"},   {"", ""},
  };
  for (const auto& [text, result] : cases) EXPECT_EQ(ExtractQuote(text), result) << text;
}

// =============================================================================================
// TJsonArgumentList

// The items of a list written as text: children as [a|b], items separated by "|".
std::string shape(const TJsonArgumentList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) out += '|';
    if (const auto* child = dynamic_cast<const TJsonArgumentList*>(list.Objects(i))) {
      EXPECT_EQ(list[i], "[]");
      out += "[" + shape(*child) + "]";
    } else {
      out += list[i];
    }
  }
  return out;
}

TEST(TJsonArgumentList, Parsing) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\",\"b\",5", "a|b|5"},
      {"\"x\",[1,2]", "x|[1|2]"},
      {"\"get\", \"name\"", "get|name"},
      {"\"interpolate\", [\"linear\"], [\"zoom\"], 5, \"#a0c8f0\", 12, \"#8ab8e0\"",
       "interpolate|[linear]|[zoom]| 5|#a0c8f0| 12|#8ab8e0"},  // bare items keep their blanks
      {"\"case\",[\"==\",[\"get\",\"k\"],1],\"red\",\"blue\"", "case|[==|[get|k]|1]|red|blue"},
      {"[1],\"a\"", "[1]|a"},
      {"\"a\\\"b\",\"c\"", "a\\\"b|c"},                  // an escaped quote does not end a string
      {"\"literal\",[\"x]y\",1]", "literal|[x]y|1]"},    // nor does a bracket inside a string
      {"\"a\",[1,[2,3]", "a|[1|[2|3]]"},                  // unclosed array: the tail is a child
      {"\"a\", \"b", "a|\"b"},                            // unterminated string kept as written
      {"true, null ,7 ", "true| null |7"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    TJsonArgumentList list;
    list.setArgument(text);
    EXPECT_EQ(shape(list), expected) << text;
  }
}

TEST(TJsonArgumentList, Serialising) {
  TJsonArgumentList list;
  list.setArgument("\"x\",[1,2]");
  const auto* child = dynamic_cast<const TJsonArgumentList*>(list.Objects(1));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Argument(), "\"1\",\"2\"");
  EXPECT_EQ(list.Argument(), "\"x\",[\"1\",\"2\"]");

  list.setArgument("[\"get\",\"k\"],\"a\",\"\"");  // replaces the items
  EXPECT_EQ(list.Argument(), ",[\"get\",\"k\"],\"a\",");
  EXPECT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Argument(), "");
}

TEST(TJsonArgumentList, DeepNestingIsBounded) {
  const std::string deep = std::string(5000, '[') + "1" + std::string(5000, ']');
  TJsonArgumentList list;
  list.setArgument(deep);
  int depth = 0;
  const TJsonArgumentList* level = &list;
  while (level->Count() == 1 && level->Objects(0) != nullptr) {
    level = dynamic_cast<const TJsonArgumentList*>(level->Objects(0));
    ASSERT_NE(level, nullptr);
    ++depth;
  }
  EXPECT_LT(depth, 200);
  ASSERT_EQ(level->Count(), 1);
  EXPECT_EQ(level->Get(0).front(), '[');  // the rest is kept as text
  EXPECT_EQ(list.Argument().size() > 5000, true);
}

// =============================================================================================
// GetJSONParam

TEST(GetJSONParam, ValuesOfAServiceAnswer) {
  const std::string json = readFile(fixture("aqi.json"));
  int32_t end = -1;
  EXPECT_EQ(GetJSONParam(json, "status", end), "ok");
  EXPECT_EQ(json[static_cast<size_t>(end - 1)], '"');
  EXPECT_EQ(GetJSONParam(json, "aqi", end), "55");
  EXPECT_EQ(json[static_cast<size_t>(end - 1)], ',');
  EXPECT_EQ(GetJSONParam(json, "geo", end), "48.856614,2.3522219");
  EXPECT_EQ(json[static_cast<size_t>(end - 1)], ']');
  EXPECT_EQ(GetJSONParam(json, "\"name\"", end), "Paris");  // a key given with its quotes
  EXPECT_EQ(GetJSONParam(json, "iaqi", end),
            "\"h\":{\"v\":60},\"p\":{\"v\":1012.4},\"pm25\":{\"v\":55},\"t\":{\"v\":12.5}");
  EXPECT_EQ(json[static_cast<size_t>(end - 1)], '}');
  // The first match wins; a start position finds the next one.
  EXPECT_EQ(GetJSONParam(json, "v", end), "60");
  const int32_t afterT = static_cast<int32_t>(json.find("\"t\":")) + 1;
  EXPECT_EQ(GetJSONParam(json, "v", end, afterT), "12.5");
  EXPECT_EQ(json[static_cast<size_t>(end - 1)], '}');
  EXPECT_EQ(GetJSONParam(json, "v", end, end), "1714557600");
  // Missing keys leave EndPos alone.
  end = 42;
  EXPECT_EQ(GetJSONParam(json, "pm10", end), "");
  EXPECT_EQ(GetJSONParam(json, "", end), "");
  EXPECT_EQ(GetJSONParam(json, "status", end, static_cast<int32_t>(json.size()) + 5), "");
  EXPECT_EQ(end, 42);
}

TEST(GetJSONParam, NestedObjectsAndScalars) {
  const std::string json = "{\"a\":{\"b\":5}}";
  int32_t end = 0;
  EXPECT_EQ(GetJSONParam(json, "a", end), "\"b\":5");
  EXPECT_EQ(end, 12);
  EXPECT_EQ(GetJSONParam(json, "b", end), "5");
  EXPECT_EQ(end, 12);  // the bracket that ends the value
  EXPECT_EQ(GetJSONParam(json, "c", end), "");

  struct Case {
    std::string json, key, value;
  };
  const Case cases[] = {
      {"{\"session\": \"AJVsH2x-x_0\", \"expiry\": \"1361253085\", \"tileWidth\": 256}",
       "tileWidth", "256"},
      {"[{\"lat\":48.8,\"lon\":2.3}]", "lon", "2.3"},
      {"{\"n\": 12 , \"m\": 1}", "n", "12 "},          // blanks before the comma stay
      {"{\"n\":\n  7}", "n", "\n  7"},                  // only spaces are skipped after the colon
      {"{\"s\":\"a\\\"b\\\\\",\"t\":1}", "s", "a\\\"b\\\\"},  // escapes kept, not ending the string
      {"{\"o\":{\"t\":\"}{\",\"u\":[\"]\"]},\"z\":0}", "o", "\"t\":\"}{\",\"u\":[\"]\"]"},
      {"{\"type\":\"name\",\"x\":3}", "name", "3"},     // a string value matches as a key
      {"{\"e\":\"\"}", "e", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetJSONParam(c.json, c.key, end), c.value) << c.json;
}

TEST(GetJSONParam, ArrayToLines) {
  int32_t end = 0;
  const std::string stops = "{\"stops\":[[6, 0.5],\r\n [20, 18]]}";
  EXPECT_EQ(GetJSONParam(stops, "stops", end, 1, true, false), "[6, 0.5], [20, 18]");
  EXPECT_EQ(GetJSONParam(stops, "stops", end, 1, false, false), "[6, 0.5],\r\n [20, 18]");
  const std::string fonts = "{\"text-font\":[\"Open Sans\",\"Arial\",\"Noto\"]}";
  EXPECT_EQ(GetJSONParam(fonts, "text-font", end, 1, true, true),
            "\"Open Sans\r\nArial\r\nNoto\"");
  EXPECT_EQ(GetJSONParam(fonts, "text-font", end, 1, true, false),
            "\"Open Sans\",\"Arial\",\"Noto\"");
  // Objects are not split.
  EXPECT_EQ(GetJSONParam("{\"o\":{\"a\":\"x\",\r\n\"b\":\"y\"}}", "o", end, 1, true, true),
            "\"a\":\"x\",\r\n\"b\":\"y\"");
}

// The style sheet's walk: read "layers", then each "id" from the position after the previous
// one, cutting the layer's text up to the next "id" with byte positions.
TEST(GetJSONParam, StyleLayerWalk) {
  const std::string style = readFile(fixture("style.json"));
  int32_t end = 0;
  const std::string layers = GetJSONParam(style, "layers", end);
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(style[static_cast<size_t>(end - 1)], ']');

  Lines ids, zooms, types;
  int32_t pos = 1;
  for (int guard = 0; guard < 20; ++guard) {
    const std::string id = GetJSONParam(layers, "id", end, pos);
    if (id.empty()) break;
    ids.push_back(id);
    const size_t next = layers.find("\"id\"", static_cast<size_t>(end));
    const std::string layer = layers.substr(static_cast<size_t>(pos - 1),
                                            next == std::string::npos ? std::string::npos
                                                                      : next - (pos - 1));
    int32_t e2 = 0;
    types.push_back(GetJSONParam(layer, "type", e2));
    zooms.push_back(GetJSONParam(layer, "minzoom", e2) + "/" + GetJSONParam(layer, "maxzoom", e2));
    if (next == std::string::npos) break;
    pos = static_cast<int32_t>(next) - 1;
  }
  EXPECT_EQ(ids, (Lines{"background", "water", "road \\\"major\\\"", "\xC3\xA9tiquette"}));
  EXPECT_EQ(types, (Lines{"background", "fill", "line", "symbol"}));
  EXPECT_EQ(zooms, (Lines{"/", "2/", "/", "/14"}));

  // An expression value goes to TJsonArgumentList; stops go to GetJSONTableau.
  TJsonArgumentList expr;
  expr.setArgument(GetJSONParam(layers, "fill-color", end));
  EXPECT_EQ(shape(expr), "interpolate|[linear]|[zoom]| 5|#a0c8f0| 12|#8ab8e0");
  TStringList stops;
  EXPECT_EQ(GetJSONTableau(GetJSONParam(layers, "stops", end), &stops, '[', ']'), 6);
  EXPECT_EQ(stops.Text(), "6\r\n0.5\r\n\t\r\n20\r\n18\r\n\t\r\n");
}

// Every cut of a realistic answer, searched for several keys: never out of range, EndPos within
// the text, and no endless loop.
TEST(GetJSONParam, TruncatedTextIsSafe) {
  const std::string full = readFile(fixture("aqi.json"));
  const char* keys[] = {"status", "data", "geo", "iaqi", "v", "iso", "missing"};
  for (size_t len = 0; len <= full.size(); ++len) {
    const std::string cut = full.substr(0, len);
    for (const char* key : keys) {
      for (int32_t start : {-3, 0, 1, 40}) {
        int32_t end = -7;
        const std::string value = GetJSONParam(cut, key, end, start, true, true);
        if (end != -7) {
          EXPECT_GE(end, 1);
          EXPECT_LE(end, static_cast<int32_t>(cut.size()) + 1);
        }
        EXPECT_LE(value.size(), cut.size());
      }
    }
  }
  int32_t end = 0;
  EXPECT_EQ(GetJSONParam("{\"a\": [1, [2]", "a", end), "");
  EXPECT_EQ(end, 14);
  EXPECT_EQ(GetJSONParam("{\"a\": \"open", "a", end), "");
  EXPECT_EQ(GetJSONParam("{\"a\":", "a", end), "");
  EXPECT_EQ(GetJSONParam("{\"a\"", "a", end), "");
}

// =============================================================================================
// GetJSONTableau

TEST(GetJSONTableau, RowsAndItems) {
  struct Case {
    std::string text;
    std::string items;  // joined by "|"
  };
  const Case cases[] = {
      {"[0,\"#fff\"],[10,\"#000\"]", "0|#fff|\t|10|#000|\t"},
      {"[[0,\"#fff\"],[10,\"#000\"]]", "0|#fff|\t|10|#000|\t"},
      {"[ 0 , \"rgba(0,0,0,0.5)\" ],\r\n  [ 22 , \"red\" ]", "0|rgba(0,0,0,0.5)|\t|22|red|\t"},
      {"[1,,2]", "1||2|\t"},
      {"[\"a\\\"b\",3]", "a\\\"b|3|\t"},
      {"[1,2", "1|2"},
      {"[]", "\t"},
  };
  for (const auto& c : cases) {
    TStringList list;
    const int32_t count = GetJSONTableau(c.text, &list, '[', ']');
    std::string joined;
    for (int i = 0; i < list.Count(); ++i) joined += (i ? "|" : "") + list[i];
    EXPECT_EQ(joined, c.items) << c.text;
    EXPECT_EQ(count, list.Count());
  }
  TStringList kept;
  kept.Add("keep");
  EXPECT_EQ(GetJSONTableau("", &kept, '[', ']'), 0);
  EXPECT_EQ(kept.Count(), 1);
  EXPECT_EQ(GetJSONTableau("[1]", nullptr, '[', ']'), 0);
}

// =============================================================================================
// TlwUTFJson

std::string listText(const TStringList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) out += (i ? "|" : "") + list[i];
  return out;
}

TEST(TlwUTFJson, ReadsAGridAnswer) {
  const std::string json = readFile(fixture("utfgrid.json"));
  for (const std::string& text : {json, "grid(" + json + ");"}) {
    TlwUTFJson utf(text);
    EXPECT_EQ(listText(utf.Grid()), "    !!!!|  ##!!!!|  ##    |        ") << text;
    EXPECT_EQ(utf.Key().Count(), 3);
    EXPECT_EQ(listText(utf.Key()), "|1|2");
    EXPECT_EQ(listText(utf.Data()), "1:name:Paris,pop:5|2:name:Lyon,pop:1");
    EXPECT_EQ(utf.JSon(), text);
  }
}

TEST(TlwUTFJson, RowsWithBracketsAndEscapesAndMissingParts) {
  // Grid characters past the 59th key include "]"; JSON writers may escape the others.
  TlwUTFJson utf("{\"grid\": [\"]]\\u00e9 \", \"  ]]\"], \"keys\": [\"\", \"a]b\"],"
                 " \"data\": {\"a]b\":{\"n\":\"x\"}}}");
  EXPECT_EQ(listText(utf.Grid()), "]]\xC3\xA9 |  ]]");
  EXPECT_EQ(listText(utf.Key()), "|a]b");
  EXPECT_EQ(listText(utf.Data()), "a]b:n:x");

  utf.setJSon("{\"grid\":[\"ab\"]}");
  EXPECT_EQ(listText(utf.Grid()), "ab");
  EXPECT_EQ(utf.Key().Count(), 0);
  EXPECT_EQ(utf.Data().Count(), 0);

  utf.setJSon("{\"keys\":[\"1\"],\"data\":{\"1\":{}}}");  // no grid: nothing is read
  EXPECT_EQ(utf.Grid().Count() + utf.Key().Count() + utf.Data().Count(), 0);

  utf.setJSon("{\"grid\":[\"ab\",\"c");  // truncated
  EXPECT_EQ(utf.Grid().Count() + utf.Key().Count() + utf.Data().Count(), 0);
  utf.setJSon("{\"grid\":[\"ab\"],\"keys\":[\"\",\"1\"],\"data\":{\"1\":{\"n\":\"x\"");
  EXPECT_EQ(listText(utf.Grid()), "ab");
  EXPECT_EQ(listText(utf.Key()), "|1");
  EXPECT_EQ(utf.Data().Count(), 0);

  // The same text again is not parsed again.
  utf.setJSon("{\"grid\":[\"ab\"]}");
  utf.Grid().Add("mine");
  utf.setJSon("{\"grid\":[\"ab\"]}");
  EXPECT_EQ(listText(utf.Grid()), "ab|mine");
}

// The published example grid: cells read at 4 pixels a cell (64 rows on a 256-pixel tile) name
// the countries the example gives.
TEST(TlwUTFJson, PublishedExampleNamesTheFeatureUnderEachPixel) {
  TlwUTFJson utf(readFile(test::DataFile("utfgrid/example-africa.json")));
  ASSERT_EQ(utf.Error(), "");
  ASSERT_EQ(utf.RowCount(), 64);
  struct Case {
    int x, y;  // pixel of the 256-pixel tile
    std::string admin;
  };
  const std::vector<Case> cases = {
      {0, 0, ""},           {208, 0, "Portugal"}, {255, 0, "Spain"},         {224, 40, "Morocco"},
      {248, 40, "Algeria"}, {200, 208, "Liberia"}, {212, 200, "Ivory Coast"}, {255, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const std::string key = utf.KeyAt(c.y / 4, c.x / 4);
    const auto* fields = utf.Fields(key);
    if (c.admin.empty()) {
      EXPECT_EQ(key, "");
      EXPECT_EQ(fields, nullptr);
    } else {
      ASSERT_NE(fields, nullptr);
      EXPECT_EQ(*fields, (std::vector<TlwUTFJson::TField>{{"admin", c.admin}}));
    }
  }
}

// The decoding rule over a grid of one pixel a cell whose ids run past one byte, two bytes and
// three bytes of UTF-8: every cell gives back the id it was written with. (Ids whose code would
// fall among the UTF-16 surrogates cannot be written in UTF-8 and are left out.)
TEST(TlwUTFJson, EveryCellOfAFullResolutionGridDecodesToItsId) {
  constexpr int kSize = 256;
  constexpr int kIds = 55000;
  auto idAt = [](int x, int y) { return (y * kSize + x) % kIds; };
  auto encode = [](int id) {
    char32_t c = static_cast<char32_t>(id + 32);
    if (c >= 34) ++c;
    if (c >= 92) ++c;
    return c;
  };
  std::string json = "{\"grid\":[";
  for (int y = 0; y < kSize; ++y) {
    std::u32string row;
    for (int x = 0; x < kSize; ++x) row.push_back(encode(idAt(x, y)));
    json += (y ? ",\"" : "\"") + FromCodePoints(row) + "\"";
  }
  json += "],\"keys\":[";
  for (int id = 0; id < kIds; ++id) json += (id ? ",\"k" : "\"k") + std::to_string(id) + "\"";
  json += "]}";
  TlwUTFJson utf(json);
  ASSERT_EQ(utf.Error(), "");
  ASSERT_EQ(utf.RowCount(), kSize);
  int wrong = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) wrong += utf.KeyIndexAt(y, x) != idAt(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(utf.KeyIndexAt(0, kSize), -1);
  EXPECT_EQ(utf.KeyIndexAt(kSize, 0), -1);
}

// Keys and data are read as JSON: keys and values may hold commas, colons, braces and escaped
// quotes; numbers, words and nested values come as written; the members come in any order.
TEST(TlwUTFJson, DataFieldsAreReadWhole) {
  TlwUTFJson utf(
      "{\"data\":{\"a,b\":{\"name\":\"Paris, \\\"France\\\"\",\"n\":1.5,\"ok\":true,\"tags\":[1, \"x,y\"],"
      "\"o\":{\"k\":\"}\"}},\"c:d\":{\"v\":null}},"
      "\"keys\":[\"\",\"a,b\",\"c:d\"],\"grid\":[\"!#\"]}");
  ASSERT_EQ(utf.Error(), "");
  EXPECT_EQ(utf.KeyAt(0, 0), "a,b");
  EXPECT_EQ(utf.KeyAt(0, 1), "c:d");
  ASSERT_NE(utf.Fields("a,b"), nullptr);
  EXPECT_EQ(*utf.Fields("a,b"), (std::vector<TlwUTFJson::TField>{{"name", "Paris, \"France\""},
                                                                  {"n", "1.5"},
                                                                  {"ok", "true"},
                                                                  {"tags", "[1, \"x,y\"]"},
                                                                  {"o", "{\"k\":\"}\"}"}}));
  EXPECT_EQ(*utf.Fields("c:d"), (std::vector<TlwUTFJson::TField>{{"v", "null"}}));
  EXPECT_EQ(utf.Fields("a"), nullptr);
}

// Texts that give no grid leave everything empty and say why; none of them raises.
TEST(TlwUTFJson, TextsWithoutAGridAreRefusedWithAReason) {
  const std::vector<std::string> texts = {
      "{\"grid\":[\"\xFF\"],\"keys\":[\"\"]}",  // not UTF-8
      "{\"grid\":[\"!\xC3\"]}",                 // truncated sequence
      "not json",
      "{\"keys\":[\"\"]}",
      "{\"grid\":[\"ab\"",
      std::string(600, '{'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    TlwUTFJson utf(text);
    EXPECT_NE(utf.Error(), "");
    EXPECT_EQ(utf.RowCount(), 0);
    EXPECT_EQ(utf.Grid().Count() + utf.Key().Count() + utf.Data().Count(), 0);
    EXPECT_EQ(utf.KeyIndexAt(0, 0), -1);
  }
}

}  // namespace
