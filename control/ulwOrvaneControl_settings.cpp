// The control's remaining settings: those forwarded to the shape manager or the servers, the map
// address and short link, dark and light modes, the colour-filter reaction, the traffic layer,
// the REST requests of the map and the vector-tile style server.
#include <cmath>
#include <cstdio>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {

// Folds the ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters pass unchanged. ASyncLoad uses it to build the key of a waiting request.
std::string lowerKey(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A number of the map address; -1 when it does not read.
double addressNumber(const std::string& S) {
  std::string t(TrimLineBlanks(S));
  if (t.empty()) return -1;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The whole text has to be a number: "12abc" leaves end on the "a" and is refused. The finite
  // test refuses "inf", "nan" and values too large for a double.
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return -1;
  return v;
}

// The index just past the object or array that opens at Pos ('{' or '['), strings skipped;
// npos when it does not close.
size_t closingOf(const std::string& S, size_t Pos) {
  // Braces and brackets share one count, which presumes well-formed JSON. In {"a":[1,2]} the depth
  // goes 1, 2, 1 and reaches 0 at index 10, so the result is 11.
  int depth = 0;
  bool inString = false;
  for (size_t i = Pos; i < S.size(); ++i) {
    const char c = S[i];
    if (inString) {
      // The character after a backslash is jumped over, so an escaped quote does not end the
      // string and a brace inside a string is not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') ++depth;
    else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
  }
  return std::string::npos;
}

// The position of the value of "Key" (after its colon and blanks), npos when absent.
size_t valueOf(const std::string& S, const std::string& Key, size_t From = 0) {
  // The quotes are part of the search, so "url" does not match inside "tileurl". Nesting is not
  // looked at: the first key of that name at or after From wins, whatever its depth.
  const std::string quoted = "\"" + Key + "\"";
  size_t p = S.find(quoted, From);
  while (p != std::string::npos) {
    size_t q = p + quoted.size();
    while (q < S.size() && (S[q] == ' ' || S[q] == '\r' || S[q] == '\n')) ++q;
    // A hit without a colon is a string value, not a key. In {"type":"url","url":"x"} the first
    // "url" is followed by a comma and passed over, and the second one is taken.
    if (q < S.size() && S[q] == ':') {
      ++q;
      while (q < S.size() && (S[q] == ' ' || S[q] == '\r' || S[q] == '\n')) ++q;
      // This can equal S.size() when nothing follows the colon; stringAt and blockAt both check
      // the position before they read.
      return q;
    }
    p = S.find(quoted, p + 1);
  }
  return std::string::npos;
}

// The string that starts at Pos (a double quote), unescaped for \" and \/; empty otherwise.
std::string stringAt(const std::string& S, size_t Pos) {
  if (Pos >= S.size() || S[Pos] != '"') return {};
  std::string r;
  for (size_t i = Pos + 1; i < S.size(); ++i) {
    if (S[i] == '\\' && i + 1 < S.size()) {
      // The backslash is dropped and the next character kept as it is, so a\/b gives a/b. The
      // loop's own step then moves past that character.
      r += S[++i];
      continue;
    }
    if (S[i] == '"') break;
    r += S[i];
  }
  return r;
}

// Returns the object or array that opens at Pos with its outer brackets. The result is empty when
// another character stands there, when Pos is npos or past the end, or when the block does not
// close.
std::string blockAt(const std::string& S, size_t Pos) {
  if (Pos >= S.size() || (S[Pos] != '{' && S[Pos] != '[')) return {};
  const size_t end = closingOf(S, Pos);
  return end == std::string::npos ? std::string() : S.substr(Pos, end - Pos);
}
}  // namespace

// ---- Forwarded and stored settings -----------------------------------------------------------

TNbrThreadTile TOrvaneControl::NbrThreadTile() const {
  // Without a map server the answer is ttFour.
  return FMapServer != nullptr ? FMapServer->NbrThreadTile() : ttFour;
}

void TOrvaneControl::setNbrThreadTile(TNbrThreadTile Value) {
  forEachServer([&](TOrvaneServer& s) { s.setNbrThreadTile(Value); });
}

int32_t TOrvaneControl::Count() const {
  // Counts the entries of the manager's group list, not the shapes; ShapesCount asks the manager
  // itself.
  return FShapesGroup != nullptr ? FShapesGroup->GroupList().Count() : 0;
}

int32_t TOrvaneControl::ShapesCount() const { return FShapesGroup != nullptr ? FShapesGroup->Count() : 0; }

void TOrvaneControl::setMaxTimeForDrawMoving(int32_t Value) {
  FMaxTimeForDrawMoving = Value;
  _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING = Value;
}

void TOrvaneControl::setMaxShapeShowOnMoveMap(int32_t Value) {
  FMaxShapeShowOnMoveMap = Value;
  // The initial limit is only ever raised here. With an initial limit of 1000, a Value of 500
  // leaves it at 1000 and a Value of 2000 lifts it to 2000, while the current limit follows Value
  // both times.
  if (Value > FInitMaxShapeShowOnMoveMap) FInitMaxShapeShowOnMoveMap = Value;
  if (FShapesGroup != nullptr) FShapesGroup->MAxShapesToDraw = Value;
}

// The two conversion handlers live in FWorldInfo and are reached without a null test, so these
// four members need it to exist.
const TOnConversionESPG& TOrvaneControl::LatLngToEPSG() const { return FWorldInfo->OnConversionESPG; }
void TOrvaneControl::setLatLngToEPSG(TOnConversionESPG Value) { FWorldInfo->OnConversionESPG = std::move(Value); }
const TOnConversionESPG& TOrvaneControl::EPSGToLatLng() const { return FWorldInfo->OnConversionESPGToLatLng; }
void TOrvaneControl::setEPSGToLatLng(TOnConversionESPG Value) {
  FWorldInfo->OnConversionESPGToLatLng = std::move(Value);
}

// ---- Settings kept by the shape manager ------------------------------------------------------

TNotifyEvent TOrvaneControl::OnChangeEditable() const {
  // This handler has no copy in the control: without a manager the getter gives an empty one and
  // the setter drops its Value. The events listed in bindShapeEvents are different, as the control
  // keeps them until a manager is there.
  return FShapesGroup != nullptr ? FShapesGroup->OnChangeEditable : TNotifyEvent{};
}
void TOrvaneControl::setOnChangeEditable(TNotifyEvent Value) {
  if (FShapesGroup != nullptr) FShapesGroup->OnChangeEditable = std::move(Value);
}

bool TOrvaneControl::WaitingForDestruction() const {
  // A missing manager counts as being destroyed, so the answer is true, where the other flags
  // forwarded to the manager answer false.
  return FShapesGroup == nullptr || FShapesGroup->FWaitingForDestruction;
}
void TOrvaneControl::setWaitingForDestruction(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FWaitingForDestruction = Value;
}

bool TOrvaneControl::NoInfowindowRotation() const {
  return FShapesGroup != nullptr && FShapesGroup->FNoRotateInfoWindow;
}
void TOrvaneControl::setNoInfowindowRotation(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FNoRotateInfoWindow = Value;
}

// A reference cannot stand for a missing manager, so this may be called only while the shape
// manager exists.
TCSlopeColors& TOrvaneControl::SlopeColors() { return FShapesGroup->SlopeColors(); }

TLWShape* TOrvaneControl::MouseOverShape() const {
  return FShapesGroup != nullptr ? FShapesGroup->ShapeHover() : nullptr;
}
void TOrvaneControl::setMouseOverShape(TLWShape* Value) {
  if (FShapesGroup != nullptr) FShapesGroup->setShapeHover(Value);
}

bool TOrvaneControl::ExitEditableClickLastPointLine() const {
  return FShapesGroup != nullptr && FShapesGroup->ExitEditableClickLastPointLine;
}
void TOrvaneControl::setExitEditableClickLastPointLine(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->ExitEditableClickLastPointLine = Value;
}

TLWShape* TOrvaneControl::ShapeBringToFront() const {
  return FShapesGroup != nullptr ? FShapesGroup->ShapeBringToFront() : nullptr;
}
void TOrvaneControl::setShapeBringToFront(TLWShape* Value) {
  if (FShapesGroup != nullptr) FShapesGroup->setShapeBringToFront(Value);
  ++FDoRepaint;
}

std::string TOrvaneControl::FilenameStartEditLine() const {
  return FShapesGroup != nullptr ? FShapesGroup->FilenameStartEditLine : std::string();
}
void TOrvaneControl::setFilenameStartEditLine(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FilenameStartEditLine = Value;
}
std::string TOrvaneControl::FilenameEndEditLine() const {
  return FShapesGroup != nullptr ? FShapesGroup->FilenameEndEditLine : std::string();
}
void TOrvaneControl::setFilenameEndEditLine(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FilenameEndEditLine = Value;
}
std::string TOrvaneControl::FilenamePointEditLine() const {
  return FShapesGroup != nullptr ? FShapesGroup->FilenamePointEditLine : std::string();
}
void TOrvaneControl::setFilenamePointEditLine(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FilenamePointEditLine = Value;
}

TOnCreateJSONPoint TOrvaneControl::OnCreateJSONPoint() const {
  return FShapesGroup != nullptr ? FShapesGroup->OnCreateJSONPoint : TOnCreateJSONPoint{};
}
void TOrvaneControl::setOnCreateJSONPoint(TOnCreateJSONPoint Value) {
  if (FShapesGroup != nullptr) FShapesGroup->OnCreateJSONPoint = std::move(Value);
}

void TOrvaneControl::setLocalTileCache(std::unique_ptr<TCustomTileCache> Value) {
  // The control takes ownership; the cache held before is destroyed by this assignment, and a null
  // Value leaves the control without one.
  FLocalTileCache = std::move(Value);
}

bool TOrvaneControl::getOnlyOneOpenInfoWindow() const {
  return FShapesGroup != nullptr && FShapesGroup->OnlyOneOpenInfoWindow;
}

void TOrvaneControl::setOnlyOneOpenInfoWindow(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->OnlyOneOpenInfoWindow = Value;
}

bool TOrvaneControl::DrawVectorTiles() const { return FShapesGroup != nullptr && FShapesGroup->FDrawVectorTiles; }

void TOrvaneControl::setDrawVectorTiles(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FDrawVectorTiles = Value;
  ++FDoRepaint;
}

void TOrvaneControl::PauseTiles(bool Value) {
  // An inactive map ignores the call, so a pause asked for then is not remembered. On an active
  // map the timers and the tile servers are paused or resumed together.
  if (!Active()) return;
  PauseTimers(Value);
  forEachServer([&](TOrvaneServer& s) { s.setPause(Value); });
}

void TOrvaneControl::Lock() {
  if (FShapesGroup != nullptr) FShapesGroup->Lock();
}

void TOrvaneControl::UnLock() {
  if (FShapesGroup != nullptr) FShapesGroup->UnLock();
}

// ---- REST requests ---------------------------------------------------------------------------

// A request of the map waiting on its worker, with the answers of the callers that asked for the
// same address meanwhile.
struct TOrvaneControl::TAsyncWaiting {
  // Stays -1 until the request is accepted. Callers that join later are given this same id.
  int64_t Id = -1;
  std::vector<TNotifyEvent> Others;
};

int64_t TOrvaneControl::ASyncLoad(const std::string& Url, TObject* TagObject, const TNotifyEvent& Notify) {
  // The empty TRestExecute makes the full overload choose the Add that takes no Execute.
  return ASyncLoad(Url, TagObject, TRestExecute{}, Notify);
}

int64_t TOrvaneControl::ASyncLoad(const std::string& Url, TObject* TagObject, const TRestExecute& Execute,
                                  const TNotifyEvent& Notify) {
  if (FThreadRest == nullptr || FThreadRest->isTerminated()) return -1;
  const std::string key = lowerKey(Url);
  // Shared by the map of waiting requests and the answer handler, so the list of callers outlives
  // its removal from the map while the answers are being given.
  auto waiting = std::make_shared<TAsyncWaiting>();
  // The answer reaches the first caller, then every caller that asked for it meanwhile.
  TNotifyEvent answer = [this, key, waiting, Notify](TObject* Sender) {
    // The entry leaves the map before a caller is told. A handler that asks for the same address
    // again then starts a new request, and the list walked below can no longer grow.
    auto it = FAsyncWaiting.find(key);
    // The comparison protects a newer request for the same key: only the entry that belongs to
    // this answer is removed.
    if (it != FAsyncWaiting.end() && it->second == waiting) FAsyncWaiting.erase(it);
    if (Notify) Notify(Sender);
    for (const TNotifyEvent& other : waiting->Others)
      if (other) other(Sender);
  };
  const int64_t id = Execute ? FThreadRest->Add(Url, answer, Execute, TagObject)
                             : FThreadRest->Add(Url, answer, TagObject);
  if (id >= 0) {
    waiting->Id = id;
    FAsyncWaiting[key] = waiting;
    return id;
  }
  // Add gave no id, so this looks for a request already waiting under the same key. If there is
  // one, the caller joins it and shares its id, and the TagObject and Execute in force are those
  // of the first caller. If there is none, the answer is -1 and Notify is not called.
  auto it = FAsyncWaiting.find(key);
  if (it == FAsyncWaiting.end() || FThreadRest->isTerminated()) return -1;
  it->second->Others.push_back(Notify);
  return it->second->Id;
}

// ---- Map address and short link --------------------------------------------------------------

std::string TOrvaneControl::getUrl() const {
  char lat[48], lng[48];
  std::snprintf(lat, sizeof lat, "%.6f", FLatitude);
  std::snprintf(lng, sizeof lng, "%.6f", FLongitude);
  // The scale factor counts hundredths of a zoom level: zoom 12 with a factor of 50 is written as
  // the number 12.5, which setUrl splits again into 12 and 50.
  return std::string("#").append(DoubleToStr(FZoom + FZoomScaleFactor / 100.0)).append("/").append(lat).append("/").append(lng);
}

void TOrvaneControl::setUrl(const std::string& Value) {
  std::string text(TrimLineBlanks(Value));
  // The handler runs before the text is tested, so it is called for a blank address too.
  if (OnBeforeUrl) OnBeforeUrl(this, text);
  if (text.empty()) return;
  if (text[0] != '#') {
    // Only web addresses are opened, by the browser, never through a shell.
    OpenUrl(text);
    return;
  }
  text.erase(0, 1);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t p = text.find('/'); p != std::string::npos; p = text.find('/', start)) {
    parts.push_back(text.substr(start, p - start));
    start = p + 1;
  }
  // The loop stores only what stands before a slash, so the last part is added here.
  // "12.5/48.85/2.35" gives three parts; further parts would be ignored.
  parts.push_back(text.substr(start));
  const double zoom = parts.size() > 0 ? addressNumber(parts[0]) : -1;
  const double lat = parts.size() > 1 ? addressNumber(parts[1]) : -1;
  const double lng = parts.size() > 2 ? addressNumber(parts[2]) : -1;
  // The numbers are checked before the first change, so an address that lacks one of them leaves
  // the map as it was. The range 0 to 255 is what the cast to uint8_t below can hold.
  if (zoom == -1 || lat == -1 || lng == -1 || zoom < 0 || zoom > 255) return;
  const auto whole = static_cast<uint8_t>(std::trunc(zoom));
  // The subtraction can leave a binary residue just under the whole number, which lround absorbs
  // where a plain cast would lose a hundredth. For 12.5 the result is 50.
  const auto fraction = static_cast<int32_t>(std::lround((zoom - whole) * 100));
  SetZoom(whole);
  PanTo(lat, lng, 250);
  setZoomScaleFactor(fraction);
}

