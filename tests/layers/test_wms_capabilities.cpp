// Capabilities documents read as XML: layer trees, inheritance, both versions' box forms,
// dimensions, encodings, and bad documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layers/ulwNativeLayer_wmscaps.h"
#include "platform/lwDateUtils.h"
#include "platform/lwEncoding.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

TEST(WMSCapabilities, ReadsNestedInheritedLayersInBothVersions) {
  // 1.3.0: EPSG:4326 boxes latitude first, an EX_GeographicBoundingBox; 1.1.1: SRS= and
  // LatLonBoundingBox; attributes in another order; a prefix on every element.
  const std::string v130 = R"(<?xml version="1.0" encoding="UTF-8"?>
<wms:WMS_Capabilities version="1.3.0" xmlns:wms="http://www.opengis.net/wms">
 <wms:Service><wms:Name>WMS</wms:Name><wms:Title>Top service</wms:Title></wms:Service>
 <wms:Capability>
  <wms:Layer>
   <wms:Title>Group without a name</wms:Title>
   <wms:CRS>EPSG:4326</wms:CRS>
   <wms:EX_GeographicBoundingBox>
     <wms:westBoundLongitude>-10</wms:westBoundLongitude><wms:eastBoundLongitude>30</wms:eastBoundLongitude>
     <wms:southBoundLatitude>35</wms:southBoundLatitude><wms:northBoundLatitude>70</wms:northBoundLatitude>
   </wms:EX_GeographicBoundingBox>
   <wms:Style><wms:Name>base</wms:Name><wms:Title>Base</wms:Title></wms:Style>
   <wms:Dimension name="time" units="ISO8601" default="2020-01-02">2020-01-01/2020-01-03/P1D</wms:Dimension>
   <wms:Layer queryable="1">
     <wms:Name>roads</wms:Name><wms:Title>Roads</wms:Title>
     <wms:CRS>EPSG:3857</wms:CRS>
     <wms:BoundingBox maxy="12" maxx="48" miny="2" minx="41" CRS="EPSG:4326"/>
     <wms:Style><wms:Name>thin</wms:Name></wms:Style>
   </wms:Layer>
   <wms:Layer>
     <wms:Name>rivers</wms:Name><wms:Title>Rivers</wms:Title>
     <wms:Layer><wms:Name>small_rivers</wms:Name><wms:Title>Small</wms:Title>
       <wms:Dimension name="TIME" units="ISO8601">2021-05-01,2021-06-01</wms:Dimension>
     </wms:Layer>
   </wms:Layer>
  </wms:Layer>
 </wms:Capability>
</wms:WMS_Capabilities>)";
  TLWWMSCapabilities caps;
  ASSERT_TRUE(caps.Read(v130)) << caps.Error();
  EXPECT_EQ(caps.Version, "1.3.0");
  EXPECT_EQ(caps.Title, "Top service");
  ASSERT_EQ(caps.Layers.size(), 4u);
  const auto& group = caps.Layers[0];
  EXPECT_EQ(group.Name, "");
  EXPECT_EQ(group.Title, "Group without a name");
  const auto* roads = caps.Find("roads");
  ASSERT_NE(roads, nullptr);
  EXPECT_EQ(roads->Parent, 0);
  EXPECT_TRUE(roads->Queryable);
  EXPECT_EQ(roads->CRS, (std::vector<std::string>{"EPSG:4326", "EPSG:3857"}));
  // Its own EPSG:4326 box (latitude first in 1.3.0) replaces the inherited geographic box.
  EXPECT_TRUE(roads->Geographic.Valid);
  EXPECT_DOUBLE_EQ(roads->Geographic.SWLat, 41);
  EXPECT_DOUBLE_EQ(roads->Geographic.SWLng, 2);
  EXPECT_DOUBLE_EQ(roads->Geographic.NELat, 48);
  EXPECT_DOUBLE_EQ(roads->Geographic.NELng, 12);
  ASSERT_EQ(roads->Styles.size(), 2u);
  EXPECT_EQ(roads->Styles[0].Name, "base");
  EXPECT_EQ(roads->Styles[1].Name, "thin");
  ASSERT_NE(roads->Dimension("time"), nullptr);
  EXPECT_EQ(roads->Dimension("time")->Values, "2020-01-01/2020-01-03/P1D");
  // A layer without a box of its own takes its parent's; the grandchild replaces the
  // inherited time dimension with its own.
  const auto* small = caps.Find("small_rivers");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->Depth, 2);
  EXPECT_EQ(small->Title, "Small");
  EXPECT_DOUBLE_EQ(small->Geographic.SWLng, -10);
  EXPECT_DOUBLE_EQ(small->Geographic.NELat, 70);
  ASSERT_NE(small->Dimension("time"), nullptr);
  EXPECT_EQ(small->Dimension("time")->Values, "2021-05-01,2021-06-01");
  EXPECT_EQ(small->Dimension("time")->Default, "");
  EXPECT_EQ(caps.Find("rivers")->Dimension("time")->Default, "2020-01-02");

  const std::string v111 = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<!DOCTYPE WMT_MS_Capabilities SYSTEM "http://schemas.opengis.net/wms/1.1.1/WMS_MS_Capabilities.dtd">
