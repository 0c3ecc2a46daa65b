// The shapes' text records and the lists' text: golden records, write -> read -> write on shapes
// with awkward values, the known samples, hole links, a long track, faulty records, the
// load-progress hooks and the vertex texts a read line shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "marker_fixture.h"
#include "platform/lwClock.h"

namespace orvane {
namespace {

constexpr double kTextLat = 48.85, kTextLng = 2.35;

class ShapeTextTest : public test::MapViewTest {
 protected:
  // A fresh group to read texts into.
  TLWShapes* Copy(const char* name = "copy") { return manager.getShapes(name); }

  // Writes the list, reads the text into the same list of a fresh group and writes that again.
  template <class List>
  static void ExpectRoundTrip(List* from, List* into) {
    const std::string first = from->getToTxt();
    into->setTotxt(first);
    EXPECT_TRUE(into->TextIssues().empty()) << into->TextIssues()[0].Field;
    EXPECT_EQ(into->Count(), from->Count());
    EXPECT_EQ(into->getToTxt(), first);
  }

  // Awkward texts, one per shape of the round-trip tables.
  static std::vector<std::string> Awkward() {
    return {"a;b=c",        "#59#",  "up^down", "&<>\"", "\xC3\x89t\xC3\xA9 \xE2\x82\xAC",
            "two\r\nlines", "#35#1", ""};
  }
};

// Colours: opaque, translucent and the no-colour value.
constexpr TAlphaColor kColors[] = {0xFF2040C0, 0x802040C0, 0x00000000, 0x01FFFFFF};

TEST_F(ShapeTextTest, GoldenRecordsReadBackAndWriteIdentically) {
  // One shape per class in a known state. The records pin the field names, their order and the
  // value forms that stored texts rely on; each reads into a fresh list and writes back the same.
  group->Pois()->AddPoi(45.5, 4.25)->setName("P1");
  TLWShapeMarker* marker = group->Markers()->AddMarker(45.5, 4.25);
  marker->setName("M1");
  marker->setHint("tip");
  group->InfoWindows()->AddInfoWindow(45.5, 4.25, "Hello");  // with content: open
  manager.FMapSaveEncodedPolyline = false;
  group->Lines()->AddLine(std::vector<double>{10.5, 20.25, 11, 21})->setName("L1");
  group->Polygones()->AddPoly(std::vector<double>{1, 1, 1, 2, 2, 2});

  const std::string base = "adress=;clickable=true;alt=-9999;";
  const std::string lineTail =
      "adress=;drag=false;title=;rot=false;clickable=true;visible=true;showtxt=false;edit=false;";
  struct Case {
    TLWShapeList* list;
    TLWShapeList* copy;
    std::string record;
  } cases[] = {
      {group->Pois(), Copy()->Pois(),
       "name=P1;desc=;prop=lwshape:TLWShapePOI.Ellipse#13##10#name:P1;" + base +
           "w=32;h=32;tag=0;zindex=0;drag=false;visible=true;lat=45.5;lng=4.25;title=;opacity=100;rot=false;"
           "ang=0;foc=true;bsize=1;color=#CD5C5C;hcolor=#44CA55;shape=poiEllipse;unit=pixel;cl=true;ff=;ffs="
           "11;"
           "ffb=true;ffi=false;fopacity=100;bcolor=#AD3C3C;pstyle=solid;dstyle=;"},
      {group->Markers(), Copy()->Markers(),
       "name=M1;desc=;prop=lwshape:TLWShapeMarker#13##10#name:M1;" + base +
           "w=16;h=16;tag=0;zindex=0;drag=false;visible=true;lat=45.5;lng=4.25;title=tip;opacity=100;rot="
           "true;"
           "ang=0;foc=true;xa=-7777;ya=-7777;icon-id=-1;icon=;color=#CD5C5C;hcolor=#44CA55;fit=false;scale=1;"
           "cl=true;no=45.5;so=45.5;ea=4.25;we=4.25;si=0;fs=0;fn=;fb=false;"},
      {group->InfoWindows(), Copy()->InfoWindows(),
       "name=;desc=;prop=lwshape:TLWShapeInfoWindow;" + base +
           "w=180;h=250;tag=0;zindex=0;drag=false;visible=true;lat=45.5;lng=4.25;title=;opacity=100;rot="
           "true;"
           "ang=0;foc=true;color=#FFFFFF;opacity=100;content=Hello;iws=rrect;bsize=1;fntcolor=#000000;"
           "bcolor=#C0C0C0;peak=arrowhead;xcu=10;ycu=10;fopacity=100;btn=true;center=false"},
      {group->Lines(), Copy()->Lines(),
       "minP=500;maxP=250000;dir=false;color=#CD5C5C;hcolor=#44CA55;weight=2;bcolor=#00000000;"
       "hbcolor=#00000000;bsize=0;tag=0;zindex=0;ps=solid;lt=straight;opacity=100;"
       "prop=lwshape:TLWShapeLine#13##10#name:L1;dstyle=;latlng=10.5,20.25,11,21;" +
           lineTail + "name=L1;desc=;mweight=false;foc=true;"},
      {group->Polygones(), Copy()->Polygones(),
       "minP=100;maxP=250000;dir=false;color=#CD5C5C;hcolor=#44CA55;weight=2;bcolor=#00000000;"
       "hbcolor=#00000000;bsize=0;tag=0;zindex=0;ps=solid;lt=straight;opacity=100;prop=lwshape:"
       "TLWShapePolygone;"
       "dstyle=;latlng=1,1,1,2,2,2;" +
           lineTail +
           "name=;desc=;mweight=false;foc=true;bfile=;fillcolor=#CD5C5C;fillopacity=50;style=0;level=0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string text = c.list->getToTxt();
    EXPECT_EQ(text, c.record + "\r\n");
    c.copy->setTotxt(text);
    EXPECT_TRUE(c.copy->TextIssues().empty());
    EXPECT_EQ(c.copy->getToTxt(), text);
  }
}

TEST_F(ShapeTextTest, KnownRecordsReadAsDocumented) {
  // A short point-of-interest record: every other field takes its default.
  TLWShapePOIList* pois = group->Pois();
  pois->setTotxt("name=P1;lat=45.5;lng=4.25;");
  ASSERT_EQ(pois->Count(), 1);
  TLWShapePOI* p = pois->getPoi(0);
  EXPECT_EQ(p->Name(), "P1");
  EXPECT_EQ(p->Latitude(), 45.5);
  EXPECT_EQ(p->Longitude(), 4.25);
  EXPECT_EQ(p->OriginalWidth(), 16);
  EXPECT_EQ(p->OriginalHeight(), 16);
  EXPECT_EQ(p->Opacity(), 100);
  EXPECT_TRUE(p->getClickable());
  EXPECT_TRUE(p->Focusable());
  EXPECT_TRUE(p->Visible());
  EXPECT_TRUE(pois->TextIssues().empty());

  // A marker from a KML file takes its colour from its properties, not from "color".
  TLWShapeMarkerList* markers = group->Markers();
  markers->setTotxt("lat=1;lng=2;color=#00FF00;prop=kml.c:#0000FF#13##10#kml.si:1;si=0;");
  EXPECT_EQ(markers->getMarker(0)->Color(), 0xFF0000FFu);
  EXPECT_EQ(markers->getMarker(0)->StyleIcon(), siFlat);
  EXPECT_EQ(markers->LastMarker(), markers->getMarker(0));

  // The peak of an info window: only "none" is no peak.
  struct PeakCase {
    const char* record;
    TInfoWindowPeakLink peak;
  } peaks[] = {{"lat=1;lng=2;peak=arrowhead;", iwpArrowHead},
               {"lat=1;lng=2;", iwpArrowHead},
               {"lat=1;lng=2;peak=none;", iwpNone},
               {"lat=1;lng=2;peak=other;", iwpArrowHead}};
  for (const PeakCase& c : peaks) {
    TLWShapeInfoWindowList* wins = Copy(c.record)->InfoWindows();
    wins->setTotxt(c.record);
    EXPECT_EQ(wins->getInfoWindow(0)->PeakLink(), c.peak) << c.record;
  }

  // Escaped content and vertex texts, in the forms older texts hold too.
  TLWShapeInfoWindow* win = group->InfoWindows()->AddInfoWindow(1, 2, "a=b;c");
  EXPECT_NE(win->getToTxt().find(";content=a#61#b#59#c;"), std::string::npos);
  manager.FMapSaveEncodedPolyline = false;
  TLWShapeLine* line = group->Lines()->AddLine(std::vector<double>{10.5, 20.25, 11, 21});
  const std::string plain = line->getToTxt();
  EXPECT_NE(plain.find(";latlng=10.5,20.25,11,21;"), std::string::npos);
  for (const char* absent : {";alt=", ";txt=", ";time="})
    EXPECT_EQ(plain.find(absent), std::string::npos) << absent;
  line->Path(0)->FText = "a;b";
  EXPECT_NE(line->getToTxt().find(";txt=a#59#b^;"), std::string::npos);
  TLWShapeLine* read = group->Lines()->AddLine();
  read->setTotxt(line->getToTxt());
  ASSERT_EQ(read->Count(), 2);
  EXPECT_EQ(read->Path(0)->FText.str(), "a;b");
  EXPECT_EQ(read->Path(0)->Alt(), kShapeNoAltitude);
  EXPECT_EQ(read->Path(1)->Alt(), kShapeNoAltitude);

  // A line without vertices.
  TLWShapeLine* empty = group->Lines()->AddLine();
  EXPECT_NE(empty->getToTxt().find(";latlng=;"), std::string::npos);
  manager.FMapSaveEncodedPolyline = true;
  EXPECT_NE(empty->getToTxt().find(";latlng=!;"), std::string::npos);
  read->setTotxt(empty->getToTxt());
  EXPECT_EQ(read->Count(), 0);
}

TEST_F(ShapeTextTest, EveryClassRoundTripsAwkwardValues) {
  // Texts with separators, escapes, markup and non-ASCII letters; translucent and absent
  // colours; hidden and unfocusable shapes.
  const std::vector<std::string> texts = Awkward();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    const TAlphaColor color = kColors[i % 4];
    const bool odd = i % 2 == 1;
    const double lat = kTextLat + 0.01 * static_cast<double>(i), lng = kTextLng - 0.01 * static_cast<double>(i);

    TLWShapePOI* p = group->Pois()->AddPoi(lat, lng);
    p->setName(t.empty() ? "" : t + std::to_string(i));
    p->setDescription(t);
    p->setHint(t);
    p->setProperty("k", t);
    p->setColor(color);
    p->setHoverColor(kColors[(i + 1) % 4]);
    p->setFontFamily(t);
    p->setShape(odd ? poiArrowHead : poiStar);
    p->setVisible(!odd);
    p->setFocusable(odd);
    p->setPenStyle(odd ? psUserStyle : psDash);
    if (odd) p->setCustomDash({3, 1});

    TLWShapeMarker* m = group->Markers()->AddMarker(lat, lng);
    m->setName(t.empty() ? "" : t + std::to_string(i));
    m->setHint(t);
    m->setColor(color);
    m->setFilename(odd ? "data:image/png;base64,AAAA=" : t);
    m->setVisible(odd);
    if (odd) m->setXAnchor(3);
    m->setStyleIcon(odd ? siText : siRoundSVGPinGHole);

    TLWShapeInfoWindow* w = group->InfoWindows()->AddInfoWindow(lat, lng, t.empty() ? "x" : t);
    w->setColor(color);
    w->setHint(t);
    w->setPeakLink(odd ? iwpNone : iwpArrowHead);
    w->SetStyle(odd ? iwsTransparent : iwsRectangle);

    manager.FMapSaveEncodedPolyline = odd;
    TLWShapeLine* l = group->Lines()->AddLine(std::vector<double>{lat, lng, lat + 0.123456, lng - 0.654321});
    l->setHint(t);
    l->setName(t.empty() ? "" : t + std::to_string(i));
    l->setColor(color);
    l->setHoverColor(kColors[(i + 2) % 4]);
    l->Path(0)->FText = t;
    l->Path(1)->FText = "^" + t + "^";
    if (odd) l->Path(1)->FAlt = 35.5;
    if (!odd) l->Path(0)->FTime = 46000.25;
    l->setLineType(odd ? ltDotLine : ltBezier);
    l->setPenStyle(odd ? psUserStyle : psDot);
    if (odd) l->setCustomDash({4, 2, 1, 2});
    l->setVisible(!odd);

    TLWShapePolygone* g =
        group->Polygones()->AddPoly(std::vector<double>{lat, lng, lat + 1, lng, lat, lng + 1});
    g->setFillColor(color);
    g->setBrushFilename(odd ? "data:image/png;base64,AAAA=" : t);
    g->setHint(t);
  }
  // Holes: each polygon after the first is a hole of the one before it.
  for (int32_t i = 1; i < group->Polygones()->Count(); i += 2)
    group->Polygones()->getPoly(i)->setHoleParent(group->Polygones()->getPoly(i - 1));

  // Encoded vertices are written at 6 decimals whatever precision the line encodes with.
  group->Lines()->getLine(1)->setEncodePrecision(5);
  (void)group->Lines()->getLine(1)->EncodeGeometry();

  TLWShapes* copy = Copy();
  ExpectRoundTrip(group->Pois(), copy->Pois());
  ExpectRoundTrip(group->Markers(), copy->Markers());
  ExpectRoundTrip(group->InfoWindows(), copy->InfoWindows());
  ExpectRoundTrip(group->Lines(), copy->Lines());
  ExpectRoundTrip(group->Polygones(), copy->Polygones());

  // Values read back, not only the same text.
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    TLWShapePOI* p = copy->Pois()->getPoi(static_cast<int32_t>(i));
    EXPECT_EQ(p->Description(), texts[i]);
    EXPECT_EQ(p->getProperty("k"), texts[i]);
    EXPECT_EQ(p->Color(), kColors[i % 4]);
    EXPECT_EQ(p->POIShape(), i % 2 ? poiArrowHead : poiStar);
    EXPECT_EQ(p->Focusable(), false);  // hidden (even) or not focusable (odd)
    TLWShapeLine* l = copy->Lines()->getLine(static_cast<int32_t>(i));
    EXPECT_EQ(l->Path(0)->FText.str(), texts[i]);
    EXPECT_EQ(l->Path(1)->FText.str(), "^" + texts[i] + "^");
    EXPECT_EQ(l->Color(), kColors[i % 4]);
    EXPECT_NEAR(l->Path(1)->Lat(), kTextLat + 0.01 * static_cast<double>(i) + 0.123456, 1e-9);
    // The anchor set, or half the width (which follows the picture once it is made).
    TLWShapeMarker* m = copy->Markers()->getMarker(static_cast<int32_t>(i));
    EXPECT_EQ(m->XAnchor(), i % 2 ? 3 : m->OriginalWidth() / 2);
    TLWShapePolygone* g = copy->Polygones()->getPoly(static_cast<int32_t>(i));
    EXPECT_EQ(g->HoleParent(), i % 2 ? copy->Polygones()->getPoly(static_cast<int32_t>(i) - 1) : nullptr);
  }
}

TEST_F(ShapeTextTest, HoleLinksFollowTheRecordsOfTheTextRead) {
  TLWShapePolygoneList* polys = group->Polygones();
  const std::string outer = "latlng=0,0,0,1,1,1;";
  // Read into a list that already holds two polygons: "hole=0" is the first record of the text.
  polys->AddPoly(std::vector<double>{5, 5, 5, 6, 6, 6});
  polys->AddPoly(std::vector<double>{7, 7, 7, 8, 8, 8});
  polys->setTotxt(outer + "\r\n" + "latlng=0.2,0.2,0.2,0.5,0.5,0.5;hole=0;\r\n");
  ASSERT_EQ(polys->Count(), 4);
  EXPECT_EQ(polys->getPoly(3)->HoleParent(), polys->getPoly(2));

  // A hole index beyond the text, or naming the polygon itself, links nothing.
  for (const char* record : {"latlng=0,0,0,1,1,1;hole=5;", "latlng=0,0,0,1,1,1;hole=0;"}) {
    TLWShapePolygoneList* fresh = Copy(record)->Polygones();
    fresh->setTotxt(record);
    EXPECT_EQ(fresh->getPoly(0)->HoleParent(), nullptr) << record;
  }

  // A hole written before its outer polygon, and an outer polygon that is not serialised.
  TLWShapePolygoneList* src = Copy("src")->Polygones();
  TLWShapePolygone* hole = src->AddPoly(std::vector<double>{0.2, 0.2, 0.2, 0.5, 0.5, 0.5});
  TLWShapePolygone* hidden = src->AddPoly(std::vector<double>{3, 3, 3, 4, 4, 4});
  TLWShapePolygone* parent = src->AddPoly(std::vector<double>{0, 0, 0, 1, 1, 1});
  TLWShapePolygone* orphan = src->AddPoly(std::vector<double>{3.2, 3.2, 3.2, 3.5, 3.5, 3.5});
  hole->setHoleParent(parent);
  orphan->setHoleParent(hidden);
  hidden->setSerialize(false);
  TLWShapePolygoneList* dst = Copy("dst")->Polygones();
  dst->setTotxt(src->getToTxt());
  ASSERT_EQ(dst->Count(), 3);
  EXPECT_EQ(dst->getPoly(0)->HoleParent(), dst->getPoly(1));
  EXPECT_EQ(dst->getPoly(2)->HoleParent(), nullptr);
}

TEST_F(ShapeTextTest, ShapesNotWrittenLeaveNoPhantom) {
  TLWShapeLineList* lines = group->Lines();
  lines->AddLine(std::vector<double>{1, 1, 2, 2});
  lines->AddLine(std::vector<double>{3, 3, 4, 4})->setSerialize(false);
  lines->AddLine(std::vector<double>{5, 5, 6, 6});
  const std::string text = lines->getToTxt();
  EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
  TLWShapeLineList* read = Copy()->Lines();
  read->setTotxt(text);
  EXPECT_EQ(read->Count(), 2);
  // Empty lines of older texts, in any line-break form, read nothing.
  TLWShapeLineList* old = Copy("old")->Lines();
  old->setTotxt("latlng=1,1,2,2;\r\n\r\nlatlng=5,5,6,6;\n\rlatlng=7,7,8,8;\r\n");
  EXPECT_EQ(old->Count(), 3);
  EXPECT_TRUE(old->TextIssues().empty());

  // A list that is not serialised writes nothing and leaves its lock free.
  group->Pois()->AddPoi(1, 1);
  group->Pois()->setSerialize(false);
  EXPECT_EQ(group->Pois()->getToTxt(), "");
  bool locked = false;
  std::thread other([&] {
    group->Pois()->Lock();
    locked = true;
    group->Pois()->UnLock();
  });
  other.join();
  EXPECT_TRUE(locked);
}

TEST_F(ShapeTextTest, FaultyRecordsAreReportedAndTheRestIsKept) {
  struct Case {
    const char* text;   // the faulty record is the second line
    const char* field;  // the field reported
    int32_t points;     // vertices of that line as read
  } cases[] = {
      {"latlng=1,1,2,2;\r\nlatlng=1,1,abc,2;\r\nlatlng=3,3,4,4;", "latlng", 2},
      {"latlng=1,1,2,2;\r\nlatlng=1,1,2;\r\nlatlng=3,3,4,4;", "latlng", 1},
      // "_c`|@_c`|@" is (1, 1) at 6 decimals; the cut value and the lone latitude are dropped.
      {"latlng=1,1,2,2;\r\nlatlng=!_c`|@_c`|@_c`;\r\nlatlng=3,3,4,4;", "latlng", 1},
      {"latlng=1,1,2,2;\r\nlatlng=1,1,2,2;weight=heavy;\r\nlatlng=3,3,4,4;", "weight", 2},
      {"latlng=1,1,2,2;\r\nlatlng=1,1,2,2;color=#12;\r\nlatlng=3,3,4,4;", "color", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TLWShapeLineList* lines = Copy(c.text)->Lines();
    lines->setTotxt(c.text);
    ASSERT_EQ(lines->Count(), 3);
    EXPECT_EQ(lines->getLine(0)->Count(), 2);
    EXPECT_EQ(lines->getLine(1)->Count(), c.points);
    EXPECT_EQ(lines->getLine(2)->Count(), 2);
    ASSERT_EQ(lines->TextIssues().size(), 1u);
    EXPECT_EQ(lines->TextIssues()[0].Line, 2);
    EXPECT_EQ(lines->TextIssues()[0].Field, c.field);
  }

  // Points without a usable position are skipped and reported: a missing coordinate, a number
  // that is not one, a value out of range, a line of NUL bytes.
  // Every kind of point skips the same records for the same reasons.
  const std::string points("name=a;lat=1;lng=2;\r\nname=b;lng=2;\r\nname=c;lat=x1;lng=2;tag=7;\r\n"
                           "name=e;lat=1e308;lng=2;\r\nname=f;lat=1;lng=nan;\r\n\0\0\r\nname=d;lat=3;lng=4;",
                           135);
  const struct {
    int32_t Line;
    const char* Says;
  } skipped[] = {{2, "lat missing"}, {3, "lat=x1"}, {4, "outside"}, {5, "lng=nan"}, {6, "lat missing"}};
  TLWShapes* kinds = Copy("points");
  int kind = 0;
  for (TLWShapeList* list : {static_cast<TLWShapeList*>(group->Markers()), static_cast<TLWShapeList*>(kinds->Pois()),
                             static_cast<TLWShapeList*>(kinds->InfoWindows())}) {
    SCOPED_TRACE(kind++);
    list->setTotxt(points);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->getShape(0)->Name(), "a");
    EXPECT_EQ(list->getShape(1)->Latitude(), 3);
    ASSERT_EQ(list->TextIssues().size(), std::size(skipped));
    for (size_t i = 0; i < std::size(skipped); ++i) {
      EXPECT_EQ(list->TextIssues()[i].Line, skipped[i].Line);
      EXPECT_NE(list->TextIssues()[i].Reason.find(skipped[i].Says), std::string::npos) << list->TextIssues()[i].Reason;
    }
  }
}

TEST_F(ShapeTextTest, NumbersAndFieldsReadAsTheFullReadersReadThem) {
  // Numbers: the short forms a record usually holds and the forms around them, each read as the
  // number reader reads it (the same double, to the last bit) or refused as it refuses it.
  const char* numbers[] = {"45",          "-0",        "+5",          "45.000137",          "0.1",
                           "0.3",         "1e1",       "5.",          ".5",                 "1.2.3",
                           "-",           "00012.500", "-89.9999999", "12.345678901234",    "12.3456789012345",
                           "12.34567890123456", "0.000000000000001", "0.0000000000000000000001",
                           "0.00000000000000000000001", "9.", "4,5", " 4", "4 "};
  for (const char* n : numbers) {
    SCOPED_TRACE(n);
    TLWShapeMarkerList* markers = Copy(n)->Markers();
    markers->setTotxt(std::string("lat=").append(n).append(";lng=2;"));
    double expected = 0;
    if (!IsNumeric(n, expected)) {
      EXPECT_EQ(markers->Count(), 0);
      continue;
    }
    ASSERT_EQ(markers->Count(), 1);
    const double read = markers->getMarker(0)->Latitude();
    EXPECT_EQ(std::signbit(read), std::signbit(expected));
    EXPECT_EQ(read, expected);
  }

  // Integers, as SecureStrToInt reads them; anything else gives the default and is reported.
  const char* integers[] = {"7",          "-7",          "+7",          "000000007", "999999999", "1234567890",
                            "2147483647", "-2147483648", "2147483648", "$FF",       "-$1",       "1.5",
                            "0x1",        " 7",          "-",           "+"};
  for (const char* n : integers) {
    SCOPED_TRACE(n);
    TLWShapeMarkerList* markers = Copy(n)->Markers();
    markers->setTotxt(std::string("lat=1;lng=2;tag=").append(n).append(";"));
    ASSERT_EQ(markers->Count(), 1);
    const bool valid = SecureStrToInt(n, 0) == SecureStrToInt(n, 1);
    EXPECT_EQ(markers->getMarker(0)->Tag(), valid ? SecureStrToInt(n, 0) : 0);
    EXPECT_EQ(markers->TextIssues().size(), valid ? 0u : 1u);
  }

  // Fields: the first of a name counts, wherever it stands in a long record; a field without
  // "=" is none; a record given whole with line breaks reads its lines as fields.
  std::string filler;
  for (int i = 0; i < 70; ++i) filler.append("f").append(std::to_string(i)).append("=x;");
  const struct {
    std::string record;
    double lat;
    int32_t tag;
  } records[] = {
      {"lat=1;lng=2;tag=3;tag=4;lat=5;", 1, 3},
      {filler + "lat=1;lng=2;tag=3;tag=4;lat=5;", 1, 3},
      {"tag=3;" + filler + "lat=1;lng=2;tag=4;lat=5;", 1, 3},
      {"lat;tag;lat=1;lng=2;tag=6=7;", 1, 0},
      {"lat=1\r\nlng=2\ntag=3", 1, 3},
      {"lat=1;lng=2;=9;ta=8;tagg=7;", 1, 0},
  };
  for (const auto& r : records) {
    SCOPED_TRACE(r.record);
    TLWShapeMarker* m = group->Markers()->AddMarker(0, 0);
    m->setTotxt(r.record);
    EXPECT_EQ(m->Latitude(), r.lat);
    EXPECT_EQ(m->Longitude(), 2);
    EXPECT_EQ(m->Tag(), r.tag);
  }
}

// A clock that moves 10 ms every time it is read: a long read crosses the idle interval often.
class SteppingClock : public TClock {
 public:
  int64_t NowUs() const override { return us_.fetch_add(10000) + 10000; }

