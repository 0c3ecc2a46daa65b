// Clusters of a group: the list, the manager's settings, categories and pie cache, the greedy
// forming during the collection pass (on a helper thread beside the walk for a large pass), the
// drawing and the hover of clusters. Main thread otherwise.
#include "groups/ulwShapesGroup_clusters.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <numbers>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwSysUtils_hugepages.h"
#include "platform/lwThreads_budget.h"
#include "platform/lwThreads_pagesnow.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwGraphics_charts.h"
#include "rendering/ulwGraphics_stamp.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {

// Only clusters whose centre lies closer than this (squared view pixels) to a shape count in the
// nearest-cluster search.
constexpr int64_t kNearestLimit2 = 65000;
// Pies kept at most: the legends change with every zoom, so the cache is emptied past this.
constexpr size_t kMaxCachedPies = 1024;
// Bytes of cluster pictures kept at most, and the largest side of a picture's surface (a larger
// symbol is painted in full).
constexpr size_t kMaxPictureBytes = size_t{32} << 20;
constexpr int64_t kMaxPictureSide = 512;
// Readied for the pictures of a new clusterable group's first frames: about those of a full-HD
// screen of a few hundred clusters of the default look.
constexpr size_t kFirstPicturesBytes = size_t{4} << 20;
// Symbols kept at most for the pictures (one per look less its text), and their bytes.
constexpr size_t kMaxKeptSymbols = 64;
constexpr size_t kMaxSymbolBytes = size_t{4} << 20;
// Cells of the centre grid at most (a small joining distance makes the cells larger instead).
constexpr int64_t kMaxGridCells = 1 << 16;
// Centres and shapes within this many pixels of the view's corner on both axes are searched in
// 32 bits: their squared distances, and those to an unused grid entry, stay below 2^32.
constexpr int32_t kNearView = 16000;
constexpr bool nearView(int32_t X, int32_t Y) noexcept {
  return X >= -kNearView && X <= kNearView && Y >= -kNearView && Y <= kNearView;
}
// The column of a grid entry that no centre uses: farther than any joining distance from every
// pixel near the view.
constexpr int32_t kUnusedX = 30000;
// A pixel near the view in 16 bits each, x in the low half; an unused entry lies at
// (-16384, -16384), whose offsets from any pixel near the view still fit in 16 bits.
constexpr uint32_t packPixel(int32_t X, int32_t Y) noexcept {
  return static_cast<uint32_t>(static_cast<uint16_t>(X)) | static_cast<uint32_t>(static_cast<uint16_t>(Y)) << 16;
}
constexpr uint32_t kUnusedPixel = packPixel(-16384, -16384);
// Squared distances at most this are told apart by the vector search (16-bit lanes).
constexpr int64_t kVectorLimit2 = 32766;

int32_t saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// =============================================================================================
// The list

TLWClusterList::~TLWClusterList() { Clear(); }

void TLWClusterList::Add(TLWCluster* Cluster) {
  if (Cluster == nullptr) return;
  Cluster->FPrev = FLast;
  Cluster->FNext = nullptr;
  if (FLast != nullptr)
    FLast->FNext = Cluster;
  else
    FHead = Cluster;
  FLast = Cluster;
  ++FCount;
}

void TLWClusterList::Delete(TLWCluster* Cluster) {
  if (Cluster == nullptr) return;
  if (Cluster->FPrev != nullptr)
    Cluster->FPrev->FNext = Cluster->FNext;
  else
    FHead = Cluster->FNext;
  if (Cluster->FNext != nullptr)
    Cluster->FNext->FPrev = Cluster->FPrev;
  else
    FLast = Cluster->FPrev;
  --FCount;
  if (FOwnsObjects) delete Cluster->FData;
  delete Cluster;
}

void TLWClusterList::Clear() {
  TLWCluster* c = FHead;
  while (c != nullptr) {
    TLWCluster* next = c->FNext;
    if (FOwnsObjects) delete c->FData;
    delete c;
    c = next;
  }
  FHead = FLast = nullptr;
  FCount = 0;
}

void TLWClusterList::forgetShapes(const std::vector<const TLWShape*>& sorted) noexcept {
  if (FHead == nullptr) return;
  const auto going = [&sorted](const TLWShape* s) {
    return s != nullptr && std::binary_search(sorted.begin(), sorted.end(), s);
  };
  for (TLWCluster* c = FHead; c != nullptr; c = c->FNext) {
    if (going(c->FFirstItem)) c->FFirstItem = nullptr;
    if (going(c->FShapecsZIndex)) c->FShapecsZIndex = nullptr;
    if (!c->FShapes.empty()) std::erase_if(c->FShapes, going);
  }
}

// =============================================================================================
// The manager: settings

TLWClusterManager::TLWClusterManager(TLWShapes* Group, TNotifyEvent OnUpdate)
    : FGroup(Group), FOnUpdate(std::move(OnUpdate)), FColor(_SHAPE_COLOR_DEFAULT.load()) {}

// The room of the values handed over beside the walk: grown as needed, never shrunk; in huge
// pages where they are offered, so that the walk of a first frame, which writes it from its
// start, faults in a few pages only.
struct TLWClusterManager::TOfferRoom {
  THugeBlock<TLWClusterForming::TOfferValue> Values;
  size_t Size = 0;
};

TLWClusterManager::~TLWClusterManager() = default;

void TLWClusterManager::resetDefaults() {
  FColor = _SHAPE_COLOR_DEFAULT.load();
  FTextColor = ShapeColor(0xFFFFFFFF);
  FBorderColor = FTextColor;
  FBorderSize = 3;
  FMaxPixelDistance = 60;
  FMinZoom = 1;
  FMaxZoom = 17;
  FFontSize = kDefaultFontSize;
  FWidthHeight = 48;
  FOpacity = 80;
  FDrawWhenMoving = true;
  // What a previous user of a recycled group left.
  FCategories.clear();
  FCategorieKey.clear();
  FHint.clear();
  FHoverCluster = nullptr;
  FMaxCount = 0;
  FLastClusterCount = 0;
  FLastClusteredShapes = 0;
  OnAddShapeToCluster = nullptr;
  OnDrawCluster = nullptr;
  OnClusterGetText = nullptr;
  OnColorSizeCluster = nullptr;
  OnMouseOverCluster = nullptr;
  OnMouseOutCluster = nullptr;
  ClearCacheGraphicCategorie();
  ClearCachePictures();
}

void TLWClusterManager::changed() {
  if (FOnUpdate) FOnUpdate(this);
}

void TLWClusterManager::changedPies() {
  ClearCacheGraphicCategorie();
  changed();
}

void TLWClusterManager::changedLook() {
  ClearCachePictures();
  changed();
}

namespace {
// Stores Value into Field when it differs; whether it did.
template <typename T, typename V>
bool store(T& Field, const V& Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}
}  // namespace

void TLWClusterManager::setStyle(TClusterStyle Value) {
  if (!store(FClusterStyle, Value)) return;
  ClearCachePictures();
  changedPies();
}
void TLWClusterManager::setMaxPixelDistance(int32_t Value) {
  if (store(FMaxPixelDistance, Value)) changedPies();
}
void TLWClusterManager::setWidthHeight(int32_t Value) {
  if (!store(FWidthHeight, Value)) return;
  ClearCachePictures();
  changedPies();
}
void TLWClusterManager::setMinWidthHeight(int32_t Value) {
  if (!store(FMinWidthHeight, Value)) return;
  ClearCachePictures();
  changedPies();
}
void TLWClusterManager::setCategorieSort(TLWCategorieSort Value) {
  if (store(FCategorieSort, Value)) changedPies();
}
void TLWClusterManager::setMinZoom(uint8_t Value) {
  if (store(FMinZoom, Value)) changed();
}
void TLWClusterManager::setMaxZoom(uint8_t Value) {
  if (store(FMaxZoom, Value)) changed();
}
void TLWClusterManager::setProportional(bool Value) {
  if (store(FProportional, Value)) changedLook();
}
void TLWClusterManager::setFontSize(int32_t Value) {
  if (store(FFontSize, Value)) changedLook();
}
void TLWClusterManager::setBorderSize(int32_t Value) {
  if (store(FBorderSize, Value)) changedLook();
}
void TLWClusterManager::setColor(TAlphaColor Value) {
  if (store(FColor, Value)) changedLook();
}
void TLWClusterManager::setBorderColor(TAlphaColor Value) {
  if (store(FBorderColor, Value)) changedLook();
}
void TLWClusterManager::setTextColor(TAlphaColor Value) {
  if (store(FTextColor, Value)) changedLook();
}
void TLWClusterManager::setOpacity(uint8_t Value) {
  if (store(FOpacity, Value)) changedLook();
}
void TLWClusterManager::setDrawWhenMoving(bool Value) {
  if (store(FDrawWhenMoving, Value)) changed();
}
void TLWClusterManager::setClickable(bool Value) {
  if (store(FClickable, Value)) changed();
}
void TLWClusterManager::setZoomWhenClicked(bool Value) {
  if (store(FZoomWhenClicked, Value)) changed();
}
void TLWClusterManager::setFillClusterList(bool Value) {
  if (store(FFillClusterList, Value)) changed();
}
void TLWClusterManager::setHint(const std::string& Value) {
  if (store(FHint, Value)) changed();
}
void TLWClusterManager::setCategorieKey(const std::string& Value) {
  if (store(FCategorieKey, Value)) changed();
}
void TLWClusterManager::setCategorieFontSize(int32_t Value) {
  if (!store(FCategorieFontSize, Value)) return;
  FCategorieFontSizeStr = std::to_string(Value);
  changed();
}

