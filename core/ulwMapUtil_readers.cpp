// Text readers and JSON helpers of the map library: the coordinate tokenizer, the chunked line
// reader and its CSV descendant, domain and quote helpers, the JSON array item list, the
// key-driven JSON value extractor and the UTF-grid answer reader.
//
// Everything works on the UTF-8 bytes. The characters the scanners look for are ASCII (or, for
// the separators, compared as their whole UTF-8 sequence), and no byte of a multi-byte character
// is below 0x80, so cutting at those bytes never splits a character. Positions are 1-based byte
// positions.

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/lwtJSON.h"
#include "core/ulwMapUtil_readers.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// Every occurrence of Old in S replaced by New (Old not empty).
std::string replaceAll(std::string_view s, std::string_view old, std::string_view neu) {
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  for (;;) {
    const size_t hit = s.find(old, from);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(from, hit - from));
    out.append(neu);
    from = hit + old.size();
  }
  out.append(s.substr(from));
  return out;
}

// Index of the double quote that closes a JSON string whose text starts at From; a backslash
// escapes the character after it. npos when the string is not closed.
size_t stringEnd(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Index of the bracket Close that matches the bracket Open at index At, counting only brackets
// of that kind and jumping over strings; npos when it is missing.
size_t matchingBracket(std::string_view s, size_t at, char open, char close) {
  int64_t depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      i = stringEnd(s, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// =============================================================================================
// TlwToken

void TlwToken::setData(std::string_view Value) {
  FData.assign(Value);
  FPos = 1;
  FLength = static_cast<int64_t>(FData.size());
}

void TlwToken::setSepa(char32_t Value) {
  FSepa = Value;
  FSepaText = Utf8Of(Value);
}

bool TlwToken::matchAt(int64_t Pos, const std::string& Text) const {
  if (Text.empty() || Pos < 1 || Pos > FLength) return false;
  return std::string_view(FData).substr(static_cast<size_t>(Pos - 1), Text.size()) == Text;
}

std::string TlwToken::Token() {
  // Runs of separators give no empty token: repeat while the token is empty and the position
  // moved. The position only grows between rounds, so this ends.
  for (;;) {
    if (FPos > FLength) return {};
    const int64_t start = FPos;
    int64_t i = start;
    int64_t hitLen = 0;
    for (; i <= FLength; ++i) {
      if (IsBlankOrControl(FData[static_cast<size_t>(i - 1)])) {
        hitLen = 1;
        break;
      }
      if (matchAt(i, FSepaText)) {
        hitLen = static_cast<int64_t>(FSepaText.size());
        break;
      }
    }
    std::string token;
    if (hitLen == 0) {
      token = TrimBlanks(std::string_view(FData).substr(static_cast<size_t>(start - 1)));
      FPos = FLength + 1;
      return token;
    }
    token = TrimBlanks(std::string_view(FData).substr(static_cast<size_t>(start - 1),
                                                   static_cast<size_t>(i - start)));
    FPos = i + hitLen;
    if (FPos <= FLength) {
      const char next = FData[static_cast<size_t>(FPos - 1)];
      if (next == '-')
        FPos = i;  // back onto the separator
      else if (next == ',')
        ++FPos;
    }
    if (!token.empty() || FPos > FLength || FPos == start) return token;
  }
}

void TlwToken::GotoCar(char32_t Value) {
  const std::string text = Utf8Of(Value);
  while (FPos <= FLength && !matchAt(FPos, text)) ++FPos;
}

void TlwToken::SkeepCar(char32_t Value) {
  const std::string text = Utf8Of(Value);
  while (FPos <= FLength && matchAt(FPos, text)) FPos += static_cast<int64_t>(text.size());
}

char32_t TlwToken::PrevCar() const {
  if (FPos <= 1 || FLength == 0) return 0;
  const size_t end = static_cast<size_t>(std::min(FPos - 1, FLength));
  // Back to the first byte of the character that ends at `end`.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 &&
         (static_cast<unsigned char>(FData[start]) & 0xC0) == 0x80)
    --start;
  size_t pos = start;
  const std::string_view piece = std::string_view(FData).substr(0, end);
  const char32_t c = DecodeUtf8At(piece, pos);
  return pos == end ? c : static_cast<unsigned char>(FData[end - 1]);
}

// =============================================================================================
// TlwTextReader
//
// The buffer holds a window of the stream's bytes. ReadLn cuts lines at control bytes in that
// window; when a line runs to the end of the window, the next chunk is appended behind it (the
// consumed bytes before the line are dropped first), so a line is scanned once whatever its
// length. After each line the control bytes that follow are skipped, across chunks, so getEOF
// answers exactly whether a line is left.

namespace {
constexpr int32_t kMinBuffetSize = 4;
}  // namespace

TlwTextReader::TlwTextReader() = default;

TlwTextReader::~TlwTextReader() { CloseFile(); }

void TlwTextReader::setBuffetSize(int32_t Value) {
  FBuffetSize = std::max(Value, kMinBuffetSize);
}

bool TlwTextReader::OpenFile(const std::string& sfilename) {
  std::error_code ec;
  if (sfilename.empty() || !std::filesystem::is_regular_file(sfilename, ec)) return false;
  std::unique_ptr<TStream> stream;
  try {
    stream = std::make_unique<TFileStream>(sfilename, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    return false;
  }
  CloseFile();
  FOwnedStream = std::move(stream);
  FileStream = FOwnedStream.get();
  FFileName = sfilename;
  return restart();
}

bool TlwTextReader::OpenStream(TStream* sstream) {
  if (sstream == nullptr) return false;
  CloseFile();
  FileStream = sstream;
  return restart();
}

bool TlwTextReader::OpenStreamAt(TStream* sstream, int64_t From, bool Utf8Bom) {
  if (!OpenStream(sstream) || From <= 0) return isOpen();
  FOffsetFile = From;
  iReaded = From;
  FBuffetLen = 0;
  FCursor = 0;
  FUtf8Bom = Utf8Bom;
  FAtEnd = From >= FileLength;
  fillBuffet(0);
  return true;
}

void TlwTextReader::CloseFile() {
  FileStream = nullptr;
  FOwnedStream.reset();
  FFileName.clear();
  FOffsetFile = 0;
  FileLength = 0;
  iReaded = 0;
  FBuffetLen = 0;
  FCursor = 0;
  FbuffetReadSize = 0;
  FAtEnd = true;
  FUtf8Bom = false;
  // A buffer grown for a long line is given back.
  std::vector<uint8_t>().swap(FBytesBuffet);
}

void TlwTextReader::Reset() { restart(); }

// Reads from offset 0 again; the result is whether the first chunk held any byte.
bool TlwTextReader::restart() {
  FOffsetFile = 0;
  iReaded = 0;
  FBuffetLen = 0;
  FCursor = 0;
  FbuffetReadSize = 0;
  FUtf8Bom = false;
  FAtEnd = true;
  if (FileStream == nullptr) return false;
  try {
    FileLength = FileStream->Size();
  } catch (const std::exception&) {
    FileLength = -1;
  }
  if (FileLength <= 0) {
    FileLength = 0;
    return false;
  }
  FAtEnd = false;
  if (!fillBuffet(0)) return false;
  static constexpr uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};
  if (FBuffetLen >= 3 && std::memcmp(FBytesBuffet.data(), kBom, 3) == 0) {
    FUtf8Bom = true;
    FCursor = 3;
  }
  skipControls();
  return true;
}

bool TlwTextReader::getEOF() const noexcept { return FCursor >= FBuffetLen && FAtEnd; }

// Drops the bytes before KeepFrom (indexes shift down by KeepFrom) and appends the next chunk of
// the stream. False, with FAtEnd set, when nothing more could be read.
bool TlwTextReader::fillBuffet(size_t KeepFrom) {
  if (FAtEnd || FileStream == nullptr) return false;
  if (iReaded >= FileLength) {
    FAtEnd = true;
    return false;
  }
  if (KeepFrom > 0) {
    const size_t kept = FBuffetLen - KeepFrom;
    if (kept > 0) std::memmove(FBytesBuffet.data(), FBytesBuffet.data() + KeepFrom, kept);
    FBuffetLen = kept;
    FCursor = FCursor >= KeepFrom ? FCursor - KeepFrom : 0;
    FOffsetFile += static_cast<int64_t>(KeepFrom);
  }
  const auto want =
      static_cast<size_t>(std::min<int64_t>(FBuffetSize, FileLength - iReaded));
  try {
    const size_t need = FBuffetLen + want;
    if (FBytesBuffet.size() < need) {
      FBytesBuffet.resize(std::max(need, FBytesBuffet.size() * 2));
    } else if (FBytesBuffet.size() > 4 * static_cast<size_t>(FBuffetSize) &&
               need <= static_cast<size_t>(FBuffetSize)) {
      // Back to one chunk after a long line.
      FBytesBuffet.resize(2 * static_cast<size_t>(FBuffetSize));
      FBytesBuffet.shrink_to_fit();
    }
    int64_t got = -1;
    if (FileStream->Seek(iReaded, soFromBeginning) == iReaded)
      got = FileStream->Read(FBytesBuffet.data() + FBuffetLen, static_cast<int64_t>(want));
    if (got < 0 || got > static_cast<int64_t>(want)) {
      FbuffetReadSize = 0;
      FAtEnd = true;
      return false;
    }
    FbuffetReadSize = static_cast<int32_t>(got);
    FBuffetLen += static_cast<size_t>(got);
    iReaded += got;
    // A short read marks the end.
    if (got < static_cast<int64_t>(want) || iReaded >= FileLength) FAtEnd = true;
    return got > 0;
  } catch (const std::exception&) {
    FbuffetReadSize = 0;
    FAtEnd = true;
    return false;
  }
}

void TlwTextReader::skipControls() {
  for (;;) {
    while (FCursor < FBuffetLen && FBytesBuffet[FCursor] < 32) ++FCursor;
    if (FCursor < FBuffetLen) return;
    if (!fillBuffet(FCursor)) return;
  }
}

void TlwTextReader::decodeLine(size_t Start, size_t End, std::string& Out) const {
  const std::string_view bytes(reinterpret_cast<const char*>(FBytesBuffet.data()) + Start,
                               End - Start);
  if (IsValidUtf8(bytes)) {
    Out.assign(bytes);
    return;
  }
  if (!FUtf8Bom) {
    Out = Cp1252ToUtf8(bytes);
    return;
  }
  Out.clear();
  Out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) AppendUtf8(Out, DecodeUtf8At(bytes, pos));
}

// The text from the cursor up to (not including) the first byte that Ends accepts, or to the end
// of the stream; the buffer grows by chunks while the line runs on. The cursor is left on that
// byte. The text goes into Out (its room kept).
template <typename F>
void TlwTextReader::readUntil(F&& Ends, std::string& Out) {
  size_t start = FCursor;
  size_t scan = FCursor;
  size_t end;
  for (;;) {
    const uint8_t* base = FBytesBuffet.data();
    const uint8_t* p = base + scan;
    const uint8_t* stop = base + FBuffetLen;
    while (p < stop && !Ends(*p)) ++p;
    if (p < stop) {
      end = static_cast<size_t>(p - base);
      break;
    }
    // The line runs to the end of the buffer: append the next chunk behind it.
    FCursor = start;
    scan = FBuffetLen - start;
    if (!fillBuffet(start)) {
      start = FCursor;
      end = FBuffetLen;
      break;
    }
    start = 0;
  }
  decodeLine(start, end, Out);
  FCursor = end;
}

int64_t TlwTextReader::SkipLineBreaks() {
  for (;;) {
    while (FCursor < FBuffetLen && (FBytesBuffet[FCursor] == '\n' || FBytesBuffet[FCursor] == '\r')) ++FCursor;
    if (FCursor < FBuffetLen || !fillBuffet(FCursor)) return Position();
  }
}

std::string TlwTextReader::ReadLn() {
  if (FileStream == nullptr) return {};
  skipControls();
  std::string line;
  readUntil([](uint8_t c) { return c < 32; }, line);
  skipControls();
  return line;
}

std::string TlwTextReader::ReadRawLine(std::string& Break) {
  std::string line;
  ReadRawLine(line, Break);
  return line;
}

void TlwTextReader::ReadRawLine(std::string& Line, std::string& Break) {
  Break.clear();
  Line.clear();
  if (FileStream == nullptr) return;
  if (FCursor >= FBuffetLen) fillBuffet(FCursor);
  readUntil([](uint8_t c) { return c == '\n' || c == '\r'; }, Line);
  if (FCursor < FBuffetLen && FBytesBuffet[FCursor] == '\r') {
    Break.assign(1, '\r');
    if (++FCursor >= FBuffetLen) fillBuffet(FCursor);
  }
  if (FCursor < FBuffetLen && FBytesBuffet[FCursor] == '\n') {
    Break.push_back('\n');
    ++FCursor;
  }
  if (FCursor >= FBuffetLen) fillBuffet(FCursor);
}

void TlwTextReader::skipBuffered(size_t Bytes) {
  FCursor += Bytes;
  if (FCursor >= FBuffetLen) fillBuffet(FCursor);
}

std::string_view TlwTextReader::buffered() const noexcept {
  if (FileStream == nullptr || FCursor >= FBuffetLen) return {};
  return {reinterpret_cast<const char*>(FBytesBuffet.data()) + FCursor, FBuffetLen - FCursor};
}

bool TlwTextReader::skipInPlace(size_t Bytes) noexcept {
  if (Bytes >= FBuffetLen - FCursor) return false;
  FCursor += Bytes;
  return true;
}

// =============================================================================================
// TlwCSVReader

namespace {
// The room ReadFields keeps in its buffers between records.
constexpr size_t kKeptRoom = size_t{1} << 20;
}  // namespace

void TlwCSVReader::setDelimiter(char32_t Value) {
  FDelimiter = Value;
  FDelimiterText = Value == 0 ? std::string() : Utf8Of(Value);
}

int32_t TlwCSVReader::ReadFields(TStringList* AFields) {
  if (AFields == nullptr || !isOpen()) return 0;
  ReadFields(FRecord);
  for (const std::string& field : FRecord) AFields->Add(field);
  return AFields->Count();
}

namespace {

// Each byte of W that is zero marked by its high bit (exactly: no borrow runs between bytes).
constexpr uint64_t zeroBytes(uint64_t W) noexcept {
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((W & kLows) + kLows) | W | kLows);
}

// The next line of Text (a buffer's bytes from its cursor) split at the one-byte delimiter D into
// Fields, as views of Text, in one pass eight bytes at a time: the bytes of the line taken (with
// its line break), or 0 (Fields then undefined) when the line is not one that ReadFields splits in
// place: empty, not ended inside Text (a CR as its last byte may be followed by LF), holding a
// double quote, or not valid UTF-8.
size_t splitPlainLine(std::string_view Text, char D, std::vector<std::string_view>& Fields) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  Fields.clear();
  const char* const from = Text.data();
  const char* const stop = from + Text.size();
  const char* p = from;
  const char* field = from;
  const char* end = nullptr;  // the line's break
  uint64_t bytes = 0;         // the line's bytes or-ed: no high bit, no byte beyond ASCII
#if defined(__SSE2__)
  // Sixteen bytes at a time while they are in Text, each kind of byte marked by a compare; the
  // rest of the line as below.
  {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), quote = _mm_set1_epi8('"');
    const __m128i delimiter = _mm_set1_epi8(D);
    unsigned highs = 0;
    for (; stop - p >= 16; p += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, lf), _mm_cmpeq_epi8(w, cr))));
      // The bytes of the line in this word: those before its first break.
      const unsigned line = breaks == 0 ? 0xFFFFu : (breaks & (0u - breaks)) - 1;
      if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, quote))) & line) != 0) return 0;
      highs |= static_cast<unsigned>(_mm_movemask_epi8(w)) & line;
      for (unsigned at = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, delimiter))) & line; at != 0;
           at &= at - 1) {
        const char* const hit = p + std::countr_zero(at);
        Fields.emplace_back(field, static_cast<size_t>(hit - field));
        field = hit + 1;
      }
      if (breaks != 0) {
        end = p + std::countr_zero(breaks);
        break;
      }
    }
    if (highs != 0) bytes = kHighs;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; end == nullptr && stop - p >= 8; p += 8) {
      uint64_t w = 0;
      std::memcpy(&w, p, 8);
      const uint64_t breaks = zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
      // The bytes of the line in this word: those before its first break (the lowest marked).
      const uint64_t line = breaks == 0 ? ~uint64_t{0} : ((breaks & (~breaks + 1)) >> 7) - 1;
      if ((zeroBytes(w ^ (kOnes * '"')) & line) != 0) return 0;
      bytes |= w & line;
      for (uint64_t at = zeroBytes(w ^ (kOnes * static_cast<unsigned char>(D))) & line; at != 0; at &= at - 1) {
        const char* const hit = p + (std::countr_zero(at) >> 3);
        Fields.emplace_back(field, static_cast<size_t>(hit - field));
        field = hit + 1;
      }
      if (breaks != 0) {
        end = p + (std::countr_zero(breaks) >> 3);
        break;
      }
    }
  }
  for (; end == nullptr && p < stop; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r') {
      end = p;
    } else if (c == '"') {
      return 0;
    } else {
      bytes |= static_cast<unsigned char>(c);
      if (c == D) {
        Fields.emplace_back(field, static_cast<size_t>(p - field));
        field = p + 1;
      }
    }
  }
  if (end == nullptr || end == from || (*end == '\r' && end + 1 == stop)) return 0;
  if ((bytes & kHighs) != 0 && !IsValidUtf8(std::string_view(from, static_cast<size_t>(end - from)))) return 0;
  Fields.emplace_back(field, static_cast<size_t>(end - field));
  size_t taken = static_cast<size_t>(end - from) + 1;
  if (*end == '\r' && from[taken] == '\n') ++taken;
  return taken;
}

}  // namespace

