// Geofences: circle, polygon and corridor fences, their text lines and the list with its index.
#include "groups/ulwGeofences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// The list's constructor fetches its shape group under this name; CheckShape later recognises that
// group by its pointer, not by the name.
constexpr const char* kGroupName = "_geofences_";
constexpr int32_t kGroupZIndex = -10;
// The vertices of polygon and corridor fences: an encoded polyline at 10^6.
constexpr uint8_t kFencePolylinePrecision = 6;

// ---- Fading ---------------------------------------------------------------------------------------
// Lowers the shape's opacity and fill opacity in proportion, from the values they had when the
// fading began down to 0 at the end of the duration; both come back when the fading is removed.
class TLWGeofenceFading : public TLWAnimationShape {
public:
  explicit TLWGeofenceFading(int64_t Duration) : FDuration(Duration) {}
  ~TLWGeofenceFading() override { restore(); }
  // Records the values that apply scales from. FFill stays -1 for a shape that is neither a point
  // of interest nor a polygon, which makes apply leave the fill alone.
  void InitAnimation() override {
    FStartTick = NowMs();
    FOpacity = FShape->Opacity();
    if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) FFill = poi->FillOpacity();
    else if (auto* polygon = dynamic_cast<TLWShapePolygone*>(FShape)) FFill = polygon->FillOpacity();
    FStarted = true;
  }
  void Animation() override {
    if (FShape != nullptr && FStarted) {
      // Clamping keeps the factor within 0..1 when the clock steps back or the duration has
      // passed. With a duration of 10000 ms, 5000 ms elapsed leaves 0.5, so a fill opacity of 50
      // is drawn at 25. A duration of 0 or less goes straight to 0.
      const int64_t elapsed = std::clamp<int64_t>(NowMs() - FStartTick, 0, std::max<int64_t>(FDuration, 0));
      const double left = FDuration > 0 ? 1.0 - static_cast<double>(elapsed) / static_cast<double>(FDuration) : 0.0;
      apply(left);
    }
    TLWAnimationShape::Animation();
  }
  void FreeAnimation() override { restore(); }

private:
  // Scales from the recorded values, not from the shape's current ones; otherwise each step would
  // multiply the result of the step before.
  void apply(double Left) {
    FShape->setOpacity(SafeRound32(FOpacity * Left));
    if (FFill < 0) return;
    if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) poi->setFillOpacity(SafeRound32(FFill * Left));
    else if (auto* polygon = dynamic_cast<TLWShapePolygone*>(FShape)) polygon->setFillOpacity(SafeRound32(FFill * Left));
  }
  // Reached from both FreeAnimation and the destructor. FStarted is cleared first, so the second
  // call does nothing and cannot overwrite an opacity set in between.
  void restore() {
    if (FShape == nullptr || !FStarted) return;
    FStarted = false;
    apply(1.0);
  }
  int64_t FDuration;
  int32_t FOpacity = 100;
  int32_t FFill = -1;
  bool FStarted = false;
};

// The circle's shape is as wide as the circle: twice the radius, held within 32 bits.
int32_t diameter(int32_t RadiusMeter) noexcept {
  // The product is formed in 64 bits before it is clamped: a radius of 1500000000 would give
  // 3000000000, which is held at 2147483647 instead of overflowing.
  return static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{RadiusMeter}, INT32_MIN, INT32_MAX));
}

// ---- Text helpers -------------------------------------------------------------------------------
std::vector<std::string_view> splitFields(std::string_view Text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t semi = Text.find(';', start);
    if (semi == std::string_view::npos) {
      out.push_back(Text.substr(start));
      return out;
    }
    out.push_back(Text.substr(start, semi - start));
    start = semi + 1;
  }
}

// A field past the end reads as empty, so a shortened line falls back on the defaults of the
// readers below instead of failing.
std::string_view field(const std::vector<std::string_view>& Fields, size_t Index) {
  return Index < Fields.size() ? Fields[Index] : std::string_view();
}

// The whole trimmed text must be the number: "12x", an empty text and a value beyond 64 bits all
// give Default.
int64_t readInt64(std::string_view S, int64_t Default) {
  S = TrimLineBlanks(S);
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(S.data(), S.data() + S.size(), v);
  return ec == std::errc() && p == S.data() + S.size() && !S.empty() ? v : Default;
}

// The smallest 64-bit value marks an unreadable text. A readable number that does not fit, such as
// 3000000000, also gives Default rather than being cut to 32 bits.
int32_t readInt32(std::string_view S, int32_t Default) {
  const int64_t v = readInt64(S, std::numeric_limits<int64_t>::min());
  if (v == std::numeric_limits<int64_t>::min() || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return Default;
  return static_cast<int32_t>(v);
}

// An infinity or NaN is replaced too, so a finite Default guarantees a finite result for the
// geometry that follows.
double fenceReadDouble(std::string_view S, double Default) {
  const double v = StrToDoubleDef(TrimLineBlanks(S), Default);
  return std::isfinite(v) ? v : Default;
}

TAlphaColor readColor(std::string_view S, TAlphaColor Default) {
  uint32_t color = Default;
  if (!TryStrToColor(TrimLineBlanks(S), Default, nullptr, color, false)) return Default;
  return color;
}

}  // namespace

