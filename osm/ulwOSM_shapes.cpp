/*
 * Turns tagged elements into markers, labels, lines and polygons of a map group. The tag rules
 * feed isShapePolygon, which the way conversion consults; the loops over partitions, stores and
 * search results call the per-element functions and stop early once the owning group is going
 * away. Areas of multipolygon relations are assembled elsewhere and only drawn here. A worker
 * thread runs a whole conversion: a flag on the TOSMFile is raised before the thread exists and
 * lowered as its last step, so one run at a time holds the shapes.
 */
#include "osm/ulwOSM_shapes.h"

#include <charconv>

#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// Asked between elements so that a long conversion ends soon after the group starts to be
// destroyed. Shapes without an owner count as staying, and the conversion runs on.
bool managerGoing(TLWShapes* Shapes) {
  TLWShapesGroup* m = Shapes ? Shapes->owner() : nullptr;
  return m && (m->FFlagDestroy.load() || m->FWaitingForDestruction.load());
}

// -1: the tag decides nothing; 0: a line; 1: a polygon.
int wayRule(std::string_view k, std::string_view v, TOSMShapePath path) {
  // These keys decide by themselves, whatever their value.
  if (OSMIsOneOf(k, {"boundary", "border_type", "man_made", "railway", "barrier", "highway"})) return 0;
  // Values outside the list return -1 rather than 0, so power=tower leaves the verdict of the
  // other tags standing.
  if (k == "power") return OSMIsOneOf(v, {"cable", "line", "minor_line"}) ? 0 : -1;
  if (k == "waterway") return OSMIsOneOf(v, {"brook", "stream", "drain", "weir", "ditch", "river", "canal"}) ? 0 : -1;
  // Only the store path reads this key: apron gives a polygon, runway a line. On the other paths
  // it decides nothing.
  if (k == "aeroway") return path == spStore ? (v == "apron" ? 1 : 0) : -1;
  if (k == "building") return 1;
  // A tree_row is a line on the store path only; elsewhere the key means polygon for each value.
  if (k == "natural") return path == spStore && v == "tree_row" ? 0 : 1;
  if (OSMIsOneOf(k, {"landuse", "amenity", "leisure"})) return 1;
  // area=no is no vote for a line: it returns -1 and cannot undo an earlier polygon.
  if (k == "area") return v == "yes" ? 1 : -1;
  return -1;
}
}  // namespace

// With the colons of keys replaced, the first colon of a line ends the key, while values keep
// theirs: addr:city=Rome on element 7 gives addr_city:Rome, CR LF, id:7. The id line has no line
// end after it.
std::string OSMPropertyText(const TBaseOSM& Element, const TUniqueStringList& Keys, const TUniqueStringList& Values) {
  std::string out;
  const auto& kv = Element.KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    std::string key = Keys.Get(kv[i]);
    for (char& c : key)
      if (c == ':') c = '_';
    out += key;
    out += ':';
    out += Values.Get(kv[i + 1]);
    out += "\r\n";
  }
  // The longest 64-bit number takes 20 characters with its sign, so the conversion cannot run out
  // of room. It writes no terminator, hence the append up to r.ptr.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Element.Id);
  out += "id:";
  out.append(buf, r.ptr);
  return out;
}

bool isShapePolygon(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                    TOSMShapePath Path) {
  // Holds the verdict of the last tag that decided. With building=yes before highway=footway,
  // spElement ends at 0, a line, while the other paths stop at the building and keep the polygon.
  // In the reverse order all paths give a polygon.
  int decision = -1;
  const auto& kv = Way.KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    if (Path != spElement && decision == 1) break;  // once a polygon, it stays one
    const int r = wayRule(Keys.Get(kv[i]), Values.Get(kv[i + 1]), Path);
    if (r >= 0) decision = r;
  }
  // When no tag decided, the store path takes a polygon and the others a line.
  if (decision < 0) return Path == spStore;
  return decision == 1;
}