int32_t TlwCSVReader::ReadFieldViews(std::vector<std::string_view>& Fields) {
  FUnterminated = false;
  if (FDelimiterText.size() == 1) {
    // A line split in place, when the next line starts in the buffer too.
    const size_t taken = splitPlainLine(buffered(), FDelimiterText.front(), Fields);
    if (taken > 0 && skipInPlace(taken)) return static_cast<int32_t>(Fields.size());
  }
  ReadFields(FRecord);
  Fields.assign(FRecord.begin(), FRecord.end());
  return static_cast<int32_t>(Fields.size());
}

int32_t TlwCSVReader::ReadFields(std::vector<std::string>& Fields) {
  FUnterminated = false;
  for (std::string& f : Fields)
    if (f.capacity() > kKeptRoom) std::string().swap(f);
  if (FDelimiterText.size() == 1) {
    // A line without a double quote, split in place: its fields are its text split at the
    // delimiter, copied straight from the buffer (what the reading below makes of it).
    if (const size_t taken = splitPlainLine(buffered(), FDelimiterText.front(), FViews); taken > 0) {
      Fields.resize(FViews.size());
      for (size_t k = 0; k < FViews.size(); ++k) {
        Fields[k].clear();
        Fields[k].append(FViews[k]);
      }
      skipBuffered(taken);
      return static_cast<int32_t>(Fields.size());
    }
  }
  // The line buffers are the reader's, so that their room serves record after record.
  std::string& brk = FBreak;
  std::string& line = FLine;
  do {
    if (!isOpen() || getEOF()) {
      Fields.clear();
      return 0;
    }
    ReadRawLine(line, brk);
  } while (line.empty());
  const std::string_view delim(FDelimiterText);
  // The delimiter's first byte: most bytes are told apart from it without a comparison of texts.
  const char first = delim.empty() ? '\0' : delim.front();

  // The next field, written over a string of an earlier record where there is one.
  size_t count = 0;
  const auto nextField = [&]() -> std::string& {
    if (count == Fields.size()) Fields.emplace_back();
    std::string& f = Fields[count++];
    f.clear();
    return f;
  };
  enum { stFieldStart, stUnquoted, stQuoted, stAfterQuote } state = stFieldStart;
  std::string* field = &nextField();
  for (;;) {
    const std::string_view s(line);
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
      const char c = s[i];
      const bool d = !delim.empty() && c == first && (delim.size() == 1 || s.substr(i, delim.size()) == delim);
      const size_t len = d ? delim.size() : 1;
      switch (state) {
        case stFieldStart:
          if (d) {
            field = &nextField();
          } else if (c == '"') {
            state = stQuoted;
          } else {
            field->push_back(c);
            state = stUnquoted;
          }
          break;
        case stUnquoted:
          if (d) {
            field = &nextField();
            state = stFieldStart;
          } else {
            // The run up to the next delimiter (or the line's end) at once.
            size_t next = delim.empty() ? std::string_view::npos : s.find(delim, i + 1);
            if (next == std::string_view::npos) next = n;
            field->append(s.substr(i, next - i));
            i = next;
            continue;
          }
          break;
        case stQuoted:
          if (!d && c == '"') state = stAfterQuote;
          else field->append(s.substr(i, len));
          break;
        case stAfterQuote:
          if (d) {
            field = &nextField();
            state = stFieldStart;
          } else if (c == '"') {
            field->push_back('"');  // a doubled quote, or a quote after dropped text
            state = stQuoted;
          }
          break;
      }
      i += len;
    }
    if (state != stQuoted) break;
    if (getEOF()) {
      FUnterminated = true;
      break;
    }
    // A quoted field goes on over the line break.
    field->append(brk);
    ReadRawLine(line, brk);
  }
  Fields.resize(count);
  // A record of very long lines leaves no lasting room behind (nor, at the next record, of very
  // long fields).
  if (line.capacity() > kKeptRoom) std::string().swap(line);
  return static_cast<int32_t>(count);
}

