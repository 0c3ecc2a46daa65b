/*
 * Turns KML into map-data text while an XML scanner runs over the document, calling doOnTag for
 * tags and doOnText for texts; no tree is built. The open elements sit on the FElements stack, and
 * the texts and positions met are gathered in FFeature until the feature closes, when EndFeature
 * writes its lines into the section strings that Convert joins at the end. A document is read
 * twice by the same reader: a first pass with FIgnoreRendu set only fills FStyles, and a second
 * one writes, so that a placemark can use a style defined after it. A refused position drops its
 * geometry, or just itself in a track, and leaves a message. At program start the reader is also
 * installed as the KML converter and shape loader.
 */
#include "formats/ulwMapKMLParser.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

constexpr std::string_view kKmlLineEnd = "\r\n";
// Characters escaped in a property name and in a property value (the property bag's escapes).
constexpr std::string_view kPropertyKeyChars = ",:\r\n";
constexpr std::string_view kPropertyValueChars = "#,:\r\n";
// How far down the open elements a closing tag looks for its opening one.
constexpr size_t kCloseSearch = 64;

// The result is put as it is between a field's "=" and ";", so free text (names, descriptions,
// icons, properties) goes through here before it enters a line.
std::string field(std::string_view Text) { return TLWParamParser::EncodeValue(Text); }

std::string trim(std::string_view S) { return std::string(TrimLineBlanks(S)); }

// For messages only. The limit counts bytes: 40 bytes stay as they are, 41 become the first 40 and
// "...".
std::string shortened(std::string_view S) {
  return std::string(S.substr(0, 40)) + (S.size() > 40 ? "..." : "");
}

// A number that is finite and within -Limit..Limit.
std::optional<double> numberIn(std::string_view Text, double Limit) {
  double v = 0;
  // The isfinite test is needed beside the range test: a NaN compares false with any limit and
  // would pass as a number in range. The limits themselves are accepted, so 180 is a longitude.
  if (!isStrToDouble(trim(Text), v) || !std::isfinite(v) || std::fabs(v) > Limit) return std::nullopt;
  return v;
}

std::optional<double> finiteNumber(std::string_view Text) {
  // With the largest double as limit the range test refuses no finite value, which leaves only the
  // checks for unreadable, infinite and NaN.
  return numberIn(Text, std::numeric_limits<double>::max());
}

// A KML colour (aabbggrr, an optional leading "#") as colour and opacity; false when it is none.
bool kmlColor(const std::string& Text, uint32_t& Color, double& Opacity) {
  std::string t = trim(Text);
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  // A text of another length returns before Color and Opacity are touched, so the caller's
  // defaults stay. WriteLine counts on this to keep colour 255 and opacity 0.5 when a style has no
  // colour.
  if (t.size() != 8) return false;
  // A negative opacity serves as the mark for "not converted": if it is still there after the
  // call, the text was no colour.
  Opacity = -1;
  KmlColorToColorOpacity(t, Color, Opacity);
  return Opacity >= 0;
}

// Opacities are fractions here and whole percents in the lines: 0.5 is written as 50.
std::string percent(double Opacity) { return std::to_string(SafeRound(Opacity * 100)); }

}  // namespace

// =============================================================================================
// Styles

TLWKmlStyles::TLWKmlStyles() {
  // The list frees its styles. FStyle, FDefining and a feature's Inline only point into it, so
  // they must not outlive a Clear.
  setOwnsObjects(true);
  // Ids are matched without regard to letter case: a reference to "#Road" finds the style "road".
  setCaseSensitive(false);
  setSorted(true);
}

TLWKmlStyle* TLWKmlStyles::Find(const std::string& Id) const {
  int index = -1;
  if (!TStringList::Find(Id, index)) return nullptr;
  // The cast holds because Style is what puts objects into this list, and it adds nothing but
  // TLWKmlStyle.
  return static_cast<TLWKmlStyle*>(Objects(index));
}

// Finds or creates, so a style defined again, as happens in the second pass, keeps its object and
// has its values set again. Pointers taken earlier in the pass stay valid. The new object belongs
// to the list once AddObject has it.
TLWKmlStyle* TLWKmlStyles::Style(const std::string& Id) {
  if (TLWKmlStyle* style = Find(Id)) return style;
  auto* style = new TLWKmlStyle();
  AddObject(Id, style);
  return style;
}

// =============================================================================================
// The reader's pieces

enum TLWMapKMLParser::TElem : uint8_t {
  // Stands for each tag that has no row in kElemNames; such tags are still pushed on the stack so
  // that Parent sees the real nesting. The numbers in kElemNames repeat the values of this
  // enumeration, so a member inserted in the middle shifts the ones after it and the table has to
  // follow.
  kElse,
  kPlacemark,
  kGroundOverlay,
  kStyle,
  kStyleMap,
  kPair,
  kKey,
  kStyleUrl,
  kIconStyle,
  kPolyStyle,
  kIcon,
  kHref,
  kColor,
  kWidth,
  kScale,
  kHeading,
  kPoint,
  kLineString,
  kLinearRing,
  kPolygon,
  kOuter,
  kInner,
  kMultiGeometry,
  kTrack,
  kCoord,
  kCoordinates,
  kName,
  kDescription,
  kExtendedData,
  kData,
  kValue,
  kSimpleData,
  kTimeStamp,
  kTimeSpan,
  kWhen,
  kBegin,
  kEnd,
  kLatLonBox,
  kNorth,
  kSouth,
  kEast,
  kWest,
  // Must stay last: it is the size of FInside, which is indexed by element.
  kElemCount
};

namespace {

// The names are views of string literals, which live as long as the program; elemIndex can
// therefore use them as keys without copying them.
struct TElemName {
  std::string_view Name;  // local name in lower case
  uint8_t Elem;
  TkmlType Type;          // the text the element holds
};

// Element local names the reader tells apart (TLWMapKMLParser::TElem order).
constexpr std::array<TElemName, 41> kElemNames{{
    {"placemark", 1, ktNone},     {"groundoverlay", 2, ktNone}, {"style", 3, ktStyle},
    {"stylemap", 4, ktStyleMap},  {"pair", 5, ktStyleMap},      {"key", 6, ktKey},
    {"styleurl", 7, ktStyleUrl},  {"iconstyle", 8, ktStyle},    {"polystyle", 9, ktPoly},
    {"icon", 10, ktIcon},         {"href", 11, ktHRefIcon},     {"color", 12, ktColor},
    {"width", 13, ktWidth},       {"scale", 14, ktScale},       {"heading", 15, ktHeading},
    {"point", 16, ktNone},        {"linestring", 17, ktNone},   {"linearring", 18, ktNone},
    {"polygon", 19, ktNone},      {"outerboundaryis", 20, ktNone}, {"innerboundaryis", 21, ktNone},
    {"multigeometry", 22, ktNone}, {"track", 23, ktNone},       {"coord", 24, ktCoord},
    {"coordinates", 25, ktCoord}, {"name", 26, ktName},         {"description", 27, ktDesc},
    {"extendeddata", 28, ktData}, {"data", 29, ktData},         {"value", 30, ktDataValue},
    {"simpledata", 31, ktDataValue}, {"timestamp", 32, ktTimeSpan}, {"timespan", 33, ktTimeSpan},
    {"when", 34, ktWhenTime},     {"begin", 35, ktBeginTime},   {"end", 36, ktEndTime},
    {"latlonbox", 37, ktNone},    {"north", 38, ktNorth},       {"south", 39, ktSouth},
    {"east", 40, ktEast},         {"west", 41, ktWest},
}};

const std::unordered_map<std::string_view, uint8_t>& elemIndex() {
  // Built once, at the first tag looked up, and then shared by the readers.
  static const auto index = [] {
    std::unordered_map<std::string_view, uint8_t> m;
    for (const TElemName& e : kElemNames) m.emplace(e.Name, e.Elem);
    return m;
  }();
  return index;
}

TkmlType typeOfElem(uint8_t Elem) {
  // Several elements share one text type (Style and IconStyle both give ktStyle), so the type
  // cannot be turned back into an element. kElse has no row and falls through to ktNone.
  for (const TElemName& e : kElemNames)
    if (e.Elem == Elem) return e.Type;
  return ktNone;
}

// The local name of a tag (without "/" and namespace prefix) in lower case.
std::string kmlLocalName(std::string_view Tag) {
  // An opening tag and its closing tag must give the same name: "/gx:Track" loses its slash, then
  // its prefix, then its capitals, and becomes "track" just as "gx:Track" does.
  if (!Tag.empty() && Tag[0] == '/') Tag.remove_prefix(1);
  const size_t colon = Tag.rfind(':');
  if (colon != std::string_view::npos) Tag.remove_prefix(colon + 1);
  return AsciiLowerCase(Tag);
}

}  // namespace

