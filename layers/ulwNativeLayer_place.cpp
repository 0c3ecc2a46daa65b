#include "layers/ulwNativeLayer_place.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "services/ulwPlaces.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

bool sameAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The shape properties of place data: each name=value line as name:value, a ":" of the name
// written #58#.
std::string propertiesOf(const std::vector<std::string>& Data) {
  std::string out;
  for (const std::string& line : Data) {
    std::string l = line;
    const size_t colon = l.find(':');
    if (colon != std::string::npos) l.replace(colon, 1, "#58#");
    const size_t eq = l.find('=');
    if (eq != std::string::npos) l[eq] = ':';
    if (!out.empty()) out += "\r\n";
    out += l;
  }
  return out;
}

}  // namespace

TLWNativePlaceLayer::TLWNativePlaceLayer(TOrvaneControl* Map, const std::string& Name)
    : TLWNativeLayer(Map, Name), FPlaces(std::make_unique<TLWPlaces>()) {
  FPlaces->setDecimalPrecision(FDecimalPrecision);
  FPlaces->setRadius(0);
  if (Map != nullptr) FPlaces->setMapArchive(Map->MapArchive());
  FPlaces->OnPlacesSearch = [this](TObject* Sender) { doPlaces(Sender); };
  FPlaces->setSynchro(true);
  if (TLWShapes* group = Shapes()) {
    group->FSerialize = true;
    group->setZIndex(-1);
    group->FClickable = true;
    group->FFocusable = false;
  }
}

TLWNativePlaceLayer::~TLWNativePlaceLayer() {
  FDestroying = true;
  if (Map() != nullptr && Visible()) TLWNativeLayer::setVisible(false);
  FPlaces->OnPlacesSearch = nullptr;
  FPlaces->Abort();
  FPlaces.reset();
}

void TLWNativePlaceLayer::setDecimalPrecision(int32_t Value) {
  FDecimalPrecision = Value;
  FPlaces->setDecimalPrecision(Value);
}

int32_t TLWNativePlaceLayer::Radius() const { return FPlaces->Radius(); }
void TLWNativePlaceLayer::setRadius(int32_t Value) { FPlaces->setRadius(Value); }
std::string TLWNativePlaceLayer::LocalCache() const { return FPlaces->LocalCache(); }
void TLWNativePlaceLayer::setLocalCache(const std::string& Value) { FPlaces->setLocalCache(Value); }
bool TLWNativePlaceLayer::Synchro() const { return FPlaces->Synchro(); }
void TLWNativePlaceLayer::setSynchro(bool Value) { FPlaces->setSynchro(Value); }

void TLWNativePlaceLayer::setSearch(const std::string& Value) {
  FSearch = Value;
  FLocalFilename.clear();
  doOnMapEndMove(this);
}

void TLWNativePlaceLayer::prepareSearcher() {
  TOrvaneControl* map = Map();
  if (map == nullptr) return;
  if (FPlaces->LocalCache().empty()) FPlaces->setLocalCache(map->LocalCache());
  FPlaces->setonlylocal(map->OnlyLocal());
  FPlaces->setMapArchive(map->MapArchive());
  const TLatLng c = map->Center();
  FPlaces->setLatitude(c.Lat);
  FPlaces->setLongitude(c.Lng);
  FPlaces->setJunction(FJunction);
}

bool TLWNativePlaceLayer::doSearch() {
  if (FSearch.empty()) {
    FPendingSearch = false;
    FPlaces->Abort();
    return false;
  }
  prepareSearcher();
  const std::string key = searchKey();
  if (FPlaces->isSearching()) {
    // The view the running search asks for is gone: abandon it and search the new one when it
    // hands its (empty) results over. The view being searched is left to its search.
    FPendingSearch = key != FRunningKey;
    if (FPendingSearch) FPlaces->Abort();
    return true;
  }
  FPendingSearch = false;
  FRunningKey = key;
  FPlaces->setMaxResult(FMaxPlaces);
  if (OnStartSearch) OnStartSearch(this);
  FPlaces->Search(FSearch);
  return true;
}

