#include "groups/ulwGeoJSONGeometryParser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_decimals.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "platform/lwThreads_budget.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "shapes/ulwNativeShape_slab.h"

namespace orvane {

namespace {

// Collections nested deeper than this (a feature collection in an array in a geometry
// collection ...) are stepped over with a message.
constexpr int32_t kMaxDepth = 64;
constexpr double kMaxPointLatitude = 85.05112878;

// The text stops being JSON at Offset.
struct TSyntaxError {
  const char* What;
  const char* At;
};

bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool isWordChar(char c) { return isNumberChar(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first quote or backslash from P on (before End), else End; eight bytes at a time.
const char* quoteOrBackslash(const char* P, const char* End) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    while (End - P >= 8) {
      uint64_t w;
      std::memcpy(&w, P, 8);
      const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      // The lowest byte marked is the first that equals one of them.
      const uint64_t hit = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHigh;
      if (hit != 0) return P + (std::countr_zero(hit) >> 3);
      P += 8;
    }
  }
  while (P < End && *P != '"' && *P != '\\') ++P;
  return P;
}

// Every "name:" (letter case ignored) written "name_".
void nameColons(std::string& Key) {
  for (size_t i = 0; i + 5 <= Key.size(); ++i)
    if (Key[i + 4] == ':' && AsciiSameText(std::string_view(Key).substr(i, 4), "name")) Key[i + 4] = '_';
}

// The characters escaped in the property bag's keys and values.
struct TEscapes {
  std::string_view Chars;
  bool Has[256] = {};
  constexpr explicit TEscapes(std::string_view C) : Chars(C) {
    for (char c : C) Has[static_cast<unsigned char>(c)] = true;
  }
};
constexpr TEscapes kKeyEscapes(",:\r\n");
constexpr TEscapes kValueEscapes("#,:\r\n");

// S appended to Out as AppendEncodeCar escapes it; text without those characters as it is.
void appendField(std::string& Out, const TEscapes& Escapes, std::string_view S) {
  for (const char c : S)
    if (Escapes.Has[static_cast<unsigned char>(c)]) {
      AppendEncodeCar(Out, Escapes.Chars, S);
      return;
    }
  Out.append(S);
}

// Whether First..Last holds the text "crs" with its quotes. The letter c is rare in GeoJSON
// beside the quote that memmem would look for, so memchr finds the candidates quickly.
bool holdsCrsName(const char* First, const char* Last) {
  const char* p = First;
  while (Last - p >= 5) {
    const void* c = memchr(p + 1, 'c', static_cast<size_t>(Last - p - 4));
    if (c == nullptr) return false;
    p = static_cast<const char*>(c);
    if (p[-1] == '"' && p[1] == 'r' && p[2] == 's' && p[3] == '"') return true;
  }
  return false;
}

enum class TGeometry : uint8_t { None, Point, MultiPoint, LineString, MultiLineString, Polygon, MultiPolygon, Collection };

TGeometry geometryOf(std::string_view Type) {
  if (AsciiSameText(Type, "Point")) return TGeometry::Point;
  if (AsciiSameText(Type, "MultiPoint")) return TGeometry::MultiPoint;
  if (AsciiSameText(Type, "LineString")) return TGeometry::LineString;
  if (AsciiSameText(Type, "MultiLineString")) return TGeometry::MultiLineString;
  if (AsciiSameText(Type, "Polygon")) return TGeometry::Polygon;
  if (AsciiSameText(Type, "MultiPolygon")) return TGeometry::MultiPolygon;
  if (AsciiSameText(Type, "GeometryCollection")) return TGeometry::Collection;
  return TGeometry::None;
}

// Room for Size bytes that a read writes once. From 4 MiB on it is asked for in whole huge pages
// (2 MiB, an advice only: without them the memory still serves), so that the first touch of a
// text of hundreds of megabytes costs the system one fault per 2 MiB rather than per 4 KiB.
struct TFreeTextBytes {
  void operator()(char* P) const noexcept { std::free(P); }
};
using TBytes = std::unique_ptr<char[], TFreeTextBytes>;

TBytes largeTextBytes(size_t Size) {
  constexpr size_t kHuge = size_t{2} << 20;
  void* room = nullptr;
  if (Size >= 2 * kHuge) {
    const size_t whole = (Size + kHuge - 1) & ~(kHuge - 1);
    room = std::aligned_alloc(kHuge, whole);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (room != nullptr) madvise(room, whole, MADV_HUGEPAGE);
#endif
  } else {
    room = std::malloc(std::max<size_t>(Size, 1));
  }
  if (room == nullptr) throw std::bad_alloc();
  return TBytes(static_cast<char*>(room));
}

#if defined(__unix__) || defined(__APPLE__)
// Reads up to Size bytes of the file at Offset into To; the count read (less at the file's end);
// Bad set on an error of the system.
size_t readAt(int File, char* To, size_t Size, off_t Offset, bool& Bad) {
  size_t done = 0;
  while (done < Size) {
    const ssize_t r = pread(File, To + done, Size - done, Offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      Bad = true;
      break;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// A file of this size on is read in two halves side by side, one on a thread of its own: the
// read's copy, and the system's clearing of the new pages it writes, are most of the time a first
// load spends before its reading can start.
constexpr size_t kTwoReadsBytes = size_t{32} << 20;

// The file's first Size bytes read into To in two halves at once; the bytes read from the start
// (a file that shrank while it was read keeps what was there); false on an error of the system
// or when the file cannot be opened.
bool readInTwo(const std::string& Name, char* To, size_t Size, size_t& Read) {
  const int file = open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const TScopeExit closing([file] { close(file); });
  // The halves meet at a huge page's bound, so that each thread clears pages of its own.
  const size_t half = (Size / 2) & ~((size_t{2} << 20) - 1);
  bool bad = false, badTail = false;
  size_t tail = 0;
  std::thread other;
  try {
    other = std::thread([&] { tail = readAt(file, To + half, Size - half, static_cast<off_t>(half), badTail); });
  } catch (const std::system_error&) {
    Read = readAt(file, To, Size, 0, bad);
    return !bad;
  }
  const size_t head = readAt(file, To, half, 0, bad);
  other.join();
  Read = head < half ? head : half + tail;
  return !bad && (head < half || !badTail);
}
#endif

// The bytes of a file as UTF-8 text (Windows-1252 when they are not UTF-8), read in one piece at
// the file's size into memory that is not cleared first (the text of a large file is written
// once, by the read).
class TFileText {
public:
  // False when the file cannot be read.
  bool Read(const std::string& Name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Name, ec)) return false;
    const std::uintmax_t size = std::filesystem::file_size(Name, ec);
    if (ec) return false;
#if defined(__unix__) || defined(__APPLE__)
    if (size >= kTwoReadsBytes && HelperThreadBudget() > 1) {
      FBytes = largeTextBytes(static_cast<size_t>(size));
      size_t read = 0;
      if (!readInTwo(Name, FBytes.get(), static_cast<size_t>(size), read)) return false;
      FText = std::string_view(FBytes.get(), read);
      return converted();
    }
#endif
    std::ifstream in(Name, std::ios::binary);
    if (!in) return false;
    FBytes = largeTextBytes(static_cast<size_t>(size));
    in.read(FBytes.get(), static_cast<std::streamsize>(size));
    // A file that shrank while it was read keeps what was there.
    FText = std::string_view(FBytes.get(), static_cast<size_t>(in.gcount()));
    if (in.bad()) return false;
    return converted();
  }
  std::string_view Text() const noexcept { return FText; }

private:
  // The text as UTF-8 (true).
  bool converted() {
    if (!IsValidUtf8(FText)) {
      FConverted = BytesToUtf8Text(FText);
      FText = FConverted;
      FBytes.reset();
    }
    return true;
  }

  TBytes FBytes;
  std::string FConverted;
  std::string_view FText;
};

}  // namespace

// A reading position in the text. Every step raises TSyntaxError where the text is not JSON.
struct TGeoJSONGeometryParser::TCursor {
  const char* p;
  const char* end;