// ---- Categories ------------------------------------------------------------------------------

int32_t TLWClusterManager::AddCategorie(const std::string& Categorie, TAlphaColor Color) {
  FCategories.push_back(TLWClusterCategorie{Categorie, Color});
  changedPies();
  return static_cast<int32_t>(FCategories.size());
}

void TLWClusterManager::ClearCategorie() {
  FCategories.clear();
  changedPies();
}

void TLWClusterManager::DeleteCategorie(const std::string& Categorie) {
  const auto it = std::find_if(FCategories.begin(), FCategories.end(),
                               [&Categorie](const TLWClusterCategorie& c) { return c.Categorie == Categorie; });
  if (it == FCategories.end()) return;
  FCategories.erase(it);
  changedPies();
}

void TLWClusterManager::DeleteCategorie(int32_t indexCategorie) {
  if (indexCategorie < 0 || indexCategorie >= static_cast<int32_t>(FCategories.size())) return;
  FCategories.erase(FCategories.begin() + indexCategorie);
  changedPies();
}

// ---- Pie cache -------------------------------------------------------------------------------

std::string TLWClusterManager::pieKey(int32_t Size, const TLWAGraphInfo& Graph) {
  std::string key = std::to_string(Size);
  const auto hex = [&key](uint32_t v) {
    char buf[10];
    std::snprintf(buf, sizeof buf, "|%08X", v);
    key += buf;
  };
  for (int32_t i : Graph.Index) {
    if (i < 0 || static_cast<size_t>(i) >= Graph.Serie.size()) continue;
    const TLWGraphData& d = Graph.Serie[static_cast<size_t>(i)];
    if (d.Value == 0) continue;
    key.append("|").append(d.Legend);
    hex(d.Color);
    hex(d.BorderColor);
  }
  hex(Graph.BorderColor);
  hex(Graph.DonutColor);
  key.append(Graph.SortAscent ? "|a" : "|d");
  return key;
}

TBitmap* TLWClusterManager::pieOf(const std::string& Key, int32_t Size, const TLWAGraphInfo& Graph) {
  if (Size < 2) return nullptr;
  for (auto& [k, bitmap] : FCacheGraphicCategorie)
    if (k == Key) return bitmap.get();
  if (FCacheGraphicCategorie.size() >= kMaxCachedPies) FCacheGraphicCategorie.clear();
  std::unique_ptr<TBitmap> pie = PieGraphToBitmap(Size / 2, Graph);
  if (!pie) return nullptr;
  FCacheGraphicCategorie.emplace_back(Key, std::move(pie));
  return FCacheGraphicCategorie.back().second.get();
}

TBitmap* TLWClusterManager::getGraphicCategorie(int32_t Size, const TLWAGraphInfo& Graph) {
  if (Size < 2) return nullptr;
  return pieOf(pieKey(Size, Graph), Size, Graph);
}

void TLWClusterManager::ClearCacheGraphicCategorie() { FCacheGraphicCategorie.clear(); }

// ---- Hover -----------------------------------------------------------------------------------

void TLWClusterManager::setHoverCluster(TLWCluster* Value) {
  TLWCluster* previous = FHoverCluster;
  if (previous != nullptr && previous != Value && OnMouseOutCluster) OnMouseOutCluster(previous);
  if (Value != nullptr && Value != previous) {
    const std::string& hint = !Value->Hint().empty() ? Value->Hint() : FHint;
    TLWShapesGroup* manager = FGroup != nullptr ? FGroup->owner() : nullptr;
    if (manager != nullptr) {
      const TLWWorldInfo* world = FGroup->World();
      const double scale = world != nullptr && world->FScreenScale > 0 ? world->FScreenScale : 1.0;
      manager->ShowHintAtPos(Value->Latitude(), Value->Longitude(), hint, 2000, FGroup,
                             -SafeRound32(Value->Height() / scale / 2));
    }
    if (OnMouseOverCluster) OnMouseOverCluster(Value);
  }
  FHoverCluster = Value;
}

bool TLWClusterManager::ActiveAtZoom(int32_t Zoom, int32_t WorldMin, int32_t WorldMax) const noexcept {
  const int32_t from = std::max<int32_t>(FMinZoom, WorldMin);
  // Clusters never form at the world's deepest zoom, where a click could not open them.
  const int32_t to = std::min<int32_t>(FMaxZoom, WorldMax - 1);
  return Zoom >= from && Zoom <= to;
}

// ---- Drawing ---------------------------------------------------------------------------------

void TLWClusterManager::prepareCategories(TLWCluster& Cluster, TAlphaColor Color, TAlphaColor BorderColor) {
  TLWAGraphInfo& g = Cluster.FGraphCategorie;
  const size_t n = std::min(g.Serie.size(), FCategories.size());
  for (size_t i = 0; i < n; ++i) {
    TLWGraphData& d = g.Serie[i];
    d.Color = FCategories[i].Color;
    d.BorderColor = GetShadowColorBy(d.Color, 8);
    d.Legend = DoubleToStr(d.Value) + " " + FCategories[i].Categorie;
  }
  g.Total = Cluster.FCount;
  g.Graph = ctFillDonut;
  g.BorderColor = BorderColor;
  g.DonutColor = Color;
  g.SortAscent = FCategorieSort == ctsAscending;
  g.Index.resize(g.Serie.size());
  for (size_t i = 0; i < g.Index.size(); ++i) g.Index[i] = static_cast<int32_t>(i);
  if (FCategorieSort != ctsNone && !g.Index.empty()) QuickSortGraph(g, 0, static_cast<int32_t>(g.Index.size()) - 1);
  std::vector<int32_t> order = g.Index;
  if (FCategorieSort != ctsAscending) std::reverse(order.begin(), order.end());
  std::string hint = "<br>";
  for (int32_t i : order) {
    const TLWGraphData& d = g.Serie[static_cast<size_t>(i)];
    if (d.Value == 0) continue;
    hint.append("<tab=6><font size=").append(FCategorieFontSizeStr).append(" bkcolor=");
    hint.append(ColorToHTML(d.Color).substr(1)).append(">  </font>  ");
    hint.append("<font size=").append(FCategorieFontSizeStr).append(">").append(d.Legend);
    hint.append("</font><br><font size=1> </font><br>");
  }
  hint.append("<br>");
  Cluster.FHint = std::move(hint);
}

void TLWClusterManager::DrawClusters(TLWCanvas& Canvas, TLWClusterList& List, float Scale, float RotationAngle) {
  Canvas.SaveCanvas();
  // The pictures of the clusters, composited together (in drawing order) before anything is
  // painted otherwise and at the end.
  std::vector<TLWStampAt> pictures;
  const auto flush = [&Canvas, &pictures] {
    if (!pictures.empty()) Canvas.DrawStamps(pictures.data(), pictures.size());
    pictures.clear();
  };
  // When a cluster's event fails, the clusters before it are shown all the same.
  const TScopeExit restoring([&] {
    flush();
    Canvas.RestoreCanvas();
  });
  const bool pictured = !OnDrawCluster && Canvas.CanDrawStamps();
  if (pictured && FPictures.empty()) FPictureArena.Expect(expectedPictureBytes(List, Scale));
  for (TLWCluster* c = List.Head(); c != nullptr; c = c->Next())
    if (c->FCount > 1) drawCluster(Canvas, *c, Scale, RotationAngle, pictured ? &pictures : nullptr);
}

size_t TLWClusterManager::expectedPictureBytes(const TLWClusterList& List, float Scale) const {
  std::vector<int32_t> counts;
  for (const TLWCluster* c = List.Head(); c != nullptr; c = c->Next())
    if (c->FCount > 1) counts.push_back(c->FCount);
  std::sort(counts.begin(), counts.end());
  const auto pictures = static_cast<size_t>(std::unique(counts.begin(), counts.end()) - counts.begin());
  const int64_t side = std::clamp<int64_t>(
      SafeRound32(static_cast<float>(int64_t{FWidthHeight} + 2 * int64_t{FBorderSize} + 2) * Scale), 1, kMaxPictureSide);
  return pictures * static_cast<size_t>(side * side) * sizeof(uint32_t);
}

