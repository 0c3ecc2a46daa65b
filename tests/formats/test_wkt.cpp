// The WKT reader: every geometry type read as GEOS reads the same text (types, part and hole
// counts, coordinates), and each malformed form refused with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "formats/ulwWKTParser.h"

#if ORVANE_HAVE_GEOS
#include <geos_c.h>
#endif

namespace orvane {
namespace {

std::string num(double V) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", V);
  return b;
}

std::string ring(const TLineStringWKT& Points) {
  std::string s = "(";
  for (const TWKTPointF& p : Points) s += num(p.X) + " " + num(p.Y) + ",";
  return s + ")";
}

std::string polygon(const TPolygonWKT& Rings) {
  std::string s = "Polygon[" + std::to_string(Rings.size()) + "]";
  for (const auto& r : Rings) s += ring(r);
  return s;
}

// One canonical text per geometry, written from our model.
std::string describe(const TWKTGeometry* G) {
  if (auto* p = dynamic_cast<const TWKTPoint*>(G))
    return p->Empty ? "Point[0]" : "Point[1]" + ring({p->Point});
  if (auto* l = dynamic_cast<const TWKTLineString*>(G)) return "LineString" + ring(l->Points);
  if (auto* pg = dynamic_cast<const TWKTPolygon*>(G)) return polygon(pg->Rings);
  if (auto* m = dynamic_cast<const TWKTMultiPoint*>(G)) {
    std::string s = "MultiPoint[" + std::to_string(m->Points.size()) + "]";
    for (const TWKTPointF& p : m->Points) s += ring({p});
    return s;
  }
  if (auto* ml = dynamic_cast<const TWKTMultiLineString*>(G)) {
    std::string s = "MultiLineString[" + std::to_string(ml->LineStrings.size()) + "]";
    for (const auto& l : ml->LineStrings) s += "LineString" + ring(l);
    return s;
  }
  if (auto* mp = dynamic_cast<const TWKTMultiPolygon*>(G)) {
    std::string s = "MultiPolygon[" + std::to_string(mp->Polygons.size()) + "]";
    for (const auto& p : mp->Polygons) s += polygon(p);
    return s;
  }
  if (auto* c = dynamic_cast<const TWKTGeometryCollection*>(G)) {
    std::string s = "GeometryCollection[" + std::to_string(c->Count()) + "]{";
    for (size_t i = 0; i < c->Count(); ++i) s += describe(c->GetItem(i)) + ";";
    return s + "}";
  }
  return "?";
}

std::string parse(const std::string& Text) {
  TWKTParser parser;
  return describe(parser.Parse(Text).get());
}

#if ORVANE_HAVE_GEOS
// The same canonical text, written from GEOS's reading.
struct Geos {
  GEOSContextHandle_t h = GEOS_init_r();
  ~Geos() { GEOS_finish_r(h); }