std::string TOrvaneControl::getOSMShortLink() const {
  return CodeOSMShortLink(FLatitude, FLongitude, FZoom);
}

void TOrvaneControl::setOSMShortLink(const std::string& Value) {
  double lat = 0, lng = 0;
  int32_t zoom = 0;
  DecodeOSMShortLink(Value, lat, lng, zoom);
  setCenter(lat, lng);
  // The range is tested before the cast, which would turn 256 into 0. A zoom outside it is
  // ignored, while the centre has already moved.
  if (zoom >= 0 && zoom <= 255) SetZoom(static_cast<uint8_t>(zoom));
}

// ---- Dark, light and the colour filter -------------------------------------------------------

void TOrvaneControl::setDark(bool Value) {
  FDark = Value;
  // The flag is stored even without a manager, but there is then no filter to set.
  if (FShapesGroup == nullptr) return;
  TLWFilterColor& filter = *FShapesGroup->BaseMapColorsFilter();
  if (Value) {
    // Dark and light drive the same base map filter, so turning one on has to clear the flag of
    // the other.
    FLight = false;
    filter.setLightValue(40);
    filter.setDarkValue(0);
    // The mode is set after its two values, so it does not start with the values left by the light
    // mode.
    filter.setFilter(fcInvert);
  } else {
    filter.setFilter(fcNone);
  }
}

