// TOrvaneServer: the memory cache (hand-back, insertion, trimming, clearing, capacity) and the
// disk-cache naming.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/vector_tile.h"

namespace orvane {

// Gives a request back to its factory when it goes out of scope, unless it was handed on.
class TOrvaneServer::TRequestHolder {
public:
  explicit TRequestHolder(TTileInfo* Tile) noexcept : FTile(Tile) {}
  ~TRequestHolder() {
    if (FTile == nullptr) return;
    try {
      FTile->Release();
    } catch (...) {
    }
  }
  TRequestHolder(const TRequestHolder&) = delete;
  TRequestHolder& operator=(const TRequestHolder&) = delete;
  TTileInfo* take() noexcept {
    TTileInfo* t = FTile;
    FTile = nullptr;
    return t;
  }

private:
  TTileInfo* FTile;
};

namespace {

// The failing keys a server remembers at most (forgotten all at once beyond: a few more tries).
constexpr size_t kMaxRememberedFailures = 4096;

// Decodes the bytes from the stream's position on; nullptr when they are not a usable image.
std::unique_ptr<TBitmap> decodeBitmap(TMemoryStream& Stream) {
  const int64_t position = Stream.Position();
  const int64_t size = Stream.Size();
  if (position < 0 || size - position <= 0) return nullptr;
  auto bitmap = std::make_unique<TBitmap>();
  try {
    if (!bitmap->LoadFromBytes(Stream.Memory() + position, static_cast<size_t>(size - position)) ||
        bitmap->IsEmpty())
      return nullptr;
  } catch (...) {
    return nullptr;
  }
  return bitmap;
}

std::string stripStyle(const std::string& Style) {
  std::string out;
  out.reserve(Style.size());
  for (char c : Style)
    if (c != '&' && c != '=' && c != ':') out += c;
  return out;
}

void writeFile(const std::string& FileName, const TMemoryStream& Stream) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(FileName).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  Stream.SaveToFile(FileName);
}

}  // namespace

// ----- The key index of the memory cache ---------------------------------------------------------

