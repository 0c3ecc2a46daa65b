#include "core/lwtXml.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

constexpr size_t kStreamBuffer = 4096;

// Removes the characters up to the blank (controls included) at both ends.
// Keeps the text's own storage.
void trimInPlace(std::string& s) {
  const std::string_view kept = TrimBlanksView(s);
  const size_t first = static_cast<size_t>(kept.data() - s.data());
  s.erase(first + kept.size());
  s.erase(0, first);
}

// Makes every line break (CR LF, LF or CR) CR LF, chunk after chunk (a CR LF may be split
// between two chunks), and ends the last line with CR LF when it has none.
class TLineBreaks {
public:
  void Append(std::string_view in, std::string& out) {
    out.reserve(out.size() + in.size() + in.size() / 16);
    const size_t n = in.size();
    const char* data = in.data();
    size_t i = 0;
    size_t nextLf = 0;  // the next LF at or after i (n: none); found again only once passed
    while (i < n) {
      // The characters up to the next break go in one piece.
      if (nextLf < i || i == 0) {
        const void* lf = std::memchr(data + i, '\n', n - i);
        nextLf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : n;
      }
      const void* cr = std::memchr(data + i, '\r', nextLf - i);
      const size_t j = cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : nextLf;
      if (j > i) {
        out.append(in.data() + i, j - i);
        lastCR_ = false;
        atLineStart_ = false;
      }
      if (j == n) break;
      if (in[j] == '\r') {
        out += "\r\n";
        lastCR_ = true;
      } else {
        if (!lastCR_) out += "\r\n";
        lastCR_ = false;
      }
      atLineStart_ = true;
      i = j + 1;
    }
  }
  void End(std::string& out) {
    if (!atLineStart_) out += "\r\n";
    atLineStart_ = true;
  }

private:
  bool lastCR_ = false;
  bool atLineStart_ = true;
};

}  // namespace

TlwtXML::TlwtXML() : FLParams(std::make_unique<TStringList>()) {}

TlwtXML::~TlwtXML() = default;

namespace {

// Appends code point C as UTF-8.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The raw text with the named entities decoded (EntityToString) and every numeric character
// reference ("&#233;", "&#xE9;") as UTF-8, in one pass, so "&amp;#233;" stays "&#233;". A
// reference to no character (0, a surrogate, beyond U+10FFFF) stays as written.
std::string decodeText(const std::string& s) {
  if (s.find("&#") == std::string::npos) return EntityToString(s);
  std::string out;
  out.reserve(s.size());
  size_t plain = 0;  // start of the text not decoded yet
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "&#") != 0) continue;
    const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
    size_t j = i + (hex ? 3 : 2);
    uint32_t code = 0;
    size_t digits = 0;
    for (; j < s.size() && digits < 8; ++j, ++digits) {
      const char c = s[j];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    if (digits == 0 || j >= s.size() || s[j] != ';' || code == 0 || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      continue;
    out.append(EntityToString(std::string_view(s).substr(plain, i - plain)));
    appendUtf8(out, code);
    plain = j + 1;
    i = j;
  }
  out.append(EntityToString(std::string_view(s).substr(plain)));
  return out;
}

}  // namespace

std::string TlwtXML::NodeText() const { return decodeText(FText); }

void TlwtXML::Reset() {
  FTag.clear();
  FText.clear();
  FParams.clear();
  FLParams->Clear();
  FOffset = 0;
  FLen = 0;
  FTagCDATA = false;
  FNodeClose = false;
  FState = esText;
  FScan = TScan::Text;
  FPending.clear();
  FComment.clear();
  FCDataStart = 0;
  FQuote = 0;
  FCommentRun = false;
  FOpenElements = 0;
  FUnbalanced = false;
  FLastError.clear();
}

bool TlwtXML::Fail(std::string Reason) {
  FLastError = std::move(Reason);
  return false;
}

bool TlwtXML::setXml(std::string_view Text) {
  Reset();
  FLine.assign(Text);
  ScanBuffer();
  return Finish();
}

bool TlwtXML::ScanText(std::string_view Text) {
  Reset();
  FLine.clear();
  ScanBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  return Finish();
}

