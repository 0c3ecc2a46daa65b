#include "support/lwShapeListing.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <unordered_map>

#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane::test {

std::vector<std::string> SectionLines(const std::string& MapText, const char* Header) {
  TLWMapDataFile file;
  file.setText(MapText);
  std::vector<std::string> lines;
  std::istringstream in(file.ReadSection(Header));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

namespace {

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

std::string ShapeListing(TLWShapes& Group, unsigned Detail) {
  std::string s;
  const auto add = [&](const std::string& t) { s += (s.empty() ? "" : " ") + t; };
  // The properties as read (the class name every shape carries left out).
  const auto props = [&](TLWShape* shape) {
    if ((Detail & ldProperties) == 0) return std::string();
    std::string p, key, value;
    // FindNext answers true at the end.
    for (bool more = shape->PropertiesFindFirst(key, value); more; more = !shape->PropertiesFindNext(key, value))
      if (key != "lwshape") p += (p.empty() ? "" : "|") + key + ":" + value;
    return p.empty() ? std::string() : "{" + p + "}";
  };
  const auto hint = [&](TLWShape* shape) {
    if ((Detail & ldHints) == 0 || shape->Hint().empty()) return std::string();
    return "hint=" + shape->Hint();
  };
  for (int32_t i = 0; i < Group.Pois()->Count(); ++i) {
    auto* p = static_cast<TLWShapePOI*>(Group.Pois()->Shape(i));
    add("T(" + Num(p->Latitude()) + " " + Num(p->Longitude()) + " " + p->Description() + ")" + props(p));
  }
  for (int32_t i = 0; i < Group.Markers()->Count(); ++i) {
    TLWShape* m = Group.Markers()->Shape(i);
    add("M(" + Num(m->Latitude()) + " " + Num(m->Longitude()) + ")" + props(m));
  }
  const auto path = [&](TLWShapeLine* line) {
    std::string t;
    for (int32_t k = 0; k < line->Count(); ++k)
      t += (k ? ", " : "") + Num(line->Path(k)->Lat()) + " " + Num(line->Path(k)->Lng());
    if (!line->Ready()) t += " not ready";
    return t;
  };
  for (int32_t i = 0; i < Group.Lines()->Count(); ++i) {
    auto* line = static_cast<TLWShapeLine*>(Group.Lines()->Shape(i));
    add("L(" + path(line) + ")" + hint(line) + props(line));
  }
  // The index of each polygon, for the holes' parents.
  std::unordered_map<const TLWShape*, int32_t> polygonIndex;
  for (int32_t i = 0; i < Group.Polygones()->Count(); ++i) polygonIndex.emplace(Group.Polygones()->Shape(i), i);
  for (int32_t i = 0; i < Group.Polygones()->Count(); ++i) {
    auto* poly = static_cast<TLWShapePolygone*>(Group.Polygones()->Shape(i));
    std::string parent;
    if (poly->HoleParent() != nullptr) {
      const auto found = polygonIndex.find(poly->HoleParent());
      if (found != polygonIndex.end()) parent.assign(1, '^').append(std::to_string(found->second));
    }
    std::string line(1, 'P');
    line.append(std::to_string(i)).append(parent).append("(").append(path(poly)).append(")");
    add(line.append(hint(poly)).append(props(poly)));
  }
  return s;
}

}  // namespace orvane::test
