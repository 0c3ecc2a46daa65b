// The style sheet given to maps whose tiles are GeoJSON documents: features are styled by their
// "kind" property (water, roads, rails, land use, buildings, points of interest).
//
// The rules select a shape by its kind of shape (".Polygone", ".Line", ".Marker", ".POI") with a
// condition on the feature's "kind", so that what they set (z-index included) belongs to the
// shape: a key:value selector would set the z-index of the tile's whole group.
#include <algorithm>
#include <string>
#include <string_view>

#include "control/ulwOrvaneControl.h"

namespace orvane {

namespace {

// A 16 x 16 traffic-light icon (PNG).
constexpr std::string_view kTrafficSignalsIcon =
    "base64,"
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAOElEQVR42mNgoAXQ0ND4jw2TZMAz"
    "OTkUPAQNoDgMKDbgwwkGFDwEDaA4DOS22KDgIWgARWFACgAA2amZDZawMUUAAAAASUVORK5CYII=";

// The declarations given to the shapes of one kind of shape whose "kind" is one of Kinds.
struct TKindRule {
  std::string_view Shape;
  std::string_view Kinds;  // separated by ","
  std::string_view Declarations;
};

// In application order: a later rule overwrites what an earlier one set. A polygon of weight 0
// is not drawn: polygons of a kind not listed here stay hidden, the listed ones get weight 1.
constexpr TKindRule kKindRules[] = {
    {"Polygone", "ocean,dock,water,riverbank,lake,basin,reservoir", "fcolor:@water;color:@water;weight:1;zindex:-1000"},
    {"Line", "river,canal", "color:@water;weight:3;zindex:-900"},
    {"Line", "stream,ditch,drain", "color:@water;weight:1;zindex:-900"},
    {"Line", "highway", "color:#EC7D06;weight:9;zindex:2"},
    {"Line", "major_road", "color:#e0f45e;weight:6;zindex:2"},
    {"Line", "minor_road", "color:#f1e755;weight:4;zindex:2"},
    {"Line", "path,footway,track", "color:#b09a7c;weight:1;penStyle:dash;zindex:2"},
    {"Line", "ferry", "color:#1f6fb2;weight:1;penStyle:dot;zindex:2"},
    {"Line", "rail", "color:#FFFFFF;bcolor:#0C0D0D;bsize:1;weight:3;penStyle:dash;zindex:3"},
    {"Line", "runway,taxiway", "color:#bbbbcc;weight:6;zindex:1"},
    {"Line", "country", "color:#8d618b;weight:2;penStyle:dash;zindex:10"},
    {"Line", "region", "color:#a37da1;weight:1;penStyle:dash;zindex:10"},
    {"Polygone", "forest", "fcolor:#256D15;color:#256D15;weight:1;zindex:-800"},
    {"Polygone", "wood,natural_wood", "fcolor:#70B21F;color:#70B21F;weight:1;zindex:-800"},
    {"Polygone", "park,garden,playground", "fcolor:#a3EF92;color:#a3EF92;weight:1;zindex:-800"},
    {"Polygone", "grass,meadow,village_green", "fcolor:#c8f0b0;color:#c8f0b0;weight:1;zindex:-810"},
    {"Polygone", "farmland,farm", "fcolor:#eef0d5;color:#eef0d5;weight:1;zindex:-820"},
    {"Polygone", "residential", "fcolor:#e8e4e0;color:#e8e4e0;weight:1;zindex:-850"},
    {"Polygone", "commercial,retail", "fcolor:#f2dad9;color:#f2dad9;weight:1;zindex:-850"},
    {"Polygone", "industrial", "fcolor:#ebdbe8;color:#ebdbe8;weight:1;zindex:-850"},
    {"Polygone", "cemetery", "fcolor:#aacbaf;color:#aacbaf;weight:1;zindex:-800"},
    {"Polygone", "sand,beach", "fcolor:#f1e5b3;color:#f1e5b3;weight:1;zindex:-800"},
    {"Polygone", "glacier", "fcolor:#ddecec;color:#ddecec;weight:1;zindex:-800"},
    {"Polygone", "aerodrome,airport", "fcolor:#dadae0;color:#dadae0;weight:1;zindex:-840"},
    {"Polygone", "building,building_part", "fcolor:#d9d0c9;color:#c4b6ab;weight:1;zindex:-100"},
    {"Marker", "parking,information,embassy,toilets", "color:#0694D9"},
    {"Marker", "restaurant,cafe,bar,pub,fast_food", "color:#C4451B"},
    {"Marker", "bank,atm", "color:#105008"},
    {"Marker", "hospital,pharmacy,doctors,clinic", "color:#FF0000"},
    {"Marker", "school,university,college", "color:#7a5230"},
    {"Marker", "fuel", "color:#5b3f8c"},
    {"POI", "locality,neighbourhood", "fontsize:11;fontcolor:#333333"},
    {"POI", "poi", "fontsize:0-16=8,17=9,18-20=12"},
    {"POI", "building", "fontsize:9;scale:0-17=0,18-20=1"},
};

std::string buildSheet() {
  std::string sheet = "@water {#54b4eA}\n.Polygone {if:kind!=;weight:0;zindex:-1}\n";
  for (const TKindRule& rule : kKindRules) {
    for (size_t at = 0; at < rule.Kinds.size();) {
      const size_t comma = std::min(rule.Kinds.find(',', at), rule.Kinds.size());
      sheet.append(".").append(rule.Shape).append(" {if:kind=").append(rule.Kinds.substr(at, comma - at));
      sheet.append(";").append(rule.Declarations).append("}\n");
      at = comma + 1;
    }
  }
  // Tunnels lie under the other lines and show faded, a rail in a tunnel grey; bridges get a
  // border; traffic signals their icon.
  sheet.append(".Line {if:is_tunnel=true;zindex:-50;opacity:40}\n");
  sheet.append(".kind:rail {if:is_tunnel=true;color:gray}\n");
  sheet.append(".Line {if:is_bridge=true;bcolor:#938A8A;bsize:2}\n");
  sheet.append(".Marker {if:kind=traffic_signals;graphic:").append(kTrafficSignalsIcon).append("}\n");
  return sheet;
}

}  // namespace

const std::string& TOrvaneControl::GeoJSONTileStyleSheet() {
  static const std::string sheet = buildSheet();
  return sheet;
}

}  // namespace orvane
