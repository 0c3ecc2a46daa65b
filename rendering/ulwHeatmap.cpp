#include "rendering/ulwHeatmap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/lwThreads_budget.h"
#include "platform/lwThreads_scope.h"

namespace orvane {

namespace {

uint8_t toByte(double X) {
  return static_cast<uint8_t>(std::clamp<int64_t>(SafeRound(X), 0, 255));
}

// a + b kept inside the 32-bit range.
int32_t saturatedAdd(int32_t a, int64_t b) {
  const int64_t s = int64_t{a} + b;
  return static_cast<int32_t>(
      std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

struct TDefaultStop {
  double Value, R, G, B;
};
constexpr TDefaultStop DefaultRamp[] = {
    {0, 0, 0, 0}, {0.05, 0, 0, 1}, {0.25, 0, 1, 1}, {0.5, 0, 1, 0}, {0.75, 1, 1, 0}, {1, 1, 0, 0},
};

// A palette colour packed for the result bitmap: ARGB in the FMX build, ABGR in the VCL build.
uint32_t packColor(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
#if LW_VCL
  return (uint32_t{A} << 24) | (uint32_t{B} << 16) | (uint32_t{G} << 8) | R;
#else
  return (uint32_t{A} << 24) | (uint32_t{R} << 16) | (uint32_t{G} << 8) | B;
#endif
}

// The packed colour as the bitmap's (straight) ARGB pixel.
TAlphaColor pixelOf(uint32_t Packed) {
#if LW_VCL
  return (Packed & 0xFF00FF00u) | ((Packed & 0xFF) << 16) | ((Packed >> 16) & 0xFF);
#else
  return Packed;
#endif
}

}  // namespace

// ---- THeatPalette ------------------------------------------------------------------------------

THeatPalette::THeatPalette() { Reset(); }

THeatPalette::~THeatPalette() { UnLock(); }

void THeatPalette::Clear() {
  std::lock_guard<std::mutex> g(FMutex);
  if (Locked()) return;
  FPalette.clear();
}

void THeatPalette::Reset() {
  {
    std::lock_guard<std::mutex> g(FMutex);
    if (Locked()) return;
    FPalette.clear();
    for (const TDefaultStop& s : DefaultRamp) {
      FPalette.push_back(std::make_unique<THeatColorValue>(s.R, s.G, s.B, -1, s.Value));
    }
  }
  if (OnChange) OnChange(this);
}

void THeatPalette::AddColor(uint8_t R, uint8_t G, uint8_t B, double Value) {
  addStop(R / 255.0, G / 255.0, B / 255.0, -1, Value);
}

void THeatPalette::AddColor(uint8_t R, uint8_t G, uint8_t B, uint8_t A, double Value) {
  addStop(R / 255.0, G / 255.0, B / 255.0, A, Value);
}

void THeatPalette::addStop(double R, double G, double B, double A, double Value) {
  bool appended;
  {
    std::lock_guard<std::mutex> g(FMutex);
    if (Locked()) return;
    auto stop = std::make_unique<THeatColorValue>(R, G, B, A, NormaliseValue(Value));
    auto at = std::find_if(FPalette.begin(), FPalette.end(),
                           [&](const std::unique_ptr<THeatColorValue>& s) { return s->Value > stop->Value; });
    appended = at == FPalette.end();
    FPalette.insert(at, std::move(stop));
  }
  if (appended && OnChange) OnChange(this);
}

double THeatPalette::NormaliseValue(double x) {
  return std::clamp(x, 0.0, 1.0);
}

void THeatPalette::colorAt(const std::vector<THeatColorValue>& Stops, uint8_t& R, uint8_t& G, uint8_t& B,
                           uint8_t& A, double Value) {
  if (Stops.empty()) return;
  auto up = std::find_if(Stops.begin(), Stops.end(), [&](const THeatColorValue& s) { return s.Value > Value; });
  const THeatColorValue* upper;
  double r, g, b;
  if (up == Stops.end()) {
    upper = &Stops.back();
    r = upper->R;
    g = upper->G;
    b = upper->B;
  } else {
    upper = &*up;
    const THeatColorValue& lower = up == Stops.begin() ? *up : *(up - 1);
    const double span = lower.Value - upper->Value;
    const double t = span == 0 ? 0 : (Value - upper->Value) / span;
    r = upper->R + t * (lower.R - upper->R);
    g = upper->G + t * (lower.G - upper->G);
    b = upper->B + t * (lower.B - upper->B);
  }
  R = toByte(r * 255);
  G = toByte(g * 255);
  B = toByte(b * 255);
  A = upper->A > -1 ? toByte(upper->A) : toByte(Value * 255);
}

std::vector<THeatColorValue> THeatPalette::Stops() const {
  std::lock_guard<std::mutex> g(FMutex);
  std::vector<THeatColorValue> out;
  out.reserve(FPalette.size());
  for (const auto& s : FPalette) out.push_back(*s);
  return out;
}

void THeatPalette::getColor(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A, double Value) const {
  colorAt(Stops(), R, G, B, A, Value);
}

void THeatPalette::getColor(uint8_t& R, uint8_t& G, uint8_t& B, double Value) const {
  uint8_t a = 0;
  getColor(R, G, B, a, Value);
}

// ---- TThreadHeatMap ----------------------------------------------------------------------------

TThreadHeatMap::TThreadHeatMap(TlwHeatMap* AHeatmap) : TThread(false), FHeatmap(AHeatmap) {}

TThreadHeatMap::~TThreadHeatMap() { StopAndJoin(); }

void TThreadHeatMap::Execute() {
  FHeatmap->Calc();
  if (Terminated()) return;
  TlwHeatMap* heatmap = FHeatmap;
  Dispatcher().post([heatmap] { heatmap->doTerminateThread(); }, &heatmap->FToken);
}

// ---- TlwHeatMap --------------------------------------------------------------------------------

TlwHeatMap::TlwHeatMap(int32_t aWidth, int32_t aHeight, TNotifyEvent EventPaleteChange)
    : FPalette(std::make_unique<THeatPalette>()), FBitmap(std::make_shared<TBitmap>()) {
  FPalette->OnChange = std::move(EventPaleteChange);
  setSize(aWidth, aHeight);
}

TlwHeatMap::~TlwHeatMap() {
  // Ask the worker to stop, join it, and drop its hand-back so nothing runs on a freed object.
  FCancel.store(true);
  FThreadHeatMap.reset();
  FToken.cancel();
}

void TlwHeatMap::setSize(int32_t aWidth, int32_t aHeight) {
  if (!Ready()) return;
  FWidth = std::max(aWidth, 0);
  FHeight = std::max(aHeight, 0);
  FLength = size_t(FWidth) * size_t(FHeight);
  const auto reusable = [&](const std::shared_ptr<TBitmap>& b) {
    return b && b.use_count() == 1 && b->Width() == FWidth && b->Height() == FHeight && !b->IsEmpty();
  };
  if (!reusable(FBitmap)) {
    // Held elsewhere (a marker shows it) or of another size: the spare, if free, or a new one.
    std::swap(FBitmap, FSpare);
    if (!reusable(FBitmap)) FBitmap = std::make_shared<TBitmap>();
  }
  if (FBitmap->Width() == FWidth && FBitmap->Height() == FHeight && !FBitmap->IsEmpty())
    FBitmap->Clear(0);
  else
    FBitmap->SetSize(FWidth, FHeight);
  Clear();
}

void TlwHeatMap::Clear() {
  if (!Ready()) return;
  FValues.assign(FLength, 0);
  FDatas.assign(FLength, 0);
  FColors.assign(FLength, 0);
  FMaxValue = 0;
}

bool TlwHeatMap::cellOf(int32_t X, int32_t Y, size_t& Cell) const {
  const int64_t x = int64_t{X} - FLeft;
  const int64_t y = int64_t{Y} - FTop;
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return false;
  Cell = size_t(x) + size_t(y) * size_t(FWidth);
  return true;
}

bool TlwHeatMap::Add(int32_t X, int32_t Y, int32_t Value) {
  size_t cell;
  if (Ready() && cellOf(X, Y, cell)) FDatas[cell] = saturatedAdd(FDatas[cell], Value);
  return false;
}

int32_t TlwHeatMap::getValue(int32_t X, int32_t Y) const {
  size_t cell;
  if (!Ready() || !cellOf(X, Y, cell)) return -1;
  return FValues[cell];
}

bool TlwHeatMap::BeginUpdate() {
  if (!Ready()) return false;
  FThreadHeatMap = TThread::New<TThreadHeatMap>(this);
  return true;
}

bool TlwHeatMap::cancelled() const {
  return FCancel.load(std::memory_order_relaxed);
}

void TlwHeatMap::Calc() {
  // The heat starts from zero: the weights accumulate across calculations, so spreading them on
  // top of the previous heat would count the old weights twice.
  std::fill(FValues.begin(), FValues.end(), 0);
  std::fill(FColors.begin(), FColors.end(), 0);
  FMaxValue = 0;
  const int32_t r = std::max(FRadius, 0);
  // Distance of each offset of the square -r..r, row by row, and the reach of each row: the
  // offsets -reach..reach of row dy are those within the radius (the distance grows with |dx|,
  // so they are one run), and only they are visited.
  const int64_t side = 2 * int64_t{r} + 1;
  std::vector<int32_t> dist(size_t(side * side));
  std::vector<int64_t> reach(static_cast<size_t>(side));
  for (int64_t dy = -r; dy <= r; ++dy) {
    int64_t last = -1;
    for (int64_t dx = -r; dx <= r; ++dx) {
      const int64_t d = FPointIsDisc ? SafeRound(std::sqrt(double(dx * dx + dy * dy))) : std::max(std::abs(dx), std::abs(dy));
      dist[size_t((dy + r) * side + dx + r)] = int32_t(std::min<int64_t>(d, r + 1));
      if (dx >= 0 && d <= r) last = dx;
    }
    reach[size_t(dy + r)] = last;
  }

  // Every heat is a sum of spreads no larger than their weights in size: when the sizes of all
  // weights add up to at most the 32-bit limit, no sum (nor any partial one) can overflow, and
  // plain adds give what saturating ones would. When no weight is negative the heat only grows,
  // so the largest heat seen on the way is the largest at the end, found in one pass afterwards.
  int64_t total = 0;
  bool negative = false;
  for (const int32_t d : FDatas) {
    total += d < 0 ? -int64_t{d} : int64_t{d};
    negative = negative || d < 0;
  }
  const bool fits = total <= std::numeric_limits<int32_t>::max();
  bool done;
  int64_t maxValue = 0;
  if (fits && !negative) {
    done = spread<false, false>(r, side, dist, reach, maxValue);
    if (done) {
      int32_t m = 0;
      for (const int32_t v : FValues) m = std::max(m, v);
      maxValue = m;
    }
  } else if (fits) {
    done = spread<false, true>(r, side, dist, reach, maxValue);
  } else {
    done = spread<true, true>(r, side, dist, reach, maxValue);
  }
  if (!done) return;
  FMaxValue = int32_t(maxValue);

  // Colouring: the palette is locked, and its stops read once, so a change on the main thread
  // can neither slip in half-way nor race with this read.
  std::vector<THeatColorValue> stops;
  const auto locked = [&] {
    const std::lock_guard<std::mutex> g(FPalette->FMutex);
    for (const auto& s : FPalette->FPalette) stops.push_back(*s);
    return LockScope(*FPalette);
  }();
  if (FMaxValue > 0) colour(stops);
}

template <bool Saturate, bool RunningMax>
bool TlwHeatMap::spread(int32_t r, int64_t side, const std::vector<int32_t>& dist, const std::vector<int64_t>& reach,
                        int64_t& maxValue) {
  const int64_t h = FHeight;
  // Bands of whole rows of the heat, one per thread: a band takes the spots of every weight
  // within the radius of its rows, but adds only into its own rows, so no cell is written by two
  // threads, and each cell receives its adds in the order one thread would give them.
  const int64_t threads = std::clamp<int64_t>(std::min<int64_t>(HelperThreadBudget(), 4), 1,
                                              std::max<int64_t>(1, h / std::max<int64_t>(64, 4 * int64_t{r})));
  if (threads == 1) return spreadRows<Saturate, RunningMax>(r, side, dist, reach, 0, h, maxValue);
  std::vector<int64_t> maxima(size_t(threads), maxValue);
  std::vector<char> done(size_t(threads), 0);
  std::vector<std::thread> helpers;
  const auto band = [&](int64_t i) {
    done[size_t(i)] = spreadRows<Saturate, RunningMax>(r, side, dist, reach, h * i / threads, h * (i + 1) / threads,
                                                       maxima[size_t(i)]);
  };
  for (int64_t i = 1; i < threads; ++i) helpers.emplace_back(band, i);
  band(0);
  for (std::thread& t : helpers) t.join();
  maxValue = *std::max_element(maxima.begin(), maxima.end());
  return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

template <bool Saturate, bool RunningMax>
bool TlwHeatMap::spreadRows(int32_t r, int64_t side, const std::vector<int32_t>& dist,
                            const std::vector<int64_t>& reach, int64_t Top, int64_t Bottom, int64_t& maxValue) {
  const int64_t w = FWidth;
  const int64_t h = FHeight;
  int32_t m = int32_t(maxValue);
  for (int64_t y = std::max<int64_t>(0, Top - r); y < std::min(h, Bottom + r); ++y) {
    if (cancelled()) return false;
    const int32_t* weights = &FDatas[size_t(y * w)];
    for (int64_t x = 0; x < w; ++x) {
      const int32_t d = weights[x];
      if (d == 0) continue;
      // Truncating division: a negative weight falls off towards zero as a positive one does.
      const int32_t a = r > 0 ? d / r : 0;
      const int64_t y1 = std::min(Bottom - 1, y + r);
      for (int64_t y2 = std::max<int64_t>(Top, y - r); y2 <= y1; ++y2) {
        const int64_t row = y2 - y + r;
        const int64_t k = reach[size_t(row)];
        const int64_t x0 = std::max<int64_t>(0, x - k);
        const int64_t n = std::min(w - 1, x + k) - x0 + 1;
        if (n <= 0) continue;
        const int32_t* drow = &dist[size_t(row * side + r + x0 - x)];
        int32_t* vrow = &FValues[size_t(y2 * w + x0)];
        if constexpr (Saturate) {
          for (int64_t i = 0; i < n; ++i) {
            vrow[i] = saturatedAdd(vrow[i], int64_t{d} - int64_t{a} * drow[i]);
            m = std::max(m, vrow[i]);
          }
        } else {
          // No overflow here: |a * dist| <= |d|, and the sums stay within the limit (see Calc).
          for (int64_t i = 0; i < n; ++i) vrow[i] += d - a * drow[i];
          if constexpr (RunningMax) {
            for (int64_t i = 0; i < n; ++i) m = std::max(m, vrow[i]);
          }
        }
      }
    }
  }
  maxValue = m;
  return true;
}

void TlwHeatMap::colour(const std::vector<THeatColorValue>& Stops) {
  // A heat's colour depends only on the heat: when there are no more heat levels than heated
  // cells, each level is coloured once, in a table, and the cells look theirs up.
  size_t heated = 0;
  for (const int32_t v : FValues) heated += v != 0;
  const auto colourOf = [&](int32_t v) {
    uint8_t R = 0, G = 0, B = 0, A = 0;
    THeatPalette::colorAt(Stops, R, G, B, A, double(v) / FMaxValue);
    return packColor(R, G, B, A);
  };
  std::vector<uint32_t> levels;
  if (size_t(FMaxValue) <= heated) {
    levels.resize(size_t(FMaxValue) + 1);
    for (int32_t v = 1; v <= FMaxValue; ++v) {
      if ((v & 0xFFFF) == 0 && cancelled()) return;
      levels[size_t(v)] = colourOf(v);
    }
  }
  for (size_t i = 0; i < FLength; ++i) {
    if ((i & 0xFFFF) == 0 && cancelled()) return;
    const int32_t v = FValues[i];
    if (v == 0) continue;
    // Every heat lies within 1..MaxValue, except below zero (a negative weight).
    FColors[i] = v > 0 && !levels.empty() ? levels[size_t(v)] : colourOf(v);
  }
}

void TlwHeatMap::Update() {
  if (FMaxValue <= 0 || FBitmap->IsEmpty()) return;
  TBitmapData data;
  if (!FBitmap->Map(TMapAccess::ReadWrite, data)) return;
  for (int32_t y = 0; y < FHeight; ++y) {
    uint32_t* line = data.Scanline(y);
    const uint32_t* colors = &FColors[size_t(y) * size_t(FWidth)];
    for (int32_t x = 0; x < FWidth; ++x) {
      if (colors[x] != 0) line[x] = PremultiplyColor(pixelOf(colors[x]));
    }
  }
  FBitmap->Unmap(data);
}

void TlwHeatMap::doTerminateThread() {
  Update();
  FThreadHeatMap.reset();  // the worker has posted this as its last act: the join is immediate
  if (OnUpdate) OnUpdate(this);
}

std::unique_ptr<TBitmap> TlwHeatMap::getBitmap() const {
  auto out = std::make_unique<TBitmap>();
  out->Assign(*FBitmap);
  return out;
}

void TlwHeatMap::CopyToBitmap(TBitmap* Dest) const {
  if (Dest) Dest->Assign(*FBitmap);
}

}  // namespace orvane
