// The route geometry decoders: every row of the tables that the npm encoders wrote
// (scripts/make_routing_tables.sh: @here/flexpolyline at every precision, with and without each
// kind of third dimension; @mapbox/polyline at precisions 5 and 6), then the malformed texts each
// decoder must refuse with its error.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "routing/FlexiblePolyline.h"
#include "support/lwGdalTable.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// "lat lng[ z];..." as the table scripts write points.
std::vector<std::vector<double>> Points(const std::string& text) {
  std::vector<std::vector<double>> points;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ';')) {
    std::stringstream one(item);
    std::vector<double> p;
    double v;
    while (one >> v) p.push_back(v);
    points.push_back(p);
  }
  return points;
}

// The pairs a polyline reader gives, read Chunk points at a time.
std::vector<double> ReadPairs(std::string_view Text, int Precision, size_t Chunk, bool Escaped = false) {
  TPolylineReader reader(Text, Precision, Escaped);
  std::vector<double> pairs, buffer(Chunk * 2);
  for (size_t n; (n = reader.Read(buffer.data(), Chunk)) != 0;)
    pairs.insert(pairs.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * 2));
  return pairs;
}

// Text as a JSON string writes it: every backslash doubled.
std::string JsonEscaped(const std::string& Text) {
  std::string out;
  for (const char c : Text) out.append(c == '\\' ? 2 : 1, c);
  return out;
}

// Both sides divide the same integers by the same power of ten.
void ExpectSame(double ours, double peer, const std::string& where) {
  EXPECT_NEAR(ours, peer, 1e-12 * std::max(1.0, std::fabs(peer))) << where;
}

TEST(FlexiblePolylineTable, EveryRowDecodesToThePeersPointsAndHeader) {
  const test::GdalTable table = test::ReadGdalTable(test::DataFile("routing/flexpolyline.csv"));
  ASSERT_GT(table.rows.size(), 100u) << "scripts/make_routing_tables.sh writes the table";
  for (const auto& row : table.rows) {
    const std::string& encoded = row.at("encoded");
    const std::vector<std::vector<double>> peer = Points(row.at("decoded"));
    TAFlexiblePolylinePoint ours;
    ASSERT_NO_THROW(ours = DecodeFlexiblePolyline(encoded)) << encoded;
    const TAInteger values = DecodeUnsignedValues(encoded);
    ASSERT_GE(values.size(), 2u);
    const THeader header = DecodeHeader(values[1]);
    EXPECT_EQ(header.precision, std::stoll(row.at("precision"))) << encoded;
    EXPECT_EQ(header.thirdDim, std::stoll(row.at("thirdDim"))) << encoded;
    EXPECT_EQ(header.thirdDimPrecision, std::stoll(row.at("thirdDimPrecision"))) << encoded;
    ASSERT_EQ(ours.size(), peer.size()) << encoded;
    for (size_t i = 0; i < ours.size(); ++i) {
      const std::string where = encoded.substr(0, 40) + " point " + std::to_string(i);
      ExpectSame(ours[i].Latitude, peer[i][0], where);
      ExpectSame(ours[i].Longitude, peer[i][1], where);
      ExpectSame(ours[i].Z, header.thirdDim != 0 ? peer[i].at(2) : 0.0, where);
    }
  }
}

TEST(PolylineTable, EveryRowDecodesToThePeersPointsAtItsPrecision) {
  const test::GdalTable table = test::ReadGdalTable(test::DataFile("routing/polyline.csv"));
  ASSERT_GE(table.rows.size(), 12u) << "scripts/make_routing_tables.sh writes the table";
  for (const auto& row : table.rows) {
    const std::string& encoded = row.at("encoded");
    const int precision = std::stoi(row.at("precision"));
    const std::vector<std::vector<double>> peer = Points(row.at("decoded"));
    const TAFlexiblePolylinePoint ours = DecodePolyline(encoded, precision);
    ASSERT_EQ(ours.size(), peer.size()) << encoded;
    for (size_t i = 0; i < ours.size(); ++i) {
      ExpectSame(ours[i].Latitude, peer[i][0], encoded.substr(0, 40));
      ExpectSame(ours[i].Longitude, peer[i][1], encoded.substr(0, 40));
      EXPECT_EQ(ours[i].Z, 0);
    }
    // The reader gives the same values whatever it is asked for at a time, and from the text as
    // a JSON string holds it.
    const struct {
      std::string Text;
      size_t Chunk;
      bool Escaped;
    } reads[] = {{encoded, 1, false}, {encoded, 3, false}, {encoded, peer.size() + 1, false},
                 {JsonEscaped(encoded), 1, true}, {JsonEscaped(encoded), 256, true}};
    for (const auto& read : reads) {
      // Counted without decoding, as many as the reading gives.
      EXPECT_EQ(TPolylineReader::CountPoints(read.Text, read.Escaped), ours.size()) << read.Text;
      const std::vector<double> pairs = ReadPairs(read.Text, precision, read.Chunk, read.Escaped);
      ASSERT_EQ(pairs.size(), ours.size() * 2) << read.Text << " by " << read.Chunk;
      for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(pairs[i * 2], ours[i].Latitude) << read.Text << " by " << read.Chunk;
        EXPECT_EQ(pairs[i * 2 + 1], ours[i].Longitude) << read.Text << " by " << read.Chunk;
      }
    }
  }
}

