// The street-level imagery layer: requests per settled view, drawing of the stored tiles as lines
// and markers, clicks, visibility and the nearby-image searches.
#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwMapillary.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "platform/lwThreads_scope.h"

namespace orvane {

namespace {

// Runs in the constructor's initializer list, before the base class receives the pointer, so a
// null map raises before any part of the layer exists.
TOrvaneControl* checkedMap(TOrvaneControl* Map) {
  if (Map == nullptr) throw EArgumentException("MapControl not assigned !");
  return Map;
}

// Metres between two positions on the sphere of diameter 12756.274 km, rounded half to even.
int64_t metresBetween(double Lat1, double Lng1, double Lat2, double Lng2) {
  return SafeRound(DistanceFrom(Lat1, Lng1, Lat2, Lng2) * 1000.0);
}

}  // namespace

TLWMapillaryLayer* CreateMapillaryLayer(TOrvaneControl* Map, const std::string& Name, TNotifyEvent OnEndRequest,
                                        TNotifyEvent OnBeginRequest) {
  auto* layer = new TLWMapillaryLayer(Map, Name);
  // Both handlers are attached after construction, so nothing the constructor does can call them.
  layer->OnEndRequest = std::move(OnEndRequest);
  layer->OnBeginRequest = std::move(OnBeginRequest);
  return layer;
}

TLWMapillaryLayer::TLWMapillaryLayer(TOrvaneControl* _FMap, const std::string& Name)
    : TLWNativeLayer(checkedMap(_FMap), Name), FMapillary(std::make_unique<TMapillary>()) {
  TOrvaneControl* map = Map();
  TLWShapes* group = Shapes();
  // Leaving here keeps a usable object without callbacks or styles; groupsGone() then turns the
  // drawing and visibility methods into no-ops.
  if (map == nullptr || group == nullptr) return;
  FTrafficShapes = map->getShapesGroup(group->Name() + "_traffic");
  if (FTrafficShapes != nullptr) {
    FTrafficShapes->setVisible(false);
    FTrafficShapes->FSerialize = false;
    FTrafficShapes->FClickable = true;
  }
  // The handlers capture this, so the destructor has to detach them. Sender is passed on because
  // doOnCoverageTiles treats a null one as a plain redraw.
  FMapillary->OnCoverageTiles = [this](TObject* Sender) { doOnCoverageTiles(Sender); };
  FMapillary->OnFreeingTiles = [this](TObject*) { doOnFreeingTiles(); };
  FMapillary->setLocalCache(map->LocalCache());
  FMapillary->setMaxDayInCache(map->MaxDayInCache());
  group->FSerialize = false;
  group->setZIndex(-1);
  group->FClickable = true;
  if (TLWCartoStyles* styles = map->getCartoStyles()) {
    const std::string g = "#" + group->Name();
    styles->addRule(g + ".marker {zindex:5;fov:0;width:0-15=0,16-21=12;scale:0-15=0,16-21=1}");
    styles->addRule(g + ".marker:hover," + g + ".marker:pressed {zindex:10;fov:30;width:12;scale:1.2}");
    // The rules with pano=1 follow the general ones and widen the view from 30 to 360. They match
    // on the property that doOnCoverageTiles sets on markers of panoramic images.
    styles->addRule(g + ".marker:hover," + g + ".marker:pressed {if:pano=1;zindex:10;fov:360;width:12;scale:1.2}");
    styles->addRule(g + ".marker:selected {zindex:10;fov:30;width:12;scale:1.2}");
    styles->addRule(g + ".marker:selected {if:pano=1;zindex:10;fov:360;width:12;scale:1.2}");
    styles->addRule(g + ".line {weight:0-10=2,11-15=4,16-21=1}");
    if (FTrafficShapes != nullptr)
      styles->addRule("#" + FTrafficShapes->Name() +
                      ".marker {zindex:5;styleicon:flat;width:0-15=0,16-21=12;color:black}");
  }
}

TLWMapillaryLayer::~TLWMapillaryLayer() {
  // No request reaches the layer once its destruction has begun.
  FMapillary->OnCoverageTiles = nullptr;
  FMapillary->OnFreeingTiles = nullptr;
  // Comes after the handlers are detached, so an answer arriving while requests are being stopped
  // finds no handler to call.
  FMapillary->Abort();
  // The shapes go before the tiles their items point into.
  if (!groupsGone()) {
    // Calls the base version by name: the override would go on to clear, redraw and look at the
    // map view, which makes no sense during destruction.
    if (Visible()) TLWNativeLayer::setVisible(false);
    Shapes()->Clear();
    FTrafficShapes->Clear();
    FTrafficShapes->setVisible(false);
  }
  FMapillary.reset();
}

// The guard for code that touches the map or the groups. It also covers a layer whose constructor
// returned early and left FTrafficShapes unset.
bool TLWMapillaryLayer::groupsGone() const { return Map() == nullptr || Shapes() == nullptr || FTrafficShapes == nullptr; }

// ---- Requests ----------------------------------------------------------------------------------

void TLWMapillaryLayer::doOnMapEndMove(TObject*) {
  if (groupsGone() || !FMapillary) return;
  TOrvaneControl* map = Map();
  if (!Shapes()->getVisible() && !FTrafficShapes->getVisible()) return;
  // Leaves before the remembered box is changed, so returning to a sufficient zoom is compared
  // with the last box that was really asked for.
  if (map->Zoom() < FMinZoom) return;
  map->BoundingBoxTilesScreen(FNELat, FNELng, FSWLat, FSWLng);
  // Exact comparison is intended: an unchanged box means that the view was already requested, and
  // small moves within it cost no new search.
  if (FNELat == _FNELat && FNELng == _FNELng && FSWLat == _FSWLat && FSWLng == _FSWLng) return;
  _FNELat = FNELat;
  _FNELng = FNELng;
  _FSWLat = FSWLat;
  _FSWLng = FSWLng;
  // The tile box only decides whether to ask; the search itself gets the corners of the visible
  // map.
  SearchBounds(map->NorthEastLatitude(), map->NorthEastLongitude(), map->SouthWestLatitude(),
               map->SouthWestLongitude());
}

void TLWMapillaryLayer::SearchBounds(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                                     double SouthWestLongitude) {
  // Raised before the search starts, so the begin event comes ahead of any result, even one
  // delivered at once.
  if (OnBeginRequest) OnBeginRequest(this);
  FMapillary->Bounds(NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude);
}

void TLWMapillaryLayer::Abort() { FMapillary->Abort(); }

// ---- Drawing -----------------------------------------------------------------------------------

void TLWMapillaryLayer::doOnCoverageTiles(TObject* Sender) {
  // Adds shapes for the tiles not yet drawn, under one update of both groups and with the tiles
  // locked. It serves arriving tiles as well as redraws from memory.
  if (groupsGone()) return;
  TLWShapes* group = Shapes();
  TLWShapes* traffic = FTrafficShapes;
  bool stopped = false;
  {
    // The traffic group opens first so that the line group closes first.
    const auto trafficUpdating = UpdateScope(*traffic, false);
    const auto updating = UpdateScope(*group, false);
    std::vector<double> points;
    TMapillaryTiles& tiles = FMapillary->Tiles();
    const auto locked = LockScope(tiles);
    for (int32_t i = 0; i < tiles.Count() && !stopped; ++i) {
      TMapillaryTile* tile = tiles.getTile(i);
      // Show marks a tile whose shapes are already in the groups. Without this test each arriving
      // batch would draw the earlier tiles again; clearGroups resets the mark when the shapes go.
      if (tile->Show()) continue;
      tile->setShow(true);
      TListTrafficSign& signs = tile->TrafficSign();
      for (int32_t j = 0; j < signs.Count(); ++j) {
        const TTrafficSign& sign = signs[j];
        TLWShapeMarker* marker = traffic->AddMarker(sign.lat, sign.lng);
        if (marker == nullptr) continue;
        marker->setStyleIcon(siFlat);
        marker->setWidth(12);
        marker->setHeight(12);
        marker->setHint(sign.value);
        // Tag and item together identify the sign: the item is the tile's list and the tag the
        // position in it. doOnShapeClick hands both to OnTrafficSignClick.
        marker->setTag(j);
        marker->setItem(&signs);
        marker->setProperty("value", sign.value);
      }
      TMapillarySequences& sequences = tile->Sequences();
      for (int32_t s = 0; s < sequences.Count(); ++s) {
        TMapillarySequence* sequence = sequences.getMapillaryImageList(s);
        // A sequence left out here is not looked at again on later calls, because its tile is
        // already marked as shown; it takes a clear to have it reconsidered.
        if (!sequence->ValidateDate()) continue;
        TAlphaColor color = GetHashColor(sequence->Sequence_id());
        // Called before the colour is stored and the hover shade derived, so a change made to it
        // reaches the line and its markers alike.
        if (OnSequenceColor) OnSequenceColor(this, sequence, color);
        sequence->setColor(color);
        const TAlphaColor hover = GetShadowColorBy(color, 32);
        const auto lockedSequence = LockScope(*sequence);
        const int32_t n = sequence->Count();
        if (n == 0) continue;
        TLWShapeLine* line = group->AddLine();
        if (line == nullptr) continue;
        // The item is a bare pointer into the tile, which is why the shapes must be removed before
        // the tile is freed.
        line->setItem(sequence);
        line->setColor(color);
        line->setHoverColor(hover);
        points.clear();
        for (int32_t k = 0; k < n; ++k) {
          const TMapillaryImage* image = sequence->getImage(k);
          // The position is added before the marker is created, so a marker that could not be made
          // leaves no gap. Point k of the line stays image k, and the click handler relies on
          // that.
          points.push_back(image->Lat());
          points.push_back(image->Lng());
          TLWShapeMarker* marker = group->AddMarker(image->Lat(), image->Lng());
          if (marker == nullptr) continue;
          marker->setTag(k);
          marker->setColor(color);
          marker->setHoverColor(hover);
          marker->setAngle(static_cast<int32_t>(image->Compass_angle()));
          marker->setStyleIcon(siFlat);
          marker->setWidth(12);
          marker->setHeight(12);
          marker->setFovRadius(24);
          marker->setItem(sequence);
          if (image->is_Pano()) marker->setProperty("pano", "1");
        }
        // The whole path is passed in one call as a flat list of latitude and longitude pairs:
        // three images give six numbers.
        line->Add(points);
      }
      // Tested only between tiles, so a tile marked as shown is always drawn to its end. The
      // remaining tiles keep their mark unset and are picked up by the next call.
      if (FMapillary->isTerminated()) stopped = true;
    }
  }
  if (stopped) return;
  // Raised once the locks are released and the group updates closed. A null Sender means a redraw
  // from memory, where no request has ended, so the event is left out.
  if (Sender != nullptr && OnEndRequest) OnEndRequest(this);
}

void TLWMapillaryLayer::clearGroups() {
  if (groupsGone()) return;
  TMapillaryTiles& tiles = FMapillary->Tiles();
  {
    const auto locked = LockScope(tiles);
    // The marks and the shapes have to be reset together: a tile still marked as shown after its
    // shapes were removed would be skipped by every later drawing.
    for (int32_t i = 0; i < tiles.Count(); ++i) tiles.getTile(i)->setShow(false);
  }
  Shapes()->Clear();
  FTrafficShapes->Clear();
}

// The shapes point to sequences and sign lists inside the tiles, so both groups are emptied when
// FMapillary signals that tiles are being freed.
void TLWMapillaryLayer::doOnFreeingTiles() { clearGroups(); }

// Removes the shapes but keeps the tiles, so doOnCoverageTiles can draw them again without a
// request.
void TLWMapillaryLayer::Clear() { clearGroups(); }

void TLWMapillaryLayer::ClearAll() {
  // The shapes go first, as their items point into the tiles released on the next line.
  clearGroups();
  FMapillary->Tiles().Clear();
  // Nothing is known any more: the view is asked again at the next move.
  _FNELat = _FNELng = _FSWLat = _FSWLng = 0;
}

// ---- Visibility --------------------------------------------------------------------------------

void TLWMapillaryLayer::setVisible(bool Value) {
  if (groupsGone()) return;
  TLWNativeLayer::setVisible(Value);
  // Signs need both the layer and their own switch to be on. FTrafficSignVisible is left alone, so
  // hiding the layer does not lose the user's choice.
  FTrafficShapes->setVisible(Value && FTrafficSignVisible);
  if (!Value) {
    Clear();
    if (FTrafficShapes->getVisible()) doOnCoverageTiles(nullptr);
  }
  doOnMapEndMove(this);
}

void TLWMapillaryLayer::setTrafficSignVisible(bool Value) {
  // Stored before the guard, so the choice is kept even when there are no groups to apply it to.
  FTrafficSignVisible = Value;
  if (groupsGone()) return;
  FTrafficShapes->setVisible(Value && Shapes()->getVisible());
  if (!FTrafficShapes->getVisible()) {
    Clear();
    // What stays shown is drawn again from the tiles in memory.
    if (Shapes()->getVisible()) doOnCoverageTiles(nullptr);
  } else {
    // Needed before the redraw: tiles already drawn are marked as shown and would be skipped,
    // leaving the sign group without their markers.
    Clear();
    doOnCoverageTiles(nullptr);
  }
  doOnMapEndMove(this);
}

// ---- Clicks ------------------------------------------------------------------------------------

void TLWMapillaryLayer::doOnShapeClick(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (shape != nullptr && !groupsGone()) {
    // The owning group decides which event applies, since images and traffic signs use separate
    // groups.
    TLWShapes* owner = shape->Group();
    if (owner == Shapes() && OnClick) {
      if (auto* sequence = dynamic_cast<TMapillarySequence*>(shape->getItem())) {
        if (auto* line = dynamic_cast<TLWShapeLine*>(shape)) {
          // A line carries no image index, so the click is assigned to the vertex nearest the
          // mouse. Only vertices are measured, not the segments between them.
          const TLatLng mouse = Map()->MouseLatLng();
          int32_t best = -1;
          double bestKm = 0;
          for (int32_t i = 0; i < line->Count(); ++i) {
            const TLWPointLine* p = line->Path(i);
            const double km = DistanceFrom(mouse.Lat, mouse.Lng, p->Lat(), p->Lng());
            // The strict comparison keeps the earlier vertex on a tie: distances of 0.30, 0.12 and
            // 0.12 km give index 1. A line without points leaves best at -1.
            if (best < 0 || km < bestKm) {
              best = i;
              bestKm = km;
            }
          }
          OnClick(this, line, sequence, best);
        } else if (dynamic_cast<TLWShapeMarker*>(shape) != nullptr) {
          // For a marker the tag is the index of its image in the sequence, as set during drawing.
          OnClick(this, shape, sequence, shape->Tag());
        }
      }
    } else if (owner == FTrafficShapes && OnTrafficSignClick && dynamic_cast<TLWShapeMarker*>(shape) != nullptr) {
      OnTrafficSignClick(this, shape, dynamic_cast<TListTrafficSign*>(shape->getItem()), shape->Tag());
    }
  }
  // Runs for every click, including those that matched no branch above, so the base class still
  // does its own handling.
  TLWNativeLayer::doOnShapeClick(Sender);
}

// ---- Nearby images -----------------------------------------------------------------------------

namespace {
// Calls Fn(sequence, index, metres) for every image of every stored tile.
template <class F>
void forEachImage(TMapillaryTiles& Tiles, double Lat, double Lng, F&& Fn) {
  // The tiles stay locked for the whole walk and each sequence while its images are read. Fn runs
  // under both locks, so it should be brief.
  const auto locked = LockScope(Tiles);
  for (int32_t i = 0; i < Tiles.Count(); ++i) {
    TMapillarySequences& sequences = Tiles.getTile(i)->Sequences();
    for (int32_t s = 0; s < sequences.Count(); ++s) {
      TMapillarySequence* sequence = sequences.getMapillaryImageList(s);
      const auto lockedSequence = LockScope(*sequence);
      for (int32_t k = 0; k < sequence->Count(); ++k) {
        const TMapillaryImage* image = sequence->getImage(k);
        Fn(sequence, k, metresBetween(Lat, Lng, image->Lat(), image->Lng()));
      }
    }
  }
}
}  // namespace

int32_t TLWMapillaryLayer::FindImageClose(double Lat, double Lng, int32_t DistanceMeter, TMapillarySequence*& seq,
                                          int32_t& ImageIndex) {
  // Reset first, so that a search without a match leaves a null sequence and index -1.
  seq = nullptr;
  ImageIndex = -1;
  int64_t best = -1;
  forEachImage(FMapillary->Tiles(), Lat, Lng, [&](TMapillarySequence* S, int32_t K, int64_t Metres) {
    // The radius is inclusive, and a tie keeps the image met first. With a limit of 50, images at
    // 62, 18 and 18 metres yield the second one.
    if (Metres > DistanceMeter || (best >= 0 && Metres >= best)) return;
    best = Metres;
    seq = S;
    ImageIndex = K;
  });
  // Zero is returned both for no match and for an image at the very spot; seq tells the two apart.
  // The cast cannot overflow, as best never exceeds DistanceMeter.
  return best < 0 ? 0 : static_cast<int32_t>(best);
}

int32_t TLWMapillaryLayer::SearchImageClose(double Lat, double Lng, int32_t DistanceMeter,
                                            std::vector<TSequenceImage>* List) {
  if (List == nullptr) return 0;
  forEachImage(FMapillary->Tiles(), Lat, Lng, [&](TMapillarySequence* S, int32_t K, int64_t Metres) {
    if (Metres <= DistanceMeter) List->push_back(TSequenceImage{S, K});
  });
  // Matches are appended in storage order, not by distance, and the result is the size of the
  // whole list: two earlier entries plus three matches return 5.
  return static_cast<int32_t>(List->size());
}

int32_t TLWMapillaryLayer::SearchImageClose(double Lat, double Lng, double DistanceKM, std::vector<TSequenceImage>* List) {
  // Converts to whole metres, so 0.25 km becomes 250. The cast to int32_t is what selects the
  // overload in metres.
  return SearchImageClose(Lat, Lng, static_cast<int32_t>(SafeRound(DistanceKM * 1000.0)), List);
}

}  // namespace orvane
