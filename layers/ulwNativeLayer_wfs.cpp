/*
 * Queries a WFS server for vector features and loads them as shapes of the layer's group; a list
 * class owns such layers and carries their events. A settled view or a changed setting runs
 * through doQuery and doGetFeature to buildRequest and send. The answer returns in answerFeatures,
 * goes to the group's GeoJSON loader in loadText, and finishes in doOnLoad and endQuery, which
 * then starts what was asked for meanwhile. FBeginQuery marks a query in progress: view and
 * one-off requests that find it set wait for endQuery. The asynchronous completions hold a weak
 * copy of FAlive, so they leave a destroyed layer untouched.
 */
#include "layers/ulwNativeLayer_wfs.h"

#include <algorithm>
#include <utility>

#include "core/lwtJSON.h"
#include "core/lwtXml.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_wmscaps.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"
#include "shapes/ulwNativeShape_loaders.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

namespace {

// No real latitude has this value, so storing it in FSWLat makes the next box differ from the last
// one and doGetFeature sends again.
constexpr double kNoBox = -777;  // south-west latitude of "no last query"

// The address ready for parameters: "?" appended, or "&" when it already has a query.
std::string withQuestionMark(const std::string& Url) {
  // For example "wfs" becomes "wfs?", "wfs?map=a" becomes "wfs?map=a&", and "wfs?" stays as it is.
  if (!Url.empty() && (Url.back() == '?' || Url.back() == '&')) return Url;
  return Url + (Url.find('?') == std::string::npos ? "?" : "&");
}

// Servers choose their own namespace prefixes, so elements and types are compared without them:
// "wfs:FeatureType" gives "FeatureType", and a name without a colon is kept whole.
std::string localName(std::string_view Tag) {
  const size_t colon = Tag.rfind(':');
  return std::string(colon == std::string_view::npos ? Tag : Tag.substr(colon + 1));
}

// The two numbers of a corner "x y" (any white space around and between); false otherwise.
bool readCorner(std::string_view Text, double& First, double& Second) {
  // Bytes up to 32 separate the parts, so line breaks and tabs count as blanks and leading or
  // trailing ones add no empty part.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) <= 32) ++i;
    const size_t start = i;
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) > 32) ++i;
    if (i > start) parts.push_back(Text.substr(start, i - start));
  }
  // Parsed into locals first: First and Second keep their values unless there are exactly two
  // parts and both are numbers.
  double a = 0, b = 0;
  if (parts.size() != 2 || !IsNumeric(parts[0], a) || !IsNumeric(parts[1], b)) return false;
  First = a;
  Second = b;
  return true;
}

