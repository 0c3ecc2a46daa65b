/*
 * Writes OSM nodes, ways and multipolygon areas as GeoJSON. The element functions append one
 * complete Feature to a caller's string; the sink then puts the comma before it when needed, sends
 * it to a stream or a text and empties the string for the next element. The list methods drive
 * this loop, and their ToGeoJSON forms write the collection head first and the tail last. The
 * element functions keep no state of their own: the sink alone remembers whether a feature has
 * gone out.
 */
#include "osm/ulwOSM_geojson.h"

#include <charconv>

#include "core/ulwMapUtil_text.h"
#include "osm/ulwOSM_stores.h"

namespace orvane {

namespace {

// The longest int64_t, the lowest negative one, takes 20 characters, so the 24 bytes suffice and
// the result needs no error check.
void appendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// GeoJSON puts longitude before latitude; swapping the two would mirror the map.
void appendPosition(std::string& out, const TNodeOSM& p) {
  out.push_back('[');
  out += DoubleToStr(p.Lng);
  out.push_back(',');
  out += DoubleToStr(p.Lat);
  out.push_back(']');
}

// "properties": the tags (a repeated key once, its values joined by ";"), then the id.
void appendProperties(std::string& out, const TBaseOSM& e, const TUniqueStringList& Keys,
                      const TUniqueStringList& Values) {
  out += "\"properties\": {";
  const auto& kv = e.KeyValues;
  // Keys sit at even indexes and their values right after them; the halving ignores a last key
  // that has no value.
  const uint32_t n = kv.size() / 2;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t key = kv[2 * i];
    bool seen = false;
    for (uint32_t j = 0; j < i && !seen; ++j) seen = kv[2 * j] == key;
    // Keys are compared by id. For the pairs (5,a) (7,b) (5,c), the first pass writes "a;c" under
    // key 5 and the third pass is skipped, so no name appears twice in the object.
    if (seen || !Keys.Contains(key)) continue;
    const std::string& name = Keys.Get(key);
    // A tag called "id" is dropped because the element's own id is written under that name below.
    if (name == "id") continue;
    std::string value = Values.Get(kv[2 * i + 1]);
    for (uint32_t j = i + 1; j < n; ++j)
      if (kv[2 * j] == key) {
        value.push_back(';');
        value += Values.Get(kv[2 * j + 1]);
      }
    AppendJSONString(out, name);
    out.push_back(':');
    AppendJSONString(out, value);
    out.push_back(',');
  }
  // The id always comes last, so each tag can end with a comma and an element without tags still
  // gives a valid object. Being quoted, ids above 2^53 survive readers that hold numbers as
  // doubles.
  out += "\"id\":\"";
  appendInt(out, e.Id);
  out += "\"}";
}
}  // namespace

void AppendJSONString(std::string& Out, std::string_view S) {
  static const char kHex[] = "0123456789abcdef";
  Out.push_back('"');
  for (char c : S) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test below as
    // control characters; unsigned, they are copied as they stand.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': Out += "\\\""; break;
      case '\\': Out += "\\\\"; break;
      case '\n': Out += "\\n"; break;
      case '\r': Out += "\\r"; break;
      case '\t': Out += "\\t"; break;
      case '\b': Out += "\\b"; break;
      case '\f': Out += "\\f"; break;
      default:
        if (u < 0x20) {
          Out += "\\u00";
          Out.push_back(kHex[u >> 4]);
          Out.push_back(kHex[u & 15]);
        } else {
          Out.push_back(c);
        }
    }
  }
  Out.push_back('"');
}

