#include "tiles/vector_tile.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>
#include <protozero/varint.hpp>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"

namespace orvane {

namespace {

using protozero::pbf_wire_type;

// Longest text a message may declare.
constexpr uint64_t kMaxTextLength = 1048575;

// Field numbers.
constexpr uint32_t kTileLayers = 3;
constexpr uint32_t kLayerName = 1, kLayerFeatures = 2, kLayerKeys = 3, kLayerValues = 4,
                   kLayerExtent = 5, kLayerVersion = 15;
constexpr uint32_t kFeatureId = 1, kFeatureTags = 2, kFeatureType = 3, kFeatureGeometry = 4;
constexpr uint32_t kValueString = 1, kValueFloat = 2, kValueDouble = 3, kValueInt = 4,
                   kValueUint = 5, kValueSint = 6, kValueBool = 7;

[[noreturn]] void fail(const std::string& message) { throw EProtocolBufferError(message); }

const char* wireTypeName(pbf_wire_type t) {
  switch (t) {
    case pbf_wire_type::varint: return "varint";
    case pbf_wire_type::fixed64: return "64-bit";
    case pbf_wire_type::length_delimited: return "length-delimited";
    case pbf_wire_type::fixed32: return "32-bit";
    default: return "unknown";
  }
}

[[noreturn]] void failWireType(pbf_wire_type found, pbf_wire_type expected, const char* message,
                              const char* field) {
  fail(std::string("Protocol buffer: field \"") + field + "\" of message " + message + " is " +
       wireTypeName(found) + ", expected " + wireTypeName(expected));
}

template <typename TReader>
inline void expectWireType(const TReader& r, pbf_wire_type expected, const char* message,
                           const char* field) {
  if (r.wire_type() != expected) [[unlikely]] failWireType(r.wire_type(), expected, message, field);
}

[[noreturn]] void failLength(uint64_t length, const char* message, const char* field) {
  fail(std::string("Protocol buffer: invalid length ") + std::to_string(length) + " of field \"" +
       field + "\" in message " + message);
}

// Checks the declared length of the length-delimited field at the reader's position before the
// reader takes it (the reader keeps only 32 bits of it).
void checkLength(const protozero::pbf_reader& r, uint64_t max, const char* message,
                 const char* field) {
  const protozero::data_view rest = r.data();
  const char* p = rest.data();
  const uint64_t length = protozero::decode_varint(&p, p + rest.size());
  if (length > max) failLength(length, message, field);
}

// The fields of one message, read with the checks of protozero's reader and raising its
// exceptions, so that both read alike; keys, lengths and varints of one byte are read inline.
class TWire {
public:
  explicit TWire(protozero::data_view Data) noexcept : FP(Data.data()), FEnd(Data.data() + Data.size()) {}

  bool next() {
    if (FP == FEnd) return false;
    const auto key = static_cast<uint32_t>(varint());
    FTag = key >> 3;
    // Field number 0 and the reserved numbers 19000 to 19999 are not allowed.
    if (FTag == 0 || (FTag >= 19000 && FTag <= 19999)) throw protozero::invalid_tag_exception{};
    FWireType = static_cast<pbf_wire_type>(key & 7u);
    switch (FWireType) {
      case pbf_wire_type::varint:
      case pbf_wire_type::fixed64:
      case pbf_wire_type::length_delimited:
      case pbf_wire_type::fixed32:
        break;
      default:
        throw protozero::unknown_pbf_wire_type_exception{};
    }
    return true;
  }
  uint32_t tag() const noexcept { return FTag; }
  pbf_wire_type wire_type() const noexcept { return FWireType; }

  // The rest of the message from the field's value on.
  const uint8_t* pos() const noexcept { return reinterpret_cast<const uint8_t*>(FP); }
  const uint8_t* end() const noexcept { return reinterpret_cast<const uint8_t*>(FEnd); }

  uint64_t varint() {
    if (FP != FEnd && static_cast<uint8_t>(*FP) < 0x80u) return static_cast<uint8_t>(*FP++);
    return VarintLong();
  }

  // The bytes of a length-delimited field whose declared length is at most Max.
  protozero::data_view bytes(uint64_t Max, const char* message, const char* field) {
    expectWireType(*this, pbf_wire_type::length_delimited, message, field);
    const uint64_t length = varint();
    if (length > Max) [[unlikely]] failLength(length, message, field);
    return take(static_cast<uint32_t>(length));
  }

  void skip() {
    switch (FWireType) {
      case pbf_wire_type::varint: protozero::skip_varint(&FP, FEnd); break;
      case pbf_wire_type::fixed64: take(8); break;
      case pbf_wire_type::length_delimited: take(static_cast<uint32_t>(varint())); break;
      case pbf_wire_type::fixed32: take(4); break;
      default: break;
    }
  }

  // Moves past a field value of Size bytes that varint32 read from pos().
  void advance(const uint8_t* Next) noexcept { FP = reinterpret_cast<const char*>(Next); }

private:
  [[gnu::noinline]] uint64_t VarintLong() {
    if (FEnd - FP >= 2 && static_cast<uint8_t>(FP[1]) < 0x80u) {
      const uint64_t v = (static_cast<uint8_t>(FP[0]) & 0x7Fu) | (uint64_t{static_cast<uint8_t>(FP[1])} << 7);
      FP += 2;
      return v;
    }
    return protozero::decode_varint(&FP, FEnd);
  }

  protozero::data_view take(uint32_t Size) {
    if (FEnd - FP < static_cast<std::ptrdiff_t>(Size)) throw protozero::end_of_buffer_exception{};
    const protozero::data_view v(FP, Size);
    FP += Size;
    return v;
  }

