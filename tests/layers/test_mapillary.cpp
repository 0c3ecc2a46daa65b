// The street-level imagery client against the loopback service: coverage tiles made by
// geojson-vt and vt-pbf (tests/data/mapillary, scripts/make_mapillary_tiles.sh) read at the
// positions GDAL's vector tile driver reads from them, capture times in milliseconds, failed and
// truncated tiles reported and asked again, the latest box asked after a running request, Abort
// joining the worker, the disk cache, the bound on the tiles kept, and the graph API answers
// (thumbnail addresses, detections, bitmaps) read by member name in several layouts.
#include <gtest/gtest.h>

#include <protozero/pbf_writer.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "layers/ulwMapillary.h"
#include "platform/lwDateUtils.h"
#include "platform/lwDispatcher.h"
#include "tiles/vector_tile.h"
#include "support/lwGdalTable.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// The fixture tiles: Paris, zoom 14.
constexpr int32_t kX = 8298, kY = 5636;

std::string Tile(int32_t X, int32_t Y, const char* Suffix = "") {
  return ReadDataFile("mapillary/coverage/14/" + std::to_string(X) + "/" + std::to_string(Y) + Suffix);
}

// The box of tile (X, Y) of zoom 14 shrunk a little inside it, as north-east and south-west.
struct TBox {
  double NELat, NELng, SWLat, SWLng;
};
TBox InsideTile(int32_t X, int32_t Y) {
  double nLat = 0, wLng = 0, sLat = 0, eLng = 0;
  TileXY2LatLon(X, Y, 14, nLat, wLng);
  TileXY2LatLon(X + 1, Y + 1, 14, sLat, eLng);
  const double dy = (nLat - sLat) / 10, dx = (eLng - wLng) / 10;
  return {nLat - dy, eLng - dx, sLat + dy, wLng + dx};
}

// The loopback service: coverage and traffic-sign tiles from the fixtures (an empty tile where
// there is none), graph API answers, with switches to hold or fail answers.
class MapillaryService {
public:
  MapillaryService() {
    server.OnPrefix("/maps/vtp/mly1_public/2/14/", [this](const TRecordedRequest& R, TTestResponse& A) {
      Answer(R, A, "/maps/vtp/mly1_public/2/14/", "");
    });
    server.OnPrefix("/maps/vtp/mly_map_feature_traffic_sign/2/14/", [this](const TRecordedRequest& R, TTestResponse& A) {
      Answer(R, A, "/maps/vtp/mly_map_feature_traffic_sign/2/14/", ".sign");
    });
    server.OnPrefix("/graph/", [this](const TRecordedRequest& R, TTestResponse& A) {
      std::lock_guard<std::mutex> g(lock);
      A.ContentType = "application/json";
      A.Status = graphStatus;
      A.Body = R.Path.find("/detections") != std::string::npos ? detections : thumbs;
    });
  }
  ~MapillaryService() { hold = false; }

  void Answer(const TRecordedRequest& R, TTestResponse& A, const std::string& Prefix, const char* Suffix) {
    ++waiting;
    for (int i = 0; i < 4000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --waiting;
    const std::string xy = R.Path.substr(Prefix.size());
    std::lock_guard<std::mutex> g(lock);
    A.ContentType = "application/vnd.mapbox-vector-tile";
    if (failures > 0) {
      --failures;
      A.Status = 503;
      A.Body = "busy";
      return;
    }
    auto special = replaced.find(xy + Suffix);
    if (special != replaced.end()) {
      A.Body = special->second;
      return;
    }
    A.Body = ReadDataFile("mapillary/coverage/14/" + xy + Suffix);
  }
  void Point(TMapillary& Client) {
    Client.setCoverageUrl(server.Url("/maps/vtp/mly1_public"));
    Client.setTrafficSignUrl(server.Url("/maps/vtp/mly_map_feature_traffic_sign"));
    Client.setGraphUrl(server.Url("/graph"));
    Client.setAccessToken("MLY|1|test");
  }
  // Coverage tile requests seen, as "x/y".
  std::vector<std::string> CoverageAsked() const {
    std::vector<std::string> out;
    for (const TRecordedRequest& r : server.Requests())
      if (r.Path.rfind("/maps/vtp/mly1_public/2/14/", 0) == 0) out.push_back(r.Path.substr(27));
    return out;
  }

  TestServer server;
  std::mutex lock;
  std::atomic<bool> hold{false};
  std::atomic<int> waiting{0};
  int failures = 0;
  int graphStatus = 200;
  std::map<std::string, std::string> replaced;  // "x/y" or "x/y.sign" -> body
  std::string thumbs = ReadDataFile("mapillary/graph/image_thumbs.json");
  std::string detections = ReadDataFile("mapillary/graph/detections.json");
};

class MapillaryClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dispatcher().reset();
    service.Point(client);
  }
  void TearDown() override { Dispatcher().reset(); }
  // Serves the main thread until the running request has ended (at most 20 s).
  bool Settle() {
    return Dispatcher().pumpUntil([&] { return !client.isActiveRequest(); }, 20000);
  }
  void Ask(const TBox& B) { client.Bounds(B.NELat, B.NELng, B.SWLat, B.SWLng); }
  TMapillaryTile* Stored(int32_t X, int32_t Y) {
    TMapillaryTile* t = nullptr;
    client.Tiles().TryGetValue(std::to_string(X) + "-" + std::to_string(Y), t);
    return t;
  }

  MapillaryService service;
  TMapillary client;
};