// Feature types of a capabilities document from the XML scanner's events.
class TWFSCapabilitiesScanner : public TlwtXML {
public:
  std::vector<TLWRecordFeature> Features;
  std::string RootName;       // local name of the root element
  std::string ExceptionText;  // the first exception text of an exception report

protected:
  // Keeps FStack as the path of open elements, which doOnText needs to tell what a text belongs
  // to.
  void doOnTag() override {
    const std::string& tag = NodeTag();
    // Markup that opens no element must neither enter the stack nor be taken for the root.
    if (tag.empty() || tag[0] == '!' || tag == "xml") return;
    if (tag[0] == '/') {
      const std::string name = localName(std::string_view(tag).substr(1));
      if (name == "FeatureType" && FInType) {
        // The box can only be judged here, at the closing tag, because its two corners arrive as
        // separate texts.
        checkBox();
        // A type without a name cannot be requested, so it is dropped.
        if (!FRecord.Name.empty()) Features.push_back(FRecord);
        FInType = false;
      }
      // Closes the innermost element of that name (a stray closing tag closes nothing).
      const auto open = std::find(FStack.rbegin(), FStack.rend(), name);
      // The base() of the next reverse iterator points at the found element itself, so it goes
      // together with everything opened after it: with A, B, C open, closing B leaves A.
      if (open != FStack.rend()) FStack.erase(std::next(open).base(), FStack.end());
      return;
    }
    const std::string name = localName(tag);
    if (RootName.empty()) RootName = name;
    if (name == "FeatureType" && !FInType) {
      // The record starts with the whole world as its box, which stays when the type gives no box
      // or one that cannot be read.
      FInType = true;
      FRecord = TLWRecordFeature();
      FRecord.FType = std::string(TrimBlanksView(FParams));
      FRecord.NELat = 90;
      FRecord.NELng = 180;
      FRecord.SWLat = -90;
      FRecord.SWLng = -180;
    } else if (name == "LatLongBoundingBox" && FInType) {
      readLatLongBox();
    }
    // An element closed within its own tag stays off the stack; otherwise it would pass for the
    // parent of what follows it.
    if (!NodeClose()) FStack.push_back(name);
  }
  void doOnText() override {
    if (NodeIsComment() || FStack.empty()) return;
    // Tested before the feature type check below, because an exception report has no feature
    // types. The first text is kept, later ones are ignored.
    if ((FStack.back() == "ExceptionText" || FStack.back() == "ServiceException") && ExceptionText.empty()) {
      ExceptionText = std::string(TrimBlanksView(NodeText()));
      return;
    }
    // From here on a text is judged by its element and that element's parent, so two levels must
    // be open.
    if (!FInType || FStack.size() < 2) return;
    const std::string& name = FStack.back();
    const std::string& parent = FStack[FStack.size() - 2];
    // Requiring FeatureType as the direct parent keeps out the Name and Title of elements nested
    // deeper in the type.
    if (parent == "FeatureType" && name == "Name" && FRecord.Name.empty()) {
      FRecord.Name = NodeText();
    } else if (parent == "FeatureType" && name == "Title" && FRecord.Title.empty()) {
      FRecord.Title = NodeText();
    } else if (parent == "WGS84BoundingBox" && (name == "LowerCorner" || name == "UpperCorner")) {
      // These corners are written longitude first: a LowerCorner of "-5 41" gives SWLng -5 and
      // SWLat 41.
      double lng = 0, lat = 0;
      if (!readCorner(NodeText(), lng, lat)) return;
      if (name == "LowerCorner") {
        FRecord.SWLng = lng;
        FRecord.SWLat = lat;
      } else {
        FRecord.NELng = lng;
        FRecord.NELat = lat;
      }
    }
  }

private:
  // A box outside the world's range is not one in degrees: the whole world is kept, and why.
  void checkBox() {
    TLWRecordFeature& r = FRecord;
    // Written as two positive comparisons, so that a value that is not a number also counts as out
    // of range.
    auto inRange = [](double v, double limit) { return v >= -limit && v <= limit; };
    if (inRange(r.SWLng, 180) && inRange(r.NELng, 180) && inRange(r.SWLat, 90) && inRange(r.NELat, 90)) return;
    // Built before the corners are overwritten, since the message quotes the rejected values. A
    // box in metres, such as one with a minx of 500000, ends up here.
    r.BoxError = "the box " + DoubleToStr(r.SWLng) + " " + DoubleToStr(r.SWLat) + " " + DoubleToStr(r.NELng) + " " +
                 DoubleToStr(r.NELat) + " lies outside the world's longitudes and latitudes; the whole world is kept";
    r.SWLng = -180;
    r.SWLat = -90;
    r.NELng = 180;
    r.NELat = 90;
  }
  // WFS 1.0: <LatLongBoundingBox minx= miny= maxx= maxy=/>, attributes in any order.
  void readLatLongBox() {
    // The four values are stored together or not at all, so a box with a missing or unreadable
    // side never mixes with the default one.
    double minx = 0, miny = 0, maxx = 0, maxy = 0;
    const TStringList& p = NodeParams();
    if (IsNumeric(p.Values("minx"), minx) && IsNumeric(p.Values("miny"), miny) && IsNumeric(p.Values("maxx"), maxx) &&
        IsNumeric(p.Values("maxy"), maxy)) {
      FRecord.SWLng = minx;
      FRecord.SWLat = miny;
      FRecord.NELng = maxx;
      FRecord.NELat = maxy;
    }
  }

  // Local names of the open elements, the innermost last.
  std::vector<std::string> FStack;
  bool FInType = false;
  TLWRecordFeature FRecord;
};

// Also serves as a marker: answerFeatures recognises an answer that is worth loading in part by a
// reason that begins with this text.
constexpr const char* kNotWhole = "the answer is not whole GeoJSON";

// Scans a JSON text to its end.
class TJsonCheck : public TSAJ {};

// An answer that does not read is none: the map's REST worker must not serve it again from its
// reply cache for the next request of that address.
void forgetAnswer(TOrvaneControl* Map, const TRestData& Answer) {
  if (Map != nullptr && Map->ThreadRest() != nullptr) Map->ThreadRest()->RemoveFromCache(Answer.Url());
}

// Why an answer of Status failed, in the REST worker's words (Error: the transport's reason, or
// the status with the start of the page) when it has them.
std::string wfsAnswerFailure(int32_t Status, const std::string& Error) {
  if (!Error.empty()) return Error;
  // A negative status means that no HTTP answer came at all.
  return Status < 0 ? "the service did not answer" : "the service answered HTTP " + std::to_string(Status);
}

