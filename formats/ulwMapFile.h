// Map-data text: the interchange text that the geodata readers produce and the shape groups read
// back. This module holds the record reader, TLWParamParser.
//
// A record is a run of name=value fields, each closed by a separator (";" for shape lines, group
// lines and grid sections; the last field may also end at the end of the text). Names are
// case-sensitive and the first occurrence of a name counts. Values that may hold a line break,
// "=" or ";" are stored with those characters written "#" + decimal code + "#" (#13#, #10#, #61#,
// #59#); "#" itself is never escaped, so a literal "#59#" in a value reads back as ";". Numbers
// use "." as the decimal separator; booleans are "true" and "false" in any case; colours are "#"
// followed by six hexadecimal digits RRGGBB, or a decimal (or "$" hexadecimal) integer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Reads one record of name=value fields. A parser holds one record at a time; setBuffer replaces
// it. Not locked: a parser belongs to one reader and is used by one thread at a time.
//
// The separator is one ASCII character (a wider one would cut UTF-8 sequences apart); any other
// raises EArgumentException.
class TLWParamParser : public TObject {
public:
  // Stores the separator, then loads Buf as the record (setBuffer).
  TLWParamParser(std::string_view Buf, char Sep);
  ~TLWParamParser() override;
  TLWParamParser(const TLWParamParser&) = delete;
  TLWParamParser& operator=(const TLWParamParser&) = delete;

  // Loads a record. Every line break becomes the separator, so a section of one-field lines can
  // be read as one record: each CR LF pair, and each LF left after that (texts are written with
  // CR LF, readers also accept LF). The result is framed as separator + text + separator.
  void setBuffer(std::string_view Text);
  // Stores the separator, then reloads the current record followed by the new separator
  // (the stored record gains a frame of the new separator around the old one).
  void setSeparator(char Sep);

  // The current record with its frame.
  const std::string& Buffer() const noexcept { return FBuffer; }
  char Separator() const noexcept { return FSeparator; }

  // The raw value of the first field called ValueName: the text after separator + ValueName + "="
  // up to the next separator. Empty when the name is absent (the search is case-sensitive and
  // includes the leading separator, so "ame" does not match a field "name").
  std::string getParam(std::string_view ValueName) const;

  // Does nothing: the parser reads records, the shapes write their own (kept so that code
  // written against the reader's full interface builds).
  void setParam(std::string_view ValueName, std::string_view Value);

  // getParam with its escapes decoded (DecodeValue).
  std::string ToStr(std::string_view ValueName) const;
  // A 32-bit integer (optional sign, decimal digits, or "$" and hexadecimal digits); DefValue
  // when the field is absent, empty or not an integer.
  int32_t ToInt(std::string_view ValueName, int32_t DefValue) const;
  // DefValue when the field is absent or empty; otherwise the value read as a decimal number
  // with "." as decimal separator, and -1 when it is not a number.
  double ToDouble(std::string_view ValueName, double DefValue) const;
  // DefValue when the field is absent or empty; otherwise true exactly when the value is "true"
  // in any letter case.
  bool ToBool(std::string_view ValueName, bool DefValue) const;
  // DefValue when the field is absent or empty. "#RRGGBB" (exactly seven characters, hexadecimal
  // digits) gives the opaque colour: $FFRRGGBB in the FMX build, the framework colour (red in
  // the low byte, no alpha) in the VCL build; any other text starting with "#" gives DefValue.
  // Other text is read as an integer (as ToInt), DefValue when it is not one.
  uint32_t ToColor(std::string_view ValueName, uint32_t DefValue) const;
  // ToColor of a value already taken out of its record.
  static uint32_t ColorValue(std::string_view Value, uint32_t DefValue);

  // A text written as a field value: ";", "=", CR and LF become #59#, #61#, #13#, #10#, every
  // character of Extra (one of "^") its own "#" + code + "#", and a "#" followed by a digit
  // becomes #35#, so that text which already looks like an escape (a literal "#59#") reads back
  // as written. Other text, "#" included, is written unchanged.
  static std::string EncodeValue(std::string_view Text, std::string_view Extra = {});
  // The escapes #13#, #10#, #61#, #59#, #35# and #94# ("^") turned back into their characters in
  // one pass from left to right; any other "#" stays as it is.
  static std::string DecodeValue(std::string_view Value);

private:
  std::string FBuffer;  // the record, framed by one separator at each end
  char FSeparator = ';';
};