// All images of a decoded tile by id.
std::map<int64_t, TMapillaryImage*> ImagesOf(TMapillaryTile& T) {
  std::map<int64_t, TMapillaryImage*> out;
  for (int32_t s = 0; s < T.Sequences().Count(); ++s) {
    TMapillarySequence* q = T.Sequences().getMapillaryImageList(s);
    for (int32_t i = 0; i < q->Count(); ++i) out[q->getImage(i)->Id()] = q->getImage(i);
  }
  return out;
}

// ---- Tile reading ------------------------------------------------------------------------------

// Every dated image lies where GDAL's MVT driver puts it (1e-6 degree), in a tile of extent 4096
// and in one of extent 512, including a point of the buffer west of its tile (a negative
// coordinate).
TEST_F(MapillaryClientTest, ImagesLieWhereGdalReadsThem) {
  const GdalTable table = ReadGdalTable(DataFile("mapillary/reference_positions.csv"));
  ASSERT_EQ(table.rows.size(), 13u);
  std::map<std::string, std::unique_ptr<TMapillaryTile>> tiles;
  for (const auto& [x, y] : {std::pair{8298, 5636}, std::pair{8299, 5636}}) {
    auto t = std::make_unique<TMapillaryTile>(x, y);
    std::string error;
    ASSERT_TRUE(client.DecodeTile(x, y, Tile(x, y), Tile(x, y, ".sign"), *t, error)) << error;
    tiles[std::to_string(x) + "/" + std::to_string(y)] = std::move(t);
  }
  int32_t compared = 0;
  for (const auto& row : table.rows) {
    SCOPED_TRACE(row.at("id"));
    auto images = ImagesOf(*tiles.at(row.at("tile")));
    const auto found = images.find(std::stoll(row.at("id")));
    if (row.at("id") == "311799370533334") {  // no capture time: dropped
      EXPECT_EQ(found, images.end());
      continue;
    }
    ASSERT_NE(found, images.end());
    EXPECT_NEAR(found->second->Lat(), std::stod(row.at("lat")), 1e-6);
    EXPECT_NEAR(found->second->Lng(), std::stod(row.at("lng")), 1e-6);
    ++compared;
  }
  EXPECT_EQ(compared, 12);
  // The buffered image is west of its tile's edge.
  EXPECT_LT(ImagesOf(*tiles.at("8298/5636")).at(498763468214163)->Lng(), tile2lon(kX, 14));
}

// Capture times are milliseconds: dates of the right year and second, sequences ordered across a
// multiple of 2^32 ms, and the other properties read by name.
TEST_F(MapillaryClientTest, CaptureTimesAreMillisecondsAndOrderTheSequences) {
  TMapillaryTile t(kX, kY);
  std::string error;
  ASSERT_TRUE(client.DecodeTile(kX, kY, Tile(kX, kY), Tile(kX, kY, ".sign"), t, error)) << error;
  ASSERT_EQ(t.Sequences().Count(), 2);
  auto images = ImagesOf(t);
  const TMapillaryImage* first = images.at(498763468214164);
  EXPECT_EQ(first->Captured_at_ms(), 1626088372000);
  EXPECT_EQ(ISO8601DateTimeToStr(first->Captured_at()), "2021-07-12T11:12:52.000Z");
  EXPECT_EQ(first->Sequence_id(), "zUmTvAQSDaX3hNbuPcMkWe");
  EXPECT_EQ(first->Organization_id(), 1805883732926354);
  EXPECT_EQ(first->Compass_angle(), 12);
  EXPECT_FALSE(first->is_Pano());
  EXPECT_TRUE(images.at(498763468214166)->is_Pano());
  EXPECT_EQ(images.at(498763468214166)->Compass_angle(), 14);   // 14.5: half to even
  EXPECT_EQ(images.at(498763468214167)->Compass_angle(), 360);  // 359.7
  EXPECT_EQ(images.at(498763468214164)->AccessToken(), "MLY|1|test");

  struct TOrder {
    const char* Sequence;
    std::vector<int64_t> Ids;
  };
  for (const TOrder& o : {TOrder{"zUmTvAQSDaX3hNbuPcMkWe",
                                 {498763468214164, 498763468214165, 498763468214166, 498763468214167, 498763468214163}},
                          TOrder{"Hq5oE7xzYdP1jRcL2wBfNs",
                                 {1933525276802129, 1933525276802130, 1933525276802131, 1933525276802132}}}) {
    SCOPED_TRACE(o.Sequence);
    TMapillarySequence* s = t.Sequences().getMapillaryImageListName(o.Sequence);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->ValidateDate());
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < s->Count(); ++i) ids.push_back(s->getImage(i)->Id());
    EXPECT_EQ(ids, o.Ids);
    for (int32_t i = 1; i < s->Count(); ++i) EXPECT_LT(s->getImage(i - 1)->Captured_at(), s->getImage(i)->Captured_at());
    for (int32_t i = 0; i < s->Count(); ++i) {
      uint16_t year = 0, month = 0, day = 0;
      DecodeDate(s->getImage(i)->Captured_at(), year, month, day);
      EXPECT_EQ(year, 2021);
    }
  }
  EXPECT_EQ(t.Sequences().getMapillaryImageListName("Xn0dAtEdNoTimeSequence1"), nullptr);

  ASSERT_EQ(t.TrafficSign().Count(), 3);
  EXPECT_EQ(t.TrafficSign()[0].value, "regulatory--no-parking--g2");
  EXPECT_EQ(t.TrafficSign()[0].id, 852766358956987);
  EXPECT_EQ(ISO8601DateTimeToStr(t.TrafficSign()[0].First_seen_at), "2017-10-09T14:54:41.000Z");
  EXPECT_EQ(ISO8601DateTimeToStr(t.TrafficSign()[1].last_seen_at), "2022-07-06T10:05:44.000Z");
}

