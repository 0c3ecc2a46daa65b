// The "image" layer of a coverage tile read from the wire: the values as their typed fields (no
// text made for a number), the point features as their first point and tags. Every other part
// of the tile is walked with the decoder's checks and left.
#include "layers/ulwMapillary_coverage.h"

#include <protozero/pbf_reader.hpp>
#include <protozero/varint.hpp>

#include <limits>
#include <utility>

#include "platform/lwEncoding.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

using protozero::pbf_wire_type;

// One byte short of 1 MiB. bytesOf compares with "greater than", so a text of 1048575 bytes passes
// and one of 1048576 raises.
constexpr uint64_t kMaxTextLength = 1048575;  // the decoder's longest text
constexpr uint32_t kTileLayers = 3;
constexpr uint32_t kLayerName = 1, kLayerFeatures = 2, kLayerKeys = 3, kLayerValues = 4, kLayerExtent = 5,
                   kLayerVersion = 15;
constexpr uint32_t kFeatureId = 1, kFeatureTags = 2, kFeatureType = 3, kFeatureGeometry = 4;
// These numbers do more than match the wire: they are also the bit positions set in
// TCoverageValue::Fields and the values kept in Last, so CoverageValueText depends on them too.
constexpr uint32_t kValueString = 1, kValueFloat = 2, kValueDouble = 3, kValueInt = 4, kValueUint = 5,
                   kValueSint = 6, kValueBool = 7;

[[noreturn]] void fail(const std::string& Message) { throw EProtocolBufferError(Message); }

const char* wireTypeName(pbf_wire_type T) {
  switch (T) {
    case pbf_wire_type::varint: return "varint";
    case pbf_wire_type::fixed64: return "64-bit";
    case pbf_wire_type::length_delimited: return "length-delimited";
    case pbf_wire_type::fixed32: return "32-bit";
    default: return "unknown";
  }
}

// The typed getters of protozero check the wire type by assertion at most, so each typed read
// below is preceded by this test. A mismatch then raises instead of misreading the bytes that
// follow.
void expectWireType(const protozero::pbf_reader& R, pbf_wire_type Expected, const char* Message, const char* Field) {
  if (R.wire_type() != Expected) [[unlikely]] {
    fail(std::string("Protocol buffer: field \"") + Field + "\" of message " + Message + " is " +
         wireTypeName(R.wire_type()) + ", expected " + wireTypeName(Expected));
  }
}

// The bytes of a length-delimited field whose declared length (read in full) is at most Max.
std::string_view bytesOf(protozero::pbf_reader& R, uint64_t Max, const char* Message, const char* Field) {
  expectWireType(R, pbf_wire_type::length_delimited, Message, Field);
  // The declared length is peeked at through a local pointer, which leaves the reader where it was
  // for get_view. Decoding all 64 bits matters because protozero keeps a length in 32: 4294967301
  // would be cut to 5 and pass as a short field.
  const protozero::data_view rest = R.data();
  const char* p = rest.data();
  const uint64_t length = protozero::decode_varint(&p, p + rest.size());
  if (length > Max) [[unlikely]] {
    fail("Protocol buffer: invalid length " + std::to_string(length) + " of field \"" + Field + "\" in message " +
         Message);
  }
  // Reads the length again, now consuming it, and throws a protozero exception when fewer bytes
  // remain than declared. The result is a view into the tile, not a copy.
  const protozero::data_view v = R.get_view();
  return {v.data(), v.size()};
}

// A text field; text that is not UTF-8 reads as empty.
std::string_view textOf(protozero::pbf_reader& R, const char* Message, const char* Field) {
  const std::string_view s = bytesOf(R, kMaxTextLength, Message, Field);
  return IsValidUtf8(s) ? s : std::string_view();
}

[[noreturn]] void failVarint32() { fail("Protocol buffer: varint of more than 5 bytes in a 32-bit field"); }
[[noreturn]] void failTruncated() { fail("Protocol buffer: truncated varint"); }

// A varint of a 32-bit list field: at most 5 bytes, its bits kept as 32 bits.
uint32_t varint32(const uint8_t*& P, const uint8_t* End) {
  // Shortcut for values below 128, which take one byte. An empty range falls through to the loop,
  // whose end test raises.
  if (P != End && *P < 0x80u) return *P++;
  uint32_t value = 0;
  for (unsigned i = 0; i < 5; ++i) {
    if (P == End) failTruncated();
    const uint32_t b = *P++;
    // Each byte adds seven bits, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. The fifth byte
    // is shifted by 28, so only its low four bits fit and the rest drop out.
    value |= (b & 0x7Fu) << (7 * i);
    if (b < 0x80u) return value;
  }
  // Reached when the fifth byte still announces another one.
  failVarint32();
}