struct TKmlPoint {
  double Lat = 0, Lng = 0, Alt = 0;
  bool HasAlt = false;
  size_t Index = 0;  // rank of its tuple in a track (for the track's times)
};

// One geometry from its opening to its closing tag. In a track, positions and times arrive in
// separate elements and are matched only when the line is written. Points can be shorter than
// Tuples, because a refused position is counted but not stored.
struct TLWMapKMLParser::TGeometry {
  TKmlOverlay Kind = koNone;
  // A track has the kind koLine like any line; this flag is what sends its times and positions
  // down their own path.
  bool Track = false;
  std::vector<TKmlPoint> Points;              // the point, the line or the outer ring
  std::vector<std::vector<TKmlPoint>> Holes;  // inner rings
  std::vector<std::string> Times;             // a track's times in days ("" when unreadable)
  size_t Tuples = 0;                          // tuples of a track read so far
  int64_t Refused = 0;                        // tuples of its coordinates that are no position
  std::string FirstRefused;                   // the first of them
};

// Gathers a placemark or ground overlay until it ends, because name, style, times and geometries
// may come in any order and each line needs all of them.
struct TLWMapKMLParser::TFeature {
  bool GroundOverlay = false;
  std::string Name, Description;
  bool DescriptionOpen = false;     // the description's text is being read
  bool HasDescriptionWidth = false;
  std::string DescriptionColor, DescriptionWidth;
  // Pairs rather than a map: the order is kept, and a name that occurs twice keeps both values.
  std::vector<std::pair<std::string, std::string>> Data;  // extended data in document order
  bool DataOpen = false;            // the last Data/SimpleData is open
  std::string WhenTime, BeginTime, EndTime;  // days
  // Borrowed from FStyles, which owns it.
  TLWKmlStyle* Inline = nullptr;    // its own Style
  // Finished geometries only. EndGeometry moves Open in here once it has at least one position and
  // no refused one.
  std::vector<TGeometry> Geometries;
  std::optional<TGeometry> Open;    // the geometry being read
  bool Refused = false;             // a geometry of it was left out (and said)
  std::string FIconGroundOverlay;   // image of a ground overlay
  std::string North, South, East, West;
};

TLWMapKMLParser::TLWMapKMLParser()
    : FStyles(std::make_unique<TLWKmlStyles>()), FInside(kElemCount, 0) {
  setUseParam(true);
}

// Defined here and not in the header because FFeature is a unique_ptr to TFeature, which is an
// incomplete type until the definition above.
TLWMapKMLParser::~TLWMapKMLParser() = default;

// Empties what belongs to one reading. FBaseDirectory, FIgnoreRendu and FStylesReady are left
// alone, since they carry over from one pass to the next. With ClearStyles false the styles of the
// collecting pass stay for the writing pass.
void TLWMapKMLParser::Start(bool ClearStyles) {
  // This destroys the objects that FStyle, FDefining and the old feature's Inline point to; all of
  // them are dropped further down before anything reads them.
  if (ClearStyles) FStyles->Clear();
  FStyle = nullptr;
  FFeature.reset();
  FElements.clear();
  FInside.assign(kElemCount, 0);
  KOverlay = koNone;
  KType = ktNone;
  FDefStyle = false;
  FMultiGeometry = false;
  // A depth left over from a document cut inside a description would make doOnTag take the tags of
  // the next document for text.
  FDescriptionDepth = 0;
  // The count has to restart with each pass: the inline style numbered 3 in the first pass must be
  // number 3 again in the second to find its own values.
  FInlineStyles = 0;
  FFLagStyleMap.clear();
  FLastStyleUrl.clear();
  FStyleUrl.clear();
  FKey.clear();
  FDataName.clear();
  FMarkers.clear();
  FLabels.clear();
  FLines.clear();
  FPolygones.clear();
  FPolygonCount = 0;
  FBadTuples = 0;
  FKmlSeen = false;
  FMessages.clear();
  FDefining = nullptr;
}

void TLWMapKMLParser::Message(std::string Text) { AddLoadMessage(FMessages, std::move(Text)); }

// FInside holds counts, not flags, because elements of one kind can nest; it changes together with
// FElements and saves a search through the stack.
bool TLWMapKMLParser::Inside(TElem E) const { return FInside[E] > 0; }

// Meant for calls made while the current element is itself on the stack, as in OpenElement and
// doOnText. CloseElement runs after the element was popped, so there the parent is
// FElements.back() instead.
TLWMapKMLParser::TElem TLWMapKMLParser::Parent() const {
  return FElements.size() >= 2 ? FElements[FElements.size() - 2] : kElse;
}

// ---- Tags ------------------------------------------------------------------------------------

void TLWMapKMLParser::doOnTag() {
  const std::string& tag = NodeTag();
  // Comments, declarations and processing instructions have no closing tag and must not reach the
  // stack.
  if (tag.empty() || tag[0] == '!' || tag[0] == '?') return;
  const bool closing = tag[0] == '/';
  const std::string local = kmlLocalName(tag);

  // The inside of a description is markup of its text, kept as written.
  if (FDescriptionDepth > 0) {
    // Nested description tags are counted so that the inner closing tag does not end the outer
    // text: open, open, close, close gives depths 1, 2, 1, 0. At 0 the tag falls through to the
    // ordinary closing code below, which ends the element.
    if (local == "description") FDescriptionDepth += closing ? -1 : (NodeClose() ? 0 : 1);
    if (FDescriptionDepth > 0) {
      // The description of a document or folder is passed over in the same way, but no feature has
      // its DescriptionOpen set, so its markup is kept nowhere.
      if (FFeature != nullptr && FFeature->DescriptionOpen) {
        const std::string params = trim(FParams);
        std::string markup = "<" + tag;
        if (!params.empty()) markup.append(" ").append(params);
        // A self-closing tag gets its slash back unless the parameter text still ends in one; a
        // "br" without parameters is written as "<br/>".
        if (NodeClose() && (params.empty() || params.back() != '/')) markup += "/";
        FFeature->Description.append(markup).append(">");
      }
      return;
    }
  }

  const auto found = elemIndex().find(local);
  // All unknown tags share kElse, so the closing tag of one closes the nearest open kElse whatever
  // its name.
  const TElem e = found == elemIndex().end() ? kElse : static_cast<TElem>(found->second);
  // Document, folder and kml have no element value of their own and are therefore compared by
  // name. Convert uses the flag to tell a KML document without content from text in another
  // format.
  if (!closing && (e == kPlacemark || e == kGroundOverlay || e == kStyle || e == kStyleMap || local == "kml" ||
                   local == "document" || local == "folder"))
    FKmlSeen = true;
  if (closing) {
    // Closes the nearest open element of that kind, and what was left open inside it.
    const size_t n = FElements.size();
    // With Placemark, Point and coordinates open, a closing Placemark tag matches at k = 3 and
    // closes coordinates, Point and Placemark in that order, so the point is filed before its
    // feature is written. A closing tag without an opening one in reach changes nothing.
    for (size_t k = 1; k <= n && k <= kCloseSearch; ++k) {
      if (FElements[n - k] != e) continue;
      for (size_t j = 0; j < k; ++j) {
        const TElem top = FElements.back();
        // Popped and uncounted before CloseElement runs: the handlers rely on the top of the stack
        // being the parent by then.
        FElements.pop_back();
        --FInside[top];
        CloseElement(top);
      }
      break;
    }
  } else {
    // Pushed before OpenElement, whose Parent and Inside calls expect the new element on the
    // stack.
    FElements.push_back(e);
    ++FInside[e];
    OpenElement(e);
    // A self-closing tag gets no closing tag, so it is opened and closed in one go.
    if (NodeClose()) {
      FElements.pop_back();
      --FInside[e];
      CloseElement(e);
    }
  }
  KType = FElements.empty() ? ktNone : typeOfElem(FElements.back());
}