void TOrvaneControl::setLight(bool Value) {
  FLight = Value;
  if (FShapesGroup == nullptr) return;
  TLWFilterColor& filter = *FShapesGroup->BaseMapColorsFilter();
  if (Value) {
    // The counterpart of setDark: the dark flag is cleared, the values are set, and the grey mode
    // comes last.
    FDark = false;
    filter.setLightValue(24);
    filter.setDarkValue(0);
    filter.setFilter(fcGrey);
  } else {
    filter.setFilter(fcNone);
  }
}

TLWFilterColor* TOrvaneControl::ColorFilter() const {
  // The filter stays the property of the shape manager. A null result means there is no manager.
  return FShapesGroup != nullptr ? FShapesGroup->BaseMapColorsFilter() : nullptr;
}

void TOrvaneControl::applyColorFilter() {
  if (FMapServer == nullptr || FShapesGroup == nullptr) return;
  // Only brings the server's flag in line with the filter; unlike FilterColorsChanged it drops no
  // tile and asks for no repaint.
  FMapServer->setFilterColors(FShapesGroup->BaseMapColorsFilter()->Filter() != fcNone);
}

void TOrvaneControl::FilterColorsChanged(TObject* /*Sender*/) {
  if (FMapServer == nullptr || FShapesGroup == nullptr || FInFilterColorsChanged) return;
  const TFilterColor kind = FShapesGroup->BaseMapColorsFilter()->Filter();
  // Nothing to do when the server was not filtering and still has no filter. Going from a filter
  // back to fcNone passes this test, because the tiles on hand carry the old colours.
  if (!FMapServer->FilterColors() && kind == fcNone) return;
  FInFilterColorsChanged = true;
  {
    // The flag stops a nested call while the tiles are being dropped. The scope exit lowers it
    // even if a step throws; left raised, it would make every later change of the filter be
    // ignored.
    const TScopeExit atEnd([&] { FInFilterColorsChanged = false; });
    ClearMemoryCache();
    FDisplayMapTiles->Clear();
    FMapServer->setFilterColors(kind != fcNone);
  }
  ++FDoRepaint;
}

