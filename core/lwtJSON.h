// Event-driven JSON scanner: reports keys, values and array boundaries to the overrides of a
// descendant, without building a document.
//
// The text must hold one object (after white space); a top-level array or anything else fires
// nothing. Inside it:
//   member  StartElement(key), the value's events, EndElement. The object itself fires nothing
//           of its own, so a member whose value is an object frames that object's members.
//   array   StartElement(""), the values' events, EndElement.
//   value   SetElementValue(text): a string's raw text between its quotes (escapes left as they
//           are), a number's text, or "true", "false", "null".
// The boundaries of every object (the top-level one included) are reported to StartObject and
// EndObject; EndObject only when the object was scanned to its closing bracket.
// Example: {"type":"Point","coordinates":[1,2]} fires StartElement(type), SetElementValue(Point),
// EndElement, StartElement(coordinates), StartElement(), SetElementValue(1), SetElementValue(2),
// EndElement, EndElement.
//
// Leniency (all of it accepted): commas between members and between array values may be left out,
// and one may stand before a closing bracket; the words true, false and null in any letter case;
// numbers with a leading "+" or leading zeros; control characters inside strings; "#" starts a
// comment that runs to the end of the line wherever white space may stand (tab, LF, FF, CR and
// blank). Text after the top-level object is not read.
//
// Strict: a string ends at its first unescaped double quote; a backslash takes the next
// character, and "\u" must be followed by four hexadecimal digits. A number is an optional sign,
// digits, optionally "." and digits, optionally e or E, an optional sign and digits.
//
// Failure. A construct that does not scan (a missing colon or value, a bad string or number, the
// end of the text inside an object, array or string) fails with everything around it: the scan
// stops, ParseJSON answers false, and the events already fired stay fired (a key whose value
// failed gets no EndElement). Objects and arrays nested deeper than MaxDepth raise ESAJError, so
// hostile nesting cannot exhaust the stack. An exception from an override propagates.
//
// Passing over a value. An override of StartElementView may call QuietValue: when the member's
// value is an object or an array, it is then scanned as ever (the same failures, the same depth
// limit) but fires no event of its own (none for its members, items or brackets), and
// ValueScanned(text) reports it whole, brackets included, before the member's EndElement. A value
// of another kind fires its event as usual.
//
// One instance scans one text at a time, on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// JSON nested beyond the scanner's limit.
class ESAJError : public Exception {
public:
  using Exception::Exception;
};

class TSAJ {
public:
  // Objects and arrays, counted together, that may be open at once.
  static constexpr int32_t MaxDepth = 512;

  TSAJ();
  virtual ~TSAJ();

  // Scans the object at the start of Txt; true when it was scanned to its closing bracket.
  bool ParseJSON(std::string_view Txt);

protected:
  virtual void StartElement(const std::string& Name);
  virtual void SetElementValue(const std::string& Value);
  // The same events as views into the scanned text, valid during the call. By default they pass
  // a copy to StartElement and SetElementValue; a descendant that keeps places in the text
  // overrides these instead and no text is copied.
  virtual void StartElementView(std::string_view Name);
  virtual void SetElementValueView(std::string_view Value);
  virtual void EndElement();
  virtual void StartObject();
  virtual void EndObject();
  // The object or array of a member passed over (QuietValue), as written.
  virtual void ValueScanned(std::string_view Whole);
  // The value of the member just started is passed over if it is an object or an array.
  void QuietValue() noexcept { FQuietValue = true; }

  int32_t FLenTxt = 0;  // length of the text being scanned, clamped to the Integer range

  // Byte offset of the scan in the text: inside an event, just after what fired it (the
  // closing quote of a key or string, the last character of a number or word, the opening or
  // closing bracket of an object or array).
  size_t Position() const noexcept { return FPos; }

private:
  void SkipBlanks();
  // Quiet: the value is passed over, without events.
  template <bool Quiet>
  bool ParseObject();
  template <bool Quiet>
  bool ParseArray();
  template <bool Quiet>
  bool ParseValue();
  // A string at the position: its raw text in Raw and the position after its closing quote.
  bool ParseString(std::string_view& Raw);
  bool ParseNumber(std::string_view& Text);
  template <bool Quiet>
  bool ParseWord();
  void Enter();

  std::string_view FTxt;
  size_t FPos = 0;
  int32_t FDepth = 0;
  bool FQuietValue = false;  // asked by QuietValue for the member's value
};

}  // namespace orvane
ORVANE_PUBLIC_END
