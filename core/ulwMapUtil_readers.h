// Text readers and JSON helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Small scanners that cut texts into pieces without building a document. Positions are 1-based
// BYTE positions in the UTF-8 text (position p is the byte at index p - 1). Every character these
// scanners stop on (quotes, brackets, commas, colons, separators) is a whole character, so a
// position never falls inside a multi-byte character. The positions are meant to be handed back
// to these helpers or used with byte-based cuts of the same text (std::string::find, substr); they
// are not the code-point positions of PosEx_Sha_Pas_2.
// None of these readers raises on malformed text: they return '' or false, add nothing, or stop
// early; every loop advances on each step, so truncated text cannot make them hang.

// ---- Coordinate tokenizer ----------------------------------------------------------------------
// Cuts texts such as "2.1,48.8,0 2.2,48.9,0". The separator is a comma after construction.
// Callers skip separators and blanks themselves (SkeepCar) before each Token: after a token
// followed by a minus sign, the position stays on the separator.
class TlwToken {
public:
  TlwToken() = default;

  const std::string& Data() const noexcept { return FData; }
  // Sets the text and restarts at its first character.
  void setData(std::string_view Value);
  char32_t Sepa() const noexcept { return FSepa; }
  void setSepa(char32_t Value);

  // The trimmed text from the position up to the next separator or character of code 32 or less;
  // the position moves past that character (back onto it when a minus sign follows, one further
  // when a comma follows). Without such a character, the trimmed rest of the text. Runs of
  // separators give no empty token as long as the position moves; '' once the text is used up.
  std::string Token();
  // True once every character of the text has been passed.
  bool EndOfToken() const noexcept { return FPos > FLength; }
  // Moves forward to the next Value (staying on the current character when it is Value), or past
  // the end of the text when there is none.
  void GotoCar(char32_t Value);
  // Moves past a run of Value at the position.
  void SkeepCar(char32_t Value);
  // The character before the position; 0 when there is none.
  char32_t PrevCar() const;

private:
  bool matchAt(int64_t Pos, const std::string& Text) const;

  std::string FData;
  char32_t FSepa = U',';
  std::string FSepaText = ",";
  int64_t FPos = 1;     // 1-based byte position; FLength + 1 once the text is used up
  int64_t FLength = 0;  // bytes in FData
};

// ---- Line reader -------------------------------------------------------------------------------
// Reads a file or a stream line by line in chunks of BuffetSize bytes (65536 after construction).
// - Any control character (a byte below 32: CR, LF, tab, ...) ends a line and empty lines are
//   skipped, so CR LF, LF and CR files read alike and a tab splits a line in two. A last line
//   without a line break is read like the others, and a final line break adds no empty line.
// - Lines are cut on the raw bytes, never inside a multi-byte character, whatever the chunk
//   boundaries. A line longer than a chunk is returned whole: the buffer grows with it (the whole
//   line is held in memory once, plus one chunk).
// - A UTF-8 byte-order mark at the start is skipped. Each line is decoded on its own: valid UTF-8
//   is taken as it is; any other line is read as Windows-1252, or, when the text started with a
//   UTF-8 byte-order mark, keeps its valid characters and gets U+FFFD for each invalid sequence.
//   Lines are therefore always valid UTF-8.
// - Nothing raises: a stream that fails while it is read ends the reading (getEOF becomes true)
//   and the fill that met the failure reports false.
class TlwTextReader {
public:
  TlwTextReader();
  virtual ~TlwTextReader();
  TlwTextReader(const TlwTextReader&) = delete;
  TlwTextReader& operator=(const TlwTextReader&) = delete;

