// The view of the programs' map-data files: which groups a file filled, the groups shown at every
// zoom, the view fitted to what they hold, and the credit their source asks for.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"

namespace orvane::cli {

// The shapes of each group of the map.
inline std::map<TLWShapes*, int64_t> ShapeCounts(TOrvaneControl& Map) {
  std::map<TLWShapes*, int64_t> count;
  for (TLWShapes* group : Map.ShapesGroup()->GroupList())
    count[group] = int64_t{group->Pois()->Count()} + group->Markers()->Count() + group->Lines()->Count() +
                   group->Polygones()->Count();
  return count;
}

// The groups whose count changed since Before, added to Groups; whether any of them holds shapes.
inline bool AddFilledGroups(TOrvaneControl& Map, const std::map<TLWShapes*, int64_t>& Before,
                            std::set<TLWShapes*>& Groups) {
  bool filled = false;
  for (const auto& [group, count] : ShapeCounts(Map))
    if (const auto was = Before.find(group); was == Before.end() || was->second != count) {
      Groups.insert(group);
      filled = filled || count > 0;
    }
  return filled;
}

// The groups' shapes are drawn at every zoom up to MaxZoom. The lists of a group take its range
// (they may keep a narrower one of their own).
inline void ShowAtEveryZoom(const std::set<TLWShapes*>& Groups, uint8_t MaxZoom) {
  for (TLWShapes* group : Groups) {
    const uint8_t min = group->MinZoom(), max = group->MaxZoom();
    group->setMinZoom(0);
    group->setMaxZoom(std::max(max, MaxZoom));
    TLWShapeList* lists[] = {group->Pois(), group->Markers(), group->Lines(), group->Polygones()};
    for (TLWShapeList* list : lists) {
      if (list->MinZoom() == min) list->setMinZoom(0);
      if (list->MaxZoom() == max) list->setMaxZoom(group->MaxZoom());
    }
  }
}

// The view shows the box whole, widened by a tenth of its size on each side (and to some hundred
// metres at least, so that a lone point is seen with its surroundings). Answers whether the view
// was fitted (not for a box that is no box).
inline bool FitViewToBox(TOrvaneControl& Map, double neLat, double neLng, double swLat, double swLng) {
  if (!std::isfinite(neLat) || !std::isfinite(neLng) || !std::isfinite(swLat) || !std::isfinite(swLng) ||
      neLat < swLat || neLng < swLng)
    return false;
  constexpr double kLeast = 0.005;  // degrees on each side of the middle
  const double latMargin = std::max((neLat - swLat) / 10, kLeast - (neLat - swLat) / 2);
  const double lngMargin = std::max((neLng - swLng) / 10, kLeast - (neLng - swLng) / 2);
  Map.fitBounds(std::min(neLat + latMargin, 85.0), std::min(neLng + lngMargin, 180.0),
                std::max(swLat - latMargin, -85.0), std::max(swLng - lngMargin, -180.0));
  return true;
}

// The view shows the groups' shapes whole: the box of every group that holds shapes is fitted
// as FitViewToBox fits it. Answers whether the view was fitted.
inline bool FitViewToGroups(TOrvaneControl& Map, const std::set<TLWShapes*>& Groups) {
  bool any = false;
  double neLat = 0, neLng = 0, swLat = 0, swLng = 0;
  for (TLWShapes* group : Groups) {
    if (group->Count() == 0) continue;
    group->getBounds(true);
    const double n = group->NorthEastLatitude(), e = group->NorthEastLongitude();
    const double s = group->SouthWestLatitude(), w = group->SouthWestLongitude();
    neLat = any ? std::max(neLat, n) : n;
    neLng = any ? std::max(neLng, e) : e;
    swLat = any ? std::min(swLat, s) : s;
    swLng = any ? std::min(swLng, w) : w;
    any = true;
  }
  return any && FitViewToBox(Map, neLat, neLng, swLat, swLng);
}

// The credit of OpenStreetMap data, which their licence asks for wherever they are shown.
inline constexpr const char* kOpenStreetMapCredit = "© OpenStreetMap contributors";

// The map's attribution carries the OpenStreetMap credit (after the tile source's own, unless
// that already gives it): for OpenStreetMap data shown over any tiles. Set after the tile source,
// whose setting replaces the attribution.
inline void CreditOpenStreetMap(TOrvaneControl& Map) {
  const std::string text = Map.CopyrightTile();
  if (Map.AttributionText().find("OpenStreetMap contributors") != std::string::npos) return;
  Map.setCopyrightTile(text.empty() ? std::string(kOpenStreetMapCredit) : text + ", " + kOpenStreetMapCredit);
}

}  // namespace orvane::cli