void TLWMapKMLParser::OpenElement(TElem E) {
  switch (E) {
    case kPlacemark:
    case kGroundOverlay:
      StartFeature(E == kGroundOverlay);
      break;
    case kStyle:
      StartStyle();
      break;
    case kStyleMap:
      // Holds the map's id while the StyleMap is open. An empty id switches off the handling of
      // its pairs, as there would be no name to file them under.
      FFLagStyleMap = trim(NodeParams().Values("id"));
      break;
    case kPair:
      // Each pair starts empty, so a pair without a key or a style does not inherit those of the
      // pair before.
      FKey.clear();
      FStyleUrl.clear();
      break;
    case kPoint: StartGeometry(koMarker); break;
    case kLineString: StartGeometry(koLine); break;
    case kLinearRing:
      if (Parent() == kInner) {
        // Several rings in one inner boundary (written so by some producers): a hole each.
        if (FFeature != nullptr && FFeature->Open && !FFeature->Open->Holes.empty() &&
            !FFeature->Open->Holes.back().empty())
          FFeature->Open->Holes.emplace_back();
      } else if (Parent() != kOuter) {
        // A ring outside any polygon boundary is drawn as a line.
        StartGeometry(koLine);
      }
      break;
    case kPolygon: StartGeometry(koPolygon); break;
    case kTrack:
      StartGeometry(koLine);
      // StartGeometry opens nothing without a feature or in a ground overlay, hence the test on
      // Open.
      if (FFeature != nullptr && FFeature->Open) FFeature->Open->Track = true;
      break;
    case kOuter:
      if (FFeature != nullptr && FFeature->Open && FFeature->Open->Kind == koPolygon) KOverlay = koPolygon;
      break;
    case kInner:
      if (FFeature != nullptr && FFeature->Open && FFeature->Open->Kind == koPolygon) {
        // The hole is added empty and ReadCoordinates fills the last one. A boundary that brings
        // no positions leaves an empty hole, which WritePolygon skips.
        FFeature->Open->Holes.emplace_back();
        KOverlay = koPolygonHole;
      }
      break;
    case kMultiGeometry:
      FMultiGeometry = true;
      break;
    case kCoordinates:
      // Counted for one coordinates element at a time; its closing adds the count to the geometry,
      // which sums it over the rings of a polygon.
      FBadTuples = 0;
      FFirstBadTuple.clear();
      break;
    case kDescription:
      // A self-closing description has no closing tag to bring the depth back to 0, so it must not
      // raise it.
      FDescriptionDepth = NodeClose() ? 0 : 1;
      // The blanks between the markup of a description are part of its text.
      FKeepBlanks = FDescriptionDepth > 0;
      // Only a description directly under the feature is its own. A second one replaces the first.
      if (FFeature != nullptr && (Parent() == kPlacemark || Parent() == kGroundOverlay)) {
        FFeature->DescriptionOpen = true;
        FFeature->Description.clear();
        FFeature->DescriptionColor = trim(NodeParams().Values("color"));
        FFeature->DescriptionWidth = trim(NodeParams().Values("width"));
        FFeature->HasDescriptionWidth = NodeParams().IndexOfName("width") >= 0;
      }
      break;
    case kData:
    case kSimpleData:
      FDataName = trim(NodeParams().Values("name"));
      if (FFeature != nullptr) {
        // A Data element counts only inside ExtendedData and with a name, since the name is what
        // its property is written under.
        FFeature->DataOpen = Inside(kExtendedData) && !FDataName.empty();
        // The pair is stored before its value is known: an entry that never gets a value stays as
        // a property with an empty one.
        if (FFeature->DataOpen) FFeature->Data.emplace_back(FDataName, std::string());
      }
      break;
    default:
      break;
  }
}

void TLWMapKMLParser::CloseElement(TElem E) {
  switch (E) {
    case kPlacemark:
    case kGroundOverlay:
      // The feature can be gone already. When a placemark holds another, the opening of the inner
      // one ends the outer, and the outer's closing tag then finds nothing to end, or a feature of
      // the other kind.
      if (FFeature != nullptr && FFeature->GroundOverlay == (E == kGroundOverlay)) EndFeature();
      break;
    case kStyle:
      // From here on colours, widths and icons have no style to go to and are ignored.
      FDefining = nullptr;
      FDefStyle = false;
      break;
    case kStyleMap:
      FFLagStyleMap.clear();
      break;
    case kPair:
      EndPair();
      break;
    case kPoint:
    case kLineString:
    case kPolygon:
    case kTrack:
      EndGeometry();
      break;
    case kLinearRing: {
      // A ring of a polygon ends with its boundary; a ring of its own is a line.
      const TElem parent = FElements.empty() ? kElse : FElements.back();
      if (parent != kOuter && parent != kInner) EndGeometry();
      break;
    }
    case kInner:
      // Positions that follow the inner boundary belong to the outer ring again.
      if (KOverlay == koPolygonHole) KOverlay = koPolygon;
      break;
    case kCoordinates:
      // The geometry is left out whole when it ends (see EndGeometry).
      if (FBadTuples > 0 && FFeature != nullptr && FFeature->Open) {
        TGeometry& g = *FFeature->Open;
        // Of several rings with bad tuples, the first one's example is kept for the message.
        if (g.Refused == 0) g.FirstRefused = FFirstBadTuple;
        g.Refused += FBadTuples;
      }
      FBadTuples = 0;
      break;
    case kDescription:
      FDescriptionDepth = 0;
      FKeepBlanks = false;
      if (FFeature != nullptr && FFeature->DescriptionOpen) {
        FFeature->DescriptionOpen = false;
        FFeature->Description = trim(FFeature->Description);
      }
      break;
    case kData:
    case kSimpleData:
      if (FFeature != nullptr) FFeature->DataOpen = false;
      break;
    default:
      break;
  }
}

// ---- Texts -----------------------------------------------------------------------------------