size_t TLWClusterManager::TLookHash::operator()(const TLook& L) const noexcept {
  size_t h = static_cast<size_t>(L.Style) | static_cast<size_t>(L.Opacity) << 8 |
             static_cast<size_t>(L.Cap) << 16 | static_cast<size_t>(L.Join) << 24;
  const auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(static_cast<size_t>(static_cast<uint32_t>(L.Size)) << 32 | static_cast<uint32_t>(L.FontSize));
  mix(static_cast<size_t>(static_cast<uint32_t>(L.BorderSize)) << 32 | static_cast<uint32_t>(L.Angle));
  mix(static_cast<size_t>(L.Color) << 32 | L.Border);
  mix(static_cast<size_t>(L.Text) << 32 | static_cast<size_t>(L.Font.Style.raw()));
  mix(std::hash<std::string>{}(L.Label));
  if (!L.Pie.empty()) mix(std::hash<std::string>{}(L.Pie));
  return h;
}

size_t TLWClusterManager::TSymbolKeyHash::operator()(const TSymbolKey& Key) const noexcept {
  size_t h = TLookHash{}(Key.Look);
  h ^= (static_cast<size_t>(static_cast<uint32_t>(Key.Width)) << 32 | static_cast<uint32_t>(Key.Height)) +
       0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= (static_cast<size_t>(static_cast<uint32_t>(Key.L)) << 32 | static_cast<uint32_t>(Key.T)) +
       0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

void TLWClusterManager::ClearCachePictures() {
  FPictures.clear();
  FPictureArena.Clear();
  FPictureBytes = 0;
  FSymbols.clear();
  FSymbolBytes = 0;
}

TLWClusterManager::TLook TLWClusterManager::baseLook(const TLWCanvas& Canvas, float Scale, float RotationAngle) const {
  TLook look;
  look.Style = FClusterStyle;
  look.Size = SafeRound32(static_cast<float>(FWidthHeight) * Scale);
  look.FontSize = SafeRound32(static_cast<float>(FFontSize) * Scale);
  look.BorderSize = SafeRound32(static_cast<float>(FBorderSize) * Scale);
  look.Angle = RotationAngle != 0 ? SafeRound32(RotationAngle - 360) : 0;
  look.Color = FColor;
  look.Border = FBorderColor;
  look.Text = FTextColor;
  look.Opacity = FOpacity;
  look.Cap = Canvas.Pen().Cap;
  look.Join = Canvas.Pen().Join;
  look.Font = Canvas.Font();
  look.Font.Style.include(fsBold);
  return look;
}

void TLWClusterManager::preparePictures() {
  if (FScratch || OnDrawCluster || FClusterStyle == csZIndex || FGroup == nullptr) return;
  TLWShapesGroup* owner = FGroup->owner();
  TLWCanvas* canvas = owner != nullptr ? owner->Canvas() : nullptr;
  if (canvas == nullptr || !canvas->CanDrawStamps() || (owner->isMoving() && !FDrawWhenMoving)) return;
  const TLWWorldInfo* world = FGroup->World();
  const float scale = world != nullptr && world->FScreenScale > 0 ? world->FScreenScale : 1.0f;
  // Only a head start: what fails here fails again, and is reported, when the clusters are drawn.
  try {
    TLook look = baseLook(*canvas, scale, world != nullptr ? world->FRotationAngle : 0.0f);
    look.Font.Size = static_cast<float>(look.FontSize);
    look.Label.push_back('0');  // a count
    FScratch = std::make_unique<TLWCanvas>(1.0);
    FScratch->Font() = look.Font;
    const TSize extent = FScratch->TextExtent(look.Label);
    int32_t L = 0, T = 0;
    paintPicture(look, canvas->Pen(), extent.cx, extent.cy, nullptr, L, T);
  } catch (...) {
  }
}

void TLWClusterManager::readyPictures() noexcept {
  if (OnDrawCluster || FClusterStyle == csZIndex || FGroup == nullptr) return;
  TLWShapesGroup* owner = FGroup->owner();
  TLWCanvas* canvas = owner != nullptr ? owner->Canvas() : nullptr;
  if (canvas != nullptr && canvas->CanDrawStamps()) FPictureArena.Ready(kFirstPicturesBytes);
}

void TLWClusterManager::drawCluster(TLWCanvas& Canvas, TLWCluster& Cluster, float Scale, float RotationAngle,
                                    std::vector<TLWStampAt>* Pictures) {
  TLook look = baseLook(Canvas, Scale, RotationAngle);
  TAlphaColor& color = look.Color;
  TAlphaColor& border = look.Border;
  int32_t& size = look.Size;
  int32_t& fontSize = look.FontSize;
  int32_t& borderSize = look.BorderSize;
  if (OnColorSizeCluster) OnColorSizeCluster(&Cluster, color, border, look.Text, size, fontSize, borderSize, look.Style);
  if (FProportional && FMaxCount > 0) {
    const double r = static_cast<double>(Cluster.FCount) / FMaxCount;
    size = std::max(FMinWidthHeight, SafeRound32(size * r));
    fontSize = std::max(10, SafeRound32(fontSize * r));
    borderSize = std::max(1, SafeRound32(borderSize * r));
  }
  Cluster.FWidth = size;
  Cluster.FHeight = size;
  Cluster.FClickable = FClickable;
  Cluster.FZoomWhenClicked = FZoomWhenClicked;
  const int32_t w2 = size / 2, h2 = size / 2;
  const int32_t L = Cluster.FX - w2, T = Cluster.FY - h2;
  Cluster.FLeft = L;
  Cluster.FTop = T;
  const int32_t angle = look.Angle;
  if (OnDrawCluster) {
    Canvas.setOpacity(FOpacity);
    Canvas.setFillOpacity(FOpacity);
    Canvas.Brush().Kind = TBrushKind::Solid;
    Canvas.Pen().Kind = TBrushKind::Solid;
    Canvas.Brush().Color = color;
    Canvas.Pen().Color = border;
    Canvas.Font().Size = static_cast<float>(fontSize);
    Canvas.PenWidth(borderSize);
    Canvas.setAngle(angle);
    if (angle != 0) Canvas.setCenterRotation(TPoint{L + w2, T + h2});
    OnDrawCluster(Canvas, TRect{L, T, L + 2 * w2, T + 2 * h2}, &Cluster);
    Canvas.setAngle(0);
    return;
  }
  look.Font.Size = static_cast<float>(fontSize);
  if (look.Style == csCategories && !FCategories.empty()) {
    prepareCategories(Cluster, color, border);
    look.Pie = pieKey(2 * w2, Cluster.FGraphCategorie);
  }
  look.Label = std::to_string(Cluster.FCount);
  if (OnClusterGetText) OnClusterGetText(&Cluster, look.Label);
  if (Pictures != nullptr) {
    if (const TLWStamp* stamp = picture(look, Canvas, Cluster, *Pictures)) {
      Pictures->push_back(TLWStampAt{stamp, L, T});
      return;
    }
    // What was queued goes under this cluster.
    if (!Pictures->empty()) Canvas.DrawStamps(Pictures->data(), Pictures->size());
    Pictures->clear();
  }
  paintCluster(Canvas, look, L, T, look.Pie.empty() ? nullptr : pieOf(look.Pie, 2 * w2, Cluster.FGraphCategorie));
}

void TLWClusterManager::paintCluster(TLWCanvas& Canvas, const TLook& Look, int32_t L, int32_t T, TBitmap* Pie,
                                     const int32_t* TextWidth, const int32_t* TextHeight, TPaint What) {
  const int32_t W = Look.Size, H = Look.Size;
  const int32_t w2 = W / 2, h2 = H / 2;
  const TRect rect{L, T, L + 2 * w2, T + 2 * h2};
  Canvas.setOpacity(Look.Opacity);
  Canvas.setFillOpacity(Look.Opacity);
  Canvas.Brush().Kind = TBrushKind::Solid;
  Canvas.Pen().Kind = TBrushKind::Solid;
  Canvas.Brush().Color = Look.Color;
  Canvas.Pen().Color = Look.Border;
  Canvas.Font().Size = static_cast<float>(Look.FontSize);
  Canvas.PenWidth(Look.BorderSize);
  Canvas.setAngle(Look.Angle);
  if (Look.Angle != 0) Canvas.setCenterRotation(TPoint{L + w2, T + h2});
  const TDashStyle dash{};
  const auto poly = [&](std::vector<TPoint> pts) { Canvas.Polygon(pts, dash, psSolid, false); };
  if (What == TPaint::Text) {
    // The symbol is on the canvas already.
  } else if (Pie != nullptr) {
    Canvas.Draw(L, T, *Pie);
  } else {
    switch (Look.Style) {
      case csStar: Canvas.DrawStar(rect, dash, psSolid); break;
      case csRect: poly({{rect.Left, rect.Top}, {rect.Right, rect.Top}, {rect.Right, rect.Bottom}, {rect.Left, rect.Bottom}, {rect.Left, rect.Top}}); break;
      case csTriangle: poly({{L + w2, T}, {L + W, T + H}, {L, T + H}}); break;
      case csTriangleDown: poly({{L + w2, T + H}, {L + W, T}, {L, T}}); break;
      case csHexagon: Canvas.DrawHexagon(rect, dash, psSolid); break;
      case csDiamond: poly({{L + w2, T}, {L + W, T + h2}, {L + w2, T + H}, {L, T + h2}}); break;
      default: Canvas.Ellipse(rect.Left, rect.Top, rect.Right, rect.Bottom, dash, psSolid); break;
    }
  }
  if (What == TPaint::Symbol) {
    Canvas.setAngle(0);
    return;
  }
  Canvas.Font().Style.include(fsBold);
  const TSize extent = TextWidth != nullptr && TextHeight != nullptr ? TSize{*TextWidth, *TextHeight}
                                                                     : Canvas.TextExtent(Look.Label);
  const int32_t x = (rect.Left + rect.Right - extent.cx) / 2;
  int32_t y;
  if (Look.Style == csTriangle)
    y = (rect.Top + rect.Bottom) / 2;
  else if (Look.Style == csTriangleDown)
    y = (rect.Top + rect.Bottom - 2 * extent.cy) / 2;
  else
    y = (rect.Top + rect.Bottom - extent.cy) / 2;
  Canvas.setFontColor(Look.Text);
  Canvas.TextOut(x, y, Look.Label);
  Canvas.Font().Style.exclude(fsBold);
  Canvas.setAngle(0);
}

const TLWStamp* TLWClusterManager::picture(const TLook& Look, TLWCanvas& Canvas, const TLWCluster& Cluster,
                                           std::vector<TLWStampAt>& Queue) {
  if (const auto it = FPictures.find(Look); it != FPictures.end())
    return picturedAt(Look, Cluster, it->second.TextWidth, it->second.TextHeight) ? it->second.Stamp.get() : nullptr;
  if (!FScratch) FScratch = std::make_unique<TLWCanvas>(1.0);
  FScratch->Font() = Look.Font;
  const TSize extent = FScratch->TextExtent(Look.Label);
  if (!picturedAt(Look, Cluster, extent.cx, extent.cy)) return nullptr;
  TBitmap* pie = Look.Pie.empty() ? nullptr : pieOf(Look.Pie, 2 * (Look.Size / 2), Cluster.FGraphCategorie);
  int32_t L = 0, T = 0;
  if (!paintPicture(Look, Canvas.Pen(), extent.cx, extent.cy, pie, L, T)) return nullptr;
  TPicture made{std::make_unique<TLWStamp>(*FScratch->Bitmap(), L, T, &FPictureArena), extent.cx, extent.cy};
  const size_t bytes = made.Stamp->MemorySize();
  // A full store is emptied, after what is queued of it was composited; the new picture, whose
  // pixels lay in the store's arena, is made again from the scratch surface that still holds it.
  if (FPictures.size() >= static_cast<size_t>(MaxCachedPictures) || FPictureBytes + bytes > kMaxPictureBytes) {
    if (!Queue.empty()) Canvas.DrawStamps(Queue.data(), Queue.size());
    Queue.clear();
    made.Stamp.reset();
    ClearCachePictures();
    made.Stamp = std::make_unique<TLWStamp>(*FScratch->Bitmap(), L, T, &FPictureArena);
  }
  FPictureBytes += bytes;
  return FPictures.emplace(Look, std::move(made)).first->second.Stamp.get();
}

bool TLWClusterManager::paintPicture(const TLook& Look, const TStrokeBrush& Pen, int32_t TextWidth,
                                     int32_t TextHeight, TBitmap* Pie, int32_t& L, int32_t& T) {
  const TSize Extent{TextWidth, TextHeight};
  const int32_t w2 = Look.Size / 2, h2 = Look.Size / 2;
  // Reach of everything drawn from the symbol's centre: the symbol, the text (a whole text
  // height above or below the centre for the triangles), the pie; then the border's mitred
  // corners around it. A turned symbol reaches as far in every direction.
  int64_t reachX = std::max<int64_t>({w2, Look.Size - w2, Extent.cx / 2 + 6});
  int64_t reachY = std::max<int64_t>({h2, Look.Size - h2, int64_t{Extent.cy} + 2});
  if (Pie != nullptr) {
    reachX = std::max<int64_t>(reachX, std::max(w2, Pie->Width() - w2));
    reachY = std::max<int64_t>(reachY, std::max(h2, Pie->Height() - h2));
  }
  if (Look.Angle != 0) reachX = reachY = static_cast<int64_t>(std::ceil(std::hypot(reachX, reachY)));
  const int64_t margin = 5 * int64_t{std::max(Look.BorderSize, 1)} + 4;
  const int64_t width = 2 * (reachX + margin) + 1, height = 2 * (reachY + margin) + 1;
  if (width > kMaxPictureSide || height > kMaxPictureSide) return false;
  L = static_cast<int32_t>(reachX + margin) - w2;
  T = static_cast<int32_t>(reachY + margin) - h2;
  if (!FScratch) FScratch = std::make_unique<TLWCanvas>(1.0);
  TLWCanvas& scratch = *FScratch;
  scratch.setSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  scratch.Pen() = Pen;
  scratch.Font() = Look.Font;
  // The symbol under the text is the same for every text of the look: painted once, then its
  // pixels copied, over which the text is painted as it would be over the symbol just painted.
  TSymbolKey key{Look, static_cast<int32_t>(width), static_cast<int32_t>(height), L, T};
  key.Look.Label.clear();
  TBitmap& surface = *scratch.Bitmap();
  if (const auto kept = FSymbols.find(key); kept != FSymbols.end()) {
    TBitmapData from, to;
    if (!kept->second->Map(TMapAccess::Read, from) || !surface.Map(TMapAccess::Write, to)) return false;
    const size_t row = static_cast<size_t>(width) * sizeof(uint32_t);
    for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) std::memcpy(to.Scanline(y), from.Scanline(y), row);
  } else {
    scratch.Bitmap()->Clear(0);
    paintCluster(scratch, Look, L, T, Pie, &Extent.cx, &Extent.cy, TPaint::Symbol);
    std::unique_ptr<TBitmap> symbol = surface.Clone();
    const size_t bytes = symbol->MemorySize();
    if (FSymbols.size() >= kMaxKeptSymbols || FSymbolBytes + bytes > kMaxSymbolBytes) {
      FSymbols.clear();
      FSymbolBytes = 0;
    }
    FSymbolBytes += bytes;
    FSymbols.emplace(std::move(key), std::move(symbol));
    scratch.Pen() = Pen;
    scratch.Font() = Look.Font;
  }
  paintCluster(scratch, Look, L, T, Pie, &Extent.cx, &Extent.cy, TPaint::Text);
  return true;
}

