// The street-level imagery client: the stores, the coverage scan on the worker, the tile reader
// and the graph API requests.
#include "layers/ulwMapillary.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/lwtJSON_tree.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "layers/ulwMapillary_coverage.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Downloads street-level coverage and traffic-sign tiles for a box, decodes them into sequences of
// dated images, and asks the graph API for image addresses, pictures and detections. Bounds starts
// a worker, or parks the box while one runs. The worker takes each tile from disk or network,
// decodes it, adds it to the locked store and posts a call to the dispatcher. Its last post leads
// to doEndThread, which joins it, trims the store and starts the parked box. Graph requests use a
// second HTTP client under a lock, so aborting coverage does not touch them.
constexpr int32_t kZoom = 14;
constexpr int32_t kTilesPerSide = 1 << kZoom;

const char* const kDefaultCoverageUrl = "https://tiles.mapillary.com/maps/vtp/mly1_public";
const char* const kDefaultTrafficSignUrl = "https://tiles.mapillary.com/maps/vtp/mly_map_feature_traffic_sign";
const char* const kDefaultGraphUrl = "https://graph.mapillary.com";
const char* const kDefaultToken = "MLY|7316052948172635|3e9b1c7a5f2d8e4b0c6a9f1d3b7e5c2a";

// The position of a point given in tile units of zoom 14 (column + fraction, row + fraction).
void tileUnitsToLatLng(double X, double Y, double& Lat, double& Lng) {
  // The 16384 columns span 360 degrees from -180: column 8192 gives 0.5 * 360 - 180 = 0.
  Lng = X / kTilesPerSide * 360.0 - 180.0;
  // Inverse Mercator, with rows growing southwards. Row 8192 gives exp(0) = 1 and 2 * atan(1) - pi
  // / 2 = 0, the equator; smaller rows give northern latitudes.
  Lat = (2.0 * std::atan(std::exp(kPi * (1.0 - 2.0 * Y / kTilesPerSide))) - kPi / 2) * 180.0 / kPi;
}

// The tile of zoom 14 holding a position, clamped to the grid.
void tileOf(double Lat, double Lng, int32_t& X, int32_t& Y) {
  // Mercator has no finite row for the poles, so the latitude stops where the square grid ends.
  // Longitude stays just below 180, which would be column 16384, one past the last.
  LatLon2TileXY(std::clamp(Lat, -85.0511, 85.0511), std::clamp(Lng, -180.0, 179.9999999), kZoom, X, Y);
  X = std::clamp(X, 0, kTilesPerSide - 1);
  Y = std::clamp(Y, 0, kTilesPerSide - 1);
}

// Undoes zigzag coding, where the lowest bit carries the sign: 0, 1, 2, 3 become 0, -1, 1, -2. For
// 3, 3 >> 1 is 1, and the xor with all ones makes it -2.
int32_t zigzag(uint32_t N) noexcept { return static_cast<int32_t>((N >> 1) ^ (~(N & 1) + 1)); }

// The first point of a point feature in units of its layer's extent; false without one.
bool firstPoint(const TFeature& F, int32_t& X, int32_t& Y) {
  const TUInt32List& g = F.geometry;
  // A point needs three numbers: the command, then the x and y steps.
  if (g.size() < 3) return false;
  TCommandID id;
  uint32_t count = 0;
  getCommandCount(g[0], id, count);
  if (id != cmdMoveTo || count < 1) return false;
  // Steps are relative to a cursor that starts at 0, 0, so the first one is the position itself.
  X = zigzag(g[1]);
  Y = zigzag(g[2]);
  return true;
}