bool NodeToShapes(TObject* Sender, const TNodeOSM& Node, const TUniqueStringList& Keys,
                  const TUniqueStringList& Values, TLWShapes* Shapes, TOSMShapePath Path) {
  // False means skipped, but true does not promise a shape: a node with only an address key such
  // as hamlet gets neither marker nor label and still returns true.
  if (!Shapes || Node.isUntagged()) return false;
  const std::string props = OSMPropertyText(Node, Keys, Values);
  bool address = false;
  std::string label;
  const auto& kv = Node.KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    // Keys are compared by their id in the list, so text is fetched only for a label.
    const int64_t k = kv[i];
    if (k == Keys.fkey_address || k == Keys.fkey_hamlet || k == Keys.fkey_locality || k == Keys.fkey_village ||
        k == Keys.fkey_suburb || k == Keys.fkey_town || k == Keys.fkey_addr_housenumber)
      address = true;
    if (k == Keys.fkey_name || k == Keys.fkey_addr_housenumber) label = Values.Get(kv[i + 1]);
  }
  if (!address) {
    TLWShapesGroup* manager = Shapes->owner();
    TLWShape* point = nullptr;
    if (manager && manager->OnCreateJSONPoint) {
      // The handler may put a shape of its own into point. If it leaves it null, the default
      // marker is made, so point is set on both branches before its properties are written.
      manager->OnCreateJSONPoint(Sender, Shapes, point, Node.Lat, Node.Lng, props);
      if (!point) {
        TLWShapeMarker* m = Shapes->AddMarker(Node.Lat, Node.Lng);
        m->setStyleIcon(siFlatNoBorder);
        point = m;
      }
    } else {
      TLWShapeMarker* m = Shapes->AddMarker(Node.Lat, Node.Lng);
      m->setStyleIcon(siFlatNoBorder);
      m->setWidth(10);
      point = m;
    }
    // Applies to a handler's shape too and comes after the handler, so the property text set here
    // is the one that stays.
    point->setProperties(props);
  }
  if (!label.empty()) {
    TLWShapePOI* poi = Shapes->AddPoi(Node.Lat, Node.Lng);
    poi->setProperties(props);
    poi->setDescription(label);
    poi->setItem(poi);
    poi->setWidthHeight(address ? 0 : 40, address ? 0 : 100);
    poi->setShape(Path == spSearch ? PoiNone : poiText);
  }
  return true;
}

bool WayToShapes(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                 TLWShapes* Shapes, TOSMShapePath Path) {
  if (!Shapes || Way.isUntagged()) return false;
  // An open way (a stretch of coastline, a bank cut at the edge of an extract) stays a line
  // whatever its tags say: closed into a polygon it would fill a strip across the map.
  const bool polygon = Way.isClosedRing() && isShapePolygon(Way, Keys, Values, Path);
  // Both kinds are handled through the line type from here on, so points, hint and properties take
  // the same steps.
  TLWShapeLine* line = polygon ? Shapes->AddPolygone() : Shapes->AddLine();
  // The shape stays not ready until its points and properties are in. A return added between here
  // and setReady(true) would leave it in that state.
  line->setReady(false);
  const int32_t nameKey = Keys.fkey_name;
  // The first name tag gives the hint and ends the search, unlike the label of a node, where the
  // last one counts.
  for (uint32_t i = 0; i + 1 < Way.KeyValues.size(); i += 2)
    if (static_cast<int32_t>(Way.KeyValues[i]) == nameKey) {
      line->setHint(Values.Get(Way.KeyValues[i + 1]));
      break;
    }
  line->setItem(line);
  for (int32_t i = 0; i < Way.Nodes.Count(); ++i) {
    const TNodeOSM* p = Way.Nodes.getNode(i);
    line->Add(p->Lat, p->Lng, kShapeNoAltitude);
  }
  line->setProperties(OSMPropertyText(Way, Keys, Values));
  line->setReady(true);
  return true;
}

bool RelationAreaToShapes(const TRelationOSM& Relation, const std::vector<TOSMAreaPolygon>& Polygons,
                          const TUniqueStringList& Keys, const TUniqueStringList& Values, TLWShapes* Shapes) {
  if (!Shapes || Polygons.empty()) return false;
  // Property text and hint are built once and given to each ring of the relation.
  const std::string props = OSMPropertyText(Relation, Keys, Values);
  std::string hint;
  for (uint32_t i = 0; i + 1 < Relation.KeyValues.size(); i += 2)
    if (static_cast<int32_t>(Relation.KeyValues[i]) == Keys.fkey_name) {
      hint = Values.Get(Relation.KeyValues[i + 1]);
      break;
    }
  // Makes one ring; Outer is null for an outer ring. A hole is linked to its parent before it
  // becomes ready.
  const auto ring = [&](const TOSMRing& Ring, TLWShapePolygone* Outer) {
    TLWShapePolygone* p = Shapes->AddPolygone();
    p->setReady(false);
    if (!hint.empty()) p->setHint(hint);
    p->setItem(p);
    // The closing position repeats the first: a polygon closes itself.
    for (size_t i = 0; i + 1 < Ring.size(); ++i) p->Add(Ring[i].Lat, Ring[i].Lng, kShapeNoAltitude);
    p->setProperties(props);
    if (Outer) p->setHoleParent(Outer);
    p->setReady(true);
    return p;
  };
  // The outer polygon is made first because its holes need the pointer to it.
  for (const TOSMAreaPolygon& polygon : Polygons) {
    TLWShapePolygone* outer = ring(polygon.Outer, nullptr);
    for (const TOSMRing& inner : polygon.Inners) ring(inner, outer);
  }
  return true;
}

