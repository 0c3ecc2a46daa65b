// The capabilities document of a Web Map Service, read as XML (WMS 1.1.1 and 1.3.0, and the
// 1.0/1.1.0 documents that share their form).
//
// Elements are matched by local name, whatever their namespace prefix; attributes in any order.
// Layers are listed in document order, nested ones after their parent, each with what the WMS
// inheritance rules give it: its own and its ancestors' coordinate systems and styles, the
// nearest geographic box and the nearest dimension of each name.
//
// The geographic box of a layer (degrees) comes, in this order, from its own
// EX_GeographicBoundingBox (1.3.0) or LatLonBoundingBox (1.1.1), else from its own BoundingBox in
// CRS:84 or EPSG:4326 (latitude first in 1.3.0, longitude first before), else from its parent.
// A layer without any has an invalid box.
//
// Encoding: the bytes are decoded by the declared encoding (UTF-8, ISO-8859-1, ISO-8859-2,
// US-ASCII, windows-1250, windows-1252); a UTF-8 byte-order mark or a UTF-16 one wins over the
// declaration; an undeclared or unknown encoding is read as UTF-8 when the bytes are valid
// UTF-8 and as windows-1252 otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A box in degrees.
struct TLWWMSBox {
  double SWLat = 0, SWLng = 0, NELat = 0, NELng = 0;
  bool Valid = false;
};

struct TLWWMSStyle {
  std::string Name, Title;
  std::string LegendUrl;  // the first LegendURL's address, entities decoded
  int32_t LegendWidth = 0, LegendHeight = 0;
};

// A Dimension (with, in 1.1.1, the values of its Extent element).
struct TLWWMSDimension {
  std::string Name;  // in lower case ("time", "elevation")
  std::string Units, Default;
  std::string Values;  // the value text: a list "a,b,c" and/or intervals "start/end/period"
};

struct TLWWMSCapabilityLayer {
  std::string Name;  // empty for a layer that only groups others
  std::string Title, Abstract;
  int32_t Parent = -1;  // index in Layers, -1 for a top layer
  int32_t Depth = 0;
  bool Queryable = false;
  std::vector<std::string> CRS;  // own and inherited, each once (SRS in 1.1.1)
  TLWWMSBox Geographic;
  std::vector<TLWWMSStyle> Styles;  // inherited ones first
  std::vector<TLWWMSDimension> Dimensions;
  // The dimension of that name (case ignored); nullptr when the layer has none.
  const TLWWMSDimension* Dimension(std::string_view DimensionName) const;
};

class TLWWMSCapabilities {
public:
  // Reads a capabilities document. False, with the reason in Error, for a text that is not XML,
  // a service exception report (Error holds its message), another kind of document, or a
  // document that ends early (the layers read up to there are kept).
  bool Read(std::string_view Document);
  const std::string& Error() const noexcept { return FError; }

  std::string Version;  // the root's version attribute
  std::string Title;    // the service's title
  std::vector<TLWWMSCapabilityLayer> Layers;
  std::vector<std::string> MapFormats, FeatureInfoFormats;

  // The first layer of that name (exact); nullptr when none.
  const TLWWMSCapabilityLayer* Find(std::string_view Name) const;

private:
  std::string FError;
};

// The bytes of an XML document as UTF-8 by the encoding it declares (see the top of this file).
std::string XmlBytesToUtf8(std::string_view Bytes);

// The date-times (days since 1899-12-30, UTC) of a WMS time dimension's value text: a list of
// values and of "start/end/period" intervals (period in ISO 8601, "P1D", "PT30M", "P1Y2M"),
// at most MaxValues in all. False for a text it cannot read (an empty list), or with a period
// of zero.
bool WMSTimeValues(std::string_view Values, std::vector<double>& Times, size_t MaxValues = 10000);

}  // namespace orvane
ORVANE_PUBLIC_END