// A text read as a whole integer, or as a whole number rounded; 0 otherwise.
int64_t integerOfText(std::string_view t) {
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text must be consumed. "12" returns here; "12.6" stops at the dot, is read again as
  // a double and gives 13; "12x" fails both tests and gives 0.
  if (ec == std::errc() && end == t.data() + t.size()) return n;
  double d = 0;
  const auto [dend, dec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (dec == std::errc() && dend == t.data() + t.size()) return SafeRound(d);
  return 0;
}

// A property's integer: the integer field that holds it, a number rounded, or a text read.
int64_t integerOf(const TValue& V) {
  // Zero counts as not set here, so the first field that is not zero decides and a real 0 falls
  // through to the text.
  if (V.uint_value() != 0) return static_cast<int64_t>(V.uint_value());
  if (V.int_value() != 0) return V.int_value();
  if (V.sint_value() != 0) return V.sint_value();
  if (V.double_value() != 0) return SafeRound(V.double_value());
  if (V.float_value() != 0) return SafeRound(V.float_value());
  return integerOfText(V.Text());
}

// The same readings of a value of the coverage reader. Its text is made only where a reading
// needs it: when no typed field decides.
constexpr uint8_t kValueStringField = 1;

template <class F>
auto withText(const TCoverageValue& V, F&& Fn) {
  // A string value is passed on as it is, without a copy. In the other case the view points into a
  // local string, so Fn must return a result that does not refer to it.
  if (V.Last == kValueStringField) return Fn(V.String);
  const std::string text = CoverageValueText(V);
  return Fn(std::string_view(text));
}

int64_t integerOf(const TCoverageValue& V) {
  if (V.Uint != 0) return static_cast<int64_t>(V.Uint);
  if (V.Int != 0) return V.Int;
  if (V.Sint != 0) return V.Sint;
  if (V.Double != 0) return SafeRound(V.Double);
  if (V.Float != 0) return SafeRound(V.Float);
  return withText(V, integerOfText);
}

double numberOf(const TCoverageValue& V) {
  // The floating fields come first, unlike in integerOf, because the callers want the fraction
  // kept until they round.
  if (V.Double != 0) return V.Double;
  if (V.Float != 0) return V.Float;
  if (V.Uint != 0) return static_cast<double>(V.Uint);
  if (V.Int != 0) return static_cast<double>(V.Int);
  if (V.Sint != 0) return static_cast<double>(V.Sint);
  return withText(V, [](std::string_view t) {
    double d = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // A leading number is enough here: "12.5x" gives 12.5, whereas integerOfText would give 0.
    return ec == std::errc() ? d : 0.0;
  });
}

bool booleanOf(const TCoverageValue& V) {
  if (V.Bool) return true;
  if (V.Last == 7) return false;  // a false bool read last: its text is "0"
  // These three spellings are the accepted ones; "TRUE" or "yes" reads as false.
  return withText(V, [](std::string_view t) { return t == "1" || t == "true" || t == "True"; });
}

// Milliseconds since 1970 as a date-time.
double msToDateTime(int64_t Ms) { return static_cast<double>(Ms) / 86400000.0 + 25569.0; }

// The layer of that name, or nil.
const TLayer* layerNamed(const TTile& Tile, std::string_view Name) {
  // The result points into Tile, so it is valid as long as the layers of Tile stay as they are.
  // With two layers of one name the first wins.
  for (const TLayer& l : Tile.layers)
    if (l.name == Name) return &l;
  return nullptr;
}

// The index in Names of each key of a layer (-1 for the keys read by nobody).
template <size_t N>
std::vector<int8_t> keyKinds(const TLayer& L, const std::string_view (&Names)[N]) {
  // Names are compared once per layer here, so that the loop over the features looks up a small
  // number instead of comparing texts for each tag.
  std::vector<int8_t> kinds(L.keys.size(), -1);
  for (size_t k = 0; k < L.keys.size(); ++k)
    for (size_t n = 0; n < N; ++n)
      if (L.keys[k] == Names[n]) kinds[k] = static_cast<int8_t>(n);
  return kinds;
}

// Calls Fn(kind, value) for each well-formed tag pair of a feature whose key has a kind.
template <class F>
void forEachTag(const TLayer& L, const std::vector<int8_t>& Kinds, const TFeature& Feature, F&& Fn) {
  const TUInt32List& t = Feature.tags;
  // Tags are pairs of key index and value index; the bound i + 1 leaves out a last key without a
  // value.
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    // The indexes come from the tile data, so they are tested before use. The key test must stand
    // before Kinds[t[i]], because Kinds has one entry per key.
    if (t[i] >= L.keys.size() || t[i + 1] >= L.values.size() || Kinds[t[i]] < 0) continue;
    Fn(Kinds[t[i]], L.values[t[i + 1]]);
  }
}

bool readBinaryFile(const std::string& File, std::string& Bytes) {
  std::ifstream in(File, std::ios::binary);
  if (!in) return false;
  Bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string joinPath(const std::string& Folder, const std::string& Name) { return (fs::path(Folder) / Name).string(); }

}  // namespace

// The text has a separator at both ends, so setLocalCache can append it to a folder stripped of
// its own trailing separators.
const std::string& MapillaryCacheFolder() {
  static const std::string folder = std::string(1, static_cast<char>(fs::path::preferred_separator)) + "MAPPILARY_V4" +
                                    std::string(1, static_cast<char>(fs::path::preferred_separator));
  return folder;
}

// ---- The worker --------------------------------------------------------------------------------

class TThreadMapillary : public TThread {
public:
  TThreadMapillary(TMapillary* Owner, const TMapillary::TBox& Box, int64_t Serial)
      : TThread(false), FMapillary(Owner), FBox(Box), FSerial(Serial) {}
  // The join has to happen in this destructor: Execute uses the fields of this class, which are
  // gone once the base destructor runs.
  ~TThreadMapillary() override { StopAndJoin(); }

protected:
  void Execute() override {
    FMapillary->doCoverageTiles(*this, FBox);
    TMapillary* owner = FMapillary;
    const int64_t serial = FSerial;
    // The call captures copies of the owner and the serial, not the thread, because doEndThread
    // destroys the thread. The token ties the call to the owner, whose destructor cancels what is
    // still queued.
    Dispatcher().post([owner, serial] { owner->doEndThread(serial); }, &owner->FToken);
  }
  // Breaks off a request the worker may be waiting in, so that joining it need not wait for the
  // whole answer.
  void TerminatedSet() override { FMapillary->Http->setAbort(true); }

private:
  TMapillary* FMapillary;
  TMapillary::TBox FBox;
  int64_t FSerial;
};

// ---- Images and sequences ----------------------------------------------------------------------

const std::string& TMapillaryImage::AccessToken() const noexcept {
  // The function returns a reference, so the fallback needs an object that outlives the call.
  static const std::string none;
  return FSettings != nullptr ? FSettings->AccessToken : none;
}

const std::string& TMapillaryImage::LocalCache() const noexcept {
  static const std::string none;
  return FSettings != nullptr ? FSettings->LocalCache : none;
}

double TMapillaryImage::MaxDayInCache() const noexcept { return FSettings != nullptr ? FSettings->MaxDayInCache : 30; }