// =============================================================================================
// Text helpers

std::string ExtractDomain(const std::string& Text) {
  std::error_code ec;
  if (!Text.empty() && std::filesystem::is_regular_file(Text, ec)) {
    std::string_view name(Text);
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
  }
  const std::string_view t = TrimBlanksView(Text);
  if (t.empty()) return {};
  std::string s(t);
  s.push_back('/');
  const size_t scheme = s.find("://");
  if (scheme != std::string::npos) s.erase(0, scheme + 3);
  return s.substr(0, s.find('/'));
}

std::string ExtractQuote(std::string_view Text) {
  std::string_view t = TrimBlanksView(Text);
  if (!t.empty() && t.front() == '"' && t.back() == '"') {
    if (t.size() < 2) return {};
    t = t.substr(1, t.size() - 2);
  }
  return std::string(t);
}

// =============================================================================================
// TJsonArgumentList

namespace {
constexpr int kJsonArgumentMaxDepth = 128;

bool isSkippedItem(std::string_view s) { return s.empty() || s == ","; }
}  // namespace

TJsonArgumentList::TJsonArgumentList() : TStringList(true) {}

TJsonArgumentList::~TJsonArgumentList() { Clear(); }

void TJsonArgumentList::setArgument(std::string_view Value) {
  Clear();
  parse(Value, 0);
}

