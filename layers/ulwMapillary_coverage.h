// The reading of a coverage tile's "image" layer straight from its protocol buffer, for the
// client's tile decoding (TMapillary::DecodeTile).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A property value of the image layer as the tile holds it: its typed fields and the field read
// last (which gives its text, as TValue does). String fields view the tile's bytes.
struct TCoverageValue {
  std::string_view String;  // empty when it is not UTF-8
  double Double = 0;
  float Float = 0;
  int64_t Int = 0;
  uint64_t Uint = 0;
  int64_t Sint = 0;
  bool Bool = false;
  uint8_t Fields = 0;  // bit n: field n was read
  uint8_t Last = 0;    // the field read last (0: none)
};

// The point features of the first layer named "image", in their order: the first point of each
// (in units of the layer's extent) and its tag pairs.
struct TCoveragePoint {
  int32_t X = 0, Y = 0;
  uint32_t FirstTag = 0, TagCount = 0;  // a range of TCoverageImages::Tags
};

struct TCoverageImages {
  bool Found = false;  // the tile has a layer named "image"
  uint32_t Extent = 4096;
  std::vector<std::string_view> Keys;
  std::vector<TCoverageValue> Values;
  std::vector<TCoveragePoint> Points;  // point features whose geometry starts with a point
  std::vector<uint32_t> Tags;
};

// Reads the whole tile in Data with the checks of the vector tile decoder (TTile::LoadFromBuffer):
// it raises EProtocolBufferError where that decoder does, and then nothing is kept. Out views
// Data, which must outlive it.
void ReadCoverageImages(std::string_view Data, TCoverageImages& Out);

// The text the vector tile decoder gives the value (TValue::Text).
std::string CoverageValueText(const TCoverageValue& V);

}  // namespace orvane
ORVANE_PUBLIC_END