// ---- Traffic, focus, attribution -------------------------------------------------------------

void TOrvaneControl::setTrafficLayer(bool Value) {
  FTrafficLayer = Value;
  // Google tiles get their traffic from the tile server itself, so the front and the shape manager
  // are not involved in that case.
  if (FMapServer != nullptr && FMapServer->TileServer() == tsGoogle) {
    FMapServer->setGoogleTraffic(Value);
    return;
  }
  if (FShapesGroup == nullptr) return;
  // The front is bound before the layer is switched, so that its traffic answers already have a
  // way to the shape manager. A front that is no TLWGeoLocalise casts to null, which only undoes
  // the former binding.
  bindTrafficFront(dynamic_cast<TLWGeoLocalise*>(GeoLocalise()));
  FShapesGroup->setTrafficLayer(Value);
}

void TOrvaneControl::bindTrafficFront(TLWGeoLocalise* Front) {
  if (Front == FTrafficFront) return;
  // One front at a time carries the handler. The former one is reached through the stored pointer,
  // so it must still exist when another front is bound.
  if (FTrafficFront != nullptr) FTrafficFront->OnTrafficLayer = nullptr;
  FTrafficFront = Front;
  if (Front == nullptr) return;
  Front->OnTrafficLayer = [this](TObject* Sender, const std::string& Value) {
    // The manager is looked up at each answer instead of being captured, so an answer that arrives
    // without one is dropped.
    if (FShapesGroup != nullptr) FShapesGroup->doTraffic(Sender, Value);
  };
}