void TLWMapKMLParser::doOnText() {
  if (FElements.empty() || NodeIsComment()) return;
  const std::string text = NodeText();
  if (FDescriptionDepth > 0) {
    if (FFeature != nullptr && FFeature->DescriptionOpen) FFeature->Description.append(text);
    return;
  }
  const TElem top = FElements.back();
  switch (top) {
    case kName:
      // Names of documents, folders and other elements are left aside: only a direct child of the
      // feature names it.
      if (FFeature != nullptr && (Parent() == kPlacemark || Parent() == kGroundOverlay)) FFeature->Name = text;
      break;
    case kStyleUrl: {
      const std::string ref = trim(text);
      const size_t hash = ref.find('#');
      // "#id" names a style of this document; "file#id" one of another document, known only by id.
      const std::string id = hash == std::string::npos ? ref : ref.substr(hash + 1);
      // Inside a style map the reference is kept as an id for EndPair; under a feature it is
      // looked up at once.
      FLastStyleUrl = id;
      if (Parent() == kPair && !FFLagStyleMap.empty()) {
        FStyleUrl = id;
      } else if (FFeature != nullptr && (Parent() == kPlacemark || Parent() == kGroundOverlay)) {
        // An immediate lookup is enough because the writing pass begins with the styles of the
        // whole document. In the collecting pass it may find nothing, which does no harm as no
        // line is written. An unknown id leaves the feature without a shared style.
        FStyle = FStyles->Find(id);
      }
      break;
    }
    case kKey:
      if (Parent() == kPair) FKey = trim(text);
      break;
    case kHref:
      // Links carry an href too; only the one of an Icon names an image.
      if (!Inside(kIcon)) break;
      if (FDefining != nullptr && Inside(kIconStyle)) {
        FDefining->setIcon(trim(text));
      } else if (FFeature != nullptr && FFeature->GroundOverlay && !Inside(kStyle)) {
        FFeature->FIconGroundOverlay = trim(text);
      }
      break;
    case kColor:
      if (FDefining != nullptr) {
        // The colour of a PolyStyle is the fill, kept apart from the one colour used for lines and
        // icons.
        if (Inside(kPolyStyle)) FDefining->setFColor(trim(text));
        else FDefining->setColor(trim(text));
      }
      break;
    case kWidth:
      if (FDefining != nullptr) FDefining->setWidth(trim(text));
      break;
    case kScale:
      // The icon's scale; a LabelStyle's scale is its text's (0 hides the label, not the icon).
      if (FDefining != nullptr && Inside(kIconStyle)) FDefining->setScale(trim(text));
      break;
    case kHeading:
      if (FDefining != nullptr) FDefining->setHeading(trim(text));
      break;
    case kCoordinates:
      ReadCoordinates(text);
      break;
    case kCoord:
      ReadTrackCoord(text);
      break;
    case kWhen:
    case kBegin:
    case kEnd: {
      // The collecting pass writes nothing, so it need not convert times.
      if (FFeature == nullptr || FIgnoreRendu) break;
      const bool track = top == kWhen && Inside(kTrack) && FFeature->Open && FFeature->Open->Track;
      if (!track && !Inside(kTimeStamp) && !Inside(kTimeSpan)) break;
      std::string days;
      const bool ok = ReadTime(text, days);
      // An unreadable time is pushed as an empty text and not skipped: times and positions of a
      // track are matched by rank, and a missing entry would give every later position the time of
      // its neighbour.
      if (track) FFeature->Open->Times.push_back(days);
      else if (ok) (top == kWhen ? FFeature->WhenTime : top == kBegin ? FFeature->BeginTime : FFeature->EndTime) = days;
      break;
    }
    case kNorth:
    case kSouth:
    case kEast:
    case kWest:
      if (FFeature != nullptr && FFeature->GroundOverlay && Inside(kLatLonBox)) {
        (top == kNorth ? FFeature->North : top == kSouth ? FFeature->South : top == kEast ? FFeature->East
                                                                                         : FFeature->West) = trim(text);
      }
      break;
    case kValue:
    case kSimpleData:
      // SimpleData holds its text directly, while Data wraps it in a Value. Both go to the pair
      // that OpenElement added last.
      if (FFeature != nullptr && FFeature->DataOpen && (top == kSimpleData || Parent() == kData))
        FFeature->Data.back().second = text;
      break;
    default:
      break;
  }
}

// ---- Styles ----------------------------------------------------------------------------------

void TLWMapKMLParser::StartStyle() {
  std::string id = trim(NodeParams().Values("id"));
  const bool ofFeature = FFeature != nullptr && (Parent() == kPlacemark || Parent() == kGroundOverlay);
  // The generated ids below start with a control character that XML 1.0 does not allow in a
  // document, so no id written in a file can meet one of them.
  const bool ofPair = Parent() == kPair && !FFLagStyleMap.empty();
  // A style without id belongs to its feature or style-map pair alone: it gets an id of its own
  // (the same in both passes, as it counts the inline styles in document order).
  if (id.empty() && (ofFeature || ofPair)) id = "\x01inline" + std::to_string(++FInlineStyles);
  // An unnamed style that belongs to no feature or pair can be referred to by nothing. With
  // FDefining null its values are ignored.
  if (id.empty()) {
    FDefining = nullptr;
    return;
  }
  FDefining = FStyles->Style(id);
  FDefStyle = true;
  if (ofFeature) FFeature->Inline = FDefining;
  // The pair refers to the style written inside it by id, just as it would to one named by a
  // styleUrl, so EndPair needs no second case.
  if (ofPair) FStyleUrl = id;
}

void TLWMapKMLParser::EndPair() {
  if (!FFLagStyleMap.empty() && !FStyleUrl.empty()) {
    // Style maps live in the same list as plain styles; what makes an entry a map is that it names
    // a normal or a hover style.
    TLWKmlStyle* map = FStyles->Style(FFLagStyleMap);
    // Any key but "normal", a missing one included, sets the hover style.
    if (FKey == "normal") map->FNormalStyle = FStyleUrl;
    else map->FHoverStyle = FStyleUrl;
  }
  FKey.clear();
  FStyleUrl.clear();
}

// The value is chosen key by key: a feature whose own Style gives only a colour still takes its
// width from the shared style. An empty text means that neither has it.
std::string TLWMapKMLParser::StyleValue(char Key) const {
  const std::string key(1, Key);
  if (FFeature != nullptr && FFeature->Inline != nullptr) {
    std::string v = FFeature->Inline->Values(key);
    if (!v.empty()) return v;
  }
  const TLWKmlStyle* shared = StyleInForce();
  return shared != nullptr ? shared->Values(key) : std::string();
}

// True as soon as a style exists, even one without a single value. The writers then use the style
// branch and its defaults.
bool TLWMapKMLParser::HasStyle() const {
  return (FFeature != nullptr && FFeature->Inline != nullptr) || StyleInForce() != nullptr;
}

TLWKmlStyle* TLWMapKMLParser::StyleInForce() const {
  if (FStyle == nullptr) return nullptr;
  // One step only: the normal style is looked up and taken as it is, even if it names another.
  // When it is not in the list the result is null, not the map itself.
  if (!FStyle->FNormalStyle.empty()) return FStyles->Find(FStyle->FNormalStyle);
  return FStyle;
}

// Only a shared style map can give a hover style; a feature's own Style is not asked.
TLWKmlStyle* TLWMapKMLParser::HoverStyle() const {
  if (FStyle == nullptr || FStyle->FHoverStyle.empty()) return nullptr;
  return FStyles->Find(FStyle->FHoverStyle);
}

std::string TLWMapKMLParser::ResolveIcon(const std::string& Icon) {
  const std::string icon = trim(Icon);
  if (icon.empty() || isUrl(icon)) return icon;
  // Absolute means a leading slash or backslash, a "file:" prefix in any letter case, or a drive
  // letter such as "C:". The first character exists, as an empty icon has returned above.
  const bool absolute = icon[0] == '/' || icon[0] == '\\' || SameText(icon.substr(0, 5), "file:") ||
                        (icon.size() > 1 && icon[1] == ':');
  if (isUrl(FBaseDirectory)) {
    // A downloaded document never names a file of this computer.
    if (absolute) {
      Message("the local icon \"" + shortened(icon) + "\" of a downloaded document is left out");
      return {};
    }
    // Joined without adding a separator: a web base is expected to end in "/", which addressBase
    // sees to.
    return FBaseDirectory + icon;
  }
  if (absolute) return SameText(icon.substr(0, 7), "file://") ? icon.substr(7) : icon;
  if (FBaseDirectory.empty()) return icon;
  std::string base = FBaseDirectory;
  if (base.back() != '/' && base.back() != '\\') base += '/';
  return base + icon;
}

