// TOSMFile: the OLT and GeoJSON writers and the save threads.
#include <chrono>
#include <filesystem>

#include "core/ulwMapUtil_text.h"
#include "osm/ulwOSM.h"
#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM_geojson.h"

namespace orvane {

namespace {
// Holds the save flag for one save; false when another save holds it.
class TSaveGuard {
public:
  // The exchange turns false into true in one atomic step, so when two threads start a save
  // together one guard gets FHeld true and the other gets false at once, without waiting.
  explicit TSaveGuard(std::atomic<bool>& flag) : FFlag(flag) {
    bool expected = false;
    FHeld = FFlag.compare_exchange_strong(expected, true);
  }
  ~TSaveGuard() {
    // A guard that was refused must leave the flag alone. Clearing it here would let a third save
    // in while the first is still writing.
    if (FHeld) FFlag = false;
  }
  bool Held() const noexcept { return FHeld; }
  void Release() noexcept { FHeld = false; }

private:
  std::atomic<bool>& FFlag;
  bool FHeld;
};

void writeText(TStream& s, std::string_view t) {
  if (!t.empty()) s.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void writePool(TStream& s, const TUniqueStringList& pool) {
  std::string chunk;
  for (const std::string& str : pool.Strings()) {
    // An empty entry still takes a line, written as "*", so the lines keep the count and order of
    // the pool.
    chunk += str.empty() ? std::string_view("*") : std::string_view(str);
    chunk += "\r\n";
    // Lines are gathered into pieces of at least 1,048,576 bytes to avoid a stream write per
    // entry; the call after the loop writes what remains, and nothing for an empty pool.
    if (chunk.size() >= (1u << 20)) {
      writeText(s, chunk);
      chunk.clear();
    }
  }
  writeText(s, chunk);
}

// The opening of a collection with the bbox of the data (left out where the bounds are unknown).
std::string collectionHead(const TBoundsLatLng& b) {
  std::string head = "{\"type\": \"FeatureCollection\",";
  // The box is left out only when all four values are -1, so a single real -1 coordinate keeps it.
  // Longitude comes before latitude: SWLat 1.5, SWLng 7.25, NELat 2.5, NELng 8.75 give 7.25, 1.5,
  // 8.75, 2.5.
  if (!(b.NELat == -1 && b.NELng == -1 && b.SWLat == -1 && b.SWLng == -1))
    head += "\"bbox\":[" + DoubleToStr(b.SWLng) + "," + DoubleToStr(b.SWLat) + "," + DoubleToStr(b.NELng) + "," +
            DoubleToStr(b.NELat) + "],";
  return head + "\"features\": [";
}

bool isGeoJSONName(const std::string& name) {
  // Both tests are needed, since ".geojson" does not contain ".json". The match is case-sensitive
  // and may fall anywhere in the name, directories included.
  return name.find(".geojson") != std::string::npos || name.find(".json") != std::string::npos;
}
}  // namespace

void TOSMFile::doSaveToOLTStream(TStream& Stream) {
  TBoundsLatLng b = FBounds;
  // With a bounds filter set, the header gives the first filter box instead of the bounds of the
  // data.
  if (FFilterBounds.Count() > 0) b = FFilterBounds.FABoundsLatLng[0];
  std::string head = "OLT " + DoubleToStr(b.SWLat) + " " + DoubleToStr(b.SWLng) + " " + DoubleToStr(b.NELat) + " " +
                     DoubleToStr(b.NELng) + " 6 " + FTimestamp + " 0.1\r\n[key]\r\n";
  writeText(Stream, head);
  writePool(Stream, *FKeyList);
  writeText(Stream, "[value]\r\n");
  writePool(Stream, *FValueList);
  std::string text;
  // When this stream exists it supplies everything after the pools, and the three stores are not
  // written. Rewinding comes first because the copy must start at its beginning; each pass writes
  // just the n bytes read, so a short last block is fine. The stream is freed once copied.
  if (FMemoryStreamOSMtoOLT) {
    FMemoryStreamOSMtoOLT->setPosition(0);
    std::vector<char> buf(1 << 20);
    int64_t n;
    while ((n = FMemoryStreamOSMtoOLT->Read(buf.data(), static_cast<int64_t>(buf.size()))) > 0)
      Stream.WriteBuffer(buf.data(), n);
    FMemoryStreamOSMtoOLT.reset();
    return;
  }
  writeText(Stream, "[node]\r\n");
  // The stores write straight to Stream, so text stays empty; it only fills the parameter used
  // when no stream is given.
  FNodeList->ToOLT(&Stream, text);
  writeText(Stream, "[way]\r\n");
  FWayList->ToOLT(&Stream, text);
  writeText(Stream, "[relation]\r\n");
  FRelationList->ToOLT(&Stream, text);
}

void TOSMFile::doSaveToGeoJSONStream(TStream* Stream, std::string* Text) {
  // One sink takes the features of both stores, so they end up in a single array between the head
  // and the closing "]}". Relations are not written here.
  TOSMGeoJSONSink sink(Stream, Text);
  sink.Write(collectionHead(FBounds));
  FNodeList->FeaturesToGeoJSON(sink);
  FWayList->FeaturesToGeoJSON(sink);
  sink.Write("]}");
}

std::string TOSMFile::ToGeoJSON() {
  std::string text;
  doSaveToGeoJSONStream(nullptr, &text);
  return text;
}

// Unlike ToGeoJSON, this skips ways without nodes or tags and adds multipolygon relations as areas
// after the ways. The buffers f and polygons are reused from one element to the next.
std::string TOSMFile::ShapesGeoJSON() {
  std::string text;
  TOSMGeoJSONSink sink(nullptr, &text);
  sink.Write(collectionHead(FBounds));
  FNodeList->FeaturesToGeoJSON(sink);
  std::string f;
  FWayList->ForEach([&](TWayOSM& w) {
    if (w.Nodes.Count() == 0 || w.isUntagged()) return;
    WayToGeoJSON(w, *FKeyList, *FValueList, f);
    sink.Feature(f);
  });
  std::vector<TOSMAreaPolygon> polygons;
  FRelationList->ForEach([&](TRelationOSM& r) {
    if (!isOSMMultipolygon(r, *FKeyList, *FValueList)) return;
    if (!OSMMultipolygonRings(r, *FWayList, polygons)) {
      // A relation whose rings cannot be built gives no feature but is counted: in FAreasOutside
      // when a member way is absent from the way store, otherwise in FAreasLeftOut.
      ++(OSMMemberWayMissing(r, *FWayList) ? FAreasOutside : FAreasLeftOut);
      return;
    }
    RelationAreaToGeoJSON(r, polygons, *FKeyList, *FValueList, f);
    sink.Feature(f);
  });
  sink.Write("]}");
  return text;
}

// Writes the current result lists of the node and way stores, so the searches must run first and
// the found elements must still be stored. The bbox is that of the whole data, not of the search.
std::string TOSMFile::SearchToGeoJSON() {
  std::string text;
  TOSMGeoJSONSink sink(nullptr, &text);
  sink.Write(collectionHead(FBounds));
  FNodeList->FFindNodeList.NodesToGeoJSON(sink);
  FWayList->FFindWayList.WaysToGeoJSON(sink);
  sink.Write("]}");
  return text;
}

bool TOSMFile::doSaveToFile(const std::string& Filename) {
  // The flag is taken before the file is created, so a refused save does not truncate an existing
  // file.
  TSaveGuard guard(FinSave);
  if (!guard.Held()) return false;
  TFileStream stream(Filename, fmCreate);
  if (isGeoJSONName(Filename)) doSaveToGeoJSONStream(&stream, nullptr);
  else doSaveToOLTStream(stream);
  return true;
}

bool TOSMFile::doSaveToStream(TStream* Stream) {
  TSaveGuard guard(FinSave);
  if (!guard.Held() || !Stream) return false;
  // A stream has no name to choose a format by, so this path writes GeoJSON.
  doSaveToGeoJSONStream(Stream, nullptr);
  return true;
}

bool TOSMFile::saveToFile(const std::string& Filename, TNotifyEvent NotifyEvent) {
  if (!NotifyEvent) return doSaveToFile(Filename);
  // A finished earlier thread is joined and replaced; a running one, or a direct save in progress,
  // refuses the call. True means that the thread was created, not that the file is written.
  if (FinSave || FSaveThread) {
    if (!FSaveThread || !FSaveThread->Finished()) return false;
    FSaveThread->WaitFor();
  }
  FSaveThread = TThread::New<TThreadSaveOSMFile>(this, Filename, nullptr, std::move(NotifyEvent));
  return true;
}

bool TOSMFile::SaveToStream(TStream* Stream, TNotifyEvent NotifyEvent) {
  if (!Stream) return false;
  if (!NotifyEvent) return doSaveToStream(Stream);
  if (FinSave || FSaveThread) {
    if (!FSaveThread || !FSaveThread->Finished()) return false;
    FSaveThread->WaitFor();
  }
  // The thread keeps only the pointer, so the caller's stream must stay alive until the save has
  // ended.
  FSaveThread = TThread::New<TThreadSaveOSMStream>(this, std::string(), Stream, std::move(NotifyEvent));
  return true;
}

// ---- save thread ------------------------------------------------------------------------------
TThreadSaveOSMFile::TThreadSaveOSMFile(TOSMFile* OSMFile, const std::string& Filename, TStream* Stream,
                                       TNotifyEvent NotifyEvent)
    : TThread(false), FNotifyEvent(std::move(NotifyEvent)), FOSMFile(OSMFile), FFilename(Filename), FStream(Stream) {}

// Joining here, before the members go, keeps Execute from using a destroyed file name or event.
TThreadSaveOSMFile::~TThreadSaveOSMFile() { StopAndJoin(); }

void TThreadSaveOSMFile::Execute() {
  try {
    // A save refused because another holds the flag ends without notification. An exception is
    // different: its text goes to FLastError and the notification still follows.
    if (!(FStream ? FOSMFile->doSaveToStream(FStream) : FOSMFile->doSaveToFile(FFilename))) return;
  } catch (const std::exception& e) {
    FOSMFile->FLastError = e.what();
  }
  if (FNotifyEvent && !Terminated()) Synchronize([this] { FNotifyEvent(FOSMFile); });
}

// ---- OSM XML to OLT ---------------------------------------------------------------------------
TThreadOSMToOLT::TThreadOSMToOLT(const std::string& Filename, TSetPrimitiveOSM Primitives,
                                 int64_t MaxBytesBeforeReduceMemory, TNotifyEvent NotifyEvent)
    : TThread(true), FNotifyEvent(std::move(NotifyEvent)), FOSMFile(std::make_unique<TOSMFile>()), FFilename(Filename) {
  // The base is created suspended, so these settings are in place before Execute can start
  // reading.
  FOSMFile->FFilterPrimitive = Primitives;
  FOSMFile->FMaxBytesBeforeReduceMemory = MaxBytesBeforeReduceMemory;
}

TThreadOSMToOLT::~TThreadOSMToOLT() {
  // Execute and the parse callback use the file object, so the thread must end before it is freed.
  StopAndJoin();
  FOSMFile.reset();
}

void TThreadOSMToOLT::TerminatedSet() {
  // The cancel flag goes up before the event, so that Execute, once woken from its wait, sees it
  // and skips the notification.
  FOSMFile->FCancelParse = true;
  FEnded.SetEvent();
}

bool TThreadOSMToOLT::startLoad() { return FOSMFile->LoadOsmAndConvertOlt(FFilename); }

void TThreadOSMToOLT::onEndOfRead() {
  TOSMFile& file = *FOSMFile;
  // Only OSM XML input is converted. The output lies beside it with the last extension replaced:
  // "a.osm" becomes "a.olt".
  if (file.FFileTypeOSM == ftOSM && !file.FCancelParse) {
    std::filesystem::path out(FFilename);
    out.replace_extension(".olt");
    try {
      file.saveToFile(out.string());
      FWritten = true;
    } catch (const std::exception& e) {
      // The exception is kept here so that the SetEvent below is still reached; otherwise Execute
      // would go on waiting.
      file.FLastError = e.what();
    }
  }
  FEnded.SetEvent();
}

void TThreadOSMToOLT::Execute() {
  TOSMFile& f = *FOSMFile;
  // The callback is set before loading starts, so the end of the read cannot be missed.
  f.FOnParse = [this](TLWShapes*) { onEndOfRead(); };  // on the main thread
  bool started = false;
  try {
    started = startLoad();
  } catch (const std::exception& e) {
    f.FLastError = e.what();
  }
  // Without a started load no callback would set the event, so the wait is skipped. The
  // notification below is still sent after a failed load; termination or cancelling suppresses it.
  if (started) FEnded.WaitFor();
  if (FNotifyEvent && !Terminated() && !f.FCancelParse) Synchronize([this] { FNotifyEvent(FOSMFile.get()); });
}

TThreadPtr<TThreadOSMToOLT> OSMFileToOLT(const std::string& Filename, TSetPrimitiveOSM Primitives,
                                         int64_t MaxBytesBeforeReduceMemory, TNotifyEvent Notify) {
  auto thread = TThread::New<TThreadOSMToOLT>(Filename, Primitives, MaxBytesBeforeReduceMemory, std::move(Notify));
  // Started only after construction is complete, so Execute reaches the startLoad and onEndOfRead
  // of the final class.
  thread->Start();
  return thread;
}

}  // namespace orvane

namespace orvane {

TThreadOSMToShapes::TThreadOSMToShapes(const std::string& Filename, TSetPrimitiveOSM Primitives, TLWShapes* Shapes,
                                       int64_t MaxBytesBeforeReduceMemory, TNotifyEvent NotifyEvent)
    : TThreadOSMToOLT(Filename, Primitives, MaxBytesBeforeReduceMemory, std::move(NotifyEvent)), FShapes(Shapes) {
  if (FShapes) FShapes->BeginUpdate();
}

// The base destructor joins too, but by then this class's part is gone and its overrides no longer
// apply, so the thread must stop here first.
TThreadOSMToShapes::~TThreadOSMToShapes() { StopAndJoin(); }

// The stores are kept (no conversion body): they become the shapes.
bool TThreadOSMToShapes::startLoad() { return FShapes && FOSMFile->LoadFromFile(FFilename); }

void TThreadOSMToShapes::onEndOfRead() {
  // When TOShapes accepts the work, its callback sets the event later and Execute waits until
  // then. When reading was cancelled or TOShapes returns false, the event is set here instead.
  if (FOSMFile->FCancelParse || !FOSMFile->TOShapes(FShapes, [this](TObject*) { FEnded.SetEvent(); }))
    FEnded.SetEvent();
}

TThreadPtr<TThreadOSMToShapes> OSMFileToShapes(const std::string& Filename, TSetPrimitiveOSM Primitives,
                                               TLWShapes* Shapes, int64_t MaxBytesBeforeReduceMemory,
                                               TNotifyEvent Notify) {
  // The thread stores Shapes as a plain pointer, so the group must outlive it. A null group makes
  // startLoad return false, and nothing is read.
  auto thread = TThread::New<TThreadOSMToShapes>(Filename, Primitives, Shapes, MaxBytesBeforeReduceMemory,
                                                 std::move(Notify));
  thread->Start();
  return thread;
}

}  // namespace orvane