// Why a GetFeature answer cannot be loaded; kNotWhole + details for JSON that ends early; empty
// for a GeoJSON answer.
std::string wfsFeaturesError(int32_t Status, const std::string& Error, const std::string& Text) {
  // The status is judged before the body, because an error page can hold any kind of text.
  // Redirect statuses count as failures too.
  if (Status < 0 || Status >= 300) return wfsAnswerFailure(Status, Error);
  size_t start = 0;
  // A UTF-8 byte order mark is skipped, otherwise the first character would not be the brace
  // tested below.
  if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  while (start < Text.size() && static_cast<unsigned char>(Text[start]) <= 32) ++start;
  if (start >= Text.size()) return "the answer is empty";
  if (Text[start] == '<') {
    // An OWS exception report (WFS 1.1, 2.0) or a service exception report (1.0).
    std::vector<TLWRecordFeature> none;
    // The capabilities reader is reused for its recognition of exception reports. Its other errors
    // say nothing useful about a GetFeature answer, so only the one with this prefix is passed on;
    // the prefix must stay the same as in ReadWFSCapabilities.
    std::string error;
    ReadWFSCapabilities(Text, none, error);
    if (error.rfind("the service reported an error: ", 0) == 0) return error;
    return "the answer is not GeoJSON but XML";
  }
  if (Text[start] != '{') return "the answer is not GeoJSON";
  // The whole text is parsed once before it is loaded, which is how an answer cut off in transit
  // is told from a complete one.
  TJsonCheck check;
  bool whole = false;
  try {
    whole = check.ParseJSON(std::string_view(Text).substr(start));
  } catch (const std::exception& e) {
    return std::string(kNotWhole) + ": " + e.what();
  }
  if (!whole) return kNotWhole;
  return {};
}

// EPSG codes of systems in degrees whose registered axis order is latitude first; updateAxisOrder
// depends on that.
bool isGeographic(int32_t Code) { return Code == 4326 || Code == 4258 || Code == 4269 || Code == 4267; }

}  // namespace

// Returns true when Error stays empty. Features may hold types even on false: those completed
// before a document broke off are kept.
bool ReadWFSCapabilities(std::string_view Bytes, std::vector<TLWRecordFeature>& Features, std::string& Error) {
  Features.clear();
  Error.clear();
  TWFSCapabilitiesScanner scan;
  bool whole = false;
  try {
    whole = scan.setXml(XmlBytesToUtf8(Bytes));
  } catch (const std::exception& e) {
    Error = e.what();
  }
  // Moved out before any verdict, so that a scan stopped by an exception still hands over what it
  // had read.
  Features = std::move(scan.Features);
  if (!Error.empty()) return false;
  if (scan.RootName.empty()) {
    // The root is judged before completeness, so a truncated exception report still gives the
    // service's reason instead of "incomplete".
    Error = "the answer is not XML";
  } else if (scan.RootName == "ExceptionReport" || scan.RootName == "ServiceExceptionReport") {
    Error = "the service reported an error: " + (scan.ExceptionText.empty() ? scan.RootName : scan.ExceptionText);
  } else if (scan.RootName != "WFS_Capabilities") {
    Error = "not a WFS capabilities document (root element " + scan.RootName + ")";
  } else if (!whole) {
    Error = "the capabilities document is incomplete: " +
            (scan.LastError().empty() ? std::string("it ends early") : scan.LastError());
  } else if (Features.empty()) {
    Error = "the document lists no feature type";
  }
  return Error.empty();
}

// =============================================================================================
// TLWNativeWFS

TLWNativeWFS::TLWNativeWFS(TOrvaneControl* Map, const std::string& Url, const std::string& Typenames,
                           const std::string& Name, TLWWFSLayers* List)
    : TLWNativeLayer(Map, Name), FList(List), FTypeNames(Typenames), FUrl(withQuestionMark(Url)), FName(Name) {
  // The extent starts as the whole Web Mercator world, so the layer can be queried before the
  // capabilities narrow it, or when they never do.
  BoundingBox(85.05112878, 180, -85.05112878, -180);
  updateAxisOrder();
  if (TLWShapes* group = Shapes()) {
    // The handler tests this weak copy first, so a load event that comes after the destructor has
    // reset FAlive does not reach the layer.
    std::weak_ptr<bool> alive = FAlive;
    group->OnLoad = [this, alive](TObject* Sender) {
      if (!alive.expired()) doOnLoad(Sender);
    };
    group->FData = this;
  }
  // Both requests are asynchronous. The completion of this one ends in doOnMapEndMove, which can
  // start the first query without a move of the map.
  GetCapabilities();
  getDescribeFeatureType();
}