// ---- Geometries ------------------------------------------------------------------------------

void TLWMapKMLParser::StartGeometry(TKmlOverlay Kind) {
  // A ground overlay is placed by its box, so geometries inside one are ignored.
  if (FFeature == nullptr || FFeature->GroundOverlay) return;
  if (FFeature->Open) EndGeometry();  // a geometry left open inside another ends here
  FFeature->Open.emplace();
  FFeature->Open->Kind = Kind;
  KOverlay = Kind;
}

void TLWMapKMLParser::EndGeometry() {
  // Several callers may end the same geometry: its closing tag, the start of the next one and the
  // end of the feature. The later calls find Open empty and do nothing.
  if (FFeature == nullptr || !FFeature->Open) return;
  TGeometry& g = *FFeature->Open;
  if (g.Refused > 0) {
    // A line or ring without one of its positions is another shape than the document's (a
    // polygon without a corner covers another area, without a hole it covers the hole): the
    // geometry is left out whole, a polygon with its every ring.
    const char* what = g.Kind == koMarker ? "a point" : g.Kind == koLine ? "a line" : "a polygon (with its holes)";
    Message(std::string(what) + " with " + std::to_string(g.Refused) +
            " coordinate tuple(s) that are no position on the globe is left out (\"" + g.FirstRefused + "\")" +
            (FFeature->Name.empty() ? std::string() : " (\"" + shortened(FFeature->Name) + "\")"));
    // Keeps EndFeature from adding that the placemark has no position, when the reason was given
    // here.
    FFeature->Refused = true;
  } else if (!g.Points.empty()) {
    FFeature->Geometries.push_back(std::move(g));
  }
  FFeature->Open.reset();
  KOverlay = koNone;
}

bool TLWMapKMLParser::AddTuple(const std::vector<std::string_view>& Values, std::vector<TKmlPoint>& To,
                               size_t Index) {
  std::optional<double> lng, lat;
  if (Values.size() >= 2) {
    // KML writes longitude first: "2.35,48.85,35" gives longitude 2.35, latitude 48.85 and
    // altitude 35, while "200,10" is refused for its longitude.
    lng = numberIn(Values[0], 180);
    lat = numberIn(Values[1], 90);
  }
  if (!lng || !lat) {
    // All bad tuples are counted, but only the first is spelled out, its values joined again by
    // commas.
    if (FBadTuples++ == 0) {
      std::string t;
      for (std::string_view v : Values) t.append(t.empty() ? "" : ",").append(v);
      FFirstBadTuple = shortened(t);
    }
    return false;
  }
  TKmlPoint p;
  p.Lat = *lat;
  p.Lng = *lng;
  p.Index = Index;
  if (Values.size() >= 3) {
    // An unreadable altitude costs the altitude only; the position is kept. Values after the third
    // are ignored.
    if (const auto alt = finiteNumber(Values[2])) {
      p.Alt = *alt;
      p.HasAlt = true;
    }
  }
  To.push_back(p);
  return true;
}

void TLWMapKMLParser::ReadCoordinates(const std::string& Text) {
  if (FFeature == nullptr || !FFeature->Open || FIgnoreRendu) return;
  TGeometry& g = *FFeature->Open;
  // Holes does not grow while this text is read, so the reference to its last ring stays valid
  // throughout.
  std::vector<TKmlPoint>& to = (g.Kind == koPolygon && KOverlay == koPolygonHole && !g.Holes.empty())
                                   ? g.Holes.back()
                                   : g.Points;
  // Tuples are separated by white space, their values by commas (white space around a comma
  // belongs to the comma).
  std::vector<std::string_view> values;
  const std::string_view s(Text);
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    while (i < n && IsLineBlank(s[i])) ++i;
    if (i >= n) break;
    values.clear();
    // Gathers the values of one tuple. "1,2 , 3 4,5" gives 1, 2 and 3, because the blank before
    // the comma is looked past; after 3 the next character that is not blank is no comma, so the
    // tuple ends and 4 and 5 form the next one.
    for (;;) {
      const size_t start = i;
      while (i < n && !IsLineBlank(s[i]) && s[i] != ',') ++i;
      values.push_back(s.substr(start, i - start));
      // Looks ahead without moving i, since whether the blanks end the tuple depends on what
      // follows them.
      size_t j = i;
      while (j < n && IsLineBlank(s[j])) ++j;
      if (j < n && s[j] == ',') {
        i = j + 1;
        while (i < n && IsLineBlank(s[i])) ++i;
        continue;
      }
      i = j;
      break;
    }
    // The rank is 0 here because only tracks match positions with times.
    AddTuple(values, to, 0);
  }
}

void TLWMapKMLParser::ReadTrackCoord(const std::string& Text) {
  if (FFeature == nullptr || !FFeature->Open || !FFeature->Open->Track || FIgnoreRendu) return;
  TGeometry& g = *FFeature->Open;
  std::vector<std::string_view> values;
  const std::string_view s(Text);
  size_t i = 0;
  // In a track the values of a position are separated by blanks instead of commas. Reading stops
  // after four of them, and AddTuple uses the first three.
  while (i < s.size() && values.size() < 4) {
    while (i < s.size() && IsLineBlank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !IsLineBlank(s[i])) ++i;
    if (i > start) values.push_back(s.substr(start, i - start));
  }
  // Cleared before the call so that FFirstBadTuple is this position's text, and again afterwards
  // so that the count is not charged to a geometry: a track loses only the bad position, unlike a
  // line.
  FBadTuples = 0;
  if (!AddTuple(values, g.Points, g.Tuples))
    Message("a track position that is no position on the globe is left out (\"" + FFirstBadTuple + "\")");
  FBadTuples = 0;
  // Counts refused positions as well. If the second of three is refused, the stored points have
  // the ranks 0 and 2 and still take the first and the third time.
  ++g.Tuples;
}

bool TLWMapKMLParser::ReadTime(const std::string& Text, std::string& Days) {
  // "2009" becomes "2009-01-01" and "2009-07" becomes "2009-07-01" before the check. Longer texts
  // go on unchanged.
  std::string t = trim(Text);
  // A year, or a year and month, stands for its first day.
  if (t.size() == 4) t += "-01-01";
  else if (t.size() == 7 && t[4] == '-') t += "-01";
  // The length is tested first, which keeps the indexes up to 8 within the text.
  const bool dateLike = t.size() >= 10 && t[4] == '-' && t[7] == '-' &&
                        std::isdigit(static_cast<unsigned char>(t[0])) != 0 &&
                        std::isdigit(static_cast<unsigned char>(t[5])) != 0 &&
                        std::isdigit(static_cast<unsigned char>(t[8])) != 0;
  try {
    // Thrown with the converter's own exception type so that both kinds of failure share the
    // handler below.
    if (!dateLike) throw EConvertError("not a date");
    Days = DoubleToStr(ISO8601StrToDateTime(t));
    return true;
  } catch (const EConvertError&) {
    Message("the time \"" + shortened(Text) + "\" is not a date and time: left out");
    Days.clear();
    return false;
  }
}

// ---- Features --------------------------------------------------------------------------------