// The integers of a repeated 32-bit field of a feature (packed, or one per field), given to Fn.
template <class F>
void readList(protozero::pbf_reader& R, const char* Field, F&& Fn) {
  // In the unpacked form each occurrence of the field holds one number. It is decoded through a
  // local pointer, so the reader has not moved until the skip.
  if (R.wire_type() == pbf_wire_type::varint) {
    const protozero::data_view rest = R.data();
    const auto* p = reinterpret_cast<const uint8_t*>(rest.data());
    Fn(varint32(p, p + rest.size()));
    R.skip();  // the same varint, which holds at most 5 bytes
    return;
  }
  // An empty packed list makes no call to Fn. A list split over several fields arrives in wire
  // order over several calls, which is why the callers append or count instead of starting afresh.
  const std::string_view v = bytesOf(R, std::numeric_limits<uint32_t>::max(), "Feature", Field);
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  const uint8_t* const end = p + v.size();
  while (p != end) Fn(varint32(p, end));
}

// Each known field goes to its own member of V, and a repeated one overwrites the earlier value.
// If a value carries several kinds, all are kept and Last tells which one gives the text.
void readValue(std::string_view Data, TCoverageValue& V) {
  protozero::pbf_reader r(Data.data(), Data.size());
  while (r.next()) {
    const uint32_t field = r.tag();
    switch (field) {
      case kValueString: V.String = textOf(r, "Value", "string_value"); break;
      case kValueFloat:
        expectWireType(r, pbf_wire_type::fixed32, "Value", "float_value");
        V.Float = r.get_float();
        break;
      case kValueDouble:
        expectWireType(r, pbf_wire_type::fixed64, "Value", "double_value");
        V.Double = r.get_double();
        break;
      case kValueInt:
        expectWireType(r, pbf_wire_type::varint, "Value", "int_value");
        V.Int = r.get_int64();
        break;
      case kValueUint:
        expectWireType(r, pbf_wire_type::varint, "Value", "uint_value");
        V.Uint = r.get_uint64();
        break;
      case kValueSint:
        expectWireType(r, pbf_wire_type::varint, "Value", "sint_value");
        V.Sint = r.get_sint64();
        break;
      case kValueBool:
        expectWireType(r, pbf_wire_type::varint, "Value", "bool_value");
        // The whole varint is read, so any nonzero number counts as true, even one whose low seven
        // bits are zero: 0x80 0x02 is 256.
        V.Bool = r.get_uint64() != 0;
        break;
      default:
        r.skip();
        // Passes over the bookkeeping after the switch, so an unknown field neither becomes Last
        // nor reaches the shift, whose result has room for bits 0 to 7 only.
        continue;
    }
    // For example, a string_value followed by a bool_value leaves Fields at 2 | 128 = 130 and Last
    // at 7.
    V.Fields = static_cast<uint8_t>(V.Fields | (1u << field));
    V.Last = static_cast<uint8_t>(field);
  }
}

// A feature; a point feature whose geometry starts with a point is appended to L.
void readFeature(std::string_view Data, TCoverageImages& L) {
  protozero::pbf_reader r(Data.data(), Data.size());
  uint64_t type = 0;
  // Tags go straight into the list shared by the layer, because the type and geometry may come
  // after them on the wire. This mark lets the end of the function either record the range or take
  // it back.
  const auto firstTag = static_cast<uint32_t>(L.Tags.size());
  uint32_t geometry[3] = {0, 0, 0};
  size_t geometryCount = 0;
  while (r.next()) {
    switch (r.tag()) {
      case kFeatureId:
        expectWireType(r, pbf_wire_type::varint, "Feature", "id");
        (void)r.get_uint64();
        break;
      case kFeatureTags:
        readList(r, "tags", [&](uint32_t N) { L.Tags.push_back(N); });
        break;
      case kFeatureType:
        expectWireType(r, pbf_wire_type::varint, "Feature", "type");
        type = r.get_uint64();
        break;
      case kFeatureGeometry:
        readList(r, "geometry", [&](uint32_t N) {
          // Only the command and the first coordinate pair are kept, but the rest of the list is
          // still decoded, so a bad varint further on raises as well.
          if (geometryCount < 3) geometry[geometryCount] = N;
          ++geometryCount;
        });
        break;
      default:
        r.skip();
    }
  }
  // A point: its first command moves to at least one point.
  if (type == VMT_POINT && geometryCount >= 3 && (geometry[0] & 7u) == cmdMoveTo && (geometry[0] >> 3) >= 1) {
    // Undoes zigzag coding: even numbers are positive, odd ones negative, so 50 gives 25 and 3
    // gives -2. The geometry 9, 50, 34 is a move (9 & 7 = 1) of one point (9 >> 3 = 1) to X 25, Y
    // 17. The cursor starts at 0,0, so the first offsets are already the position.
    const auto zigzag = [](uint32_t N) { return static_cast<int32_t>((N >> 1) ^ (~(N & 1) + 1)); };
    TCoveragePoint& p = L.Points.emplace_back();
    p.X = zigzag(geometry[1]);
    p.Y = zigzag(geometry[2]);
    p.FirstTag = firstTag;
    p.TagCount = static_cast<uint32_t>(L.Tags.size()) - firstTag;
  } else {
    // Drops the tags of a feature that is not kept, so that the ranges in Points refer only to
    // features that were.
    L.Tags.resize(firstTag);
  }
}