TLWNativeWFS::~TLWNativeWFS() {
  // The flag and the reset come before the loaders are stopped, so a completion that runs during
  // the stop already finds the layer gone.
  FFlagDestroy = true;
  FAlive.reset();
  // The loaders stop before anything of the layer goes; their completions never run.
  if (TLWShapes* group = Shapes()) {
    group->OnLoad = nullptr;
    group->FData = nullptr;
    group->StopLoaders();
  }
}

// Sets the extent that getEnabled tests, accepting the corners in either order. It starts no query
// by itself.
void TLWNativeWFS::BoundingBox(double NELat, double NELng, double SWLat, double SWLng) {
  FMax_NELat = std::max(NELat, SWLat);
  FMin_SWLat = std::min(NELat, SWLat);
  FMax_NELng = std::max(NELng, SWLng);
  FMin_SWLng = std::min(NELng, SWLng);
}

// More than a getter: it recomputes whether the view overlaps the extent and raises OnEnabled on a
// change. Touching edges count as overlap; a view whose south is 50 misses an extent whose north
// is 45.
bool TLWNativeWFS::getEnabled() {
  bool enabled = false;
  if (TOrvaneControl* map = Map(); map != nullptr && getVisible()) {
    enabled = !(map->SouthWestLatitude() > FMax_NELat || map->NorthEastLatitude() < FMin_SWLat ||
                map->SouthWestLongitude() > FMax_NELng || map->NorthEastLongitude() < FMin_SWLng);
  }
  if (enabled != FEnabled) {
    // Stored before the event, so a handler that calls getEnabled again sees no change and does
    // not recurse.
    FEnabled = enabled;
    if (FList != nullptr && FList->OnEnabled) FList->OnEnabled(this);
  }
  return FEnabled;
}

void TLWNativeWFS::doOnMapEndMove(TObject* /*Sender*/) {
  TOrvaneControl* map = Map();
  // getEnabled stands last because it can raise an event; it is not asked when automatic refresh
  // is off.
  if (FAutoRefresh && !FFlagDestroy && map != nullptr && getEnabled()) doQuery();
}

void TLWNativeWFS::doUpdate() {
  // Forgets the last box, or doGetFeature would take the unchanged view as already answered. A
  // hidden layer keeps it forgotten, so its next query is sent even for the same view.
  FSWLat = kNoBox;
  if (getVisible()) doQuery();
}

void TLWNativeWFS::doQuery() {
  TOrvaneControl* map = Map();
  if (map == nullptr) return;
  // However many moves come while a query runs, they cost one more query: endQuery asks for the
  // view as it is by then.
  if (FBeginQuery) {
    FReQuery = true;
    return;
  }
  double neLat = 0, neLng = 0, swLat = 0, swLng = 0;
  // A box rounded to tiles stays the same for small moves inside those tiles; doGetFeature then
  // sends nothing, and a view seen before can be found in the cache.
  if (FRoundBoxToTiles) {
    map->BoundingBoxTilesScreen(neLat, neLng, swLat, swLng);
  } else {
    neLat = map->NorthEastLatitude();
    neLng = map->NorthEastLongitude();
    swLat = map->SouthWestLatitude();
    swLng = map->SouthWestLongitude();
  }
  doGetFeature(neLat, neLng, swLat, swLng);
}

// True means that the box carries the name of its system as a fifth value. A full name such as
// "urn:ogc:def:crs:EPSG::4326" with version 1.1.0 gives true; "EPSG:4326" gives false in every
// version.
bool TLWNativeWFS::boxWithSystem() const {
  // The short "EPSG:" form in 1.0 and 1.1 leaves the box in WGS 84, longitude first.
  return FSrsName.rfind("EPSG:", 0) != 0 && FVersion.rfind("1.0", 0) != 0;
}

// Projected systems and version 1.0 put x first. With code 4326, version 2.0.0 gives latitude
// first, while 1.1.0 does so only when the full system name goes with the box. Must run after each
// change of version, code or name.
void TLWNativeWFS::updateAxisOrder() {
  if (!isGeographic(FESPG) || FVersion.rfind("1.0", 0) == 0)
    FOrderLatLng = false;
  else if (FVersion.rfind("1.", 0) == 0)
    FOrderLatLng = boxWithSystem();
  else
    FOrderLatLng = true;
}

