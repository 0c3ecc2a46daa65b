// Vector tiles: the messages of a vector tile stream (TTile, TLayer, TFeature, TValue) read from
// and written to the protocol-buffer wire format, and the decoded form of a tile
// (TDecodedTile, TDecodedLayer, TDecodedFeature) whose geometry is held as integer point parts in
// a square of pixels, turned into screen coordinates on demand and queried for properties by the
// style engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// ---------------------------------------------------------------------------------------------
// Errors

// The bytes are not a well-formed protocol-buffer message of a vector tile: truncated data, a
// varint too long for its field, a text longer than 1,048,575 bytes, a field with the wrong wire
// type, or a required field missing.
class EProtocolBufferError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// The tile is well-formed but cannot be decoded (a layer whose extent is 0).
class EVectorTileError : public Exception {
public:
  using Exception::Exception;
};

// Geometry whose commands announce more parameters than remain raises EListError
// (platform/lwSysUtils.h), the error of an integer list read beyond its end.

// ---------------------------------------------------------------------------------------------
// Messages

enum TGeomType : uint8_t { UNKNOWN = 0, VMT_POINT = 1, VMT_LINESTRING = 2, VMT_POLYGON = 3 };

// Command ids of a geometry command integer (its low 3 bits).
enum TCommandID : uint8_t { cmdMoveTo = 1, cmdLineTo = 2, cmdClosePath = 7 };

// Splits a geometry command integer into its id (low 3 bits) and its count (the rest).
inline void getCommandCount(uint32_t Command, TCommandID& Id, uint32_t& Count) noexcept {
  Id = static_cast<TCommandID>(Command & 7u);
  Count = Command >> 3;
}

// A property value. Besides the typed fields it keeps the text form that every reader of
// properties uses; the setter called last (or the field read last) decides that text.
class TValue {
public:
  TValue() noexcept {}  // user-provided: a value made in a list is not zero-filled first
  const std::string& string_value() const noexcept { return Fstring_value; }
  float float_value() const noexcept { return Ffloat_value; }
  double double_value() const noexcept { return Fdouble_value; }
  int64_t int_value() const noexcept { return Fint_value; }
  uint64_t uint_value() const noexcept { return Fuint_value; }
  int64_t sint_value() const noexcept { return Fsint_value; }
  bool bool_value() const noexcept { return Fbool_value; }

  // The text form: the string itself; a float or double in the general format with up to 15
  // significant digits and "." as decimal separator; an integer in decimal (a uint as the
  // unsigned value); a bool as "1" or "0".
  const std::string& Text() const noexcept { return FTextField == kStringField ? Fstring_value : FText; }

  void setString_value(std::string Value);
  void setFloat_value(float Value);
  void setDouble_value(double Value);
  void setInt_value(int64_t Value);
  void setUint_value(uint64_t Value);
  void setSint_value(int64_t Value);
  void setBool_value(bool Value);

private:
  friend struct TVectorTileWire;
  static constexpr uint8_t kStringField = 1;  // the field number of string_value
  std::string Fstring_value;
  float Ffloat_value = 0;
  double Fdouble_value = 0;
  int64_t Fint_value = 0;
  uint64_t Fuint_value = 0;
  int64_t Fsint_value = 0;
  bool Fbool_value = false;
  uint8_t FFields = 0;     // bit n set: field n was read or set (the writer writes those)
  uint8_t FTextField = 0;  // the field that set the text (the writer writes it last)
  std::string FText;  // the text of the other fields (a string is its own text)
};

// A feature's list of unsigned 32-bit integers (its tags or its geometry), read like a
// vector. A list read from the wire views the integers its layer keeps for all its features
// (valid as long as the layer lives); a list assigned from a vector or a brace list, and every
// copy, owns its integers.
class TUInt32List {
public:
  using value_type = uint32_t;
  using size_type = size_t;
  using const_iterator = const uint32_t*;
  using iterator = const_iterator;

  TUInt32List() noexcept = default;
  TUInt32List(std::initializer_list<uint32_t> Items) { Assign(Items.begin(), Items.size()); }
  TUInt32List(const std::vector<uint32_t>& Items) { Assign(Items.data(), Items.size()); }
  TUInt32List(const TUInt32List& Other) { Assign(Other.FData, Other.FSize); }
  TUInt32List(TUInt32List&& Other) noexcept
      : FData(Other.FData), FSize(Other.FSize), FOwned(Other.FOwned) {
    Other.FData = nullptr;
    Other.FSize = 0;
    Other.FOwned = false;
  }
  TUInt32List& operator=(TUInt32List Other) noexcept {
    std::swap(FData, Other.FData);
    std::swap(FSize, Other.FSize);
    std::swap(FOwned, Other.FOwned);
    return *this;
  }
  ~TUInt32List() {
    if (FOwned) delete[] FData;
  }

