// Small decoded vector layers for style tests: one feature per entry, each with its properties
// and a geometry of the asked type, decoded by the real TDecodedLayer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// ---------------------------------------------------------------------------------------------
// A tile of points of named layers, with a name and a rank, on a 512-unit extent.

struct TPlace {
  std::string Layer;
  std::string Name;
  int X, Y;
  int Rank;
};

inline std::unique_ptr<TDecodedTile> BuildTile(const std::vector<TPlace>& Places) {
  TTile tile;
  for (const TPlace& p : Places) {
    auto it = std::find_if(tile.layers.begin(), tile.layers.end(), [&](const TLayer& l) { return l.name == p.Layer; });
    if (it == tile.layers.end()) {
      tile.layers.emplace_back();
      tile.layers.back().name = p.Layer;
      tile.layers.back().extent = 512;
      tile.layers.back().keys = {"name", "rank"};
      it = std::prev(tile.layers.end());
    }
    TValue name, rank;
    name.setString_value(p.Name);
    rank.setInt_value(p.Rank);
    it->values.push_back(name);
    it->values.push_back(rank);
    const auto n = static_cast<uint32_t>(it->values.size());
    TFeature f;
    f.type = VMT_POINT;
    f.tags = std::vector<uint32_t>{0, n - 2, 1, n - 1};
    f.geometry = std::vector<uint32_t>{9, static_cast<uint32_t>(p.X) << 1, static_cast<uint32_t>(p.Y) << 1};
    it->features.push_back(std::move(f));
  }
  const std::string bytes = tile.SaveToString();
  auto decoded = std::make_unique<TDecodedTile>();
  decoded->LoadFromBuffer(bytes.data(), bytes.size(), 512);
  return decoded;
}

}  // namespace orvane::test