  std::string seq(const GEOSGeometry* G) {
    const GEOSCoordSequence* cs = GEOSGeom_getCoordSeq_r(h, G);
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(h, cs, &n);
    std::string s = "(";
    for (unsigned i = 0; i < n; ++i) {
      double x, y;
      GEOSCoordSeq_getXY_r(h, cs, i, &x, &y);
      s += num(x) + " " + num(y) + ",";
    }
    return s + ")";
  }
  std::string polygon(const GEOSGeometry* G) {
    if (GEOSisEmpty_r(h, G)) return "Polygon[0]";
    int holes = GEOSGetNumInteriorRings_r(h, G);
    std::string s = "Polygon[" + std::to_string(holes + 1) + "]" + seq(GEOSGetExteriorRing_r(h, G));
    for (int i = 0; i < holes; ++i) s += seq(GEOSGetInteriorRingN_r(h, G, i));
    return s;
  }
  std::string describe(const GEOSGeometry* G) {
    int n = GEOSGetNumGeometries_r(h, G);
    switch (GEOSGeomTypeId_r(h, G)) {
      case GEOS_POINT:
        return GEOSisEmpty_r(h, G) ? "Point[0]" : "Point[1]" + seq(G);
      case GEOS_LINESTRING: return "LineString" + seq(G);
      case GEOS_POLYGON: return polygon(G);
      case GEOS_MULTIPOINT: {
        std::string s = "MultiPoint[" + std::to_string(n) + "]";
        for (int i = 0; i < n; ++i) s += seq(GEOSGetGeometryN_r(h, G, i));
        return s;
      }
      case GEOS_MULTILINESTRING: {
        std::string s = "MultiLineString[" + std::to_string(n) + "]";
        for (int i = 0; i < n; ++i) s += "LineString" + seq(GEOSGetGeometryN_r(h, G, i));
        return s;
      }
      case GEOS_MULTIPOLYGON: {
        std::string s = "MultiPolygon[" + std::to_string(n) + "]";
        for (int i = 0; i < n; ++i) s += polygon(GEOSGetGeometryN_r(h, G, i));
        return s;
      }
      case GEOS_GEOMETRYCOLLECTION: {
        std::string s = "GeometryCollection[" + std::to_string(n) + "]{";
        for (int i = 0; i < n; ++i) s += describe(GEOSGetGeometryN_r(h, G, i)) + ";";
        return s + "}";
      }
      default: return "?";
    }
  }
  std::string parse(const std::string& Text) {
    GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
    GEOSGeometry* g = GEOSWKTReader_read_r(h, reader, Text.c_str());
    GEOSWKTReader_destroy_r(h, reader);
    if (!g) return "unreadable";
    std::string s = describe(g);
    GEOSGeom_destroy_r(h, g);
    return s;
  }
};
#endif

TEST(WKTParser, ReadsEveryGeometryAsGEOSDoes) {
  const char* texts[] = {
      "POINT (30 10)",
      "point(30 10)",
      " \t\r\nPOINT(-1.5e2 +2.25)\r\n",
      "POINT (0.1 -0.000001)",
      "POINT (179.99999999999997 -89.123456789012345)",
      "LINESTRING (30 10, 10 30, 40 40)",
      "LineString(30 10,10 30,40 40)",
      "POLYGON ((30 10, 40 40, 20 40, 10 20, 30 10))",
      "POLYGON ((35 10, 45 45, 15 40, 10 20, 35 10),\r\n (20 30, 35 35, 30 20, 20 30))",
      "MULTIPOINT ((10 40), (40 30), (20 20), (30 10))",
      "MULTIPOINT (10 40, 40 30, 20 20, 30 10)",
      "MULTILINESTRING ((10 10, 20 20, 10 40), (40 40, 30 30, 40 20, 30 10))",
      "MULTIPOLYGON (((30 20, 45 40, 10 40, 30 20)), ((15 5, 40 10, 10 20, 5 10, 15 5)))",
      "MULTIPOLYGON (((40 40, 20 45, 45 30, 40 40)), ((20 35, 10 30, 10 10, 30 5, 45 20, 20 35), "
      "(30 20, 20 15, 20 25, 30 20)))",
      "GEOMETRYCOLLECTION (POINT (40 10), LINESTRING (10 10, 20 20, 10 40), "
      "POLYGON ((40 40, 20 45, 45 30, 40 40)))",
      "GEOMETRYCOLLECTION (POINT (1 2), GEOMETRYCOLLECTION (MULTIPOINT (3 4, 5 6), "
      "MULTILINESTRING ((1 1, 2 2))))",
      "POINT EMPTY",
      "LINESTRING EMPTY",
      "POLYGON EMPTY",
      "MULTIPOINT EMPTY",
      "MULTILINESTRING EMPTY",
      "MULTIPOLYGON EMPTY",
      "GEOMETRYCOLLECTION EMPTY",
      "GEOMETRYCOLLECTION (POINT EMPTY, LINESTRING (1 2, 3 4))",
  };
#if ORVANE_HAVE_GEOS
  Geos geos;
#endif
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string ours;
    ASSERT_NO_THROW(ours = parse(text));
#if ORVANE_HAVE_GEOS
    EXPECT_EQ(ours, geos.parse(text));
#endif
  }
#if !ORVANE_HAVE_GEOS
  GTEST_SKIP() << "GEOS is not installed (scripts/install_deps.sh): only read, not compared";
#endif
}

TEST(WKTParser, KeepsTheValuesItReadsExactly) {
  TWKTParser parser;
  auto g = parser.Parse("POLYGON ((35 10, 45 45, 15 40, 10 20, 35 10), (20 30, 35 35, 30 20, 20 30))");
  auto* p = dynamic_cast<TWKTPolygon*>(g.get());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->Rings.size(), 2u);
  EXPECT_EQ(p->Rings[1].size(), 4u);
  EXPECT_EQ(p->Rings[1][1].X, 35);
  EXPECT_EQ(p->Rings[1][1].Y, 35);

  auto e = parser.Parse("POINT EMPTY");
  auto* pt = dynamic_cast<TWKTPoint*>(e.get());
  ASSERT_NE(pt, nullptr);
  EXPECT_TRUE(pt->Empty);
  EXPECT_EQ(pt->Point.X, 0);

  auto c = parser.Parse("GEOMETRYCOLLECTION (POINT (1 2))");
  auto* col = dynamic_cast<TWKTGeometryCollection*>(c.get());
  ASSERT_NE(col, nullptr);
  EXPECT_THROW(col->GetItem(1), EListError);
}