  // Makes the list view Size integers (below 2^32) at Data, which must outlive it.
  void SetView(const uint32_t* Data, size_t Size) noexcept {
    if (FOwned) delete[] FData;
    FData = Size != 0 ? Data : nullptr;
    FSize = static_cast<uint32_t>(Size);
    FOwned = false;
  }

  size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  const uint32_t* data() const noexcept { return FData; }
  const uint32_t* begin() const noexcept { return FData; }
  const uint32_t* end() const noexcept { return FData + FSize; }
  uint32_t operator[](size_t Index) const noexcept { return FData[Index]; }
  // Raises std::out_of_range beyond the end.
  uint32_t at(size_t Index) const;

  friend bool operator==(const TUInt32List& A, const TUInt32List& B) noexcept {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
  }
  friend bool operator==(const TUInt32List& A, const std::vector<uint32_t>& B) noexcept {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
  }

private:
  friend struct TVectorTileWire;
  void Assign(const uint32_t* Items, size_t Size);

  const uint32_t* FData = nullptr;
  uint32_t FSize = 0;
  bool FOwned = false;
};

struct TFeature {
  uint64_t id = 0;
  // Key index, value index, key index, value index ... into the layer's keys and values.
  TUInt32List tags;
  TGeomType type = UNKNOWN;
  // Command and parameter integers.
  TUInt32List geometry;
};

// The block of integers that the lists of a layer's features read from the wire view. A copy
// of it is empty: the copied lists own their integers.
class TUInt32Block {
public:
  TUInt32Block() noexcept = default;
  TUInt32Block(const TUInt32Block&) noexcept {}
  TUInt32Block(TUInt32Block&& Other) noexcept : FData(Other.FData) { Other.FData = nullptr; }
  TUInt32Block& operator=(const TUInt32Block& Other) noexcept {
    if (this != &Other) Reset(nullptr);
    return *this;
  }
  TUInt32Block& operator=(TUInt32Block&& Other) noexcept {
    if (this != &Other) {
      Reset(Other.FData);
      Other.FData = nullptr;
    }
    return *this;
  }
  ~TUInt32Block() { Reset(nullptr); }

private:
  friend struct TVectorTileWire;
  void Reset(uint32_t* Data) noexcept;
  uint32_t* FData = nullptr;
};

struct TLayer {
  std::string name;
  std::vector<TFeature> features;
  std::vector<std::string> keys;  // in arrival order
  std::vector<TValue> values;
  uint32_t extent = 4096;
  uint32_t version = 1;
  // Holds the integers of the features' lists read from the wire.
  TUInt32Block listBlock;
};

// A whole tile: its layers in stream order.
class TTile : public TObject {
public:
  std::vector<TLayer> layers;

  // Frees all layers.
  void Clear() noexcept;

  // Replaces the content by the message in Data (nothing refers to Data afterwards). Unknown
  // fields are skipped. Raises EProtocolBufferError on malformed data; the tile then holds what
  // was read before the error.
  void LoadFromBuffer(const void* Data, size_t Size);
  // Reads the stream from its position to its end.
  void LoadFromStream(TStream& AStream);

  // The wire form of the tile (every value writes the fields it holds).
  std::string SaveToString() const;
  void SaveToStream(TStream& AStream) const;
};

// ---------------------------------------------------------------------------------------------
// Decoded model

// One part (a point set, a line or a ring) in integer pixels: a view on the points its
// feature holds.
using TArrayPoint = std::span<const TPoint>;

// The parts of a feature, indexable and iterable; each element is a TArrayPoint.
class TDecodedParts {
public:
  struct TRange {
    uint32_t First;  // index of the part's first point in the layer's point store
    uint32_t Count;
  };

  TDecodedParts() = default;
  TDecodedParts(const TPoint* Points, const TRange* Ranges, size_t Count) noexcept
      : FPoints(Points), FRanges(Ranges), FCount(Count) {}

  size_t size() const noexcept { return FCount; }
  bool empty() const noexcept { return FCount == 0; }
  TArrayPoint operator[](size_t Index) const noexcept {
    return TArrayPoint(FPoints + FRanges[Index].First, FRanges[Index].Count);
  }