  const char* FP;
  const char* FEnd;
  uint32_t FTag = 0;
  pbf_wire_type FWireType = pbf_wire_type::unknown;
};

protozero::data_view getBytes(protozero::pbf_reader& r, const char* message, const char* field) {
  expectWireType(r, pbf_wire_type::length_delimited, message, field);
  checkLength(r, std::numeric_limits<uint32_t>::max(), message, field);
  return r.get_view();
}

protozero::data_view getBytes(TWire& r, const char* message, const char* field) {
  return r.bytes(std::numeric_limits<uint32_t>::max(), message, field);
}

// A text field: at most kMaxTextLength bytes; text that is not UTF-8 reads as empty.
std::string textOf(protozero::data_view v) {
  const std::string_view s(v.data(), v.size());
  if (!IsValidUtf8(s)) return std::string();
  return std::string(s);
}

std::string getText(protozero::pbf_reader& r, const char* message, const char* field) {
  expectWireType(r, pbf_wire_type::length_delimited, message, field);
  checkLength(r, kMaxTextLength, message, field);
  return textOf(r.get_view());
}

std::string getText(TWire& r, const char* message, const char* field) {
  return textOf(r.bytes(kMaxTextLength, message, field));
}

// A varint of a 32-bit list field: at most 5 bytes, the bits read kept as 32 bits.
[[noreturn]] void failVarint32() { fail("Protocol buffer: varint of more than 5 bytes in a 32-bit field"); }
[[noreturn]] void failTruncated() { fail("Protocol buffer: truncated varint"); }

// A varint read: its value and the byte after it.
struct TVarint32 {
  uint32_t Value;
  const uint8_t* Next;
};

TVarint32 varint32Slow(const uint8_t* p, const uint8_t* end) {
  uint32_t value = 0;
  for (unsigned i = 0; i < 5; ++i) {
    if (p == end) failTruncated();
    const uint32_t b = *p++;
    value |= (b & 0x7Fu) << (7 * i);
    if (b < 0x80u) return {value, p};
  }
  failVarint32();
}

inline TVarint32 varint32(const uint8_t* p, const uint8_t* end) {
  if (p != end && *p < 0x80u) return {*p, p + 1};
  return varint32Slow(p, end);
}

// Slots after the room of a packed field that its decoding may overwrite.
constexpr size_t kListSlack = 16;

// The block of integers a layer's features are read into, filled from its start. Its capacity
// is the bound featureListBound gives for all the layer's features.
struct TBlockWriter {
  uint32_t* Data = nullptr;
  size_t Used = 0;
  size_t Capacity = 0;  // the block holds kListSlack more slots
  const uint8_t* InputEnd = nullptr;  // end of the whole message: bytes before it may be read
};

// Where one list of a feature goes while the feature is read: a run at the end of the block,
// or, once another list was appended after it (its fields interleave with the other list's
// unpacked fields), a vector of its own.
struct TListRun {
  size_t First = 0;
  size_t Count = 0;
  bool Spilled = false;
  std::vector<uint32_t> Spill;

  // Room for Max more integers; Commit says how many were written.
  uint32_t* Room(TBlockWriter& B, size_t Max) {
    // (A block too small for the field cannot happen; the vector would take it.)
    if (!Spilled && ((Count != 0 && First + Count != B.Used) || B.Capacity - B.Used < Max)) {
      Spill.assign(B.Data + First, B.Data + First + Count);
      Spilled = true;
    }
    if (Spilled) {
      Spill.resize(Count + Max + kListSlack);
      return Spill.data() + Count;
    }
    if (Count == 0) First = B.Used;
    return B.Data + B.Used;
  }
  void Commit(TBlockWriter& B, size_t N) {
    Count += N;
    if (Spilled) {
      Spill.resize(Count);
    } else {
      B.Used += N;
    }
  }
  // Sets List, which is empty.
  void SetList(TUInt32List& List, const TBlockWriter& B) const {
    if (Spilled) {
      List = TUInt32List(Spill);
    } else if (Count != 0) {
      List.SetView(B.Data + First, Count);
    }
  }
};

// Decodes the packed varints of [p, end) to Out; returns the number written (at most one per
// byte). Each varint must fit in 5 bytes; its bits are kept as 32 bits.
size_t decodePacked(const uint8_t* p, const uint8_t* const end, const uint8_t* const readEnd,
                    uint32_t* const Out) {
  uint32_t* dst = Out;
  // Most integers of real geometry take one byte. Sixteen bytes are widened at once and the
  // one-byte integers among them before the first longer one (or the field's end) are kept.
  // The bytes read may go beyond the field, never beyond readEnd; the values written may go
  // kListSlack slots beyond the room, since every integer before them took at least a byte.
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (p != end && readEnd - p >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const std::ptrdiff_t left = end - p;
    const unsigned inField = left >= 16 ? 0xFFFFu : (1u << left) - 1u;
    const auto longOnes = static_cast<unsigned>(_mm_movemask_epi8(b)) & inField;
    const __m128i lo = _mm_unpacklo_epi8(b, zero);
    const __m128i hi = _mm_unpackhi_epi8(b, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm_unpackhi_epi16(hi, zero));
    if (longOnes == 0) {
      const std::ptrdiff_t n = left >= 16 ? 16 : left;
      dst += n;
      p += n;
      continue;
    }
    const int shortOnes = std::countr_zero(longOnes);
    dst += shortOnes;
    p += shortOnes;
    const TVarint32 v = end - p >= 2 && p[1] < 0x80u
                            ? TVarint32{(p[0] & 0x7Fu) | (static_cast<uint32_t>(p[1]) << 7), p + 2}
                            : varint32Slow(p, end);
    *dst++ = v.Value;
    p = v.Next;
  }
#else
  (void)readEnd;
#endif
  while (p != end) {
    if (*p < 0x80u) {
      *dst++ = *p++;
    } else if (end - p >= 2 && p[1] < 0x80u) {
      *dst++ = (p[0] & 0x7Fu) | (static_cast<uint32_t>(p[1]) << 7);
      p += 2;
    } else {
      const TVarint32 v = varint32Slow(p, end);
      *dst++ = v.Value;
      p = v.Next;
    }
  }
  return static_cast<size_t>(dst - Out);
}

// Reads a varint of at most 10 bytes without raising; false when it is cut off or too long.
bool peekVarint(const uint8_t*& p, const uint8_t* end, uint64_t& Value) noexcept {
  Value = 0;
  for (unsigned shift = 0; shift < 70 && p != end; shift += 7) {
    const uint8_t b = *p++;
    if (shift < 64) Value |= static_cast<uint64_t>(b & 0x7Fu) << shift;
    if (b < 0x80u) return true;
  }
  return false;
}

// Moves past a varint of at most 10 bytes without raising; false when it is cut off or too long.
bool skipVarint(const uint8_t*& p, const uint8_t* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t last = ~word & 0x8080808080808080ull;  // bytes without the continuation bit
      if (last != 0) {
        p += std::countr_zero(last) / 8 + 1;
        return true;
      }
    }
  }
  uint64_t value;
  return peekVarint(p, end, value);
}