// Types, FStyles, FTime and FParams go in as they are, so they must arrive encoded. Only the
// system name is encoded here.
std::string TLWNativeWFS::buildRequest(const std::string& Types, bool WithBox, double NELat, double NELng,
                                       double SWLat, double SWLng) const {
  std::string r = "service=WFS&version=" + FVersion + "&request=GetFeature&" + FTYPES + "=" + Types + "&" + FCRS +
                  "=" + doURLEncode(FSrsName);
  if (WithBox) {
    // The box comes in degrees and the server expects the units of FESPG. The parameters are
    // copies, so the caller's box stays in degrees.
    if (FESPG != 4326)
      if (TOrvaneControl* map = Map()) {
        map->WorldInfo()->LatLngToESPG(NELat, NELng, FESPG);
        map->WorldInfo()->LatLngToESPG(SWLat, SWLng, FESPG);
      }
    const std::string sep = "%2C";
    r += "&BBOX=";
    // For a south-west of 41, -5 and a north-east of 42, -4, latitude first gives 41,-5,42,-4 and
    // longitude first gives -5,41,-4,42.
    if (FOrderLatLng)
      r += DoubleToStr(SWLat) + sep + DoubleToStr(SWLng) + sep + DoubleToStr(NELat) + sep + DoubleToStr(NELng);
    else
      r += DoubleToStr(SWLng) + sep + DoubleToStr(SWLat) + sep + DoubleToStr(NELng) + sep + DoubleToStr(NELat);
    if (boxWithSystem()) r += sep + doURLEncode(FSrsName);
  }
  r += "&" + FCount + "=" + std::to_string(FMaxFeature) + "&outputFormat=application/json&STYLES=" + FStyles +
       "&TIME=" + FTime;
  // An empty PropertyName names no property, which servers refuse ("Invalid PROPERTYNAME").
  if (!FPropertyName.empty()) r += "&PropertyName=" + FPropertyName;
  if (!FParams.empty()) r += "&" + FParams;
  return r;
}

// Request is what follows FUrl in the address. A non-empty Cached is loaded in place of asking the
// server.
void TLWNativeWFS::send(const std::string& Request, const std::string& Cached) {
  TLWShapes* group = Shapes();
  if (group == nullptr) return;
  FRequest = Request;
  // The flags are set before the group is cleared and OnBeginQuery is raised, so a map move made
  // by the handler is noted in FReQuery and does not start a second query through doQuery.
  FReQuery = false;
  FBeginQuery = true;
  FQueryError.clear();
  FPendingError.clear();
  group->Clear();
  if (FList != nullptr && FList->OnBeginQuery) FList->OnBeginQuery(this);
  FLastRefresh = NowMs();
  // A cached answer takes the same way through the loader and doOnLoad, so the end of the query is
  // reported as for a fresh one.
  if (!Cached.empty()) {
    loadText(Cached);
    return;
  }
  TOrvaneControl* map = Map();
  std::weak_ptr<bool> alive = FAlive;
  const int64_t id = map == nullptr ? -1 : map->ASyncLoad(FUrl + Request, this, [this, alive](TObject* Sender) {
    if (!alive.expired()) answerFeatures(Sender);
  });
  // No completion will follow a request that was not sent. Without this end, FBeginQuery would
  // stay set and hold back each later view.
  if (id < 0) {
    FQueryError = "the request could not be sent";
    endQuery();
  }
}

// Returns before the shapes exist; the group's OnLoad, which leads to doOnLoad, tells when they
// do. A loader that is already there gets the text through Add, and a new one is started when
// there is none or Add declines.
void TLWNativeWFS::loadText(const std::string& Text) {
  TLWShapes* group = Shapes();
  // The group's GeoJSON loader reads the answer on its worker.
  if (group->FThreadShapesgeoJson == nullptr || !group->FThreadShapesgeoJson->Add(Text))
    group->AddLoader(TThread::New<TThreadShapesgeoJson>(false, nullptr, Text, group));
  group->FisLoading = true;
}

void TLWNativeWFS::answerFeatures(TObject* Sender) {
  auto* answer = dynamic_cast<TRestData*>(Sender);
  // An answer that no query waits for any more is dropped.
  if (answer == nullptr || !FBeginQuery || FFlagDestroy) return;
  const int32_t status = answer->ResponseCode();
  TMemoryStream& body = answer->Response();
  // A negative size is taken as 0, because cast to size_t it would become a huge length.
  std::string text(reinterpret_cast<const char*>(body.Memory()), static_cast<size_t>(std::max<int64_t>(body.Size(), 0)));
  if (!IsValidUtf8(text)) text = BytesToUtf8Text(text);
  const std::string reason = wfsFeaturesError(status, answer->Error(), text);
  const bool partial = reason.rfind(kNotWhole, 0) == 0;
  if (!reason.empty()) forgetAnswer(Map(), *answer);
  if (!reason.empty() && !partial) {
    // Nothing goes to the loader here, so doOnLoad will not run and the query has to be ended at
    // once.
    FQueryError = reason;
    endQuery();
    return;
  }
  // What was whole of a broken answer is loaded; the failure is reported when it has loaded.
  FPendingError = reason;
  loadText(text);
}