// ---- partitions, stores and results -----------------------------------------------------------
bool TSubNodeList::TOShapes(const TUniqueStringList& KeyList, const TUniqueStringList& ValueList,
                            TLWShapes* Shapes) const {
  // False means the group is going and tells the caller to leave out the remaining partitions. A
  // skipped untagged node is no failure, so the result of NodeToShapes is ignored.
  for (int32_t i = 0; i < Count(); ++i) {
    if (managerGoing(Shapes)) return false;
    NodeToShapes(nullptr, *Get(i), KeyList, ValueList, Shapes, spStore);
  }
  return true;
}

bool TSubWayList::TOShapes(const TUniqueStringList& KeyList, const TUniqueStringList& ValueList,
                           TLWShapes* Shapes) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (managerGoing(Shapes)) return false;
    WayToShapes(*Get(i), KeyList, ValueList, Shapes, spStore);
  }
  return true;
}

namespace {
// The partitions in order, the group's new shapes hidden and rotating by default.
template <typename TSub, size_t N>
void partitionsToShapes(const TSub (&parts)[N], const TUniqueStringList& keys, const TUniqueStringList& values,
                        TLWShapes* Shapes) {
  if (!Shapes) return;
  // Set before the first shape is made, since they are defaults for shapes still to come.
  Shapes->setDefaultVisibilityShape(false);
  Shapes->setDefaultRotationShape(true);
  for (const TSub& p : parts)
    if (!p.TOShapes(keys, values, Shapes)) return;
}
}  // namespace

void TNodeMultList::TOShapes(TLWShapes* Shapes) const { partitionsToShapes(FMultList, *FKeyList, *FValueList, Shapes); }

void TWayMultList::TOShapes(TLWShapes* Shapes) const { partitionsToShapes(FMultList, *FKeyList, *FValueList, Shapes); }

void TListNodeOSM::TOShapes(TLWShapes* Shapes) const {
  if (!Shapes) return;
  Shapes->Pois()->setShadowText(true);
  Shapes->setDefaultVisibilityShape(false);
  Shapes->setDefaultRotationShape(true);
  // The list holds pointers into the node store, not copies, so it must be converted before those
  // nodes are deleted or the store is cleared.
  for (const TNodeOSM* n : FList) NodeToShapes(nullptr, *n, *FKeyList, *FValueList, Shapes, spSearch);
  // A result list announces its shapes itself; the TOShapes of the stores leave that to their
  // caller.
  Shapes->Invalidate();
  Shapes->NotifyLoad();
}

void TListWayOSM::TOShapes(TLWShapes* Shapes) const {
  if (!Shapes) return;
  Shapes->setDefaultVisibilityShape(false);
  Shapes->setDefaultRotationShape(true);
  for (const TWayOSM* w : FList) WayToShapes(*w, *FKeyList, *FValueList, Shapes, spSearch);
  Shapes->Invalidate();
  Shapes->NotifyLoad();
}

// ---- the file ---------------------------------------------------------------------------------
bool TOSMFile::NodeTOShapes(const TNodeOSM* Node, TLWShapes* Shapes) {
  if (!Node || !Shapes) return false;
  Shapes->Pois()->setShadowText(true);
  // Passes the file as Sender to OnCreateJSONPoint, where the loops over partitions and results
  // pass null.
  return NodeToShapes(this, *Node, *FKeyList, *FValueList, Shapes, spElement);
}

bool TOSMFile::WayTOShapes(const TWayOSM* Way, TLWShapes* Shapes) {
  return Way && WayToShapes(*Way, *FKeyList, *FValueList, Shapes, spElement);
}

