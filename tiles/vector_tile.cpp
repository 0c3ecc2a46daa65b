#include "tiles/vector_tile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>
#include <protozero/varint.hpp>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"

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

[[noreturn]] void Fail(const std::string& message) { throw EProtocolBufferError(message); }

const char* WireTypeName(pbf_wire_type t) {
  switch (t) {
    case pbf_wire_type::varint: return "varint";
    case pbf_wire_type::fixed64: return "64-bit";
    case pbf_wire_type::length_delimited: return "length-delimited";
    case pbf_wire_type::fixed32: return "32-bit";
    default: return "unknown";
  }
}

void ExpectWireType(const protozero::pbf_reader& r, pbf_wire_type expected, const char* message,
                    const char* field) {
  if (r.wire_type() != expected) {
    Fail(std::string("Protocol buffer: field \"") + field + "\" of message " + message + " is " +
         WireTypeName(r.wire_type()) + ", expected " + WireTypeName(expected));
  }
}

// Checks the declared length of the length-delimited field at the reader's position before the
// reader takes it (the reader keeps only 32 bits of it).
void CheckLength(const protozero::pbf_reader& r, uint64_t max, const char* message,
                 const char* field) {
  const protozero::data_view rest = r.data();
  const char* p = rest.data();
  const uint64_t length = protozero::decode_varint(&p, p + rest.size());
  if (length > max) {
    Fail(std::string("Protocol buffer: invalid length ") + std::to_string(length) + " of field \"" +
         field + "\" in message " + message);
  }
}

protozero::data_view GetBytes(protozero::pbf_reader& r, const char* message, const char* field) {
  ExpectWireType(r, pbf_wire_type::length_delimited, message, field);
  CheckLength(r, std::numeric_limits<uint32_t>::max(), message, field);
  return r.get_view();
}

// A text field: at most kMaxTextLength bytes; text that is not UTF-8 reads as empty.
std::string GetText(protozero::pbf_reader& r, const char* message, const char* field) {
  ExpectWireType(r, pbf_wire_type::length_delimited, message, field);
  CheckLength(r, kMaxTextLength, message, field);
  const protozero::data_view v = r.get_view();
  const std::string_view s(v.data(), v.size());
  if (!IsValidUtf8(s)) return std::string();
  return std::string(s);
}

// A varint of a 32-bit list field: at most 5 bytes, the bits read kept as 32 bits.
[[noreturn]] void FailVarint32() { Fail("Protocol buffer: varint of more than 5 bytes in a 32-bit field"); }
[[noreturn]] void FailTruncated() { Fail("Protocol buffer: truncated varint"); }

uint32_t Varint32Slow(const uint8_t*& p, const uint8_t* end) {
  uint32_t value = 0;
  for (unsigned i = 0; i < 5; ++i) {
    if (p == end) FailTruncated();
    const uint32_t b = *p++;
    value |= (b & 0x7Fu) << (7 * i);
    if (b < 0x80u) return value;
  }
  FailVarint32();
}

inline uint32_t Varint32(const uint8_t*& p, const uint8_t* end) {
  if (p != end && *p < 0x80u) return *p++;
  return Varint32Slow(p, end);
}

// Room for the integers of one packed field before they go to their list, so that the list is
// allocated once at its final size. Small fields use the fixed buffer.
struct TListScratch {
  static constexpr size_t kFixed = 4096;
  uint32_t Fixed[kFixed];
  std::vector<uint32_t> Large;
  uint32_t* Get(size_t n) {
    if (n <= kFixed) return Fixed;
    if (Large.size() < n) Large.resize(n);
    return Large.data();
  }
};

// A repeated unsigned 32-bit field, packed or one integer per field; appends to Out.
void GetUint32List(protozero::pbf_reader& r, std::vector<uint32_t>& Out, TListScratch& Scratch,
                   const char* field) {
  if (r.wire_type() == pbf_wire_type::varint) {
    const protozero::data_view rest = r.data();
    const auto* p = reinterpret_cast<const uint8_t*>(rest.data());
    Out.push_back(Varint32(p, p + rest.size()));
    r.skip();
    return;
  }
  const protozero::data_view v = GetBytes(r, "Feature", field);
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  const uint8_t* const end = p + v.size();
  uint32_t* const first = Scratch.Get(v.size());  // never more integers than bytes
  uint32_t* dst = first;
  while (p != end) {
    if (*p < 0x80u) {
      *dst++ = *p++;
    } else if (end - p >= 2 && p[1] < 0x80u) {
      *dst++ = (p[0] & 0x7Fu) | (static_cast<uint32_t>(p[1]) << 7);
      p += 2;
    } else {
      *dst++ = Varint32Slow(p, end);
    }
  }
  Out.insert(Out.end(), first, dst);
}

