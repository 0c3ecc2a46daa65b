// The built-in sheet for groups filled from OpenStreetMap data. "$G$" stands for the group's
// selector; OsmStyleSheetFor puts "#" and the group's name in its place.
#include <string>
#include <string_view>

#include "groups/ulwCartoStyles.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// Variables, then the rules in application order: defaults per kind, point features, places,
// boundaries, railways, water, land cover, roads, buildings, tunnels and barriers, states.
constexpr std::string_view kOsmStyleSheet = R"css(@blue {#5d60be}
@lightblue {#4898ff}
@yellow {#f1e755}
@orange {#d97200}
@red {#ba3827}
@pink {#ff21f0}
@brown {#725a50}
@lightbrown {#D3BB94}
@green {#76a723}
@lightgray {#E6E6E6}
@dark {#404040}
@scale-suburb-village {0-12=0,13=1.5,14=1.6,15-16=1.9,17-20=2.5}
$G$.line {visible:true;weight:1;scale:1;opacity:100}
$G$.polygone {visible:true;weight:1;scale:1;color:@brown}
$G$.Poi.Text {visible:[text];color:@dark;fontsize:10;width:0;scale:0-16=0,17-20=1}
$G$.marker {zindex:100;visible:true;width:16;height:16;color:@dark}
$G$.marker {scale:0-15=0,16=0.3,17=0.5,18-20=0.6}
$G$.marker {if:amenity!=;visible:true;styleicon:Flat;color:@blue}
$G$.marker {if:filename!=;visible:true;styleicon:SVG}
.natural:tree {color:@green;width:8;height:8;scale:0-16=0,17=0.6,18-20=1}
.highway:street_lamp {color:@yellow;width:6;height:6;scale:0-17=0,18-20=1}
.man_made:water_well {color:@lightblue;width:8;height:8;scale:0-16=0,17-20=1}
.junction:yes,.highway:traffic_signals {graphic:base64,iVBORw0KGgoAAAANSUhEUgAAAAYAAAAQCAYAAAA1Qw7OAAAALElEQVR42mPQ0ND4jw0z4JW4g4YpkMBpx4cTqJgCCdwe3GKDiimQIDkQsWEAKVetcQ51VMgAAAAASUVORK5CYII=;width:6;height:16;visible:true;scale:0-15=0,16=0.6,17=0.8,18-20=1}
$G$.poi.text {if:text!=;visible:true;color:@dark;fontsize:11}
$G$.poi {if:amenity!=;visible:true;color:@blue;bcolor:@dark;width:8;height:8;scale:0-15=0,16-20=1}
$G$.poi,.marker {if:shop!=;visible:true;color:@orange}
$G$.poi {if:addr_housenumber!=;visible:[text];color:@dark;fontsize:9;width:0;scale:0-16=0,17-20=1}
$G$.marker {if:railway=station;visible:true;color:@red;scale:0-12=0,13-15=0.5,16-20=0.8}
$G$.poi {if:railway=station;visible:true;color:@red;fontsize:12;width:0;scale:0-12=0,13-20=1.5}
$G$.marker {if:railway=subway_entrance;visible:true;color:@blue;scale:0-15=0,16-20=0.5}
$G$.poi {if:railway=subway_entrance;visible:true;color:@blue;width:6;height:6;scale:0-15=0,16-20=1}
$G$.marker {if:highway=motorway_junction;visible:true;color:@red;scale:0-13=0,14-20=0.5}
$G$.poi {if:highway=motorway_junction;visible:true;color:@red;fontsize:10;width:0;scale:0-13=0,14-20=1}
$G$.marker {if:place!=;visible:false}
$G$.polygone {if:place!=;visible:false}
$G$.polygone {if:natural=coastline;visible:false}
$G$.poi {if:place=suburb;fontsize:11;scale:@scale-suburb-village;color:@dark;width:0;yanchor:0;}
$G$.poi {if:place=village;fontsize:11;scale:@scale-suburb-village;color:@dark;width:0;yanchor:0;}
$G$.poi {if:place=town;fontsize:12;scale:0-8=0,9-10=2,11-12=1.7,13=1.7,14=1.9,15-16=2.5,17-20=3;color:@dark;width:0;yanchor:0;}
$G$.poi {if:place=city;fontsize:14;scale:0-5=0,6-8=2,9-12=2.5,13-16=3,17-20=3.5;color:@dark;width:0;yanchor:0;}
$G$.marker {if:capital!=;visible:false}
$G$.poi {if:capital=yes;fontsize:16;fontbold:true;color:@dark;scale:0-3=0,4-8=2.5,9-20=3.5}
$G$.line {if:boundary!=;color:@red;penStyle:Dot;weight:18-20=2,8-17=1,1-7=0;}
.electrified:contact_line {color:@dark;weight:1;penStyle:dash}
.railway:rail, .railway:subway {color:@dark;weight:0-9=0,10-14=1,15-20=2;penStyle:dash;zindex:5}
.railway:tram {color:@pink;weight:0-12=0,13-20=1;zindex:5}
$G$.line {if:waterway!=;color:@lightblue;weight:0-10=0,11-14=1,15-20=3;zindex:2}
$G$.line {if:water!=;color:@lightblue;weight:0-10=0,11-20=2;zindex:2}
.waterway:weir {color:@blue;weight:3}
$G$.polygone.building:yes {if:hole=true;visible:true;fcolor:@lightgray;fopacity:100;zindex:2}
$G$.polygone {if:leisure!=;visible:true;color:@green;fcolor:@green;fopacity:30;zindex:-90}
$G$.polygone {if:water!=;visible:true;color:@lightblue;fcolor:@lightblue;weight:2;fopacity:50;zindex:0;}
.natural:water {color:@lightblue;fcolor:@lightblue;fopacity:60;zindex:0}
.natural:wetland {color:@lightblue;fcolor:@green;fopacity:30;zindex:-80}
.waterway:lock,.waterway:riverbank,.natural:coastline, .natural:river, natural:lake,natural:water,.leisure:swimming_pool {color:@lightblue;fcolor:@lightblue;fopacity:60;zindex:0}
.natural:wood, .natural:tree_row, .natural:grassland, .natural:scrub, .landuse:forest,.leisure:common, .leisure:pitch,.leisure:park {color:@green;fcolor:@green;fopacity:40;zindex:-90}
.natural:tree_row {weight:0-15=0,16-20=3;fopacity:0}
$G$.polygone {if:landuse!=;visible:true;color:@lightgray;fcolor:@lightgray;fopacity:50;zindex:-100}
$G$.line {if:highway!=;visible:true;color:@dark;weight:0-13=0,14-15=1,16-20=2;zindex:7}
.highway:secondary {color:@yellow;weight:17-20=14,16=10,15=8,12-14=6,10-11=1,1-9=0;zindex:9}
$G$.line {if:aeroway!=;color:@lightgray;weight:0-11=0,12-14=2,15-20=8;zindex:6}
.highway:primary {color:@orange;weight:17-20=16,16=12,15=10,12-14=8,9-11=2,1-8=0;zindex:10}
.highway:motorway {color:@red;weight:17-20=20,16=15,15=12,12-14=10,9-11=2,8=1,1-7=0;zindex:11;}
.highway:residential {color:@lightgray;weight:17-20=10,16=7,15=5,13-14=2,1-12=0;zindex:8}
.highway:path {color:@brown;weight:0-15=0,16-20=1;penStyle:dash}
$G$.line {if:man_made!=;color:@dark;weight:0-15=0,16-20=1}
$G$.polygone {if:amenity!=;visible:true;color:@brown;fcolor:@lightbrown;fopacity:40;zindex:-10}
.amenity:parking {color:@blue;fcolor:@lightgray;fopacity:60}
$G$.polygone {if:building!=;visible:true;weight:1;color:@brown;fcolor:@lightbrown;fopacity:50;zindex:1;}
$G$.line {if:tunnel=yes;zindex:-50;opacity:40;bsize:0;penStyle:dash;}
$G$.line {if:barrier!=;color:@dark;weight:0-16=0,17-20=1}
.man_made:bridge {color:@lightgray;fcolor:@lightgray;fopacity:80;zindex:3}
.area:yes {fopacity:30}
$G$.Poi:hover {color:red}
$G$.Marker:hover {color:red}
$G$:selected {color:red}
)css";

}  // namespace

// The text is copied into a std::string once, on the first call, and each later call returns a
// reference to that same object, which lives until the program ends. The placeholders are still in
// it: a caller who wants rules for a particular group takes OsmStyleSheetFor instead.
const std::string& TLWCartoStyles::OsmStyleSheet() {
  static const std::string sheet(kOsmStyleSheet);
  return sheet;
}

// Builds a new string in one pass over the shared sheet, which itself is not changed. With the
// group name "roads", "$G$.line {" becomes "#roads.line {", while a rule such as ".highway:path {"
// has no placeholder and is copied as it is. The name is inserted unchanged and is not scanned
// again, so a "$G$" inside it would stay. An empty name leaves a bare "#".
std::string TLWCartoStyles::OsmStyleSheetFor(std::string_view GroupName) {
  const std::string& sheet = OsmStyleSheet();
  const std::string group = std::string("#").append(GroupName);
  std::string out;
  // This only saves reallocations. Each replacement adds the group's selector and drops three
  // characters, so the room is enough for up to 64 placeholders; with more of them the string
  // would simply grow.
  out.reserve(sheet.size() + 64 * group.size());
  size_t pos = 0;
  while (pos < sheet.size()) {
    const size_t at = sheet.find('$', pos);
    // A "$" among the last two characters cannot begin the three-character placeholder, so the
    // rest is copied from pos and the loop ends. In a text of 10 characters a "$" at 7 is still
    // compared (7 + 3 = 10), while one at 8 is plain text.
    if (at == std::string::npos || at + 3 > sheet.size()) {
      out.append(sheet, pos, std::string::npos);
      break;
    }
    // Copies what lies between the last position handled and this "$"; the length is 0 when two
    // finds are adjacent.
    out.append(sheet, pos, at - pos);
    if (SameText(std::string_view(sheet).substr(at, 3), "$G$")) {
      out.append(group);
      // Skips the whole placeholder, so that its closing "$" cannot open another one: "$G$G$"
      // gives "#roadsG$" for the group "roads".
      pos = at + 3;
    } else {
      // Only the one "$" is passed over, because a placeholder may start right behind it. In
      // "$$G$" the first three characters do not match, "$" is copied, and the search from
      // position 1 then finds "$G$", giving "$#roads".
      out.push_back('$');
      pos = at + 1;
    }
  }
  // The loop also ends here without a tail when the sheet closes with a placeholder, since pos
  // then equals the sheet's size.
  return out;
}

}  // namespace orvane