std::string TLWNativePlaceLayer::searchKey() const {
  return FSearch + "|" + DoubleToStr(FPlaces->LatSW()) + "," + DoubleToStr(FPlaces->LngSW()) + "," +
         DoubleToStr(FPlaces->LatNE()) + "," + DoubleToStr(FPlaces->LngNE()) + "|" + DoubleToStr(FPlaces->Latitude()) +
         "," + DoubleToStr(FPlaces->Longitude()) + "|" + std::to_string(FPlaces->Radius());
}

bool TLWNativePlaceLayer::Bound(double NELat, double NELng, double SWLat, double SWLng) {
  FPlaces->setBox(SWLat, SWLng, NELat, NELng);
  return doSearch();
}

bool TLWNativePlaceLayer::LoadFromFile(const std::string& filename) {
  std::error_code ec;
  if (FPlaces->isSearching() || !std::filesystem::is_regular_file(filename, ec)) return false;
  FLocalFilename = filename;
  return true;
}

void TLWNativePlaceLayer::setVisible(bool Value) {
  if (Shapes() == nullptr || Shapes()->getVisible() == Value) return;
  TLWNativeLayer::setVisible(Value);
  if (!Value) return;
  if (!FLocalFilename.empty()) {
    prepareSearcher();
    FPlaces->LoadFromFile(FLocalFilename);
    if (OnStartSearch) OnStartSearch(this);
  } else {
    doOnMapEndMove(this);
  }
}

void TLWNativePlaceLayer::doOnMapEndMove(TObject* /*Sender*/) {
  TOrvaneControl* map = Map();
  if (map == nullptr || Shapes() == nullptr || !Shapes()->getVisible() || !FLocalFilename.empty()) return;
  FPlaces->setBox(map->SouthWestLatitude(), map->SouthWestLongitude(), map->NorthEastLatitude(),
                  map->NorthEastLongitude());
  doSearch();
}

void TLWNativePlaceLayer::doOnMapChangeBounds(TObject* Sender) { TLWNativeLayer::doOnMapEndMove(Sender); }

bool TLWNativePlaceLayer::hiResScreen() const {
  TOrvaneControl* map = Map();
  return map != nullptr && map->WorldInfo() != nullptr && map->WorldInfo()->FScale > 1;
}

void TLWNativePlaceLayer::applyMarkerLook(TLWShape* Shape, bool HiResScreen) {
  auto* marker = dynamic_cast<TLWShapeMarker*>(Shape);
  if (marker == nullptr) return;
  const auto anchors = [&](int32_t X, int32_t Y) {
    if (X != -7777) marker->setXAnchor(X);
    if (Y != -7777) marker->setYAnchor(Y);
  };
  if (HiResScreen && !FMarkerHiResFilename.empty()) {
    marker->setFilename(FMarkerHiResFilename);
    anchors(FHiResXAnchor, FHiResYAnchor);
    marker->setScale(0);
  } else if (HiResScreen) {
    marker->setFilename(std::string());
    anchors(FXAnchor, FYAnchor);
    marker->setScale(1);
  } else {
    marker->setFilename(FMarkerFilename);
    anchors(FXAnchor, FYAnchor);
    marker->setScale(1);
  }
}

TLWShape* TLWNativePlaceLayer::doCreateShape(TLWPlaceResult* Result) {
  TOrvaneControl* map = Map();
  if (map == nullptr || Shapes() == nullptr || Result == nullptr) return nullptr;
  TLWShape* shape = map->Add(nsMarker, Result->Latitude(), Result->Longitude(), Shapes()->Name());
  auto* marker = dynamic_cast<TLWShapeMarker*>(shape);
  if (marker == nullptr) return shape;
  marker->setStyleIcon(siFlat);
#if LW_VCL
  applyMarkerLook(marker, false);
#else
  applyMarkerLook(marker, hiResScreen());
#endif
  marker->setHint(Result->getResult("name"));
  marker->setRotation(true);
  return marker;
}

void TLWNativePlaceLayer::placeClick(TObject* /*Sender*/, TLWShape* Shape) {
  if (OnPLaceClick) OnPLaceClick(this, Shape);
}