bool TLWClusterManager::picturedAt(const TLook& Look, const TLWCluster& Cluster, int32_t TextWidth,
                                   int32_t TextHeight) noexcept {
  // The star's corners are cut toward zero, which is not the same on both sides of the surface's
  // origin: a star reaching over the top or left edge is painted in full.
  if (Look.Style == csStar && Look.Pie.empty() && (Cluster.FLeft < 0 || Cluster.FTop < 0)) return false;
  // The text's corner is halved toward zero as well, from the sum of the rectangle's edges less
  // the text's extent: a negative sum (a cluster at the top or left edge) is painted in full.
  // A turned text is centred on the symbol instead.
  if (Look.Angle != 0) return true;
  const int64_t w2 = Look.Size / 2, h2 = Look.Size / 2;
  const int64_t across = 2 * (int64_t{Cluster.FLeft} + w2) - TextWidth;
  int64_t down = 2 * (int64_t{Cluster.FTop} + h2);
  if (Look.Style == csTriangleDown)
    down -= 2 * int64_t{TextHeight};
  else if (Look.Style != csTriangle)
    down -= TextHeight;
  return across >= 0 && down >= 0;
}

// =============================================================================================
// Forming

// ---- Forming beside the walk ----------------------------------------------------------------

namespace {

// Shapes a pass may collect at least for the forming to go to a helper thread: below, the
// thread's start and the hand-over cost more than the forming itself.
constexpr size_t kBesideFrom = 4096;
// The bit of the handed-over count that says no more entries come.
constexpr uint32_t kClosed = 1u << 31;
// Spins before a waiting side yields, and yields before it sleeps.
constexpr int kSpins = 2048;
constexpr int kYields = 16;
// Values handed over that the helper asks for ahead of the one it reads.
constexpr uint32_t kReadAhead = 16;
// The draw list's room the helper makes present while it waits for the walk: a piece of 64 KiB
// at a time, from a little past the entries handed over (the walk writes there now) to at most
// 256 KiB past them.
constexpr uint32_t kRoomPiece = 8192;
constexpr uint32_t kRoomGap = 512;
constexpr uint32_t kRoomAhead = 32768;

inline void relax() noexcept {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Waits until Ready() holds: spinning, then yielding, then asleep on Word (flagging Sleeping, so
// that the other side wakes it after changing Word).
template <class Ready>
void waitFor(std::atomic<uint32_t>& Word, std::atomic<bool>& Sleeping, Ready ready) {
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return;
    relax();
  }
  for (int i = 0; i < kYields; ++i) {
    if (ready()) return;
    std::this_thread::yield();
  }
  while (!ready()) {
    Sleeping.store(true);
    const uint32_t seen = Word.load();
    if (!ready()) Word.wait(seen);
    Sleeping.store(false);
  }
}

}  // namespace

// The walking thread appends to Target and says how far, a batch at a time; the helper reads
// the entries up to there and says how far it formed. Each side sleeps only after spinning, and
// is woken by the other when it says so. Nothing is written per shape but the entries the helper
// makes nil.
struct TLWClusterForming::TBeside {
  alignas(64) std::atomic<uint32_t> handed{0};  // entries of Target handed over, | kClosed at the end
  std::atomic<bool> helperSleeps{false};
  alignas(64) std::atomic<uint32_t> formed{0};  // entries formed from
  std::atomic<bool> walkerSleeps{false};
  // Target's entries, which do not move while the helper runs, the first one handed over and the
  // shape in front when the helper started.
  alignas(64) TLWShape** entries = nullptr;
  size_t room = 0;
  uint32_t from = 0;
  const TLWShape* front = nullptr;
  // The helper's until it has formed from every entry handed over: entries made nil, shapes that
  // joined, whether the shape in front was hidden in a cluster, what failed.
  int32_t holes = 0;
  uint32_t joined = 0;
  bool frontHidden = false;
  std::exception_ptr failure;
  std::thread helper;