// A sequence is the text its images name, whichever value of the layer holds it: a tile may
// repeat a text in several values, leave an image without a sequence, or give two sequence tags
// (the last counts). Sequences come in the order of their first dated image; an undated image
// makes none.
TEST_F(MapillaryClientTest, ImagesJoinTheSequenceTheirTextNames) {
  TLayer layer;
  layer.name = "image";
  layer.extent = 4096;
  layer.version = 2;
  layer.keys = {"captured_at", "id", "sequence_id"};
  const auto text = [](const char* S) {
    TValue v;
    v.setString_value(S);
    return v;
  };
  layer.values = {text("seqA"), text("seqB"), text("seqA"), text("seqC")};
  struct TImage {
    uint64_t Id;
    uint64_t Ms;
    std::vector<uint32_t> Sequences;  // value indexes of its sequence tags
  };
  const TImage made[] = {{1, 3000, {0}}, {2, 1000, {}},     {3, 0, {3}},      {4, 2000, {2}},
                         {5, 5000, {1}}, {6, 4000, {0, 1}}, {7, 0, {1}},      {8, 6000, {2}}};
  for (const TImage& m : made) {
    const auto at = static_cast<uint32_t>(layer.values.size());
    TValue ms, id;
    ms.setUint_value(m.Ms);
    id.setUint_value(m.Id);
    layer.values.push_back(ms);
    layer.values.push_back(id);
    std::vector<uint32_t> tags{0, at, 1, at + 1};
    for (uint32_t v : m.Sequences) tags.insert(tags.end(), {2, v});
    TFeature f;
    f.id = m.Id;
    f.type = VMT_POINT;
    f.tags = TUInt32List(tags);
    const auto zigzag = static_cast<uint32_t>(2 * m.Id * 100);  // the point (100 Id, 100 Id)
    f.geometry = TUInt32List({(1u << 3) | 1u, zigzag, zigzag});
    layer.features.push_back(std::move(f));
  }
  TTile tile;
  tile.layers.push_back(std::move(layer));
  TMapillaryTile t(kX, kY);
  std::string error;
  ASSERT_TRUE(client.DecodeTile(kX, kY, tile.SaveToString(), "", t, error)) << error;
  const std::vector<std::pair<std::string, std::vector<int64_t>>> expected = {
      {"seqA", {4, 1, 8}}, {"", {2}}, {"seqB", {6, 5}}};
  std::vector<std::pair<std::string, std::vector<int64_t>>> got;
  for (int32_t i = 0; i < t.Sequences().Count(); ++i) {
    TMapillarySequence* s = t.Sequences().getMapillaryImageList(i);
    EXPECT_TRUE(s->ValidateDate());
    std::vector<int64_t> ids;
    for (int32_t k = 0; k < s->Count(); ++k) {
      ids.push_back(s->getImage(k)->Id());
      EXPECT_EQ(s->getImage(k)->Sequence_id(), s->Sequence_id());
    }
    got.emplace_back(s->Sequence_id(), ids);
  }
  EXPECT_EQ(got, expected);
}

