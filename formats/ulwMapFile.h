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

}  // namespace orvane
ORVANE_PUBLIC_END