  // False when no regular file of that name exists or it cannot be opened; what was open stays
  // open then. Otherwise closes what was open, opens the file for reading and reads its first
  // chunk; the result is whether that chunk held any byte (false for an empty file).
  bool OpenFile(const std::string& sfilename);
  // False for a null stream; otherwise as OpenFile, reading Stream from offset 0. The stream is
  // not owned and must outlive the reading; it is read with absolute seeks, so its position may
  // change in between.
  bool OpenStream(TStream* sstream);
  // As OpenStream, but reading on from offset From as a reader of the whole stream reads on once
  // it reached From there: Utf8Bom tells whether the stream starts with a UTF-8 byte-order mark
  // (which decides how a line that is not UTF-8 is read), and nothing is skipped at From.
  bool OpenStreamAt(TStream* sstream, int64_t From, bool Utf8Bom);
  // Frees the stream when it was opened by name and forgets it.
  void CloseFile();
  // The stream offset of the next byte to read; the stream read (nil when none is open); whether
  // it started with a UTF-8 byte-order mark.
  int64_t Position() const noexcept { return FOffsetFile + static_cast<int64_t>(FCursor); }
  TStream* Stream() const noexcept { return FileStream; }
  bool Utf8Bom() const noexcept { return FUtf8Bom; }
  // Moves past the line breaks (CR and LF bytes) at the position and answers where the next
  // line starts (the size of the stream when none follows). The empty lines it passes are those
  // the readers skip before a line.
  int64_t SkipLineBreaks();
  // Back to offset 0 (the size of the stream is read again) and the first chunk read again.
  void Reset();
  // True when no line is left (also when nothing is open). EOF is a macro of the C library,
  // hence the name.
  bool getEOF() const noexcept;
  // The next non-empty line; '' when none is left or nothing is open.
  std::string ReadLn();

  int32_t BuffetSize() const noexcept { return FBuffetSize; }
  // Chunk size in bytes for the following reads; values below 4 are taken as 4.
  void setBuffetSize(int32_t Value);
  // The name of a file opened by name, '' for a stream.
  const std::string& Filename() const noexcept { return FFileName; }

protected:
  bool isOpen() const noexcept { return FileStream != nullptr; }
  // The next line as it stands, up to CR LF, LF or CR (empty lines and control characters
  // included), decoded as ReadLn decodes; Break receives the line break read ('' at the end).
  std::string ReadRawLine(std::string& Break);
  // The same into Line, whose room is kept for the next lines.
  void ReadRawLine(std::string& Line, std::string& Break);
  // Moves Bytes on (past a line seen in buffered()), reading more into the buffer when it is used
  // up, as ReadRawLine does.
  void skipBuffered(size_t Bytes);
  // The bytes read into the buffer and not taken yet (empty when nothing is open).
  std::string_view buffered() const noexcept;
  // Moves Bytes on when that stays inside the buffer (a next line starting in it), so that
  // nothing is read into it and views of what was passed stay valid; false, with nothing moved,
  // otherwise.
  bool skipInPlace(size_t Bytes) noexcept;

private:
  bool restart();
  bool fillBuffet(size_t KeepFrom);
  void skipControls();
  void decodeLine(size_t Start, size_t End, std::string& Out) const;
  template <typename F>
  void readUntil(F&& Ends, std::string& Out);

  std::vector<uint8_t> FBytesBuffet;  // stream bytes [FOffsetFile, FOffsetFile + FBuffetLen)
  size_t FBuffetLen = 0;              // bytes of FBytesBuffet in use
  size_t FCursor = 0;                 // next unread byte of FBytesBuffet
  std::string FFileName;
  int64_t FOffsetFile = 0;  // stream offset of FBytesBuffet[0]
  int64_t FileLength = 0;   // size of the stream in bytes
  int64_t iReaded = 0;      // stream offset up to which bytes were taken into the buffer
  int32_t FBuffetSize = 65536;
  int32_t FbuffetReadSize = 0;  // bytes obtained by the last read
  bool FAtEnd = true;           // nothing more to read from the stream (end or failure)
  bool FUtf8Bom = false;        // the text started with a UTF-8 byte-order mark
  TStream* FileStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;  // FileStream when opened by name
};