void TOrvaneControl::setOnTraffic(TNotifyEvent Value) {
  FOnTraffic = std::move(Value);
  // The field is passed on, not Value, whose content has just been moved away. The other setters
  // that keep a copy of an event do the same.
  if (FShapesGroup != nullptr) FShapesGroup->OnTraffic = FOnTraffic;
}

void TOrvaneControl::setFocusedShapeWhenHovering(bool Value) {
  FFocusedShapeWhenHovering = Value;
  if (FShapesGroup == nullptr) return;
  // The new setting acts at once on the shape under the mouse: switched on, it gets the focus if
  // it can take it; switched off, it loses the focus it has.
  TLWShape* hover = FShapesGroup->ShapeHover();
  if (hover == nullptr) return;
  if (Value && hover->Focusable())
    hover->setFocus();
  else if (!Value && hover->Focused())
    hover->unFocus();
}

void TOrvaneControl::setCopyrightColor(TAlphaColor Value) {
  if (Value == FCopyrightColor) return;
  FCopyrightColor = Value;
  ++FDoRepaint;
}

void TOrvaneControl::setCopyrightSize(int32_t Value) {
  if (Value == FCopyrightSize) return;
  FCopyrightSize = Value;
  doMapLayoutResize(this);
  ++FDoRepaint;
  UpdateComponents();
}

// ---- Handlers --------------------------------------------------------------------------------

void TOrvaneControl::doOnMove(TObject* Sender, TLWShape* Shape, bool& Cancel) {
  if (OnShapeMove) OnShapeMove(Sender, Shape, Cancel);
  // A handler that sets Cancel stops both the geofence test and the kMsgShapeMove message. On a
  // map without geofences neither of them takes place.
  if (!Cancel && FGeofences != nullptr) {
    doGeofences(Shape);
    Notify(kMsgShapeMove, Shape);
  }
}

// Goes through setUrl, so a link that starts with # moves this map and another one is opened by
// the browser.
void TOrvaneControl::doOnHotSpot(TObject* /*Sender*/, const std::string& Url) { setUrl(Url); }