TEST(FlexiblePolyline, RunningSumsAreScaledByTheHeadersPrecisions) {
  // Version 1, precision 5, no third dimension: the published example of the encoding's
  // documentation.
  const TAFlexiblePolylinePoint plain = DecodeFlexiblePolyline("BFoz5xJ67i1B1B7PzIhaxL7Y");
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_NEAR(plain[0].Latitude, 50.10228, 1e-12);
  EXPECT_NEAR(plain[0].Longitude, 8.69821, 1e-12);
  EXPECT_NEAR(plain[3].Latitude, 50.09878, 1e-12);
  EXPECT_NEAR(plain[3].Longitude, 8.68752, 1e-12);
  EXPECT_EQ(plain[0].Z, 0);
  // The same line with altitudes (kind 2, precision 0): 10, 20, 30, 40.
  const TAFlexiblePolylinePoint alt = DecodeFlexiblePolyline("BlBoz5xJ67i1BU1B7PUzIhaUxL7YU");
  ASSERT_EQ(alt.size(), 4u);
  EXPECT_NEAR(alt[1].Longitude, 8.69567, 1e-12);
  EXPECT_EQ(alt[3].Z, 40);
  // Version 1, precision 5, altitudes (kind 2) at precision 0, three values a point: "B", header
  // 5 | 2 << 4 = 37 ("l" + continuation), then (1, 2, 10) and (1, 2, 10) again.
  const TAFlexiblePolylinePoint z = DecodeFlexiblePolyline("BlBCEUCEU");
  ASSERT_EQ(z.size(), 2u);
  EXPECT_NEAR(z[0].Latitude, 0.00001, 1e-15);
  EXPECT_NEAR(z[0].Longitude, 0.00002, 1e-15);
  EXPECT_EQ(z[0].Z, 10);
  EXPECT_NEAR(z[1].Latitude, 0.00002, 1e-15);
  EXPECT_EQ(z[1].Z, 20);
}

TEST(FlexiblePolyline, MalformedTextsRaiseTheirMessage) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"CFoz5xJ67i1B", "Invalid format version"},                   // version 2
      {"", "Invalid format version"},                               // no version at all
      {"B", "Invalid encoding. Premature ending reached"},          // no header
      {"BFoz5xJ67i1BU", "Invalid encoding. Premature ending reached"},  // a latitude alone
      {"BlBCEUCE", "Invalid encoding. Premature ending reached"},   // a point without its altitude
      {"BFoz5xJ67i1", "Invalid encoding"},                          // ends with a continuation
      {"BF" "gggggggggggggB" "A", "Invalid encoding"},              // 13 continuations: past 64 bits
      {"BF" "ggggggggggggQ" "A", "Invalid encoding"},               // bit 64 set at shift 60
      {"BFoz5x J67i1B", "Invalid encoding"},                        // blank
      {"BFoz5x.J67i1B", "Invalid encoding"},                        // code 46, inside the table, -1
      {"BFoz5x{J67i1B", "Invalid encoding"},                        // beyond "z"
      {"BFoz5x\xC3\xA9J67i1B", "Invalid encoding"},                 // non-ASCII
  };
  for (const auto& c : cases) {
    try {
      DecodeFlexiblePolyline(c.text);
      ADD_FAILURE() << "no error for \"" << c.text << "\"";
    } catch (const EFlexiblePolyline& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  // Twelve continuations reach shift 60 with room for four more bits: still a value.
  EXPECT_EQ(DecodeUnsignedValues("ggggggggggggP"), TAInteger{uint64_t{15} << 60});
}

TEST(Polyline, MalformedTextsAreRefused) {
  // "_p~iF~ps|U" is one point at precision 5; each case breaks it in one way.
  EXPECT_EQ(DecodePolyline("_p~iF~ps|U", 5).size(), 1u);
  // The last ones have eight characters or more after the fault's value: read eight at a time.
  for (const char* text : {"_p~iF", "_p~iF~ps|", "_p~iF~ps U", "_p~i\x7f~ps|U", "~~~~~~~~~~~~~~?", "_p~iF~ps|U_p~iF",
                           "_p\x7f" "F~ps|U~ps|U", "_p F~ps|U~ps|U", "_p\xC3\xA9" "F~ps|U~ps|U", "~~~~~~~~~~~~~~~~"}) {
    EXPECT_THROW(DecodePolyline(text, 6), EFlexiblePolyline) << text;
    for (size_t chunk : {1, 2, 256}) EXPECT_THROW(ReadPairs(text, 6, chunk), EFlexiblePolyline) << text;
  }
  EXPECT_TRUE(DecodePolyline("", 6).empty());
  EXPECT_TRUE(ReadPairs("", 6, 1).empty());
  // As a JSON string writes it, a backslash of the encoding is "\\"; one followed by anything
  // else, or at the end, is refused. Read as it stands, "\\" is two characters of the encoding.
  // "S\\" is one step of (+10, -15) millionths of a degree: "S" is 20, "\\" is 29.
  EXPECT_EQ(ReadPairs(R"(S\\S\\)", 6, 1, true), (std::vector<double>{0.00001, -0.000015, 0.00002, -0.00003}));
  for (const char* text : {R"(S\S\)", R"(S\\S\)", R"(S\\S\/)", R"(S\\S\u005c)", R"(S\SSSSSSSSSSS)"})
    EXPECT_THROW(ReadPairs(text, 6, 256, true), EFlexiblePolyline) << text;
  EXPECT_EQ(ReadPairs(R"(SS\\)", 6, 256), (std::vector<double>{0.00001, 0.00001, -0.000005, -0.000005}));
}

}  // namespace
}  // namespace orvane