void TJsonArgumentList::parse(std::string_view S, int Depth) {
  const size_t n = S.size();
  size_t start = 0;  // the start mark
  size_t i = 0;
  auto addChild = [&](std::string_view inner, std::string_view whole) {
    if (Depth + 1 >= kJsonArgumentMaxDepth) {
      Add(std::string(whole));
      return;
    }
    auto child = std::make_unique<TJsonArgumentList>();
    child->parse(inner, Depth + 1);
    AddObject("[]", child.release());
  };
  while (i < n) {
    const char c = S[i];
    if (c == '"') {
      const size_t close = [&] {
        for (size_t j = i + 1; j < n; ++j) {
          if (S[j] == '\\')
            ++j;
          else if (S[j] == '"' || S[j] == '\r')
            return j;
        }
        return std::string_view::npos;
      }();
      if (close == std::string_view::npos) break;  // unterminated: the walk ends
      Add(std::string(S.substr(i + 1, close - i - 1)));
      start = i = close + 1;
    } else if (c == ',') {
      if (i > start) {
        const std::string_view item = S.substr(start, i - start);
        if (!isSkippedItem(item)) Add(std::string(item));
      }
      start = i = i + 1;
    } else if (c == '[') {
      const size_t close = matchingBracket(S, i, '[', ']');
      if (close == std::string_view::npos) {
        // Not closed: the tail, up to its last closing bracket, becomes the last child.
        const size_t last = S.rfind(']');
        const size_t stop = (last != std::string_view::npos && last > i) ? last : n;
        addChild(S.substr(i + 1, stop - i - 1), S.substr(i));
        return;
      }
      addChild(S.substr(i + 1, close - i - 1), S.substr(i, close - i + 1));
      start = i = close + 2;  // over the expected comma
    } else {
      ++i;
    }
  }
  if (start < n) {
    const std::string_view rest = TrimBlanksView(S.substr(start));
    if (!isSkippedItem(rest)) Add(std::string(rest));
  }
}