// Truncated and malformed protocol buffers are reported, never read past their end.
TEST_F(MapillaryClientTest, TruncatedTilesAreReported) {
  const std::string whole = Tile(kX, kY);
  const std::string signs = Tile(kX, kY, ".sign");
  struct TCase {
    std::string Name, Coverage, Signs;
    const char* Part;
  };
  std::vector<TCase> cases = {
      {"coverage cut in half", whole.substr(0, whole.size() / 2), signs, "coverage"},
      {"coverage without its last byte", whole.substr(0, whole.size() - 1), signs, "coverage"},
      {"coverage cut inside its first layer", whole.substr(0, 7), signs, "coverage"},
      {"signs cut short", whole, signs.substr(0, signs.size() - 3), "traffic-sign"},
      {"an HTML page", "<html><body>502 Bad Gateway</body></html>", signs, "coverage"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMapillaryTile t(kX, kY);
    std::string error;
    EXPECT_FALSE(client.DecodeTile(kX, kY, c.Coverage, c.Signs, t, error));
    EXPECT_NE(error.find(std::string(c.Part) + " tile does not decode"), std::string::npos) << error;
    EXPECT_NE(error.find("14/8298/5636"), std::string::npos) << error;
  }
  // Every prefix of the tile either decodes or is refused.
  for (size_t n = 0; n < whole.size(); ++n) {
    TMapillaryTile t(kX, kY);
    std::string error;
    if (!client.DecodeTile(kX, kY, whole.substr(0, n), "", t, error)) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// The tile is accepted exactly where the vector tile decoder reads it: every prefix of a real
// tile, every byte of it changed, and hand-made faults (a layer without version, a text above
// the longest allowed, a 6-byte varint in a packed list, a list in a 32-bit field).
TEST_F(MapillaryClientTest, TilesDecodeWhereTheVectorTileDecoderReadsThem) {
  const auto decoderReads = [](const std::string& Bytes) {
    try {
      TTile t;
      t.LoadFromBuffer(Bytes.data(), Bytes.size());
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  std::vector<std::string> tiles;
  const std::string whole = Tile(kX, kY);
  for (size_t n = 0; n <= whole.size(); ++n) tiles.push_back(whole.substr(0, n));
  for (size_t i = 0; i < whole.size(); ++i)
    for (const uint8_t b : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, static_cast<uint8_t>(whole[i] ^ 0x07)}) {
      std::string changed = whole;
      changed[i] = static_cast<char>(b);
      tiles.push_back(changed);
    }
  const auto layer = [](const std::function<void(protozero::pbf_writer&)>& Fields) {
    std::string l, t;
    protozero::pbf_writer lw(l);
    Fields(lw);
    protozero::pbf_writer(t).add_message(3, l);
    return t;
  };
  const auto point = [](protozero::pbf_writer& W, const std::function<void(protozero::pbf_writer&)>& Tags) {
    std::string f;
    protozero::pbf_writer fw(f);
    Tags(fw);
    fw.add_enum(3, 1);
    const uint32_t g[] = {9, 20, 20};
    fw.add_packed_uint32(4, std::begin(g), std::end(g));
    W.add_message(2, f);
  };
  tiles.push_back(layer([](protozero::pbf_writer& w) { w.add_string(1, "image"); }));
  tiles.push_back(layer([](protozero::pbf_writer& w) {
    w.add_uint32(15, 2);
    w.add_string(1, std::string(1048576, 'a'));
  }));
  tiles.push_back(layer([&](protozero::pbf_writer& w) {
    w.add_uint32(15, 2);
    w.add_string(1, "image");
    point(w, [](protozero::pbf_writer& f) { f.add_bytes(2, std::string("\x80\x80\x80\x80\x80\x01", 6)); });
  }));
  tiles.push_back(layer([&](protozero::pbf_writer& w) {
    w.add_uint32(15, 2);
    w.add_string(1, "image");
    point(w, [](protozero::pbf_writer& f) { f.add_fixed32(2, 7); });
  }));
  size_t refused = 0;
  for (const std::string& bytes : tiles) {
    TMapillaryTile t(kX, kY);
    std::string error;
    const bool read = client.DecodeTile(kX, kY, bytes, "", t, error);
    ASSERT_EQ(read, decoderReads(bytes)) << "a tile of " << bytes.size() << " bytes: " << error;
    if (!read) {
      ++refused;
      EXPECT_EQ(t.Sequences().Count(), 0);
    }
  }
  EXPECT_GT(refused, whole.size());
}

// Each property is read from whatever field the value holds, as its typed field or, where none
// decides, its text (the field read last): numbers and texts, a number naming a sequence, a
// text that is not UTF-8. The layer here gives its keys and values before its features and its
// tags one per field.
TEST_F(MapillaryClientTest, PropertiesAreReadFromEveryValueForm) {
  constexpr uint64_t kMs = 1626088372000;
  struct TCase {
    const char* Name;
    const char* Key;
    std::function<void(protozero::pbf_writer&)> Value;
    std::function<void(const TMapillaryImage&)> Check;
  };
  const auto whenMs = [](int64_t Ms) {
    return [Ms](const TMapillaryImage& I) { EXPECT_EQ(I.Captured_at_ms(), Ms); };
  };
  const auto pano = [](bool P) { return [P](const TMapillaryImage& I) { EXPECT_EQ(I.is_Pano(), P); }; };
  const auto angle = [](int64_t A) { return [A](const TMapillaryImage& I) { EXPECT_EQ(I.Compass_angle(), A); }; };
  const auto sequence = [](std::string S) {
    return [S](const TMapillaryImage& I) { EXPECT_EQ(I.Sequence_id(), S); };
  };
  const std::vector<TCase> cases = {
      {"ms as int", "captured_at", [](protozero::pbf_writer& v) { v.add_int64(4, 1626088372001); }, whenMs(1626088372001)},
      {"ms as sint", "captured_at", [](protozero::pbf_writer& v) { v.add_sint64(6, 1626088372002); }, whenMs(1626088372002)},
      {"ms as double", "captured_at", [](protozero::pbf_writer& v) { v.add_double(3, 1626088372002.6); }, whenMs(1626088372003)},
      {"ms as text", "captured_at", [](protozero::pbf_writer& v) { v.add_string(1, "1626088372004"); }, whenMs(1626088372004)},
      {"ms as text after a zero", "captured_at",
       [](protozero::pbf_writer& v) {
         v.add_uint64(5, 0);
         v.add_string(1, "1626088372005.5");
       },
       whenMs(1626088372006)},
      {"pano as bool", "is_pano", [](protozero::pbf_writer& v) { v.add_bool(7, true); }, pano(true)},
      {"pano as false bool after a text", "is_pano",
       [](protozero::pbf_writer& v) {
         v.add_string(1, "true");
         v.add_bool(7, false);
       },
       pano(false)},
      {"pano as 1", "is_pano", [](protozero::pbf_writer& v) { v.add_uint64(5, 1); }, pano(true)},
      {"pano as 2", "is_pano", [](protozero::pbf_writer& v) { v.add_uint64(5, 2); }, pano(false)},
      {"pano as double 1", "is_pano", [](protozero::pbf_writer& v) { v.add_double(3, 1.0); }, pano(true)},
      {"pano as text", "is_pano", [](protozero::pbf_writer& v) { v.add_string(1, "True"); }, pano(true)},
      {"angle as float", "compass_angle", [](protozero::pbf_writer& v) { v.add_float(2, 14.5f); }, angle(14)},
      {"angle as int", "compass_angle", [](protozero::pbf_writer& v) { v.add_int64(4, -90); }, angle(-90)},
      {"angle as text", "compass_angle", [](protozero::pbf_writer& v) { v.add_string(1, "359.7"); }, angle(360)},
      {"sequence as number", "sequence_id", [](protozero::pbf_writer& v) { v.add_uint64(5, 12345); }, sequence("12345")},
      {"sequence as double", "sequence_id", [](protozero::pbf_writer& v) { v.add_double(3, 0.1); }, sequence("0.1")},
      {"sequence not UTF-8", "sequence_id", [](protozero::pbf_writer& v) { v.add_string(1, "a\xff"); }, sequence("")},
  };
  // Keys: captured_at, id, then the case's key; values: the case's value, the time, then ids.
  std::string layerBytes, tileBytes;
  {
    protozero::pbf_writer l(layerBytes);
    l.add_uint32(15, 2);
    l.add_string(1, "image");
    l.add_uint32(5, 4096);
    const char* keys[] = {"captured_at", "id", "is_pano", "compass_angle", "sequence_id"};
    for (const char* k : keys) l.add_string(3, k);
    for (const TCase& c : cases) {
      std::string v;
      protozero::pbf_writer vw(v);
      c.Value(vw);
      l.add_message(4, v);
    }
    const auto numberValue = [&](uint64_t N) {
      std::string v;
      protozero::pbf_writer(v).add_uint64(5, N);
      l.add_message(4, v);
    };
    numberValue(kMs);
    for (size_t i = 0; i < cases.size(); ++i) numberValue(i + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto keyIndex = static_cast<uint32_t>(std::find_if(std::begin(keys), std::end(keys), [&](const char* k) {
                                                    return std::string_view(k) == cases[i].Key;
                                                  }) - std::begin(keys));
      std::string f;
      protozero::pbf_writer fw(f);
      const uint32_t tags[] = {1, static_cast<uint32_t>(cases.size() + 1 + i), keyIndex, static_cast<uint32_t>(i)};
      const bool ownTime = keyIndex == 0;
      if (!ownTime) {
        fw.add_uint32(2, 0);
        fw.add_uint32(2, static_cast<uint32_t>(cases.size()));
      }
      for (uint32_t t : tags) fw.add_uint32(2, t);
      fw.add_enum(3, 1);
      const uint32_t g[] = {9, 200, 200};
      fw.add_packed_uint32(4, std::begin(g), std::end(g));
      l.add_message(2, f);
    }
  }
  protozero::pbf_writer(tileBytes).add_message(3, layerBytes);
  TMapillaryTile t(kX, kY);
  std::string error;
  ASSERT_TRUE(client.DecodeTile(kX, kY, tileBytes, "", t, error)) << error;
  auto images = ImagesOf(t);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const auto found = images.find(static_cast<int64_t>(i + 1));
    ASSERT_NE(found, images.end());
    cases[i].Check(*found->second);
    EXPECT_NEAR(found->second->Lng(), tile2lon(kX, 14) + (tile2lon(kX + 1, 14) - tile2lon(kX, 14)) * 100 / 4096, 1e-9);
  }
}

// ---- Requests ----------------------------------------------------------------------------------

// One box: its tiles fetched with the token, stored, announced one by one and at the end.
TEST_F(MapillaryClientTest, ABoxFetchesStoresAndAnnouncesItsTiles) {
  int32_t perTile = 0, ends = 0;
  client.OnCoverageTiles = [&](TObject* Sender) { Sender == nullptr ? ++perTile : ++ends; };
  const TBox a = InsideTile(kX, kY), b = InsideTile(kX + 1, kY);
  client.Bounds(a.NELat, b.NELng, a.SWLat, a.SWLng);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(perTile, 2);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(client.Tiles().Count(), 2);
  ASSERT_NE(Stored(kX, kY), nullptr);
  EXPECT_EQ(Stored(kX, kY)->TrafficSign().Count(), 3);
  EXPECT_EQ(Stored(kX + 1, kY)->TrafficSign().Count(), 0);
  EXPECT_EQ(Stored(kX + 1, kY)->Sequences().Count(), 1);
  const auto asked = service.server.Requests();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].Path, "/maps/vtp/mly1_public/2/14/8298/5636");
  EXPECT_EQ(asked[0].Param("access_token"), "MLY|1|test");
  EXPECT_EQ(asked[1].Path, "/maps/vtp/mly_map_feature_traffic_sign/2/14/8298/5636");
  // Known tiles are not fetched again.
  client.Bounds(a.NELat, b.NELng, a.SWLat, a.SWLng);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.server.RequestCount(), 4u);
  EXPECT_EQ(client.LastError(), "");
}

