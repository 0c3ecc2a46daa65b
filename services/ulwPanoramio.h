// Photo search of the Panoramio service: the photos inside a box, a page of 100 at a time, in
// order of popularity.
//
// A search. SearchAt (lat, Lng, Radius km) searches the box around a centre, Search the box set
// by LatSW .. LngNE, NextSearch the next page of the last search when HasMore. Each clears the
// photos, then takes the answer from the memory cache (the last 60 answers, by box, photo set
// and page) or hands the request
//   <_PANORAMIO_SERVER>/map/get_panoramas.php?order=popularity&set=<UserId or full>&from=<Start>
//   &to=<Start+100>&minx=<west>&miny=<south>&maxx=<east>&maxy=<north>&size=medium&mapfilter=true
// to the search's one worker thread (TThreadedPoolPanoramio). A search asked for while the worker
// is busy is remembered, and made (with the box and page of that moment) once the running one
// has ended; later ones replace it.
//
// Answers are read as JSON by member name: "has_more", and in "photos" each photo's
// upload_date, photo_id, longitude, latitude, photo_title, owner_id, owner_name and
// photo_file_url, in any layout and member order, JSON escapes and HTML entities decoded. The
// photos are kept as eight lines each in that order (Items); the getters return '' (coordinates
// -77) outside the photos.
//
// Failures. Nothing raises. A search whose answer does not come or does not read ends with no
// photos, HasMore false and the reason in LastError ("" after a search that read its answer),
// and raises OnPanoramio all the same; only answers that read are cached.
//
// Threads. The search object lives on the main thread: its worker downloads and reads, and hands
// the photos over on the main thread, where OnPanoramio is raised. Freeing the object while its
// worker runs abandons the download and joins the worker; the completion of that search is then
// not raised, so nothing is called on an object being freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TThreadedPoolPanoramio;

// The service's host (scheme and host) and its attribution image.
extern TLWGlobalString _PANORAMIO_SERVER;
extern TLWGlobalString _PANORAMIO_LOGO;

// The photo URL of another size: "/medium/" replaced by "/mini_square/", "/square/",
// "/thumbnail/", "/small/" or "/original/"; pimMedium keeps the URL.
std::string PanoramioPhotoUrlSize(const std::string& url, TLWPanoramioImageSize size);

// One photo, as a shape of the photo layer carries it.
class TLWPanoramioItem : public TObject {
public:
  std::string OwnerId, OwnerName, PhotoDate, PhotoId, PhotoTitle, PhotoUrl, HtmlCopyright;
  double Longitude = -77, Latitude = -77;
};

// Lines per photo in Items, and photos per page.
inline constexpr int32_t kPanoramioLines = 8;
inline constexpr int32_t kPanoramioPage = 100;
// Answers kept in the memory cache.
inline constexpr size_t kPanoramioCacheSize = 60;

// Reads an answer (see the top of this file) into Items (eight lines a photo, appended) and
// HasMore; false, with the reason in Error, for a text that is no JSON object or has no photo
// list.
bool ReadPanoramioPhotos(std::string_view Text, std::vector<std::string>& Items, bool& HasMore, std::string& Error);

class TLWNativePanoramio : public TObject {
public:
  TLWNativePanoramio();
  // Stops the worker (its download abandoned) and joins it; its completion is not raised.
  ~TLWNativePanoramio() override;
  TLWNativePanoramio(const TLWNativePanoramio&) = delete;
  TLWNativePanoramio& operator=(const TLWNativePanoramio&) = delete;

  // The photos around (lat, Lng) within Radius km, first page.
  void SearchAt(double lat, double Lng, double Radius);
  // The photos of the box, first page.
  void Search();
  // The next page of the last search, when HasMore.
  void NextSearch();
  // A search is running.
  bool IsSearch() const;