  class iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TArrayPoint;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TArrayPoint;
    iterator() = default;
    iterator(const TDecodedParts* Owner, size_t Index) noexcept : FOwner(Owner), FIndex(Index) {}
    TArrayPoint operator*() const noexcept { return (*FOwner)[FIndex]; }
    iterator& operator++() noexcept { ++FIndex; return *this; }
    iterator operator++(int) noexcept { iterator t = *this; ++FIndex; return t; }
    bool operator==(const iterator& o) const noexcept { return FIndex == o.FIndex; }

  private:
    const TDecodedParts* FOwner = nullptr;
    size_t FIndex = 0;
  };
  iterator begin() const noexcept { return iterator(this, 0); }
  iterator end() const noexcept { return iterator(this, FCount); }

private:
  const TPoint* FPoints = nullptr;
  const TRange* FRanges = nullptr;
  size_t FCount = 0;
};

#if !LW_VCL
// The screen path of one part: a move to the first point, a line to every further point, and a
// closing segment when Closed. The canvas strokes and fills it.
struct TFeaturePath {
  std::vector<TPointF> Points;
  bool Closed = false;
  void Clear() noexcept {
    Points.clear();
    Closed = false;
  }
};
#endif

class TDecodedLayer;
class TDecodedTile;

// A feature with its geometry decoded into parts. No part is empty: a point feature has one part
// (or none without points), a line one part per line, a polygon one part per ring (closed on
// its first point by the ring's close command).
class TDecodedFeature {
public:
  TDecodedFeature(TDecodedLayer* Owner, const TFeature* AFeature) noexcept
      : FOwner(Owner), FFeature(AFeature) {}

  // Its layer and feature messages (not owned).
  const TLayer* Layer() const noexcept;
  const TFeature* featuresList() const noexcept { return FFeature; }

  // The parts in pixels of the decode square.
  TDecodedParts LPoints() const noexcept;
  // The same parts in screen coordinates: zero until the first Transform.
  TDecodedParts Points() const noexcept;

#if !LW_VCL
  // One path per part for lines and polygons, built by Transform (nullptr until then).
  using TPathDatas = std::vector<std::unique_ptr<TFeaturePath>>;
  const TPathDatas& PathDatas() const noexcept;
#endif

  // Screen coordinates. Nothing is done when the arguments equal those of the last call and the
  // points still hold that call's result. Lines and polygons: round(AZoom * x + Xtranslate)
  // (halves to even), and the paths at the unrounded single-precision coordinates. Points:
  // round(AZoom * x) + Xtranslate. The VCL build uses the point formula for every type.
  void Transform(int32_t Xtranslate, int32_t YTranslate, double AZoom);

  // Lines and polygons: the decode-square coordinates copied unchanged into Points, and one
  // path slot per part. Point features are left as they are.
  void getBound();

  // The text of the property AKey (key compared ignoring ASCII case), empty when absent. Every
  // answer, an empty one too, is kept under the exact text asked.
  const std::string& getKey(std::string_view AKey);
  // "key=value" CR LF for every property, in tag order.
  std::string getKeys() const;

  // Arguments of the last Transform (initially 0, 0 and 0.0).
  int32_t XTranslate() const noexcept { return FXTranslate; }
  int32_t YTranslate() const noexcept { return FYTranslate; }
  double Zoom() const noexcept { return FZoom; }
  // Number of answers kept by getKey.
  size_t DecodeKeysCount() const noexcept { return FDecodeKeys ? FDecodeKeys->size() : 0; }

private:
  friend class TDecodedLayer;
  friend class TDecodedTile;

  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  // What Points currently hold.
  enum TPointsSource : uint8_t { psTransform, psTileTransform, psBound };

  TDecodedLayer* FOwner;
  const TFeature* FFeature;
  uint32_t FFirstPart = 0;
  uint32_t FPartCount = 0;
  int32_t FXTranslate = 0;
  int32_t FYTranslate = 0;
  double FZoom = 0.0;
  TPointsSource FPointsSource = psTransform;
  using TDecodeKeys = std::unordered_map<std::string, std::string, TKeyHash, std::equal_to<>>;
  std::unique_ptr<TDecodeKeys> FDecodeKeys;  // created by the first getKey
#if !LW_VCL
  std::unique_ptr<TPathDatas> FPathDatas;  // created on first use
#endif
};

using TDecodedFeatures = std::vector<TDecodedFeature>;

// The points and parts the geometry of a layer's features decodes to.
struct TPointCount {
  size_t Points = 0;
  size_t Parts = 0;
};