void TLWNativeWFS::endQuery() {
  // Cleared before the events, so that a handler can start a new query from them.
  FBeginQuery = false;
  FQueryOneOff = false;
  if (!FQueryError.empty() && FList != nullptr && FList->OnQueryError) FList->OnQueryError(this);
  if (FList != nullptr && FList->OnEndQuery) FList->OnEndQuery(this);
  // A waiting one-off request goes before a waiting view. If a handler above has already started a
  // query, GetFeature simply queues the request again.
  if (FPendingOneOff) {
    FPendingOneOff = false;
    GetFeature(FPendingTypes);
  } else if (FReQuery) {
    // Forgets the box so that the view is asked for even if it equals the last one. doOnMapEndMove
    // still applies the tests for automatic refresh and extent.
    FSWLat = kNoBox;
    doOnMapEndMove(this);
  }
}

void TLWNativeWFS::doGetFeature(double NELat, double NELng, double SWLat, double SWLng) {
  // Compared exactly: a repeated box sends nothing until doUpdate or endQuery has forgotten the
  // last one.
  if ((NELat == FNELat && NELng == FNELng && SWLat == FSWLat && SWLng == FSWLng) || FTypeNames.empty()) return;
  // Kept in degrees as given, both for the comparison above and as the box under which doOnLoad
  // stores the answer.
  FNELat = NELat;
  FNELng = NELng;
  FSWLat = SWLat;
  FSWLng = SWLng;
  // Without automatic refresh the request has no box: it asks for the types wherever they lie, up
  // to FMaxFeature.
  const std::string request = buildRequest(doURLEncode(FTypeNames), FAutoRefresh, NELat, NELng, SWLat, SWLng);
  FQueryOneOff = false;
  // The key holds the full address and request, so an answer cached under another style, time or
  // filter is not served for this one.
  FQueryKey = FUrl + request;
  std::string cached;
  if (FRoundBoxToTiles) CacheBox()->Get(NELat, NELng, SWLat, SWLng, FQueryKey, cached);
  send(request, cached);
}

void TLWNativeWFS::GetFeature(const std::string& ATypeNames) {
  // A given list is used as it stands and must already be encoded; the layer's own is encoded
  // here. That lets endQuery pass FPendingTypes back without encoding it twice.
  const std::string types = ATypeNames.empty() ? doURLEncode(FTypeNames) : ATypeNames;
  if (types.empty()) return;
  if (FBeginQuery) {
    // One request can wait: a later one replaces its types.
    FPendingOneOff = true;
    FPendingTypes = types;
    return;
  }
  // Tells doOnLoad to fit the map to the result, which may lie anywhere since the request has no
  // box.
  FQueryOneOff = true;
  FQueryKey.clear();
  send(buildRequest(types, false, 0, 0, 0, 0), std::string());
}

void TLWNativeWFS::GetFeature(double NELat, double NELng, double SWLat, double SWLng) {
  if (FRoundBoxToTiles)
    if (TOrvaneControl* map = Map()) {
      double ne1 = 0, ne2 = 0, sw1 = 0, sw2 = 0, ne3 = 0, ne4 = 0, sw3 = 0, sw4 = 0;
      // The box grows outwards to whole tiles: it takes the north-east corner of the tile that
      // holds the north-east point and the south-west corner of the tile that holds the south-west
      // point. The other four values are not used.
      map->FromLatLngToBoundingBoxTile(NELat, NELng, ne1, ne2, sw1, sw2);
      map->FromLatLngToBoundingBoxTile(SWLat, SWLng, ne3, ne4, sw3, sw4);
      NELat = ne1;
      NELng = ne2;
      SWLat = sw3;
      SWLng = sw4;
    }
  doGetFeature(NELat, NELng, SWLat, SWLng);
}

void TLWNativeWFS::doOnLoad(TObject* /*Sender*/) {
  // The group can also raise OnLoad for shapes that no query of this layer asked for.
  if (!FBeginQuery) return;
  if (FFlagDestroy) {
    FBeginQuery = false;
    return;
  }
  TLWShapes* group = Shapes();
  if (group == nullptr) {
    FBeginQuery = false;
    return;
  }
  group->EndUpdate(true);
  if (FQueryOneOff) {
    // Reserved for one-off requests: fitting after a view query would move the map and so call for
    // yet another view.
    group->fitBounds();
  } else if (FRoundBoxToTiles && !FQueryKey.empty() && FPendingError.empty()) {
    // Reached only when the answer was whole, so a broken one is never cached. The shapes are
    // written back as features and wrapped in a collection, the form the loader reads. An empty
    // result is not stored and is asked for again.
    const std::string features = group->getToGeoJSON();
    if (!features.empty())
      CacheBox()->Add(FNELat, FNELng, FSWLat, FSWLng, "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}",
                      FQueryKey);
  }
  // The failure of a partly loaded answer becomes visible now, so that OnQueryError comes after
  // its shapes are there.
  FQueryError = FPendingError;
  FPendingError.clear();
  endQuery();
}