  void handOver(uint32_t Value) {
    handed.store(Value);
    if (helperSleeps.load()) handed.notify_one();
  }
};

TLWClusterForming::TLWClusterForming(TLWClusterManager& Manager, TLWClusterList& List) : FManager(Manager), FList(List) {}

TLWClusterForming::~TLWClusterForming() { stopHelper(); }

bool TLWClusterForming::Prepare() {
  TLWShapes* group = FManager.FGroup;
  const TLWWorldInfo* world = group != nullptr ? group->World() : nullptr;
  FManager.FMaxCount = 0;
  FClusteredShapes = 0;
  FHoles = 0;
  FNextOrder = 0;
  FOwner = group != nullptr ? group->owner() : nullptr;
  FWorld = world;
  if (world == nullptr) return FActive = false;
  FActive = FManager.ActiveAtZoom(world->Zoom(), world->FMinZoom, world->FMaxZoom);
  const float scale = world->FScreenScale > 0 ? world->FScreenScale : 1.0f;
  FDistance = SafeRound32(static_cast<float>(FManager.FMaxPixelDistance) * scale);
  FSize = SafeRound32(static_cast<float>(FManager.FWidthHeight) * scale);
  if (!FActive) return false;
  // The join test as a bound on the squared distance: the rounded distance grows with it.
  FJoinLimit2 = -1;
  if (FDistance >= 0) {
    int64_t limit = std::min<int64_t>(int64_t{FDistance} * (FDistance + 1), kNearestLimit2 - 1);
    while (limit >= 0 && !joins(limit)) --limit;
    while (limit + 1 < kNearestLimit2 && joins(limit + 1)) ++limit;
    FJoinLimit2 = limit;
  }
  // Any cluster that may be joined lies within D + 0.5 pixels (and below the search limit of
  // 255): cells of D + 1 pixels put it in the shape's cell or a neighbouring one.
  int64_t cell = std::clamp<int64_t>(int64_t{FDistance} + 1, 1, 255);
  const int64_t width = std::max<int64_t>(world->FWidth, 1), height = std::max<int64_t>(world->FHeight, 1);
  while ((width / cell + 1) * (height / cell + 1) > kMaxGridCells) cell *= 2;
  FCell = static_cast<int32_t>(cell);
  FColumns = static_cast<int32_t>(width / cell + 1);
  FRows = static_cast<int32_t>(height / cell + 1);
  FCells.assign(static_cast<size_t>(FColumns + 2) * static_cast<size_t>(FRows + 2), TCell{});
  FGrid.assign(FCells.size() * kCellEntries, TCentre{kUnusedX, 0, 0});
  FGridPixels.assign(FGrid.size(), kUnusedPixel);
  FGridOrders.assign(FGrid.size(), 0);
  FSpilled.assign(FCells.size(), 0);
  FSpill.clear();
  // Pixels past the span lie in its edge cells. A pixel's cell by a multiplication: with the
  // reciprocal rounded up, exact while the span times the cell stays below 2^32.
  FSpanX = int64_t{FColumns} * cell;
  FSpanY = int64_t{FRows} * cell;
  FCellReciprocal = std::max(FSpanX, FSpanY) * cell < (int64_t{1} << 32)
                        ? ((uint64_t{1} << 32) + static_cast<uint64_t>(cell) - 1) / static_cast<uint64_t>(cell)
                        : 0;
  FByOrder.clear();
  FByOrder.reserve(static_cast<size_t>(std::max(FManager.FLastClusterCount, 0)));
  // Mercator moves a point by (pixels per degree of longitude) / cos(latitude) per degree of
  // latitude, a rate that changes the faster the farther from the equator: bounded up to a
  // degree beyond the view.
  FPixelsPerLng = FLatitudeLimit = FCurvature = 0;
  if (!world->OnProjectionLatLngToXY()) {
    int64_t x0 = 0, x1 = 0, y = 0;
    double west = 0, east = 0, exactY = 0;
    world->LatLngToXY(0, -90, x0, y, west, exactY);
    world->LatLngToXY(0, 90, x1, y, east, exactY);
    const double perLng = (east - west) / 180;
    const double limit = std::max(std::fabs(world->FNorthEastLatitude), std::fabs(world->FSouthWestLatitude)) + 1;
    if (std::isfinite(perLng) && perLng > 0 && limit < 85) {
      const double rad = std::numbers::pi / 180, c = std::cos(limit * rad);
      const double curvature = 0.5 * perLng * rad * std::sin(limit * rad) / (c * c) * (1 + 1e-6);
      if (mercatorSlopes(*world, perLng, curvature)) {
        FPixelsPerLng = perLng;
        FLatitudeLimit = limit;
        FCurvature = curvature;
      }
    }
  }
  return true;
}

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// The view pixels a point at Lat moves per degree of latitude under spherical Mercator.
double latitudeSlope(double PerLng, double Lat) { return -PerLng / std::cos(Lat * kRadiansPerDegree); }

// The pixel V rounds to when every value within Margin of it rounds to the same one.
bool roundsClear(double V, double Margin, int32_t& Pixel) {
  // Shifted to positive values, where truncation is the floor.
  constexpr double kShift = 1u << 31;
  if (!(std::fabs(V) < 1e9)) return false;
  const double up = V + (0.5 + kShift);
  const auto k = static_cast<int64_t>(up);
  const double fraction = up - static_cast<double>(k);
  if (!(fraction > Margin && fraction < 1 - Margin)) return false;
  Pixel = static_cast<int32_t>(k - static_cast<int64_t>(kShift));
  return true;
}

}  // namespace

bool TLWClusterForming::mercatorSlopes(const TLWWorldInfo& World, double PerLng, double Curvature) const {
  // A few steps through the view, checked against the projection itself.
  constexpr double kStep = 0.01;
  const double lng = (World.FNorthEastLongitude + World.FSouthWestLongitude) / 2;
  for (const double lat : {World.FSouthWestLatitude, (World.FNorthEastLatitude + World.FSouthWestLatitude) / 2,
                           World.FNorthEastLatitude}) {
    int64_t px = 0, py = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    World.LatLngToXY(lat, lng, px, py, x0, y0);
    World.LatLngToXY(lat + kStep, lng + kStep, px, py, x1, y1);
    if (!(std::fabs(x1 - x0 - PerLng * kStep) < 1e-6 &&
          std::fabs(y1 - y0 - latitudeSlope(PerLng, lat) * kStep) < Curvature * kStep * kStep + 1e-6))
      return false;
  }
  return true;
}

