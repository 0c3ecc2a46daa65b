// The names of the built-in tile providers as the programs take them on their command lines.
#pragma once

#include <optional>
#include <string>

#include "core/ulwMapUtil_records.h"

namespace orvane {

// The built-in providers, named as the tile server enumeration without its "ts" prefix.
inline const char* const kProviderNames[kTileServerCount] = {
    "None", "OpenMapQuest", "OpenMapQuestSat", "CloudMade", "OSM", "OpenCycleMap", "OPNV",
    "ArcGisWorldTopoMap", "ArcGisWorldStreetMap", "ArcGisWorldImagery", "BingRoad", "BingAerial",
    "BingAerialLabels", "OwnerDraw", "Custom", "HereNormal", "HereTerrain", "HereMobile",
    "HereHiRes", "HereTransit", "HereTraffic", "HereFlow", "HereTruck", "HereTruckTransparent",
    "HereHybrid", "HereSatellite", "HereReducedNight", "HereNormalNight", "HereXBNormalNight",
    "MapBoxSatellite", "MapBoxStreets", "MapBoxStreetsSatellite", "MapBoxStreetsBasic",
    "MapBoxOutdoors", "VectorMapZen", "YandexNormal", "YandexSatellite", "YandexHybrid",
    "YandexPeople", "DigitalGlobeRecent", "DigitalGlobeTerrain", "OsmFr", "OpenTopoMap",
    "Mapillary", "TomTomBasic", "TomTomHybrid", "TomTomNight", "TomTomIncident", "TomTomFlow",
    "HyddaFull", "OsmDe", "TopPlusWebOpen", "TopPlusWebOpenGrey", "bingCanvasGray",
    "bingCanvasDark", "bingCanvasLight", "BaseOpenSnowMap", "PisteOpenSnowMap", "HotOsm", "Ign",
    "CyclOSM", "TomTomSat", "OpenRailWayMap", "ArcGisWorldOceanBase", "Aqicn", "ThunderForest",
    "Here", "StadiaMaps", "GeoApify", "Google", "MapTiler", "OsmCh", "WayMarkedTrails", "Azure"};

// The provider of that name (letter case ignored, with or without the "ts" prefix).
inline std::optional<TTileServer> providerByName(const std::string& name) {
  const auto lower = [](std::string v) {
    for (char& c : v)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return v;
  };
  const std::string n = lower(name);
  for (int i = 0; i < kTileServerCount; ++i) {
    const std::string p = lower(kProviderNames[i]);
    if (n == p || n == "ts" + p) return static_cast<TTileServer>(i);
  }
  return std::nullopt;
}

}  // namespace orvane