std::string TJsonArgumentList::Argument() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (const auto* child = dynamic_cast<const TJsonArgumentList*>(Objects(i))) {
      out += ",[";
      out += child->Argument();
      out += ']';
      continue;
    }
    if (i > 0) out += ',';
    const std::string& item = Get(i);
    if (item.empty() || item.front() == '[') {
      out += item;
    } else {
      out += '"';
      out += item;
      out += '"';
    }
  }
  return out;
}

// =============================================================================================
// GetJSONParam, GetJSONTableau

namespace {

// An array value as lines, as ArrayToLines reads it: the brackets dropped, one line per item.
std::string arrayToLines(std::string_view value, bool splitStrings) {
  const std::string s = replaceAll(value, "\r\n", "");
  size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  if (first < s.size() && (s[first] == '[' || s[first] == '{')) {
    // A line break after each closing bracket that closes nothing within the value.
    std::string out;
    out.reserve(s.size());
    int64_t depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        const size_t close = stringEnd(s, i + 1);
        const size_t stop = close == std::string::npos ? s.size() - 1 : close;
        out.append(s, i, stop - i + 1);
        i = stop;
        continue;
      }
      out.push_back(c);
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0)
          out += "\r\n";
        else
          --depth;
      }
    }
    return out;
  }
  if (splitStrings) return replaceAll(s, "\",\"", "\r\n");
  return s;
}

}  // namespace