void TLWClusterForming::place(TLWCluster& Cluster, const TLWWorldInfo& World) const {
  // The rounding errors of the projection lie far below this margin.
  constexpr double kEdge = 1e-3;
  TLWCluster& c = Cluster;
  if (c.FProjected && std::fabs(c.FLat) <= FLatitudeLimit) {
    // Longitude moves the pixel linearly; latitude at the rate of the last projection, off by at
    // most the curvature times the square of the step.
    const double dLat = c.FLat - c.FProjectedLat;
    int32_t x = 0, y = 0;
    if (roundsClear(c.FProjectedX + FPixelsPerLng * (c.FLng - c.FProjectedLng), kEdge, x) &&
        roundsClear(c.FProjectedY + c.FProjectedSlope * dLat, kEdge + FCurvature * dLat * dLat, y)) {
      c.FX = x;
      c.FY = y;
      return;
    }
  }
  int64_t x = 0, y = 0;
  World.LatLngToXY(c.FLat, c.FLng, x, y, c.FProjectedX, c.FProjectedY);
  c.FX = saturate32(x);
  c.FY = saturate32(y);
  c.FProjectedLat = c.FLat;
  c.FProjectedLng = c.FLng;
  // Only a pixel well inside 32 bits and a latitude within the bound serve as a reference.
  c.FProjected = FPixelsPerLng > 0 && std::fabs(c.FProjectedX) < 1e9 && std::fabs(c.FProjectedY) < 1e9 &&
                 std::fabs(c.FLat) <= FLatitudeLimit;
  if (c.FProjected) c.FProjectedSlope = latitudeSlope(FPixelsPerLng, c.FLat);
}

inline size_t TLWClusterForming::cellOf(int32_t X, int32_t Y) const noexcept {
  const auto x = static_cast<uint64_t>(std::clamp<int64_t>(X, 0, FSpanX - 1));
  const auto y = static_cast<uint64_t>(std::clamp<int64_t>(Y, 0, FSpanY - 1));
  const auto cell = static_cast<uint64_t>(FCell);
  // The ring of empty cells comes first.
  const uint64_t column = (FCellReciprocal != 0 ? x * FCellReciprocal >> 32 : x / cell) + 1;
  const uint64_t row = (FCellReciprocal != 0 ? y * FCellReciprocal >> 32 : y / cell) + 1;
  return static_cast<size_t>(row * static_cast<uint64_t>(FColumns + 2) + column);
}

bool TLWClusterForming::joins(int64_t d2) const noexcept {
  return d2 < kNearestLimit2 && SafeRound32(std::sqrt(static_cast<double>(d2))) <= FDistance;
}

namespace {


// The squared distance between two pixels, exact while both offsets are at most 1024 pixels and
// at least 1024 squared otherwise.
uint64_t squaredDistance(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) noexcept {
  constexpr uint64_t kCap = 1024;
  const int64_t dx = int64_t{X0} - X1, dy = int64_t{Y0} - Y1;
  const uint64_t ax = std::min(static_cast<uint64_t>(dx < 0 ? -dx : dx), kCap);
  const uint64_t ay = std::min(static_cast<uint64_t>(dy < 0 ? -dy : dy), kCap);
  return ax * ax + ay * ay;
}

}  // namespace

TLWCluster* TLWClusterForming::nearestInGrid(int32_t X, int32_t Y) const noexcept {
  // Squared distance and order in one key: the nearer, and of equally near the first in list
  // order, has the smaller key; nothing beyond the joining distance is taken.
  const uint64_t none = static_cast<uint64_t>(FJoinLimit2 + 1) << 32;
  uint64_t best = none;
  const size_t stride = static_cast<size_t>(FColumns) + 2;
  const size_t corner = cellOf(X, Y) - stride - 1;
  const bool near = nearView(X, Y);
  bool spilled = !near;
#if defined(__SSE2__)
  if (near && FJoinLimit2 <= kVectorLimit2) {
    static_assert(kCellEntries == 2, "a row of three cells is read as six entries");
    // Each row's six entries in 16-bit lanes: offsets, squared distances summed in pairs, and
    // packed back to 16 bits (saturated above the vector limit); two unused lanes pad the row.
    const __m128i pixel = _mm_set1_epi32(static_cast<int32_t>(packPixel(X, Y)));
    const __m128i unused = _mm_set1_epi32(static_cast<int32_t>(kUnusedPixel));
    __m128i d2[3];
    for (size_t row = 0; row < 3; ++row) {
      const size_t cell = corner + row * stride;
      const uint32_t* p = FGridPixels.data() + cell * kCellEntries;
      const __m128i a = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pixel);
      const __m128i b = _mm_sub_epi16(
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4)), unused), pixel);
      d2[row] = _mm_packs_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b));
      spilled |= (FSpilled[cell] | FSpilled[cell + 1] | FSpilled[cell + 2]) != 0;
    }
    __m128i m = _mm_min_epi16(_mm_min_epi16(d2[0], d2[1]), d2[2]);
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t nearest2 = static_cast<int16_t>(_mm_cvtsi128_si32(m));
    if (nearest2 <= FJoinLimit2) {
      // Of the entries at that distance, the first in list order. The three rows' matches are
      // gathered in one mask first: most often a single entry matches, so the walk over the mask
      // takes one step and its branches are foreseen (a test per row was not).
      const __m128i at = _mm_set1_epi16(static_cast<int16_t>(nearest2));
      uint64_t lanes = 0;
      for (size_t row = 0; row < 3; ++row)
        lanes |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(d2[row], at)))} << (16 * row);
      uint32_t order = std::numeric_limits<uint32_t>::max();
      do {
        const auto bit = static_cast<size_t>(__builtin_ctzll(lanes));
        const size_t row = bit / 16, lane = bit % 16 / 2;
        order = std::min(order, FGridOrders[(corner + row * stride) * kCellEntries + lane]);
        lanes &= lanes - 1;
        lanes &= lanes - 1;
      } while (lanes != 0);
      best = uint64_t{static_cast<uint32_t>(nearest2)} << 32 | order;
    }
  } else
#endif
  if (near) {
#pragma GCC unroll 1
    for (size_t row = 0; row < 3; ++row) {
      const size_t cell = corner + row * stride;
      const TCentre* e = FGrid.data() + cell * kCellEntries;
#pragma GCC unroll 6
      for (size_t i = 0; i < 3 * kCellEntries; ++i) {
        const int32_t dx = e[i].X - X, dy = e[i].Y - Y;
        const uint32_t d2 = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
        best = std::min(best, uint64_t{d2} << 32 | e[i].Order);
      }
      spilled |= (FSpilled[cell] | FSpilled[cell + 1] | FSpilled[cell + 2]) != 0;
    }
  }
  if (spilled) {
    for (size_t row = 0; row < 3; ++row)
      for (size_t column = 0; column < 3; ++column) {
        const size_t cell = corner + row * stride + column;
        if (!near)
          for (size_t i = cell * kCellEntries; i < (cell + 1) * kCellEntries; ++i)
            best = std::min(best, squaredDistance(FGrid[i].X, FGrid[i].Y, X, Y) << 32 | FGrid[i].Order);
        if (FCells[cell].Spill >= 0)
          for (const TCentre& e : FSpill[static_cast<size_t>(FCells[cell].Spill)])
            best = std::min(best, squaredDistance(e.X, e.Y, X, Y) << 32 | e.Order);
      }
  }
  return best < none ? FByOrder[static_cast<uint32_t>(best)] : nullptr;
}

TLWCluster* TLWClusterForming::nearest(int32_t X, int32_t Y) {
  if (UseGrid) return nearestInGrid(X, Y);
  TLWCluster* best = nullptr;
  // Squared distance and list order in one key, as in the grid; nothing at the limit or beyond
  // is taken, and the nearest is then taken only within the joining distance.
  uint64_t bestKey = static_cast<uint64_t>(kNearestLimit2) << 31;
  for (TLWCluster* c = FList.Head(); c != nullptr; c = c->Next()) {
    const uint64_t d2 = squaredDistance(c->FX, c->FY, X, Y);
    if (d2 >= static_cast<uint64_t>(kNearestLimit2)) continue;
    const uint64_t key = d2 << 31 | static_cast<uint32_t>(c->FOrder);
    if (key < bestKey) {
      best = c;
      bestKey = key;
    }
  }
  return best != nullptr && joins(static_cast<int64_t>(bestKey >> 31)) ? best : nullptr;
}

void TLWClusterForming::gridAdd(const TLWCluster& Cluster) {
  const size_t at = cellOf(Cluster.FX, Cluster.FY);
  TCell& cell = FCells[at];
  const TCentre centre{Cluster.FX, Cluster.FY, static_cast<uint32_t>(Cluster.FOrder)};
  if (cell.Count < kCellEntries && nearView(centre.X, centre.Y)) {
    FGridPixels[at * kCellEntries + static_cast<size_t>(cell.Count)] = packPixel(centre.X, centre.Y);
    FGridOrders[at * kCellEntries + static_cast<size_t>(cell.Count)] = centre.Order;
    FGrid[at * kCellEntries + static_cast<size_t>(cell.Count++)] = centre;
    return;
  }
  if (cell.Spill < 0) {
    cell.Spill = static_cast<int32_t>(FSpill.size());
    FSpill.emplace_back();
    FSpilled[at] = 1;
  }
  FSpill[static_cast<size_t>(cell.Spill)].push_back(centre);
}

