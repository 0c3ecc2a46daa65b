// KML documents (2.2, and 2.1 as far as they agree) turned into map-data text: placemarks with a
// point become lines of "[markers]" (or, in one case, ellipse lines of "[labels]"), placemarks
// with a line string or a track lines of "[polylines]", placemarks with a polygon lines of
// "[polygones]", and ground overlays markers that stretch their image over their box. Styles
// (Style, StyleMap), extended data, descriptions and time stamps go into the fields of those
// lines. Writing KML is not this unit's business.
//
// The reader is an event handler on the XML scanner and builds no document tree. A placemark may
// refer to a style defined after it, so a document is read twice: a first pass collects the
// styles, the second writes the shapes (KmlToLWMap, KmlFileToLWMap). Element names are compared
// by their local name, ignoring case and any namespace prefix ("kml:Placemark", "gx:Track").
//
// What a placemark gives:
// - every geometry it holds, members of a MultiGeometry included, becomes one line; a polygon's
//   inner rings become polygons of their own whose "hole" field names the line of their outer
//   polygon in the same section;
// - name, description, extended data as "prop" (Data/value and SchemaData/SimpleData; without
//   extended data the description's lines taken pairwise as name and value), the time of its
//   TimeStamp (when) or TimeSpan (begin, end), altitudes as "alt";
// - the style in force: the placemark's own styleUrl or inline Style, or the normal style of a
//   style map it refers to. A placemark without either has none: nothing carries over from the
//   placemark before it.
//
// Icons. A URL stays as it is. A relative name resolves against the base location: the folder
// of a local document, the address of a downloaded one. A document read from an address never
// names a local file: an absolute path or "file:" reference in it is left out with a message.
//
// Bad input. A point, line string, linear ring or polygon with a coordinate tuple whose longitude
// or latitude is not a number within -180..180 and -90..90 is left out whole (a polygon with its
// every ring: without one of its positions it would be another shape than the document's); a
// position of a gx:Track that is none is left out alone (a track is a recording of fixes, as in
// GPX); a placemark or ground overlay left without any position is left out; a time that is no
// ISO 8601 date-time is left out; each case adds a line to Messages (at most kMaxLoadMessages,
// then one line counting the rest). Malformed XML is read as far as the scanner gets; a document
// that ends early keeps every feature it closed, drops the one it left open and says so in
// Messages. Text in which no KML element is met (another format, no XML) and an empty text say
// so in Messages; when nothing at all could be taken, the first message begins "nothing could be
// taken from it: ".
//
// Threads: one reader converts one document at a time; KmlToLWMap and KmlFileToLWMap use a reader
// of their own for each call, so they may run on any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lwtXml.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

struct TKmlPoint;

// One style: name=value pairs holding the texts found in the document ("c" colour outside
// PolyStyle, "f" PolyStyle colour, "i" icon, "w" width, "s" scale, "h" heading), plus the ids of
// the styles a style map gives for "normal" and for any other key.
class TLWKmlStyle : public TStringList {
public:
  std::string getColor() const { return Values("c"); }
  void setColor(const std::string& Value) { setValues("c", Value); }
  std::string getFColor() const { return Values("f"); }
  void setFColor(const std::string& Value) { setValues("f", Value); }
  std::string getIcon() const { return Values("i"); }
  void setIcon(const std::string& Value) { setValues("i", Value); }
  std::string getWidth() const { return Values("w"); }
  void setWidth(const std::string& Value) { setValues("w", Value); }
  std::string getScale() const { return Values("s"); }
  void setScale(const std::string& Value) { setValues("s", Value); }
  std::string getHeading() const { return Values("h"); }
  void setHeading(const std::string& Value) { setValues("h", Value); }

  std::string FNormalStyle;  // style map: the id given for the key "normal"
  std::string FHoverStyle;   // style map: the id given for any other key
};

// The styles of one document by id (sorted, ids compared ignoring case); owns them.
class TLWKmlStyles : public TStringList {
public:
  TLWKmlStyles();
  // The style of that id, created empty when there is none.
  TLWKmlStyle* Style(const std::string& Id);
  // The style of that id, or nil.
  TLWKmlStyle* Find(const std::string& Id) const;
  using TStringList::Find;
};

// The element whose text the reader awaits, in this order.
enum TkmlType : uint8_t {
  ktNone,
  ktStyle,
  ktStyleUrl,
  ktPoly,
  ktHRefIcon,
  ktIcon,
  ktColor,
  ktFColor,
  ktWidth,
  ktCoord,
  ktName,
  ktDesc,
  ktStyleMap,
  ktKey,
  ktScale,
  ktNorth,
  ktSouth,
  ktEast,
  ktWest,
  ktData,
  ktDataValue,
  ktHeading,
  ktWhenTime,
  ktTimeSpan,
  ktBeginTime,
  ktEndTime
};

// The geometry being read.
enum TKmlOverlay : uint8_t { koNone, koMarker, koLine, koPolygon, koPolygonHole, koGroundOverlay };

class TLWMapKMLParser : public TlwtXML {
public:
  TLWMapKMLParser();
  ~TLWMapKMLParser() override;

  // One pass over KML text: "[markers]" CR LF + the marker lines + CR LF when there are markers,
  // then for each of polylines, polygons and labels that is not empty CR LF + "[polylines]",
  // "[polygones]" or "[labels]" + CR LF + its lines. Empty for empty input. In the styles-only
  // pass (FIgnoreRendu) only styles are read and the result is empty; a pass that writes keeps
  // the styles of the styles-only pass just before it and otherwise starts without styles.
  std::string StrToLWMap(std::string_view KmlValue);
  // The same over a file (UTF-8, else Windows-1252); its folder becomes the base directory.
  // Empty, with a message, when the file does not exist.
  std::string LoadFileToLWMap(const std::string& KmlFile);

