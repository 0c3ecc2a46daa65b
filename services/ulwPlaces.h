// Place search: OpenStreetMap nodes and ways that match a tag filter inside a box, asked of an
// extended-API (XAPI) server, the answer turned into a flat list of TLWPlaceResult records.
//
// A search. TLWPlaces::Search(Tags) hands the filter to the searcher's one worker thread
// (TThreadedPoolPlaces), which builds the query <XapiServer><Tags>[bbox=lngSW,latSW,lngNE,latNE]
// (DecimalPrecision decimals, 6 by default; with a Radius of at least 1 m the box is the one
// around the centre), takes the answer from the offline archive (entry PLACES/<CRC-32 of the
// query>), the disk cache (<LocalCache>/PLACES/<CRC-32 of the query>) or the server, and reads it.
// While the searcher's server is the package's default server, a search it fails is asked once
// more of the package's fall-back server (XapiFallbackServer); the next search starts on the
// searcher's own server again. A server the host named has no fall-back: no search goes to a
// server the host did not name.
//
// Results. Read by element and attribute name, in any attribute order and quoting, whatever the
// order of a way's <nd> and <tag> children and whatever the layout. Without ways, one result per
// node (at most MaxResult), its data the node's attributes then its tags as name=value lines.
// With ways, for each way in the answer's order: an opening result (latitude -66) whose data is
// id=<way id> followed by the way's tags, a copy of each of its nodes (the last one marked as
// tagged when the way has tags), a closing result (latitude -99); then the nodes used by no way
// and, with Junction on, each node used by two ways or more, with junction=yes, way_count=N and
// way1..wayN. -77 stands for a coordinate the answer does not give. Values are kept with ";",
// "=", CR and LF escaped (EncodeCar); getResult gives them back as they were.
//
// Threads. The worker reads the searcher's settings under its lock when a search starts and
// writes back the box, Data, Status and LastError under it. The results list has its own lock,
// so the host may read it while a search runs. With Synchro on (the default) OnPlacesSearch is
// raised on the main thread, otherwise on the worker. A Search made from inside OnPlacesSearch
// starts a new search. Freeing the searcher while its worker downloads, reads or waits to hand
// its completion over stops the worker and joins it; the completion of a search that was under
// way is then not raised.
//
// Failures. Nothing raises. A search that fails (no answer, an answer that is not OpenStreetMap
// XML or is cut short, no node in it, an abort) raises OnPlacesSearch all the same, with Status
// "ERROR", no results and the reason in LastError; only whole answers are cached.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWMapZip;
class TLWPlaces;
class TThreadedPoolPlaces;

// The default extended-API server (ends with "/api/xapi?") and the fall-back server (ends with
// "/cgi/xapi?"). A test points them at its loopback server.
extern TLWGlobalString _XAPI_SERVER;
extern TLWGlobalString _XAPI_FALLBACK_SERVER;

// The folder of the places' cache files inside a cache folder, and of their archive entries.
inline constexpr const char* kPlacesCacheFolder = "PLACES";

// Latitudes that mark the results of a way: its opening and closing results, and a coordinate
// the answer does not give.
inline constexpr double kPlaceWayStart = -66;
inline constexpr double kPlaceWayEnd = -99;
inline constexpr double kPlaceNoPosition = -77;

// The server to ask after Server failed: the fall-back server when Server is on the host of the
// default server (and is not the fall-back server itself), else none ("").
std::string XapiFallbackServer(const std::string& Server);

// One place: name=value lines (attributes, then tags), a position and the ways that use it.
class TLWPlaceResult : public TObject {
public:
  explicit TLWPlaceResult(TLWPlaces* EPlaces = nullptr) : FPlaces(EPlaces) {}

  // Copies the data and detail lines, the tag mark, latitude and longitude.
  void Assign(const TLWPlaceResult* value);
  // The value of the first line named key (letter case ignored), its escapes undone; "" when
  // none.
  std::string getResult(std::string_view key) const;
  // Sets (or adds) the line of key, the value's ";", "=", CR and LF escaped.
  void setResult(std::string_view key, std::string_view value);
  // The name of line index; "" outside the lines.
  std::string getNameResult(int32_t index) const;
  int32_t CountResult() const noexcept { return static_cast<int32_t>(FData.size()); }
  // The lines joined by CR LF.
  std::string RawResult() const;