// Sets both forms of the capture time together so they cannot differ. 86400000 ms is one day: 1 +
// 25569 = 25570, which is 2 January 1970.
void TMapillaryImage::setCapturedMs(int64_t Ms) {
  FCaptured_ms = Ms;
  FCaptured_at = msToDateTime(Ms);
}

void TMapillaryImage::GetImageFields() {
  // Created before the early return, since the Url getters dereference FUrls after this call even
  // when nothing could be asked.
  if (!FUrls) FUrls = std::make_unique<TUrls>();
  if (FUrls->Asked || FMapillary == nullptr) return;
  std::string u256, u1024, u2048;
  if (!FMapillary->ImageFields(*this, u256, u1024, u2048)) return;
  // Set only after success: a failed request is tried again at the next getter call, while a size
  // the answer lacks stays empty without another request.
  FUrls->Asked = true;
  FUrls->Url256 = std::move(u256);
  FUrls->Url1024 = std::move(u1024);
  FUrls->Url2048 = std::move(u2048);
}

// The first call can block on a file or a network request, which fills the three sizes together.
// Later calls return the kept text.
const std::string& TMapillaryImage::Url256() {
  if (!FUrls || FUrls->Url256.empty()) GetImageFields();
  return FUrls->Url256;
}

const std::string& TMapillaryImage::Url1024() {
  if (!FUrls || FUrls->Url1024.empty()) GetImageFields();
  return FUrls->Url1024;
}

const std::string& TMapillaryImage::Url2048() {
  if (!FUrls || FUrls->Url2048.empty()) GetImageFields();
  return FUrls->Url2048;
}

const std::string& TMapillaryImage::Sequence_id() const noexcept {
  static const std::string none;
  return FSequence_id != nullptr ? *FSequence_id : none;
}

void TMapillarySequence::add(TMapillaryImage&& Image) {
  const TLockGuard guard(FCritSect);
  // The image points to the id string inside this sequence, so a sequence must stay at its address
  // while it has images. TMapillarySequences ensures that by holding each one through a
  // unique_ptr.
  Image.FSequence_id = &FSequence_id;
  FImages.push_back(std::move(Image));
}

void TMapillarySequence::add(std::vector<TMapillaryImage>&& Images) {
  const TLockGuard guard(FCritSect);
  for (TMapillaryImage& image : Images) image.FSequence_id = &FSequence_id;
  // The first batch takes over the whole vector, with no image moved one by one.
  if (FImages.empty()) {
    FImages = std::move(Images);
    return;
  }
  FImages.reserve(FImages.size() + Images.size());
  std::move(Images.begin(), Images.end(), std::back_inserter(FImages));
}

void TMapillarySequence::reserve(size_t Count) {
  const TLockGuard guard(FCritSect);
  // Count is the number of images still to come, on top of those already present.
  FImages.reserve(FImages.size() + Count);
}

// The lock covers the lookup, not the use of the result. The pointer goes into the vector, so an
// add that makes it grow or a Clear ends its validity, and Sort can put another image behind it.
TMapillaryImage* TMapillarySequence::getImage(int32_t Index) {
  const TLockGuard guard(FCritSect);
  if (Index < 0 || Index >= static_cast<int32_t>(FImages.size())) return nullptr;
  return &FImages[static_cast<size_t>(Index)];
}

int32_t TMapillarySequence::Count() {
  const TLockGuard guard(FCritSect);
  return static_cast<int32_t>(FImages.size());
}

void TMapillarySequence::Sort() {
  const TLockGuard guard(FCritSect);
  // A stable sort keeps images with equal capture times in the order they were added.
  std::stable_sort(FImages.begin(), FImages.end(),
                   [](const TMapillaryImage& A, const TMapillaryImage& B) { return A.Captured_at_ms() < B.Captured_at_ms(); });
}

void TMapillarySequence::Clear() {
  const TLockGuard guard(FCritSect);
  FImages.clear();
}

TMapillarySequence* TMapillarySequences::sequenceFor(std::string_view SequenceId) {
  // Consecutive images of one sequence skip the index lookup. The null test matters after Clear:
  // FPrevSequence is empty then, so an empty id would match and a null L would be returned.
  if (L == nullptr || FPrevSequence != SequenceId) {
    const auto found = FIndex.find(SequenceId);
    if (found != FIndex.end()) {
      L = found->second;
    } else {
      // FList owns the sequence, while FIndex and L hold plain pointers. These stay valid when
      // FList grows, because only the unique_ptr moves.
      FList.push_back(std::make_unique<TMapillarySequence>(std::string(SequenceId)));
      L = FList.back().get();
      FIndex.emplace(std::string(SequenceId), L);
    }
    FPrevSequence = SequenceId;
  }
  return L;
}

void TMapillarySequences::addMapillaryImage(std::string_view SequenceId, TMapillaryImage&& Image) {
  TMapillarySequence* sequence = sequenceFor(SequenceId);
  // One dated image is enough to mark the whole sequence as dated.
  if (Image.Captured_at_ms() > 0) sequence->setValidateDate(true);
  sequence->add(std::move(Image));
}

TMapillarySequence* TMapillarySequences::getMapillaryImageList(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FList[static_cast<size_t>(Index)].get();
}

TMapillarySequence* TMapillarySequences::getMapillaryImageListName(const std::string& Id) const {
  const auto found = FIndex.find(Id);
  return found != FIndex.end() ? found->second : nullptr;
}

const std::string& TMapillarySequences::getName(int32_t Index) const {
  static const std::string none;
  const TMapillarySequence* s = getMapillaryImageList(Index);
  return s != nullptr ? s->Sequence_id() : none;
}