void TLWClusterForming::gridRemove(const TLWCluster& Cluster, size_t Cell) {
  TCell& cell = FCells[Cell];
  TCentre* entries = FGrid.data() + Cell * kCellEntries;
  const auto order = static_cast<uint32_t>(Cluster.FOrder);
  for (int32_t i = 0; i < cell.Count; ++i)
    if (entries[i].Order == order) {
      // The cell's last entry takes its place.
      uint32_t* pixels = FGridPixels.data() + Cell * kCellEntries;
      uint32_t* orders = FGridOrders.data() + Cell * kCellEntries;
      entries[i] = entries[cell.Count - 1];
      pixels[i] = pixels[cell.Count - 1];
      orders[i] = orders[cell.Count - 1];
      entries[--cell.Count] = TCentre{kUnusedX, 0, 0};
      pixels[cell.Count] = kUnusedPixel;
      orders[cell.Count] = 0;
      return;
    }
  if (cell.Spill < 0) return;
  std::vector<TCentre>& spill = FSpill[static_cast<size_t>(cell.Spill)];
  for (TCentre& e : spill)
    if (e.Order == order) {
      e = spill.back();
      spill.pop_back();
      return;
    }
}

void TLWClusterForming::gridMove(const TLWCluster& Cluster, int32_t OldX, int32_t OldY) {
  const size_t from = cellOf(OldX, OldY);
  if (from == cellOf(Cluster.FX, Cluster.FY) && nearView(Cluster.FX, Cluster.FY) == nearView(OldX, OldY)) {
    TCentre* entries = FGrid.data() + from * kCellEntries;
    const auto order = static_cast<uint32_t>(Cluster.FOrder);
    for (int32_t i = 0; i < FCells[from].Count; ++i)
      if (entries[i].Order == order) {
        entries[i].X = Cluster.FX;
        entries[i].Y = Cluster.FY;
        FGridPixels[from * kCellEntries + static_cast<size_t>(i)] = packPixel(Cluster.FX, Cluster.FY);
        return;
      }
  }
  gridRemove(Cluster, from);
  gridAdd(Cluster);
}

void TLWClusterForming::countCategorie(TLWCluster& Cluster, TLWShape& Shape) const {
  if (FManager.FClusterStyle != csCategories || FManager.FCategories.empty()) return;
  const std::string value = Shape.getProperty(FManager.FCategorieKey);
  // A value that matches no category (an empty one included) is counted in none.
  const size_t n = std::min(FManager.FCategories.size(), Cluster.FGraphCategorie.Serie.size());
  for (size_t i = 0; i < n; ++i) {
    if (SameText(FManager.FCategories[i].Categorie, value)) {
      Cluster.FGraphCategorie.Serie[i].Value += 1;
      return;
    }
  }
}

void TLWClusterForming::takeMember(TLWCluster& Cluster, const TOffer& Offer) {
  countCategorie(Cluster, *Offer.Shape);
  if (FManager.FClusterStyle == csZIndex && (Cluster.FShapecsZIndex == nullptr || Cluster.FTopZIndex < Offer.ZIndex)) {
    Cluster.FShapecsZIndex = Offer.Shape;
    Cluster.FTopZIndex = Offer.ZIndex;
  }
  if (FManager.FFillClusterList) Cluster.FShapes.push_back(Offer.Shape);
}

TLWClusterForming::TAbsorb TLWClusterForming::Absorb(TLWShape* Shape, std::vector<TLWShape*>& Target) {
  const TOffer offer{Shape, Shape->Latitude(), Shape->Longitude(), Shape->X(), Shape->Y(),
                     FManager.FClusterStyle == csZIndex ? Shape->ZIndex() : 0, static_cast<uint32_t>(Target.size())};
  return absorb(offer, &Target);
}

TLWClusterForming::TAbsorb TLWClusterForming::absorb(const TOffer& Offer, std::vector<TLWShape*>* Target) {
  TLWShapesGroup* manager = FOwner;
  TLWShape* const Shape = Offer.Shape;
  const int32_t sx = Offer.X, sy = Offer.Y;
  const double lat = Offer.Lat, lng = Offer.Lng;
  if (TLWCluster* c = nearest(sx, sy)) {
    bool cancel = false;
    if (FManager.OnAddShapeToCluster) FManager.OnAddShapeToCluster(c, Shape, cancel);
    if (cancel) return abSkipped;
    takeMember(*c, Offer);
    // A shape hidden in a cluster is no longer the one in front (beside the walk, the caller
    // sees to it when it settles).
    if (Target != nullptr && manager->FShapeBringToFront == Shape) manager->setShapeBringToFront(nullptr);
    ++c->FCount;
    ++FClusteredShapes;
    FManager.FMaxCount = std::max(FManager.FMaxCount, c->FCount);
    const double n = c->FCount;
    c->FLat = ((n - 1) * c->FLat + lat) / n;
    c->FLng = ((n - 1) * c->FLng + lng) / n;
    const int32_t oldX = c->FX, oldY = c->FY;
    if (FWorld != nullptr) place(*c, *FWorld);
    if (UseGrid && (c->FX != oldX || c->FY != oldY)) gridMove(*c, oldX, oldY);
    if (TLWShape* first = c->FFirstItem) {
      const auto at = static_cast<size_t>(c->FFirstItemAt);
      if (Target == nullptr) {
        TBeside& b = *FBeside;
        if (c->FFirstItemAt >= 0 && at < b.room && b.entries[at] == first) {
          b.entries[at] = nullptr;
          ++b.holes;
        }
        if (first == b.front) b.frontHidden = true;
      } else {
        if (c->FFirstItemAt >= 0 && at < Target->size() && (*Target)[at] == first) {
          (*Target)[at] = nullptr;
          ++FHoles;
        }
        if (manager->FShapeBringToFront == first) manager->setShapeBringToFront(nullptr);
      }
      c->FFirstItem = nullptr;
      c->FFirstItemAt = -1;
    }
    c->FlatNE = std::max(c->FlatNE, lat);
    c->FlngNE = std::max(c->FlngNE, lng);
    c->FlatSW = std::min(c->FlatSW, lat);
    c->FlngSW = std::min(c->FlngSW, lng);
    if (Target == nullptr) {
      TBeside& b = *FBeside;
      b.entries[Offer.At] = nullptr;
      ++b.holes;
      ++b.joined;
      if (Shape == b.front) b.frontHidden = true;
    }
    return abJoined;
  }
  auto c = std::make_unique<TLWCluster>(FManager.FGroup);
  c->FGraphCategorie.Serie.resize(FManager.FCategories.size());
  for (size_t i = 0; i < FManager.FCategories.size(); ++i) {
    c->FGraphCategorie.Serie[i].Color = FManager.FCategories[i].Color;
    c->FGraphCategorie.Index.push_back(static_cast<int32_t>(i));
  }
  c->FFirstItem = Shape;
  c->FFirstItemAt = static_cast<int32_t>(Offer.At);
  c->FLat = c->FlatNE = c->FlatSW = lat;
  c->FLng = c->FlngNE = c->FlngSW = lng;
  // The cluster starts at its shape's own view pixel.
  c->FX = sx;
  c->FY = sy;
  c->FCount = 1;
  c->FWidth = c->FHeight = FSize;
  c->FLeft = sx - FSize / 2;
  c->FTop = sy - FSize / 2;
  takeMember(*c, Offer);
  bool cancel = false;
  if (FManager.OnAddShapeToCluster) FManager.OnAddShapeToCluster(c.get(), Shape, cancel);
  if (cancel) return abDraw;
  // Only a cluster that was kept counts its shape.
  ++FClusteredShapes;
  c->FOrder = FNextOrder++;
  TLWCluster* kept = c.release();
  FList.Add(kept);
  FByOrder.push_back(kept);
  if (UseGrid) gridAdd(*kept);
  return abDraw;
}

bool TLWClusterForming::Finish(std::vector<TLWShape*>& Target) {
  EndBeside(Target);
  TLWShapes* group = FManager.FGroup;
  const int32_t clusters = FList.Count();
  if (group->OnClusterChange &&
      (clusters != FManager.FLastClusterCount || FClusteredShapes != FManager.FLastClusteredShapes))
    group->OnClusterChange(group);
  if (FHoles > 0) {
    std::erase(Target, nullptr);
    FHoles = 0;
  }
  bool appended = false;
  if (FManager.FClusterStyle == csZIndex) {
    // A cluster of one keeps its shape drawn already.
    for (TLWCluster* c = FList.Head(); c != nullptr; c = c->Next())
      if (c->FCount > 1 && c->FShapecsZIndex != nullptr) {
        Target.push_back(c->FShapecsZIndex);
        appended = true;
      }
  }
  FManager.FLastClusterCount = clusters;
  FManager.FLastClusteredShapes = FClusteredShapes;
  FGrid.clear();
  FGridPixels.clear();
  FGridOrders.clear();
  FSpilled.clear();
  FCells.clear();
  FSpill.clear();
  return appended;
}