// =================================================================================================
// TLWBaseGeofence

TLWBaseGeofence::TLWBaseGeofence(TLWShapes* Group) : FGroup(Group) {}

// FShape and the OnDestroy handler are cleared before Remove, because the handler captures this
// fence and must not write to it once it is being destroyed.
TLWBaseGeofence::~TLWBaseGeofence() {
  if (FShape != nullptr) {
    TLWShape* shape = FShape;
    FShape = nullptr;
    shape->OnDestroy = nullptr;
    shape->Remove();
  }
}

// Shape must not be null. The handler holds a bare pointer to the fence, so it has to be taken off
// before the fence goes, as the destructor does.
void TLWBaseGeofence::SetShape(TLWShape* Shape) {
  FShape = Shape;
  // The shape belongs to the fence; should anything else free it, the fence forgets it.
  FShape->OnDestroy = [this](TObject*) { FShape = nullptr; };
}

// Writes the fields directly instead of through the setters, so a fence under construction starts
// no fading. Constructors call it last, which starts the active time there.
void TLWBaseGeofence::BaseSettings() {
  FActiveDuration = 0;
  FActive = true;
  FDurationFading = true;
  FActiveStart = NowMs();
}

// A fence has no owner until the list's append, so changes made while it is being built notify
// nobody; append marks the index stale itself.
void TLWBaseGeofence::BoxChanged() {
  if (FOwner != nullptr) FOwner->boxChanged();
}

bool TLWBaseGeofence::isHit(double /*Lat*/, double /*Lng*/) { return false; }

void TLWBaseGeofence::Bounds() {}

// The edges belong to the box. A box running from west 170 to east -170 holds 175 and -175 but not
// 0.
bool TLWBaseGeofence::InBox(double Lat, double Lng) const noexcept {
  if (Lat < FlatSW || Lat > FlatNE) return false;
  if (FlngSW <= FlngNE) return Lng >= FlngSW && Lng <= FlngNE;
  // Across the antimeridian: east of the west edge or west of the east edge.
  return Lng >= FlngSW || Lng <= FlngNE;
}

// More than a query: the first call after the time has run out switches the fence off. A duration
// of 0 means no time limit.
bool TLWBaseGeofence::isActive() {
  if (!FActive) return false;
  if (FActiveDuration == 0) return true;
  // The time since the start against the duration (the start plus a duration read from a line
  // may not fit in 64 bits).
  if (NowMs() - FActiveStart < FActiveDuration) return true;
  // Going through the setter also removes the fading, hides the shape and notifies the owner,
  // which setting FActive alone would not do.
  setActive(false);
  return false;
}

void TLWBaseGeofence::setName(std::string_view Value) {
  FName.assign(Value);
  if (FShape != nullptr) FShape->setHint(FName);
}

// Setting the same value again returns early and so does not restart the time. Switching on starts
// a new full period; FActive changes first because applyFading and showShape read it.
void TLWBaseGeofence::setActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  if (Value) FActiveStart = NowMs();
  applyFading();
  showShape();
  BoxChanged();
}

// Negative values become 0, no limit. An active fence begins its period anew, and the owner is
// told because its list of timed fences depends on the duration.
void TLWBaseGeofence::setActiveDuration(int64_t Value) {
  FActiveDuration = std::max<int64_t>(Value, 0);
  if (FActive) FActiveStart = NowMs();
  applyFading();
  BoxChanged();
}

void TLWBaseGeofence::applyFading() {
  if (FShape == nullptr) return;
  // A fading made anew starts from the shape's own opacity: the previous one gives it back first.
  if (FShape->Animation() != nullptr) FShape->setAnimationShape(nullptr);
  // A fading runs only while the fence is active, has a time limit and wants fading; otherwise the
  // shape stays at the opacity just given back.
  if (FActiveDuration == 0 || !FActive || !FDurationFading) return;
  FShape->setAnimationShape(std::make_unique<TLWGeofenceFading>(FActiveDuration));
}

void TLWBaseGeofence::showShape() {
  if (FShape != nullptr) FShape->setVisible(FActive);
}

// Compares addresses without touching the shape. CheckShape first drops entries whose stored id no
// longer matches, since an address can be used again.
bool TLWBaseGeofence::HasShape(const TLWShape* Shape) const {
  return std::find(FShapes.begin(), FShapes.end(), Shape) != FShapes.end();
}

// For a polygon the fill colour stands for the fence's colour, whereas setColor writes both the
// fill and the shape's own colour. Without a shape the result is 0.
TAlphaColor TLWBaseGeofence::Color() const {
  if (FShape == nullptr) return 0;
  if (auto* polygon = dynamic_cast<const TLWShapePolygone*>(FShape)) return polygon->FillColor();
  return FShape->Color();
}

void TLWBaseGeofence::setColor(TAlphaColor Value) {
  if (FShape == nullptr) return;
  if (auto* polygon = dynamic_cast<TLWShapePolygone*>(FShape)) polygon->setFillColor(Value);
  FShape->setColor(Value);
}

TAlphaColor TLWBaseGeofence::HoverColor() const { return FShape != nullptr ? FShape->HoverColor() : 0; }