// An upper bound of the integers a feature message puts in its lists: the byte sizes of its
// packed tags and geometry plus one per unpacked integer (every integer takes at least one
// byte); the message's size when it is malformed. Never raises: the reader reports the faults.
size_t featureListBound(protozero::data_view Data) noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  const uint8_t* const end = p + Data.size();
  size_t bound = 0;
  while (p != end) {
    uint64_t key, value;
    if (!peekVarint(p, end, key)) return Data.size();
    const uint32_t field = static_cast<uint32_t>(key) >> 3;
    const bool list = field == kFeatureTags || field == kFeatureGeometry;
    switch (key & 7u) {
      case 0:
        if (!skipVarint(p, end)) return Data.size();
        bound += list ? 1 : 0;
        break;
      case 1:
        if (end - p < 8) return Data.size();
        p += 8;
        break;
      case 2:
        if (!peekVarint(p, end, value) || value > static_cast<uint64_t>(end - p)) return Data.size();
        bound += list ? static_cast<size_t>(value) : 0;
        p += value;
        break;
      case 5:
        if (end - p < 4) return Data.size();
        p += 4;
        break;
      default:
        return Data.size();
    }
  }
  return bound;
}

// Number of features, keys and values of a layer message (to size its lists before reading),
// and the bound of the integers of all its features' lists.
void countLayerFields(protozero::data_view Data, size_t& Features, size_t& Keys, size_t& Values,
                      size_t& Integers) {
  Features = Keys = Values = Integers = 0;
  protozero::pbf_reader r(Data);
  while (r.next()) {
    switch (r.tag()) {
      case kLayerFeatures:
        ++Features;
        if (r.wire_type() == pbf_wire_type::length_delimited) {
          Integers += featureListBound(r.get_view());
          continue;
        }
        break;
      case kLayerKeys: ++Keys; break;
      case kLayerValues: ++Values; break;
      default: break;
    }
    r.skip();
  }
}

// Adds the points and parts the feature's geometry decodes to: the walk of DecodeFeature over
// the commands alone. A geometry that overruns its integers adds what comes before (its
// decoding fails anyway).
void countPoints(const TFeature& F, size_t& Points, size_t& Parts) noexcept {
  const uint32_t* p = F.geometry.data();
  const size_t n = F.geometry.size();
  if (F.type == VMT_POINT) {
    if (n == 0) return;
    const uint32_t count = p[0] >> 3;
    if (count > (n - 1) / 2 || count == 0) return;
    Points += count;
    Parts += 1;
  } else if (F.type == VMT_LINESTRING || F.type == VMT_POLYGON) {
    const bool polygon = F.type == VMT_POLYGON;
    bool inPart = false;
    size_t i = 0;
    while (i < n) {
      TCommandID id;
      uint32_t count;
      getCommandCount(p[i++], id, count);
      if (id == cmdMoveTo) {
        if (count != 1 || n - i < 2) return;
        i += 2;
        Points += 1;
        Parts += 1;
        inPart = true;
      } else if (id == cmdLineTo) {
        if (!inPart || count > (n - i) / 2) return;
        i += static_cast<size_t>(count) * 2;
        Points += count;
      } else if (id == cmdClosePath) {
        if (!polygon) continue;
        if (!inPart) return;
        Points += 1;
      } else {
        return;
      }
    }
  }
}

