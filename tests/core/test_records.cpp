/*
 * Pins down the text that map settings are saved as by writing a value, comparing the result with
 * a literal table and reading the text back. The enum tables are walked by index, and the index is
 * compared with the numeric value, so a row fixes an ordinal as well as a text. Where several
 * values share one text the reader can return only one of them, so the expected result is worked
 * out per row. Text that matches nothing is expected to give a fixed default rather than an error.
 * The last two tests cover a one-way number-to-letters conversion and a rectangle whose corners
 * and edges reach the same four numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwEncoding.h"

namespace orvane {
namespace {

// Every tile source in ordinal order with the text it is saved as.
const std::vector<std::pair<TTileServer, std::string>> kTileServerTexts = {
    {tsNone, "Osm"},
    {tsOpenMapQuest, "openmapquest"},
    {tsOpenMapQuestSat, "openmapquestsat"},
    {tsCloudMade, "cloudmade"},
    {tsOSM, "Osm"},
    {tsOpenCycleMap, "opencyclemap"},
    {tsOPNV, "opnv"},
    {tsArcGisWorldTopoMap, "ArcGisWorldTopoMap"},
    {tsArcGisWorldStreetMap, "ArcGisWorldStreetMap"},
    {tsArcGisWorldImagery, "ArcGisWorldImagery"},
    {tsBingRoad, "BingRoad"},
    {tsBingAerial, "BingAerial"},
    {tsBingAerialLabels, "BingAerialLabels"},
    {tsOwnerDraw, "Osm"},
    {tsCustom, "Custom"},
    {tsHereNormal, "HereNormal"},
    {tsHereTerrain, "HereTerrain"},
    {tsHereMobile, "HereMobile"},
    {tsHereHiRes, "HereHiRes"},
    {tsHereTransit, "HereTransit"},
    {tsHereTraffic, "HereTraffic"},
    {tsHereFlow, "HereFlow"},
    {tsHereTruck, "HereTruck"},
    {tsHereTruckTransparent, "HereTruckTransparent"},
    {tsHereHybrid, "HereHybrid"},
    {tsHereSatellite, "HereSatellite"},
    {tsHereReducedNight, "HereReducedNight"},
    {tsHereNormalNight, "HereNormalNight"},
    {tsHereXBNormalNight, "HereXBNormalNight"},
    {tsMapBoxSatellite, "MapBoxSatellite"},
    {tsMapBoxStreets, "MapBoxStreets"},
    {tsMapBoxStreetsSatellite, "MapBoxStreetsSatellite"},
    {tsMapBoxStreetsBasic, "MapBoxStreetsBasic"},
    {tsMapBoxOutdoors, "MapBoxOutdoors"},
    {tsVectorMapZen, "VectorMapZen"},
    {tsYandexNormal, "YandexNormal"},
    {tsYandexSatellite, "YandexSatellite"},
    {tsYandexHybrid, "YandexHybrid"},
    {tsYandexPeople, "YandexPeople"},
    {tsDigitalGlobeRecent, "DigitalGlobeRecent"},
    {tsDigitalGlobeTerrain, "DigitalGlobeTerrain"},
    {tsOsmFr, "OsmFr"},
    {tsOpenTopoMap, "OpenTopoMap"},
    {tsMapillary, "Mapillary"},
    {tsTomTomBasic, "TomTomBasic"},
    {tsTomTomHybrid, "TomTomHybrid"},
    {tsTomTomNight, "TomTomNight"},
    {tsTomTomIncident, "TomTomIncident"},
    {tsTomTomFlow, "TomTomFlow"},
    {tsHyddaFull, "HyddaFull"},
    {tsOsmDe, "OsmDe"},
    {tsTopPlusWebOpen, "TopPlusWebOpen"},
    {tsTopPlusWebOpenGrey, "TopPlusWebOpengrey"},
    {tsbingCanvasGray, "Osm"},
    {tsbingCanvasDark, "Osm"},
    {tsbingCanvasLight, "Osm"},
    {tsBaseOpenSnowMap, "Osm"},
    {tsPisteOpenSnowMap, "Osm"},
    {tsHotOsm, "HotOsm"},
    {tsIgn, "Ign"},
    {tsCyclOSM, "CyclOSM"},
    {tsTomTomSat, "TomTomSat"},
    {tsOpenRailWayMap, "OpenRailWayMap"},
    {tsArcGisWorldOceanBase, "ArcGisWorldOceanBase"},
    {tsAqicn, "Osm"},
    {tsThunderForest, "Osm"},
    {tsHere, "Here"},
    {tsStadiaMaps, "StadiaMaps"},
    {tsGeoApify, "Geoapify"},
    {tsGoogle, "Google"},
    {tsMapTiler, "Maptiler"},
    {tsOsmCh, "OsmCh"},
    {tsWayMarkedTrails, "WayMarkedTrails"},
    {tsAzure, "azure"},
};

TEST(TileServerText, EveryValueInOrderWritesAndReadsBack) {
  // The loop sees only rows that exist, so a row missing from the end of the table would go
  // unnoticed without this count.
  ASSERT_EQ(kTileServerTexts.size(), 74u);
  for (size_t i = 0; i < kTileServerTexts.size(); ++i) {
    const auto& [ts, text] = kTileServerTexts[i];
    SCOPED_TRACE(text);
    // A value inserted into the middle of the enum shifts those after it and fails here; tsOSM,
    // for example, has to stay at 4 and tsCustom at 14.
    EXPECT_EQ(static_cast<size_t>(ts), i) << "ordinal order";
    // Writing is compared exactly, including letter case, so the lower-case g in
    // "TopPlusWebOpengrey" is part of the saved form even though reading ignores case.
    EXPECT_EQ(tsToString(ts), text);
    // Values written "Osm" come back as tsOSM; every other text reads back in any letter case.
    const TTileServer expected = text == "Osm" ? tsOSM : ts;
    EXPECT_EQ(StringToTs(text), expected);
    EXPECT_EQ(StringToTs(AsciiUpperCase(text)), expected);
    EXPECT_EQ(StringToTs(AsciiLowerCase(text)), expected);
  }
}

TEST(TileServerText, UnknownTextsReadAsOsm) {
  // "Here " shows that a trailing blank is not trimmed before matching, and "tsAzure" that the
  // enumerator's own name is not accepted in place of "azure". "bingCanvasGray" is unknown because
  // tsbingCanvasGray is itself written as "Osm".
  for (const char* text : {"", "Osm", "OSM", "nothing", "Here ", "ts", "tsAzure", "bingCanvasGray"})
    EXPECT_EQ(StringToTs(text), tsOSM) << '"' << text << '"';
  EXPECT_EQ(StringToTs("AZURE"), tsAzure);
  EXPECT_EQ(StringToTs("tOPPLUSwEBoPENgREY"), tsTopPlusWebOpenGrey);
  // This text is a prefix of "TopPlusWebOpengrey", so the pair of checks fails if the reader
  // compares beginnings instead of whole texts.
  EXPECT_EQ(StringToTs("TopPlusWebOpen"), tsTopPlusWebOpen);
}

TEST(PenStyleText, WritesAndReads) {
#if LW_VCL
  // The order differs between the two builds: here psDash is 1 and psDot is 2, while in the other
  // branch psDot is 1 and psDash is 2. Saved settings therefore carry over between builds by text,
  // not by ordinal.
  const std::vector<std::pair<TPenStyle, std::string>> table = {
      {psSolid, "solid"},         {psDash, "dash"},   {psDot, "dot"},
      {psDashDot, "dashdot"},     {psDashDotDot, "dashdotdot"}, {psClear, "clear"},
      {psInsideFrame, "insideframe"}, {psUserStyle, "userstyle"}, {psAlternate, "alternate"}};
#else
  const std::vector<std::pair<TPenStyle, std::string>> table = {
      {psSolid, "solid"}, {psDot, "dot"}, {psDash, "dash"}, {psDashDot, "dashdot"},
      {psUserStyle, "userstyle"}};
#endif
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& [ps, text] = table[i];
    EXPECT_EQ(static_cast<size_t>(ps), i);
    EXPECT_EQ(penStyleToString(ps), text);
    EXPECT_EQ(StringToPenStyle(text), ps);
    EXPECT_EQ(StringToPenStyle(AsciiUpperCase(text)), ps);
  }
  EXPECT_EQ(StringToPenStyle(""), psSolid);
  // "dotted" begins with the valid text "dot", yet it has to fall back to psSolid because only a
  // complete match counts.
  EXPECT_EQ(StringToPenStyle("dotted"), psSolid);
}

TEST(PoiShapeText, WritesAndReads) {
  struct Row {
    TPOIShape shape;
    const char* prefixed;
    const char* bare;
  };
  const Row table[] = {
      {poiEllipse, "poiEllipse", "Ellipse"},
      {poiStar, "poiStar", "Star"},
      {poiRect, "poiRect", "Rect"},
      {poiTriangle, "poiTriangle", "Triangle"},
      {poiOwnerDraw, "poiOwnerDraw", "OwnerDraw"},
      {poiHexagon, "poiHexagon", "Hexagon"},
      {poiDiamond, "poiDiamond", "Diamond"},
      {poiText, "poiText", "Text"},
      {poiArrow, "poiArrow", "Arrow"},
      {poiArrowHead, "poiEllipse", "Ellipse"},  // saved as an ellipse
      {poiCross, "poiCross", "Cross"},
      {poiDiagCross, "poiDiagCross", "DiagCross"},
      {poiDirectionSign, "poiDirectionSign", "DirectionSign"},
      {PoiNone, "poiNone", "None"},
  };
  // PoiNone is the last ordinal, 13, so a complete table has 14 rows. A shape added before it
  // without a row here stops the test.
  ASSERT_EQ(std::size(table), size_t{PoiNone} + 1);
  for (size_t i = 0; i < std::size(table); ++i) {
    const Row& r = table[i];
    SCOPED_TRACE(r.prefixed);
    EXPECT_EQ(static_cast<size_t>(r.shape), i);
    EXPECT_EQ(psToStr(r.shape), r.prefixed);
    // The bare form is write-only as far as StrToPs is concerned: "Star" without its prefix reads
    // as poiEllipse in the loop below.
    EXPECT_EQ(poiShapeToStr(r.shape), r.bare);
    // An arrow head does not survive a round trip. Its saved text is "poiEllipse", which can only
    // come back as poiEllipse.
    const TPOIShape back = r.shape == poiArrowHead ? poiEllipse : r.shape;
    EXPECT_EQ(StrToPs(r.prefixed), back);
    EXPECT_EQ(StrToPs(AsciiUpperCase(r.prefixed)), back);
  }
  for (const char* text : {"", "poi", "Star", "poiArrowHead", "poiStars", "xpoiStar"})
    EXPECT_EQ(StrToPs(text), poiEllipse) << '"' << text << '"';
}

TEST(UnitAndRouteText, WritesAndReads) {
  EXPECT_EQ(puToStr(puPixel), "pixel");
  EXPECT_EQ(puToStr(puMeter), "meter");
  EXPECT_EQ(StrToPu("meter"), puMeter);
  EXPECT_EQ(StrToPu("METER"), puMeter);
  EXPECT_EQ(StrToPu("pixel"), puPixel);
  // One extra letter is enough to miss "meter", and the fallback unit is puPixel.
  EXPECT_EQ(StrToPu("meters"), puPixel);

  const char* routes[] = {"fastest", "shortest", "pedestrian", "bicycle",
                          "multimodal", "car", "truck"};
  for (size_t i = 0; i < std::size(routes); ++i) {
    // The cast ties the array order to the enum, from "fastest" at 0 to "truck" at 6.
    const auto rt = static_cast<TMQRouteType>(i);
    EXPECT_EQ(rtToStr(rt), routes[i]);
    EXPECT_EQ(StrToRt(routes[i]), rt);
    EXPECT_EQ(StrToRt(AsciiUpperCase(routes[i])), rt);
  }
  // The default route is rtBicycle, ordinal 3, not the first value of the enum, so a
  // zero-initialised route and an unreadable one differ.
  EXPECT_EQ(StrToRt(""), rtBicycle);
  EXPECT_EQ(StrToRt("bus"), rtBicycle);
}

TEST(DashStyleText, WritesAndReads) {
  EXPECT_EQ(DashStyleToString({4, 2}), "4-2");
  EXPECT_EQ(DashStyleToString({}), "");
  EXPECT_EQ(DashStyleToString({0.5f, 1.5f, 3}), "0.5-1.5-3");
  EXPECT_EQ(StringToDashStyle("4-2"), (TDashStyle{4, 2}));
  // An empty style does not round-trip: {} is written as "", which reads back as one element of 0.
  EXPECT_EQ(StringToDashStyle(""), (TDashStyle{0}));
  // A part that is not a number becomes 0 and keeps its place, so the elements after it do not
  // move up.
  EXPECT_EQ(StringToDashStyle("4-x-2"), (TDashStyle{4, 0, 2}));
  EXPECT_EQ(StringToDashStyle("7"), (TDashStyle{7}));
  // Single-precision elements are written with their double value and read back unchanged.
  const TDashStyle fine = {0.1f, 2.7f};
  EXPECT_EQ(StringToDashStyle(DashStyleToString(fine)), fine);
}

TEST(NumberToAlphabet, SpreadsheetColumns) {
  // Counting starts at 0 and has no zero digit. One letter covers 0 to 25, two letters the next
  // 676 values up to 701, and three letters the next 17,576 up to 18277. For 702, the remainder by
  // 26 is 0, giving a final A, and 702 / 26 - 1 = 26 gives the leading "AA". Negative input yields
  // an empty text, and the largest int32_t must pass without overflow.
  const std::pair<int32_t, const char*> table[] = {
      {0, "A"},    {1, "B"},    {25, "Z"},    {26, "AA"},   {27, "AB"},
      {51, "AZ"},  {52, "BA"},  {701, "ZZ"},  {702, "AAA"}, {18277, "ZZZ"},
      {-1, ""},    {-702, ""},  {2147483647, "FXSHRXX"}};
  for (const auto& [n, text] : table) EXPECT_EQ(NumberToAlphabet(n), text) << n;
}

TEST(DoubleArea, CornersShareStorageWithEdges) {
  TDoubleArea a(1, 2, 3, 4);
  EXPECT_EQ(a.TopLeft(), (TDoublePoint{1, 2}));
  EXPECT_EQ(a.BottomRight(), (TDoublePoint{3, 4}));
  // The accessors have to return references into the area, since a copy would lose these writes. X
  // = 10 goes in through the corner and is read through Left(), 40 goes the other way, and the
  // untouched top edge keeps its 2 to the end.
  a.TopLeft().X = 10;
  a.Bottom() = 40;
  EXPECT_EQ(a.Left(), 10);
  EXPECT_EQ(a.BottomRight().Y, 40);
  a.BottomRight() = {30, 41};
  EXPECT_EQ(a, TDoubleArea(10, 2, 30, 41));
}

}  // namespace
}  // namespace orvane