void TLWBaseGeofence::setHoverColor(TAlphaColor Value) {
  if (FShape != nullptr) FShape->setHoverColor(Value);
}

int32_t TLWBaseGeofence::Opacity() const {
  if (auto* polygon = dynamic_cast<const TLWShapePolygone*>(FShape)) return polygon->FillOpacity();
  if (auto* poi = dynamic_cast<const TLWShapePOI*>(FShape)) return poi->FillOpacity();
  return 100;
}

void TLWBaseGeofence::setOpacity(int32_t Value) {
  if (auto* polygon = dynamic_cast<TLWShapePolygone*>(FShape)) polygon->setFillOpacity(Value);
  else if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) poi->setFillOpacity(Value);
  else if (FShape != nullptr) FShape->setOpacity(Value);
}

TLatLng TLWBaseGeofence::NearestPoint(double Lat, double Lng) { return TLatLng{Lng, Lat}; }

TLatLng TLWBaseGeofence::LeavePoint(double Lat, double Lng) { return TLatLng{Lng, Lat}; }

// Writes six fields in the order readCommon expects: name, active, fading, duration, colour, hover
// colour. No ";" follows the last, so the caller adds one before its own fields.
void TLWBaseGeofence::writeCommon(std::string& Out) const {
  Out.append(TLWParamParser::EncodeValue(FName)).push_back(';');
  Out.append(BoolToStr(FActive)).push_back(';');
  Out.append(BoolToStr(FDurationFading)).push_back(';');
  Out.append(std::to_string(FActiveDuration)).push_back(';');
  Out.append(ColorToHTML(Color())).push_back(';');
  Out.append(ColorToHTML(HoverColor()));
}

// Fading is read ahead of the active state and the duration, because their setters call
// applyFading, which looks at it. A missing or unreadable colour keeps the present one. The
// result, 6, is the index of the first field belonging to the fence's own kind.
size_t TLWBaseGeofence::readCommon(const std::vector<std::string_view>& Fields) {
  setName(TLWParamParser::DecodeValue(field(Fields, 0)));
  setDurationFading(StrToBoolDef(TrimLineBlanks(field(Fields, 2)), true));
  setActive(StrToBoolDef(TrimLineBlanks(field(Fields, 1)), true));
  setActiveDuration(readInt64(field(Fields, 3), 0));
  setColor(readColor(field(Fields, 4), Color()));
  setHoverColor(readColor(field(Fields, 5), HoverColor()));
  return 6;
}

// =================================================================================================
// Circle

TLWCirclegeoFence::TLWCirclegeoFence(TLWShapes* Group, double Lat, double Lng, int32_t RadiusMeter)
    : TLWBaseGeofence(Group), FLat(Lat), FLng(Lng), FRadiusMeter(RadiusMeter) {
  TLWShapePOI* poi = Group->AddPoi(Lat, Lng);
  SetShape(poi);
  poi->setFocusable(false);
  poi->setShape(poiEllipse);
  // With the unit in meters, the width and height below are ground distances, so the ellipse
  // covers twice the radius in both directions.
  poi->setUnit(puMeter);
  poi->setWidthHeight(diameter(RadiusMeter), diameter(RadiusMeter));
  poi->setFillOpacity(50);
  poi->setBorderSize(0);
  poi->setVisible(true);
  Bounds();
  BaseSettings();
}

// The radius goes in as kilometers: 500 m is passed as 0.5. The resulting box serves both the
// list's index and the quick rejection in isHit.
void TLWCirclegeoFence::Bounds() {
  boundingCoordinates(FLat, FLng, FRadiusMeter / 1000.0, FlatSW, FlngSW, FlatNE, FlngNE);
  if (FShape != nullptr) FShape->setHint(FName);
  BoxChanged();
}

// isActive comes first so that a fence whose time is over switches itself off even when the point
// is far away. The distance is rounded to whole meters and the edge is outside: with a radius of
// 100, 99.4 m hits and 99.6 m does not. A radius of 0 hits nothing.
bool TLWCirclegeoFence::isHit(double Lat, double Lng) {
  if (!isActive() || !InBox(Lat, Lng)) return false;
  return SafeRound(DistanceFrom(FLat, FLng, Lat, Lng) * 1000.0) < FRadiusMeter;
}

// The common end of every change to centre or radius: the shape is moved and resized when there is
// one, and the box is recomputed either way.
void TLWCirclegeoFence::placeShape() {
  if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) {
    poi->SetPosition(FLat, FLng);
    poi->setWidthHeight(diameter(FRadiusMeter), diameter(FRadiusMeter));
  }
  Bounds();
}

void TLWCirclegeoFence::setCenter(double Lat, double Lng) {
  FLat = Lat;
  FLng = Lng;
  placeShape();
}

void TLWCirclegeoFence::setRadiusMeter(int32_t Value) {
  FRadiusMeter = Value;
  placeShape();
}