std::string GetJSONParam(std::string_view Json, std::string_view Key, int32_t& EndPos,
                         int32_t StartPos, bool ArrayToLines, bool SplitStrings) {
  if (Key.empty()) return {};
  // Positions are 32-bit: a text beyond that is not searched past it.
  if (Json.size() >= static_cast<size_t>(INT32_MAX)) Json = Json.substr(0, INT32_MAX - 1);
  const size_t n = Json.size();
  const auto pastEnd = static_cast<int32_t>(n + 1);

  std::string quoted;
  if (Key.front() != '"') {
    quoted.reserve(Key.size() + 2);
    quoted.push_back('"');
    quoted.append(Key);
    quoted.push_back('"');
    Key = quoted;
  }
  const size_t from = StartPos < 1 ? 0 : static_cast<size_t>(StartPos - 1);
  if (from >= n) return {};
  const size_t key = Json.find(Key, from);
  if (key == std::string_view::npos) return {};
  const size_t colon = Json.find(':', key + Key.size());
  if (colon == std::string_view::npos) return {};
  size_t v = colon + 1;
  while (v < n && Json[v] == ' ') ++v;
  if (v >= n) {
    EndPos = pastEnd;
    return {};
  }

  const char c = Json[v];
  if (c == '"') {
    const size_t close = stringEnd(Json, v + 1);
    if (close == std::string_view::npos) {
      EndPos = pastEnd;
      return {};
    }
    EndPos = static_cast<int32_t>(close + 1);
    return std::string(Json.substr(v + 1, close - v - 1));
  }
  if (c == '[' || c == '{') {
    const size_t close = matchingBracket(Json, v, c, c == '[' ? ']' : '}');
    if (close == std::string_view::npos) {
      EndPos = pastEnd;
      return {};
    }
    EndPos = static_cast<int32_t>(close + 1);
    const std::string_view inner = Json.substr(v + 1, close - v - 1);
    if (ArrayToLines && c == '[') return arrayToLines(inner, SplitStrings);
    return std::string(inner);
  }
  size_t stop = Json.find_first_of(",}]", v);
  if (stop == std::string_view::npos) stop = n;
  EndPos = static_cast<int32_t>(stop + 1);
  return std::string(Json.substr(v, stop - v));
}