// A tile whose answer failed or did not decode is not stored: the next request asks again.
TEST_F(MapillaryClientTest, AFailedTileIsAskedAgain) {
  struct TCase {
    const char* Name;
    std::function<void()> Break;
    const char* Error;
  };
  const std::string whole = Tile(kX, kY);
  const std::vector<TCase> cases = {
      {"an error status", [&] { service.failures = 1; }, "HTTP status 503"},
      {"a truncated tile", [&] { service.replaced["8298/5636"] = whole.substr(0, whole.size() - 5); },
       "coverage tile does not decode"},
      {"truncated signs", [&] { service.replaced["8298/5636.sign"] = Tile(kX, kY, ".sign").substr(0, 20); },
       "traffic-sign tile does not decode"},
  };
  const TBox box = InsideTile(kX, kY);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    client.Tiles().Clear();
    {
      std::lock_guard<std::mutex> g(service.lock);
      c.Break();
    }
    const int32_t failed = client.FailedTiles();
    Ask(box);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Stored(kX, kY), nullptr);
    EXPECT_EQ(client.FailedTiles(), failed + 1);
    EXPECT_NE(client.LastError().find(c.Error), std::string::npos) << client.LastError();
    {
      std::lock_guard<std::mutex> g(service.lock);
      service.replaced.clear();
    }
    Ask(box);
    ASSERT_TRUE(Settle());
    ASSERT_NE(Stored(kX, kY), nullptr);
    EXPECT_EQ(Stored(kX, kY)->Sequences().Count(), 2);
  }
}