void TLWNativeWFS::GetCapabilities() {
  TOrvaneControl* map = Map();
  if (map == nullptr) return;
  std::weak_ptr<bool> alive = FAlive;
  // No version is named, so the server answers in one of its own choice; the scanner therefore
  // reads both the 1.0 box and the later one.
  map->ASyncLoad(FUrl + "service=WFS&request=GetCapabilities", this, [this, alive](TObject* Sender) {
    auto* answer = dynamic_cast<TRestData*>(Sender);
    if (alive.expired() || answer == nullptr) return;
    TMemoryStream& body = answer->Response();
    const std::string bytes(reinterpret_cast<const char*>(body.Memory()), static_cast<size_t>(std::max<int64_t>(body.Size(), 0)));
    const int32_t status = answer->ResponseCode();
    if (status < 0 || status >= 300) {
      // An error page is no capabilities document: the types go, the extent stays.
      FCapabilities = XmlBytesToUtf8(bytes);
      FFeatures.clear();
      FCapabilitiesError = wfsAnswerFailure(status, answer->Error());
    } else {
      readCapabilities(bytes);
      if (!FCapabilitiesError.empty()) forgetAnswer(Map(), *answer);
    }
    if (FList != nullptr && FList->OnCapabilities) FList->OnCapabilities(this);
    // The extent may have changed, so the view is tested again. After a failure this still runs,
    // with the extent as it was.
    doOnMapEndMove(this);
  });
}

void TLWNativeWFS::readCapabilities(const std::string& Bytes) {
  FCapabilities = XmlBytesToUtf8(Bytes);
  ReadWFSCapabilities(Bytes, FFeatures, FCapabilitiesError);
  // The extent: the box of each of the layer's type names (the last one found wins).
  size_t from = 0;
  // Walks the comma-separated names. For "roads" the missing comma is taken at 5, from becomes 6
  // and the loop ends; an empty list makes one pass with an empty name, which matches nothing.
  while (from <= FTypeNames.size()) {
    size_t comma = FTypeNames.find(',', from);
    if (comma == std::string::npos) comma = FTypeNames.size();
    const std::string name = FTypeNames.substr(from, comma - from);
    // Prefixes may differ between the setting and the document: "topp:roads" also matches "roads".
    // The first match in the document is taken for each name.
    for (const TLWRecordFeature& f : FFeatures)
      if (!name.empty() && (f.Name == name || localName(f.Name) == localName(name))) {
        BoundingBox(f.NELat, f.NELng, f.SWLat, f.SWLng);
        break;
      }
    from = comma + 1;
  }
}

void TLWNativeWFS::getDescribeFeatureType() {
  TOrvaneControl* map = Map();
  if (map == nullptr) return;
  std::weak_ptr<bool> alive = FAlive;
  // The parameter that names the types is spelled differently from version 2 on.
  map->ASyncLoad(FUrl + "service=WFS&version=" + FVersion + "&request=DescribeFeatureType&" +
                     (FVersion.rfind("1.", 0) == 0 ? "typeName=" : "typeNames=") + doURLEncode(FTypeNames),
                 this, [this, alive](TObject* Sender) {
                   auto* answer = dynamic_cast<TRestData*>(Sender);
                   if (alive.expired() || answer == nullptr) return;
                   TMemoryStream& body = answer->Response();
                   FDescribeFeatureType = XmlBytesToUtf8(
                       std::string(reinterpret_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size())));
                   if (FList != nullptr && FList->OnDescribeFeatureType) FList->OnDescribeFeatureType(this);
                 });
}

void TLWNativeWFS::setVersion(const std::string& Value) {
  if (Value == FVersion) return;
  // An empty value selects the default version.
  FVersion = Value.empty() ? "1.1.0" : Value;
  const bool one = FVersion.rfind("1.", 0) == 0;
  // Version 2 renamed both the type and the limit parameter, so they must change together with the
  // version.
  FTYPES = one ? "typename" : "typenames";
  FCount = one ? "maxFeatures" : "count";
  updateAxisOrder();
  doUpdate();
}

void TLWNativeWFS::setESPG(int32_t Value) {
  FESPG = Value;
  FSESPG = std::to_string(Value);
  // Replaces any name given through setSrsName by the short form, so a full name has to be set
  // after the code.
  FSrsName = "EPSG:" + FSESPG;
  updateAxisOrder();
  doUpdate();
}