  void Blanks() {
    // Every blank is below "!": one comparison for the usual character that is none.
    while (p < end && static_cast<unsigned char>(*p) <= ' ' &&
           (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\x1E'))
      ++p;
  }
  char Peek() {
    Blanks();
    if (p >= end) throw TSyntaxError{"the text ends early", p};
    return *p;
  }
  // The string at the cursor, its escapes as written.
  std::string_view String() {
    if (Peek() != '"') throw TSyntaxError{"a string is expected", p};
    const char* s = ++p;
    for (;;) {
      p = quoteOrBackslash(p, end);
      if (p >= end) break;
      if (*p == '"') return std::string_view(s, static_cast<size_t>(p++ - s));
      p += 2;
    }
    p = end;
    throw TSyntaxError{"a string does not end", s - 1};
  }
  // Steps over one value of any nesting (no recursion); its text.
  std::string_view Skip() {
    const char* start = (Peek(), p);
    const char c = *p;
    if (c == '"') {
      String();
    } else if (c == '{' || c == '[') {
      std::string open;
      while (p < end) {
        const char d = *p;
        if (d == '"') {
          String();
          continue;
        }
        if (d == '{' || d == '[') {
          open.push_back(d == '{' ? '}' : ']');
        } else if (d == '}' || d == ']') {
          if (open.empty() || open.back() != d) throw TSyntaxError{"a bracket does not match", p};
          open.pop_back();
          if (open.empty()) {
            ++p;
            return std::string_view(start, static_cast<size_t>(p - start));
          }
        }
        ++p;
      }
      throw TSyntaxError{"an object or array does not end", start};
    } else {
      while (p < end && isWordChar(*p)) ++p;
      if (p == start) throw TSyntaxError{"a value is expected", p};
    }
    return std::string_view(start, static_cast<size_t>(p - start));
  }
  // After a member or element: true when another one follows, false at the closing bracket.
  bool Next(char Close) {
    const char c = Peek();
    ++p;
    if (c == ',') return true;
    if (c == Close) return false;
    --p;
    throw TSyntaxError{Close == '}' ? "a comma or } is expected" : "a comma or ] is expected", p};
  }
  // Enters an object (at "{"); false when it is empty (and stepped over).
  bool EnterObject() {
    ++p;
    if (Peek() == '}') {
      ++p;
      return false;
    }
    return true;
  }
  std::string_view Key() {
    std::string_view key = String();
    if (Peek() != ':') throw TSyntaxError{"a colon is expected", p};
    ++p;
    Blanks();
    return key;
  }
  bool EnterArray() {
    ++p;
    if (Peek() == ']') {
      ++p;
      return false;
    }
    return true;
  }
  bool IsNull() {
    if (Peek() != 'n') return false;
    Skip();
    return true;
  }
  // A number: 1 read, 0 a number that is no finite double, -1 (nothing consumed) no number.
  int Number(double& Value) {
    const char* s = (Peek(), p);
    if (const char* e = ReadShortDecimal(s, end, Value); e != nullptr && (e == end || !isWordChar(*e))) {
      p = e;
      return 1;
    }
    while (p < end && isNumberChar(*p)) ++p;
    if (p == s) return -1;
    if (p < end && isWordChar(*p)) throw TSyntaxError{"a number is not valid", s};
    const char* first = *s == '+' ? s + 1 : s;
    const auto r = std::from_chars(first, p, Value);
    if (r.ec != std::errc() || r.ptr != p) return 0;
    return std::isfinite(Value) ? 1 : 0;
  }
};

// The properties of the feature being read, and what the label rules make of them.
struct TGeoJSONGeometryParser::TFeature {
  std::string Bag;    // name:value lines, escaped for the property bag
  std::string Label;  // the label text
  bool IsLabel = false;
};

// What the reading of the text hands to the making of shapes, in text order: a geometry's
// start (with its feature's texts), a point, a line string or ring with its positions, the
// start and end of a polygon's rings, a change of coordinate system. Positions are the numbers
// as read: the making converts them, checks them and counts what it leaves out.
enum class TStepKind : uint8_t { Geometry, Point, Rings, RingsEnd, PathBegin, Position, PathEnd, Crs };

struct TGeoJSONGeometryParser::TStep {
  TStepKind Kind;
  uint8_t Count;  // Point, Position: the number of values, at most 3
  bool Valid;     // Point, Position: every value a finite number
  bool Flag;      // PathBegin: a polygon's ring; Crs: convertible
  bool Hole;      // PathBegin: a ring after the first of its polygon
  int32_t Index;  // Geometry: the feature in the batch; Crs: the code
  double V[3];    // Point, Position: the values
};

// Steps recorded together, with the feature texts their geometries refer to. Batches, and the
// making's state, lie on cache lines of their own: the reading and the making write them side by
// side at every step.
struct alignas(64) TGeoJSONGeometryParser::TBatch {
  std::vector<TStep> Steps;
  std::vector<TFeature> Features;  // the first FeatureCount are in use (the others keep their room)
  size_t FeatureCount = 0;
  void Clear() {
    Steps.clear();
    FeatureCount = 0;
  }
};

// Batches handed from the reading thread to the calling thread, which makes the shapes. At most
// kInFlight batches wait, so the steps never hold more than a few megabytes.
struct TGeoJSONGeometryParser::TPipe {
  static constexpr size_t kInFlight = 4;
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<std::unique_ptr<TBatch>> Full;
  std::vector<std::unique_ptr<TBatch>> Free;
  bool Done = false;      // the reading has handed its last batch
  bool Cancelled = false;  // the making stopped: the reading ends at its next hand-over
  std::exception_ptr Failure;  // what ended the reading, other than a syntax error
};

// Raised in the reading thread when the making stopped.
struct TReadingCancelled {};

// A position of a line or ring, in degrees, and its altitude: what a line takes in one call.
using TGeoJSONPosition = TLWVertex;

// The state of the making of shapes, kept from one batch to the next. A line's positions, and
// all the rings of a polygon, are gathered before their shapes are made: a line or polygon with
// a position that is none on the globe is left out whole.
struct alignas(64) TGeoJSONGeometryParser::TMaker {
  TFeature Feature;                    // the texts of the geometry being made
  int32_t ESPG = 4326;
  bool Convertible = true;
  bool Stopped = false;                // the reading stopped before this geometry
  int32_t Parts = 0;                   // lines and polygons made of this geometry
  bool InPath = false, PathPolygon = false;
  bool InRings = false;                // the rings of a polygon are being gathered
  bool Refused = false;                // the line or polygon being gathered has a position off the globe
  std::vector<std::vector<TGeoJSONPosition>> Rings;  // the line (first), or the polygon's rings
  size_t RingCount = 0;                // rings of Rings in use (the others keep their room)
};

namespace {
constexpr size_t kBatchSteps = 4096;
// Texts from this size on are read on a thread of their own while the calling thread makes the
// shapes; smaller ones are read and made on the calling thread.
constexpr size_t kPipelineBytes = size_t{4} << 20;
// Blocks of 2 MiB the reading thread touches ahead of the making (a batch's shapes take about
// half a megabyte).
constexpr size_t kPreparedBlocks = 8;
}  // namespace

TGeoJSONGeometryParser::TGeoJSONGeometryParser() {
  FAddresses.Add("address");
  FAddresses.Add("locality");
}

TGeoJSONGeometryParser::~TGeoJSONGeometryParser() = default;

void TGeoJSONGeometryParser::Message(std::string Text) { AddLoadMessage(FMessages, std::move(Text)); }

void TGeoJSONGeometryParser::Fail(std::string Text) {
  FComplete = false;
  Message(std::move(Text));
}

void TGeoJSONGeometryParser::ReadCrs(std::string_view Crs) {
  const size_t at = Crs.find("crs:EPSG::");
  if (at != std::string_view::npos) {
    const std::string_view rest = Crs.substr(at + 10);
    const std::string_view code = rest.substr(0, rest.find('"'));
    int32_t value = 0;
    const auto r = std::from_chars(code.data(), code.data() + code.size(), value);
    FESPG = (r.ec == std::errc() && r.ptr == code.data() + code.size() && value > 0) ? value : 4326;
  } else if (Crs.find("CRS84") != std::string_view::npos) {
    FESPG = 4326;
  } else if (Crs != "null") {
    Message("a crs that names no EPSG code is not understood: positions are read as EPSG:" +
            std::to_string(FESPG));
  }
  const TLWWorldInfo* world = FGroup != nullptr ? FGroup->World() : nullptr;
  FConvertible = FESPG == 4326 || FESPG == 3857 || FESPG == 900913 ||
                 (world != nullptr && (FESPG == 2154 || world->OnConversionESPGToLatLng));
  if (!FConvertible)
    Message("positions in EPSG:" + std::to_string(FESPG) + " cannot be converted to degrees and are left out");
  TStep& step = AddStep(static_cast<uint8_t>(TStepKind::Crs));
  step.Index = FESPG;
  step.Flag = FConvertible;
}

void TGeoJSONGeometryParser::ReadProperties(TCursor& c, TFeature& Feature) {
  Feature.Label.clear();
  Feature.IsLabel = false;
  std::string& bag = FProperties;
  bag.clear();
  if (c.Peek() != '{') {  // null, or no object: no properties
    c.Skip();
    Feature.Bag.clear();
    return;
  }
  // The members the label rules read, found in the bag (offset and length of the value).
  enum { kKind, kName, kHouseNumber, kRouteName, kPlacement, kRules };
  static constexpr std::string_view kRuleKeys[kRules] = {"kind", "name", "addr_housenumber", "route_name",
                                                         "label_placement"};
  size_t at[kRules] = {}, size[kRules] = {};
  bool found[kRules] = {};
  if (c.EnterObject()) do {
      // The key and value as written where they need no change, else in the work texts.
      std::string_view key = c.Key();
      if (key.find('\\') != std::string_view::npos) key = FKey = UTF8Escape(key);
      if (!key.empty() && key[0] == 'n' && key.find(':') != std::string_view::npos) {
        if (key.data() != FKey.data()) FKey.assign(key);
        nameColons(FKey);
        key = FKey;
      }
      std::string_view value;
      const char first = c.Peek();
      if (first == '"') {
        value = c.String();
        if (value.find('\\') != std::string_view::npos) value = FValue = UTF8Escape(value);
      } else {
        const std::string_view raw = c.Skip();
        if (first == '{' || first == '[') value = raw.substr(1, raw.size() - 2);
        else if (raw != "null") value = raw;
      }
      if (value.empty()) continue;
      if (!bag.empty()) bag.append("\r\n");
      appendField(bag, kKeyEscapes, key);
      bag.push_back(':');
      const size_t valueAt = bag.size();
      appendField(bag, kValueEscapes, value);
      for (int r = 0; r < kRules; ++r)
        if (key == kRuleKeys[r]) {
          at[r] = valueAt;
          size[r] = bag.size() - valueAt;
          found[r] = true;
          // The rules read the value as it was written, the bag holds it escaped.
          if (size[r] != value.size()) {
            FRuleValues[r].assign(value);
            size[r] = std::string::npos;
          }
        }
    } while (c.Next('}'));
  Feature.Bag.assign(bag);
  const auto rule = [&](int r) -> std::string_view {
    if (!found[r]) return {};
    return size[r] == std::string::npos ? std::string_view(FRuleValues[r]) : std::string_view(bag).substr(at[r], size[r]);
  };
  const std::string_view kind = rule(kKind);
  if (kind == "address") {
    Feature.Label.assign(rule(kHouseNumber));
    Feature.IsLabel = true;
  } else if (kind == "subway" || kind == "train") {
    Feature.Label.assign(rule(kRouteName));
  } else {
    Feature.Label.assign(rule(kName));
    Feature.IsLabel = !kind.empty() && FAddresses.IndexOf(kind) >= 0;
  }
  if (rule(kPlacement) == "true") Feature.IsLabel = true;
}

TGeoJSONGeometryParser::TStep& TGeoJSONGeometryParser::AddStep(uint8_t Kind) {
  if (!FBatch) FBatch = std::make_unique<TBatch>();
  if (FBatch->Steps.size() >= kBatchSteps) Flush();
  TStep& s = FBatch->Steps.emplace_back();
  s.Kind = static_cast<TStepKind>(Kind);
  s.Count = 0;
  s.Valid = false;
  s.Flag = s.Hole = false;
  s.Index = 0;
  return s;
}

void TGeoJSONGeometryParser::Flush() {
  if (!FBatch || FBatch->Steps.empty()) return;
  if (FPipe == nullptr) {
    Replay(*FBatch);
    FBatch->Clear();
    return;
  }
  TPipe& pipe = *FPipe;
  const auto room = [&] { return pipe.Full.size() < TPipe::kInFlight || pipe.Cancelled; };
  std::unique_lock lock(pipe.Lock);
  // While the making is behind, the reading touches the memory of the shapes to come (the
  // system clears new pages on this thread instead of on the making's), then waits.
  while (!room()) {
    lock.unlock();
    const bool prepared = TLWShapeSlab::PrepareBlock(kPreparedBlocks);
    lock.lock();
    if (!prepared) pipe.Changed.wait(lock, room);
  }
  if (pipe.Cancelled) throw TReadingCancelled{};
  pipe.Full.push_back(std::move(FBatch));
  if (!pipe.Free.empty()) {
    FBatch = std::move(pipe.Free.back());
    pipe.Free.pop_back();
  }
  lock.unlock();
  pipe.Changed.notify_all();
  if (!FBatch) FBatch = std::make_unique<TBatch>();
}

void TGeoJSONGeometryParser::ReadCoordinates(TCursor& C, std::string_view Type, const TFeature& Feature) {
  const TGeometry geometry = geometryOf(Type);
  if (C.IsNull()) return;
  if (geometry == TGeometry::None || geometry == TGeometry::Collection) {
    C.Skip();
    Message("coordinates of the type \"" + std::string(Type.substr(0, 40)) + "\" are left out");
    return;
  }
  bool misnested = false;
  {
    TStep& s = AddStep(static_cast<uint8_t>(TStepKind::Geometry));
    TBatch& batch = *FBatch;
    if (batch.Features.size() <= batch.FeatureCount) batch.Features.resize(batch.FeatureCount + 1);
    TFeature& copy = batch.Features[batch.FeatureCount];
    copy.Bag.assign(Feature.Bag);
    copy.Label.assign(Feature.Label);
    copy.IsLabel = Feature.IsLabel;
    s.Index = static_cast<int32_t>(batch.FeatureCount++);
  }
  // A position at the cursor ("[" numbers "]") as a step of the kind given; none for what is no
  // array.
  const auto position = [&](TStepKind Kind) {
    if (C.Peek() != '[') {
      misnested = true;
      C.Skip();
      return;
    }
    TStep& s = AddStep(static_cast<uint8_t>(Kind));
    s.V[0] = s.V[1] = 0;
    s.V[2] = kShapeNoAltitude;
    int count = 0;
    bool valid = true;
    if (C.EnterArray()) do {
        double x = 0;
        const int r = C.Number(x);
        if (r < 0) {
          C.Skip();
          valid = false;
        } else if (r == 0) {
          valid = false;
        } else if (count < 3) {
          s.V[count] = x;
        }
        if (count < 3) ++count;
      } while (C.Next(']'));
    s.Count = static_cast<uint8_t>(count);
    s.Valid = valid;
  };
  const auto point = [&] { position(TStepKind::Point); };
  // The positions of one line string or ring; Hole: a ring after the first of its polygon.
  const auto path = [&](bool Polygon, bool Hole) {
    if (C.Peek() != '[') {
      misnested = true;
      C.Skip();
      return;
    }
    TStep& begin = AddStep(static_cast<uint8_t>(TStepKind::PathBegin));
    begin.Flag = Polygon;
    begin.Hole = Hole;
    if (C.EnterArray()) do
        position(TStepKind::Position);
      while (C.Next(']'));
    AddStep(static_cast<uint8_t>(TStepKind::PathEnd));
  };
  // A list at the cursor, each element read by Each.
  const auto list = [&](const auto& Each) {
    if (C.Peek() != '[') {
      misnested = true;
      C.Skip();
      return;
    }
    if (C.EnterArray()) do {
        if (Stopping()) {
          C.Skip();
          continue;
        }
        Each();
      } while (C.Next(']'));
  };
  const auto polygonRings = [&] {
    AddStep(static_cast<uint8_t>(TStepKind::Rings));
    bool first = true;
    list([&] {
      path(true, !first);
      first = false;
    });
    AddStep(static_cast<uint8_t>(TStepKind::RingsEnd));
  };
  switch (geometry) {
    case TGeometry::Point: point(); break;
    case TGeometry::MultiPoint: list(point); break;
    case TGeometry::LineString: path(false, false); break;
    case TGeometry::MultiLineString: list([&] { path(false, false); }); break;
    case TGeometry::Polygon: polygonRings(); break;
    case TGeometry::MultiPolygon: list(polygonRings); break;
    default: break;
  }
  if (misnested) Message("coordinates not nested as a " + std::string(Type) + " wants are left out");
}

void TGeoJSONGeometryParser::Replay(TBatch& B) {
  TMaker& m = *FMaker;
  TLWShapes& group = *FGroup;
  TLWWorldInfo* world = group.World();
  TLWShapesGroup* manager = group.owner();
  const TFeature& feature = m.Feature;
  // The shape receives the feature's properties after its class marker, and is complete.
  const auto finish = [&](TLWShape* shape, const char* suffix) {
    std::string& bag = FShapeProperties;
    bag.assign("lwshape:").append(shape->ClassName()).append(suffix);
    if (!feature.Bag.empty()) bag.append("\r\n").append(feature.Bag);
    shape->setProperties(bag);
    shape->setItem(shape);
    ++FMade;
  };
  // The position of a step in degrees: false when it is no position on the globe.
  const auto position = [&](const TStep& s, double& Lat, double& Lng, double LatLimit) {
    if (s.Count < 2 || !s.Valid) return false;
    Lng = s.V[0];
    Lat = s.V[1];
    if (m.ESPG != 4326) {
      if (!m.Convertible) return false;
      if (world != nullptr) world->ESPGToLatLng(Lat, Lng, m.ESPG);
      else TLWWorldInfo::ESPG_3857ToLatLng(Lat, Lng);
    }
    return std::fabs(Lat) <= LatLimit && std::fabs(Lng) <= 180;
  };
  // The line (Polygon false) or the polygon's rings gathered in m.Rings, as shapes: every ring
  // after the first a polygon whose hole parent is the first (when that one has positions).
  const auto make = [&](bool Polygon) {
    TLWShapePolygone* outer = nullptr;
    for (size_t r = 0; r < m.RingCount; ++r) {
      const std::vector<TGeoJSONPosition>& ring = m.Rings[r];
      if (ring.empty()) continue;
      TLWShapePolygone* polygon = nullptr;
      TLWShapeLine* line = Polygon ? (polygon = group.AddPolygone()) : group.AddLine();
      line->setReady(false);
      const auto updating = UpdateScope(*line);
      line->setItem(line);
      if (m.Parts > 0) line->setHint(feature.Label);
      if (polygon != nullptr && r > 0 && outer != nullptr) polygon->setHoleParent(outer);
      ++m.Parts;
      line->AddVertices(ring.data(), ring.size());
      if (polygon != nullptr && r == 0) outer = polygon;
      finish(line, "");
      if (Polygon) line->setWidth(-1);
      line->setReady(true);
    }
  };
  const auto point = [&](const TStep& s) {
    double lat = 0, lng = 0;
    if (!position(s, lat, lng, kMaxPointLatitude)) {
      ++FSkipped;
      return;
    }
    if (feature.IsLabel) {
      if (feature.Label.empty()) return;
      TLWShapePOI* poi = group.AddPoi(lat, lng);
      poi->setShape(poiText);
      poi->setWidthHeight(0, 0);
      poi->setDescription(feature.Label);
      finish(poi, ".poiText");
      return;
    }
    TLWShape* shape = nullptr;
    const TOnCreateJSONPoint& event = manager->OnCreateJSONPoint;
    if (event) event(this, &group, shape, lat, lng, feature.Bag);
    if (shape == nullptr) {
      TLWShapeMarker* marker = group.AddMarker(lat, lng);
      marker->setStyleIcon(siFlatNoBorder);
      if (!event) marker->setWidth(10);
      if (s.Count >= 3) marker->setAltitude(s.V[2]);
      shape = marker;
    }
    finish(shape, "");
  };
  for (const TStep& s : B.Steps) {
    switch (s.Kind) {
      case TStepKind::Geometry:
        std::swap(m.Feature, B.Features[static_cast<size_t>(s.Index)]);
        m.Parts = 0;
        m.Stopped = Stopping();
        break;
      case TStepKind::Crs:
        m.ESPG = s.Index;
        m.Convertible = s.Flag;
        break;
      case TStepKind::Point:
        if (!m.Stopped) point(s);
        break;
      case TStepKind::Rings:
        m.InRings = !m.Stopped;
        m.Refused = false;
        m.RingCount = 0;
        break;
      case TStepKind::PathBegin:
        m.InPath = !m.Stopped;
        m.PathPolygon = s.Flag;
        if (!m.InPath) break;
        if (!m.PathPolygon) {
          m.Refused = false;
          m.RingCount = 0;
        }
        if (m.Rings.size() <= m.RingCount) m.Rings.resize(m.RingCount + 1);
        m.Rings[m.RingCount++].clear();
        break;
      case TStepKind::Position: {
        if (!m.InPath || m.Refused) break;
        double lat = 0, lng = 0;
        if (!position(s, lat, lng, 90)) {
          m.Refused = true;
          break;
        }
        m.Rings[m.RingCount - 1].push_back({lat, lng, s.Count >= 3 ? s.V[2] : kShapeNoAltitude});
        break;
      }
      case TStepKind::PathEnd:
        if (!m.InPath) break;
        m.InPath = false;
        if (m.PathPolygon) break;  // made with its polygon's other rings
        if (m.Refused) ++FShapesLeftOut;
        else if (!m.Rings[0].empty()) make(false);
        break;
      case TStepKind::RingsEnd:
        if (!m.InRings) break;
        m.InRings = false;
        if (m.Refused) ++FShapesLeftOut;
        else make(true);
        break;
    }
  }
}

void TGeoJSONGeometryParser::ExtractGeometry(TCursor& C, const TFeature& Feature, int32_t Depth) {
  if (C.IsNull()) return;
  if (C.Peek() != '{' || Depth > kMaxDepth) {
    if (Depth > kMaxDepth) Message("geometries nested deeper than " + std::to_string(kMaxDepth) + " levels are left out");
    C.Skip();
    return;
  }
  std::string_view type;
  bool typed = false;
  const char* coordinates = nullptr;
  const char* geometries = nullptr;
  const auto members = [&](std::string_view Key, bool Late) {
    if (Key == "coordinates") {
      if (typed || Late) ReadCoordinates(C, type, Feature);
      else coordinates = C.p, C.Skip();
    } else if (Key == "geometries") {
      if ((typed || Late) && C.Peek() == '[') {
        if (C.EnterArray()) do
            ExtractGeometry(C, Feature, Depth + 1);
          while (C.Next(']'));
      } else {
        if (!typed && !Late) geometries = C.p;
        C.Skip();
      }
    } else {
      C.Skip();
    }
  };
  if (C.EnterObject()) do {
      const std::string_view key = C.Key();
      if (key == "type" && C.Peek() == '"') {
        type = C.String();
        typed = true;
      } else {
        members(key, false);
      }
    } while (C.Next('}'));
  // Members that came before the type.
  const char* after = C.p;
  if (coordinates != nullptr) {
    C.p = coordinates;
    members("coordinates", true);
  }
  if (geometries != nullptr) {
    C.p = geometries;
    members("geometries", true);
  }
  C.p = after;
}

void TGeoJSONGeometryParser::ReadObject(TCursor& C, int32_t Depth) {
  // One feature record per nesting level, kept from object to object with its texts' room.
  const auto level = static_cast<size_t>(Depth);
  if (FFeatures.size() <= level) FFeatures.resize(level + 1);
  if (!FFeatures[level]) FFeatures[level] = std::make_unique<TFeature>();
  TFeature& feature = *FFeatures[level];
  feature.Bag.clear();
  feature.Label.clear();
  feature.IsLabel = false;
  bool propertiesRead = false;
  bool feature_ = false;
  bool collection = false;
  bool crsRead = false;
  std::string_view type;
  const char* start = C.p;
  const char* geometry = nullptr;
  const char* features = nullptr;
  bool geometryMember = false;
  if (C.EnterObject()) do {
      const std::string_view key = C.Key();
      if (key == "type" && C.Peek() == '"') {
        type = C.String();
      } else if (key == "crs") {
        ReadCrs(C.Skip());
        crsRead = true;
      } else if (key == "properties") {
        ReadProperties(C, feature);
        propertiesRead = true;
        feature_ = true;
      } else if (key == "geometry") {
        feature_ = true;
        geometryMember = true;
        if (propertiesRead) {
          ExtractGeometry(C, feature, Depth + 1);
        } else {
          geometry = C.p;
          C.Skip();
        }
      } else if (key == "features" && C.Peek() == '[') {
        collection = true;
        // A crs member after the features still applies to them.
        const bool crsLater = !crsRead && holdsCrsName(C.p, C.end);
        if (crsLater) {
          features = C.p;
          C.Skip();
        } else if (C.EnterArray()) {
          do
            if (Stopping()) C.Skip();
            else ReadValue(C, Depth + 1);
          while (C.Next(']'));
        }
      } else {
        C.Skip();
      }
    } while (C.Next('}'));
  const char* after = C.p;
  if (features != nullptr) {
    C.p = features;
    if (C.EnterArray()) do
        if (Stopping()) C.Skip();
        else ReadValue(C, Depth + 1);
      while (C.Next(']'));
  }
  if (geometry != nullptr) {
    C.p = geometry;
    ExtractGeometry(C, feature, Depth + 1);
  }
  if (!collection && !feature_ && geometryOf(type) != TGeometry::None) {
    // A geometry of its own: read again as one.
    C.p = start;
    ExtractGeometry(C, feature, Depth);
  }
  C.p = after;
  if (Depth == 0 && !collection) FChunckBlock = true;
  if (!collection && !feature_ && !geometryMember && geometryOf(type) == TGeometry::None && !AsciiSameText(type, "Feature"))
    Message("an object that is no feature, geometry or feature collection is left out");
}

void TGeoJSONGeometryParser::ReadValue(TCursor& C, int32_t Depth) {
  const char c = C.Peek();
  if (Depth > kMaxDepth) {
    Message("GeoJSON nested deeper than " + std::to_string(kMaxDepth) + " levels is left out");
    C.Skip();
  } else if (c == '{') {
    ReadObject(C, Depth);
  } else if (c == '[') {
    if (Depth == 0) FChunckBlock = true;
    if (C.EnterArray()) do
        ReadValue(C, Depth + 1);
      while (C.Next(']'));
  } else {
    C.Skip();
    Message("a value that is no GeoJSON object is left out");
  }
}

void TGeoJSONGeometryParser::Parse(TCursor& C, bool& Any) {
  try {
    C.Blanks();
    while (C.p < C.end && !Stopping()) {
      Any = true;
      ReadValue(C, 0);
      C.Blanks();
    }
  } catch (const TSyntaxError& e) {
    Fail(std::string("the GeoJSON text is not valid at byte ") + std::to_string(e.At - FText.data()) + ": " + e.What +
         "; what was read before is kept");
  }
  Flush();
}

void TGeoJSONGeometryParser::RunPipelined(TCursor& C, bool& Any) {
  TPipe pipe;
  FPipe = &pipe;
  std::thread reading;
  try {
    reading = std::thread([&] {
      try {
        Parse(C, Any);
      } catch (const TReadingCancelled&) {
      } catch (...) {
        const std::lock_guard lock(pipe.Lock);
        pipe.Failure = std::current_exception();
      }
      {
        const std::lock_guard lock(pipe.Lock);
        pipe.Done = true;
      }
      pipe.Changed.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the text is read on this one.
    FPipe = nullptr;
    Parse(C, Any);
    return;
  }
  std::exception_ptr making;
  try {
    for (;;) {
      std::unique_ptr<TBatch> batch;
      {
        std::unique_lock lock(pipe.Lock);
        pipe.Changed.wait(lock, [&] { return !pipe.Full.empty() || pipe.Done; });
        if (pipe.Full.empty()) break;
        batch = std::move(pipe.Full.front());
        pipe.Full.pop_front();
      }
      pipe.Changed.notify_all();
      Replay(*batch);
      batch->Clear();
      const std::lock_guard lock(pipe.Lock);
      pipe.Free.push_back(std::move(batch));
    }
  } catch (...) {
    making = std::current_exception();
    {
      const std::lock_guard lock(pipe.Lock);
      pipe.Cancelled = true;
    }
    pipe.Changed.notify_all();
  }
  reading.join();
  FPipe = nullptr;
  TLWShapeSlab::ReleasePrepared();
  if (making) std::rethrow_exception(making);
  if (pipe.Failure) std::rethrow_exception(pipe.Failure);
}

void TGeoJSONGeometryParser::Run() {
  FComplete = true;
  FSkipped = 0;
  FShapesLeftOut = 0;
  FMade = 0;
  FMessages.clear();
  if (FGroup == nullptr) return;
  std::string_view text = FJSON;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  FText = text;
  TCursor c{text.data(), text.data() + text.size()};
  if (!FMaker) FMaker = std::make_unique<TMaker>();
  TMaker& maker = *FMaker;
  maker.ESPG = FESPG;
  maker.Convertible = FConvertible;
  maker.Stopped = false;
  maker.Parts = 0;
  maker.InPath = false;
  maker.InRings = false;
  maker.Refused = false;
  maker.RingCount = 0;
  if (!FBatch) FBatch = std::make_unique<TBatch>();
  FBatch->Clear();
  bool any = false;
  {
    // For a large text the shapes' slots are taken a few at a time under one lock (those not
    // used are given back at the end).
    std::optional<TLWShapeSlab::TThreadCache> slots;
    if (text.size() >= kPipelineBytes) slots.emplace();
    FGroup->BeginUpdate();
    const TScopeExit updating([this] { FGroup->DecEndUpdate(); });
    try {
      if (text.size() >= kPipelineBytes && HelperThreadBudget() > 1) RunPipelined(c, any);
      else Parse(c, any);
    } catch (const std::exception& e) {
      Fail(std::string("the GeoJSON text could not be read to its end: ") + e.what());
    }
    FBatch->Clear();
    // A line or polygon cut short is no shape of the document: its positions were gathered only.
    maker.InPath = maker.InRings = false;
    Index = c.p - text.data();
    FText = {};
  }
  if (!any) Fail("the text holds no GeoJSON");
  if (FSkipped > 0)
    Message(std::to_string(FSkipped) + " position(s) not on the globe or not of two or three numbers are left out");
  if (FShapesLeftOut > 0)
    Message(std::to_string(FShapesLeftOut) +
            " line(s) or polygon(s) with a position not on the globe or not of two or three numbers are left out "
            "whole");
}

bool TGeoJSONGeometryParser::Stopping() const {
  if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) return true;
  return FGroup != nullptr && FGroup->owner()->FWaitingForDestruction;
}

void TGeoJSONGeometryParser::setJSON(std::string_view Text) {
  FJSON = Text;
  LengthJSON = static_cast<int64_t>(FJSON.size());
  Index = 0;
  Run();
  FJSON = {};
}

void TGeoJSONGeometryParser::LoadFromStream(TStream* Value) {
  if (Value == nullptr || FGroup == nullptr || FGroup->Count() > 0) return;
  const int64_t size = Value->Size();
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  Value->setPosition(0);
  if (size > 0) bytes.resize(static_cast<size_t>(std::max<int64_t>(0, Value->Read(bytes.data(), size))));
  if (!IsValidUtf8(bytes)) bytes = BytesToUtf8Text(bytes);
  FGroup->ReadGeoJSon(bytes);
}

bool TGeoJSONGeometryParser::LoadFromFile(const std::string& Value) {
  FMessages.clear();
  if (FGroup == nullptr || FGroup->Count() > 0) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Value, ec) || !std::ifstream(Value, std::ios::binary)) {
    Fail("the file \"" + Value + "\" cannot be read");
    return false;
  }
  FStrings.Clear();
  // The group's GeoJSON input "!" + a file name: the file's text is read where the reading runs,
  // into a buffer of its own, never copied into a text first.
  FGroup->ReadGeoJSon("!" + Value);
  return true;
}

}  // namespace orvane

namespace orvane {

std::string GeoJSONProblems(const std::vector<std::string>& Problems) {
  if (Problems.empty()) return {};
  return LoadMessagesText("the GeoJSON was not read whole", Problems);
}

void ReadGeoJSONInput(TLWShapes& Group, const std::string& Text, std::vector<std::string>& Problems,
                      std::vector<std::string>* LeftOut) {
  TGeoJSONGeometryParser& reader = *Group.GeoJSONParser();
  std::vector<std::string>& problems = Problems;
  const size_t before = problems.size();
  // What texts read whole left out, kept until it is known whether anything was taken.
  std::vector<std::string> refused;
  int64_t made = 0;
  const auto read = [&](std::string_view Json, const std::string& Where) {
    reader.setJSON(Json);
    made += reader.ShapesMade();
    std::vector<std::string>& to = reader.Complete() ? refused : problems;
    std::vector<std::string> said = reader.Messages();
    // Each message says where it was, but a closing count (a list beyond the cap) says no more.
    const size_t listed = std::min(said.size(), kMaxLoadMessages);
    for (size_t i = 0; i < listed; ++i) said[i].insert(0, Where);
    AppendLoadMessages(to, std::move(said));
  };
  if (Text.starts_with('!')) {
    const std::string name = Text.substr(1);
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec)) {
      TFileText file;
      if (file.Read(name)) read(file.Text(), "");
      else AddLoadMessage(problems, "the file \"" + name + "\" cannot be read");
    } else if (isUrl(name)) {
      const std::string json = DownloadToString(name);
      if (json.empty()) AddLoadMessage(problems, "nothing could be downloaded from \"" + name + "\"");
      else read(json, "");
    } else {
      AddLoadMessage(problems, "the file \"" + name + "\" does not exist");
    }
  } else if (Text.starts_with('@')) {
    const std::string name = Text.substr(1);
    std::ifstream in(name, std::ios::binary);
    if (!in) AddLoadMessage(problems, "the file \"" + name + "\" cannot be read");
    const int64_t maxLines = _MAX_GEOJSON_LINE.load();
    int64_t number = 0;
    std::string line;
    while (in && std::getline(in, line) && !reader.Stopping()) {
      if (++number > maxLines) {
        AddLoadMessage(problems, "only the first " + std::to_string(maxLines) + " lines are read");
        break;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t\x1E") == std::string::npos) continue;
      if (!IsValidUtf8(line)) line = BytesToUtf8Text(line);
      read(line, "line " + std::to_string(number) + ": ");
      if (problems.size() > kMaxLoadMessages) break;
    }
  } else {
    read(Text, "");
  }
  // Nothing at all could be taken: the caller hears what was refused, or an input that held
  // something would look like one that held nothing.
  if (made == 0 && problems.size() == before && !refused.empty() && !reader.Stopping()) {
    refused.front().insert(0, "nothing could be taken from it: ");
    AppendLoadMessages(problems, std::move(refused));
  } else if (LeftOut != nullptr) {
    AppendLoadMessages(*LeftOut, std::move(refused));
  }
}

namespace {

// Reads a GeoJSON text, "!" + a file or address, or "@" + a line-delimited file into the group
// with the group's reader, then ends the group's load as the section reader does. A text that
// was not read whole raises EMapDataFormatError with the reasons once the load has ended (the
// shapes read stay). What texts read whole left out is no failure here: GeoJSON tiles and the
// OpenStreetMap hand-over read through this, and a tile or extract with a point beyond the
// map's latitudes is still whole; it stays in the reader's Messages.
void loadGeoJSON(TLWShapes& Group, const std::string& Text) {
  TLWShapesGroup& manager = *Group.owner();
  const bool outerUpdate = manager.isBeginUpdate();
  std::vector<std::string> problems;
  const auto finish = [&] { EndShapesLoad(Group, !outerUpdate); };
  Group.FisLoading = true;
  Group.BeginUpdate();
  {
    const TScopeExit finishing(finish);
    ReadGeoJSONInput(Group, Text, problems);
  }
  if (!problems.empty()) throw EMapDataFormatError(GeoJSONProblems(problems));
}

// The groups read GeoJSON through their reader from start-up on.
const bool kGeoJsonGeometryReaderInstalled = [] {
  ShapesLoaders().GeoJson = loadGeoJSON;
  return true;
}();

}  // namespace

}  // namespace orvane