 private:
  mutable std::atomic<int64_t> us_{0};
};

TEST_F(ShapeTextTest, ALongTrackRoundTripsAndTheIdleHookRunsOutsideTheLock) {
  constexpr int32_t kPoints = 100000;
  TLWShapeLine* track = group->Lines()->AddLine();
  std::vector<double> values;
  values.reserve(2 * kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    values.push_back(45 + 0.0000137 * i + 1e-8 * (i % 7));
    values.push_back(5 - 0.0000211 * i + 1e-8 * (i % 5));
  }
  track->Add(values);
  track->Path(kPoints - 1)->FAlt = 812.5;

  SetClock(std::make_shared<SteppingClock>());
  for (bool encoded : {true, false}) {
    SCOPED_TRACE(encoded);
    manager.FMapSaveEncodedPolyline = encoded;
    TLWShapeLineList* read = Copy(encoded ? "enc" : "plain")->Lines();
    int idle = 0;
    bool lockFree = false;
    manager.OnLoadIdle = [&](TObject*) {
      if (idle++ == 0) {
        std::thread other([&] {
          read->Lock();
          group->Lines()->Lock();
          lockFree = true;
          group->Lines()->UnLock();
          read->UnLock();
        });
        other.join();
      }
    };
    read->setTotxt(group->Lines()->getToTxt());
    ASSERT_EQ(read->Count(), 1);
    TLWShapeLine* back = read->getLine(0);
    ASSERT_EQ(back->Count(), kPoints);
    // Encoded: rounded to 6 decimals; plain: 15 significant digits.
    const double tolerance = encoded ? 0.5e-6 + 1e-12 : 1e-12;
    for (int32_t i = 0; i < kPoints; i += 997) {
      EXPECT_NEAR(back->Path(i)->Lat(), values[2 * i], tolerance) << i;
      EXPECT_NEAR(back->Path(i)->Lng(), values[2 * i + 1], tolerance) << i;
    }
    EXPECT_EQ(back->Path(kPoints - 1)->Alt(), 812.5);
    EXPECT_EQ(back->Path(0)->Alt(), kShapeNoAltitude);
    EXPECT_GT(idle, 2);
    EXPECT_TRUE(lockFree);
  }
  ResetClock();
  manager.OnLoadIdle = nullptr;
}

TEST_F(ShapeTextTest, LoadProgressReportsEachShapeAndCancelKeepsWhatWasRead) {
  const std::string text = "lat=1;lng=1;\r\nlat=2;lng=2;\r\nlat=3;lng=3;\r\nlat=4;lng=4;\r\n";
  std::vector<std::pair<int32_t, int32_t>> calls;
  manager.OnLoadShapes = [&](TObject* sender, const std::string& type, int32_t index, int32_t max,
                             bool& cancel) {
    EXPECT_EQ(sender, &manager);
    EXPECT_EQ(type, "TLWShapePOI");
    calls.emplace_back(index, max);
    if (index == 3) cancel = true;
  };
  group->Pois()->setTotxt(text);
  EXPECT_EQ(group->Pois()->Count(), 3);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{1, 4}, {2, 4}, {3, 4}}));

  // A read on another thread reports nothing; so does a group with load progress off.
  calls.clear();
  TLWShapePOIList* other = Copy("other")->Pois();
  std::thread reader([&] { other->setTotxt(text); });
  reader.join();
  EXPECT_EQ(other->Count(), 4);
  TLWShapes* quiet = Copy("quiet");
  quiet->FOnLoadShapes = false;
  quiet->Pois()->setTotxt(text);
  EXPECT_EQ(quiet->Pois()->Count(), 4);
  EXPECT_TRUE(calls.empty());
  manager.OnLoadShapes = nullptr;
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// What a line read from text shows of its vertex texts: "P" for a round point, "M" for a
// marker, "-" for a vertex without one, in vertex order (read from the companion group).
std::string TextShapes(TLWShapeLine& line, TLWShapesGroup& manager) {
  std::string out(static_cast<size_t>(line.Count()), '-');
  if (!manager.isExistsShapes(line.NameShapes())) return out;
  TLWShapes* texts = line.Shapes();
  const auto mark = [&](TLWShape& s, char kind) {
    for (int32_t i = 0; i < line.Count(); ++i) {
      if (line.Path(i)->FLat != s.Latitude() || line.Path(i)->FText.str() != s.Hint()) continue;
      out[static_cast<size_t>(i)] = out[static_cast<size_t>(i)] == '-' ? kind : '?';
      EXPECT_FALSE(s.Clickable()) << i;
      EXPECT_EQ(s.Color(), line.Color()) << i;
      EXPECT_EQ(s.ZIndex(), line.ZIndex() + 10) << i;
      EXPECT_EQ(s.Visible(), line.ShowText()) << i;  // shown with the group
      return;
    }
    ADD_FAILURE() << "a text shape at no vertex: " << s.Hint();
  };
  for (int32_t i = 0; i < texts->Pois()->Count(); ++i) {
    TLWShapePOI* poi = texts->Pois()->getPoi(i);
    EXPECT_EQ(poi->POIShape(), poiEllipse);
    EXPECT_EQ(poi->PixelWidth(), 16);
    EXPECT_EQ(poi->PixelHeight(), 16);
    mark(*poi, 'P');
  }
  for (int32_t i = 0; i < texts->Markers()->Count(); ++i) mark(*texts->Markers()->getMarker(i), 'M');
  return out;
}