// After the six common fields come latitude, longitude, radius and opacity, at indexes 6 to 9. Six
// decimals keep the centre to about 0.1 m of latitude.
std::string TLWCirclegeoFence::getToTxt() const {
  std::string out;
  writeCommon(out);
  out.push_back(';');
  out.append(DoubleToStrDigit(FLat, 6)).push_back(';');
  out.append(DoubleToStrDigit(FLng, 6)).push_back(';');
  out.append(std::to_string(FRadiusMeter)).push_back(';');
  out.append(std::to_string(Opacity()));
  return out;
}

void TLWCirclegeoFence::setToTxt(std::string_view Value) {
  const std::vector<std::string_view> f = splitFields(Value);
  size_t i = readCommon(f);
  // The two declarators are evaluated in order, so latitude takes field 6 and longitude field 7;
  // as arguments of one call the two increments would have no fixed order.
  const double lat = fenceReadDouble(field(f, i++), -77), lng = fenceReadDouble(field(f, i++), -77);
  // Thrown before the centre is stored, so the fence keeps its old position, though the common
  // fields have already been taken over.
  if (!OnGlobe(lat, lng)) throw EGeofenceError(PositionOffGlobe(lat, lng));
  FLat = lat;
  FLng = lng;
  FRadiusMeter = readInt32(field(f, i++), 0);
  setOpacity(readInt32(field(f, i++), 100));
  placeShape();
}

// =================================================================================================
// Polygon

TLWPolygonGeofence::TLWPolygonGeofence(TLWShapes* Group, TNoShape) : TLWBaseGeofence(Group) {}

TLWPolygonGeofence::TLWPolygonGeofence(TLWShapes* Group) : TLWBaseGeofence(Group) {
  TLWShapePolygone* polygon = Group->AddPolygone();
  SetShape(polygon);
  polygon->setFocusable(false);
  polygon->setOpacity(1);
  polygon->setFillOpacity(50);
  BaseSettings();
}

// Does not update the box, so callers run Bounds once after the last vertex. The cast to a line
// also matches the polygon's shape, so both kinds of fence share this method.
void TLWPolygonGeofence::AddPoint(double Lat, double Lng) {
  auto* line = dynamic_cast<TLWShapeLine*>(FShape);
  // The fence and its shape keep the same vertices: one the shape refuses is not kept.
  if (line != nullptr && line->Add(Lat, Lng) < 0) return;
  FPoints.push_back(std::make_unique<TLWPointGeofence>(Lat, Lng));
}

// Empties the fence's vertices and the shape's together. The box keeps its old values until Bounds
// runs with at least two new vertices.
void TLWPolygonGeofence::Clear() {
  FPoints.clear();
  if (auto* line = dynamic_cast<TLWShapeLine*>(FShape)) line->Clear();
}

// With fewer than two vertices the previous box stays, but the hint and the owner's notice still
// go out. Vertices 48, 2 and 49, 3 give latitudes 48 to 49 and longitudes 2 to 3.
void TLWPolygonGeofence::Bounds() {
  if (FPoints.size() >= 2) {
    FlatSW = FlatNE = FPoints[0]->FLat;
    FlngSW = FlngNE = FPoints[0]->FLng;
    for (const auto& p : FPoints) {
      FlatSW = std::min(FlatSW, p->FLat);
      FlatNE = std::max(FlatNE, p->FLat);
      FlngSW = std::min(FlngSW, p->FLng);
      FlngNE = std::max(FlngNE, p->FLng);
    }
  }
  if (FShape != nullptr) FShape->setHint(FName);
  BoxChanged();
}

// The box test spares most distant points the exact test, which the shape itself performs; a fence
// that has lost its shape hits nothing.
bool TLWPolygonGeofence::isHit(double Lat, double Lng) {
  if (!isActive() || !InBox(Lat, Lng)) return false;
  auto* polygon = dynamic_cast<TLWShapePolygone*>(FShape);
  return polygon != nullptr && polygon->ContainsLatLng(Lat, Lng);
}

// A negative distance means the shape found no nearest point, and the given position is returned
// instead. TLatLng is filled longitude first, the reverse of the parameters.
TLatLng TLWPolygonGeofence::NearestPoint(double Lat, double Lng) {
  if (auto* line = dynamic_cast<TLWShapeLine*>(FShape)) {
    double nLat = Lat, nLng = Lng;
    if (line->HDPositionAndDistanceOfNearestPointTo(Lat, Lng, nLat, nLng) >= 0) return TLatLng{nLng, nLat};
  }
  return TLatLng{Lng, Lat};
}

TLatLng TLWPolygonGeofence::LeavePoint(double Lat, double Lng) { return NearestPoint(Lat, Lng); }

std::string TLWPolygonGeofence::getToTxt() const {
  std::string out;
  writeCommon(out);
  out.push_back(';');
  out.append(std::to_string(Opacity())).push_back(';');
  // Corridors inherit this method and add their margin here, between opacity and vertices, where
  // TLWLineGeofence::setToTxt looks for it.
  if (const auto* line = dynamic_cast<const TLWLineGeofence*>(this))
    out.append(std::to_string(line->MargingMeter())).push_back(';');
  // At 10^6, halves rounded away from zero as the published algorithm rounds them.
  TPolylineEncoder encoder(kFencePolylinePrecision, TPolylineRounding::HalfAwayFromZero);
  // One encoder serves the whole list, because the polyline format stores each vertex as its
  // difference from the one before.
  for (const auto& p : FPoints) encoder.Add(out, p->FLat, p->FLng);
  return out;
}