void TOrvaneControl::bindOverlayServer(TOrvaneServer& Server) {
  // The handler captures the control, so the server must not load tiles after the control is gone.
  Server.OnLoadTile = [this](TObject* s, int32_t x, int32_t y, int32_t z, int32_t t) {
    doOnLoadOverlayTile(s, x, y, z, t);
  };
}

// The tiles on display are dropped together with the server's cache.
void TOrvaneControl::doOnServerClearCache(TObject* /*Sender*/) { FDisplayMapTiles->Clear(); }

void TOrvaneControl::doOnLoadShapes(TObject* Sender, const std::string& ShapeType, int32_t index, int32_t max,
                                    bool& cancel) {
  if (OnLoadShapes) OnLoadShapes(Sender, ShapeType, index, max, cancel);
}

void TOrvaneControl::doOnOSMLoaded(TObject* Sender) { Notify(kMsgShapesOSMLoad, Sender); }

// ---- Shape events handed to the shape manager ------------------------------------------------

void TOrvaneControl::bindShapeEvents() {
  // Event setters can run before the manager exists and then only fill the control's fields. This
  // hands those fields over, so it has to run once a manager is there.
  if (FShapesGroup == nullptr) return;
  FShapesGroup->OnShapePathChange = FOnShapePathChange;
  FShapesGroup->FOnCloseInfoWindow = FOnCloseInfoWindow;
  FShapesGroup->OnShapeAutoShow = FOnShapeAutoShow;
  FShapesGroup->OnShapeAutoHide = FOnShapeAutoHide;
  FShapesGroup->OnTraffic = FOnTraffic;
  FShapesGroup->OnLoadShapes = [this](TObject* Sender, const std::string& ShapeType, int32_t index, int32_t max,
                                      bool& cancel) { doOnLoadShapes(Sender, ShapeType, index, max, cancel); };
  FShapesGroup->OnOSMLoaded = [this](TObject* Sender) { doOnOSMLoaded(Sender); };
  FShapesGroup->FOnHotSpot = [this](TObject* Sender, const std::string& Url) { doOnHotSpot(Sender, Url); };
  // Hands over the limit that setMaxShapeShowOnMoveMap could only store while there was no
  // manager.
  FShapesGroup->MAxShapesToDraw = FMaxShapeShowOnMoveMap;
  setOnAddShapeToView(FOnAddShapeToView);
}

void TOrvaneControl::setOnShapePathChange(TNotifyEvent Value) {
  FOnShapePathChange = std::move(Value);
  if (FShapesGroup != nullptr) FShapesGroup->OnShapePathChange = FOnShapePathChange;
}

void TOrvaneControl::setOnCloseInfoWindow(TNotifyEvent Value) {
  FOnCloseInfoWindow = std::move(Value);
  if (FShapesGroup != nullptr) FShapesGroup->FOnCloseInfoWindow = FOnCloseInfoWindow;
}

void TOrvaneControl::setOnShapeAutoShow(TNotifyEvent Value) {
  FOnShapeAutoShow = std::move(Value);
  if (FShapesGroup != nullptr) FShapesGroup->OnShapeAutoShow = FOnShapeAutoShow;
}

void TOrvaneControl::setOnShapeAutoHide(TNotifyEvent Value) {
  FOnShapeAutoHide = std::move(Value);
  if (FShapesGroup != nullptr) FShapesGroup->OnShapeAutoHide = FOnShapeAutoHide;
}

void TOrvaneControl::doMapLayoutResize(TObject* /*Sender*/) {
  // The placed layout's size; a map without one docks on itself.
  const ui::TControl* area = this;
#if !LW_VCL
  // The layout counts only once it has a parent; until then the map's own size is used.
  if (FOverlayScreen != nullptr && FOverlayScreen->Parent() != nullptr) area = FOverlayScreen.get();
#endif
  FDockedArea.Left = 0;
  FDockedArea.Top = 0;
  FDockedArea.Right = static_cast<float>(std::lround(area->Width()));
  // The attribution box is kept free at the bottom: a height of 600 with a box from 580 to 598
  // gives 582.
  FDockedArea.Bottom =
      static_cast<float>(std::lround(area->Height() - (FAttributionBox.Bottom - FAttributionBox.Top)));
  // The docked area is brought up to date even when the map has no components to place.
  if (FMapComponents == nullptr) return;
  TLWComponents& list = *FMapComponents->LWComponents();
  list.setBottom(static_cast<int32_t>(FDockedArea.Bottom));
  list.setRight(static_cast<int32_t>(FDockedArea.Right));
}

void TOrvaneControl::UpdateComponents() { doMapLayoutResize(this); }