// Boxes asked while a request runs: the latest one is asked when it ends, the others never.
TEST_F(MapillaryClientTest, TheLatestBoxIsAskedAfterTheRunningRequest) {
  service.hold = true;
  EXPECT_TRUE(client.Bounds(InsideTile(kX, kY).NELat, InsideTile(kX, kY).NELng, InsideTile(kX, kY).SWLat,
                            InsideTile(kX, kY).SWLng));
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return service.waiting.load() > 0; }, 10000));
  for (int32_t i = 1; i <= 5; ++i) {
    const TBox b = InsideTile(kX + 10 * i, kY + 10 * i);
    EXPECT_FALSE(client.Bounds(b.NELat, b.NELng, b.SWLat, b.SWLng));
  }
  service.hold = false;
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return client.Tiles().Count() == 2 && !client.isActiveRequest(); }, 20000));
  EXPECT_EQ(service.CoverageAsked(), (std::vector<std::string>{"8298/5636", "8348/5686"}));
  EXPECT_NE(Stored(kX + 50, kY + 50), nullptr);
}

// Abort stops the request and joins its worker: a new request starts at once, and the client
// may be freed right away while the service still holds its answer.
TEST_F(MapillaryClientTest, AbortJoinsTheWorker) {
  service.hold = true;
  Ask(InsideTile(kX, kY));
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return service.waiting.load() > 0; }, 10000));
  int32_t announced = 0;
  client.OnCoverageTiles = [&](TObject*) { ++announced; };
  client.Abort();
  EXPECT_FALSE(client.isActiveRequest());
  EXPECT_FALSE(client.isTerminated());
  service.hold = false;
  Dispatcher().pumpUntil([] { return false; }, 100);
  EXPECT_EQ(announced, 0) << "the stopped request announces nothing";
  EXPECT_EQ(client.Tiles().Count(), 0);
  EXPECT_TRUE(client.Bounds(InsideTile(kX, kY).NELat, InsideTile(kX, kY).NELng, InsideTile(kX, kY).SWLat,
                            InsideTile(kX, kY).SWLng));
  ASSERT_TRUE(Settle());
  EXPECT_NE(Stored(kX, kY), nullptr);

  // Freed right after Abort, with the answer still held and then let go.
  service.hold = true;
  auto other = std::make_unique<TMapillary>();
  service.Point(*other);
  const TBox far = InsideTile(kX + 3, kY);
  other->Bounds(far.NELat, far.NELng, far.SWLat, far.SWLng);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return service.waiting.load() > 0; }, 10000));
  other->Abort();
  other.reset();
  service.hold = false;
  Dispatcher().pumpUntil([] { return false; }, 100);
}

// A server that never answers, drips, never ends or announces 1 TiB: the tile fails within the
// limits of its kind, is reported and not stored.
TEST_F(MapillaryClientTest, FaultyServersFailTheTile) {
  const TTightServiceLimits tight;
  for (const TServiceFault& f : kServiceFaults) {
    SCOPED_TRACE(f.Path);
    TMapillary faulty;
    service.Point(faulty);
    faulty.setCoverageUrl(service.server.Url(f.Path));
    const TBox b = InsideTile(kX, kY);
    faulty.Bounds(b.NELat, b.NELng, b.SWLat, b.SWLng);
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !faulty.isActiveRequest(); }, 20000));
    EXPECT_EQ(faulty.Tiles().Count(), 0);
    EXPECT_EQ(faulty.FailedTiles(), 1);
    EXPECT_NE(faulty.LastError().find(f.Reason), std::string::npos) << faulty.LastError();
  }
  // A ten-megabyte answer passes the default cap of no kind of imagery answer.
  EXPECT_LT(DefaultServiceLimits(skImagery).MaxBodySize, 10 << 20);
}