// Coinciding ends settle the answer before any tag is looked at. After that one matching tag is
// enough and no other tag takes it back: building=yes beside area=no still gives true.
bool isGeoJSONPolygon(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values) {
  const int32_t n = Way.Nodes.Count();
  if (n >= 2) {
    const TNodeOSM* a = Way.Nodes.getNode(0);
    const TNodeOSM* b = Way.Nodes.getNode(n - 1);
    // The same node at both ends, or two nodes with exactly equal coordinates, count as closed;
    // there is no tolerance.
    if (a == b || (a->Lat == b->Lat && a->Lng == b->Lng)) return true;
  }
  const auto& kv = Way.KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    const std::string& k = Keys.Get(kv[i]);
    const std::string& v = Values.Get(kv[i + 1]);
    bool polygon = false;
    if (k == "area" || k == "building") polygon = v == "yes";
    else if (OSMIsOneOf(k, {"amenity", "landuse", "natural"})) polygon = true;
    else if (OSMIsOneOf(k, {"leisure", "shop", "military", "boundary", "public_transport", "tourism", "ruins",
                       "historic", "indoor", "craft", "golf"}))
      polygon = v != "no";
    else if (k == "highway" || k == "waterway") polygon = v == "*" || v.empty();
    else if (k == "railway") polygon = OSMIsOneOf(v, {"station", "turntable", "roundhouse", "platform"});
    else if (k == "barrier") polygon = OSMIsOneOf(v, {"city_wall", "ditch", "hedge", "retaining_wall", "wall", "spikes"});
    else if (k == "power") polygon = OSMIsOneOf(v, {"plant", "substation", "generator", "transformer"});
    if (polygon) return true;
  }
  return false;
}

// Returns false and leaves Out untouched for an untagged node, so the points that only give ways
// their form do not become features.
bool NodeToGeoJSON(const TNodeOSM& Node, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                   std::string& Out) {
  if (Node.isUntagged()) return false;
  Out += "{\"type\": \"Feature\",\"geometry\": {\"type\": \"Point\", \"coordinates\": ";
  appendPosition(Out, Node);
  Out += "},";
  appendProperties(Out, Node, Keys, Values);
  Out += "}\r\n";
  return true;
}

// The way must have at least one node, since the first is fetched before the count is looked at;
// the list methods skip empty ways for this reason.
void WayToGeoJSON(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                  std::string& Out) {
  const TListNodeGeo& pts = Way.Nodes;
  const int32_t n = pts.Count();
  const TNodeOSM* first = pts.getNode(0);
  // Only a closed way with three distinct points is written as a polygon: an open one (a
  // stretch of coastline cut at the edge of an extract) closed into a ring would fill a strip
  // across the map, so it stays a line whatever its tags say.
  const bool polygon = Way.isClosedRing() && isGeoJSONPolygon(Way, Keys, Values);
  Out += "{\"type\": \"Feature\",\"geometry\":{\"type\":";
  if (n == 1) {
    Out += "\"Point\",\"coordinates\":";
    appendPosition(Out, *first);
  } else {
    // A polygon's coordinates are a list of rings, hence one bracket more than a line; the closing
    // text below must match this choice.
    Out += polygon ? "\"Polygon\",\"coordinates\":[[" : "\"LineString\",\"coordinates\":[";
    for (int32_t i = 0; i < n; ++i) {
      if (i) Out.push_back(',');
      appendPosition(Out, *pts.getNode(i));
    }
    Out += polygon ? "]]" : "]";
  }
  Out += "},";
  appendProperties(Out, Way, Keys, Values);
  Out += "}\r\n";
}