void TLWMapKMLParser::StartFeature(bool GroundOverlay) {
  if (FFeature != nullptr) EndFeature();  // a feature left open ends where the next begins
  FFeature = std::make_unique<TFeature>();
  FFeature->GroundOverlay = GroundOverlay;
  FStyle = nullptr;  // nothing carries over from the feature before
  FMultiGeometry = false;
  // StartGeometry sets the kind later for a placemark; a ground overlay has its kind from the
  // start.
  KOverlay = GroundOverlay ? koGroundOverlay : koNone;
}

std::string TLWMapKMLParser::PropertiesField(bool PointFeature) const {
  // A copy, as pairs made from the description may be added and the feature has to stay as it is
  // for its other geometries.
  std::vector<std::pair<std::string, std::string>> items = FFeature->Data;
  // For a point, a description of one line is left as plain text. That keeps the properties empty,
  // which WriteMarker requires before it draws an ellipse.
  if (items.empty() && !FFeature->Description.empty()) {
    // Without extended data, the description's lines are taken pairwise as name and value.
    std::vector<std::string> lines;
    const std::string& d = FFeature->Description;
    for (size_t pos = 0; pos <= d.size();) {
      size_t end = d.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = d.size();
      std::string line = trim(std::string_view(d).substr(pos, end - pos));
      // Blank lines are dropped before the pairing, so they do not shift names and values against
      // each other. "Height", "120" and "Owner" give Height with 120 and Owner with an empty
      // value.
      if (!line.empty()) lines.push_back(std::move(line));
      // CR LF is one line end. At the end of the text this step puts pos past the size, which ends
      // the loop.
      pos = end + ((end + 1 < d.size() && d[end] == '\r' && d[end + 1] == '\n') ? 2 : 1);
    }
    if (!(PointFeature && lines.size() == 1))
      for (size_t k = 0; k < lines.size(); k += 2)
        items.emplace_back(lines[k], k + 1 < lines.size() ? lines[k + 1] : std::string());
  }
  if (items.empty()) return {};
  std::string text;
  for (const auto& [name, value] : items) {
    if (!text.empty()) text.append(kKmlLineEnd);
    // Names and values are escaped first because ":" and CR LF separate them in the joined text.
    // The whole is then encoded once more by field, as it becomes the value of a single field.
    text.append(EncodeCar(kPropertyKeyChars, name)).append(":").append(EncodeCar(kPropertyValueChars, value));
  }
  return "prop=" + field(text) + ";";
}

// Needs an open feature. Lines are written only in the second pass; the reset at the end happens
// in both.
void TLWMapKMLParser::EndFeature() {
  // A geometry whose closing tag is missing still counts with the positions it has.
  if (FFeature->Open) EndGeometry();
  if (!FIgnoreRendu) {
    if (FFeature->GroundOverlay) {
      WriteGroundOverlay(PropertiesField(true));
    } else if (FFeature->Geometries.empty()) {
      if (!FFeature->Refused)
        Message("a placemark without a position is left out" +
              (FFeature->Name.empty() ? std::string() : " (\"" + shortened(FFeature->Name) + "\")"));
    } else {
      // Each geometry becomes a line of its own, and all of them repeat the feature's name,
      // properties and style.
      for (const TGeometry& g : FFeature->Geometries) {
        switch (g.Kind) {
          case koMarker: WriteMarker(g, PropertiesField(true)); break;
          case koLine: WriteLine(g, PropertiesField(false)); break;
          case koPolygon: WritePolygon(g, PropertiesField(false)); break;
          default: break;
        }
      }
    }
  }
  FFeature.reset();
  FStyle = nullptr;
  FMultiGeometry = false;
  KOverlay = koNone;
}

std::string TLWMapKMLParser::TimeField() const {
  // One time only: the moment if there is one, else the begin, else the end.
  const std::string& t = !FFeature->WhenTime.empty()    ? FFeature->WhenTime
                         : !FFeature->BeginTime.empty() ? FFeature->BeginTime
                                                        : FFeature->EndTime;
  return t.empty() ? std::string() : "time=" + t + ";";
}

// Ends without ";" and so has to be the last part of a line. The trim removes the joining blank
// when name or description is empty.
std::string TLWMapKMLParser::TitleTail() const {
  const TFeature& f = *FFeature;
  std::string r;
  if (!f.Description.empty()) r.append("desc=").append(field(f.Description)).append(";");
  r.append("name=").append(field(f.Name)).append(";title=").append(field(trim(f.Name + " " + f.Description)));
  return r;
}

void TLWMapKMLParser::WriteMarker(const TGeometry& G, const std::string& Properties) {
  const TFeature& f = *FFeature;
  // There is at least one point, since EndGeometry files no geometry without one. Further
  // positions of a point are not used.
  const TKmlPoint& p = G.Points.front();
  const std::string icon = HasStyle() ? ResolveIcon(StyleValue('i')) : std::string();
  uint32_t descColor = 0;
  double descOpacity = 1;
  const bool hasDescColor = kmlColor(f.DescriptionColor, descColor, descOpacity);
  const std::optional<double> descWidth = f.HasDescriptionWidth ? finiteNumber(f.DescriptionWidth) : std::nullopt;

  // A named feature without icon or properties whose description gives a width is an ellipse.
  if (icon.empty() && !f.Name.empty() && Properties.empty() && descWidth) {
    // Width and height get the same number, so the ellipse is a circle. It goes to FLabels and
    // from there to the "[labels]" section, not among the markers.
    const std::string w = std::to_string(SafeRound(*descWidth));
    FLabels.append("lng=").append(DoubleToStr(p.Lng)).append(";lat=").append(DoubleToStr(p.Lat)).append(";");
    if (hasDescColor)
      FLabels.append("color=").append(std::to_string(descColor)).append(";fillopacity=").append(percent(descOpacity)).append(";");
    FLabels.append("name=").append(field(f.Name)).append(";title=").append(field(trim(f.Name + " " + f.Description)));
    FLabels.append(";zindex=10;unit=meter;visible=true;w=").append(w).append(";h=").append(w);
    FLabels.append(";shape=poiEllipse;desc=").append(field(f.Description)).append(";").append(Properties).append(kKmlLineEnd);
    return;
  }

  std::string& m = FMarkers;
  m.append("zindex=10;drag=false;lng=").append(DoubleToStr(p.Lng)).append(";visible=true;lat=").append(DoubleToStr(p.Lat));
  // Properties is either empty or already ends in ";", so the next field can follow directly.
  m.append(";clickable=true;").append(Properties);
  if (p.HasAlt) m.append("alt=").append(DoubleToStr(p.Alt)).append(";");
  if (HasStyle()) {
    if (!icon.empty()) m.append("icon=").append(field(icon)).append(";");
    uint32_t color = 0;
    double opacity = 1;
    // A field is written only when its value could be read; a style without a colour leaves the
    // field out.
    if (kmlColor(StyleValue('c'), color, opacity))
      m.append("color=").append(std::to_string(color)).append(";opacity=").append(percent(opacity)).append(";");
    if (const auto scale = finiteNumber(StyleValue('s'))) m.append("scale=").append(DoubleToStr(*scale)).append(";");
    // The limit keeps the rounded angle within the range of an integer.
    if (const auto heading = numberIn(StyleValue('h'), 1e9))
      m.append("ang=").append(std::to_string(SafeRound(*heading))).append(";");
  } else if (descWidth) {
    // The width and colour given on the description are used only for a point that has no style at
    // all.
    if (hasDescColor)
      m.append("color=").append(std::to_string(descColor)).append(";opacity=").append(percent(descOpacity)).append(";");
    m.append("si=1;w=").append(std::to_string(SafeRound(*descWidth))).append(";");
  }
  m.append(TimeField()).append(TitleTail()).append(kKmlLineEnd);
}