// ---- Cache and memory --------------------------------------------------------------------------

// Fetched tiles are kept on disk and read back by another client without a request; a cache
// file that does not decode is removed and the tile fetched again.
TEST_F(MapillaryClientTest, TheDiskCacheServesKnownTiles) {
  TempDir dir;
  client.setLocalCache(dir.path().string());
  EXPECT_EQ(client.LocalCache(), dir.path().string() + MapillaryCacheFolder());
  Ask(InsideTile(kX, kY));
  ASSERT_TRUE(Settle());
  const std::string file = client.LocalCache() + "14/8298/5636";
  EXPECT_EQ(ReadDataFile("mapillary/coverage/14/8298/5636"), [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }());
  EXPECT_TRUE(fs::exists(file + ".sign"));
  const size_t asked = service.server.RequestCount();

  TMapillary second;
  service.Point(second);
  second.setLocalCache(dir.path().string());
  const TBox b = InsideTile(kX, kY);
  second.Bounds(b.NELat, b.NELng, b.SWLat, b.SWLng);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !second.isActiveRequest(); }, 20000));
  EXPECT_EQ(second.Fetches(), 0);
  EXPECT_EQ(service.server.RequestCount(), asked);
  EXPECT_EQ(second.Tiles().Count(), 1);

  // A damaged cache file.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << std::string(ReadDataFile("mapillary/coverage/14/8298/5636"), 0, 100);
  }
  TMapillary third;
  service.Point(third);
  third.setLocalCache(dir.path().string());
  third.Bounds(b.NELat, b.NELng, b.SWLat, b.SWLng);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !third.isActiveRequest(); }, 20000));
  EXPECT_EQ(third.Tiles().Count(), 0);
  EXPECT_FALSE(fs::exists(file));
  third.Bounds(b.NELat, b.NELng, b.SWLat, b.SWLng);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !third.isActiveRequest(); }, 20000));
  EXPECT_EQ(third.Tiles().Count(), 1);
  EXPECT_TRUE(fs::exists(file));
}

// The store keeps at most MaxTiles tiles: those outside the last box go, the owner told first;
// a box of more tiles than that is refused without a request.
TEST_F(MapillaryClientTest, TheStoreStaysWithinMaxTiles) {
  client.setMaxTiles(2);
  int32_t freeing = 0;
  client.OnFreeingTiles = [&](TObject*) { ++freeing; };
  for (int32_t i = 0; i < 4; ++i) {
    Ask(InsideTile(kX + i, kY));
    ASSERT_TRUE(Settle());
    EXPECT_LE(client.Tiles().Count(), 2);
  }
  EXPECT_EQ(freeing, 2);
  EXPECT_NE(Stored(kX + 3, kY), nullptr);
  const size_t asked = service.server.RequestCount();
  const TBox a = InsideTile(kX, kY), b = InsideTile(kX + 2, kY + 2);
  client.Bounds(a.NELat, b.NELng, b.SWLat, a.SWLng);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(service.server.RequestCount(), asked);
  EXPECT_NE(client.LastError().find("9 coverage tiles"), std::string::npos) << client.LastError();
}

// ---- Graph API ---------------------------------------------------------------------------------

TMapillaryImage* FirstImage(TMapillary& Client, TMapillaryTile& T) {
  std::string error;
  EXPECT_TRUE(Client.DecodeTile(kX, kY, Tile(kX, kY), "", T, error)) << error;
  return ImagesOf(T).at(498763468214164);
}

// Thumbnail addresses by member name, whatever the layout; asked once, then from the cache.
TEST_F(MapillaryClientTest, ThumbnailAddressesAreReadByName) {
  const std::string u = "https://scontent-cdg4-1.xx.fbcdn.net/m1/v/t6/An8hZJqgkq9a";
  struct TCase {
    const char* File;
    bool Has2048;
  };
  for (const TCase& c : {TCase{"image_thumbs.json", true}, TCase{"image_thumbs_compact.json", true},
                         TCase{"image_thumbs_reordered.json", true}, TCase{"image_thumbs_missing.json", false}}) {
    SCOPED_TRACE(c.File);
    service.thumbs = ReadDataFile(std::string("mapillary/graph/") + c.File);
    TMapillaryTile t(kX, kY);
    TMapillaryImage* image = FirstImage(client, t);
    EXPECT_EQ(image->Url256(), u + "256.jpg?stp=s256x192&ccb=10-5&oh=00_AfA1&oe=66B1C2D3&_nc_sid=201bca");
    EXPECT_EQ(image->Url1024(), u + "1024.jpg?stp=s1024x768&ccb=10-5&oh=00_AfA2&oe=66B1C2D3&_nc_sid=201bca");
    EXPECT_EQ(image->Url2048(), c.Has2048 ? u + "2048.jpg?stp=s2048x1536&ccb=10-5&oh=00_AfA3&oe=66B1C2D3&_nc_sid=201bca"
                                          : std::string());
  }
  const TRecordedRequest last = service.server.Requests().back();
  EXPECT_EQ(last.Path, "/graph/498763468214164");
  EXPECT_EQ(last.Param("fields"), "thumb_256_url,thumb_1024_url,thumb_2048_url");
  EXPECT_EQ(last.Param("access_token"), "MLY|1|test");
  EXPECT_EQ(service.server.RequestCount(), 4u) << "one request per image";

  // Through the cache: a second image object of the same id asks nothing.
  TempDir dir;
  client.setLocalCache(dir.path().string());
  service.thumbs = ReadDataFile("mapillary/graph/image_thumbs.json");
  TMapillaryTile t1(kX, kY), t2(kX, kY);
  EXPECT_FALSE(FirstImage(client, t1)->Url256().empty());
  EXPECT_TRUE(fs::exists(client.LocalCache() + "498763468214164"));
  const size_t asked = service.server.RequestCount();
  EXPECT_FALSE(FirstImage(client, t2)->Url2048().empty());
  EXPECT_EQ(service.server.RequestCount(), asked);

  // Failures give empty addresses.
  client.setLocalCache("");
  for (const char* body : {"", "<html>Not found</html>", "{\"error\":{\"message\":\"Invalid OAuth access token\"}}"}) {
    SCOPED_TRACE(body);
    service.thumbs = body;
    TMapillaryTile t(kX, kY);
    EXPECT_EQ(FirstImage(client, t)->Url1024(), "");
  }
}