// The old vertices go first, so a text that fails leaves none of them behind. Corridors end up
// here too, after reading their margin.
void TLWPolygonGeofence::setToTxt(std::string_view Value) {
  Clear();
  const std::vector<std::string_view> f = splitFields(Value);
  const size_t i = readCommon(f);
  setOpacity(readInt32(field(f, i), Opacity()));
  // The vertices follow the last ";" (the format's alphabet holds none).
  const size_t semi = Value.rfind(';');
  // The field count guards against a line without vertices: with only seven fields, the text after
  // the last ";" would be the opacity, not a polyline.
  const std::string_view encoded = f.size() > i + 1 && semi != std::string_view::npos ? Value.substr(semi + 1)
                                                                                    : std::string_view();
  std::vector<std::pair<double, double>> vertices;
  // A decoding fault is only noted here and thrown at the end, after the vertices that were
  // decoded have been added and the box computed.
  const bool good = DecodePolyline(TrimLineBlanks(encoded), kFencePolylinePrecision, vertices);
  // All positions are checked before the first is added, so one off the globe leaves the fence
  // empty instead of partly filled.
  for (const auto& [lat, lng] : vertices)
    if (!OnGlobe(lat, lng)) throw EGeofenceError(PositionOffGlobe(lat, lng));
  {
    auto* line = dynamic_cast<TLWShapeLine*>(FShape);
    if (line != nullptr) line->BeginUpdate();
    // Ends the update at the closing brace, before Bounds runs, and also when adding a vertex
    // throws.
    const TScopeExit updating([line] {
      if (line != nullptr) line->EndUpdate();
    });
    for (const auto& [lat, lng] : vertices) AddPoint(lat, lng);
  }
  Bounds();
  if (!good) throw EGeofenceError("the vertices are not an encoded polyline");
}

// =================================================================================================
// Line

TLWLineGeofence::TLWLineGeofence(TLWShapes* Group) : TLWPolygonGeofence(Group, TNoShape{}) {
  // The TNoShape base constructor made neither shape nor settings, so the line and the
  // BaseSettings call are supplied here.
  TLWShapeLine* line = Group->AddLine();
  SetShape(line);
  line->setFocusable(false);
  FMargingMeter = 10;
  BaseSettings();
}

// A negative margin becomes 0, with which isHit cannot succeed, since a distance must be below the
// margin. The box includes the margin and is therefore recomputed.
void TLWLineGeofence::setMargingMeter(int32_t Value) {
  FMargingMeter = std::max(Value, 0);
  Bounds();
}

// Joins the boxes of all vertices, each widened by the margin, so that points beside the outermost
// vertices still pass InBox and reach the distance test.
void TLWLineGeofence::Bounds() {
  if (FPoints.size() >= 2) {
    bool first = true;
    for (const auto& p : FPoints) {
      double s = 0, w = 0, n = 0, e = 0;
      boundingCoordinates(p->FLat, p->FLng, FMargingMeter / 1000.0, s, w, n, e);
      // A vertex whose margin crosses the antimeridian or a pole widens the box to the limit.
      if (w > e) {
        // A west edge of 179.9 with an east edge of -179.9 would spoil the minimum and maximum
        // below. The full width lets any longitude through, and the distance in isHit decides.
        w = -180;
        e = 180;
      }
      if (first) {
        FlatSW = s, FlngSW = w, FlatNE = n, FlngNE = e;
        first = false;
        continue;
      }
      FlatSW = std::min(FlatSW, s);
      FlngSW = std::min(FlngSW, w);
      FlatNE = std::max(FlatNE, n);
      FlngNE = std::max(FlngNE, e);
    }
  }
  if (FShape != nullptr) FShape->setHint(FName);
  BoxChanged();
}

// The margin itself is outside: with 10 m, a point 9.9 m from the line hits and one at 10 m does
// not.
bool TLWLineGeofence::isHit(double Lat, double Lng) {
  if (!isActive() || !InBox(Lat, Lng)) return false;
  auto* line = dynamic_cast<TLWShapeLine*>(FShape);
  if (line == nullptr) return false;
  double nLat = Lat, nLng = Lng;
  const double meters = line->HDPositionAndDistanceOfNearestPointTo(Lat, Lng, nLat, nLng);
  // -1: no segment within the search's reach.
  return meters >= 0 && meters < FMargingMeter;
}

// Replaces the polygon's answer: a shape leaving a corridor gets its own position as exit point,
// not the nearest point on the line.
TLatLng TLWLineGeofence::LeavePoint(double Lat, double Lng) { return TLatLng{Lng, Lat}; }

void TLWLineGeofence::setToTxt(std::string_view Value) {
  // The margin is written between the opacity and the vertices; a line without it keeps 10 m.
  const std::vector<std::string_view> f = splitFields(Value);
  // Nine fields are the six common ones, the opacity, the margin at index 7 and the vertices. The
  // margin is set before the inherited reader runs, because that ends in the virtual Bounds, which
  // uses it.
  FMargingMeter = f.size() >= 9 ? std::max(readInt32(field(f, 7), 10), 0) : 10;
  TLWPolygonGeofence::setToTxt(Value);
}