void TLWNativePlaceLayer::doPlaces(TObject* /*Sender*/) {
  if (FDestroying || Shapes() == nullptr || Map() == nullptr) return;
  if (FPendingSearch) {
    // Results of a view that was left: the newest view is searched instead.
    FPendingSearch = false;
    doOnMapEndMove(this);
    return;
  }
  FLocalFilename.clear();
  FLastError = FPlaces->LastError();
  buildShapes();
}

void TLWNativePlaceLayer::buildShapes() {
  TLWShapes* group = Shapes();
  const TOnShapeMouseEvent click = [this](TObject* Sender, TLWShape* Shape) { placeClick(Sender, Shape); };
  std::string error;
  {
    const auto updating = UpdateScope(*group, false);
    try {
      group->Clear();
      TLWPlaceResults* results = FPlaces->Results();
      const bool wayMode = FPlaces->isWay();
      const auto locked = LockScope(*results);
      TLWShapeLine* way = nullptr;
      const int32_t count = results->Count();
      for (int32_t i = 0, handled = 0; i < count; ++i) {
        if (!wayMode && handled >= FMaxPlaces) break;
        ++handled;
        TLWPlaceResult* r = results->getLWPlaceResult(i);
        if (r == nullptr || r->Latitude() == kPlaceNoPosition || r->Longitude() == kPlaceNoPosition) continue;
        if (r->Latitude() == kPlaceWayStart) {
          if (!wayMode) continue;
          const bool area = sameAscii(r->getResult("area"), "yes");
          const bool line = !area && (!r->getResult("highway").empty() || !r->getResult("waterway").empty());
          way = line ? group->AddLine() : group->AddPolygone();
          way->setIsEditable(false);
          way->OnShapeClick = click;
          way->setProperties(propertiesOf(r->Data()));
          continue;
        }
        if (r->Latitude() == kPlaceWayEnd) {
          way = nullptr;
          continue;
        }
        if (r->isTag() && way == nullptr) {
          auto copy = std::make_unique<TLWPlaceResult>(FPlaces.get());
          copy->Assign(r);
          if (TLWShape* shape = doCreateShape(copy.get())) {
            shape->OnShapeClick = click;
            shape->setProperties(propertiesOf(copy->Data()));
            if (FPlaceResultInItem) {
              shape->setOwnItem(true);
              shape->setItem(copy.release());
            }
          }
        }
        if (way != nullptr) way->Add(r->Latitude(), r->Longitude(), kShapeNoAltitude);
      }
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "the shapes of the places could not be made";
    } catch (...) {
      error = "the shapes of the places could not be made";
    }
    if (!error.empty()) {
      // Half a result is not kept.
      try {
        group->Clear();
      } catch (...) {
      }
    } else {
      TLWShapePolygoneList* polys = group->Polygones();
      for (int32_t i = 0; i < polys->Count(); ++i) {
        auto* poly = dynamic_cast<TLWShapePolygone*>(polys->getShape(i));
        if (poly == nullptr) continue;
        TLWShapeMarker* marker = group->AddMarker(poly->Latitude(), poly->Longitude());
        if (marker == nullptr) continue;
        marker->setProperties(TrimBlanks(poly->getProperties()));
        marker->setProperty("polyid", std::to_string(poly->Id()));
        marker->OnShapeClick = click;
      }
    }
  }
  if (!error.empty()) {
    FLastError = error;
    if (OnPlacesError) OnPlacesError(this, error);
    return;
  }
  if (OnPlaces) OnPlaces(this);
}

void TLWNativePlaceLayer::doOnMapHiResChange(TObject* /*Sender*/) {
  TLWShapes* group = Shapes();
  if (group == nullptr) return;
  const bool hiRes = hiResScreen();
  const auto updating = UpdateScope(*group, false);
  TLWShapeMarkerList* markers = group->Markers();
  for (int32_t i = 0; i < markers->Count(); ++i) applyMarkerLook(markers->getShape(i), hiRes);
}

}  // namespace orvane