namespace {

// The form of Key that SameText compares: ASCII letters lowered up to the first byte beyond
// ASCII, the rest case-folded (CompareText splits a comparison at the same place).
void foldKey(std::string_view Key, std::string& Out) {
  Out.clear();
  size_t i = 0;
  for (; i < Key.size(); ++i) {
    const auto c = static_cast<unsigned char>(Key[i]);
    if (c >= 0x80) break;
    Out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (i < Key.size()) Out += CaseFold(Key.substr(i));
}

}  // namespace

TTileCacheIndex::TTileCacheIndex(TThreadStringList& List) : FList(List), FWatch(std::make_shared<TWatch>()) {
  TLockedStringList locked(FList);
  TInternalStringList& inner = *locked;
  // The handlers hold the counters, not the index: the list may outlive the index.
  auto changing = [Watch = FWatch, Previous = inner.OnChanging](TObject* Sender) {
    ++Watch->Version;
    ++Watch->Open;
    if (Previous) Previous(Sender);
  };
  auto change = [Watch = FWatch, Previous = inner.OnChange](TObject* Sender) {
    ++Watch->Version;
    if (Watch->Open > 0) --Watch->Open;
    if (Previous) Previous(Sender);
  };
  inner.OnChanging = std::move(changing);
  inner.OnChange = std::move(change);
}

bool TTileCacheIndex::IsCurrent() const noexcept { return FWatch->Open == 0 && FSynced == FWatch->Version; }

std::string_view TTileCacheIndex::probe(std::string_view Key) {
  foldKey(Key, FProbe);
  return FProbe;
}

bool TTileCacheIndex::ready(const TInternalStringList& Locked) {
  if (FSynced != FWatch->Version) FPending.clear();  // the list changed behind the index's back
  if (Locked.Sorted() || FWatch->Open > 0) return false;
  if (FSynced != FWatch->Version) rebuild(Locked);
  return true;
}

int TTileCacheIndex::rowOf(int Index, uint32_t Rank) const {
  for (const TPendingMove& move : FPending)
    if (move.Rank == Rank) return move.Row;
  // The lines that wait are above every other in the ranks' order; the others keep their order
  // of the list, around the rows of those that wait.
  int row = Index - static_cast<int>(FPending.size());
  for (const TPendingMove& move : FPending) {
    if (move.Row > row) break;
    ++row;
  }
  return row;
}

void TTileCacheIndex::EndBatch() {
  if (FBatch > 0 && --FBatch == 0) Flush();
}

void TTileCacheIndex::Flush() {
  if (FPending.empty()) return;
  TLockedStringList locked(FList);
  TInternalStringList& list = *locked;
  if (!IsCurrent() || list.Sorted()) {
    FPending.clear();
    return;
  }
  // The moved lines at the top, the latest moved (highest rank) first.
  std::sort(FPending.begin(), FPending.end(), [](const TPendingMove& a, const TPendingMove& b) { return a.Rank > b.Rank; });
  FRows.clear();
  for (const TPendingMove& move : FPending) FRows.push_back(move.Row);
  FPending.clear();
  const uint64_t before = FWatch->Version;
  list.MoveToTop(FRows);
  // The ranks hold the new order already.
  soleChange(before);
}

void TTileCacheIndex::rebuild(const TInternalStringList& Locked) {
  FLines.clear();
  const int n = Locked.Count();
  FLines.reserve(static_cast<size_t>(n));
  // Free ranks below the lines (for appended ones) and above them (for those inserted or moved
  // at the top): running out of either rebuilds the index, at most once per so many changes.
  const auto lines = static_cast<uint32_t>(n);
  const uint32_t below = lines / 2 + 64, above = lines + 256;
  const size_t size = size_t{below} + lines + above;
  FTree.assign(size + 1, 0);
  for (int i = 0; i < n; ++i) {
    const std::string& line = Locked.Get(i);
    const uint32_t rank = below + (lines - 1 - static_cast<uint32_t>(i));
    addLine(probe(line), line, rank);
    FTree[rank + 1] = 1;
  }
  for (size_t i = 1; i <= size; ++i)
    if (const size_t parent = i + (i & (~i + 1)); parent <= size) FTree[parent] += FTree[i];
  FNextTop = below + lines;
  FNextBottom = static_cast<int64_t>(below) - 1;
  FLineCount = n;
  FSynced = FWatch->Version;
}

void TTileCacheIndex::countRank(uint32_t Rank, int32_t Delta) {
  for (size_t i = size_t{Rank} + 1; i < FTree.size(); i += i & (~i + 1)) FTree[i] += Delta;
}

int32_t TTileCacheIndex::linesUpTo(uint32_t Rank) const {
  int32_t lines = 0;
  for (size_t i = size_t{Rank} + 1; i > 0; i -= i & (~i + 1)) lines += FTree[i];
  return lines;
}

int TTileCacheIndex::indexOfRank(uint32_t Rank) const { return FLineCount - linesUpTo(Rank); }

uint32_t TTileCacheIndex::topRank(const TSpellings& Spellings) {
  uint32_t top = 0;
  for (const TSpelling& spelling : Spellings)
    for (const uint32_t rank : spelling.Ranks) top = std::max(top, rank);
  return top;
}

bool TTileCacheIndex::freeRank(bool Top, uint32_t& Rank) {
  if (Top) {
    if (size_t{FNextTop} + 1 >= FTree.size()) return false;
    Rank = FNextTop++;
    return true;
  }
  if (FNextBottom < 0) return false;
  Rank = static_cast<uint32_t>(FNextBottom--);
  return true;
}

void TTileCacheIndex::addLine(std::string_view Folded, const std::string& Key, uint32_t Rank) {
  auto it = FLines.find(Folded);
  if (it == FLines.end()) {
    FLines.emplace(std::string(Folded), TSpellings{TSpelling{Key, {Rank}}});
    return;
  }
  TSpellings& spellings = it->second;
  auto at = std::find_if(spellings.begin(), spellings.end(), [&](const TSpelling& s) { return s.Text == Key; });
  if (at == spellings.end())
    spellings.push_back(TSpelling{Key, {Rank}});
  else
    at->Ranks.push_back(Rank);
}

void TTileCacheIndex::removeLine(std::string_view Folded, const std::string& Key, uint32_t Rank) {
  auto it = FLines.find(Folded);
  if (it == FLines.end()) return;
  TSpellings& spellings = it->second;
  auto at = std::find_if(spellings.begin(), spellings.end(), [&](const TSpelling& s) { return s.Text == Key; });
  if (at == spellings.end()) return;
  std::vector<uint32_t>& ranks = at->Ranks;
  if (auto r = std::find(ranks.begin(), ranks.end(), Rank); r != ranks.end()) ranks.erase(r);
  if (!ranks.empty()) return;
  spellings.erase(at);
  if (spellings.empty()) FLines.erase(it);
}

bool TTileCacheIndex::rankAt(std::string_view Folded, const std::string& Key, int Index, uint32_t& Rank) const {
  auto it = FLines.find(Folded);
  if (it == FLines.end()) return false;
  for (const TSpelling& spelling : it->second) {
    if (spelling.Text != Key) continue;
    for (const uint32_t rank : spelling.Ranks)
      if (indexOfRank(rank) == Index) {
        Rank = rank;
        return true;
      }
  }
  return false;
}

bool TTileCacheIndex::soleChange(uint64_t Before) {
  // One change fires OnChanging and OnChange once each; anything else that happened meanwhile
  // (a handler changing the list, a batch) leaves the index stale, to be rebuilt.
  if (FWatch->Open != 0 || FWatch->Version != Before + 2) return false;
  FSynced = FWatch->Version;
  return true;
}

int TTileCacheIndex::Find(std::string_view Key, bool MoveOnTop, int LimitFromMove, TObject** Obj) {
  TLockedStringList locked(FList);
  TInternalStringList& list = *locked;
  if (FBatch == 0) Flush();
  int index = -1;
  int row = -1;                // the line's row in the list (its index but while moves wait)
  TSpelling* found = nullptr;  // the spelling of the line found through the ranks
  uint32_t rank = 0;
  if (ready(list)) {
    if (auto it = FLines.find(probe(Key)); it != FLines.end()) {
      rank = topRank(it->second);
      for (TSpelling& spelling : it->second)
        if (std::find(spelling.Ranks.begin(), spelling.Ranks.end(), rank) != spelling.Ranks.end()) found = &spelling;
      index = indexOfRank(rank);
      row = FPending.empty() ? index : rowOf(index, rank);
      // The ranks name the line; a line that does not hold the key would be a fault of the index:
      // the list's own lookup answers (after the moves that wait), and the index is rebuilt at
      // the next call.
      if (found == nullptr || row < 0 || row >= list.Count() || list.Get(row) != found->Text) {
        Flush();
        FSynced = ~uint64_t{0};
        found = nullptr;
        index = row = list.IndexOf(Key);
      }
    }
  } else {
    index = row = list.IndexOf(Key);
  }
  if (index < 0) {
    if (Obj != nullptr) *Obj = nullptr;
    return -1;
  }
  if (Obj != nullptr) *Obj = list.Objects(row);
  if (MoveOnTop && index > LimitFromMove && index > 0 && !list.Sorted() && FBatch > 0 && found != nullptr) {
    // Moved in the ranks now, in the list at the flush.
    uint32_t top = 0;
    if (freeRank(true, top)) {
      *std::find(found->Ranks.begin(), found->Ranks.end(), rank) = top;
      countRank(rank, -1);
      countRank(top, 1);
      auto waiting = std::find_if(FPending.begin(), FPending.end(), [&](const TPendingMove& m) { return m.Rank == rank; });
      if (waiting != FPending.end()) {
        waiting->Rank = top;
      } else {
        const auto at = std::lower_bound(FPending.begin(), FPending.end(), row,
                                         [](const TPendingMove& m, int r) { return m.Row < r; });
        FPending.insert(at, TPendingMove{row, top});
      }
      return index;
    }
    // No free rank left: the list moves now, and the index is rebuilt at the next call.
    Flush();
    index = row = list.IndexOf(Key);
    FSynced = ~uint64_t{0};
    list.Move(row, 0);
    return index;
  }
  if (MoveOnTop && index > LimitFromMove && index > 0 && !list.Sorted()) {
    const bool current = found != nullptr && IsCurrent();
    const uint64_t before = FWatch->Version;
    list.Move(index, 0);
    uint32_t top = 0;
    if (current && soleChange(before)) {
      if (freeRank(true, top)) {
        *std::find(found->Ranks.begin(), found->Ranks.end(), rank) = top;
        countRank(rank, -1);
        countRank(top, 1);
      } else {
        FSynced = ~uint64_t{0};
      }
    }
  }
  return index;
}

TObject* TTileCacheIndex::FindObject(std::string_view Key, bool MoveOnTop, int LimitFromMove) {
  TObject* obj = nullptr;
  Find(Key, MoveOnTop, LimitFromMove, &obj);
  return obj;
}

void TTileCacheIndex::InsertAtTop(const std::string& Key, TObject* Obj) {
  TLockedStringList locked(FList);
  Flush();
  const bool current = ready(*locked);
  const std::string_view folded = current ? probe(Key) : std::string_view();
  const uint64_t before = FWatch->Version;
  locked->InsertObject(0, Key, Obj);
  if (current && soleChange(before)) recordLine(folded, Key, true);
}

void TTileCacheIndex::Append(const std::string& Key, TObject* Obj) {
  TLockedStringList locked(FList);
  Flush();
  const bool current = ready(*locked);
  const std::string_view folded = current ? probe(Key) : std::string_view();
  const uint64_t before = FWatch->Version;
  locked->AddObject(Key, Obj);
  if (current && soleChange(before)) recordLine(folded, Key, false);
}

bool TTileCacheIndex::AppendIfAbsent(const std::string& Key, TObject* Obj) {
  TLockedStringList locked(FList);
  Flush();
  if (!ready(*locked)) {
    if (locked->IndexOf(Key) >= 0) return false;
    locked->AddObject(Key, Obj);
    return true;
  }
  const std::string_view folded = probe(Key);
  if (FLines.find(folded) != FLines.end()) return false;
  const uint64_t before = FWatch->Version;
  locked->AddObject(Key, Obj);
  if (soleChange(before)) recordLine(folded, Key, false);
  return true;
}

void TTileCacheIndex::recordLine(std::string_view Folded, const std::string& Key, bool Top) {
  uint32_t rank = 0;
  if (!freeRank(Top, rank)) {
    FSynced = ~uint64_t{0};
    return;
  }
  addLine(Folded, Key, rank);
  countRank(rank, 1);
  ++FLineCount;
}

void TTileCacheIndex::Delete(TInternalStringList& Locked, int Index) {
  TLockedStringList locked(FList);
  Flush();
  if (&Locked != &*locked || !ready(*locked)) {
    Locked.Delete(Index);
    return;
  }
  const std::string line = locked->Get(Index);
  const std::string_view folded = probe(line);
  uint32_t rank = 0;
  const bool known = rankAt(folded, line, Index, rank);
  const uint64_t before = FWatch->Version;
  locked->Delete(Index);
  if (!soleChange(before)) return;
  if (!known) {
    FSynced = ~uint64_t{0};
    return;
  }
  removeLine(folded, line, rank);
  countRank(rank, -1);
  --FLineCount;
}

TTileCacheIndex& TOrvaneServer::cacheIndex() {
  TOrvaneServer& owner = FMaster != nullptr ? *FMaster : *this;
  if (!owner.FCacheIndex) owner.FCacheIndex = std::make_unique<TTileCacheIndex>(*owner.FCache);
  return *owner.FCacheIndex;
}

// ----- Keys and disk paths ----------------------------------------------------------------------

std::string TOrvaneServer::TileKey(int32_t x, int32_t y, int32_t z, bool WithVariable) const {
  std::string key = std::to_string(z) + FMASK_SEPA + std::to_string(x) + FMASK_SEPA + std::to_string(y);
  if (WithVariable) {
    const std::string variable = FVariableName.get();
    if (!variable.empty()) key += FMASK_SEPA + variable;
  }
  return key;
}

void TOrvaneServer::updateTileServerInfoName() {
  std::string style = stripStyle(FTileServerInfo->Style());
  if (!style.empty()) style = "-" + style;
  const std::string size = FTileSize.get();
  if (size != "256") style += "@" + size;
  std::string name = FMASK_SEPA + FTileServerInfo->Name() + style;
  if (name != FMASK_SEPA) name += FMASK_SEPA;
  FTileServerInfoName = name;
}

std::string TOrvaneServer::getQualifiedName() const {
  std::string name = FTileServerInfoName;
  if (!name.empty() && name.front() == FMASK_SEPA[0]) name.erase(0, 1);
  if (!name.empty() && name.back() == FMASK_SEPA[0]) name.pop_back();
  return name;
}

std::string TOrvaneServer::folderName(TTileCachePath Kind) const {
  const std::string style = FTileServerInfo->Style();
  const std::string size = FTileSize.get();
  std::string folder = FTileServerInfo->Name();
  switch (Kind) {
    case tcpPrecharging:
    case tcpPreChargingTiles: {
      const std::string stripped = stripStyle(style);
      if (!stripped.empty()) folder += "-" + stripped;
      if (size == "512") folder += "@" + size;
      break;
    }
    case tcpDownLoad:
    case tcpAddToCache:
      if (!style.empty()) folder += "-" + style;
      if (size == "512") folder += "@" + size;
      break;
    case tcpStreamTile:
      if (!style.empty()) folder += "-" + style;
      break;
    case tcpDraw:
    case tcpScreen: return getQualifiedName();
  }
  return folder;
}

std::string TOrvaneServer::extensionOf(TStreamType Format, bool WithVmt, bool WithJson) const {
  if (!FTileServerInfo->LocalExt) return {};
  switch (Format) {
    case stPng: return ".png";
    case stJpeg: return ".jpeg";
    case stGeoJSON: return WithJson ? ".json" : std::string();
    case stVMT: return WithVmt ? ".vmt" : std::string();
    default: return {};
  }
}

std::string TOrvaneServer::LocalTileFilename(TTileCachePath Kind, int32_t x, int32_t y, int32_t z) const {
  const TStreamType format = FTileServerInfo->TileFormat();
  if (Kind == tcpDraw || Kind == tcpScreen) {
    std::string path = FLocalCache + FTileServerInfoName + TileKey(x, y, z, true);
    return path + (Kind == tcpDraw ? extensionOf(format, true, true) : extensionOf(format, false, false));
  }
  const std::string folder = folderName(Kind);
  // An empty source name leaves a single separator where the folder would be.
  std::string path = FLocalCache + FMASK_SEPA;
  if (!folder.empty()) path += folder + FMASK_SEPA;
  path += TileKey(x, y, z, false);
  if (Kind == tcpPrecharging || Kind == tcpAddToCache) path += extensionOf(format, false, true);
  return path;
}

std::string TOrvaneServer::collapseEmptyName(const std::string& Path) const {
  if (!FTileServerInfo->Name().empty()) return Path;
  const std::string doubled = FMASK_SEPA + FMASK_SEPA;
  std::string out = Path;
  for (size_t at = out.find(doubled); at != std::string::npos; at = out.find(doubled, at))
    out.erase(at, FMASK_SEPA.size());
  return out;
}

std::string TOrvaneServer::requestKey(TTileInfo* t) const {
  if (!t->ZXY().empty()) return t->ZXY();
  return TileKey(t->X(), t->Y(), t->Z(), false);
}

// ----- Cache objects ------------------------------------------------------------------------------

// The shared tiles of a cache are those of the server that owns it (the master of a clone) and
// those of this server.
bool TOrvaneServer::isServerTile(const TObject* Obj) const {
  const TOrvaneServer& owner = FMaster != nullptr ? *FMaster : *this;
  if (Obj == FErrorTile.get() || Obj == FErrorTileVMT.get()) return true;
  if (Obj == owner.FErrorTile.get() || Obj == owner.FErrorTileVMT.get()) return true;
  return FTileServerInfo != nullptr && Obj == FTileServerInfo->ErrorTile();
}

bool TOrvaneServer::isSharedTile(const TObject* Obj) const {
  const TOrvaneServer& owner = FMaster != nullptr ? *FMaster : *this;
  return isServerTile(Obj) || owner.FForeignTiles.count(Obj) > 0;
}

void TOrvaneServer::freeCacheObject(TObject* Obj) {
  if (Obj == nullptr) return;
  TOrvaneServer& owner = FMaster != nullptr ? *FMaster : *this;
  if (auto it = owner.FForeignTiles.find(Obj); it != owner.FForeignTiles.end()) {
    if (--it->second <= 0) owner.FForeignTiles.erase(it);
    return;
  }
  if (isServerTile(Obj)) return;
  if (Obj == FTile) FTile = nullptr;
  if (Obj == FTileVMT) FTileVMT = nullptr;
  delete Obj;
}

void TOrvaneServer::deleteCacheEntry(TInternalStringList& List, int Index) {
  // Index counts the moves a paint made so far: the list takes them before it is read.
  cacheIndex().Flush();
  TObject* obj = List.Objects(Index);
  cacheIndex().Delete(List, Index);
  freeCacheObject(obj);
}

bool TOrvaneServer::countTileFailure(const std::string& Key, bool Network) {
  const int32_t limit = FTileServerInfo->MaxReloadErrorTile();
  if (limit <= 0) return false;
  TOrvaneServer& owner = FMaster != nullptr ? *FMaster : *this;
  if (owner.FTileFailures.size() >= kMaxRememberedFailures) owner.FTileFailures.clear();
  auto [it, fresh] = owner.FTileFailures.try_emplace(Key);
  TTileFailure& failure = it->second;
  if (fresh || !Network || failure.Arrivals != owner.FTileArrivals) ++failure.Count;
  failure.Arrivals = owner.FTileArrivals;
  if (failure.Count < limit) return false;
  owner.FTileFailures.erase(it);
  return true;
}

void TOrvaneServer::countTileArrival(TTileInfo* t) {
  TOrvaneServer& owner = FMaster != nullptr ? *FMaster : *this;
  ++owner.FTileArrivals;
  if (!owner.FTileFailures.empty()) owner.FTileFailures.erase(requestKey(t));
}

void TOrvaneServer::appendSharedTile(const std::string& Key, TObject* Tile) {
  if (cacheIndex().AppendIfAbsent(Key, Tile) && Tile != nullptr && !isServerTile(Tile))
    ++(FMaster != nullptr ? FMaster->FForeignTiles : FForeignTiles)[Tile];
}

int32_t TOrvaneServer::GetCacheCount() const { return FCache->Count(); }

// The VCL build stores tiles unfiltered (there the setting only clears the cache and repaints).
void TOrvaneServer::applyFilterColors([[maybe_unused]] TBitmap* Bitmap) {
#if !LW_VCL
  if (Bitmap == nullptr || FLWShapesGroup == nullptr) return;
  FilterColorsBitmap(Bitmap, FLWShapesGroup->FBaseMapColorsFilter.get());
#endif
}

// GeoJSON tiles become shapes of a group of their own ("_JSON_" + key), filled by the group's
// GeoJSON reader once: the group is set up for the tile's zoom (one level either side, and every
// deeper zoom for a tile of the source's deepest zoom), kept out of the exports, drawn below the
// other groups and removed when the map zooms out of its range or when its key leaves the memory
// cache. A text that is not read whole leaves no group
// (half a tile would pass for the whole one) and raises ETileServerError with the reason.
void TOrvaneServer::loadGeoJSONTile(const std::string& Key, int32_t z, TMemoryStream& Stream) {
  TLWShapes* group = FLWShapesGroup->getShapes("_JSON_" + Key);
  if (group->Count() > 0 || !group->Ready()) return;
  group->FSerialize = false;
  // A tile of the source's deepest zoom also serves every deeper view (nothing finer will come).
  group->setMaxZoom(static_cast<uint8_t>(z >= DeepestZoom() ? 255 : std::clamp(z + 1, 0, 255)));
  group->setMinZoom(static_cast<uint8_t>(std::clamp(z - 1, 0, 255)));
  group->FTag = z;
  group->setZIndex(-120);
  group->FRemoveIfZoomOut = true;
  group->setVisible(true);
  try {
    group->GeoJSONParser()->LoadFromStream(&Stream);
  } catch (const Exception& e) {
    FLWShapesGroup->RemoveShapes(group);
    throw ETileServerError("GeoJSON tile " + Key + " cannot be read: " + e.what());
  }
}

// ----- Hand-back -------------------------------------------------------------------------------

void TOrvaneServer::doTileInfoAddCache(TTileInfo* t) {
  if (t == nullptr) return;
  TRequestHolder holder(t);
  TTileServerLock lock(*this);
  const int32_t x = t->X();
  const int32_t y = t->Y();
  const int32_t z = t->Z();
  TTileServerInfo& info = *FTileServerInfo;

  // Results of an earlier style or queued before the memory cache was last cleared, and
  // everything that arrives during a pause or once the server is going, are dropped.
  if (t->Style() != info.Style() || t->CacheEpoch() != FCacheEpoch || FPause || FCancel || Destroying()) return;

  const bool hasBuilder = static_cast<bool>(t->GetTileFilename());
  const bool builderSame = !hasBuilder || SameHandlerCode(t->GetTileFilename(), info.GetTileFilename());
  const bool streamSame = !t->GetTileStream() || SameHandlerCode(t->GetTileStream(), info.GetTileStream());

  // Image bytes no pool has decoded are decoded now, so that bytes that do not decode take the
  // failure road as they do from a pool: reported, never stored, never written to disk. Bytes of
  // no known kind (an HTML page, a service's XML error) given for an image tile take it too. A
  // GeoJSON text is read into its group here for the same reason.
  const TStreamType format = info.TileFormat();
  if (!t->Error() && t->ErrorCode() <= 200 && !FStringGrid && (format == stPng || format == stJpeg) &&
      t->TileBitmapState() == tbsNone &&
      (t->StreamType() == stPng || t->StreamType() == stJpeg || t->StreamType() == stNone) && t->Stream()->Size() > 0)
    t->LoadTileBitmap();
  if (!t->Error() && t->ErrorCode() <= 200 && format == stGeoJSON && FLWShapesGroup != nullptr &&
      t->StreamType() == stGeoJSON && t->Stream()->Size() > 0 && builderSame) {
    try {
      t->Stream()->setPosition(0);
      loadGeoJSONTile(requestKey(t), z, *t->Stream());
    } catch (const Exception& e) {
      t->setError(true);
      t->setErrorCode(TILE_ERROR_NO_DATA);
      t->setErrorReason(e.what());
    }
  }

  if ((t->Error() || t->ErrorCode() > 200) && builderSame) {
    const std::string key = requestKey(t);
    // A tile the source keeps failing to give is asked for MaxReloadErrorTile times, then given
    // the error tile as a handler that sets Error would: asked again at every paint, it kept the
    // map busy for good, and the queues that each failure empties never reached the other tiles.
    const bool exhausted = countTileFailure(key, t->ErrorCode() == TILE_ERROR_NETWORK && t->HttpStatus() == 0);
    if (OnErrorConnexion) OnErrorConnexion(t);
    t->setError(false);
    if (OnErrorTile) OnErrorTile(t, x, y, z, t->ErrorCode());
    if (t->Error() || exhausted) {
      TObject* tile = info.TileFormat() == stVMT ? static_cast<TObject*>(FErrorTileVMT.get())
                                                 : static_cast<TObject*>(t->ErrorTile());
      appendSharedTile(key, tile);
    }
    t->setMaxReloadErrorTile(t->MaxReloadErrorTile() + 1);
    t->Stream()->Clear();
    t->setErrorCode(0);
    return;
  }

  const bool streamEmpty = t->Stream()->Size() == 0;
  const bool currentSource = (t->ServerName() == info.Name() && t->Style() == info.Style()) ||
                             t->TileServer() == tsCustom || t->ServerName().empty();
  const bool store = (t->TileServer() == FTileServer && currentSource && !streamEmpty && streamSame) ||
                     (streamEmpty && builderSame && hasBuilder && streamSame);
  if (store) {
    countTileArrival(t);
    try {
      t->Stream()->setPosition(0);
      AddToCache(FTileServer, holder.take());
      if (OnLoadTile) OnLoadTile(this, x, y, z, (z == FLastZoom && FDraw) ? 1 : 2);
    } catch (...) {
      if (OnLoadTile) OnLoadTile(this, x, y, z, 0);
    }
    return;
  }
  if (streamEmpty && !hasBuilder) {
    t->setMaxReloadErrorTile(t->MaxReloadErrorTile() + 1);
    if (OnLoadTile) OnLoadTile(this, x, y, z, 0);
    t->setErrorCode(0);
  }
}

// ----- Storing -------------------------------------------------------------------------------------

void TOrvaneServer::AddToCache(TTileServer, TTileInfo* t) {
  if (t == nullptr) return;
  TRequestHolder holder(t);
  TTileServerInfo& info = *FTileServerInfo;
  const TStreamType format = info.TileFormat();
  const std::string key = requestKey(t);
  const int32_t x = t->X();
  const int32_t y = t->Y();
  const int32_t z = t->Z();
  TMemoryStream& stream = *t->Stream();
  // A raster tile the pool has decoded already: the bitmap is taken out of the request here,
  // whatever happens to it below (the disk writer gets the bytes only).
  const TTileBitmapState decodedState = t->TileBitmapState();
  std::unique_ptr<TBitmap> poolBitmap = t->PopTileBitmap();

  // No usable bytes: the key gets the empty tile, so it is not asked for again until trimmed
  // (an unreadable disk file is asked for again).
  if (stream.Size() == 0 || t->StreamType() == stNone) {
    if (t->ErrorCode() != 999)
      appendSharedTile(key, format == stVMT ? static_cast<TObject*>(FErrorTileVMT.get())
                                            : static_cast<TObject*>(FErrorTile.get()));
    return;
  }

  stream.setPosition(0);
  if (format == stGeoJSON && FLWShapesGroup != nullptr) loadGeoJSONTile(key, z, stream);

  TBitmap* bitmap = nullptr;
  if (FCacheSize != 0) {
    if (cacheIndex().ExistsAndMovetoTop(key)) return;
    switch (format) {
      case stVMT: {
        std::unique_ptr<TDecodedTile> tile = t->PopTileVMT();
        if (tile)
          cacheIndex().InsertAtTop(key, tile.release());
        else
          appendSharedTile(key, FErrorTileVMT.get());  // bytes that are no vector tile
        break;
      }
      case stPng:
      case stJpeg:
        if (FStringGrid) {
          auto text = std::make_unique<TMemoryStream>();
          text->LoadFromStream(stream);
          cacheIndex().InsertAtTop(key, text.release());
        } else {
          // Decoded by the pool, or here for a request that was not (one stored directly).
          std::unique_ptr<TBitmap> decoded;
          if (decodedState == tbsDecoded)
            decoded = std::move(poolBitmap);
          else if (decodedState == tbsNone)
            decoded = decodeBitmap(stream);
          if (!decoded) return;  // neither cached nor written to disk; asked for again
          bitmap = decoded.get();
          cacheIndex().InsertAtTop(key, decoded.release());
        }
        break;
      // A GeoJSON tile's entry stands for its group: the most recent first, as for images.
      case stGeoJSON: cacheIndex().InsertAtTop(key, nullptr); break;
      default: cacheIndex().Append(key, nullptr); break;
    }
  }

  if (t->Error()) return;
  if (FFilterColors) applyFilterColors(bitmap);

  // Disk copy.
  const bool hasSaveHook = static_cast<bool>(info.OnSaveLocalStream());
  if ((FOnlyLocal || info.LocalPath || FLocalCache.empty()) && !hasSaveHook) return;
  std::string fileName = collapseEmptyName(t->LocalFilename());
  if (info.LocalExt && !fileName.empty()) {
    const std::string ext = extensionOf(format, true, true);
    if (!ext.empty() && fileName.find(ext) == std::string::npos) fileName += ext;
  }
  if (FLocalCacheSetting == lcsWrite || !t->IsRecentFile()) {
    try {
      bool handled = false;
      if (hasSaveHook) {
        stream.setPosition(0);
        info.OnSaveLocalStream()(this, x, y, z, stream, handled);
      }
      if (!handled && !fileName.empty()) {
        if (FSynchronize || !FThreadSaveTile) {
          writeFile(fileName, stream);
        } else {
          FThreadSaveTile->Add(fileName, holder.take());
        }
      }
    } catch (...) {
      if (OnLoadTile) OnLoadTile(this, x, y, z, -1);
    }
  }
  if (static_cast<uint32_t>(FCache->Count()) > FNeverthisCacheSize) CheckCacheSize();
}

bool TOrvaneServer::AddToCache(TTileServer, int32_t x, int32_t y, int32_t z, TMemoryStream* stream) {
  if (stream == nullptr) return false;
  TTileServerInfo& info = *FTileServerInfo;
  const TStreamType format = info.TileFormat();
  const std::string key = TileKey(x, y, z, false);

  if (stream->Size() == 0 || DetectTileStreamType(stream) == stNone) {
    appendSharedTile(key, format == stVMT ? static_cast<TObject*>(FErrorTileVMT.get())
                                          : static_cast<TObject*>(FErrorTile.get()));
    return false;
  }
  stream->setPosition(0);
  if (format == stGeoJSON && FLWShapesGroup != nullptr) loadGeoJSONTile(key, z, *stream);

  bool kept = false;
  TBitmap* bitmap = nullptr;
  if (FCacheSize != 0) {
    if (cacheIndex().ExistsAndMovetoTop(key)) return false;
    switch (format) {
      case stVMT: {
        auto tile = std::make_unique<TDecodedTile>();
        try {
          tile->LoadFromStream(*stream, 512);
        } catch (...) {
          return false;  // nothing stored
        }
        cacheIndex().InsertAtTop(key, tile.release());
        break;
      }
      case stPng:
      case stJpeg:
        if (FStringGrid) {
          cacheIndex().InsertAtTop(key, stream);
          kept = true;
        } else {
          std::unique_ptr<TBitmap> decoded = decodeBitmap(*stream);
          if (!decoded) return false;
          bitmap = decoded.get();
          cacheIndex().InsertAtTop(key, decoded.release());
        }
        break;
      default: cacheIndex().Append(key, nullptr); break;
    }
  }
  if (FFilterColors) applyFilterColors(bitmap);

  if (!FLocalCache.empty() && !info.LocalPath) {
    const std::string fileName = LocalTileFilename(tcpAddToCache, x, y, z);
    if (FLocalCacheSetting == lcsWrite || !IsRecentFile(fileName, FMaxDayInCache)) {
      try {
        bool handled = false;
        if (info.OnSaveLocalStream()) {
          stream->setPosition(0);
          info.OnSaveLocalStream()(this, x, y, z, *stream, handled);
        }
        if (!handled) writeFile(fileName, *stream);
      } catch (...) {
        if (OnLoadTile) OnLoadTile(this, x, y, z, -1);
      }
    }
  }
  if (static_cast<uint32_t>(FCache->Count()) > FNeverthisCacheSize) CheckCacheSize();
  return kept;
}

// ----- Capacity, trimming and clearing ----------------------------------------------------------------

void TOrvaneServer::SetCacheSize(uint16_t Value) {
  if (Value == FCacheSize) return;
  FCacheSize = Value;
  if (Value == 0) return;
  const auto kept = static_cast<uint16_t>(Value - Round(Value / 6.0));
  F3QCacheSize = kept;
  F3CacheSize = kept;
  FNeverthisCacheSize = 10u * Value;
  CheckCacheSize();
}

// Keeps the entries at indexes 0 to the trim level, the tiles drawn visible in the last paint
// and the current tile; the others beyond the trim level go, from the end.
void TOrvaneServer::CheckCacheSize() {
  if (FCancel || FInCheckCacheSize) return;
  if (FCache->Count() <= static_cast<int32_t>(FCacheSize)) return;
  try {
    if (OnClearCache) OnClearCache(this);
  } catch (...) {
  }
  cacheIndex().Flush();
  const bool geo = FTileServerInfo->TileFormat() == stGeoJSON;
  std::vector<std::string> leaving;
  {
    // The visible-tiles list first, then the memory cache's lock, as a paint takes them.
    const TLockedStringList visible(*FTileVisible);
    const TLockedStringList list(*FCache);
    FInCheckCacheSize = true;
    try {
      for (int i = list->Count() - 1; i > static_cast<int>(F3QCacheSize); --i) {
        const TObject* obj = list->Objects(i);
        if (visible->IndexOf(list->Strings(i)) >= 0) continue;
        if (obj != nullptr && (obj == FTile || obj == FTileVMT)) continue;
        if (geo) leaving.push_back(list->Strings(i));
        deleteCacheEntry(*list, i);
      }
    } catch (...) {
    }
  }
  // The groups of the GeoJSON tiles that left go with them, once the cache's locks are released
  // (freeing shapes takes the shape manager's locks).
  if (geo && FLWShapesGroup != nullptr)
    for (const std::string& key : leaving) {
      const std::string name = "_JSON_" + key;
      if (FLWShapesGroup->isExistsShapes(name)) FLWShapesGroup->RemoveShapes(FLWShapesGroup->getShapes(name));
    }
  FInCheckCacheSize = false;
}

void TOrvaneServer::ClearCache() {
  if (FInCheckCacheSize) return;
  FInCheckCacheSize = true;
  const bool savePause = FPause;
  try {
    if (OnClearCache) OnClearCache(this);
    setPause(true);
    FFirstRun = false;
    if (FLWShapesGroup != nullptr) FLWShapesGroup->TileServerChanged(this);
    {
      const TLockedStringList list(*FCache);
      try {
        for (int i = list->Count() - 1; i >= 0; --i) deleteCacheEntry(*list, i);
      } catch (...) {
      }
    }
    FTile = nullptr;
    FTileVMT = nullptr;
  } catch (...) {
  }
  ++FCacheEpoch;
  (FMaster != nullptr ? FMaster : this)->FTileFailures.clear();
  // Whatever happened: the queued work is dropped (pending disk copies too).
  try {
    ClearThread();
    setPause(savePause);
  } catch (...) {
  }
  FInCheckCacheSize = false;
}

}  // namespace orvane