// Changes the name sent to the server but not FESPG, which still decides how the box is converted.
void TLWNativeWFS::setSrsName(const std::string& Value) {
  if (Value == FSrsName) return;
  FSrsName = Value;
  updateAxisOrder();
  doUpdate();
}

void TLWNativeWFS::setTypenames(const std::string& Value) {
  if (Value == FTypeNames) return;
  FTypeNames = Value;
  CacheBox()->Clear();
  doUpdate();
}

void TLWNativeWFS::setStyles(const std::string& Value) {
  const std::string v = doURLEncode(Value);
  // The encoded form is what is stored, so the comparison must use it too.
  if (v == FStyles) return;
  FStyles = v;
  doUpdate();
}

void TLWNativeWFS::setTime(const std::string& Value) {
  const std::string v = doURLEncode(Value);
  if (v == FTime) return;
  FTime = v;
  doUpdate();
}

void TLWNativeWFS::setParams(const std::string& Value) {
  // Extra parameters keep their own "=" and "&"; only what cannot stand in a query is encoded.
  const std::string v = PercentEncode(Value, "=&-_.~:,", true);
  if (v == FParams) return;
  FParams = v;
  doUpdate();
}

void TLWNativeWFS::setUrl(const std::string& Value) {
  const std::string v = withQuestionMark(Value);
  if (v == FUrl) return;
  // The box cache can stay: its keys begin with the address, so entries of the old one no longer
  // match.
  FUrl = v;
  doUpdate();
}

void TLWNativeWFS::setPropertyName(const std::string& Value) {
  // Goes into the request unchanged, so it must already be fit for a query string.
  FPropertyName = Value;
  doUpdate();
}

void TLWNativeWFS::setMaxFeature(int32_t Value) {
  FMaxFeature = Value;
  doUpdate();
}

void TLWNativeWFS::setAutoRefresh(bool Value) {
  // Switching it off queries as well, and that request goes out without a box.
  FAutoRefresh = Value;
  doUpdate();
}

void TLWNativeWFS::setRoundBoxToTiles(bool Value) {
  // Also switches the box cache, which doGetFeature and doOnLoad use only with rounded boxes.
  FRoundBoxToTiles = Value;
  doUpdate();
}

void TLWNativeWFS::setOrderLatLng(bool Value) {
  // Holds until the version, code or system name is set to something new, when updateAxisOrder
  // derives it again.
  FOrderLatLng = Value;
  doUpdate();
}

// =============================================================================================
// TLWWFSLayers

TLWWFSLayers::TLWWFSLayers(TOrvaneControl* Map) : FMap(Map) {}

TLWWFSLayers::~TLWWFSLayers() { Clear(); }

// Returns null when the name is taken. The list owns the layer, so the returned pointer is valid
// until the layer is deleted or the list is cleared.
TLWNativeWFS* TLWWFSLayers::Add(const std::string& Url, const std::string& layers, const std::string& Name) {
  if (IndexOf(Name) >= 0) return nullptr;
  FList.push_back(std::make_unique<TLWNativeWFS>(FMap, Url, layers, Name, this));
  return FList.back().get();
}

void TLWWFSLayers::Delete(int32_t Index) {
  // An index out of range is ignored, which lets the overload by name pass on the -1 of an unknown
  // name.
  if (Index < 0 || Index >= Count()) return;
  // Out of the list first: the layer's destructor may run handlers that look it up.
  std::unique_ptr<TLWNativeWFS> layer = std::move(FList[static_cast<size_t>(Index)]);
  FList.erase(FList.begin() + Index);
}

void TLWWFSLayers::Delete(const std::string& Name) { Delete(IndexOf(Name)); }

void TLWWFSLayers::Delete(TLWNativeWFS* Layer) {
  // Only the pointers are compared, so a layer that is not in the list is not touched. The loop
  // ends with the deletion, after which the indices have shifted.
  for (int32_t i = 0; i < Count(); ++i)
    if (FList[static_cast<size_t>(i)].get() == Layer) return Delete(i);
}

int32_t TLWWFSLayers::IndexOf(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(FList[static_cast<size_t>(i)]->Name(), Name)) return i;
  return -1;
}

TLWNativeWFS* TLWWFSLayers::getLayer(int32_t Index) const {
  // Null for an index out of range, and so also for a name that IndexOf does not find.
  return Index < 0 || Index >= Count() ? nullptr : FList[static_cast<size_t>(Index)].get();
}

TLWNativeWFS* TLWWFSLayers::getLayer(const std::string& Name) const { return getLayer(IndexOf(Name)); }

// Goes through Delete from the end, so each layer has left the list before its destructor runs and
// no remaining index shifts.
void TLWWFSLayers::Clear() {
  while (!FList.empty()) Delete(Count() - 1);
}

}  // namespace orvane