// Returns the number of relations drawn. A multipolygon that could not be drawn is counted once:
// in FAreasOutside if a member way is not in the store, otherwise in FAreasLeftOut.
int32_t TOSMFile::MultipolygonsToShapes(TLWShapes* Shapes) {
  int32_t made = 0;
  if (!Shapes) return made;
  std::vector<TOSMAreaPolygon> polygons;
  FRelationList->ForEach([&](TRelationOSM& r) {
    // ForEach cannot be stopped, so once the group is going the remaining relations are passed
    // over here, uncounted.
    if (managerGoing(Shapes) || !isOSMMultipolygon(r, *FKeyList, *FValueList)) return;
    if (OSMMultipolygonRings(r, *FWayList, polygons) && RelationAreaToShapes(r, polygons, *FKeyList, *FValueList, Shapes))
      ++made;
    else
      ++(OSMMemberWayMissing(r, *FWayList) ? FAreasOutside : FAreasLeftOut);
  });
  return made;
}

}  // namespace orvane

namespace orvane {

// ---- conversions on a worker --------------------------------------------------------------------
bool TOSMFile::TOShapes(TLWShapes* Shapes, TNotifyEvent NotifyEvent) {
  // The thread test also keeps out a search conversion still running, as both kinds share
  // FShapesThread.
  if (!Shapes || FinSave.load() || (FShapesThread && !FShapesThread->Finished())) return false;
  FShapesThread.reset();
  // Raised before the thread is created, because its constructor already starts it. Raised
  // afterwards, it could overwrite the false that a quick run has stored and block later runs.
  FinSave = true;
  FShapesThread = TThread::New<TThreadSaveOSMShapes>(this, Shapes, false, std::move(NotifyEvent));
  return true;
}

// Works as TOShapes does, with its own flag and the last search results as the source.
bool TOSMFile::FindToShapes(TLWShapes* Shapes, TNotifyEvent NotifyEvent) {
  if (!Shapes || FInFindSave.load() || (FShapesThread && !FShapesThread->Finished())) return false;
  FShapesThread.reset();
  FInFindSave = true;
  FShapesThread = TThread::New<TThreadSaveOSMShapes>(this, Shapes, true, std::move(NotifyEvent));
  return true;
}

bool TOSMFile::WaitForShapes(uint32_t timeoutMs) {
  if (!FShapesThread) return true;
  // Pumps the dispatcher instead of joining, so that the closing step the worker hands over by
  // Synchronize can run during the wait.
  return Dispatcher().pumpUntil([this] { return !FinSave.load() && !FInFindSave.load(); }, timeoutMs);
}

TThreadSaveOSMShapes::TThreadSaveOSMShapes(TOSMFile* OSMFile, TLWShapes* Shapes, bool Search,
                                           TNotifyEvent NotifyEvent)
    : TThread(true), FNotifyEvent(std::move(NotifyEvent)), FOSMFile(OSMFile), FShapes(Shapes), FSearch(Search) {
  if (Search) {
    FSaveToshapes = [this](TLWShapes* Group) {
      FOSMFile->FNodeList->FFindNodeList.TOShapes(Group);
      FOSMFile->FWayList->FFindWayList.TOShapes(Group);
    };
  } else {
    FSaveToshapes = [this](TLWShapes* Group) {
      FOSMFile->FNodeList->TOShapes(Group);
      FOSMFile->FWayList->TOShapes(Group);
      // Comes after the stores: MultipolygonsToShapes sets no defaults of its own and relies on
      // the hidden and rotating ones they have set.
      FOSMFile->MultipolygonsToShapes(Group);
    };
  }
  // The thread is created suspended and started last, since Execute reads FSaveToshapes and the
  // other members.
  FShapes->BeginUpdate();
  Start();
}

// Joins here, while the members that Execute uses still exist.
TThreadSaveOSMShapes::~TThreadSaveOSMShapes() { StopAndJoin(); }

void TThreadSaveOSMShapes::Execute() {
  TOSMFile& f = *FOSMFile;
  std::atomic<bool>& flag = FSearch ? f.FInFindSave : f.FinSave;
  try {
    FSaveToshapes(FShapes);
  } catch (const std::exception& e) {
    // An exception ends the conversion but not the run: its text is kept, the closing step follows
    // and the flag is lowered.
    f.FLastError = e.what();
  }
  TLWShapesGroup* manager = FShapes->owner();
  const bool going = manager && (manager->FFlagDestroy.load() || manager->FWaitingForDestruction.load());
  if (!going && !Terminated()) {
    Synchronize([&] {
      if (manager) manager->setIsMoving(false);
      // Clearing precedes the event, so with FClearAfterToShapes set the handler finds the data
      // already cleared.
      if (f.FClearAfterToShapes) f.clearData();
      if (FNotifyEvent) FNotifyEvent(&f);
      FShapes->NotifyLoad();
    });
  }
  // Lowered after the closing step, and also when that step was skipped, so that WaitForShapes
  // ends and a next run can be accepted.
  flag = false;
}

}  // namespace orvane