// =================================================================================================
// TLWGeofences

TLWGeofences::TLWGeofences(TLWShapesGroup* Parent) : FParent(Parent) {
  // Every fence of this list draws its shape in this group, and CheckShape skips shapes belonging
  // to it, so fences never enter one another.
  FShapes = Parent->getShapes(kGroupName);
  FShapes->FSerialize = false;
  FShapes->setProtectToExternClear(true);
  FShapes->setVisible(true);
  FShapes->setZIndex(kGroupZIndex);
}

TLWGeofences::~TLWGeofences() {
  // The group and its shapes may be gone with the manager already: a fence touches its shape
  // only while the shape is alive.
  FGeofences.clear();
}

// Takes ownership and returns the fence's position. The line is tested before the polygon because
// it derives from it. The three kind pointers hold the fence of that kind added last, and the new
// generation tells a running CheckShape that the list has changed.
int32_t TLWGeofences::append(std::unique_ptr<TLWBaseGeofence> Fence) {
  Fence->FOwner = this;
  Fence->FIndex = Count();
  if (auto* c = dynamic_cast<TLWCirclegeoFence*>(Fence.get())) FCircleFence = c;
  else if (auto* l = dynamic_cast<TLWLineGeofence*>(Fence.get())) FLineFence = l;
  else if (auto* p = dynamic_cast<TLWPolygonGeofence*>(Fence.get())) FPolygonFence = p;
  FGeofences.push_back(std::move(Fence));
  FIndexDirty = true;
  ++FGeneration;
  return Count() - 1;
}

int32_t TLWGeofences::Add(double Lat, double Lng, int32_t RadiusMeter, std::string_view Name) {
  auto fence = std::make_unique<TLWCirclegeoFence>(FShapes, Lat, Lng, RadiusMeter);
  fence->setName(Name);
  return append(std::move(fence));
}

// Values are latitude and longitude in turn. An odd count throws; an empty list or a single pair
// gives -1 and adds nothing.
int32_t TLWGeofences::Add(const std::vector<double>& dLatLngs, std::string_view Name) {
  if (dLatLngs.empty()) return -1;
  if (dLatLngs.size() % 2 != 0) throw EIncompleteData();
  if (dLatLngs.size() < 4) return -1;
  auto fence = std::make_unique<TLWPolygonGeofence>(FShapes);
  fence->setName(Name);
  for (size_t i = 0; i + 1 < dLatLngs.size(); i += 2) fence->AddPoint(dLatLngs[i], dLatLngs[i + 1]);
  fence->Bounds();
  return append(std::move(fence));
}

int32_t TLWGeofences::Add(const TLWShapePolygone* Polygone, std::string_view Name) {
  if (Polygone == nullptr) return -1;
  auto fence = std::make_unique<TLWPolygonGeofence>(FShapes);
  fence->setName(Name);
  // The vertices are copied, so later changes to the given polygon do not move the fence.
  for (int32_t i = 0; i < Polygone->Count(); ++i) fence->AddPoint(Polygone->Path(i)->FLat, Polygone->Path(i)->FLng);
  fence->Bounds();
  return append(std::move(fence));
}

int32_t TLWGeofences::Add(const TLWShapeLine* Line, std::string_view Name) {
  if (Line == nullptr) return -1;
  auto fence = std::make_unique<TLWLineGeofence>(FShapes);
  fence->setName(Name);
  for (int32_t i = 0; i < Line->Count(); ++i) fence->AddPoint(Line->Path(i)->FLat, Line->Path(i)->FLng);
  fence->Bounds();
  return append(std::move(fence));
}

// Removes both sides of the relation under the lock: the fence from each shape's entry in FInside,
// and the shapes from the fence. No leave event is raised. A kind pointer to this fence becomes
// null rather than falling back to an earlier fence.
void TLWGeofences::forgetFence(TLWBaseGeofence* Fence) {
  std::lock_guard lock(FInsideLock);
  for (const TLWShape* s : Fence->FShapes) {
    auto it = FInside.find(s);
    if (it == FInside.end()) continue;
    std::erase(it->second, Fence);
    if (it->second.empty()) FInside.erase(it);
  }
  Fence->FShapes.clear();
  Fence->FShapeIds.clear();
  if (FCircleFence == Fence) FCircleFence = nullptr;
  if (FPolygonFence == Fence) FPolygonFence = nullptr;
  if (FLineFence == Fence) FLineFence = nullptr;
}

void TLWGeofences::renumber() {
  for (size_t i = 0; i < FGeofences.size(); ++i) FGeofences[i]->FIndex = static_cast<int32_t>(i);
}

// The fence is destroyed last, when the list, the numbers and the kind pointers no longer include
// it, so whatever its shape's removal sets off meets a consistent list.
void TLWGeofences::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TLWBaseGeofence* fence = FGeofences[static_cast<size_t>(Index)].get();
  forgetFence(fence);
  std::unique_ptr<TLWBaseGeofence> gone = std::move(FGeofences[static_cast<size_t>(Index)]);
  FGeofences.erase(FGeofences.begin() + Index);
  renumber();
  // The index still holds a pointer to the deleted fence; this flag forces a rebuild before the
  // next search can return it.
  FIndexDirty = true;
  ++FGeneration;
  gone.reset();
}