  int32_t count() const;
  std::string getPhotoDate(int32_t index) const;
  std::string getPhotoId(int32_t index) const;
  double getLongitude(int32_t index) const;
  double getLatitude(int32_t index) const;
  std::string getPhotoTitle(int32_t index) const;
  std::string getOwnerId(int32_t index) const;
  std::string getOwnerName(int32_t index) const;
  std::string getPhotoUrl(int32_t index) const;
  // The photo's URL in that size.
  std::string PhotoSize(int32_t index, TLWPanoramioImageSize size) const;
  // The attribution the service asks for: its image linking to the photo's page.
  std::string HtmlCopyright(int32_t index) const;
  // The photos, eight lines each.
  std::vector<std::string> Items() const;

  double LatSW() const noexcept { return FLatSW; }
  double LngSW() const noexcept { return FLngSW; }
  double LatNE() const noexcept { return FLatNE; }
  double LngNE() const noexcept { return FLngNE; }
  void setLatSW(double Value) noexcept { FLatSW = Value; }
  void setLngSW(double Value) noexcept { FLngSW = Value; }
  void setLatNE(double Value) noexcept { FLatNE = Value; }
  void setLngNE(double Value) noexcept { FLngNE = Value; }
  int32_t ClickIndex() const noexcept { return FClickIndex; }
  void setClickIndex(int32_t Value) noexcept { FClickIndex = Value; }
  // The index of the page's first photo.
  int32_t Start() const noexcept { return FStart; }
  bool HasMore() const noexcept { return FHasMore; }
  const std::string& Tag() const noexcept { return FTag; }
  void setTag(const std::string& Value) { FTag = Value; }
  // The photos of that user only ("" : every photo).
  const std::string& UserId() const noexcept { return FUserId; }
  void setUserId(const std::string& Value) { FUserId = Value; }
  const std::string& LastError() const noexcept { return FLastError; }
  // Answers held by the memory cache.
  size_t CacheCount() const noexcept { return FCacheItems.size(); }

  TNotifyEvent OnPanoramio;

private:
  friend class TThreadedPoolPanoramio;
  void doSearch();
  // The worker's completion (main thread).
  void doEvent(const std::string& Key, std::vector<std::string>&& Items, bool HasMore, const std::string& Error);
  std::string line(int32_t index, int32_t field) const;
  double coordinate(int32_t index, int32_t field) const;

  mutable TCriticalSection CritSect;
  std::vector<std::string> FItems;
  double FLat = 0, FLng = 0, FRadius = 0;
  double FLatSW = 0, FLngSW = 0, FLatNE = 0, FLngNE = 0;
  int32_t FClickIndex = -1;
  int32_t FStart = 0;
  bool FLostCall = false;
  bool FHasMore = false;
  std::string FSet = "full";
  std::string FTag;
  std::string FUserId;
  std::string FLastError;
  bool FDestroying = false;
  // Oldest first.
  std::deque<std::pair<std::string, std::pair<std::vector<std::string>, bool>>> FCacheItems;
  TThreadPtr<TThreadedPoolPanoramio> FThread;
};

// The search's worker: waits on its start event, downloads and reads one request at a time and
// hands the photos to the main thread.
class TThreadedPoolPanoramio : public TThread {
public:
  using TEventHandler =
      std::function<void(const std::string& Key, std::vector<std::string>&& Items, bool HasMore, const std::string& Error)>;
  TThreadedPoolPanoramio(TEventHandler Event);
  ~TThreadedPoolPanoramio() override;

  // Starts the request (Key: its cache key); false while a request runs.
  bool Search(const std::string& Key, const std::string& Url);
  bool InSearch() const noexcept { return FInSearch.load(); }
  // Abandons the running download.
  void Abort();

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  TEventHandler FEvent;
  TEvent StartEvent{true, false};
  std::mutex FJobLock;  // FKey, FUrl
  std::string FKey;
  std::string FUrl;
  std::atomic<bool> FAbort{false};
  std::atomic<bool> FInSearch{false};
  struct THttp;
  std::unique_ptr<THttp> FHttp;
};

}  // namespace orvane
ORVANE_PUBLIC_END