bool TlwtXML::LoadFromFile(const std::string& FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) {
    FLastError = "File does not exist!";
    return false;
  }
  std::string bytes;
  {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
      FLastError = "Cannot open file \"" + FileName + "\"";
      return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      in.read(bytes.data(), size);
      bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
      FLastError = "Cannot read file \"" + FileName + "\"";
      return false;
    }
  }
  // UTF-8 without a byte-order mark, the common case, is taken as read; other bytes are
  // converted first.
  if (bytes.starts_with("\xEF\xBB\xBF") || !IsValidUtf8(bytes)) bytes = BytesToUtf8Text(bytes);
  Reset();
  FLine.clear();
  TLineBreaks breaks;
  breaks.Append(bytes, FLine);
  breaks.End(FLine);
  bytes = std::string();
  ScanBuffer();
  return Finish();
}

bool TlwtXML::LoadFromStream(TStream& Stream) {
  Reset();
  FLine.clear();
  TLineBreaks breaks;
  std::string head;  // the first bytes, until it is known whether they are a byte-order mark
  bool headDone = false;
  bool readError = false;
  char buffer[kStreamBuffer];
  for (;;) {
    const int64_t n = Stream.Read(buffer, static_cast<int64_t>(sizeof buffer));
    if (n < 0) readError = true;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    if (!headDone) {
      head.append(chunk);
      if (head.size() < 3) continue;
      headDone = true;
      chunk = head;
      if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) chunk.remove_prefix(3);
    }
    FLine.clear();
    breaks.Append(chunk, FLine);
    FOffset = 0;
    ScanBuffer();
  }
  FLine.clear();
  if (!headDone) breaks.Append(head, FLine);  // fewer than three bytes in all
  breaks.End(FLine);
  FOffset = 0;
  ScanBuffer();
  const bool complete = Finish();
  if (readError) return Fail("Stream read error");
  return complete;
}

void TlwtXML::ScanBuffer(const char* Data, int64_t Length) {
  const char* data = Data;
  FLen = Length;
  while (FOffset < FLen) {
    if (FScan == TScan::Text) {
      // A text run goes in one piece up to the next "<".
      const void* lt = std::memchr(data + FOffset, '<', static_cast<size_t>(FLen - FOffset));
      const int64_t end = lt ? static_cast<const char*>(lt) - data : FLen;
      FText.append(data + FOffset, static_cast<size_t>(end - FOffset));
      FOffset = end;
      if (!lt) break;
    } else if (FScan == TScan::Param) {
      // Attribute text goes in one piece up to the ">" that ends the tag.
      FOffset += static_cast<int64_t>(TakeParams(data + FOffset, static_cast<size_t>(FLen - FOffset)));
      if (FOffset == FLen) break;
    } else if (FScan == TScan::Name) {
      // A name goes in one piece up to the blank or ">" that ends it.
      int64_t end = FOffset;
      while (end < FLen && data[end] != '>' && !IsBlankOrControl(data[end])) ++end;
      FTag.append(data + FOffset, static_cast<size_t>(end - FOffset));
      CheckTagLength();
      FOffset = end;
      if (end == FLen) break;
    }
    Feed(static_cast<unsigned char>(data[FOffset++]));
  }
}

size_t TlwtXML::TakeParams(const char* Data, size_t Count) {
  // A quote opens a value when "=" and blanks only stand before it: the characters before it
  // in this piece, else the attribute text taken so far.
  const auto afterEquals = [&](size_t at) {
    while (at > 0 && IsBlankOrControl(Data[at - 1])) --at;
    if (at > 0) return Data[at - 1] == '=';
    size_t k = FParams.size();
    while (k > 0 && FParams[k - 1] == ' ') --k;
    return k > 0 && FParams[k - 1] == '=';
  };
  size_t i = 0;
  bool controls = false;
  // Only controls, quotes and ">" change anything; the other characters are passed over.
  // Returns true at the ">" that ends the tag.
  const auto special = [&](size_t at) {
    const unsigned char c = static_cast<unsigned char>(Data[at]);
    controls |= c < ' ';
    if (FQuote != 0) {
      if (c == static_cast<unsigned char>(FQuote)) FQuote = 0;
    } else if (c == '>') {
      return true;
    } else if ((c == '"' || c == '\'') && afterEquals(at)) {
      FQuote = static_cast<char>(c);
    }
    return false;
  };
  bool ended = false;
#if defined(__SSE2__)
  // Sixteen characters at a time: the positions of those that matter, in order.
  const __m128i controlMax = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\''), close = _mm_set1_epi8('>');
  while (!ended && Count - i >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + i));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(b, controlMax), b), _mm_cmpeq_epi8(b, quote)),
        _mm_or_si128(_mm_cmpeq_epi8(b, apostrophe), _mm_cmpeq_epi8(b, close)));
    size_t next = i + 16;
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      if (special(at)) {
        next = at;  // the ">" stays for the caller
        ended = true;
        break;
      }
    }
    i = next;
  }