  bool isTag() const noexcept { return FIsTag; }
  void setIsTag(bool Value) noexcept { FIsTag = Value; }
  // The name=value lines as stored (values escaped).
  const std::vector<std::string>& Data() const noexcept { return FData; }
  std::vector<std::string>& Data() noexcept { return FData; }
  const std::vector<std::string>& Detail() const noexcept { return FDetail; }
  std::vector<std::string>& Detail() noexcept { return FDetail; }
  // Ids of the ways that use this node (recorded with Junction on).
  const std::vector<std::string>& Way() const noexcept { return FWay; }
  std::vector<std::string>& Way() noexcept { return FWay; }
  double Latitude() const noexcept { return FLatitude; }
  double Longitude() const noexcept { return FLongitude; }
  void setLatitude(double Value) noexcept { FLatitude = Value; }
  void setLongitude(double Value) noexcept { FLongitude = Value; }
  TLWPlaces* Places() const noexcept { return FPlaces; }

private:
  TLWPlaces* FPlaces;
  bool FIsTag = false;
  std::vector<std::string> FData;
  std::vector<std::string> FDetail;
  std::vector<std::string> FWay;
  double FLatitude = 0;
  double FLongitude = 0;
};

// The results of a search, owned; every operation takes the list's lock (Lock/UnLock hold it
// across several calls).
class TLWPlaceResults : public TObject {
public:
  explicit TLWPlaceResults(TLWPlaces* Places = nullptr) : FPlaces(Places) {}

  // Takes Value; answers its index.
  int32_t add(TLWPlaceResult* Value);
  // Frees the item; ignored outside the range.
  void Delete(int32_t index);
  void Clear();
  int32_t Count() const;
  // Nil outside the range.
  TLWPlaceResult* getLWPlaceResult(int32_t index) const;
  void Lock() const { FLock.Enter(); }
  void UnLock() const { FLock.Leave(); }
  // Replaces the whole list at once.
  void Assign(std::vector<std::unique_ptr<TLWPlaceResult>>&& Items);

private:
  TLWPlaces* FPlaces;
  mutable TCriticalSection FLock;
  std::vector<std::unique_ptr<TLWPlaceResult>> FList;
};

// What ReadPlaceResults makes of an answer.
struct TPlaceAnswer {
  std::vector<std::unique_ptr<TLWPlaceResult>> Results;
  bool Way = false;       // the answer holds ways
  int32_t Nodes = 0;      // nodes read
  bool Complete = false;  // the document was read to its end (or to MaxResult places)
  std::string Error;      // why the answer gives no place ("" when it gives some)
};

// Reads an OpenStreetMap XML answer (the XAPI/Overpass output form) into place results as
// described at the top of this file. MaxResult bounds a node-only answer (0 or less: no bound);
// Abort, when given, is polled between elements (an aborted read gives no results).
void ReadPlaceResults(std::string_view Text, int32_t MaxResult, bool Junction, TPlaceAnswer& Answer,
                      TLWPlaces* Owner = nullptr, const std::atomic<bool>* Abort = nullptr);

class TLWPlaces : public TObject {
public:
  TLWPlaces();
  // Stops the worker (its download is abandoned) and joins it; a completion it had not handed
  // over is dropped.
  ~TLWPlaces() override;
  TLWPlaces(const TLWPlaces&) = delete;
  TLWPlaces& operator=(const TLWPlaces&) = delete;

  // Nothing for an empty Tags or while a search runs; otherwise clears the results and starts
  // the search.
  void Search(const std::string& Tags);
  // Reads a local OpenStreetMap XML file as if it were the answer (also without a filter);
  // nothing while a search runs.
  void LoadFromFile(const std::string& filename);
  // Clears the results and abandons the running search (its completion comes with "ERROR").
  void Abort();
  // Does nothing (free-text place search is not offered by the service).
  void TextSearch(const std::string& TextQuery);
  bool isSearching() const;
  bool Searching() const { return isSearching(); }
  // The worker's completion: raises OnPlacesSearch.
  void doSearch(TObject* Sender);

  // ---- Results of the last search
  TLWPlaceResults* Results() noexcept { return &FResults; }
  // The last answer as received.
  std::string Data() const;
  // "OK" or "ERROR" after a search; "" before the first.
  std::string Status() const;
  // Why the last search gave nothing; "" after a search that found places.
  std::string LastError() const;
  // The last answer held ways.
  bool isWay() const;
  uint32_t TimingSearch() const noexcept { return FTimingSearch.load(); }
  int32_t ItemDetail() const noexcept { return FItemDetail; }