// Number of fields with the given number in a message (to size its list before reading).
size_t CountFields(protozero::data_view Data, uint32_t Field) {
  size_t n = 0;
  protozero::pbf_reader r(Data);
  while (r.next()) {
    if (r.tag() == Field) ++n;
    r.skip();
  }
  return n;
}

std::string IntText(int64_t v) { return std::to_string(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TValue

void TValue::setString_value(std::string Value) {
  Fstring_value = std::move(Value);
  FFields |= 1u << kValueString;
  FTextField = kValueString;
  FText = Fstring_value;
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
  FText = IntText(Value);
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
  FText = IntText(Value);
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
          V.setString_value(GetText(r, "Value", "string_value"));
          break;
        case kValueFloat:
          ExpectWireType(r, pbf_wire_type::fixed32, "Value", "float_value");
          V.setFloat_value(r.get_float());
          break;
        case kValueDouble:
          ExpectWireType(r, pbf_wire_type::fixed64, "Value", "double_value");
          V.setDouble_value(r.get_double());
          break;
        case kValueInt:
          ExpectWireType(r, pbf_wire_type::varint, "Value", "int_value");
          V.setInt_value(r.get_int64());
          break;
        case kValueUint:
          ExpectWireType(r, pbf_wire_type::varint, "Value", "uint_value");
          V.setUint_value(r.get_uint64());
          break;
        case kValueSint:
          ExpectWireType(r, pbf_wire_type::varint, "Value", "sint_value");
          V.setSint_value(r.get_sint64());
          break;
        case kValueBool:
          ExpectWireType(r, pbf_wire_type::varint, "Value", "bool_value");
          V.setBool_value(r.get_uint64() != 0);
          break;
        default:
          r.skip();
      }
    }
  }

  static void ReadFeature(protozero::data_view Data, TFeature& F, TListScratch& Scratch) {
    // F may hold a feature of the previous content: its lists keep their capacity.
    F.id = 0;
    F.tags.clear();
    F.type = UNKNOWN;
    F.geometry.clear();
    protozero::pbf_reader r(Data);
    while (r.next()) {
      switch (r.tag()) {
        case kFeatureId:
          ExpectWireType(r, pbf_wire_type::varint, "Feature", "id");
          F.id = r.get_uint64();
          break;
        case kFeatureTags:
          GetUint32List(r, F.tags, Scratch, "tags");
          break;
        case kFeatureType: {
          ExpectWireType(r, pbf_wire_type::varint, "Feature", "type");
          const uint64_t t = r.get_uint64();
          // A value outside the enumeration is an unknown geometry.
          F.type = t <= VMT_POLYGON ? static_cast<TGeomType>(t) : UNKNOWN;
          break;
        }
        case kFeatureGeometry:
          GetUint32List(r, F.geometry, Scratch, "geometry");
          break;
        default:
          r.skip();
      }
    }
  }

  // Keeps the first Used items of a list when it goes out of scope, also on an error.
  template <typename T>
  struct TTrim {
    std::vector<T>& List;
    size_t Used = 0;
    ~TTrim() {
      if (Used < List.size()) List.resize(Used);
    }
    // The next item: one left from the previous content is reused, else one is appended.
    T& Next() {
      if (Used < List.size()) return List[Used++];
      ++Used;
      return List.emplace_back();
    }
  };

  static void ReadLayer(protozero::data_view Data, TLayer& L, TListScratch& Scratch) {
    bool hasName = false;
    bool hasVersion = false;
    L.name.clear();
    L.keys.clear();
    L.values.clear();
    L.extent = 4096;
    L.version = 1;
    TTrim<TFeature> features{L.features};
    const size_t featureCount = CountFields(Data, kLayerFeatures);
    if (L.features.size() > featureCount) L.features.resize(featureCount);
    L.features.reserve(featureCount);
    protozero::pbf_reader r(Data);
    while (r.next()) {
      switch (r.tag()) {
        case kLayerName:
          L.name = GetText(r, "Layer", "name");
          hasName = true;
          break;
        case kLayerFeatures: {
          const protozero::data_view bytes = GetBytes(r, "Layer", "features");
          ReadFeature(bytes, features.Next(), Scratch);
          break;
        }
        case kLayerKeys:
          L.keys.push_back(GetText(r, "Layer", "keys"));
          break;
        case kLayerValues:
          L.values.emplace_back();
          ReadValue(GetBytes(r, "Layer", "values"), L.values.back());
          break;
        case kLayerExtent:
          ExpectWireType(r, pbf_wire_type::varint, "Layer", "extent");
          L.extent = r.get_uint32();
          break;
        case kLayerVersion:
          ExpectWireType(r, pbf_wire_type::varint, "Layer", "version");
          L.version = r.get_uint32();
          hasVersion = true;
          break;
        default:
          r.skip();
      }
    }
    if (!hasName) Fail("Protocol buffer: required field \"name\" of message Layer is missing");
    if (!hasVersion) {
      Fail("Protocol buffer: required field \"version\" of message Layer \"" + L.name +
           "\" is missing");
    }
  }

  static void ReadTile(const void* Data, size_t Size, TTile& T) {
    try {
      TListScratch scratch;
      TTrim<TLayer> layers{T.layers};
      protozero::pbf_reader r(static_cast<const char*>(Data), Size);
      while (r.next()) {
        if (r.tag() == kTileLayers) {
          const protozero::data_view bytes = GetBytes(r, "Tile", "layers");
          ReadLayer(bytes, layers.Next(), scratch);
        } else {
          r.skip();
        }
      }
    } catch (const protozero::exception& e) {
      Fail(std::string("Protocol buffer: ") + e.what());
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
  // The layers and features of the previous content are refilled in place (their lists keep
  // their capacity, which spares most allocations when a tile object is reused); what the new
  // content does not use is freed.
  TVectorTileWire::ReadTile(Data, Size, *this);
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

inline int64_t ZigZag(uint32_t n) noexcept {
  return static_cast<int32_t>((n >> 1) ^ (0u - (n & 1u)));
}

// ceil(c * scale) into 32 bits, saturating; scale is finite.
inline int32_t ScaleCeil(int64_t c, double scale) noexcept {
  double v = static_cast<double>(c) * scale;
  v = v < -2147483648.0 ? -2147483648.0 : v;
  v = v > 2147483647.0 ? 2147483647.0 : v;
  const auto t = static_cast<int32_t>(v);  // toward zero
  return t + (static_cast<double>(t) < v ? 1 : 0);
}

// ceil(v) into 32 bits, saturating (NaN gives 0).
inline int32_t CeilSat32(double v) noexcept {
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
    if (c < -Limit || c > Limit) [[unlikely]] return ScaleCeil(c, Scale);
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
};

constexpr int64_t kExactDouble = int64_t{1} << 53;  // cursor values a double holds exactly

int Log2IfPowerOfTwo(uint64_t v) noexcept {
  if (v == 0 || (v & (v - 1)) != 0) return -1;
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

inline int32_t Sat32(int64_t v) noexcept {
  return v > kInt32Max ? kInt32Max : (v < kInt32Min ? kInt32Min : static_cast<int32_t>(v));
}

const std::string kEmptyText;

bool AsciiSameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned x = static_cast<unsigned char>(a[i]);
    unsigned y = static_cast<unsigned char>(b[i]);
    if (x - 'A' < 26u) x += 32;
    if (y - 'A' < 26u) y += 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TDecodedLayer::TDecodedLayer(const TLayer* ALayer, int32_t TileSize) : FLayer(ALayer) {
  if (TileSize <= 0) throw EArgumentException("Invalid tile size " + std::to_string(TileSize));
  if (ALayer->extent == 0) throw EVectorTileError("Layer \"" + ALayer->name + "\" has extent 0");
  const double scale = static_cast<double>(TileSize) / static_cast<double>(ALayer->extent);

  // Valid geometry never yields more points than half its integers.
  size_t integers = 0;
  for (const TFeature& f : ALayer->features) integers += f.geometry.size();
  FLPoints.reserve(integers / 2 + 1);
  FParts.reserve(ALayer->features.size());
  FFeatures.reserve(ALayer->features.size());

  // Squares and extents are powers of two in practice: the scale is then a shift.
  const int tileBits = Log2IfPowerOfTwo(static_cast<uint64_t>(TileSize));
  const int extentBits = Log2IfPowerOfTwo(ALayer->extent);
  if (tileBits >= 0 && extentBits >= tileBits) {
    const int k = extentBits - tileBits;
    const TScaler<TScaleMode::ShiftDown> s{scale, k >= 23 ? kExactDouble : int64_t{kInt32Max} << k, k};
    for (const TFeature& f : ALayer->features) DecodeFeature(FFeatures.emplace_back(this, ALayer, &f), s);
  } else if (tileBits >= 0 && extentBits >= 0) {
    const int k = tileBits - extentBits;
    const TScaler<TScaleMode::ShiftUp> s{scale, int64_t{kInt32Max} >> k, k};
    for (const TFeature& f : ALayer->features) DecodeFeature(FFeatures.emplace_back(this, ALayer, &f), s);
  } else {
    const double limit = std::floor(2147483646.0 / scale);
    const TScaler<TScaleMode::Multiply> s{
        scale, limit >= static_cast<double>(kExactDouble) ? kExactDouble : static_cast<int64_t>(limit), 0};
    for (const TFeature& f : ALayer->features) DecodeFeature(FFeatures.emplace_back(this, ALayer, &f), s);
  }
  FPoints.assign(FLPoints.size(), TPoint{});
}

template <typename TScale>
void TDecodedLayer::DecodeFeature(TDecodedFeature& F, const TScale& Scale) {
  const std::vector<uint32_t>& g = F.FFeature->geometry;
  const uint32_t* p = g.data();
  const size_t n = g.size();
  const TGeomType type = F.FFeature->type;
  F.FFirstPart = static_cast<uint32_t>(FParts.size());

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
        const size_t first = FLPoints.size();
        FParts.push_back({static_cast<uint32_t>(first), count});
        FLPoints.resize(first + count);
        TPoint* out = FLPoints.data() + first;
        const uint32_t* q = p + 1;
        for (uint32_t k = 0; k < count; ++k, q += 2) {
          cx += ZigZag(q[0]);
          cy += ZigZag(q[1]);
          out[k] = {Scale(cx), Scale(cy)};
        }
      }
    }
  } else if (type == VMT_LINESTRING || type == VMT_POLYGON) {
    const bool polygon = type == VMT_POLYGON;
    bool inPart = false;
    TPoint first{};
    size_t i = 0;
    while (i < n) {
      TCommandID id;
      uint32_t count;
      getCommandCount(p[i++], id, count);
      if (id == cmdMoveTo) {
        // A move with a count other than 1 ends the feature's geometry here.
        if (count != 1) break;
        if (n - i < 2) overrun();
        cx += ZigZag(p[i]);
        cy += ZigZag(p[i + 1]);
        i += 2;
        first = {Scale(cx), Scale(cy)};
        FParts.push_back({static_cast<uint32_t>(FLPoints.size()), 1});
        FLPoints.push_back(first);
        inPart = true;
      } else if (id == cmdLineTo) {
        if (!inPart) break;  // a line before any move
        if (count > (n - i) / 2) overrun();
        const size_t old = FLPoints.size();
        FLPoints.resize(old + count);
        TPoint* out = FLPoints.data() + old;
        const uint32_t* q = p + i;
        for (uint32_t k = 0; k < count; ++k, q += 2) {
          cx += ZigZag(q[0]);
          cy += ZigZag(q[1]);
          out[k] = {Scale(cx), Scale(cy)};
        }
        i += static_cast<size_t>(count) * 2;
        FParts.back().Count += count;
      } else if (id == cmdClosePath) {
        if (!polygon) continue;  // lines skip it
        if (!inPart) break;
        FLPoints.push_back(first);
        FParts.back().Count += 1;
      } else {
        break;  // an unknown command ends the feature's geometry here
      }
    }
  }
  F.FPartCount = static_cast<uint32_t>(FParts.size() - F.FFirstPart);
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

TDecodedParts TDecodedFeature::LPoints() const noexcept {
  return TDecodedParts(FOwner->FLPoints.data(), FOwner->FParts.data() + FFirstPart, FPartCount);
}

TDecodedParts TDecodedFeature::Points() const noexcept {
  return TDecodedParts(FOwner->FPoints.data(), FOwner->FParts.data() + FFirstPart, FPartCount);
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

  const TDecodedParts::TRange* ranges = FOwner->FParts.data() + FFirstPart;
  const TPoint* src = FOwner->FLPoints.data();
  TPoint* dst = FOwner->FPoints.data();
  const TGeomType type = FFeature->type;

#if !LW_VCL
  if (type == VMT_LINESTRING || type == VMT_POLYGON) {
    FPathDatas.resize(FPartCount);
    for (uint32_t k = 0; k < FPartCount; ++k) {
      std::unique_ptr<TFeaturePath>& path = FPathDatas[k];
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
      dst[j] = {Sat32(int64_t{SafeRound32(AZoom * src[j].X)} + Xtranslate),
                Sat32(int64_t{SafeRound32(AZoom * src[j].Y)} + YTranslate)};
    }
  }
}

void TDecodedFeature::getBound() {
  const TGeomType type = FFeature->type;
  if (type != VMT_LINESTRING && type != VMT_POLYGON) return;
  const TDecodedParts::TRange* ranges = FOwner->FParts.data() + FFirstPart;
  for (uint32_t k = 0; k < FPartCount; ++k) {
    std::copy_n(FOwner->FLPoints.data() + ranges[k].First, ranges[k].Count,
                FOwner->FPoints.data() + ranges[k].First);
  }
  FPointsSource = psBound;
#if !LW_VCL
  FPathDatas.resize(FPartCount);
#endif
}

const std::string& TDecodedFeature::getKey(std::string_view AKey) {
  if (!FDecodeKeys) FDecodeKeys = std::make_unique<TDecodeKeys>();
  const auto found = FDecodeKeys->find(AKey);
  if (found != FDecodeKeys->end()) return found->second;
  const std::string* answer = &kEmptyText;
  const std::vector<uint32_t>& tags = FFeature->tags;
  const std::vector<std::string>& keys = FLayer->keys;
  const std::vector<TValue>& values = FLayer->values;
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
  const std::vector<uint32_t>& tags = FFeature->tags;
  const std::vector<std::string>& keys = FLayer->keys;
  const std::vector<TValue>& values = FLayer->values;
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
  FTile.LoadFromStream(AStream);
  Decode(TileSize);
}

void TDecodedTile::LoadFromBuffer(const void* Data, size_t Size, int32_t TileSize) {
  ClearDecoded();
  FTile.LoadFromBuffer(Data, Size);
  Decode(TileSize);
}

void TDecodedTile::Decode(int32_t TileSize) {
  if (TileSize <= 0) throw EArgumentException("Invalid tile size " + std::to_string(TileSize));
  FLayers.reserve(FTile.layers.size());
  FNameLayers.reserve(FTile.layers.size());
  for (const TLayer& layer : FTile.layers) {
    // The name goes in first: a layer that fails to decode leaves a name without a layer.
    FNameLayers.push_back(layer.name);
    FLayers.push_back(std::make_unique<TDecodedLayer>(&layer, TileSize));
  }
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
      const TDecodedParts::TRange* ranges = layer->FParts.data() + f.FFirstPart;
      for (uint32_t k = 0; k < f.FPartCount; ++k) {
        const uint32_t end = ranges[k].First + ranges[k].Count;
        for (uint32_t j = ranges[k].First; j < end; ++j) {
          const TPoint s = layer->FLPoints[j];
          layer->FPoints[j] = {Sat32(int64_t{CeilSat32(AZoom * s.X)} + Xtranslate),
                               Sat32(int64_t{CeilSat32(AZoom * s.Y)} + YTranslate)};
        }
      }
      f.FPointsSource = TDecodedFeature::psTileTransform;
    }
  }
}

}  // namespace orvane
