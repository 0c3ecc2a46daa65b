// Event-driven XML scanner: reports text runs and tags to the overrides of a descendant, without
// building a document. It is lenient: malformed markup is scanned on as far as it makes sense and
// never raises; the scan's result tells whether the document was complete.
//
// Events, in document order:
//   doOnText  a text run is ready: NodeText (entities decoded) or FText (raw). Runs are trimmed
//             (characters up to the blank are removed at both ends), every "]]>" is removed, and
//             a run made only of white space is not reported. One run per stretch between two
//             tags; it is reported before the tag that ends it. Every "<!--" opens a comment
//             that ends at the next "-->", markup inside it included; the comment is reported
//             when it ends as a run of its own, "!--body--" trimmed, with NodeIsComment set
//             (readers of content skip it). Comments and CDATA sections do not end a run: the
//             text on both sides of a comment is one run, and a CDATA section's content joins
//             the run as it stands ("a <![CDATA[b]]> c" is "a b c").
//   doOnTag   a tag is ready: NodeTag, NodeParams, NodeClose. NodeTag is the name: "/name" for a
//             closing tag, "name" without the question mark for a processing instruction,
//             "!NAME" for a declaration. NodeClose is True for a self-closing tag ("<a/>",
//             "<a />", "<a x='1'/>"), whose slash is not part of NodeTag. A ">" inside an
//             attribute value quoted with " or ' (a quote right after "=") is part of the value;
//             any other ">" ends the tag.
// NodeParams (when UseParam) holds one "name=value" line per attribute, the value without its
// quotes and with entities left as they are; white space (tab, CR, LF) inside a tag counts as a
// blank, and a quoted value keeps its blanks.
//
// Input. setXml scans a text; LoadFromFile reads a file (UTF-8; a byte-order mark is dropped,
// UTF-16 with a mark is decoded, other bytes are read as Windows-1252) with its line breaks made
// CR LF and a CR LF after the last line; LoadFromStream reads a stream in chunks, taken as UTF-8
// (a leading UTF-8 byte-order mark dropped), with the same line-break rule. The three give the
// same events for the same document whatever the chunking: tags, attributes, text runs and
// multi-byte characters may span chunks and lines.
//
// Result. The loads and setXml answer true when the document ended outside any tag, comment or
// CDATA section and every element opened was closed; otherwise false with the reason in
// LastError (what was scanned was still reported). A missing file answers false and reports
// nothing.
//
// Limits. A tag (name and attribute text) longer than MaxTagLength bytes raises ElwtXMLError,
// so hostile input cannot make one tag grow without end; text runs are bounded by the input.
//
// One instance scans one document at a time, on one thread; each scan starts afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

enum TlwtState : uint8_t { esText, esTag, esParam };

// Input beyond the scanner's limits.
class ElwtXMLError : public Exception {
public:
  using Exception::Exception;
};

class TlwtXML {
public:
  static constexpr size_t MaxTagLength = 8 * 1024 * 1024;

  TlwtXML();
  virtual ~TlwtXML();
  TlwtXML(const TlwtXML&) = delete;
  TlwtXML& operator=(const TlwtXML&) = delete;

  // The text of the last setXml or LoadFromFile; the last chunk read by LoadFromStream.
  const std::string& Xml() const noexcept { return FLine; }
  bool setXml(std::string_view Text);
  // setXml without keeping a copy of the text: Text is scanned where it stands (it must outlive
  // the call) and Xml() is left empty. For readers of large answers that never ask for Xml().
  bool ScanText(std::string_view Text);
  bool LoadFromFile(const std::string& FileName);
  bool LoadFromStream(TStream& Stream);
  // Why the last scan answered false; empty after a complete scan.
  const std::string& LastError() const noexcept { return FLastError; }

  const std::string& NodeTag() const noexcept { return FTag; }
  // FText with its character entities decoded (EntityToString), then every numeric character
  // reference ("&#233;", "&#xE9;") as UTF-8.
  std::string NodeText() const;
  TStringList& NodeParams() noexcept { return *FLParams; }
  bool NodeClose() const noexcept { return FNodeClose; }
  // The text run being reported is a comment.
  bool NodeIsComment() const noexcept { return FCommentRun; }
  bool UseParam() const noexcept { return FUseParam; }
  void setUseParam(bool Value) noexcept { FUseParam = Value; }

protected:
  virtual void doOnText() {}
  virtual void doOnTag() {}

  std::string FTag;     // name of the tag being read
  std::string FText;    // text collected since the last event (raw)
  std::string FParams;  // attribute text of the tag being read
  std::string FLine;    // the buffer being scanned
  std::unique_ptr<TStringList> FLParams;
  int64_t FOffset = 0;  // 0-based scanning position in FLine
  int64_t FLen = 0;
  bool FUseParam = true;
  bool FTagCDATA = false;
  bool FNodeClose = false;
  // Text runs are reported as they stand, blanks around them and runs of blanks only included
  // (the inside of markup kept as written); trimmed, and blank runs skipped, when false.
  bool FKeepBlanks = false;
  TlwtState FState = esText;

private:
  // Finer states of the scanner: FState is esTag in all but Text and Param.
  enum class TScan : uint8_t { Text, TagStart, Name, Param, Comment, CData };

  void Reset();
  // Scans FLine from FOffset to its end; a scan may stop in the middle of anything.
  void ScanBuffer() { ScanBuffer(FLine.data(), static_cast<int64_t>(FLine.size())); }
  // The same over Length bytes at Data (FOffset counts from Data).
  void ScanBuffer(const char* Data, int64_t Length);
  void Feed(unsigned char c);
  // The scan of a document is over: flushes what is pending and answers the result.
  bool Finish();
  void FlushText();
  // Reports the comment read as a run of its own; the text around it stays pending.
  void ReportComment();
  // Appends attribute text up to the ">" that ends the tag (not counting one inside a quoted
  // value), control characters as blanks; answers how many characters it took.
  size_t TakeParams(const char* Data, size_t Count);
  void EndName(unsigned char Terminator);
  void CompleteTag();
  void SplitParams();
  void CheckTagLength() const;
  bool Fail(std::string Reason);

  TScan FScan = TScan::Text;
  std::string FPending;   // characters after "<" while it is not known whether CDATA begins
  std::string FComment;   // body of the comment being read, with its closing "-->" as it comes
  size_t FCDataStart = 0; // where the CDATA content being read starts in FText
  char FQuote = 0;        // the quote of the attribute value being read, 0 outside one
  bool FCommentRun = false;   // the run being reported is a comment
  int64_t FOpenElements = 0;
  bool FUnbalanced = false;
  std::string FLastError;
};

}  // namespace orvane
ORVANE_PUBLIC_END