void TLWMapKMLParser::WriteGroundOverlay(const std::string& Properties) {
  const TFeature& f = *FFeature;
  const auto north = numberIn(f.North, 90), south = numberIn(f.South, 90);
  const auto east = numberIn(f.East, 180), west = numberIn(f.West, 180);
  // All four sides are needed; a missing one is an empty text and fails like an unreadable one.
  if (!north || !south || !east || !west) {
    Message("a ground overlay without a box on the globe is left out" +
            (f.Name.empty() ? std::string() : " (\"" + shortened(f.Name) + "\")"));
    return;
  }
  const std::string image = ResolveIcon(f.FIconGroundOverlay);
  if (image.empty()) {
    Message("a ground overlay without an image is left out" +
            (f.Name.empty() ? std::string() : " (\"" + shortened(f.Name) + "\")"));
    return;
  }
  std::string& m = FMarkers;
  // The marker stands at the middle of the box: north 50 and south 40 give latitude 45. The four
  // sides follow as fields of their own.
  m.append("zindex=10;drag=false;lng=").append(DoubleToStr((*east + *west) / 2));
  m.append(";visible=true;lat=").append(DoubleToStr((*north + *south) / 2)).append(";clickable=true;").append(Properties);
  m.append("icon=").append(field(image)).append(";fit=true;no=").append(DoubleToStr(*north));
  m.append(";so=").append(DoubleToStr(*south)).append(";ea=").append(DoubleToStr(*east));
  m.append(";we=").append(DoubleToStr(*west)).append(";");
  m.append(TimeField()).append(TitleTail()).append(kKmlLineEnd);
}

namespace {

// "lat,lng,lat,lng..." of the points, and the per-point altitudes when one of them has one.
void appendPoints(std::string& Out, const std::vector<TKmlPoint>& Points) {
  // Leaves no ";" at its end; callers begin their next field with one.
  Out.append("latlng=");
  bool first = true;
  bool alt = false;
  for (const TKmlPoint& p : Points) {
    if (!first) Out.push_back(',');
    first = false;
    Out.append(DoubleToStr(p.Lat)).append(",").append(DoubleToStr(p.Lng));
    alt = alt || p.HasAlt;
  }
  if (!alt) return;
  Out.append(";alt=");
  first = true;
  for (const TKmlPoint& p : Points) {
    if (!first) Out.push_back(',');
    first = false;
    // A point without altitude writes nothing between its commas, so the list keeps one place per
    // point: altitudes 10, none and 12 give "10,,12".
    if (p.HasAlt) Out.append(DoubleToStr(p.Alt));
  }
}

}  // namespace

void TLWMapKMLParser::WriteLine(const TGeometry& G, const std::string& Properties) {
  const TFeature& f = *FFeature;
  std::string& l = FLines;
  l.append(Properties).append("drag=false;visible=true;");
  appendPoints(l, G.Points);
  if (G.Track && !G.Times.empty()) {
    l.append(";time=");
    for (size_t k = 0; k < G.Points.size(); ++k) {
      if (k > 0) l.push_back('^');
      // The rank among the tuples read, not the place in Points, picks the time. A position
      // without a time leaves its place between the "^" empty.
      const size_t index = G.Points[k].Index;
      if (index < G.Times.size()) l.append(G.Times[index]);
    }
  } else if (!f.BeginTime.empty() || !f.WhenTime.empty()) {
    // The begin for the first point, 0 for the inner ones and the end for the last.
    const std::string& begin = f.BeginTime.empty() ? f.WhenTime : f.BeginTime;
    // Four points with begin 100 and end 200 give "100^0^0^200"; without an end the last entry is
    // 0 as well. A line of one point gets the begin alone.
    const std::string end = f.EndTime.empty() ? std::string("0") : f.EndTime;
    l.append(";time=").append(begin);
    for (size_t k = 1; k < G.Points.size(); ++k) l.append("^").append(k + 1 == G.Points.size() ? end : "0");
  }
  if (!f.Name.empty()) l.append(";name=").append(field(f.Name));
  if (!f.Description.empty()) l.append(";desc=").append(field(f.Description));
  if (HasStyle()) {
    const auto width = numberIn(StyleValue('w'), 1e6);
    uint32_t color = 255, hover = 0;
    double opacity = 0.5, hoverOpacity = 0;
    kmlColor(StyleValue('c'), color, opacity);
    hover = color;
    // Starts from the line's own colour and is replaced only by a hover style. The hover opacity
    // is read because kmlColor returns it, but it is not written.
    if (const TLWKmlStyle* h = HoverStyle()) kmlColor(h->getColor(), hover, hoverOpacity);
    // A width below 0.5, which would round to nothing, counts as 1, as does a missing or
    // unreadable one.
    l.append(";weight=").append(std::to_string(width && *width >= 0.5 ? SafeRound(*width) : 1));
    l.append(";color=").append(std::to_string(color)).append(";hcolor=").append(std::to_string(hover));
    l.append(";opacity=").append(percent(opacity));
  }
  l.append(kKmlLineEnd);
}

void TLWMapKMLParser::WritePolygon(const TGeometry& G, const std::string& Properties) {
  const TFeature& f = *FFeature;
  // Written without its alpha byte, as the record reads a decimal colour as a 32-bit integer
  // (and makes it opaque).
  const uint32_t byDefault = _SHAPE_COLOR_DEFAULT.load() & 0xFFFFFFu;
  uint32_t color = byDefault, fill = byDefault, hover = 0;
  double opacity = 0.5, fillOpacity = 0.5, unused = 0;
  int64_t width = 1;
  if (HasStyle()) {
    kmlColor(StyleValue('c'), color, opacity);
    kmlColor(StyleValue('f'), fill, fillOpacity);
    if (const auto w = numberIn(StyleValue('w'), 1e6); w && *w >= 0.5) width = SafeRound(*w);
    // The hover colour is looked for in steps: the fill of the hover style, then its line colour,
    // then this polygon's own fill.
    hover = fill;
    if (const TLWKmlStyle* h = HoverStyle()) {
      if (!kmlColor(h->getFColor(), hover, unused)) kmlColor(h->getColor(), hover, unused);
    }
  }
  // A polygon with holes is drawn in one colour: outline and hover take the fill's, whatever the
  // style said for them.
  if (!G.Holes.empty()) color = hover = fill;
  // Without a style the hover colour is none: 0, written so that the record does not read it as
  // opaque black.
#if LW_VCL
  const std::string hoverText = std::to_string(hover);
#else
  const std::string hoverText = hover == 0 && !HasStyle() ? std::string("#00000000") : std::to_string(hover);
#endif
  // Shared by the outer ring and its holes, which must look alike.
  const auto style = [&] {
    return ";weight=" + std::to_string(width) + ";color=" + std::to_string(color) + ";hcolor=" + hoverText +
           ";opacity=" + percent(opacity) + ";fillcolor=" + std::to_string(fill) +
           ";fillopacity=" + percent(fillOpacity);
  };
  std::string& p = FPolygones;
  p.append(Properties).append(";drag=false;visible=true;");
  appendPoints(p, G.Points);
  if (!f.Name.empty()) p.append(";name=").append(field(f.Name));
  if (!f.Description.empty()) p.append(";desc=").append(field(f.Description));
  p.append(style()).append(kKmlLineEnd);
  const int64_t outer = FPolygonCount++;
  // Each inner ring: a polygon of its own, linked to its outer polygon by its line number.
  for (const std::vector<TKmlPoint>& hole : G.Holes) {
    if (hole.empty()) continue;
    // A hole carries no name, description or properties; those stand on the line of its outer
    // ring.
    p.append("drag=false;visible=true;");
    appendPoints(p, hole);
    p.append(style()).append(";hole=").append(std::to_string(outer)).append(kKmlLineEnd);
    ++FPolygonCount;
  }
}