void TOrvaneControl::setShowCopyrightTile(bool Value) {
  if (Value == FShowCopyrightTile) return;
  FShowCopyrightTile = Value;
#if !LW_VCL
  if (FOverlayScreen != nullptr) FOverlayScreen->Invalidate();
#endif
  // Both surfaces are invalidated: the overlay layout, where there is one, and the control itself.
  ui::TControl::Invalidate();
}

void TOrvaneControl::SetBounds(float AX, float AY, float AWidth, float AHeight) {
  ui::TControl::SetBounds(AX, AY, AWidth, AHeight);
  // Runs after the inherited call, because it reads the position and size that call has just set.
  placeOverlayScreen();
}

void TOrvaneControl::placeOverlayScreen() {
#if !LW_VCL
  if (FOverlayScreen == nullptr || FOverlayScreen->Parent() == nullptr) return;
  // The edges are in the parent's coordinates, as the layout is placed from the map's own X and Y.
  float left = X(), top = Y(), right = X() + Width(), bottom = Y() + Height();
  // An over-sized map shows only the part inside its parent: the layout covers that part.
  if (FOverSizeForRotation && Parent() != nullptr) {
    left = std::max(left, 0.0f);
    top = std::max(top, 0.0f);
    // With a left edge of -100 and a width of 800 the right edge is 700; in a parent 600 wide it
    // is cut to 600 and the left edge becomes 0, so the layout is 600 wide.
    right = std::min(right, Parent()->Width());
    bottom = std::min(bottom, Parent()->Height());
  }
  FOverlayScreen->SetBounds(left, top, right - left, bottom - top);
#endif
}

void TOrvaneControl::DoMatrixChanged(TObject* /*Sender*/) {
  // The message goes out for every change of the matrix; the rest runs only when the angle differs
  // from the one FWorldInfo holds.
  Notify(kMsgRotation, this);
  if (FWorldInfo == nullptr || RotationAngle() == FWorldInfo->FRotationAngle) return;
  FWorldInfo->FRotationAngle = RotationAngle();
  // A running gesture goes on turning the map.
  if (!FBeginGesture) {
    FInRotation = false;
    FLastAction = laPan;
    ++FDoRepaint;
  }
}

// ---- Vector-tile style server ----------------------------------------------------------------

std::string TOrvaneControl::GetVMTTile(int32_t x, int32_t y, int32_t z) const {
  // Works on a copy, so the pattern stays ready for the next tile. From "t/{z}/{x}/{y}.pbf", tile
  // x 5, y 3 at zoom 4 gives "t/4/5/3.pbf".
  std::string url = FVMTTileUrl;
  url = Remplace_Str(url, "{z}", std::to_string(z));
  url = Remplace_Str(url, "{x}", std::to_string(x));
  url = Remplace_Str(url, "{y}", std::to_string(y));
  return url;
}