// The lines of a text, one after the other, each without its end (CR LF, LF or CR), as views of
// the text. The line ends are found with memchr, so a walk over a long text costs about two
// quick passes over it.
class TLWTextLines {
public:
  explicit TLWTextLines(std::string_view Text)
      : FText(Text), FCR(Text.find('\r')), FLF(Text.find('\n')) {}
  // The next line; false when the text is used up (a line end at the very end adds no line).
  bool Next(std::string_view& Line) {
    if (FPos >= FText.size()) return false;
    if (FCR < FPos) FCR = FText.find('\r', FPos);
    if (FLF < FPos) FLF = FText.find('\n', FPos);
    const size_t end = FCR < FLF ? FCR : FLF;
    if (end == std::string_view::npos) {
      Line = FText.substr(FPos);
      FPos = FText.size();
      return true;
    }
    Line = FText.substr(FPos, end - FPos);
    FPos = end + (FText[end] == '\r' && end + 1 < FText.size() && FText[end + 1] == '\n' ? 2 : 1);
    return true;
  }
  // Where the next line starts (the text's size at its end).
  size_t Position() const noexcept { return FPos < FText.size() ? FPos : FText.size(); }

private:
  std::string_view FText;
  size_t FPos = 0;
  size_t FCR, FLF;  // the next CR and LF at or after FPos when not below it; npos: none
};

// The section header lines of a text, one after the other: the lines whose first character other
// than blanks (space, tab) is "[", each without its end (CR LF, LF or CR), as views of the text.
// Only the "[" characters of the text are looked at with memchr, so that a walk over a long
// text of records costs one quick pass.
class TLWHeaderLines {
public:
  explicit TLWHeaderLines(std::string_view Text) : FText(Text) {}
  // The next header line (as it stands, blanks included) and where it starts; false when there is
  // none left.
  bool Next(std::string_view& Line, size_t& Start) {
    while (FPos < FText.size()) {
      const size_t open = FText.find('[', FPos);
      if (open == std::string_view::npos) break;
      size_t start = open;
      while (start > 0 && (FText[start - 1] == ' ' || FText[start - 1] == '\t')) --start;
      size_t end = open;
      while (end < FText.size() && FText[end] != '\r' && FText[end] != '\n') ++end;
      FPos = end;
      if (start > 0 && FText[start - 1] != '\r' && FText[start - 1] != '\n') continue;
      FPos = end + (end + 1 < FText.size() && FText[end] == '\r' && FText[end + 1] == '\n' ? 2 : 1);
      Line = FText.substr(start, end - start);
      Start = start;
      return true;
    }
    FPos = FText.size();
    return false;
  }
  // Where the line after the last header line given starts (the text's size at its end).
  size_t Position() const noexcept { return FPos < FText.size() ? FPos : FText.size(); }

private:
  std::string_view FText;
  size_t FPos = 0;
};

// Reserves room for Size characters in Text. Room of several megabytes is asked of the system
// for huge pages (2 MiB) where it offers them: a map text of many shapes fills tens of megabytes of
// fresh memory, and on a virtual machine the first touch of each 4 KiB page costs more than the
// text written in it. Only advice: without huge pages the room serves all the same.
void ReserveText(std::string& Text, size_t Size);

// Where a map-data text is written: the writers append whole lines to Text and call Written()
// after each record. Without Flush the text grows until the writer is done (a text asked for as
// a whole); with Flush, each time Text holds a chunk (64 KiB) it is handed on (to a file) and
// emptied, its room kept, so that a text of a million shapes never sits in memory whole and the same pages
// take every chunk. Flushes counts the hand-overs, so that a writer knows whether the text it
// began is still all in Text.
class TLWTextSink {
public:
  // Small enough for the allocator to keep it in its heap between two writes (larger blocks
  // come fresh from the system each time, and on a virtual machine every first touch of a page
  // costs more than the text written in it).
  static constexpr size_t kChunk = size_t{64} << 10;
  std::string Text;
  std::function<void(std::string_view)> Flush;
  uint64_t Flushes = 0;

  void Written() {
    if (!Flush || Text.size() < kChunk) return;
    Flush(Text);
    Text.clear();
    ++Flushes;
  }
};

}  // namespace orvane
ORVANE_PUBLIC_END