std::string intText(int64_t v) { return std::to_string(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TUInt32List, TUInt32Block

uint32_t TUInt32List::at(size_t Index) const {
  if (Index >= FSize) {
    throw std::out_of_range("TUInt32List::at: index " + std::to_string(Index) + " >= size " +
                            std::to_string(FSize));
  }
  return FData[Index];
}

void TUInt32List::Assign(const uint32_t* Items, size_t Size) {
  if (Size == 0) return;
  if (Size > std::numeric_limits<uint32_t>::max()) throw std::length_error("TUInt32List: too many items");
  uint32_t* own = new uint32_t[Size];
  std::copy_n(Items, Size, own);
  FData = own;
  FSize = static_cast<uint32_t>(Size);
  FOwned = true;
}

void TUInt32Block::Reset(uint32_t* Data) noexcept {
  std::free(FData);
  FData = Data;
}

// ---------------------------------------------------------------------------------------------
// TValue

void TValue::setString_value(std::string Value) {
  Fstring_value = std::move(Value);
  FFields |= 1u << kValueString;
  FTextField = kValueString;
}

void TValue::setFloat_value(float Value) {
  Ffloat_value = Value;
  FFields |= 1u << kValueFloat;
  FTextField = kValueFloat;
  // The single is widened to double first, so 0.1 reads 0.100000001490116.
  FText = DoubleToStr(static_cast<double>(Value));
}

void TValue::setDouble_value(double Value) {
  Fdouble_value = Value;
  FFields |= 1u << kValueDouble;
  FTextField = kValueDouble;
  FText = DoubleToStr(Value);
}

void TValue::setInt_value(int64_t Value) {
  Fint_value = Value;
  FFields |= 1u << kValueInt;
  FTextField = kValueInt;
  FText = intText(Value);
}

void TValue::setUint_value(uint64_t Value) {
  Fuint_value = Value;
  FFields |= 1u << kValueUint;
  FTextField = kValueUint;
  FText = std::to_string(Value);
}

void TValue::setSint_value(int64_t Value) {
  Fsint_value = Value;
  FFields |= 1u << kValueSint;
  FTextField = kValueSint;
  FText = intText(Value);
}

void TValue::setBool_value(bool Value) {
  Fbool_value = Value;
  FFields |= 1u << kValueBool;
  FTextField = kValueBool;
  FText.assign(1, Value ? '1' : '0');
}

// ---------------------------------------------------------------------------------------------
// Wire format: one reader and one writer per message.

struct TVectorTileWire {
  static void ReadValue(protozero::data_view Data, TValue& V) {
    protozero::pbf_reader r(Data);
    while (r.next()) {
      switch (r.tag()) {
        case kValueString:
          V.setString_value(getText(r, "Value", "string_value"));
          break;
        case kValueFloat:
          expectWireType(r, pbf_wire_type::fixed32, "Value", "float_value");
          V.setFloat_value(r.get_float());
          break;
        case kValueDouble:
          expectWireType(r, pbf_wire_type::fixed64, "Value", "double_value");
          V.setDouble_value(r.get_double());
          break;
        case kValueInt:
          expectWireType(r, pbf_wire_type::varint, "Value", "int_value");
          V.setInt_value(r.get_int64());
          break;
        case kValueUint:
          expectWireType(r, pbf_wire_type::varint, "Value", "uint_value");
          V.setUint_value(r.get_uint64());
          break;
        case kValueSint:
          expectWireType(r, pbf_wire_type::varint, "Value", "sint_value");
          V.setSint_value(r.get_sint64());
          break;
        case kValueBool:
          expectWireType(r, pbf_wire_type::varint, "Value", "bool_value");
          V.setBool_value(r.get_uint64() != 0);
          break;
        default:
          r.skip();
      }
    }
  }

  // A repeated unsigned 32-bit field of a feature, packed or one integer per field; appended to
  // the run. The integers of a field that fails are not kept.
  static void ReadUint32List(TWire& r, TListRun& Run, TBlockWriter& B, const char* field) {
    if (r.wire_type() == pbf_wire_type::varint) {
      const TVarint32 v = varint32(r.pos(), r.end());
      r.advance(v.Next);
      *Run.Room(B, 1) = v.Value;
      Run.Commit(B, 1);
      return;
    }
    const protozero::data_view v = getBytes(r, "Feature", field);
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    Run.Commit(B, decodePacked(p, p + v.size(), B.InputEnd, Run.Room(B, v.size())));
  }

  static void ReadFeature(protozero::data_view Data, TFeature& F, TBlockWriter& B, TPointCount& Count) {
    TListRun tags, geometry;
    // The lists hold what was read, also when a field fails.
    const auto finish = [&]() {
      tags.SetList(F.tags, B);
      geometry.SetList(F.geometry, B);
    };
    {
      const TScopeExit finishing(finish);
      TWire r(Data);
      while (r.next()) {
        switch (r.tag()) {
          case kFeatureId:
            expectWireType(r, pbf_wire_type::varint, "Feature", "id");
            F.id = r.varint();
            break;
          case kFeatureTags:
            ReadUint32List(r, tags, B, "tags");
            break;
          case kFeatureType: {
            expectWireType(r, pbf_wire_type::varint, "Feature", "type");
            const uint64_t t = r.varint();
            // A value outside the enumeration is an unknown geometry.
            F.type = t <= VMT_POLYGON ? static_cast<TGeomType>(t) : UNKNOWN;
            break;
          }
          case kFeatureGeometry:
            ReadUint32List(r, geometry, B, "geometry");
            break;
          default:
            r.skip();
        }
      }
    }
    // Counted while the geometry is at hand, for the decoding that may follow.
    countPoints(F, Count.Points, Count.Parts);
  }

  // L is a new layer.
  static void ReadLayer(protozero::data_view Data, const uint8_t* InputEnd, TLayer& L, TPointCount& Count) {
    bool hasName = false;
    bool hasVersion = false;
    size_t featureCount, keyCount, valueCount, integers;
    countLayerFields(Data, featureCount, keyCount, valueCount, integers);
    L.features.reserve(featureCount);
    L.keys.reserve(keyCount);
    L.values.reserve(valueCount);
    TBlockWriter block;
    block.InputEnd = InputEnd;
    if (integers != 0) {
      block.Data = static_cast<uint32_t*>(std::malloc((integers + kListSlack) * sizeof(uint32_t)));
      if (block.Data == nullptr) throw std::bad_alloc();
      block.Capacity = integers;
      L.listBlock.Reset(block.Data);
    }
    TWire r(Data);
    while (r.next()) {
      switch (r.tag()) {
        case kLayerName:
          L.name = getText(r, "Layer", "name");
          hasName = true;
          break;
        case kLayerFeatures: {
          const protozero::data_view bytes = getBytes(r, "Layer", "features");
          ReadFeature(bytes, L.features.emplace_back(), block, Count);
          break;
        }
        case kLayerKeys:
          L.keys.push_back(getText(r, "Layer", "keys"));
          break;
        case kLayerValues:
          L.values.emplace_back();
          ReadValue(getBytes(r, "Layer", "values"), L.values.back());
          break;
        case kLayerExtent:
          expectWireType(r, pbf_wire_type::varint, "Layer", "extent");
          L.extent = static_cast<uint32_t>(r.varint());
          break;
        case kLayerVersion:
          expectWireType(r, pbf_wire_type::varint, "Layer", "version");
          L.version = static_cast<uint32_t>(r.varint());
          hasVersion = true;
          break;
        default:
          r.skip();
      }
    }
    if (!hasName) fail("Protocol buffer: required field \"name\" of message Layer is missing");
    if (!hasVersion) {
      fail("Protocol buffer: required field \"version\" of message Layer \"" + L.name +
           "\" is missing");
    }
  }

  // Replaces the layers of T by those of the message; OnLayer(layer, count) is called for every
  // layer read completely, with the points and parts its features decode to. On a malformed
  // message T keeps what was read before the error.
  template <typename TOnLayer>
  static void ReadTile(const void* Data, size_t Size, TTile& T, TOnLayer&& OnLayer) {
    T.layers.clear();
    try {
      protozero::pbf_reader r(static_cast<const char*>(Data), Size);
      while (r.next()) {
        if (r.tag() == kTileLayers) {
          const protozero::data_view bytes = getBytes(r, "Tile", "layers");
          TLayer& layer = T.layers.emplace_back();
          TPointCount count;
          ReadLayer(bytes, static_cast<const uint8_t*>(Data) + Size, layer, count);
          OnLayer(static_cast<const TLayer&>(layer), count);
        } else {
          r.skip();
        }
      }
    } catch (const protozero::exception& e) {
      fail(std::string("Protocol buffer: ") + e.what());
    }
  }

  static void WriteValueField(protozero::pbf_writer& w, const TValue& V, uint32_t field) {
    switch (field) {
      case kValueString: w.add_string(kValueString, V.Fstring_value); break;
      case kValueFloat: w.add_float(kValueFloat, V.Ffloat_value); break;
      case kValueDouble: w.add_double(kValueDouble, V.Fdouble_value); break;
      case kValueInt: w.add_int64(kValueInt, V.Fint_value); break;
      case kValueUint: w.add_uint64(kValueUint, V.Fuint_value); break;
      case kValueSint: w.add_sint64(kValueSint, V.Fsint_value); break;
      case kValueBool: w.add_bool(kValueBool, V.Fbool_value); break;
      default: break;
    }
  }

  // Every field the value holds; the one that set the text goes last, so that reading the
  // message back gives the same text.
  static void WriteValue(protozero::pbf_writer& w, const TValue& V) {
    for (uint32_t field = kValueString; field <= kValueBool; ++field) {
      if ((V.FFields & (1u << field)) != 0 && field != V.FTextField) WriteValueField(w, V, field);
    }
    if (V.FTextField != 0) WriteValueField(w, V, V.FTextField);
  }

  static void WriteFeature(protozero::pbf_writer& w, const TFeature& F) {
    if (F.id != 0) w.add_uint64(kFeatureId, F.id);
    if (!F.tags.empty()) w.add_packed_uint32(kFeatureTags, F.tags.begin(), F.tags.end());
    if (F.type != UNKNOWN) w.add_enum(kFeatureType, F.type);
    if (!F.geometry.empty()) w.add_packed_uint32(kFeatureGeometry, F.geometry.begin(), F.geometry.end());
  }

  static void WriteLayer(protozero::pbf_writer& w, const TLayer& L) {
    w.add_uint32(kLayerVersion, L.version);
    w.add_string(kLayerName, L.name);
    // Each item is written through a buffer of its own: a nested writer would drop an empty
    // message, and with it the item.
    std::string item;
    for (const TFeature& f : L.features) {
      item.clear();
      protozero::pbf_writer sub(item);
      WriteFeature(sub, f);
      w.add_message(kLayerFeatures, item);
    }
    for (const std::string& k : L.keys) w.add_string(kLayerKeys, k);
    for (const TValue& v : L.values) {
      item.clear();
      protozero::pbf_writer sub(item);
      WriteValue(sub, v);
      w.add_message(kLayerValues, item);
    }
    w.add_uint32(kLayerExtent, L.extent);
  }

  static std::string WriteTile(const TTile& T) {
    std::string out;
    protozero::pbf_writer w(out);
    std::string layer;
    for (const TLayer& l : T.layers) {
      layer.clear();
      protozero::pbf_writer sub(layer);
      WriteLayer(sub, l);
      w.add_message(kTileLayers, layer);
    }
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// TTile

namespace {

// The bytes of a stream from its position to its end. A memory stream is read in place.
class TStreamBytes {
public:
  explicit TStreamBytes(TStream& S) {
    if (auto* ms = dynamic_cast<TMemoryStream*>(&S)) {
      const int64_t pos = ms->Position();
      const int64_t size = ms->Size();
      if (pos < size) {
        FData = ms->Memory() + pos;
        FSize = static_cast<size_t>(size - pos);
      }
      ms->setPosition(std::max(pos, size));
      return;
    }
    constexpr int64_t kChunk = 1 << 16;
    for (;;) {
      const size_t old = FBuffer.size();
      FBuffer.resize(old + kChunk);
      const int64_t got = S.Read(FBuffer.data() + old, kChunk);
      if (got < 0) throw EReadError("Stream read error");
      FBuffer.resize(old + static_cast<size_t>(got));
      if (got == 0) break;
    }
    FData = FBuffer.data();
    FSize = FBuffer.size();
  }
  const uint8_t* data() const noexcept { return FData; }
  size_t size() const noexcept { return FSize; }

private:
  std::vector<uint8_t> FBuffer;
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace

void TTile::Clear() noexcept { layers.clear(); }

void TTile::LoadFromBuffer(const void* Data, size_t Size) {
  TVectorTileWire::ReadTile(Data, Size, *this, [](const TLayer&, TPointCount) {});
}

void TTile::LoadFromStream(TStream& AStream) {
  const TStreamBytes bytes(AStream);
  LoadFromBuffer(bytes.data(), bytes.size());
}

std::string TTile::SaveToString() const { return TVectorTileWire::WriteTile(*this); }

void TTile::SaveToStream(TStream& AStream) const {
  const std::string bytes = SaveToString();
  AStream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

inline int64_t zigZag(uint32_t n) noexcept {
  return static_cast<int32_t>((n >> 1) ^ (0u - (n & 1u)));
}

inline int32_t zigZag32(uint32_t n) noexcept { return static_cast<int32_t>((n >> 1) ^ (0u - (n & 1u))); }

// ceil(c * scale) into 32 bits, saturating; scale is finite.
inline int32_t scaleCeil(int64_t c, double scale) noexcept {
  double v = static_cast<double>(c) * scale;
  v = v < -2147483648.0 ? -2147483648.0 : v;
  v = v > 2147483647.0 ? 2147483647.0 : v;
  const auto t = static_cast<int32_t>(v);  // toward zero
  return t + (static_cast<double>(t) < v ? 1 : 0);
}

// ceil(v) into 32 bits, saturating (NaN gives 0).
inline int32_t ceilSat32(double v) noexcept {
  if (v >= 2147483647.0) return kInt32Max;
  if (v <= -2147483648.0) return kInt32Min;
  if (!(v == v)) return 0;
  const auto t = static_cast<int32_t>(v);  // toward zero
  return t + (static_cast<double>(t) < v ? 1 : 0);
}

// The decode-square coordinate of a cursor value: ceil(c * scale) in 32 bits. Within Limit
// the fast forms below give exactly what the double product gives; beyond it (never in real
// tiles) the saturating form is used.
enum class TScaleMode { ShiftDown, ShiftUp, Multiply };

template <TScaleMode Mode>
struct TScaler {
  double Scale;
  int64_t Limit;
  int Shift;
  int32_t operator()(int64_t c) const noexcept {
    if (c < -Limit || c > Limit) [[unlikely]] return scaleCeil(c, Scale);
    if constexpr (Mode == TScaleMode::ShiftDown) {
      return static_cast<int32_t>(-((-c) >> Shift));  // ceil(c / 2^Shift)
    } else if constexpr (Mode == TScaleMode::ShiftUp) {
      return static_cast<int32_t>(c * (int64_t{1} << Shift));
    } else {
      const double v = static_cast<double>(c) * Scale;
      const auto t = static_cast<int32_t>(v);
      return t + (static_cast<double>(t) < v ? 1 : 0);
    }
  }

  // The shift forms for any |c| below 2^53, where the double product is exact: no branch.
  int32_t Exact(int64_t c) const noexcept {
    if constexpr (Mode == TScaleMode::ShiftDown) {
      const int64_t v = (c + ((int64_t{1} << Shift) - 1)) >> Shift;  // ceil(c / 2^Shift)
      return static_cast<int32_t>(std::clamp<int64_t>(v, kInt32Min, kInt32Max));
    } else {
      // Beyond 2^32 every result saturates; clamping first keeps the shift within 64 bits.
      const int64_t v = std::clamp<int64_t>(c, -(int64_t{1} << 32), int64_t{1} << 32) * (int64_t{1} << Shift);
      return static_cast<int32_t>(std::clamp<int64_t>(v, kInt32Min, kInt32Max));
    }
  }

  // Moves the cursor by Count pairs of zigzag deltas from q and stores each point at out.
  void Run(int64_t& cx, int64_t& cy, const uint32_t* q, uint32_t Count, TPoint* out) const noexcept {
    if constexpr (Mode != TScaleMode::Multiply) {
      // First in 32 bits (wrapping), noting the bits of every integer read. No delta is larger
      // than those bits allow: when no cursor of the run could leave the range where the scaled
      // value fits in 32 bits, the result stands; otherwise the run is done again below.
      const uint64_t start = std::max(Magnitude(cx), Magnitude(cy));
      if (start < (uint64_t{1} << 31)) {
        int32_t x, y;
        const uint32_t bits = Run32(static_cast<int32_t>(cx), static_cast<int32_t>(cy), q, Count, out, x, y);
        const uint64_t reach = start + uint64_t{Count} * ((bits >> 1) + 1);
        const bool fits = Mode == TScaleMode::ShiftDown
                              ? reach + ((uint64_t{1} << Shift) - 1) <= uint64_t{kInt32Max}
                              : reach <= (uint64_t{kInt32Max} >> Shift);
        if (fits) [[likely]] {
          cx = x;
          cy = y;
          return;
        }
      }
      // A delta moves the cursor by at most 2^31: from below 2^52, fewer than 2^20 steps stay
      // below 2^53.
      const uint64_t reach = std::max(Magnitude(cx), Magnitude(cy));
      if (Count < (1u << 20) && reach < (uint64_t{1} << 52)) {
        for (uint32_t k = 0; k < Count; ++k, q += 2) {
          cx += zigZag(q[0]);
          cy += zigZag(q[1]);
          out[k] = {Exact(cx), Exact(cy)};
        }
        return;
      }
    }
    for (uint32_t k = 0; k < Count; ++k, q += 2) {
      cx += zigZag(q[0]);
      cy += zigZag(q[1]);
      out[k] = {(*this)(cx), (*this)(cy)};
    }
  }

  // The shift forms in wrapping 32-bit arithmetic, from the cursor (x, y) to (EndX, EndY);
  // returns the bits of all integers read.
  uint32_t Run32(int32_t x, int32_t y, const uint32_t* q, uint32_t Count, TPoint* out, int32_t& EndX,
                 int32_t& EndY) const noexcept {
    const uint32_t bias = Mode == TScaleMode::ShiftDown ? static_cast<uint32_t>((uint64_t{1} << Shift) - 1) : 0;
    const auto scaled = [&](uint32_t c) {
      // ceil(c / 2^Shift) or c * 2^Shift
      return Mode == TScaleMode::ShiftDown ? static_cast<int32_t>(c + bias) >> Shift
                                           : static_cast<int32_t>(c << Shift);
    };
    uint32_t bits = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    // Two points at a time: the deltas of both, summed onto the cursor.
    if (Count >= 2) {
      const __m128i one = _mm_set1_epi32(1);
      const __m128i biasV = _mm_set1_epi32(static_cast<int32_t>(bias));
      const __m128i shift = _mm_cvtsi32_si128(Shift);
      __m128i cursor = _mm_set_epi32(y, x, y, x);
      __m128i seen = _mm_setzero_si128();
      for (; k + 2 <= Count; k += 2, q += 4) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        seen = _mm_or_si128(seen, n);
        __m128i d = _mm_xor_si128(_mm_srli_epi32(n, 1), _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(n, one)));
        d = _mm_add_epi32(d, _mm_slli_si128(d, 8));  // x0, y0, x0 + x1, y0 + y1
        const __m128i c = _mm_add_epi32(d, cursor);
        cursor = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128i o = Mode == TScaleMode::ShiftDown ? _mm_sra_epi32(_mm_add_epi32(c, biasV), shift)
                                                        : _mm_sll_epi32(c, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), o);
      }
      seen = _mm_or_si128(seen, _mm_srli_si128(seen, 8));
      seen = _mm_or_si128(seen, _mm_srli_si128(seen, 4));
      bits = static_cast<uint32_t>(_mm_cvtsi128_si32(seen));
      x = _mm_cvtsi128_si32(cursor);
      y = _mm_cvtsi128_si32(_mm_srli_si128(cursor, 4));
    }
#endif
    auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    for (; k < Count; ++k, q += 2) {
      bits |= q[0] | q[1];
      ux += static_cast<uint32_t>(zigZag32(q[0]));
      uy += static_cast<uint32_t>(zigZag32(q[1]));
      out[k] = {scaled(ux), scaled(uy)};
    }
    EndX = static_cast<int32_t>(ux);
    EndY = static_cast<int32_t>(uy);
    return bits;
  }

  static uint64_t Magnitude(int64_t c) noexcept {
    return c < 0 ? uint64_t{0} - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  }
};

constexpr int64_t kExactDouble = int64_t{1} << 53;  // cursor values a double holds exactly

int log2IfPowerOfTwo(uint64_t v) noexcept {
  if (v == 0 || (v & (v - 1)) != 0) return -1;
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

inline int32_t sat32(int64_t v) noexcept {
  return v > kInt32Max ? kInt32Max : (v < kInt32Min ? kInt32Min : static_cast<int32_t>(v));
}

const std::string kEmptyText;

}  // namespace

void TDecodedLayer::TFree::operator()(void* p) const noexcept { std::free(p); }

namespace {

TPointCount countLayerPoints(const TLayer* ALayer) noexcept {
  TPointCount c;
  for (const TFeature& f : ALayer->features) countPoints(f, c.Points, c.Parts);
  return c;
}

}  // namespace

TDecodedLayer::TDecodedLayer(const TLayer* ALayer, int32_t TileSize)
    : TDecodedLayer(ALayer, TileSize, countLayerPoints(ALayer)) {}

TDecodedLayer::TDecodedLayer(const TLayer* ALayer, int32_t TileSize, TPointCount Count) : FLayer(ALayer) {
  if (TileSize <= 0) throw EArgumentException("Invalid tile size " + std::to_string(TileSize));
  if (ALayer->extent == 0) throw EVectorTileError("Layer \"" + ALayer->name + "\" has extent 0");
  const double scale = static_cast<double>(TileSize) / static_cast<double>(ALayer->extent);

  const size_t points = Count.Points, parts = Count.Parts;
  if (points != 0) {
    FLPoints.reset(static_cast<TPoint*>(std::malloc(points * sizeof(TPoint))));
    FParts.reset(static_cast<TDecodedParts::TRange*>(std::malloc(parts * sizeof(TDecodedParts::TRange))));
    if (!FLPoints || !FParts) throw std::bad_alloc();
  }
  FFeatures.reserve(ALayer->features.size());

  // Squares and extents are powers of two in practice: the scale is then a shift.
  size_t used = 0;
  const int tileBits = log2IfPowerOfTwo(static_cast<uint64_t>(TileSize));
  const int extentBits = log2IfPowerOfTwo(ALayer->extent);
  if (tileBits >= 0 && extentBits >= tileBits) {
    const int k = extentBits - tileBits;
    const TScaler<TScaleMode::ShiftDown> s{scale, k >= 23 ? kExactDouble : int64_t{kInt32Max} << k, k};
    for (const TFeature& f : ALayer->features) used = DecodeFeature(FFeatures.emplace_back(this, &f), s, used);
  } else if (tileBits >= 0 && extentBits >= 0) {
    const int k = tileBits - extentBits;
    const TScaler<TScaleMode::ShiftUp> s{scale, int64_t{kInt32Max} >> k, k};
    for (const TFeature& f : ALayer->features) used = DecodeFeature(FFeatures.emplace_back(this, &f), s, used);
  } else {
    const double limit = std::floor(2147483646.0 / scale);
    const TScaler<TScaleMode::Multiply> s{
        scale, limit >= static_cast<double>(kExactDouble) ? kExactDouble : static_cast<int64_t>(limit), 0};
    for (const TFeature& f : ALayer->features) used = DecodeFeature(FFeatures.emplace_back(this, &f), s, used);
  }
  assert(used == points && FPartCount == parts);
  if (points != 0) {
    FPoints.reset(static_cast<TPoint*>(std::calloc(points, sizeof(TPoint))));  // zero until transformed
    if (!FPoints) throw std::bad_alloc();
  }
}

template <typename TScale>
size_t TDecodedLayer::DecodeFeature(TDecodedFeature& F, const TScale& Scale, size_t Used) {
  const TUInt32List& g = F.FFeature->geometry;
  const uint32_t* p = g.data();
  const size_t n = g.size();
  const TGeomType type = F.FFeature->type;
  F.FFirstPart = static_cast<uint32_t>(FPartCount);
  TPoint* const store = FLPoints.get();
  TDecodedParts::TRange* const parts = FParts.get();

  const auto overrun = [this, &F]() {
    throw EListError("List index out of bounds: the geometry of feature " +
                     std::to_string(F.FFeature - FLayer->features.data()) +
                     " of layer \"" + FLayer->name + "\" announces more parameters than it holds");
  };
  // The cursor is 64-bit so that deltas never overflow; points saturate to 32 bits.
  int64_t cx = 0, cy = 0;

  if (type == VMT_POINT) {
    // One part: the first command's count of pairs (its id is not examined); further commands
    // are ignored.
    if (n != 0) {
      const uint32_t count = p[0] >> 3;
      if (count > (n - 1) / 2) overrun();
      if (count != 0) {
        parts[FPartCount++] = {static_cast<uint32_t>(Used), count};
        Scale.Run(cx, cy, p + 1, count, store + Used);
        Used += count;
      }
    }
  } else if (type == VMT_LINESTRING || type == VMT_POLYGON) {
    const bool polygon = type == VMT_POLYGON;
    bool inPart = false;
    TPoint first{};
    size_t partFirst = 0;
    size_t i = 0;
    while (i < n) {
      TCommandID id;
      uint32_t count;
      getCommandCount(p[i++], id, count);
      if (id == cmdMoveTo) {
        // A move with a count other than 1 ends the feature's geometry here.
        if (count != 1) break;
        if (n - i < 2) overrun();
        cx += zigZag(p[i]);
        cy += zigZag(p[i + 1]);
        i += 2;
        first = {Scale(cx), Scale(cy)};
        if (inPart) parts[FPartCount++] = {static_cast<uint32_t>(partFirst), static_cast<uint32_t>(Used - partFirst)};
        partFirst = Used;
        store[Used++] = first;
        inPart = true;
      } else if (id == cmdLineTo) {
        if (!inPart) break;  // a line before any move
        if (count > (n - i) / 2) overrun();
        Scale.Run(cx, cy, p + i, count, store + Used);
        i += static_cast<size_t>(count) * 2;
        Used += count;
      } else if (id == cmdClosePath) {
        if (!polygon) continue;  // lines skip it
        if (!inPart) break;
        store[Used++] = first;
      } else {
        break;  // an unknown command ends the feature's geometry here
      }
    }
    if (inPart) parts[FPartCount++] = {static_cast<uint32_t>(partFirst), static_cast<uint32_t>(Used - partFirst)};
  }
  F.FPartCount = static_cast<uint32_t>(FPartCount - F.FFirstPart);
  return Used;
}

void TDecodedLayer::Transform(int32_t Xtranslate, int32_t YTranslate, double AZoom) {
  // The features compare with their own last call, so a feature whose points were changed by
  // another transform since is brought back too.
  FXTranslate = Xtranslate;
  FYTranslate = YTranslate;
  FZoom = AZoom;
  for (TDecodedFeature& f : FFeatures) f.Transform(Xtranslate, YTranslate, AZoom);
}

// ---------------------------------------------------------------------------------------------
// TDecodedFeature

#if !LW_VCL
const TDecodedFeature::TPathDatas& TDecodedFeature::PathDatas() const noexcept {
  static const TPathDatas kNone;
  return FPathDatas ? *FPathDatas : kNone;
}
#endif

TDecodedParts TDecodedFeature::LPoints() const noexcept {
  return TDecodedParts(FOwner->FLPoints.get(), FOwner->FParts.get() + FFirstPart, FPartCount);
}

TDecodedParts TDecodedFeature::Points() const noexcept {
  return TDecodedParts(FOwner->FPoints.get(), FOwner->FParts.get() + FFirstPart, FPartCount);
}

void TDecodedFeature::Transform(int32_t Xtranslate, int32_t YTranslate, double AZoom) {
  if (FPointsSource == psTransform && Xtranslate == FXTranslate && YTranslate == FYTranslate &&
      AZoom == FZoom) {
    return;
  }
  FXTranslate = Xtranslate;
  FYTranslate = YTranslate;
  FZoom = AZoom;
  FPointsSource = psTransform;

  const TDecodedParts::TRange* ranges = FOwner->FParts.get() + FFirstPart;
  const TPoint* src = FOwner->FLPoints.get();
  TPoint* dst = FOwner->FPoints.get();
  const TGeomType type = FFeature->type;

#if !LW_VCL
  if (type == VMT_LINESTRING || type == VMT_POLYGON) {
    if (!FPathDatas) FPathDatas = std::make_unique<TPathDatas>();
    FPathDatas->resize(FPartCount);
    for (uint32_t k = 0; k < FPartCount; ++k) {
      std::unique_ptr<TFeaturePath>& path = (*FPathDatas)[k];
      if (!path) path = std::make_unique<TFeaturePath>();
      path->Clear();
      path->Points.reserve(ranges[k].Count);
      const uint32_t end = ranges[k].First + ranges[k].Count;
      for (uint32_t j = ranges[k].First; j < end; ++j) {
        const double x = AZoom * src[j].X + Xtranslate;
        const double y = AZoom * src[j].Y + YTranslate;
        dst[j] = {SafeRound32(x), SafeRound32(y)};
        path->Points.push_back({static_cast<float>(x), static_cast<float>(y)});
      }
      path->Closed = type == VMT_POLYGON;
    }
    return;
  }
#else
  (void)type;
#endif
  for (uint32_t k = 0; k < FPartCount; ++k) {
    const uint32_t end = ranges[k].First + ranges[k].Count;
    for (uint32_t j = ranges[k].First; j < end; ++j) {
      dst[j] = {sat32(int64_t{SafeRound32(AZoom * src[j].X)} + Xtranslate),
                sat32(int64_t{SafeRound32(AZoom * src[j].Y)} + YTranslate)};
    }
  }
}

void TDecodedFeature::getBound() {
  const TGeomType type = FFeature->type;
  if (type != VMT_LINESTRING && type != VMT_POLYGON) return;
  const TDecodedParts::TRange* ranges = FOwner->FParts.get() + FFirstPart;
  for (uint32_t k = 0; k < FPartCount; ++k) {
    std::copy_n(FOwner->FLPoints.get() + ranges[k].First, ranges[k].Count,
                FOwner->FPoints.get() + ranges[k].First);
  }
  FPointsSource = psBound;
#if !LW_VCL
  if (!FPathDatas) FPathDatas = std::make_unique<TPathDatas>();
  FPathDatas->resize(FPartCount);
#endif
}

const std::string& TDecodedFeature::getKey(std::string_view AKey) {
  if (!FDecodeKeys) FDecodeKeys = std::make_unique<TDecodeKeys>();
  const auto found = FDecodeKeys->find(AKey);
  if (found != FDecodeKeys->end()) return found->second;
  const std::string* answer = &kEmptyText;
  const TUInt32List& tags = FFeature->tags;
  const std::vector<std::string>& keys = Layer()->keys;
  const std::vector<TValue>& values = Layer()->values;
  for (size_t i = 0; i + 1 < tags.size(); i += 2) {
    const uint32_t k = tags[i];
    const uint32_t v = tags[i + 1];
    if (k >= keys.size() || v >= values.size()) break;
    if (AsciiSameText(keys[k], AKey)) {
      answer = &values[v].Text();
      break;
    }
  }
  return FDecodeKeys->emplace(std::string(AKey), *answer).first->second;
}

std::string TDecodedFeature::getKeys() const {
  std::string result;
  const TUInt32List& tags = FFeature->tags;
  const std::vector<std::string>& keys = Layer()->keys;
  const std::vector<TValue>& values = Layer()->values;
  for (size_t i = 0; i + 1 < tags.size(); i += 2) {
    const uint32_t k = tags[i];
    const uint32_t v = tags[i + 1];
    if (k >= keys.size() || v >= values.size()) break;
    result += keys[k];
    result += '=';
    result += values[v].Text();
    result += "\r\n";
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TDecodedTile

TDecodedTile::~TDecodedTile() { Clear(); }

void TDecodedTile::Clear() noexcept {
  FTile.Clear();
  ClearDecoded();
}

void TDecodedTile::ClearDecoded() noexcept {
  FXTranslate = -1;
  FLayers.clear();
  FNameLayers.clear();
}

void TDecodedTile::LoadFromStream(TStream& AStream, int32_t TileSize) {
  ClearDecoded();  // the message is replaced by the load
  const TStreamBytes bytes(AStream);
  Load(bytes.data(), bytes.size(), TileSize);
}

void TDecodedTile::LoadFromBuffer(const void* Data, size_t Size, int32_t TileSize) {
  ClearDecoded();
  Load(Data, Size, TileSize);
}

void TDecodedTile::Load(const void* Data, size_t Size, int32_t TileSize) {
  // Each layer is decoded as soon as it is read, while its integers are still in the cache. A
  // malformed message outranks a layer that does not decode: that error waits until the whole
  // message is read, and no further layer is decoded after it.
  std::exception_ptr decodeError;
  if (TileSize <= 0) {
    decodeError = std::make_exception_ptr(EArgumentException("Invalid tile size " + std::to_string(TileSize)));
  }
  try {
    TVectorTileWire::ReadTile(Data, Size, FTile, [&](const TLayer& layer, TPointCount count) {
      if (decodeError) return;
      try {
        // The name goes in first: a layer that fails to decode leaves a name without a layer.
        FNameLayers.push_back(layer.name);
        FLayers.push_back(std::unique_ptr<TDecodedLayer>(new TDecodedLayer(&layer, TileSize, count)));
      } catch (...) {
        decodeError = std::current_exception();
      }
    });
  } catch (...) {
    ClearDecoded();
    throw;
  }
  // The layer messages moved while their list grew.
  for (size_t i = 0; i < FLayers.size(); ++i) FLayers[i]->FLayer = &FTile.layers[i];
  if (decodeError) std::rethrow_exception(decodeError);
}

TDecodedLayer* TDecodedTile::getLayer(std::string_view AName) const noexcept {
  for (size_t i = 0; i < FNameLayers.size(); ++i) {
    if (SameText(FNameLayers[i], AName)) return i < FLayers.size() ? FLayers[i].get() : nullptr;
  }
  return nullptr;
}

void TDecodedTile::Transform(int32_t Xtranslate, int32_t YTranslate, double AZoom) {
  if (Xtranslate == FXTranslate && YTranslate == FYTranslate && AZoom == FZoom) {
    bool current = true;
    for (const auto& layer : FLayers) {
      for (const TDecodedFeature& f : layer->FFeatures) current = current && f.FPointsSource == TDecodedFeature::psTileTransform;
    }
    if (current) return;
  }
  FXTranslate = Xtranslate;
  FYTranslate = YTranslate;
  FZoom = AZoom;
  for (const auto& layer : FLayers) {
    for (TDecodedFeature& f : layer->FFeatures) {
      const TDecodedParts::TRange* ranges = layer->FParts.get() + f.FFirstPart;
      for (uint32_t k = 0; k < f.FPartCount; ++k) {
        const uint32_t end = ranges[k].First + ranges[k].Count;
        for (uint32_t j = ranges[k].First; j < end; ++j) {
          const TPoint s = layer->FLPoints[j];
          layer->FPoints[j] = {sat32(int64_t{ceilSat32(AZoom * s.X)} + Xtranslate),
                               sat32(int64_t{ceilSat32(AZoom * s.Y)} + YTranslate)};
        }
      }
      f.FPointsSource = TDecodedFeature::psTileTransform;
    }
  }
}

}  // namespace orvane