  // ---- Settings (any thread)
  bool onlylocal() const;
  void setonlylocal(bool Value);
  TLWMapZip* MapArchive() const;
  void setMapArchive(TLWMapZip* Value);
  std::string LocalCache() const;
  void setLocalCache(const std::string& Value);
  bool Junction() const;
  void setJunction(bool Value);
  int32_t DecimalPrecision() const;
  void setDecimalPrecision(int32_t Value);
  std::string XapiServer() const;
  void setXapiServer(const std::string& Value);
  std::string Adress() const;
  void setAdress(const std::string& Value);
  double LatSW() const;
  double LngSW() const;
  double LatNE() const;
  double LngNE() const;
  void setLatSW(double Value);
  void setLngSW(double Value);
  void setLatNE(double Value);
  void setLngNE(double Value);
  // The four corners at once.
  void setBox(double LatSWValue, double LngSWValue, double LatNEValue, double LngNEValue);
  double Latitude() const;
  double Longitude() const;
  // Setting the centre clears Adress.
  void setLatitude(double Value);
  void setLongitude(double Value);
  int32_t MaxResult() const;
  void setMaxResult(int32_t Value);
  // Metres; below 1 the box is used as it is.
  int32_t Radius() const;
  void setRadius(int32_t Value);
  // Results delivered on the main thread (true by default; true when there is no worker).
  bool Synchro() const;
  void setSynchro(bool Value);

  TNotifyEvent OnPlacesSearch;

private:
  friend class TThreadedPoolPlaces;
  // The settings a search works with, read under the lock.
  struct TSearchSettings {
    double LatSW = 0, LngSW = 0, LatNE = 0, LngNE = 0, Latitude = 0, Longitude = 0;
    int32_t Radius = 0, DecimalPrecision = 6, MaxResult = 100;
    bool Junction = false, OnlyLocal = false;
    std::string XapiServer, LocalCache;
    TLWMapZip* MapZip = nullptr;
  };
  TSearchSettings settings() const;
  // The worker's results: the box it used, the answer, the status and the reason.
  void setBoxFromWorker(double LatSWValue, double LngSWValue, double LatNEValue, double LngNEValue);
  void setAnswer(std::string&& Data, bool Way, const std::string& Status, const std::string& Error);

  mutable TCriticalSection CritSect;
  bool FOnlyLocal = false;
  TLWMapZip* FMapZip = nullptr;
  std::string FLocalCache;
  bool FJunction = false;
  int32_t FDecimalPrecision = 6;
  TLWPlaceResults FResults{this};
  std::string FData;
  std::string FXapiServer;
  std::string FStatus;
  std::string FLastError;
  std::string FAdress;
  double FLatSW = 0, FLngSW = 0, FLatNE = 0, FLngNE = 0;
  double FLatitude = 0, FLongitude = 0;
  int32_t FMaxResult = 100;
  int32_t FItemDetail = 0;
  int32_t FRadius = 500;
  bool FWay = false;
  std::atomic<uint32_t> FTimingSearch{0};
  TThreadPtr<TThreadedPoolPlaces> FThreadedPoolPlaces;
};

// The searcher's worker: waits for a search or a file, runs it, hands the completion over. Its
// thread starts with the first search.
class TThreadedPoolPlaces : public TThread {
public:
  TThreadedPoolPlaces(bool ACreateSuspended, bool OnlyLocal, const std::string& LocalCache, TLWPlaces* Places,
                      TNotifyEvent Event);
  ~TThreadedPoolPlaces() override;

  // Store the value, clear the abort flag, mark a search running and wake the worker.
  void Search(const std::string& value);
  void setLocalFilename(const std::string& value);
  // Abandons the running search at its next check (its download at once).
  void Abort();
  // The completion step: clears the running mark and raises the event.
  void doEvent();
  bool InSearch() const noexcept { return FInSearch.load(); }
  bool Synchro() const noexcept { return FSynchro.load(); }
  void setSynchro(bool Value) noexcept { FSynchro = Value; }
  void setOnlyLocal(bool Value) noexcept { FOnlyLocal = Value; }
  void setLocalCache(const std::string& Value);

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  void doExecute(const std::string& Tags, const std::string& LocalFilename);
  void finish();

  TLWPlaces* FMap;
  TNotifyEvent FEvent;
  TEvent StartEvent{true, false};
  std::mutex FJobLock;  // FTags, FLocalFilename, FLocalCache
  std::string FLocalFilename;
  std::string FLocalCache;
  std::string FTags;
  std::atomic<bool> FSynchro{true};
  std::atomic<bool> FOnlyLocal{false};
  std::atomic<bool> FAbort{false};
  std::atomic<bool> FInSearch{false};
  struct THttp;
  std::unique_ptr<THttp> FHttp;
};

}  // namespace orvane
ORVANE_PUBLIC_END