int32_t GetJSONTableau(std::string_view Text, TStringList* List, char Open, char Close) {
  if (Text.empty() || List == nullptr) return 0;
  List->Clear();
  const size_t n = Text.size();
  // After a row's closing bracket the walk goes on after the next opening one.
  auto nextRow = [&](size_t from) {
    const size_t open = Text.find(Open, from);
    return open == std::string_view::npos ? n : open + 1;
  };
  size_t i = 0;
  while (i < n) {
    const char c = Text[i];
    if (IsBlankOrControl(c)) {
      ++i;
      continue;
    }
    if (c == Open) {
      if (List->Count() > 0) List->Add("\t");
      ++i;
      continue;
    }
    if (c == Close) {  // an empty row
      List->Add("\t");
      i = nextRow(i + 1);
      continue;
    }
    if (c == '"') {
      const size_t close = stringEnd(Text, i + 1);
      const size_t stop = close == std::string_view::npos ? n : close;
      List->Add(std::string(Text.substr(i + 1, stop - i - 1)));
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      size_t stop = i;
      while (stop < n && Text[stop] != ',' && Text[stop] != Close) ++stop;
      List->Add(TrimBlanks(Text.substr(i, stop - i)));
      i = stop;
    }
    while (i < n && IsBlankOrControl(Text[i])) ++i;
    if (i < n && Text[i] == Close) {
      List->Add("\t");
      i = nextRow(i + 1);
    } else if (i < n && Text[i] == ',') {
      ++i;
    }
  }
  return List->Count();
}

// =============================================================================================
// TlwUTFJson

namespace {

// Reads the members of a UTF-grid answer from the JSON scanner's events. A list is kept only
// when its member was scanned to its end (the scanner closes a member only then).
class TUTFGridScanner : public TSAJ {
public:
  explicit TUTFGridScanner(std::string_view Text) : FText(Text) {}