void RelationAreaToGeoJSON(const TRelationOSM& Relation, const std::vector<TOSMAreaPolygon>& Polygons,
                           const TUniqueStringList& Keys, const TUniqueStringList& Values, std::string& Out) {
  if (Polygons.empty()) return;
  // Points are written as held and no closing point is added, so a ring must arrive with its first
  // point repeated at the end.
  const auto ring = [&](const TOSMRing& Ring) {
    Out.push_back('[');
    for (size_t i = 0; i < Ring.size(); ++i) {
      if (i) Out.push_back(',');
      Out.push_back('[');
      Out += DoubleToStr(Ring[i].Lng);
      Out.push_back(',');
      Out += DoubleToStr(Ring[i].Lat);
      Out.push_back(']');
    }
    Out.push_back(']');
  };
  Out += "{\"type\": \"Feature\",\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":[";
  for (size_t p = 0; p < Polygons.size(); ++p) {
    if (p) Out.push_back(',');
    Out.push_back('[');
    // The outer ring must come first: GeoJSON takes every later ring of the same polygon as a
    // hole.
    ring(Polygons[p].Outer);
    for (const TOSMRing& inner : Polygons[p].Inners) {
      Out.push_back(',');
      ring(inner);
    }
    Out.push_back(']');
  }
  Out += "]},";
  appendProperties(Out, Relation, Keys, Values);
  Out += "}\r\n";
}

// The stream wins when both targets are set, so the text then stays unchanged.
void TOSMGeoJSONSink::Write(std::string_view S) {
  if (S.empty()) return;
  if (FStream) FStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  else if (FText) FText->append(S);
}

void TOSMGeoJSONSink::Feature(std::string& Feature) {
  if (Feature.empty()) return;
  // The comma goes before each feature but the first, so none is left dangling before the tail. It
  // follows the line break that ends the previous feature, which JSON allows as white space.
  if (!FFirst) Write(",");
  Write(Feature);
  FFirst = false;
  // The list methods reuse one string and the element functions only append, so without this each
  // feature would be sent again with the next.
  Feature.clear();
}

// ---- stores and result lists --------------------------------------------------------------------
namespace {
constexpr std::string_view kCollectionHead = "{\"type\": \"FeatureCollection\",\"features\": [";
constexpr std::string_view kCollectionTail = "]}";
}  // namespace

// Writes neither head nor tail, so several lists can share one sink and form a single collection
// with correct commas between them.
void TNodeMultList::FeaturesToGeoJSON(TOSMGeoJSONSink& Sink) const {
  std::string f;
  ForEach([&](TNodeOSM& n) {
    if (NodeToGeoJSON(n, *FKeyList, *FValueList, f)) Sink.Feature(f);
  });
}

void TNodeMultList::ToGeoJSON(TStream* Stream, std::string& Text) const {
  TOSMGeoJSONSink sink(Stream, &Text);
  sink.Write(kCollectionHead);
  FeaturesToGeoJSON(sink);
  sink.Write(kCollectionTail);
}

void TWayMultList::FeaturesToGeoJSON(TOSMGeoJSONSink& Sink) const {
  std::string f;
  ForEach([&](TWayOSM& w) {
    if (w.Nodes.Count() == 0) return;
    WayToGeoJSON(w, *FKeyList, *FValueList, f);
    Sink.Feature(f);
  });
}

void TWayMultList::ToGeoJSON(TStream* Stream, std::string& Text) const {
  TOSMGeoJSONSink sink(Stream, &Text);
  sink.Write(kCollectionHead);
  FeaturesToGeoJSON(sink);
  sink.Write(kCollectionTail);
}

void TListNodeOSM::NodesToGeoJSON(TOSMGeoJSONSink& Sink) const {
  std::string f;
  for (const TNodeOSM* n : FList)
    if (NodeToGeoJSON(*n, *FKeyList, *FValueList, f)) Sink.Feature(f);
}

// With no stream given, the sink collects everything in the text; an empty list still gives a
// valid collection with no features.
std::string TListNodeOSM::ToGeoJSON() const {
  std::string text;
  TOSMGeoJSONSink sink(nullptr, &text);
  sink.Write(kCollectionHead);
  NodesToGeoJSON(sink);
  sink.Write(kCollectionTail);
  return text;
}

void TListWayOSM::WaysToGeoJSON(TOSMGeoJSONSink& Sink) const {
  std::string f;
  for (const TWayOSM* w : FList) {
    if (w->Nodes.Count() == 0) continue;
    WayToGeoJSON(*w, *FKeyList, *FValueList, f);
    Sink.Feature(f);
  }
}

std::string TListWayOSM::ToGeoJSON() const {
  std::string text;
  TOSMGeoJSONSink sink(nullptr, &text);
  sink.Write(kCollectionHead);
  WaysToGeoJSON(sink);
  sink.Write(kCollectionTail);
  return text;
}

}  // namespace orvane