// Detections: one record per object of "data", its own members (not those of the nested image).
TEST_F(MapillaryClientTest, DetectionsAreReadByName) {
  struct TCase {
    const char* File;
    bool SecondHasGeometry;
  };
  for (const TCase& c : {TCase{"detections.json", true}, TCase{"detections_compact.json", true},
                         TCase{"detections_reordered.json", false}}) {
    SCOPED_TRACE(c.File);
    service.detections = ReadDataFile(std::string("mapillary/graph/") + c.File);
    std::vector<TDataDetections> list;
    ASSERT_EQ(client.DetectionsImage(498763468214164, list), 3);
    EXPECT_EQ(list[0].id, "4348932768530561");
    EXPECT_EQ(list[0].value, "regulatory--no-parking--g2");
    EXPECT_EQ(list[0].create_at, "2021-07-12T11:14:42+0000");
    EXPECT_EQ(list[0].geometry, "GjUKBm1weS1vchIVEgIAABgDIg0JhiekKBoqAABKKQAPGgR0eXBlIgkKB3BvbHlnb24ogCB4AQ==");
    EXPECT_EQ(list[2].value, "construction--flat--crosswalk-plain");
    EXPECT_EQ(list[2].create_at, "2021-07-12T11:14:44+0000");
    EXPECT_EQ(list[1].geometry.empty(), !c.SecondHasGeometry);
  }
  const TRecordedRequest last = service.server.Requests().back();
  EXPECT_EQ(last.Path, "/graph/498763468214164/detections");
  EXPECT_EQ(last.Param("fields"), "id,value,created_at,geometry");

  // Kept on disk without age limit.
  TempDir dir;
  client.setLocalCache(dir.path().string());
  std::vector<TDataDetections> list;
  EXPECT_EQ(client.DetectionsImage(7, list), 3);
  const size_t asked = service.server.RequestCount();
  EXPECT_EQ(client.DetectionsImage(7, list), 3);
  EXPECT_EQ(service.server.RequestCount(), asked);
  EXPECT_TRUE(fs::exists(client.LocalCache() + "detections_7"));

  // Failures give 0 and an empty list.
  client.setLocalCache("");
  struct TFail {
    int Status;
    const char* Body;
  };
  for (const TFail& f : {TFail{200, ""}, TFail{200, "{\"data\":[]}"}, TFail{200, "{\"data\":[{\"id\":"},
                         TFail{500, "{\"error\":{}}"}, TFail{200, "<html></html>"}}) {
    SCOPED_TRACE(f.Body);
    service.graphStatus = f.Status;
    service.detections = f.Body;
    list.assign(2, TDataDetections{});
    EXPECT_EQ(client.DetectionsImage(8, list), 0);
    EXPECT_TRUE(list.empty());
  }
}

// Bitmaps: loaded from the address, kept as <CRC>.jpg; false without bitmap or address and for
// anything that is not a picture.
TEST_F(MapillaryClientTest, BitmapsLoadThroughTheCache) {
  TBitmap bitmap;
  EXPECT_FALSE(client.LoadMapillaryBitmap("", &bitmap));
  EXPECT_FALSE(client.LoadMapillaryBitmap(service.server.Url("/files/tiles/tile.jpg"), nullptr));
  TempDir dir;
  client.setLocalCache(dir.path().string());
  const std::string url = service.server.Url("/files/tiles/tile.jpg");
  ASSERT_TRUE(client.LoadMapillaryBitmap(url, &bitmap));
  EXPECT_EQ(bitmap.Width(), 256);
  EXPECT_TRUE(fs::exists(client.LocalCache() + Crc32Str(url) + ".jpg"));
  const size_t asked = service.server.RequestCount();
  TBitmap again;
  ASSERT_TRUE(client.LoadMapillaryBitmap(url, &again));
  EXPECT_EQ(service.server.RequestCount(), asked);
  for (const char* path : {"/files/tiles/missing.jpg", "/status/500", "/files/tiles/README.md", "/files/tiles/truncated.png"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(client.LoadMapillaryBitmap(service.server.Url(path), &bitmap));
  }
}

}  // namespace
}  // namespace orvane::test