// ---- CSV reader --------------------------------------------------------------------------------
// Splits each record of the reader into fields at Delimiter (0 after construction: set it). A
// record is a line (CR LF, LF or CR); empty lines between records are skipped; tabs and other
// control characters belong to their field (a tab may be the delimiter). A field may be quoted
// with double quotes: it may then hold the delimiter and line breaks (kept as written), and two
// double quotes inside it stand for one. Text between a closing quote and the next delimiter is
// dropped, up to a double quote, which appends one to the field and reopens it. A quoted field
// still open at the end of the text runs to its end (Unterminated then says so).
class TlwCSVReader : public TlwTextReader {
public:
  char32_t Delimiter() const noexcept { return FDelimiter; }
  void setDelimiter(char32_t Value);
  // Reads one record and appends its fields to AFields (which is not cleared); returns AFields'
  // count. 0 when AFields is null or nothing is open.
  int32_t ReadFields(TStringList* AFields);
  // The same into Fields, which then holds the record's fields only (none at the end of the
  // text): the strings already in it are written over, so that their room serves record after
  // record without allocating.
  int32_t ReadFields(std::vector<std::string>& Fields);
  // The same as views, valid until the reader's next call: a line split in place gives views of
  // the reader's buffer, any other record views of strings the reader keeps.
  int32_t ReadFieldViews(std::vector<std::string_view>& Fields);
  // Whether the last record read ended inside a quoted field (at the end of the text).
  bool Unterminated() const noexcept { return FUnterminated; }

private:
  char32_t FDelimiter = 0;
  std::string FDelimiterText;
  bool FUnterminated = false;
  std::string FLine, FBreak;          // ReadFields' buffers
  std::vector<std::string> FRecord;   // the fields of a record read into a string list
  std::vector<std::string_view> FViews;  // the fields of a line split in place
};

// ---- Text helpers ------------------------------------------------------------------------------
// When a regular file of that name exists: its name without folder and extension. Otherwise ''
// for a blank text, else the host (with its port) of a URL: the trimmed text without everything
// up to the first "://", cut at the first "/".
std::string ExtractDomain(const std::string& Text);
// The trimmed text without one pair of surrounding double quotes (a lone double quote gives '').
std::string ExtractQuote(std::string_view Text);

// ---- JSON array items --------------------------------------------------------------------------
// The items of a JSON array, written without its outer brackets, as lines: a string without its
// quotes (raw: escapes are kept as written and do not end the string), a bare value as written
// (not trimmed, except the last one), or "[]" for a nested array, whose items are the entry's
// object, a child TJsonArgumentList owned by this list. Nesting deeper than 128 levels is kept as
// the text of the array, brackets included, in one item.
class TJsonArgumentList : public TStringList {
public:
  TJsonArgumentList();
  ~TJsonArgumentList() override;

  // Serialises: a child as ",[" + its items + "]" (the comma is written before a first item too);
  // other items separated by commas, an empty item or one starting with "[" as it is, any other in
  // double quotes (not escaped).
  std::string Argument() const;
  // Replaces the items by those of Value.
  void setArgument(std::string_view Value);

private:
  void parse(std::string_view S, int Depth);
};

// ---- JSON values -------------------------------------------------------------------------------
// The raw text of the value of the first "Key" found at or after StartPos, without a document
// model: the key may match a nested key or a string value, and the value follows the next colon
// (and spaces) after it.
// - A string: its text up to the closing quote (escapes kept as written; an escaped quote does not
//   end it); EndPos = position of the closing quote.
// - An array or object: the text between its brackets, matched by counting brackets of the same
//   kind outside strings; EndPos = position of the closing bracket. With ArrayToLines, an array's
//   CR LF pairs are removed; when it starts (after spaces) with a bracket, a line break follows
//   each closing bracket that closes nothing within it (none in a well-formed array of arrays);
//   otherwise, with SplitStrings, each "," (quote, comma, quote) becomes CR LF.
// - Anything else: the text up to the next ",", "}" or "]" or the end, spaces and line breaks
//   included; EndPos = position of that character, or the length of Json + 1.
// '' when Key is '' or not found or no colon follows it (EndPos is left as it was), and when the
// value is missing or truncated (EndPos is then the length of Json + 1).
std::string GetJSONParam(std::string_view Json, std::string_view Key, int32_t& EndPos,
                         int32_t StartPos = 1, bool ArrayToLines = false,
                         bool SplitStrings = false);