  // Location relative icon names resolve against: a folder, or an address for a downloaded
  // document (then the document never names a local file).
  const std::string& BaseDirectory() const noexcept { return FBaseDirectory; }
  void setBaseDirectory(const std::string& Value) { FBaseDirectory = Value; }
  bool IgnoreRendu() const noexcept { return FIgnoreRendu; }
  void setIgnoreRendu(bool Value) noexcept { FIgnoreRendu = Value; }

  const TLWKmlStyles& Styles() const noexcept { return *FStyles; }
  // What the last pass left out, one line each.
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }

protected:
  void doOnText() override;
  void doOnTag() override;

private:
  // Elements the reader tells apart; every other element is kElse.
  enum TElem : uint8_t;
  struct TGeometry;
  struct TFeature;

  void Start(bool ClearStyles);
  std::string Convert(const std::function<bool()>& Scan);
  void Message(std::string Text);
  void OpenElement(TElem E);
  void CloseElement(TElem E);
  bool Inside(TElem E) const;
  TElem Parent() const;

  void StartStyle();
  void EndPair();
  // The value of Key ('c', 'f', 'i', 'w', 's', 'h') for the feature: its own style's, else that
  // of the style in force.
  std::string StyleValue(char Key) const;
  bool HasStyle() const;
  // The style in force, or its normal style when it is a style map; nil without one.
  TLWKmlStyle* StyleInForce() const;
  // The hover style of the style map in force; nil without one.
  TLWKmlStyle* HoverStyle() const;
  // The icon resolved against the base; empty when it is left out.
  std::string ResolveIcon(const std::string& Icon);

  void StartGeometry(TKmlOverlay Kind);
  void EndGeometry();
  // Appends the position of one tuple (longitude, latitude, altitude) to To; false (counted in
  // FBadTuples) when it is no position on the globe.
  bool AddTuple(const std::vector<std::string_view>& Values, std::vector<TKmlPoint>& To, size_t Index);
  void ReadCoordinates(const std::string& Text);
  void ReadTrackCoord(const std::string& Text);
  // The text as days since 1899-12-30; false (with a message) when it is no date-time.
  bool ReadTime(const std::string& Text, std::string& Days);

  void StartFeature(bool GroundOverlay);
  void EndFeature();
  std::string PropertiesField(bool PointFeature) const;
  std::string TimeField() const;
  std::string TitleTail() const;
  void WriteMarker(const TGeometry& G, const std::string& Properties);
  void WriteGroundOverlay(const std::string& Properties);
  void WriteLine(const TGeometry& G, const std::string& Properties);
  void WritePolygon(const TGeometry& G, const std::string& Properties);

  std::string FBaseDirectory;
  std::unique_ptr<TLWKmlStyles> FStyles;
  TLWKmlStyle* FStyle = nullptr;    // the style the feature being read refers to
  TLWKmlStyle* FDefining = nullptr; // the style being defined
  std::unique_ptr<TFeature> FFeature;  // the placemark or ground overlay being read (nil outside)
  std::vector<TElem> FElements;     // the open elements the reader tells apart, outermost first
  std::vector<int32_t> FInside;     // how many of each kind are open
  TKmlOverlay KOverlay = koNone;
  TkmlType KType = ktNone;
  bool FIgnoreRendu = false;        // styles-only pass: nothing is written
  bool FStylesReady = false;        // the styles-only pass of this document ran
  bool FDefStyle = false;           // inside a Style definition
  bool FMultiGeometry = false;      // the feature being read holds a MultiGeometry
  int32_t FDescriptionDepth = 0;    // elements open inside a description (kept as markup)
  int64_t FInlineStyles = 0;        // inline styles met so far in this pass
  std::string FFLagStyleMap;        // id of the style map being read
  std::string FLastStyleUrl;        // last style reference read
  std::string FStyleUrl, FKey;      // reference and key of the style-map pair being read
  std::string FDataName;            // name of the Data or SimpleData being read
  std::string FMarkers, FLabels, FLines, FPolygones;
  int64_t FPolygonCount = 0;        // lines written to FPolygones
  int64_t FBadTuples = 0;           // tuples left out in the coordinates being read
  bool FKmlSeen = false;            // a kml, Document, Folder, Placemark, overlay or style element was met
  std::string FFirstBadTuple;       // the first of them
  std::vector<std::string> FMessages;
};

// Map-data text of KML text or of a KML file, each read in two passes with a reader of its own.
// BaseDirectory: where relative icon names resolve (the folder or address the text came from).
// Messages, when given, receives what was left out.
std::string KmlToLWMap(std::string_view KmlValue, const std::string& BaseDirectory,
                       std::vector<std::string>* Messages = nullptr);
std::string KmlFileToLWMap(const std::string& KmlFile, std::vector<std::string>* Messages = nullptr);
// The map-data text of a group's KML input: the document (relative references against
// BaseDir), or "!" + a file or address (against its own folder or address). Failure is the
// reason (LoadMessagesText: "\"<name>\" was not read whole: " and the messages, one a line)
// when the reader said anything (a document not read whole or at all, holding no KML, something
// left out); empty when it said nothing. The text holds what was read in every case.
std::string KmlInputToLWMap(const std::string& Text, const std::string& BaseDir, std::string& Failure);

}  // namespace orvane
ORVANE_PUBLIC_END