// A decoded layer: one decoded feature per feature of its message, in message order. The points
// of all its features live in two stores owned by the layer (decode square and screen).
class TDecodedLayer {
public:
  // Decodes every feature of ALayer into a square of TileSize pixels (scale TileSize / extent).
  // Raises EVectorTileError for extent 0 and EListError when a geometry announces more
  // parameters than it holds.
  TDecodedLayer(const TLayer* ALayer, int32_t TileSize);
  TDecodedLayer(const TDecodedLayer&) = delete;
  TDecodedLayer& operator=(const TDecodedLayer&) = delete;

  const TLayer* Layer() const noexcept { return FLayer; }
  std::span<TDecodedFeature> Features() noexcept { return FFeatures; }
  std::span<const TDecodedFeature> Features() const noexcept { return FFeatures; }

  // Transforms every feature (each skips the work when it already holds these arguments).
  void Transform(int32_t Xtranslate, int32_t YTranslate, double AZoom);

  int32_t XTranslate() const noexcept { return FXTranslate; }
  int32_t YTranslate() const noexcept { return FYTranslate; }
  double Zoom() const noexcept { return FZoom; }

private:
  friend class TDecodedFeature;
  friend class TDecodedTile;
  // Count is what the features of ALayer decode to (counted when the layer was read).
  TDecodedLayer(const TLayer* ALayer, int32_t TileSize, TPointCount Count);
  // Decodes F's geometry into the decode-square store from slot Used on; returns the slots used.
  template <typename TScale>
  size_t DecodeFeature(TDecodedFeature& F, const TScale& Scale, size_t Used);

  struct TFree {
    void operator()(void* p) const noexcept;
  };
  using TPointStore = std::unique_ptr<TPoint[], TFree>;

  const TLayer* FLayer;
  int32_t FXTranslate = 0;
  int32_t FYTranslate = 0;
  double FZoom = 0.0;
  TDecodedFeatures FFeatures;
  TPointStore FLPoints;  // decode-square points of all features
  TPointStore FPoints;   // screen points, index for index with FLPoints
  std::unique_ptr<TDecodedParts::TRange[], TFree> FParts;  // the parts of all features
  size_t FPartCount = 0;
};

inline const TLayer* TDecodedFeature::Layer() const noexcept { return FOwner->Layer(); }

using TDecodedLayers = std::vector<std::unique_ptr<TDecodedLayer>>;

// A decoded tile: its message, one decoded layer per message layer and the layer names.
class TDecodedTile : public TObject {
public:
  TDecodedTile() = default;
  ~TDecodedTile() override;
  TDecodedTile(const TDecodedTile&) = delete;
  TDecodedTile& operator=(const TDecodedTile&) = delete;

  // Clears, reads the stream from its position to its end into the message and decodes every
  // layer into a square of TileSize pixels. A memory stream is read in place; nothing keeps a
  // reference to the bytes afterwards. Errors propagate and leave the tile partly filled: a
  // malformed message (EProtocolBufferError) leaves the messages read so far and no decoded
  // layer; a layer that does not decode (EListError, EVectorTileError) leaves the layers and
  // names before it and its own name; a TileSize below 1 raises EArgumentException once the
  // messages are read.
  void LoadFromStream(TStream& AStream, int32_t TileSize);
  void LoadFromBuffer(const void* Data, size_t Size, int32_t TileSize);

  // Empties the message, frees the decoded layers and the names; the tile-wide transform is
  // forgotten.
  void Clear() noexcept;

  // The first decoded layer whose name matches AName ignoring case, or nullptr.
  TDecodedLayer* getLayer(std::string_view AName) const noexcept;

  // Every point of every feature set to ceil(AZoom * x) + Xtranslate, ceil(AZoom * y) +
  // YTranslate (no paths). Skipped when the arguments equal the last call's and every feature
  // still holds its result.
  void Transform(int32_t Xtranslate, int32_t YTranslate, double AZoom);

  const TTile& Tile() const noexcept { return FTile; }
  const TDecodedLayers& Layers() const noexcept { return FLayers; }
  const std::vector<std::string>& NameLayers() const noexcept { return FNameLayers; }

  int32_t XTranslate() const noexcept { return FXTranslate; }
  int32_t YTranslate() const noexcept { return FYTranslate; }
  double Zoom() const noexcept { return FZoom; }
  int32_t FPrepareZoom = -1;  // kept for the callers' bookkeeping; read by nothing here

private:
  void ClearDecoded() noexcept;
  void Load(const void* Data, size_t Size, int32_t TileSize);

  TTile FTile;
  TDecodedLayers FLayers;
  std::vector<std::string> FNameLayers;
  int32_t FXTranslate = -1;
  int32_t FYTranslate = 0;
  double FZoom = 1.0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