TEST_F(ShapeTextTest, VertexTextsOfAReadLineShowInItsCompanionGroup) {
  struct Case {
    std::vector<std::string> texts;  // one per vertex
    bool encoded, showText;
    const char* shown;
  } cases[] = {
      {{"start", "a", "b", "end"}, false, true, "PMMP"},
      {{"start", "a", "b", "end"}, true, true, "PMMP"},  // the stored form does not matter
      {{"", "only", ""}, false, true, "-M-"},            // a single text stays a marker
      {{"", "a", "", "end"}, true, false, "-M-P"},       // the first vertex has no text: 'a' stays
      {{"start", "", "b", ""}, false, true, "P-M-"},
      {{"", "", ""}, true, true, "---"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    manager.FMapSaveEncodedPolyline = c.encoded;
    std::vector<double> pts;
    for (size_t i = 0; i < c.texts.size(); ++i) pts.insert(pts.end(), {kTextLat + i / 100.0, kTextLng});
    TLWShapeLine* line = group->Lines()->AddLine(pts);
    for (size_t i = 0; i < c.texts.size(); ++i) line->Path(static_cast<int32_t>(i))->FText = c.texts[i];
    line->setColor(0xFF20A040);
    line->setZIndex(7);
    line->setShowText(c.showText);

    TLWShapes* into = Copy(("read" + std::to_string(n++)).c_str());
    into->setZIndex(30);
    into->Lines()->setTotxt(line->getToTxt());
    ASSERT_EQ(into->Lines()->Count(), 1);
    TLWShapeLine* read = into->Lines()->getLine(0);
    EXPECT_EQ(TextShapes(*read, manager), c.shown);
    if (std::string(c.shown).find_first_not_of('-') == std::string::npos) {
      EXPECT_FALSE(manager.isExistsShapes(read->NameShapes()));
      continue;
    }
    TLWShapes* texts = read->Shapes();
    EXPECT_FALSE(texts->FSerialize);
    EXPECT_EQ(texts->Visible(), c.showText);
    EXPECT_EQ(texts->ZIndex(), 31);
  }
  manager.FMapSaveEncodedPolyline = true;
}

TEST_F(ShapeTextTest, ReadingALineAgainReplacesItsTextsAndAThreadReadShowsThemOnTheMainThread) {
  TLWShapeLine* line = group->Lines()->AddLine(std::vector<double>{kTextLat, kTextLng, kTextLat + 0.01, kTextLng});
  line->Path(1)->FText = "old";
  const std::string withText = line->getToTxt();
  line->Path(1)->FText.clear();
  const std::string without = line->getToTxt();

  TLWShapeLine* read = Copy()->Lines()->AddLine();
  read->setTotxt(withText);
  EXPECT_EQ(TextShapes(*read, manager), "-M");
  read->setTotxt(without);
  EXPECT_EQ(TextShapes(*read, manager), "--");
  EXPECT_EQ(read->Shapes()->Markers()->Count(), 0);

  // Read on a loading thread: the companion group is made on the main thread's next turn.
  TLWShapeLineList* lines = Copy("loaded")->Lines();
  std::thread loader([&] { lines->setTotxt(withText + "\r\n" + withText + "\r\n"); });
  loader.join();
  ASSERT_EQ(lines->Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_FALSE(manager.isExistsShapes(lines->getLine(i)->NameShapes()));
  const std::string goneName = lines->getLine(1)->NameShapes();
  lines->Delete(1);  // a line freed before that turn leaves no texts behind
  Dispatcher().pump();
  EXPECT_EQ(TextShapes(*lines->getLine(0), manager), "-M");
  EXPECT_FALSE(manager.isExistsShapes(goneName));
}

}  // namespace
}  // namespace orvane