  bool GridRead = false;
  std::vector<std::string> Grid, Keys;
  std::vector<std::pair<std::string, std::vector<TlwUTFJson::TField>>> Data;

protected:
  void StartElement(const std::string& Name) override {
    FStack.push_back({UTF8Escape(Name), Position()});
    if (FStack.size() == 2 && FStack[0].Name == "data") FEntry = {FStack[1].Name, {}};
  }
  void SetElementValue(const std::string& Value) override {
    // Items of the top-level arrays: frames {member, ""}.
    if (FStack.size() != 2 || !FStack[1].Name.empty()) return;
    const bool quoted = Position() > 0 && FText[Position() - 1] == '"';
    std::string item = quoted ? UTF8Escape(Value) : Value;
    if (FStack[0].Name == "grid")
      FGridItems.push_back(std::move(item));
    else if (FStack[0].Name == "keys")
      FKeyItems.push_back(std::move(item));
  }
  void EndElement() override {
    if (FStack.empty()) return;
    const TFrame frame = std::move(FStack.back());
    FStack.pop_back();
    const size_t depth = FStack.size();
    if (depth == 0) {  // a top-level member scanned to its end
      if (frame.Name == "grid") {
        Grid = std::move(FGridItems);
        GridRead = true;
      } else if (frame.Name == "keys") {
        Keys = std::move(FKeyItems);
      } else if (frame.Name == "data") {
        Data = std::move(FDataItems);
      }
      FGridItems.clear();
      FKeyItems.clear();
      FDataItems.clear();
    } else if (FStack[0].Name == "data" && depth == 1) {
      FDataItems.push_back(std::move(FEntry));
      FEntry = {};
    } else if (FStack[0].Name == "data" && depth == 2) {
      FEntry.second.push_back({frame.Name, valueText(frame.Start, Position())});
    }
  }

private:
  struct TFrame {
    std::string Name;
    size_t Start;  // just after the member's key
  };
  // The value between a key (ending at From) and To: a string decoded, anything else as written.
  std::string valueText(size_t From, size_t To) const {
    std::string_view v = FText.substr(From, To - From);
    size_t b = 0;
    while (b < v.size() && (IsBlankOrControl(v[b]) || v[b] == ':')) ++b;
    v = TrimBlanksView(v.substr(b));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return UTF8Escape(v.substr(1, v.size() - 2));
    return std::string(v);
  }

  std::string_view FText;
  std::vector<TFrame> FStack;
  std::vector<std::string> FGridItems, FKeyItems;
  std::vector<std::pair<std::string, std::vector<TlwUTFJson::TField>>> FDataItems;
  std::pair<std::string, std::vector<TlwUTFJson::TField>> FEntry;
};

}  // namespace

TlwUTFJson::TlwUTFJson(std::string_view valueJson)
    : FGrid(std::make_unique<TStringList>()),
      FKey(std::make_unique<TStringList>()),
      FData(std::make_unique<TStringList>()) {
  setJSon(valueJson);
}

void TlwUTFJson::setJSon(std::string_view Value) {
  if (Value == FJson) return;
  FJson.assign(Value);
  FGrid->Clear();
  FKey->Clear();
  FData->Clear();
  FRows.clear();
  FFields.clear();
  FError.clear();
  if (FJson.empty()) return;
  if (!IsValidUtf8(FJson)) {
    FError = "the grid answer is not valid UTF-8";
    return;
  }
  // A call wrapped around the object ("grid({...});") is left out.
  const size_t open = FJson.find('{');
  if (open == std::string::npos) {
    FError = "the grid answer holds no JSON object";
    return;
  }
  TUTFGridScanner scan(std::string_view(FJson).substr(open));
  try {
    scan.ParseJSON(std::string_view(FJson).substr(open));
  } catch (const std::exception& e) {  // nesting beyond the scanner's limit
    FError = e.what();
    return;
  }
  if (!scan.GridRead) {
    FError = "the grid answer has no whole \"grid\" array";
    return;
  }
  for (const std::string& row : scan.Grid) {
    FGrid->Add(row);
    FRows.push_back(ToCodePoints(row));
  }
  for (const std::string& key : scan.Keys) FKey->Add(key);
  for (auto& entry : scan.Data) {
    std::string line = entry.first + ":";
    for (size_t i = 0; i < entry.second.size(); ++i)
      line += (i ? "," : "") + entry.second[i].Name + ":" + entry.second[i].Value;
    FData->Add(line);
  }
  FFields = std::move(scan.Data);
}

int32_t TlwUTFJson::DecodeId(char32_t Code) noexcept {
  int64_t c = Code;
  if (c >= 93) --c;
  if (c >= 35) --c;
  return static_cast<int32_t>(c - 32);
}

int32_t TlwUTFJson::KeyIndexAt(int32_t Row, int32_t Col) const {
  if (Row < 0 || Col < 0 || Row >= RowCount()) return -1;
  const std::u32string& row = FRows[static_cast<size_t>(Row)];
  if (static_cast<size_t>(Col) >= row.size()) return -1;
  const int32_t id = DecodeId(row[static_cast<size_t>(Col)]);
  return id >= 0 && id < FKey->Count() ? id : -1;
}

std::string TlwUTFJson::KeyAt(int32_t Row, int32_t Col) const {
  const int32_t id = KeyIndexAt(Row, Col);
  return id < 0 ? std::string() : (*FKey)[id];
}

const std::vector<TlwUTFJson::TField>* TlwUTFJson::Fields(const std::string& Key) const {
  for (const auto& entry : FFields)
    if (entry.first == Key) return &entry.second;
  return nullptr;
}

}  // namespace orvane
