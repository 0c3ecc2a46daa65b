// Small decoded vector layers for style tests: one feature per entry, each with its properties
// and a geometry of the asked type, decoded by the real TDecodedLayer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tiles/vector_tile.h"

namespace orvane::test {

struct TFixtureFeature {
  TGeomType Type = VMT_POINT;
  std::vector<std::pair<std::string, std::string>> Properties;
};

class TVectorLayerFixture {
public:
  explicit TVectorLayerFixture(const std::vector<TFixtureFeature>& Features, std::string Name = "fixture") {
    FLayer.name = std::move(Name);
    FLayer.extent = 512;
    for (const TFixtureFeature& f : Features) {
      TFeature feature;
      feature.type = f.Type;
      std::vector<uint32_t> tags;
      for (const auto& [key, value] : f.Properties) {
        tags.push_back(indexOfKey(key));
        TValue v;
        v.setString_value(value);
        FLayer.values.push_back(v);
        tags.push_back(static_cast<uint32_t>(FLayer.values.size() - 1));
      }
      feature.tags = tags;
      // Zigzag-encoded parameters: 10 -> 20, 20 -> 40, 30 -> 60.
      switch (f.Type) {
        case VMT_POINT: feature.geometry = {9, 20, 40}; break;
        case VMT_LINESTRING: feature.geometry = {9, 20, 40, 10, 60, 0}; break;
        case VMT_POLYGON: feature.geometry = {9, 20, 40, 18, 60, 0, 0, 60, 15}; break;
        default: break;
      }
      FLayer.features.push_back(std::move(feature));
    }
    FDecoded = std::make_unique<TDecodedLayer>(&FLayer, 512);
  }
  TVectorLayerFixture(const TVectorLayerFixture&) = delete;
  TVectorLayerFixture& operator=(const TVectorLayerFixture&) = delete;

  TDecodedFeature& Feature(size_t Index) { return FDecoded->Features()[Index]; }
  size_t Count() const { return FLayer.features.size(); }

private:
  uint32_t indexOfKey(const std::string& Key) {
    for (size_t i = 0; i < FLayer.keys.size(); ++i)
      if (FLayer.keys[i] == Key) return static_cast<uint32_t>(i);
    FLayer.keys.push_back(Key);
    return static_cast<uint32_t>(FLayer.keys.size() - 1);
  }

  TLayer FLayer;
  std::unique_ptr<TDecodedLayer> FDecoded;
};

}  // namespace orvane::test