// ---- Passes ----------------------------------------------------------------------------------

std::string TLWMapKMLParser::Convert(const std::function<bool()>& Scan) {
  bool complete = false;
  try {
    complete = Scan();
  } catch (const ElwtXMLError& e) {
    // Complete stays false, but the features finished before the error are kept and written out
    // below.
    Message(std::string("the document could not be read to its end: ") + e.what());
  }
  if (!complete && !LastError().empty()) Message("the document is not complete: " + LastError());
  if (FFeature != nullptr) {
    // What a document left open at its end may be cut anywhere: it is not written.
    if (!FIgnoreRendu) Message("the feature left open at the end of the document is left out");
    FFeature.reset();
  }
  FElements.clear();
  if (FIgnoreRendu) {
    // Tells the next Start to keep the styles just collected.
    FStylesReady = true;
    return {};
  }
  // The styles serve one writing pass. Another one without a collecting pass before it begins with
  // an empty list.
  FStylesReady = false;
  // Text in which no KML element was met (another format, bytes that are no XML) holds no map
  // data of this format; without a word it would read as a document holding nothing.
  if (!FKmlSeen && complete) Message("the document holds no KML (no kml, Document or Placemark element)");
  // A document from which nothing at all could be taken says first that nothing could.
  const bool nothing = FMarkers.empty() && FLines.empty() && FPolygones.empty() && FLabels.empty();
  if (nothing && FKmlSeen && complete && !FMessages.empty()) FMessages.front().insert(0, "nothing could be taken from it: ");
  // Empty sections are left out with their headers; a document without any feature to write gives
  // an empty text.
  std::string result;
  if (!FMarkers.empty()) result.append("[markers]").append(kKmlLineEnd).append(FMarkers).append(kKmlLineEnd);
  if (!FLines.empty()) result.append(kKmlLineEnd).append("[polylines]").append(kKmlLineEnd).append(FLines);
  if (!FPolygones.empty()) result.append(kKmlLineEnd).append("[polygones]").append(kKmlLineEnd).append(FPolygones);
  if (!FLabels.empty()) result.append(kKmlLineEnd).append("[labels]").append(kKmlLineEnd).append(FLabels);
  return result;
}

std::string TLWMapKMLParser::StrToLWMap(std::string_view KmlValue) {
  // The styles are cleared for a collecting pass, and for a writing pass that had no collecting
  // pass before it.
  Start(FIgnoreRendu || !FStylesReady);
  if (KmlValue.empty()) {
    if (!FIgnoreRendu) Message("the document is empty");
    // Returning here skips Convert, so the flag has to be reset by hand or the next document would
    // meet the styles of an earlier one.
    FStylesReady = false;
    return {};
  }
  // Text that is not UTF-8 is read as Windows-1252, as files are; a byte-order mark is dropped.
  const std::string text = BytesToUtf8Text(KmlValue);
  // The lambda refers to text, which is fine because Convert calls it before returning and does
  // not keep it.
  return Convert([&] { return setXml(text); });
}

std::string TLWMapKMLParser::LoadFileToLWMap(const std::string& KmlFile) {
  Start(FIgnoreRendu || !FStylesReady);
  std::error_code ec;
  // The overload with an error code gives false for a path that cannot be examined, where the
  // other would throw.
  if (!std::filesystem::is_regular_file(KmlFile, ec)) {
    Message("the file \"" + KmlFile + "\" does not exist");
    FStylesReady = false;
    return {};
  }
  std::string folder = std::filesystem::path(KmlFile).parent_path().string();
  // A bare file name has no parent path, so icons are looked for in the current folder. The result
  // replaces any base directory set before, and ResolveIcon puts relative icon names behind it.
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  FBaseDirectory = folder;
  return Convert([&] { return LoadFromFile(KmlFile); });
}

// Both passes must use the same reader, as the styles are handed on inside it. The messages are
// those of the writing pass alone, because Start clears the list.
std::string KmlToLWMap(std::string_view KmlValue, const std::string& BaseDirectory,
                       std::vector<std::string>* Messages) {
  TLWMapKMLParser reader;
  reader.setBaseDirectory(BaseDirectory);
  reader.setIgnoreRendu(true);
  reader.StrToLWMap(KmlValue);
  reader.setIgnoreRendu(false);
  std::string result = reader.StrToLWMap(KmlValue);
  if (Messages != nullptr) *Messages = reader.Messages();
  return result;
}

// The same two passes for a file, which is read from disk each time; the base directory comes from
// its path.
std::string KmlFileToLWMap(const std::string& KmlFile, std::vector<std::string>* Messages) {
  TLWMapKMLParser reader;
  reader.setIgnoreRendu(true);
  reader.LoadFileToLWMap(KmlFile);
  reader.setIgnoreRendu(false);
  std::string result = reader.LoadFileToLWMap(KmlFile);
  if (Messages != nullptr) *Messages = reader.Messages();
  return result;
}

// ---- Wiring ----------------------------------------------------------------------------------

namespace {

// The address up to and including the last "/" of its path (the query left out).
std::string addressBase(const std::string& Url) {
  // The query goes first, as a "/" inside it would be taken for the end of the path.
  const std::string noQuery = Url.substr(0, Url.find_first_of("?#"));
  const size_t scheme = noQuery.find("://");
  // The search starts behind "://" so that its slashes are not taken for the path.
  // "host/maps/a.kml?v=1" gives "host/maps/", and a bare host just gets a "/" added.
  const size_t pathStart = noQuery.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (pathStart == std::string::npos) return noQuery + "/";
  return noQuery.substr(0, noQuery.rfind('/') + 1);
}

// The map-data dispatch and the groups read KML through this reader from start-up on. A
// document that could not be read whole, or from which something was left out, loads what it
// holds, then raises with the reasons.
const bool kKmlReaderInstalled = [] {
  // No message list is passed on this way: the caller gets the text alone.
  MapDataConverters().Kml = [](const std::string& Text, const std::string& Base) {
    return KmlToLWMap(Text, Base);
  };
  ShapesLoaders().Kml = [](TLWShapes& Group, const std::string& Text) {
    std::string failure;
    const std::string text = KmlInputToLWMap(Text, Group.BaseDir(), failure);
    // Read before the throw, so the shapes are already in the group when the caller sees the
    // exception.
    Group.ReadText(text);
    if (!failure.empty()) throw EMapDataFormatError(failure);
  };
  // The value has no meaning of its own; the constant exists so that its initialiser runs at
  // start-up.
  return true;
}();

}  // namespace

// A leading "!" says that the rest is a file name or an address; anything else is the KML itself.
// Failure is empty exactly when there was no message, and the text returned can hold lines even
// when it is not.
std::string KmlInputToLWMap(const std::string& Text, const std::string& BaseDir, std::string& Failure) {
  Failure.clear();
  std::vector<std::string> messages;
  std::string text;
  std::string name = "KML text";
  if (!Text.starts_with('!')) {
    text = KmlToLWMap(Text, BaseDir, &messages);
  } else {
    name = Text.substr(1);
    std::error_code ec;
    // The file is tried before the address, so a name that exists on disk is never downloaded.
    if (std::filesystem::is_regular_file(name, ec)) {
      text = KmlFileToLWMap(name, &messages);
    } else if (isUrl(name)) {
      const std::string body = DownloadToString(name);
      if (body.empty()) messages.push_back("nothing could be downloaded");
      else text = KmlToLWMap(body, addressBase(name), &messages);
    } else {
      messages.push_back("the file \"" + name + "\" does not exist");
    }
  }
  if (!messages.empty()) Failure = LoadMessagesText("\"" + name + "\" was not read whole", messages);
  return text;
}

}  // namespace orvane