bool TLWClusterForming::FormBeside(std::vector<TLWShape*>& Target, size_t Shapes) {
  if (FBeside != nullptr || !FActive || Shapes < kBesideFrom || HelperThreadBudget() < 2) return false;
  // The host's code runs in the forming through these, and may run in the walk through the last
  // two (and change or free shapes there): the forming stays on the walking thread.
  const TLWWorldInfo* world = FManager.FGroup->World();
  if (FManager.OnAddShapeToCluster || !FManager.FCategories.empty() || world == nullptr ||
      world->OnProjectionLatLngToXY() || gShapeOwnScaleCallbacks.load(std::memory_order_relaxed))
    return false;
  if (Target.size() + Shapes >= kClosed) return false;
  Target.reserve(Target.size() + Shapes);
  std::unique_ptr<TLWClusterManager::TOfferRoom>& offers = FManager.FOfferRoom;
  if (offers == nullptr) offers = std::make_unique<TLWClusterManager::TOfferRoom>();
  if (offers->Size < Target.capacity()) {
    // Left as it comes: the walk writes each value before it hands its entry over.
    offers->Values.reset();
    offers->Size = 0;
    try {
      offers->Values = NewHugeBlock<TOfferValue>(Target.capacity());
    } catch (const std::bad_alloc&) {
      return false;  // formed on the walking thread
    }
    offers->Size = Target.capacity();
  }
  FOffers = offers->Values.get();
  FBeside = std::make_unique<TBeside>();
  TBeside& b = *FBeside;
  b.entries = Target.data();
  b.room = Target.capacity();
  b.from = static_cast<uint32_t>(Target.size());
  b.handed.store(b.from);
  b.formed.store(b.from);
  b.front = FOwner->FShapeBringToFront;
  try {
    b.helper = std::thread([this] { formBeside(); });
  } catch (const std::system_error&) {
    FBeside.reset();  // no thread to be had: formed on the walking thread
    FOffers = nullptr;
    return false;
  }
  return true;
}

void TLWClusterForming::handOver(size_t Entries) { FBeside->handOver(static_cast<uint32_t>(Entries)); }

void TLWClusterForming::formBeside() {
  TBeside& b = *FBeside;
  const bool zIndex = FManager.FClusterStyle == csZIndex;
  uint32_t next = b.from;
  // The room is made present up to here (entries), while the helper has nothing to form: the
  // first draw list of a large group is fresh memory, each of whose pages the walk would
  // otherwise fault in as it writes (a fault of 10-60 us on some virtual machines). The contents
  // are not changed. A room whose first piece is present already (kept from the frames before)
  // is left as it is.
  TOfferValue* const offers = FOffers;
  size_t ready = b.from;
  const auto readyRoom = [&b, &ready](uint32_t Handed) {
    const size_t from = std::max(ready, size_t{Handed} + kRoomGap);
    const size_t to = std::min({b.room, from + kRoomPiece, size_t{Handed} + kRoomAhead});
    if (from >= to) return false;
    if (ready == b.from && PagePresent(b.entries + from)) {
      ready = b.room;
      return false;
    }
    ready = ReadyPagesHere(b.entries + from, (to - from) * sizeof(TLWShape*)) ? to : b.room;
    return true;
  };
  for (;;) {
    uint32_t seen = b.handed.load(std::memory_order_acquire);
    if ((seen & ~kClosed) == next) {
      if ((seen & kClosed) != 0) return;
      if (readyRoom(next)) continue;
      waitFor(b.handed, b.helperSleeps, [&b, next] { return b.handed.load(std::memory_order_acquire) != next; });
      continue;
    }
    seen &= ~kClosed;
    for (; next != seen; ++next) {
      // The shapes the walk offered, as it read them (the shape itself is read only for its
      // z-index); the values ahead asked for, which the walk wrote on its own core.
      if (next + kReadAhead < seen) __builtin_prefetch(offers + next + kReadAhead);
      const TOfferValue& v = offers[next];
      if (b.failure || v.Shape == nullptr) continue;
      try {
        absorb(TOffer{v.Shape, v.Lat, v.Lng, v.X, v.Y, zIndex ? v.Shape->ZIndex() : 0, next}, nullptr);
      } catch (...) {
        b.failure = std::current_exception();
      }
    }
    b.formed.store(next);
    if (b.walkerSleeps.load()) b.formed.notify_one();
  }
}

size_t TLWClusterForming::Settle(const std::vector<TLWShape*>& Target) {
  if (FBeside == nullptr) return Target.size();
  TBeside& b = *FBeside;
  const auto size = static_cast<uint32_t>(Target.size());
  b.handOver(size);
  waitFor(b.formed, b.walkerSleeps, [&b, size] { return b.formed.load(std::memory_order_acquire) == size; });
  FHoles += std::exchange(b.holes, 0);
  // A shape hidden in a cluster is no longer the one in front.
  TLWShapesGroup* manager = FManager.FGroup->owner();
  if (std::exchange(b.frontHidden, false) && manager->FShapeBringToFront == b.front)
    manager->setShapeBringToFront(nullptr);
  return Target.size() - b.joined;
}

void TLWClusterForming::EndBeside(const std::vector<TLWShape*>& Target) {
  if (FBeside == nullptr) return;
  // While the helper forms the last entries, the walking thread readies the pictures' painting.
  FManager.preparePictures();
  Settle(Target);
  const std::exception_ptr failure = FBeside->failure;
  stopHelper();
  if (failure) std::rethrow_exception(failure);
}

void TLWClusterForming::stopHelper() noexcept {
  if (FBeside == nullptr) return;
  FBeside->handOver(FBeside->handed.load() | kClosed);
  if (FBeside->helper.joinable()) FBeside->helper.join();
  FBeside.reset();
  FOffers = nullptr;
}

// =============================================================================================
// The group's clusters

void TLWShapes::clearClusters() {
  if (FClusterManager->HoverCluster() != nullptr) FClusterManager->forgetHoverCluster();
  if (FOwner->FClusterHover != nullptr && FOwner->FClusterHover->Group() == this) FOwner->FClusterHover = nullptr;
  FClusters->Clear();
}

void TLWShapes::deleteLoneClusters() {
  TLWCluster* c = FClusters->Head();
  while (c != nullptr) {
    TLWCluster* next = c->Next();
    if (c->Count() < 2) {
      if (FClusterManager->HoverCluster() == c) FClusterManager->forgetHoverCluster();
      if (FOwner->FClusterHover == c) FOwner->FClusterHover = nullptr;
      FClusters->Delete(c);
    }
    c = next;
  }
}

void TLWShapes::drawClusters() {
  if (!FClusterable || FClusters->Count() == 0) return;
  if (FClusterManager->Style() == csZIndex) return;
  if (FOwner->isMoving() && !FClusterManager->DrawWhenMoving()) return;
  TLWCanvas* canvas = FOwner->Canvas();
  if (canvas == nullptr) return;
  const float scale = FWorld != nullptr && FWorld->FScreenScale > 0 ? FWorld->FScreenScale : 1.0f;
  const float rotation = FWorld != nullptr ? FWorld->FRotationAngle : 0.0f;
  FClusterManager->DrawClusters(*canvas, *FClusters, scale, rotation);
}

TLWCluster* TLWShapes::ClusterByHover(int32_t iX, int32_t iY) {
  if (TLWCluster* previous = FClusterManager->HoverCluster()) previous->setHover(false);
  if (FBeginUpdate > 0) return nullptr;
  for (TLWCluster* c = FClusters->Head(); c != nullptr; c = c->Next()) {
    if (c->Clickable() && c->Contains(iX, iY)) {
      c->setHover(true);
      FClusterManager->setHoverCluster(c);
      return c;
    }
  }
  // The pointer left the clusters of the group: the one it was over hears of it.
  FClusterManager->setHoverCluster(nullptr);
  return nullptr;
}

TLWCluster* TLWShapesGroup::HoverCluster(int32_t iX, int32_t iY) {
  if (FInDraw || isBeginUpdate()) return nullptr;
  FClusterHover = nullptr;
  const std::vector<TLWShapes*> groups = FZIndexShapes;
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (!(*it)->Clusterable()) continue;
    if (TLWCluster* c = (*it)->ClusterByHover(iX, iY)) {
      FClusterHover = c;
      return c;
    }
  }
  return nullptr;
}

}  // namespace orvane