<WMT_MS_Capabilities version="1.1.1">
<Service><Name>OGC:WMS</Name><Title>Cart)" "\xe9" R"(s</Title></Service>
<Capability><Layer><Title>Root</Title><SRS>EPSG:4326 EPSG:900913</SRS>
  <Layer><Name>a</Name><Title>A</Title><LatLonBoundingBox minx="-5" miny="40" maxx="10" maxy="52"/>
    <Dimension name="time" units="ISO8601"/><Extent name="time" default="2001">2000/2002/P1Y</Extent></Layer>
  <Layer><Name>b</Name><Title>B</Title><BoundingBox SRS="EPSG:4326" minx="1" miny="2" maxx="3" maxy="4"/></Layer>
  <Layer><Name>c</Name><Title>C</Title></Layer>
</Layer></Capability></WMT_MS_Capabilities>)";
  ASSERT_TRUE(caps.Read(v111)) << caps.Error();
  EXPECT_EQ(caps.Version, "1.1.1");
  EXPECT_EQ(caps.Title, "Cart\xc3\xa9s");
  ASSERT_EQ(caps.Layers.size(), 4u);
  EXPECT_EQ(caps.Find("a")->CRS, (std::vector<std::string>{"EPSG:4326", "EPSG:900913"}));
  EXPECT_DOUBLE_EQ(caps.Find("a")->Geographic.SWLng, -5);
  EXPECT_DOUBLE_EQ(caps.Find("a")->Geographic.NELat, 52);
  EXPECT_EQ(caps.Find("a")->Dimension("time")->Values, "2000/2002/P1Y");
  EXPECT_EQ(caps.Find("a")->Dimension("time")->Default, "2001");
  // 1.1.1 EPSG:4326 boxes are longitude first.
  EXPECT_DOUBLE_EQ(caps.Find("b")->Geographic.SWLng, 1);
  EXPECT_DOUBLE_EQ(caps.Find("b")->Geographic.SWLat, 2);
  // A layer without any box, nor a parent with one, has none (and never takes a neighbour's).
  EXPECT_FALSE(caps.Find("c")->Geographic.Valid);
}

// Comments where producers put them (a header, a commented-out layer, notes inside elements) are
// not content, and a ">" inside a quoted attribute value does not end its tag.
TEST(WMSCapabilities, CommentsAndQuotedGreaterThanSignsAreNotContent) {
  const std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<!--Generated by hand-->
<WMS_Capabilities version="1.3.0" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title>Top<!-- the service's title --> service</Title>
  <OnlineResource xlink:href="http://x/wms?a=1&amp;cond=b>2"/></Service>
 <Capability>
  <Layer><!--root--><Title>Group</Title><CRS>EPSG:4326</CRS>
   <!--<Layer><Name>old</Name><Title>Old</Title></Layer>-->
   <Layer queryable="1" note='a > b'><Name><!--n-->roads</Name><Title>Roads <!-- x --></Title></Layer>
  </Layer>
 </Capability>
</WMS_Capabilities>)";
  TLWWMSCapabilities caps;
  ASSERT_TRUE(caps.Read(doc)) << caps.Error();
  EXPECT_EQ(caps.Title, "Top service");
  ASSERT_EQ(caps.Layers.size(), 2u);
  EXPECT_EQ(caps.Layers[0].Title, "Group");
  EXPECT_EQ(caps.Layers[1].Name, "roads");
  EXPECT_EQ(caps.Layers[1].Title, "Roads");
  EXPECT_EQ(caps.Find("old"), nullptr);
}

