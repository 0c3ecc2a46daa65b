// The style sheet given to maps whose tiles are GeoJSON documents: features are styled by their
// "kind" property (water, roads, rails, land use, buildings, points of interest).
#include "control/ulwOrvaneControl.h"

namespace orvane {

namespace {
// A 16 x 16 traffic-light icon (PNG).
constexpr const char* kTrafficSignalsIcon =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAOElEQVR42mNgoAXQ0ND4jw2TZMAz"
    "OTkUPAQNoDgMKDbgwwkGFDwEDaA4DOS22KDgIWgARWFACgAA2amZDZawMUUAAAAASUVORK5CYII=";
}  // namespace

const std::string& TOrvaneControl::GeoJSONTileStyleSheet() {
  static const std::string sheet = std::string(R"CSS(@water:#54b4eA;
[kind] {weight:0;zindex:-1;}
[kind=ocean],[kind=dock],[kind=water],[kind=riverbank],[kind=lake],[kind=basin],[kind=reservoir] {fillcolor:@water;color:@water;zindex:-1000;}
[kind=river],[kind=canal] {color:@water;weight:3;zindex:-900;}
[kind=stream],[kind=ditch],[kind=drain] {color:@water;weight:1;zindex:-900;}
[kind=highway] {color:#EC7D06;weight:9;zindex:2;}
[kind=major_road] {color:#e0f45e;weight:6;zindex:2;}
[kind=minor_road] {color:#f1e755;weight:4;zindex:2;}
[kind=path],[kind=footway],[kind=track] {color:#b09a7c;weight:1;penStyle:dash;zindex:2;}
[kind=ferry] {color:#1f6fb2;weight:1;penStyle:dot;zindex:2;}
[kind=rail] {color:#FFFFFF;bordercolor:#0C0D0D;bordersize:1;weight:3;penStyle:dash;zindex:3;}
[kind=rail][is_tunnel=true] {color:gray;zindex:-50;}
[is_tunnel=true] {zindex:-50;opacity:40;}
[is_bridge=true] {bordercolor:#938A8A;bordersize:2;}
[kind=forest] {fillcolor:#256D15;color:#256D15;zindex:-800;}
[kind=wood],[kind=natural_wood] {fillcolor:#70B21F;color:#70B21F;zindex:-800;}
[kind=park],[kind=garden],[kind=playground] {fillcolor:#a3EF92;color:#a3EF92;zindex:-800;}
[kind=grass],[kind=meadow],[kind=village_green] {fillcolor:#c8f0b0;color:#c8f0b0;zindex:-810;}
[kind=farmland],[kind=farm] {fillcolor:#eef0d5;color:#eef0d5;zindex:-820;}
[kind=residential] {fillcolor:#e8e4e0;color:#e8e4e0;zindex:-850;}
[kind=commercial],[kind=retail] {fillcolor:#f2dad9;color:#f2dad9;zindex:-850;}
[kind=industrial] {fillcolor:#ebdbe8;color:#ebdbe8;zindex:-850;}
[kind=cemetery] {fillcolor:#aacbaf;color:#aacbaf;zindex:-800;}
[kind=sand],[kind=beach] {fillcolor:#f1e5b3;color:#f1e5b3;zindex:-800;}
[kind=glacier] {fillcolor:#ddecec;color:#ddecec;zindex:-800;}
[kind=aerodrome],[kind=airport] {fillcolor:#dadae0;color:#dadae0;zindex:-840;}
[kind=runway],[kind=taxiway] {color:#bbbbcc;weight:6;zindex:1;}
[kind=building],[kind=building_part] {fillcolor:#d9d0c9;color:#c4b6ab;weight:1;zindex:-100;}
[kind=building] {labelVisible:false;}
[kind=building][zoom>=18] {labelVisible:true;fontsize:9;}
[kind=country] {color:#8d618b;weight:2;penStyle:dash;zindex:10;}
[kind=region] {color:#a37da1;weight:1;penStyle:dash;zindex:10;}
[kind=locality],[kind=neighbourhood] {fontsize:11;fontcolor:#333333;}
[kind=poi] {fontsize:8;}
[kind=poi][zoom=17] {fontsize:9;}
[kind=poi][zoom>=18][zoom<=20] {fontsize:12;}
[kind=parking],[kind=information],[kind=embassy],[kind=toilets] {color:#0694D9;}
[kind=restaurant],[kind=cafe],[kind=bar],[kind=pub],[kind=fast_food] {color:#C4451B;}
[kind=bank],[kind=atm] {color:#105008;}
[kind=hospital],[kind=pharmacy],[kind=doctors],[kind=clinic] {color:#FF0000;}
[kind=school],[kind=university],[kind=college] {color:#7a5230;}
[kind=fuel] {color:#5b3f8c;}
[kind=traffic_signals] {icon:url()CSS").append(kTrafficSignalsIcon).append(");}\n");
  return sheet;
}

}  // namespace orvane
