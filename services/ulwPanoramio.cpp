#include "services/ulwPanoramio.h"

#include <functional>

#include "core/lwtJSON_tree.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "services/ulwGeocoders.h"

namespace orvane {

constinit TLWGlobalString _PANORAMIO_SERVER{"https://www.panoramio.com"};
constinit TLWGlobalString _PANORAMIO_LOGO{"https://www.panoramio.com/img/logo-tos.png"};

namespace {

enum : int32_t { kDate, kId, kLongitude, kLatitude, kTitle, kOwnerId, kOwnerName, kFileUrl };

// The key of a box, photo set and page: the four coordinates with three decimals, the set and
// the first photo, joined by "-".
std::string cacheKey(double West, double South, double East, double North, const std::string& Set, int32_t Start) {
  return DoubleToStrDigit(West, 3) + "-" + DoubleToStrDigit(South, 3) + "-" + DoubleToStrDigit(East, 3) + "-" +
         DoubleToStrDigit(North, 3) + "-" + Set + "-" + std::to_string(Start);
}

}  // namespace

std::string PanoramioPhotoUrlSize(const std::string& url, TLWPanoramioImageSize size) {
  const char* name = nullptr;
  switch (size) {
    case pimMini_square: name = "/mini_square/"; break;
    case pimSquare: name = "/square/"; break;
    case pimThumbnail: name = "/thumbnail/"; break;
    case pimSmall: name = "/small/"; break;
    case pimOriginal: name = "/original/"; break;
    case pimMedium: return url;
  }
  if (name == nullptr) return url;
  std::string out = url;
  const size_t at = out.find("/medium/");
  if (at != std::string::npos) out.replace(at, 8, name);
  return out;
}

bool ReadPanoramioPhotos(std::string_view Text, std::vector<std::string>& Items, bool& HasMore, std::string& Error) {
  using TNode = TLWJsonTree::TNode;
  HasMore = false;
  TLWJsonTree tree;
  if (!tree.Parse(Text)) {
    Error = "the answer is not JSON";
    return false;
  }
  const TNode* photos = tree.Member(tree.Root(), "photos");
  if (photos == nullptr || photos->Kind != TLWJsonTree::jkArray) {
    Error = "no photo list in the answer";
    return false;
  }
  const TNode* more = tree.Member(tree.Root(), "has_more");
  HasMore = more != nullptr && more->Kind == TLWJsonTree::jkTrue;
  static constexpr std::string_view kNames[kPanoramioLines] = {"upload_date", "photo_id",    "longitude",  "latitude",
                                                               "photo_title", "owner_id",    "owner_name", "photo_file_url"};
  for (const TNode* photo = tree.First(photos); photo != nullptr; photo = tree.Next(photo)) {
    if (photo->Kind != TLWJsonTree::jkObject) continue;
    const TNode* values[kPanoramioLines];
    tree.Members(photo, kNames, values);
    for (const TNode* v : values) {
      std::string text;
      if (v != nullptr && v->Kind == TLWJsonTree::jkString) text = DecodeEntities(TLWJsonTree::String(v));
      else if (v != nullptr && v->Kind != TLWJsonTree::jkNull) text = std::string(TLWJsonTree::Raw(v));
      // A line per value: line breaks inside a value would cut it.
      for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
      Items.push_back(std::move(text));
    }
  }
  Error.clear();
  return true;
}

// ---- TLWNativePanoramio ----------------------------------------------------------------------

TLWNativePanoramio::TLWNativePanoramio() {
  FThread = TThread::New<TThreadedPoolPanoramio>(
      [this](const std::string& Key, std::vector<std::string>&& Items, bool HasMore, const std::string& Error) {
        doEvent(Key, std::move(Items), HasMore, Error);
      });
}

TLWNativePanoramio::~TLWNativePanoramio() {
  // Nothing of this object is called from here on: the completion of a running search is
  // dropped (the worker checks Terminated before handing it over) and the handler is gone.
  FDestroying = true;
  OnPanoramio = nullptr;
  if (FThread) {
    FThread->Terminate();  // wakes the wait and abandons the download
    FThread.reset();       // joins, serving the main-thread calls the worker waits for
  }
}

void TLWNativePanoramio::SearchAt(double lat, double Lng, double Radius) {
  FItems.clear();
  FLat = lat;
  FLng = Lng;
  FRadius = Radius;
  boundingCoordinates(lat, Lng, Radius, FLatSW, FLngSW, FLatNE, FLngNE);
  FSet = FUserId.empty() ? "full" : FUserId;
  FStart = 0;
  doSearch();
}

void TLWNativePanoramio::Search() {
  FItems.clear();
  FSet = FUserId.empty() ? "full" : FUserId;
  FStart = 0;
  doSearch();
}

void TLWNativePanoramio::NextSearch() {
  if (!FHasMore) return;
  FStart += kPanoramioPage;
  doSearch();
}

bool TLWNativePanoramio::IsSearch() const {
  TLockGuard guard(CritSect);
  return FThread && FThread->InSearch();
}

void TLWNativePanoramio::doSearch() {
  if (FDestroying) return;
  const std::string key = cacheKey(FLngSW, FLatSW, FLngNE, FLatNE, FSet, FStart);
  for (const auto& entry : FCacheItems)
    if (entry.first == key) {
      FItems = entry.second.first;
      FHasMore = entry.second.second;
      FLastError.clear();
      FLostCall = false;
      if (OnPanoramio) OnPanoramio(this);
      return;
    }
  TLockGuard guard(CritSect);
  if (FThread->InSearch()) {
    FLostCall = true;
    return;
  }
  FLostCall = false;
  FItems.clear();
  const std::string url = _PANORAMIO_SERVER.get() + "/map/get_panoramas.php?order=popularity&set=" + doURLEncode(FSet) +
                          "&from=" + std::to_string(FStart) + "&to=" + std::to_string(FStart + kPanoramioPage) +
                          "&minx=" + DoubleToStr(FLngSW) + "&miny=" + DoubleToStr(FLatSW) + "&maxx=" + DoubleToStr(FLngNE) +
                          "&maxy=" + DoubleToStr(FLatNE) + "&size=medium&mapfilter=true";
  FThread->Search(key, url);
}

void TLWNativePanoramio::doEvent(const std::string& Key, std::vector<std::string>&& Items, bool HasMore,
                                 const std::string& Error) {
  if (FDestroying) return;
  FHasMore = HasMore;
  FLastError = Error;
  FItems = std::move(Items);
  if (Error.empty()) {
    for (auto it = FCacheItems.begin(); it != FCacheItems.end(); ++it)
      if (it->first == Key) {
        FCacheItems.erase(it);
        break;
      }
    FCacheItems.emplace_back(Key, std::make_pair(FItems, HasMore));
    while (FCacheItems.size() > kPanoramioCacheSize) FCacheItems.pop_front();
  }
  if (OnPanoramio) OnPanoramio(this);
  if (FLostCall && !FDestroying) {
    FLostCall = false;
    doSearch();
  }
}

std::vector<std::string> TLWNativePanoramio::Items() const { return FItems; }

int32_t TLWNativePanoramio::count() const { return static_cast<int32_t>(FItems.size() / kPanoramioLines); }

std::string TLWNativePanoramio::line(int32_t index, int32_t field) const {
  if (index < 0 || index >= count()) return std::string();
  return FItems[static_cast<size_t>(index) * kPanoramioLines + static_cast<size_t>(field)];
}

double TLWNativePanoramio::coordinate(int32_t index, int32_t field) const {
  if (index < 0 || index >= count()) return -77;
  return TryStrToDouble(line(index, field), -77);
}

std::string TLWNativePanoramio::getPhotoDate(int32_t index) const { return line(index, kDate); }
std::string TLWNativePanoramio::getPhotoId(int32_t index) const { return line(index, kId); }
double TLWNativePanoramio::getLongitude(int32_t index) const { return coordinate(index, kLongitude); }
double TLWNativePanoramio::getLatitude(int32_t index) const { return coordinate(index, kLatitude); }
std::string TLWNativePanoramio::getPhotoTitle(int32_t index) const { return line(index, kTitle); }
std::string TLWNativePanoramio::getOwnerId(int32_t index) const { return line(index, kOwnerId); }
std::string TLWNativePanoramio::getOwnerName(int32_t index) const { return line(index, kOwnerName); }
std::string TLWNativePanoramio::getPhotoUrl(int32_t index) const { return line(index, kFileUrl); }

std::string TLWNativePanoramio::PhotoSize(int32_t index, TLWPanoramioImageSize size) const {
  return PanoramioPhotoUrlSize(getPhotoUrl(index), size);
}

std::string TLWNativePanoramio::HtmlCopyright(int32_t index) const {
  if (index < 0 || index >= count()) return std::string();
  return "<div><a href=\"" + _PANORAMIO_SERVER.get() + "/photo/" + doURLEncode(getPhotoId(index)) +
         "\" style=\"text-decoration:none\" target=\"_blank\"><img src=\"" + _PANORAMIO_LOGO.get() +
         "\" border=\"0\"></a></div>";
}

// ---- TThreadedPoolPanoramio ------------------------------------------------------------------

struct TThreadedPoolPanoramio::THttp {
  TulwHttp Http;
};

TThreadedPoolPanoramio::TThreadedPoolPanoramio(TEventHandler Event)
    : TThread(true), FEvent(std::move(Event)), FHttp(std::make_unique<THttp>()) {
  ApplyServiceLimits(FHttp->Http.Client(), skPlaces);
  FHttp->Http.Client().setAbortFlag(&FAbort);
}

TThreadedPoolPanoramio::~TThreadedPoolPanoramio() { StopAndJoin(); }

bool TThreadedPoolPanoramio::Search(const std::string& Key, const std::string& Url) {
  {
    std::lock_guard<std::mutex> guard(FJobLock);
    if (FInSearch) return false;
    FKey = Key;
    FUrl = Url;
    FAbort = false;
    FInSearch = true;
  }
  StartEvent.SetEvent();
  StartForJob();
  return true;
}

void TThreadedPoolPanoramio::Abort() {
  FAbort = true;
  FHttp->Http.Client().Wake();
}

void TThreadedPoolPanoramio::TerminatedSet() {
  FAbort = true;
  FHttp->Http.Client().Wake();
  StartEvent.SetEvent();
}

void TThreadedPoolPanoramio::Execute() {
  while (!Terminated()) {
    StartEvent.WaitFor();
    if (Terminated()) break;
    std::string key, url;
    {
      std::lock_guard<std::mutex> guard(FJobLock);
      key.swap(FKey);
      url.swap(FUrl);
      StartEvent.ResetEvent();
    }
    if (url.empty()) continue;
    std::vector<std::string> items;
    bool hasMore = false;
    std::string error;
    const TServiceAnswer answer = ServiceRequest(FHttp->Http, "Panoramio", url);
    if (!answer.Ok()) error = answer.Error;
    else if (!FAbort && !Terminated()) ReadPanoramioPhotos(answer.Text(), items, hasMore, error);
    if (FAbort || Terminated()) {
      items.clear();
      hasMore = false;
      if (error.empty()) error = "the search was abandoned";
    }
    if (Terminated()) break;
    // The running mark is cleared before the completion, so that a search asked for from it (or
    // remembered while this one ran) starts.
    const bool ran = Synchronize([&] {
      FInSearch = false;
      if (!Terminated() && FEvent) FEvent(key, std::move(items), hasMore, error);
    });
    if (!ran) FInSearch = false;
  }
  FInSearch = false;
}

}  // namespace orvane