// The fences are moved to a local list and freed at the end, after the members have been reset. As
// with Delete, shapes inside get no leave event.
void TLWGeofences::Clear() {
  {
    std::lock_guard lock(FInsideLock);
    FInside.clear();
  }
  std::vector<std::unique_ptr<TLWBaseGeofence>> gone;
  gone.swap(FGeofences);
  FCircleFence = nullptr;
  FPolygonFence = nullptr;
  FLineFence = nullptr;
  FIndexDirty = true;
  ++FGeneration;
  gone.clear();
}

// Compares pointers only, so it may be asked about a fence that has already been freed, as
// CheckShape does.
int32_t TLWGeofences::IndexOf(const TLWBaseGeofence* Geofence) const {
  for (size_t i = 0; i < FGeofences.size(); ++i)
    if (FGeofences[i].get() == Geofence) return static_cast<int32_t>(i);
  return -1;
}

TLWBaseGeofence* TLWGeofences::getGeofence(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FGeofences[static_cast<size_t>(Index)].get();
}

std::string TLWGeofences::getToTxt() const {
  std::string out;
  for (const auto& f : FGeofences) {
    // The corridor is tested first, since it is also a polygon fence and would otherwise be
    // written as "P" and read back without its margin.
    if (dynamic_cast<const TLWLineGeofence*>(f.get()) != nullptr) out.append("L;");
    else if (dynamic_cast<const TLWPolygonGeofence*>(f.get()) != nullptr) out.append("P;");
    else out.append("C;");
    out.append(f->getToTxt()).append("\r\n");
  }
  return out;
}

// Replaces the whole list. A line that cannot be read costs only itself and leaves a message;
// blank lines are skipped but still counted, so the numbers match the text.
void TLWGeofences::setToTxt(std::string_view Value) {
  Clear();
  FLoadMessages.clear();
  TLWTextLines lines(Value);
  int32_t number = 0;
  for (std::string_view line; lines.Next(line);) {
    ++number;
    if (TrimLineBlanks(line).empty()) continue;
    const size_t semi = line.find(';');
    const std::string_view kind = TrimLineBlanks(line.substr(0, semi));
    const std::string_view rest = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
    std::unique_ptr<TLWBaseGeofence> fence;
    if (kind == "P") fence = std::make_unique<TLWPolygonGeofence>(FShapes);
    else if (kind == "L") fence = std::make_unique<TLWLineGeofence>(FShapes);
    else if (kind == "C") fence = std::make_unique<TLWCirclegeoFence>(FShapes, 0, 0, 10);
    if (fence == nullptr) {
      FLoadMessages.push_back("line " + std::to_string(number) + ": unknown geofence kind \"" +
                              std::string(kind.substr(0, 20)) + "\", line left out");
      continue;
    }
    try {
      fence->setToTxt(rest);
    } catch (const Exception& e) {
      // The failed fence was never appended; its pointer goes out of scope here and takes the
      // shape already made in the group with it.
      FLoadMessages.push_back("line " + std::to_string(number) + ": " + e.what() + ", line left out");
      continue;
    }
    append(std::move(fence));
  }
}

// Activity and visibility are kept apart, and the group shows only when both are set. An inactive
// list also makes CheckShape return at once.
void TLWGeofences::setActive(bool Value) {
  FActive = Value;
  FShapes->setVisible(FActive && FVisible);
}

void TLWGeofences::setVisible(bool Value) {
  FVisible = Value;
  FShapes->setVisible(FActive && FVisible);
}

int32_t TLWGeofences::ZIndex() const { return FShapes->ZIndex(); }

void TLWGeofences::setZIndex(int32_t Value) { FShapes->setZIndex(Value); }

// ---- The check of a moved shape -------------------------------------------------------------------

void TLWGeofences::rebuildIndex() {
  FIndex.Clear();
  FTimed.clear();
  for (const auto& f : FGeofences) {
    TObject* o = f.get();
    // Timed fences are tested at every check wherever the shape is, because their isHit is what
    // notices that the time is over.
    if (f->FActive && f->FActiveDuration != 0) FTimed.push_back(f.get());
    if (f->FlngSW <= f->FlngNE) {
      FIndex.insertObject(f->FlngSW, f->FlatSW, f->FlngNE, f->FlatNE, o);
    } else {
      // A box across the antimeridian is entered as two: 170 to -170 becomes 170 to 180 and -180
      // to -170. A fence found through both is reduced to one in CheckShape.
      FIndex.insertObject(f->FlngSW, f->FlatSW, 180, f->FlatNE, o);
      FIndex.insertObject(-180, f->FlatSW, f->FlngNE, f->FlatNE, o);
    }
  }
  FIndexDirty = false;
}

// FShapes and FShapeIds run in parallel, so entries are added and erased at the same position in
// both. The id is what tells a later shape at the same address from this one.
void TLWGeofences::remember(TLWBaseGeofence* Fence, TLWShape* Shape) {
  std::lock_guard lock(FInsideLock);
  Fence->FShapes.push_back(Shape);
  Fence->FShapeIds.push_back(Shape->Id());
  FInside[Shape].push_back(Fence);
}