TEST(WKTParser, RefusesMalformedTextWithItsMessage) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"POINT Z (1 2 3)", "Z and M coordinates are not read (POINT Z): only two-dimensional geometries are"},
      {"LineString M (1 2 3, 4 5 6)", "Z and M coordinates are not read (LineString M): only two-dimensional geometries are"},
      {"POLYGON ZM EMPTY", "Z and M coordinates are not read (POLYGON ZM): only two-dimensional geometries are"},
      {"POINT (1 2 3)", "Expected \")\" but found \"3\""},
      {"POINT (1 2) POINT (3 4)", "Unexpected characters at the end of WKT string."},
      {"POINT (1 2))", "Unexpected characters at the end of WKT string."},
      {"CIRCLE (1 2)", "Unknown geometry type: CIRCLE"},
      {"", "Unknown geometry type: "},
      {"(1 2)", "Unknown geometry type: ("},
      {"POINT (a 2)", "Invalid X coordinate for Point."},
      {"POINT (1 b)", "Invalid Y coordinate for Point."},
      {"POINT (1,2)", "Invalid Y coordinate for Point."},
      {"POINT ()", "Invalid X coordinate for Point."},
      {"POINT (nan 1)", "Invalid X coordinate for Point."},
      {"POINT (inf 1)", "Invalid X coordinate for Point."},
      {"POINT (1 1e309)", "Invalid Y coordinate for Point."},
      {"POINT (1 -1e400)", "Invalid Y coordinate for Point."},
      {"POINT (0x10 1)", "Invalid X coordinate for Point."},
      {"POINT (1..2 1)", "Invalid X coordinate for Point."},
      {"POINT (++1 1)", "Invalid X coordinate for Point."},
      {"POINT (1 2", "Expected \")\" but found \"\""},
      {"POINT", "Expected \"(\" but found \"\""},
      {"LINESTRING (1 2, 3 4", "Expected \")\" but found \"\""},
      {"LINESTRING (1 2, 3 4,)", "Invalid X coordinate for Point."},
      {"LINESTRING 1 2, 3 4", "Expected \"(\" but found \"1\""},
      {"POLYGON ((1 2, 3 4, 5 6, 1 2), (5 6)", "Expected \")\" but found \"\""},
      {"POLYGON (1 2, 3 4)", "Expected \"(\" but found \"1\""},
      {"MULTIPOLYGON ((1 2, 3 4))", "Expected \"(\" but found \"1\""},
      {"MULTIPOINT ((1 2), (3 4)", "Expected \")\" but found \"\""},
      {"GEOMETRYCOLLECTION (POINT (1 2), CIRCLE (3 4))", "Unknown geometry type: CIRCLE"},
      {"GEOMETRYCOLLECTION (POINT (1 2) POINT (3 4))", "Expected \")\" but found \"POINT\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TWKTParser parser;
    try {
      parser.Parse(c.text);
      ADD_FAILURE() << "read without error";
    } catch (const EWKTParseException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(WKTParser, NestingIsBoundedAndLongTextsAreRead) {
  auto nested = [](int Depth) {
    std::string s;
    for (int i = 0; i < Depth; ++i) s += "GEOMETRYCOLLECTION (";
    s += "POINT (1 2)";
    for (int i = 0; i < Depth; ++i) s += ")";
    return s;
  };
  TWKTParser parser;
  EXPECT_NO_THROW(parser.Parse(nested(TWKTParser::MaxCollectionDepth)));
  try {
    parser.Parse(nested(100000));
    ADD_FAILURE() << "a 100,000-deep text was read";
  } catch (const EWKTParseException& e) {
    EXPECT_EQ(std::string(e.what()), "Geometry collections nest deeper than 100 levels.");
  }

  std::string line = "LINESTRING (";
  for (int i = 0; i < 200000; ++i) line += (i ? ", " : "") + std::to_string(i % 360 - 180) + ".5 1";
  line += ")";
  auto g = parser.Parse(line);
  auto* l = dynamic_cast<TWKTLineString*>(g.get());
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->Points.size(), 200000u);
  EXPECT_EQ(l->Points.back().X, 199999 % 360 - 180 + 0.5);
}

}  // namespace
}  // namespace orvane