#endif
  for (; !ended && i < Count; ++i) {
    const unsigned char c = static_cast<unsigned char>(Data[i]);
    if (c > '\'' && c != '>') continue;  // letters, digits and most signs
    if (special(i)) break;
  }
  const size_t from = FParams.size();
  FParams.append(Data, i);
  if (controls)
    for (size_t k = from; k < FParams.size(); ++k)
      if (static_cast<unsigned char>(FParams[k]) < ' ') FParams[k] = ' ';
  CheckTagLength();
  return i;
}

void TlwtXML::CheckTagLength() const {
  if (FTag.size() + FParams.size() > MaxTagLength)
    throw ElwtXMLError("XML tag longer than " + std::to_string(MaxTagLength) + " bytes");
}

void TlwtXML::Feed(unsigned char c) {
  switch (FScan) {
    case TScan::Text:
      if (c == '<') {
        // The text before stays open until it is known whether a comment or CDATA section
        // (part of the text around it) or a tag (which ends it) begins.
        FScan = TScan::TagStart;
        FState = esTag;
        FPending.clear();
        FTag.clear();
        FParams.clear();
        FTagCDATA = false;
        FQuote = 0;
            } else {
        FText.push_back(static_cast<char>(c));
      }
      break;

    case TScan::TagStart: {
      // Waits for up to eight characters to tell a CDATA section ("![CDATA[", any letter case)
      // or a comment ("!--") from a tag name.
      static constexpr std::string_view kCData = "![CDATA[";
      const bool dashes = FPending.size() >= 2 && FPending[1] == '-';
      const unsigned char upper = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
      if (!dashes && upper == static_cast<unsigned char>(kCData[FPending.size()])) {
        FPending.push_back(static_cast<char>(c));
        if (FPending.size() == kCData.size()) {
          FPending.clear();
          FTagCDATA = true;
          FScan = TScan::CData;
          FCDataStart = FText.size();
        }
        break;
      }
      if (c == '-' && (FPending == "!" || FPending == "!-")) {
        FPending.push_back('-');
        if (FPending.size() == 3) {
          FPending.clear();
          FComment.clear();
          FScan = TScan::Comment;
        }
        break;
      }
      FlushText();
      std::string pending = std::move(FPending);
      FPending.clear();
      pending.push_back(static_cast<char>(c));
      FScan = TScan::Name;
      for (char b : pending) Feed(static_cast<unsigned char>(b));
      break;
    }

    case TScan::Name:
      if (c == '>' || IsBlankOrControl(static_cast<char>(c))) {
        EndName(c);
      } else {
        FTag.push_back(static_cast<char>(c));
        CheckTagLength();
      }
      break;

    case TScan::Param: {
      const char ch = static_cast<char>(c);
      if (TakeParams(&ch, 1) == 0) CompleteTag();
      break;
    }

    case TScan::Comment:
      FComment.push_back(static_cast<char>(c));
      if (c == '>' && FComment.size() >= 3 && FComment.ends_with("-->")) {
        FComment.pop_back();
        ReportComment();
        FScan = TScan::Text;
        FState = esText;
        FTag.clear();
        FParams.clear();
      }
      break;

    case TScan::CData:
      FText.push_back(static_cast<char>(c));
      if (c == '>' && FText.size() - FCDataStart >= 3 && FText.ends_with("]]>")) {
        FText.resize(FText.size() - 3);
        FTagCDATA = false;
        FScan = TScan::Text;
        FState = esText;
        FTag.clear();
        FParams.clear();
      }
      break;
  }
}

void TlwtXML::EndName(unsigned char Terminator) {
  if (Terminator == '>') {
    CompleteTag();
  } else {
    FScan = TScan::Param;
    FState = esParam;
  }
}