// Splits an array of arrays, such as the stops [0,"#fff"],[10,"#000"] of a style function, into
// List: bare items trimmed, strings without their quotes, and a tab item ("\t") after each row.
// Open and Close are the brackets of the rows. Returns List's count; 0 without touching List when Text is
// '' or List is null (List is cleared otherwise).
int32_t GetJSONTableau(std::string_view Text, TStringList* List, char Open, char Close);

// ---- UTF-grid answers --------------------------------------------------------------------------
// Reads a UTF-grid answer, plain or wrapped in a call ("grid({...});"), as JSON: the members
// "grid" (an array of strings, one a row), "keys" (an array of strings) and "data" (an object
// whose members are keys, each an object of fields), in any order. Grid gets the rows and Key
// the keys (JSON escapes decoded); Data gets one line per entry of "data", the key, ":" and the
// fields as name:value joined by "," (12:name:Paris,pop:5), a summary for display: Fields gives
// each value whole. A member that is missing or does not scan to its end leaves its list empty;
// without a whole "grid" nothing is kept. A text that is not valid UTF-8 is refused: every list
// stays empty and Error tells why. Never raises.
class TlwUTFJson {
public:
  // One field of a key's data: the name and the value (a string decoded, a number, true, false
  // or null as written, an object or array as its JSON text).
  struct TField {
    std::string Name;
    std::string Value;
    bool operator==(const TField&) const = default;
  };

  explicit TlwUTFJson(std::string_view valueJson = {});
  TlwUTFJson(const TlwUTFJson&) = delete;
  TlwUTFJson& operator=(const TlwUTFJson&) = delete;

  TStringList& Grid() noexcept { return *FGrid; }
  TStringList& Key() noexcept { return *FKey; }
  TStringList& Data() noexcept { return *FData; }
  const TStringList& Grid() const noexcept { return *FGrid; }
  const TStringList& Key() const noexcept { return *FKey; }
  const TStringList& Data() const noexcept { return *FData; }
  const std::string& JSon() const noexcept { return FJson; }
  // Parses Value when it differs from the text parsed last.
  void setJSon(std::string_view Value);
  // Why the last text gave no grid: empty when it gave one.
  const std::string& Error() const noexcept { return FError; }

  // Rows of the grid in code points (a cell is one code point, whatever its UTF-8 length).
  int32_t RowCount() const noexcept { return static_cast<int32_t>(FRows.size()); }
  // The key index of the cell at Row, Col (0-based): the cell's code point c less 1 when c >= 93,
  // less 1 again when then >= 35, less 32. -1 outside the grid or when the index names no key.
  int32_t KeyIndexAt(int32_t Row, int32_t Col) const;
  // The key of the cell; empty outside the grid, for an index that names no key, and for the
  // empty key (no feature there).
  std::string KeyAt(int32_t Row, int32_t Col) const;
  // The fields of the data of Key in document order; nil when "data" has no such key.
  const std::vector<TField>* Fields(const std::string& Key) const;
  // The id a grid character stands for (the decoding of KeyIndexAt).
  static int32_t DecodeId(char32_t Code) noexcept;

private:
  std::unique_ptr<TStringList> FGrid;
  std::unique_ptr<TStringList> FKey;
  std::unique_ptr<TStringList> FData;
  std::vector<std::u32string> FRows;
  std::vector<std::pair<std::string, std::vector<TField>>> FFields;
  std::string FJson;
  std::string FError;
};

}  // namespace orvane
ORVANE_PUBLIC_END