TEST(WMSCapabilities, DecodesTheDeclaredEncoding) {
  struct Case {
    const char* encoding;
    std::string bytes;  // the title's bytes
    const char* utf8;
  } cases[] = {
      {"ISO-8859-1", "M\xfcnchen", "M\xc3\xbc" "nchen"},
      {"windows-1250", "\x8a" "ibenik \xb3" "\xf3" "d\xbc", "\xc5\xa0" "ibenik \xc5\x82\xc3\xb3" "d\xc4\xbd"},
      {"ISO-8859-2", "\xa9" "ibenik \xb3", "\xc5\xa0" "ibenik \xc5\x82"},
      {"windows-1252", "\x80 caf\xe9", "\xe2\x82\xac caf\xc3\xa9"},
      {"UTF-8", "M\xc3\xbcnchen", "M\xc3\xbcnchen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                            "\"?><WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>n</Name><Title>" +
                            c.bytes + "</Title></Layer></Capability></WMS_Capabilities>";
    TLWWMSCapabilities caps;
    ASSERT_TRUE(caps.Read(doc)) << caps.Error();
    ASSERT_EQ(caps.Layers.size(), 1u);
    EXPECT_EQ(caps.Layers[0].Title, c.utf8);
  }
}

// Whatever the bytes, the text handed on is UTF-8: a byte-order mark in front of bytes that are
// not UTF-8 does not let them through.
TEST(WMSCapabilities, AnyBytesBecomeUTF8) {
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF<a>caf\xE9</a>"), std::string("<?xml version='1.0' encoding='UTF-8'?>\xC3"),
                                  std::string("\xFF\xFE<\x00\xD8\x00"), std::string("\xC0\x80")})
    EXPECT_TRUE(IsValidUtf8(XmlBytesToUtf8(bytes))) << bytes;
  EXPECT_EQ(XmlBytesToUtf8("\xEF\xBB\xBF<a>caf\xE9</a>"), "<a>caf\xC3\xA9</a>");
}