void TLWGeofences::forget(TLWBaseGeofence* Fence, const TLWShape* Shape) {
  std::lock_guard lock(FInsideLock);
  for (size_t i = 0; i < Fence->FShapes.size(); ++i)
    if (Fence->FShapes[i] == Shape) {
      Fence->FShapes.erase(Fence->FShapes.begin() + static_cast<std::ptrdiff_t>(i));
      Fence->FShapeIds.erase(Fence->FShapeIds.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  auto it = FInside.find(Shape);
  if (it == FInside.end()) return;
  std::erase(it->second, Fence);
  if (it->second.empty()) FInside.erase(it);
}

// The pointer serves only as a key and is not followed. The shape is taken out of each fence that
// held it, without a leave event.
void TLWGeofences::ShapeFreed(const TLWShape* Shape) {
  std::lock_guard lock(FInsideLock);
  auto it = FInside.find(Shape);
  if (it == FInside.end()) return;
  for (TLWBaseGeofence* f : it->second)
    for (size_t i = 0; i < f->FShapes.size(); ++i)
      if (f->FShapes[i] == Shape) {
        f->FShapes.erase(f->FShapes.begin() + static_cast<std::ptrdiff_t>(i));
        f->FShapeIds.erase(f->FShapeIds.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  FInside.erase(it);
}

// Raises an event only when the shape's state changes: entering when it is hit but not yet
// remembered, leaving when it is remembered but no longer hit. Repeated calls at one position stay
// silent, and a shape first checked inside a fence counts as entering.
void TLWGeofences::CheckShape(TLWShape* Shape, const TOnGeofenceShape& OnEnter, const TOnGeofenceShape& OnLeave) {
  if (Shape == nullptr || !FActive || FGeofences.empty()) return;
  TLWShapes* group = Shape->getGroup();
  // The hint's shapes and the fences' own shapes are not watched.
  if (group == nullptr || group == FShapes || group->Name() == "_hint_") return;
  const double lat = Shape->Latitude(), lng = Shape->Longitude();
  if (FIndexDirty) rebuildIndex();

  // The fences to test: those whose box holds the point, those that hold the shape, and those
  // with a duration (which switch themselves off at their first test once it is over).
  std::vector<TLWBaseGeofence*> candidates;
  const TGpsPoint at{lng, lat};
  FIndex.findObjectsInArea(TMBR{at, at}, FFound);
  candidates.reserve(FFound.size() + 4);
  for (TObject* o : FFound) candidates.push_back(static_cast<TLWBaseGeofence*>(o));
  {
    std::lock_guard lock(FInsideLock);
    auto it = FInside.find(Shape);
    if (it != FInside.end()) {
      // An entry left by a freed shape whose address this shape took is dropped.
      for (TLWBaseGeofence* f : std::vector<TLWBaseGeofence*>(it->second))
        for (size_t i = 0; i < f->FShapes.size(); ++i)
          if (f->FShapes[i] == Shape && f->FShapeIds[i] != Shape->Id()) {
            f->FShapes.erase(f->FShapes.begin() + static_cast<std::ptrdiff_t>(i));
            f->FShapeIds.erase(f->FShapeIds.begin() + static_cast<std::ptrdiff_t>(i));
            std::erase(it->second, f);
            break;
          }
      // A shape that has moved out of a fence's box is not found by the index, so without these
      // fences its leaving would go unnoticed. The lock ends with this block, as remember and
      // forget take it again.
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
      if (it->second.empty()) FInside.erase(it);
    }
  }
  for (TLWBaseGeofence* f : FTimed)
    if (f->FActive) candidates.push_back(f);
  // Sorting by list position gives the events a fixed order and brings duplicates together for the
  // unique below, which removes only neighbours.
  std::sort(candidates.begin(), candidates.end(),
            [](const TLWBaseGeofence* a, const TLWBaseGeofence* b) { return a->FIndex < b->FIndex; });
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // The search through the list is made only after the generation has changed, so a check whose
  // handlers leave the list alone pays nothing for it.
  const uint64_t generation = FGeneration;
  for (TLWBaseGeofence* f : candidates) {
    // A handler may have deleted fences meanwhile.
    if (FGeneration != generation && IndexOf(f) < 0) continue;
    // For a fence whose time has just run out this returns false and switches it off, so a shape
    // inside it gets its leave event in the same pass.
    const bool hit = f->isHit(lat, lng);
    const bool inside = f->HasShape(Shape);
    if (hit && !inside) {
      // Recorded before the handler runs, so a handler that has the same shape checked again finds
      // it inside and does not raise a second entry.
      remember(f, Shape);
      f->FEnterPoint = f->NearestPoint(lat, lng);
      if (OnEnter) OnEnter(f, Shape);
    } else if (!hit && inside) {
      // Forgotten before the handler for the same reason, and the exit point is set first so that
      // the handler can read it.
      forget(f, Shape);
      f->FExitPoint = f->LeavePoint(lat, lng);
      if (OnLeave) OnLeave(f, Shape);
    }
  }
}

}  // namespace orvane