// A layer into L (emptied first); raises where the decoder does. Name is its name.
void readLayer(std::string_view Data, TCoverageImages& L, std::string_view& Name) {
  // One buffer serves layer after layer; clear() keeps the capacity, so later layers can reuse the
  // memory.
  L.Keys.clear();
  L.Values.clear();
  L.Points.clear();
  L.Tags.clear();
  // Stands for a layer that carries no extent field, and must be set again here so that the
  // previous layer's extent does not carry over.
  L.Extent = 4096;
  bool hasName = false, hasVersion = false;
  protozero::pbf_reader r(Data.data(), Data.size());
  while (r.next()) {
    switch (r.tag()) {
      case kLayerName:
        Name = textOf(r, "Layer", "name");
        hasName = true;
        break;
      case kLayerFeatures:
        readFeature(bytesOf(r, std::numeric_limits<uint32_t>::max(), "Layer", "features"), L);
        break;
      case kLayerKeys:
        // An entry is added even when the text reads as empty, because tags refer to keys by
        // position.
        L.Keys.push_back(textOf(r, "Layer", "keys"));
        break;
      case kLayerValues:
        readValue(bytesOf(r, std::numeric_limits<uint32_t>::max(), "Layer", "values"), L.Values.emplace_back());
        break;
      case kLayerExtent:
        expectWireType(r, pbf_wire_type::varint, "Layer", "extent");
        L.Extent = static_cast<uint32_t>(r.get_uint64());
        break;
      case kLayerVersion:
        expectWireType(r, pbf_wire_type::varint, "Layer", "version");
        (void)r.get_uint64();
        hasVersion = true;
        break;
      default:
        r.skip();
    }
  }
  // Checked after the whole layer has been read, since fields may come in any order. This applies
  // to layers of every name, not just "image".
  if (!hasName) fail("Protocol buffer: required field \"name\" of message Layer is missing");
  if (!hasVersion) fail("Protocol buffer: required field \"version\" of message Layer \"" + std::string(Name) + "\" is missing");
}

}  // namespace

void ReadCoverageImages(std::string_view Data, TCoverageImages& Out) {
  Out = TCoverageImages();
  try {
    TCoverageImages layer;
    protozero::pbf_reader r(Data.data(), Data.size());
    while (r.next()) {
      if (r.tag() != kTileLayers) {
        r.skip();
        continue;
      }
      std::string_view name;
      // Layers are read in full even after the image layer has been found, so that a malformed
      // later one still raises.
      readLayer(bytesOf(r, std::numeric_limits<uint32_t>::max(), "Tile", "layers"), layer, name);
      if (!Out.Found && name == "image") {
        // The first match wins. Swapping hands over the vectors without copying and leaves the
        // buffer with the empty state of Out for the next layer.
        std::swap(Out, layer);
        Out.Found = true;
      }
    }
  } catch (const protozero::exception& e) {
    // Errors of protozero leave as EProtocolBufferError, the type fail throws, so callers have one
    // kind to catch for bad data. Out is emptied first because the image layer may already be in
    // it.
    Out = TCoverageImages();
    fail(std::string("Protocol buffer: ") + e.what());
  } catch (...) {
    Out = TCoverageImages();
    throw;
  }
}

std::string CoverageValueText(const TCoverageValue& V) {
  TValue v;
  switch (V.Last) {
    // Text needs no conversion; numbers go through TValue so that their formatting is that of the
    // full decoder.
    case kValueString: return std::string(V.String);
    case kValueFloat: v.setFloat_value(V.Float); break;
    case kValueDouble: v.setDouble_value(V.Double); break;
    case kValueInt: v.setInt_value(V.Int); break;
    case kValueUint: v.setUint_value(V.Uint); break;
    case kValueSint: v.setSint_value(V.Sint); break;
    case kValueBool: v.setBool_value(V.Bool); break;
    default: break;
  }
  return v.Text();
}

}  // namespace orvane