TEST(WMSCapabilities, ReportsDocumentsThatAreNotCapabilities) {
  struct Case {
    std::string text;
    const char* error;  // part of the reason
  } cases[] = {
      {"", "not XML"},
      {"status 500", "not XML"},
      {"<html><body>Gateway</body></html>", "root element html"},
      {"<?xml version='1.0'?><ServiceExceptionReport version=\"1.3.0\"><ServiceException code=\"x\">"
       "msWMSLoadGetMapParams(): missing LAYERS</ServiceException></ServiceExceptionReport>",
       "missing LAYERS"},
      {"<ows:ExceptionReport xmlns:ows=\"o\"><ows:Exception><ows:ExceptionText>No such service"
       "</ows:ExceptionText></ows:Exception></ows:ExceptionReport>",
       "No such service"},
      {"<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>cut</Name><Title>Cut</Title></Layer><Layer><Name>x",
       "incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TLWWMSCapabilities caps;
    EXPECT_FALSE(caps.Read(c.text));
    EXPECT_NE(caps.Error().find(c.error), std::string::npos) << caps.Error();
  }
  // Elements left open inside a layer are closed by the layer's end tag: the document is
  // reported as malformed, and its layers are read.
  {
    TLWWMSCapabilities misnested;
    EXPECT_FALSE(misnested.Read("<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>a</Name><Title>t"
                               "<Style><Name>s</Layer><Layer><Name>b</Name><Title>B</Title></Layer></Capability>"
                               "</WMS_Capabilities>"));
    ASSERT_EQ(misnested.Layers.size(), 2u);
    EXPECT_EQ(misnested.Layers[0].Name, "a");
    EXPECT_EQ(misnested.Layers[1].Name, "b");
    EXPECT_EQ(misnested.Layers[1].Parent, -1);
  }
  // What a cut document read completely stays available.
  TLWWMSCapabilities caps;
  caps.Read(cases[5].text);
  ASSERT_NE(caps.Find("cut"), nullptr);
}

TEST(WMSCapabilities, ExpandsTimeValues) {
  auto day = [](int y, int m, int d, int h = 0, int n = 0) { return EncodeDate(y, m, d) + EncodeTime(h, n, 0, 0); };
  struct Case {
    const char* text;
    std::vector<double> times;
  } cases[] = {
      {"2024-01-01/2024-01-03/P1D", {day(2024, 1, 1), day(2024, 1, 2), day(2024, 1, 3)}},
      {"2024-01-01T00:00:00Z/2024-01-01T06:00:00Z/PT2H",
       {day(2024, 1, 1), day(2024, 1, 1, 2), day(2024, 1, 1, 4), day(2024, 1, 1, 6)}},
      {"2020-01-31/2020-04-30/P1M", {day(2020, 1, 31), day(2020, 2, 29), day(2020, 3, 31), day(2020, 4, 30)}},
      {"2000/2002/P1Y", {day(2000, 1, 1), day(2001, 1, 1), day(2002, 1, 1)}},
      {"2021-05-01, 2021-06-01T12:30Z", {day(2021, 5, 1), day(2021, 6, 1, 12, 30)}},
      // 10-minute steps over a day end on the last one exactly (no running sum that drifts).
      {"2024-03-01T00:00Z/2024-03-01T00:30Z/PT10M",
       {day(2024, 3, 1), day(2024, 3, 1, 0, 10), day(2024, 3, 1, 0, 20), day(2024, 3, 1, 0, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<double> times;
    ASSERT_TRUE(WMSTimeValues(c.text, times));
    ASSERT_EQ(times.size(), c.times.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(DateTimeToMSecs(times[i]), DateTimeToMSecs(c.times[i])) << i;
  }
  std::vector<double> times;
  for (const char* bad : {"", "yesterday", "2024-01-01/2024-01-03/P0D", "2024-01-01/2024-01-03", "2024-01-01/x/P1D"})
    EXPECT_FALSE(WMSTimeValues(bad, times)) << bad;
  ASSERT_TRUE(WMSTimeValues("2000-01-01T00:00Z/2030-01-01T00:00Z/PT1S", times, 500));
  EXPECT_EQ(times.size(), 500u);
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream s(text);
  std::string part;
  while (std::getline(s, part, sep)) parts.push_back(part);
  return parts;
}

// The rows of a tab-separated table under tests/data (its header line left out), each with
// Columns cells (missing trailing ones empty); empty when the file cannot be read.
std::vector<std::vector<std::string>> ReadTable(const std::string& Name, size_t Columns) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream table(DataFile(Name));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    rows.push_back(Split(line, '\t'));
    rows.back().resize(Columns);
  }
  return rows;
}

// Published documents of several servers give the layers, boxes, coordinate systems, titles,
// styles with their legends, and time dimensions that OWSLib reads from them (OWSLib lists a
// layer's own styles only: those are among ours, which add the inherited ones).
TEST(WMSCapabilities, AgreesWithOWSLibOnPublishedDocuments) {
  const auto rows = ReadTable("wms/owslib_layers.tsv", 14);
  ASSERT_FALSE(rows.empty()) << "tests/data/wms/owslib_layers.tsv";
  std::map<std::string, TLWWMSCapabilities> read;
  std::map<std::string, int> listed;
  for (const std::vector<std::string>& f : rows) {
    SCOPED_TRACE(f[0] + " " + f[1]);
    const std::string& file = f[0];
    if (!read.count(file)) {
      ASSERT_TRUE(read[file].Read(ReadFile(DataFile("wms/" + file)))) << read[file].Error();
    }
    ++listed[file];
    const TLWWMSCapabilityLayer* layer = read[file].Find(f[1]);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->Geographic.Valid, !f[2].empty());
    if (layer->Geographic.Valid) {
      EXPECT_NEAR(layer->Geographic.SWLng, std::stod(f[2]), 1e-7);
      EXPECT_NEAR(layer->Geographic.SWLat, std::stod(f[3]), 1e-7);
      EXPECT_NEAR(layer->Geographic.NELng, std::stod(f[4]), 1e-7);
      EXPECT_NEAR(layer->Geographic.NELat, std::stod(f[5]), 1e-7);
    }
    std::vector<std::string> crs = layer->CRS;
    std::sort(crs.begin(), crs.end());
    EXPECT_EQ(crs, Split(f[6], ' '));
    EXPECT_EQ(layer->Title, f[7]);
    EXPECT_EQ(layer->Queryable, f[8] == "1");
    const std::vector<std::string> names = Split(f[9], '|'), legends = Split(f[10], '|'), sizes = Split(f[11], '|');
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const auto style = std::find_if(layer->Styles.begin(), layer->Styles.end(),
                                      [&](const TLWWMSStyle& s) { return s.Name == names[i]; });
      ASSERT_NE(style, layer->Styles.end());
      EXPECT_EQ(style->LegendUrl, i < legends.size() ? legends[i] : "");
      if (i < sizes.size() && sizes[i] != "0x0") {
        EXPECT_EQ(std::to_string(style->LegendWidth) + "x" + std::to_string(style->LegendHeight), sizes[i]);
      }
    }
    const TLWWMSDimension* time = layer->Dimension("time");
    ASSERT_EQ(time != nullptr && !time->Values.empty(), !f[13].empty());
    if (time != nullptr && !f[13].empty()) {
      std::string values;
      for (const char c : time->Values)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') values += c;
      EXPECT_EQ(values, f[13]);
      EXPECT_EQ(time->Default, f[12]);
    }
  }
  EXPECT_FALSE(read.empty());
  // Each document's named layers are the table's, no more.
  for (auto& [file, caps] : read) {
    int named = 0;
    for (const auto& layer : caps.Layers) named += !layer.Name.empty();
    EXPECT_EQ(named, listed[file]) << file;
  }
}

// The same documents give the version, the service's title (CDATA sections and the blanks around
// it included) and the GetMap and GetFeatureInfo formats that OWSLib reads.
TEST(WMSCapabilities, ServicesAgreeWithOWSLib) {
  const auto rows = ReadTable("wms/owslib_services.tsv", 5);
  ASSERT_FALSE(rows.empty()) << "tests/data/wms/owslib_services.tsv";
  for (const std::vector<std::string>& f : rows) {
    SCOPED_TRACE(f[0]);
    TLWWMSCapabilities caps;
    ASSERT_TRUE(caps.Read(ReadFile(DataFile("wms/" + f[0])))) << caps.Error();
    EXPECT_EQ(caps.Version, f[1]);
    EXPECT_EQ(caps.Title, f[2]);
    EXPECT_EQ(caps.MapFormats, Split(f[3], '|'));
    EXPECT_EQ(caps.FeatureInfoFormats, Split(f[4], '|'));
  }
}

// The ncWMS2 document, which the peer cannot read: nested groups without names, boxes whose
// attributes come in another order, a CRS:84 box, inherited systems and legend addresses.
TEST(WMSCapabilities, ReadsANcWMSDocument) {
  TLWWMSCapabilities caps;
  ASSERT_TRUE(caps.Read(ReadFile(DataFile("wms/ncwms2-birdhouse-111.xml")))) << caps.Error();
  EXPECT_EQ(caps.Version, "1.1.1");
  ASSERT_EQ(caps.Layers.size(), 4u);
  EXPECT_EQ(caps.Layers[0].Name, "");
  EXPECT_EQ(caps.Layers[1].Name, "");
  EXPECT_EQ(caps.Layers[1].Parent, 0);
  const std::string prefix = "outputs/tasmax_EUR-44_MPI-M-MPI-ESM-LR_historical_r1i1p1_MPI-CSC-REMO2009_v1_mon_200101-200512.nc/";
  for (const char* name : {"lat", "lon"}) {
    const TLWWMSCapabilityLayer* layer = caps.Find(prefix + name);
    ASSERT_NE(layer, nullptr) << name;
    EXPECT_EQ(layer->Depth, 2);
    EXPECT_EQ(layer->CRS.size(), 11u);
    EXPECT_DOUBLE_EQ(layer->Geographic.SWLng, -44.74485529448063);
    EXPECT_DOUBLE_EQ(layer->Geographic.NELat, 66.702205074604);
    ASSERT_EQ(layer->Styles.size(), 2u);
    EXPECT_EQ(layer->Styles[0].Name, "default-scalar/x-Rainbow");
    EXPECT_EQ(layer->Styles[0].LegendUrl,
              "http://localhost:8080/ncWMS2/wms?REQUEST=GetLegendGraphic&PALETTE=x-Rainbow&COLORBARONLY=true&WIDTH=110&HEIGHT=264");
    EXPECT_EQ(layer->Styles[0].LegendWidth, 110);
    EXPECT_EQ(layer->Styles[0].LegendHeight, 264);
    EXPECT_EQ(layer->Styles[1].LegendUrl, "");
  }
  EXPECT_EQ(caps.FeatureInfoFormats, (std::vector<std::string>{"text/plain", "text/xml"}));
}

}  // namespace
}  // namespace orvane::test