void TMapillarySequences::Clear() {
  // The remembered pointer and the index go together with the list, or the next sequenceFor could
  // return a freed sequence.
  L = nullptr;
  FPrevSequence.clear();
  FIndex.clear();
  FList.clear();
}

// ---- The tile store ----------------------------------------------------------------------------

void TMapillaryTiles::add(const std::string& Key, std::unique_ptr<TMapillaryTile> Tile) {
  const TLockGuard guard(FCritSect);
  // For a known key the stored tile stays and the new one is destroyed, so pointers handed out
  // earlier remain valid.
  if (!Tile || FIndex.count(Key) != 0) return;
  // The plain pointer is taken before the next line moves Tile, which is null afterwards.
  FIndex.emplace(Key, Tile.get());
  FList.emplace_back(Key, std::move(Tile));
}

// The tile remains owned by the store; the pointer is good until Clear or FreeOldest removes that
// tile.
bool TMapillaryTiles::TryGetValue(const std::string& Key, TMapillaryTile*& Tile) {
  const TLockGuard guard(FCritSect);
  const auto found = FIndex.find(Key);
  Tile = found != FIndex.end() ? found->second : nullptr;
  return Tile != nullptr;
}

TMapillaryTile* TMapillaryTiles::getTile(int32_t Index) {
  const TLockGuard guard(FCritSect);
  if (Index < 0 || Index >= static_cast<int32_t>(FList.size())) return nullptr;
  return FList[static_cast<size_t>(Index)].second.get();
}

int32_t TMapillaryTiles::Count() {
  const TLockGuard guard(FCritSect);
  return static_cast<int32_t>(FList.size());
}

void TMapillaryTiles::Clear() {
  const TLockGuard guard(FCritSect);
  FIndex.clear();
  FList.clear();
}