void TlwtXML::ReportComment() {
  std::string around = std::move(FText);
  FText = "!--";
  FText += FComment;
  FComment.clear();
  trimInPlace(FText);
  FCommentRun = true;
  doOnText();
  FCommentRun = false;
  FText = std::move(around);
}

void TlwtXML::FlushText() {
  if (FText.empty()) return;
  if (!FKeepBlanks) trimInPlace(FText);
  if (!FText.empty()) {
    if (FText.find("]]>") != std::string::npos) FText = Remplace_AStr(FText, "]]>", "");
    doOnText();
  }
  FText.clear();
}

void TlwtXML::CompleteTag() {
  FScan = TScan::Text;
  FState = esText;
  if (!FTag.empty()) {
    const bool declaration = FTag[0] == '?' || FTag[0] == '!';
    SplitParams();
    if (!FTag.empty() && FTag[0] == '/') {
      if (--FOpenElements < 0) {
        FUnbalanced = true;
        FOpenElements = 0;
      }
    } else if (!declaration && !FNodeClose) {
      ++FOpenElements;
    }
    doOnTag();
  }
  FTag.clear();
  FParams.clear();
  FTagCDATA = false;
}

void TlwtXML::SplitParams() {
  std::string_view attrs = TrimBlanksView(FParams);
  FNodeClose = false;
  if (FTag[0] == '?') {
    FTag.erase(0, 1);
    if (!attrs.empty() && (attrs.back() == '?' || attrs.back() == '/'))
      attrs.remove_suffix(1);
    else if (attrs.empty() && !FTag.empty() && FTag.back() == '?')
      FTag.pop_back();
  }
  if (!attrs.empty() && attrs.back() == '/') {
    FNodeClose = true;
    attrs.remove_suffix(1);
  } else if (attrs.empty() && FTag.size() > 1 && FTag.back() == '/' && FTag[0] != '/') {
    FNodeClose = true;
    FTag.pop_back();
  }
  FLParams->Clear();
  if (!FUseParam) return;
  // name = value, the value quoted with " or ' (blanks kept) or running to the next blank.
  const size_t n = attrs.size();
  size_t p = 0;
  std::string line;
  while (p < n) {
    while (p < n && attrs[p] == ' ') ++p;
    const size_t eq = attrs.find('=', p);
    if (p >= n || eq == std::string_view::npos) break;
    const std::string_view name = TrimBlanksView(attrs.substr(p, eq - p));
    p = eq + 1;
    while (p < n && attrs[p] == ' ') ++p;
    std::string_view value;
    bool hasValue;
    if (p < n && (attrs[p] == '"' || attrs[p] == '\'')) {
      const size_t close = attrs.find(attrs[p], p + 1);
      if (close == std::string_view::npos) {
        value = attrs.substr(p + 1);
        p = n;
      } else {
        value = attrs.substr(p + 1, close - p - 1);
        p = close + 1;
      }
      hasValue = true;
    } else {
      size_t blank = attrs.find(' ', p);
      if (blank == std::string_view::npos) blank = n;
      value = attrs.substr(p, blank - p);
      p = blank;
      hasValue = !value.empty();
    }
    if (!hasValue) continue;
    line.assign(name).append("=").append(value);
    FLParams->Add(line);
  }
}

bool TlwtXML::Finish() {
  std::string reason;
  switch (FScan) {
    case TScan::Text:
      FlushText();
      break;
    case TScan::TagStart:
    case TScan::Name:
    case TScan::Param:
      // An unclosed tag is not reported; the text before it is.
      FlushText();
      reason = "Unexpected end of document inside a tag";
      break;
    case TScan::Comment:
      ReportComment();
      FlushText();
      reason = "Unexpected end of document inside a comment";
      break;
    case TScan::CData:
      FlushText();
      reason = "Unexpected end of document inside a CDATA section";
      break;
  }
  FScan = TScan::Text;
  FState = esText;
  FTag.clear();
  FParams.clear();
  FPending.clear();
  FQuote = 0;
  if (!reason.empty()) return Fail(std::move(reason));
  if (FUnbalanced) return Fail("Closing tag without an opening tag");
  if (FOpenElements != 0)
    return Fail("Unexpected end of document: " + std::to_string(FOpenElements) +
                " element(s) not closed");
  FLastError.clear();
  return true;
}

}  // namespace orvane