bool TOrvaneControl::setVMTTileServer(const std::string& VMTStyleUrl, const std::string& StyleName,
                                      const TOnMapServerTilePath& TileFilename) {
  if (FMapServer == nullptr) return false;
  std::string style;
  // Cleared first, so that an error found after the call was left by this call and not by an
  // earlier one.
  SetLastServiceError(std::string());
  // A style that is not an address is a local file (a map shipped with the application).
  if (!isUrl(VMTStyleUrl)) {
    style = DownloadToString(VMTStyleUrl);
  } else {
    // On the caller's thread (the main thread): the short limits of a tile-setup request.
    const TServiceAnswer got = ServiceRequest(skTileSetup, "style server", VMTStyleUrl);
    SetLastServiceError(got.Error);
    // A failed request leaves before the tile server is changed, so the former map stays in place.
    // The test for an empty style below does the same.
    if (!got.Ok()) return false;
    style = got.Text();
  }
  // valueOf does not skip tabs, so a style indented with them could not be read if they were left
  // in.
  style = Remplace_Str(Remplace_Str(style, "\t", ""), "\n", "");
  if (TrimLineBlanks(style).empty()) return false;

  setTileServer(tsCustom);
  TTileServerInfo& info = *FMapServer->TileServerInfo();
  FMapServer->setTileSize("512");
  followBaseTileSize();
  // The view draws the style's tiles at their size: its grid, world state and shapes take it as
  // setTileSize gives it, while the other overlays keep theirs.
  if (FZoomScaleFactor == 0 && FTileSize != 512) {
    // The centre is taken before the sizes change and put back after Resize, so the view stays on
    // the same place.
    const TLatLng c = GetCenter();
    // The control, the shapes, both world states and the tile display have to agree on the size,
    // so they change together before Resize runs.
    FTileSize = 512;
    FShapesGroup->setTileSize(512);
    FWorldInfo->SetTileSize(512);
    FPriveWorldInfo->SetTileSize(512);
    FDisplayMapTiles->setTileSize(512);
    ++FDoDraw;
    {
      // Lowers FDoDraw again even if Resize throws, so the raise lasts for that call only.
      const TScopeExit atEnd([&] { --FDoDraw; });
      Resize();
    }
    _SetCenter(c);
  }
  info.MaxZoom = 14;
  FMaxZoom = 14;
  FWorldInfo->FMaxZoom = 14;
  // The lower limit is brought down before the zoom, so the range is valid when SetZoom runs. A
  // map with a minimum of 15 at zoom 17 ends with both at 14.
  if (FMinZoom > FMaxZoom) setMinZoom(FMaxZoom);
  if (FZoom > FMaxZoom) SetZoom(FMaxZoom);
  FMapServer->SetCacheSize(64);
  FWheelZoomScaleFactorIncrement = 99;
  info.setStreamType(stVMT);
  info.setName("VMT");
  // Cleared so that a style without a tile list does not go on with the address of the former one.
  FVMTTileUrl.clear();

  // Where the tile description is: a TileJSON document named by the style's source, the
  // source itself, or the style.
  std::string description = style;
  std::string sourceName;
  const size_t sourcesAt = valueOf(style, "sources");
  if (sourcesAt != std::string::npos) {
    const std::string sources = blockAt(style, sourcesAt);
    // The search narrows step by step: the whole style, then its sources block, then the TileJSON
    // document if one is named and can be read.
    description = sources;
    const size_t urlAt = valueOf(sources, "url");
    const size_t typeAt = valueOf(sources, "type");
    if (sources.size() > 6 && urlAt != std::string::npos && urlAt > 0 && typeAt != std::string::npos && typeAt > 0) {
      // The first entry's name.
      const size_t q = sources.find('"');
      if (q != std::string::npos) sourceName = stringAt(sources, q);
      const std::string tileJsonUrl = stringAt(sources, urlAt);
      if (!tileJsonUrl.empty()) {
        const TServiceAnswer got = ServiceRequest(skTileSetup, "TileJSON server", tileJsonUrl);
        // A failed request does not end the setup: the error is kept for the caller and
        // description stays the sources block, whose own tile list can still serve.
        SetLastServiceError(got.Error);
        // An answer without a tile list (a portal's page sent with 200) is no TileJSON.
        if (got.Ok() && valueOf(got.Text(), "tiles") == std::string::npos)
          SetLastServiceError(ServiceLabel("TileJSON server", tileJsonUrl) + ": the answer is no TileJSON (no \"tiles\")");
        else if (got.Ok())
          description = Remplace_Str(got.Text(), "\\\"", "");
      }
    }
  }
  const size_t tilesAt = valueOf(description, "tiles");
  if (tilesAt != std::string::npos) {
    const std::string tiles = blockAt(description, tilesAt);
    const size_t q = tiles.find('"');
    // Only the first address of the list is used, with its {z}, {x} and {y} marks left for
    // GetVMTTile to fill in.
    if (q != std::string::npos) FVMTTileUrl = stringAt(tiles, q);
  }
  const size_t attributionAt = valueOf(description, "attribution");
  if (attributionAt != std::string::npos) info.CopyRight = StripHTML(stringAt(description, attributionAt));
  // Replaces the temporary name "VMT" by the source's name or, without one, by the host of the
  // style's address.
  info.setName(!sourceName.empty() ? sourceName : UrlHostName(VMTStyleUrl));

  // A path handler given by the caller comes before the style's own address. The fallback reads
  // FVMTTileUrl at each tile through GetVMTTile, not a copy made here.
  if (TileFilename)
    info.setGetTileFilename(TileFilename);
  else if (!FVMTTileUrl.empty())
    info.setGetTileFilename([this](std::string& Url, int32_t x, int32_t y, int32_t z) { Url = GetVMTTile(x, y, z); });

  if (!StyleName.empty()) info.setStyle(StyleName);
  TVectorStyles& styles = FLWCanvas->VectorStyles();
  const size_t layersAt = valueOf(description, "vector_layers");
  // The layers come from the description, which may be the TileJSON document, while the drawing
  // rules set next come from the style itself.
  if (layersAt != std::string::npos) styles.Layers().AddFromVector_layers(blockAt(description, layersAt));
  styles.setJSOnStyle(style);
  // Tiles still on display were drawn for the former server or style, so they are dropped before
  // the repaint is asked for.
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
  return true;
}

}  // namespace orvane