// Walks from the front, where the oldest tiles are, and stops once the surplus is gone. With 103
// tiles and Keep 100, at most 3 are freed; if Drop refuses too many, the store stays above Keep.
// Drop runs while the lock is held.
int32_t TMapillaryTiles::FreeOldest(int32_t Keep, const std::function<bool(const TMapillaryTile&)>& Drop) {
  const TLockGuard guard(FCritSect);
  int32_t excess = static_cast<int32_t>(FList.size()) - Keep, freed = 0;
  for (auto it = FList.begin(); it != FList.end() && excess > 0;) {
    if (Drop(*it->second)) {
      // The index entry goes first, because the key is read from the list entry that the next line
      // destroys.
      FIndex.erase(it->first);
      it = FList.erase(it);
      --excess;
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

// ---- The client --------------------------------------------------------------------------------

TMapillary::TMapillary()
    : FTiles(std::make_unique<TMapillaryTiles>()), Http(std::make_unique<TulwHttp>()),
      _image_http(std::make_unique<TulwHttp>()), FAccessToken(kDefaultToken), FCoverageUrl(kDefaultCoverageUrl),
      FTrafficSignUrl(kDefaultTrafficSignUrl), FGraphUrl(kDefaultGraphUrl) {
  ApplyServiceLimits(Http->Client(), skImagery);
  ApplyServiceLimits(_image_http->Client(), skImagery);
}

TMapillary::~TMapillary() {
  // Set before anything else, so that calls arriving during the teardown return at once and no new
  // worker starts.
  FDestroying = true;
  *FAlive = false;
  OnCoverageTiles = nullptr;
  OnFreeingTiles = nullptr;
  Abort();
  // Must follow Abort: once the worker is joined it can post nothing more, so this catches its
  // last calls. The other way round, a call could be queued after the cancel and run on a
  // destroyed object.
  Dispatcher().cancel(FToken);
  FTiles->Clear();
}

void TMapillary::setLocalCache(const std::string& value) {
  if (value.empty()) {
    FLocalCache.clear();
    return;
  }
  // Trailing separators are cut because the appended folder begins with one; a root of a single
  // character is kept.
  std::string base = value;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  FLocalCache = base + MapillaryCacheFolder();
  std::error_code ec;
  // With the error code a folder that cannot be created does not throw here.
  fs::create_directories(FLocalCache, ec);
}

// Returns a copy made under the lock, since the worker may set a new error at the same time.
std::string TMapillary::LastError() const {
  const std::lock_guard<std::mutex> guard(FErrorLock);
  return FLastError;
}

void TMapillary::setError(const std::string& Error) {
  const std::lock_guard<std::mutex> guard(FErrorLock);
  FLastError = Error;
}

bool TMapillary::isTerminated() const { return FThreadMapillary && FThreadMapillary->Terminated(); }

// True means that a worker was started for this box. False means that the box waits, replacing one
// that waited before, or that the client is being destroyed.
bool TMapillary::Bounds(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                        double SouthWestLongitude) {
  const TBox box{NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude};
  if (FDestroying) return false;
  if (FThreadMapillary) {
    // The latest box waits for the running request.
    FPending = true;
    FPendingBox = box;
    return false;
  }
  startThread(box);
  return true;
}

void TMapillary::startThread(const TBox& Box) {
  FLastBox = Box;
  // Stopping an earlier worker can leave the abort flag set, so it is cleared before the new
  // worker sends its first request.
  Http->setAbort(false);
  // Each worker gets its own serial, by which doEndThread tells its end call from that of an older
  // one.
  FThreadMapillary = TThread::New<TThreadMapillary>(this, Box, ++FSerial);
}

void TMapillary::Abort() {
  // Dropped even when no worker runs, so that a parked box does not start after an abort.
  FPending = false;
  if (!FThreadMapillary) return;
  // Its end call, still queued, is not for a running request any more.
  ++FSerial;
  // Terminate raises the flag that the tile loops test; the reset below then waits for the worker
  // to leave them.
  FThreadMapillary->Terminate();
  FThreadMapillary.reset();  // joins
  Http->setAbort(false);
}

void TMapillary::doFillTile() {
  if (FDestroying) return;
  // A null sender reports one more tile in the store; doEndThread passes the client itself to
  // report the end of the request.
  if (OnCoverageTiles) OnCoverageTiles(nullptr);
}

void TMapillary::doEndThread(int64_t Serial) {
  // Ignores an outdated end call. If worker 5 has posted its end and Abort then raises FSerial to
  // 6, the call arrives with 5 and must not join a newer worker.
  if (FDestroying || Serial != FSerial || !FThreadMapillary) return;
  FThreadMapillary.reset();  // the thread has posted this as its last step: the join is immediate
  // A handler may destroy this client. The copy of the shared flag survives that, so it is tested
  // after each handler before a member is touched.
  const std::shared_ptr<bool> alive = FAlive;
  trimTiles();
  if (!*alive) return;
  if (OnCoverageTiles) OnCoverageTiles(this);
  if (!*alive || FDestroying) return;
  // The handler may have called Bounds and started a worker already; the parked box then waits for
  // the end of that one.
  if (FPending && !FThreadMapillary) {
    FPending = false;
    startThread(FPendingBox);
  }
}

void TMapillary::trimTiles() {
  if (FTiles->Count() <= FMaxTiles) return;
  const std::shared_ptr<bool> alive = FAlive;
  // Called before anything is freed, so that the listener can let go of tiles it still points to.
  if (OnFreeingTiles) OnFreeingTiles(this);
  if (!*alive) return;
  int32_t x0, y0, x1, y1;
  tileOf(FLastBox.NELat, FLastBox.SWLng, x0, y0);
  tileOf(FLastBox.SWLat, FLastBox.NELng, x1, y1);
  // Tiles within the last box are kept whatever their age. With columns 100 to 102 and rows 50 to
  // 51, a tile at 101, 50 stays and one at 103, 50 may go.
  FTiles->FreeOldest(FMaxTiles, [&](const TMapillaryTile& T) {
    return T.X() < std::min(x0, x1) || T.X() > std::max(x0, x1) || T.Y() < std::min(y0, y1) || T.Y() > std::max(y0, y1);
  });
}

bool TMapillary::loadPart(const std::string& File, const std::string& Url, std::string& Bytes, bool& FromCache,
                          std::string& Error) {
  FromCache = false;
  // An empty name means that there is no disk cache. A file that is too old or cannot be read
  // leads to the network request below.
  if (!File.empty() && IsRecentFile(File, FMaxDayInCache) && readBinaryFile(File, Bytes)) {
    FromCache = true;
    return true;
  }
  ++FFetches;
  TServiceAnswer answer = ServiceRequest(*Http, "Mapillary", Url);
  if (!answer.Ok()) {
    Error = answer.Error;
    return false;
  }
  Bytes = std::move(answer.Body);
  return true;
}

void TMapillary::doCoverageTiles(TThreadMapillary& Thread, const TBox& Box) {
  int32_t x0, y0, x1, y1;
  // Rows grow southwards, so the larger latitude and the smaller longitude give the lowest row and
  // column. Taking maximum and minimum also accepts a box with swapped corners.
  tileOf(std::max(Box.NELat, Box.SWLat), std::min(Box.NELng, Box.SWLng), x0, y0);
  tileOf(std::min(Box.NELat, Box.SWLat), std::max(Box.NELng, Box.SWLng), x1, y1);
  // Both ends count: columns 100 to 102 and rows 50 to 51 make 3 * 2 = 6 tiles.
  const int64_t span = (int64_t{x1} - x0 + 1) * (int64_t{y1} - y0 + 1);
  if (span > FMaxTiles) {
    setError("Mapillary: the box covers " + std::to_string(span) + " coverage tiles, more than the " +
             std::to_string(FMaxTiles) + " kept in memory");
    return;
  }
  const std::string token = FAccessToken;
  for (int32_t y = y0; y <= y1 && !Thread.Terminated(); ++y) {
    for (int32_t x = x0; x <= x1 && !Thread.Terminated(); ++x) {
      const std::string key = std::to_string(x) + "-" + std::to_string(y);
      TMapillaryTile* known = nullptr;
      // Tiles already in memory are neither loaded nor reported again.
      if (FTiles->TryGetValue(key, known)) continue;
      const std::string where = "/2/14/" + std::to_string(x) + "/" + std::to_string(y) + "?access_token=" + token;
      const std::string file =
          FLocalCache.empty() ? std::string()
                              : joinPath(joinPath(joinPath(FLocalCache, "14"), std::to_string(x)), std::to_string(y));
      std::string coverage, signs, error;
      bool coverageCached = false, signsCached = false;
      // The signs are requested only once the coverage part is there and no stop was asked for.
      // Without a cache the sign file name must stay empty too, or loadPart would take ".sign" for
      // a real file.
      const bool loaded = loadPart(file, FCoverageUrl + where, coverage, coverageCached, error) &&
                          !Thread.Terminated() &&
                          loadPart(file.empty() ? file : file + ".sign", FTrafficSignUrl + where, signs, signsCached, error);
      // Tested before the result is judged, so that a request cut off by an abort is not counted
      // as a failed tile. The break leaves the row, and the outer condition then ends the scan.
      if (Thread.Terminated()) break;
      auto tile = std::make_unique<TMapillaryTile>(x, y);
      if (!loaded || !DecodeTile(x, y, coverage, signs, *tile, error)) {
        // Not stored: the next request of this box asks again.
        setError(error);
        ++FFailedTiles;
        std::error_code ec;
        // Both parts were loaded but did not decode, so the copies on disk are removed and the
        // next attempt fetches them. The result does not say which part was bad, so each part that
        // came from the cache goes.
        if (loaded && coverageCached) fs::remove(file, ec);
        if (loaded && signsCached) fs::remove(file + ".sign", ec);
        continue;
      }
      if (!file.empty()) {
        // Parts are written after both have decoded, which keeps unreadable answers out of the
        // cache. A part read from the cache is not rewritten, so its age keeps counting.
        if (!coverageCached) WriteServiceCache(file, coverage);
        if (!signsCached) WriteServiceCache(file + ".sign", signs);
      }
      if (Thread.Terminated()) break;
      // Stored before the call is posted, so that the listener finds the tile when it is told.
      FTiles->add(key, std::move(tile));
      Dispatcher().post([this] { doFillTile(); }, &FToken);
    }
  }
}

// Fills Tile from the two raw parts and returns false with Error when one does not decode. Tile
// may already hold images when the signs fail, so the caller must discard it then, as
// doCoverageTiles does.
bool TMapillary::DecodeTile(int32_t X, int32_t Y, std::string_view Coverage, std::string_view Signs,
                            TMapillaryTile& Tile, std::string& Error) {
  const std::string name = "Mapillary tile 14/" + std::to_string(X) + "/" + std::to_string(Y);
  TCoverageImages coverage;
  try {
    ReadCoverageImages(Coverage, coverage);
  } catch (const std::exception& e) {
    Error = name + ": the coverage tile does not decode: " + e.what();
    return false;
  }
  // One copy of the settings serves the images of this tile, instead of three values in each
  // image. They keep what was set at decoding time, even if the client changes later.
  auto settings = std::make_shared<TMapillaryImageSettings>();
  settings->AccessToken = FAccessToken;
  settings->LocalCache = FLocalCache;
  settings->MaxDayInCache = FMaxDayInCache;
  Tile.FSettings = settings;
  if (coverage.Found && coverage.Extent > 0) {
    const double extent = coverage.Extent;
    // The place of a name in this list is its case number in the switch below, so the two must
    // change together.
    static constexpr std::string_view names[] = {"sequence_id", "is_pano",         "compass_angle",
                                                 "id",          "organization_id", "captured_at"};
    std::vector<int8_t> kinds(coverage.Keys.size(), -1);
    for (size_t k = 0; k < coverage.Keys.size(); ++k)
      for (size_t n = 0; n < std::size(names); ++n)
        if (coverage.Keys[k] == names[n]) kinds[k] = static_cast<int8_t>(n);
    // The dated images in the order of the tile, each with the group of its sequence.
    struct TRead {
      int64_t Ms = 0, Id = 0, Organization = 0, Compass = 0;
      double Lat = 0, Lng = 0;
      bool Pano = false;
      uint32_t Group = 0;
    };
    std::vector<TRead> read;
    read.reserve(coverage.Points.size());
    // The sequence of an image is the text its sequence_id tag names (the last such tag); the
    // images of a sequence share that value, so it is looked up by name once per value (the
    // last slot: no sequence_id). Two values of the same text make one group.
    const size_t noSequence = coverage.Values.size();
    constexpr uint32_t kNone = UINT32_MAX;
    // One slot per value plus one for images without a sequence: with 5 values, slots 0 to 4
    // belong to the values and slot 5 to those images.
    std::vector<uint32_t> groupOfSlot(noSequence + 1, kNone);
    std::vector<TMapillarySequence*> groups;
    std::unordered_map<const TMapillarySequence*, uint32_t> groupOfSequence;
    for (const TCoveragePoint& p : coverage.Points) {
      TRead r;
      size_t slot = noSequence;
      const uint32_t* t = coverage.Tags.data() + p.FirstTag;
      for (uint32_t i = 0; i + 1 < p.TagCount; i += 2) {
        if (t[i] >= kinds.size() || t[i + 1] >= coverage.Values.size() || kinds[t[i]] < 0) continue;
        const TCoverageValue& value = coverage.Values[t[i + 1]];
        switch (kinds[t[i]]) {
          // Just the value index is kept here; the text is looked up later, once per slot.
          case 0: slot = t[i + 1]; break;
          case 1: r.Pano = booleanOf(value); break;
          case 2: r.Compass = SafeRound(numberOf(value)); break;
          case 3: r.Id = integerOf(value); break;
          case 4: r.Organization = integerOf(value); break;
          default: r.Ms = integerOf(value); break;
        }
      }
      // Undated images are left out before their sequence is looked up, so a sequence with none
      // but undated images is not created.
      if (r.Ms <= 0) continue;
      // The place within the tile is added as a fraction. With X = 8192, p.X = 2048 and an extent
      // of 4096 the column is 8192.5, about 0.011 degrees east.
      tileUnitsToLatLng(X + p.X / extent, Y + p.Y / extent, r.Lat, r.Lng);
      // A reference, so that the number found below is remembered for the slot. It stays valid
      // because groupOfSlot does not grow in this loop.
      uint32_t& group = groupOfSlot[slot];
      if (group == kNone) {
        // Holds the text that the view refers to, so it must live until sequenceFor has used it.
        std::string made;
        std::string_view text;
        if (slot != noSequence) {
          const TCoverageValue& v = coverage.Values[slot];
          if (v.Last == kValueStringField) {
            text = v.String;
          } else {
            made = CoverageValueText(v);
            text = made;
          }
        }
        TMapillarySequence* sequence = Tile.Sequences().sequenceFor(text);
        // A new sequence gets the next group number; for one already known, emplace changes
        // nothing and returns the earlier number.
        const auto [found, added] = groupOfSequence.emplace(sequence, static_cast<uint32_t>(groups.size()));
        if (added) groups.push_back(sequence);
        group = found->second;
      }
      r.Group = group;
      read.push_back(r);
    }
    // Each sequence's images by capture time, equal times in the order of the tile: sorted as
    // indexes, then made in that order and handed over at once.
    std::vector<uint32_t> start(groups.size() + 1, 0);
    // Counts are stored one place to the right, so that the running sum gives the starts. Groups
    // of 2, 3 and 1 images make 0, 2, 3, 1 and then 0, 2, 5, 6; group g takes start[g] up to
    // start[g + 1].
    for (const TRead& r : read) ++start[r.Group + 1];
    for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
    std::vector<uint32_t> order(read.size());
    {
      // A copy is advanced, because start is needed again below. Images of groups 0, 1, 0 have
      // starts 0, 2, 3 and give the order 0, 2, 1.
      std::vector<uint32_t> next(start.begin(), start.end() - 1);
      for (uint32_t i = 0; i < read.size(); ++i) order[next[read[i].Group]++] = i;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      const auto first = order.begin() + start[g], last = order.begin() + start[g + 1];
      std::sort(first, last, [&](uint32_t A, uint32_t B) {
        // Comparing the indexes on equal times gives a plain sort the result of a stable one.
        return read[A].Ms != read[B].Ms ? read[A].Ms < read[B].Ms : A < B;
      });
      std::vector<TMapillaryImage> images;
      images.reserve(static_cast<size_t>(last - first));
      for (auto i = first; i != last; ++i) {
        const TRead& r = read[*i];
        TMapillaryImage& image = images.emplace_back(this);
        image.setCapturedMs(r.Ms);
        image.FId = r.Id;
        image.FOrganization_id = r.Organization;
        image.FCompass_angle = r.Compass;
        image.FPano = r.Pano;
        image.FLat = r.Lat;
        image.FLng = r.Lng;
        // A plain pointer to the settings the tile holds in FSettings, so an image must not be
        // used after its tile is gone.
        image.FSettings = settings.get();
      }
      TMapillarySequence* sequence = groups[g];
      // Asked before the add: a new sequence receives its images already sorted, so a full sort is
      // needed only where older images were present.
      const bool had = sequence->Count() != 0;
      sequence->setValidateDate(true);
      sequence->add(std::move(images));
      if (had) sequence->Sort();
    }
  }
  // An empty sign part is a valid tile without signs, not an error.
  if (Signs.empty()) return true;
  TTile signs;
  try {
    signs.LoadFromBuffer(Signs.data(), Signs.size());
  } catch (const std::exception& e) {
    Error = name + ": the traffic-sign tile does not decode: " + e.what();
    return false;
  }
  if (const TLayer* layer = layerNamed(signs, "traffic_sign"); layer != nullptr && layer->extent > 0) {
    const double extent = layer->extent;
    // As above, the places in this list are the case numbers of the switch below.
    static constexpr std::string_view names[] = {"value", "id", "first_seen_at", "last_seen_at"};
    const std::vector<int8_t> kinds = keyKinds(*layer, names);
    for (const TFeature& f : layer->features) {
      if (f.type != VMT_POINT) continue;
      int32_t px = 0, py = 0;
      // A feature without a readable first point has no position and is skipped.
      if (!firstPoint(f, px, py)) continue;
      TTrafficSign sign;
      tileUnitsToLatLng(X + px / extent, Y + py / extent, sign.lat, sign.lng);
      forEachTag(*layer, kinds, f, [&](int8_t Kind, const TValue& Value) {
        switch (Kind) {
          case 0: sign.value = Value.Text(); break;
          case 1: sign.id = integerOf(Value); break;
          case 2: sign.First_seen_at = msToDateTime(integerOf(Value)); break;
          default: sign.last_seen_at = msToDateTime(integerOf(Value)); break;
        }
      });
      Tile.TrafficSign().add(sign);
    }
  }
  return true;
}

// ---- Graph API ---------------------------------------------------------------------------------

bool TMapillary::graphGet(const std::string& Url, std::string& Body, int32_t& Status) {
  // Lets one graph request at a time use the shared client; callers on other threads wait here.
  const TLockGuard guard(FImageLock);
  TServiceAnswer answer = ServiceRequest(*_image_http, "Mapillary graph", Url);
  // Set before the test, so that the caller gets the status of a failed request as well.
  Status = answer.Status;
  if (!answer.Ok()) {
    setError(answer.Error);
    return false;
  }
  Body = std::move(answer.Body);
  return true;
}

bool TMapillary::ImageFields(const TMapillaryImage& Image, std::string& U256, std::string& U1024, std::string& U2048) {
  const std::string id = std::to_string(Image.Id());
  const std::string file = Image.LocalCache().empty() ? std::string() : joinPath(Image.LocalCache(), id);
  std::string text;
  bool fetched = false;
  // The cached answer is used only if it is recent, readable and not empty; otherwise the graph
  // API is asked.
  if (file.empty() || !IsRecentFile(file, Image.MaxDayInCache()) || !ReadServiceCache(file, text) || text.empty()) {
    int32_t status = 0;
    std::string body;
    // The token the tile was decoded with comes first; the client's current one serves images
    // without settings.
    const std::string token = Image.AccessToken().empty() ? FAccessToken : Image.AccessToken();
    if (!graphGet(FGraphUrl + "/" + id + "?access_token=" + token + "&fields=thumb_256_url,thumb_1024_url,thumb_2048_url",
                  body, status))
      return false;
    text = BytesToUtf8Text(body);
    fetched = true;
  }
  TLWJsonTree tree;
  if (!tree.Parse(text)) {
    setError("Mapillary graph: the image answer of " + id + " is not a JSON object");
    return false;
  }
  static constexpr std::string_view names[] = {"thumb_256_url", "thumb_1024_url", "thumb_2048_url"};
  const TLWJsonTree::TNode* found[3];
  tree.Members(tree.Root(), names, found);
  U256 = TLWJsonTree::String(found[0]);
  U1024 = TLWJsonTree::String(found[1]);
  U2048 = TLWJsonTree::String(found[2]);
  // One address is enough for success. With none the answer is not cached and GetImageFields does
  // not mark the image as asked, so a later call tries again.
  if (U256.empty() && U1024.empty() && U2048.empty()) return false;
  if (fetched) WriteServiceCache(file, text);
  return true;
}

bool TMapillary::LoadMapillaryBitmap(const std::string& url, TBitmap* FBitmap) {
  if (FBitmap == nullptr || url.empty()) return false;
  try {
    // The file name is a checksum of the address, so a changed address for the same image is
    // loaded anew.
    const std::string file = FLocalCache.empty() ? std::string() : joinPath(FLocalCache, Crc32Str(url) + ".jpg");
    std::error_code ec;
    if (!file.empty() && fs::exists(file, ec)) {
      if (FBitmap->LoadFromFile(file)) return true;
      fs::remove(file, ec);  // not a picture: fetched again
    }
    std::string body;
    int32_t status = 0;
    if (!graphGet(url, body, status)) return false;
    // Decoded before it is written, so that an error page sent instead of a picture does not reach
    // the cache.
    if (!FBitmap->LoadFromBytes(reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
      setError("Mapillary: the image answer is not a picture");
      return false;
    }
    if (!file.empty()) WriteServiceCache(file, body);
    return true;
  } catch (const std::exception& e) {
    setError(std::string("Mapillary: ") + e.what());
    return false;
  }
}

// Returns the number of detections put into List. Zero can mean a failure or an image without
// detections; LastError is set in the failure case but is not cleared on success.
int32_t TMapillary::DetectionsImage(int64_t image_id, std::vector<TDataDetections>& List) {
  List.clear();
  try {
    const std::string id = std::to_string(image_id);
    const std::string file = FLocalCache.empty() ? std::string() : joinPath(FLocalCache, "detections_" + id);
    std::string text;
    bool fetched = false;
    // Unlike the image addresses, cached detections are used whatever their age.
    if (file.empty() || !ReadServiceCache(file, text) || text.empty()) {
      std::string body;
      int32_t status = 0;
      if (!graphGet(FGraphUrl + "/" + id + "/detections?fields=id,value,created_at,geometry&access_token=" + FAccessToken,
                    body, status))
        return 0;
      text = BytesToUtf8Text(body);
      fetched = true;
    }
    TLWJsonTree tree;
    if (!tree.Parse(text)) {
      setError("Mapillary graph: the detections answer of " + id + " is not a JSON object");
      return 0;
    }
    const TLWJsonTree::TNode* data = tree.Member(tree.Root(), "data");
    // An answer without a data array is refused before the cache is written, so it is requested
    // again next time.
    if (data == nullptr || data->Kind != TLWJsonTree::jkArray) {
      setError("Mapillary graph: the detections answer of " + id + " has no data");
      return 0;
    }
    tree.ForEach(data, [&](const TLWJsonTree::TNode* Item) {
      static constexpr std::string_view names[] = {"id", "value", "created_at", "geometry"};
      const TLWJsonTree::TNode* m[4];
      tree.Members(Item, names, m);
      TDataDetections d;
      d.id = TLWJsonTree::String(m[0]);
      if (d.id.empty() && m[0] != nullptr) d.id = std::string(TLWJsonTree::Raw(m[0]));  // a numeric id
      // An entry without an id is left out and the rest are still read.
      if (d.id.empty()) return;
      d.value = TLWJsonTree::String(m[1]);
      d.create_at = TLWJsonTree::String(m[2]);
      d.geometry = TLWJsonTree::String(m[3]);
      List.push_back(std::move(d));
    });
    if (fetched) WriteServiceCache(file, text);
    return static_cast<int32_t>(List.size());
  } catch (const std::exception& e) {
    // An exception may come after some entries were added; the list is emptied so that it agrees
    // with the returned 0.
    List.clear();
    setError(std::string("Mapillary: ") + e.what());
    return 0;
  }
}

}  // namespace orvane
