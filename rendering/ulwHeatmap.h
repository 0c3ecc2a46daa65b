// Heat-map raster: weighted points spread over a radius with a linear fall-off, coloured through
// a palette ramp into a transparent bitmap.
//
// The owner adds weights at pixel positions (Add), starts a calculation (BeginUpdate) that runs
// on a worker thread, and receives the finished bitmap on the main thread: the worker hands its
// end to the main thread through the dispatcher, where Update writes the coloured cells into the
// bitmap and fires OnUpdate. While a calculation runs, Add and getValue are refused and the
// palette refuses changes during the colouring step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One stop of the ramp: colour components 0..1, A an alpha 0..255 or -1 (the alpha follows the
// value), Value the stop's position 0..1.
class THeatColorValue : public TObject {
public:
  THeatColorValue(double AR, double AG, double AB, double AA, double AValue)
      : R(AR), G(AG), B(AB), A(AA), Value(AValue) {}
  double R = 0;
  double G = 0;
  double B = 0;
  double A = -1;
  double Value = 0;
};

// The colour ramp, its stops kept sorted by Value. While locked, it cannot be cleared, reset or
// extended (such calls are ignored). All members may be called from any thread.
class THeatPalette : public TObject {
public:
  THeatPalette();
  ~THeatPalette() override;
  THeatPalette(const THeatPalette&) = delete;
  THeatPalette& operator=(const THeatPalette&) = delete;

  void Lock() { FLock.store(true); }
  void UnLock() { FLock.store(false); }
  bool Locked() const { return FLock.load(); }

  void Clear();
  // Clear, then the default ramp black, blue, cyan, green, yellow, red; fires OnChange.
  void Reset();
  void AddColor(uint8_t R, uint8_t G, uint8_t B, double Value);
  void AddColor(uint8_t R, uint8_t G, uint8_t B, uint8_t A, double Value);

  static double NormaliseValue(double x);
  void getColor(uint8_t& R, uint8_t& G, uint8_t& B, double Value) const;
  void getColor(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A, double Value) const;

  // The stops, in order (a copy).
  std::vector<THeatColorValue> Stops() const;

  TNotifyEvent OnChange;

private:
  friend class TlwHeatMap;
  void addStop(double R, double G, double B, double A, double Value);
  static void colorAt(const std::vector<THeatColorValue>& Stops, uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A,
                      double Value);

  mutable std::mutex FMutex;  // guards FPalette against the worker's snapshot
  std::vector<std::unique_ptr<THeatColorValue>> FPalette;
  std::atomic<bool> FLock{false};
};

class TlwHeatMap;

// The calculation thread of one heat map: runs Calc and hands the end to the main thread.
class TThreadHeatMap : public TThread {
public:
  explicit TThreadHeatMap(TlwHeatMap* AHeatmap);
  ~TThreadHeatMap() override;

protected:
  void Execute() override;

private:
  TlwHeatMap* FHeatmap;
};

class TlwHeatMap : public TObject {
public:
  TlwHeatMap(int32_t aWidth, int32_t aHeight, TNotifyEvent EventPaleteChange = nullptr);
  // Stops a running calculation (it is cancelled and joined) before anything is freed.
  ~TlwHeatMap() override;
  TlwHeatMap(const TlwHeatMap&) = delete;
  TlwHeatMap& operator=(const TlwHeatMap&) = delete;

  // New size, a transparent bitmap, Clear. Ignored while a calculation runs. The bitmap is made
  // new only when the last one handed out by SharedBitmap is still held: otherwise the one
  // no longer held (of the same size) is cleared and written again.
  void setSize(int32_t aWidth, int32_t aHeight);
  // Weights, heat and colours all zero, MaxValue 0. Ignored while a calculation runs.
  void Clear();
  // Adds Value to the weight of the cell (X - Left, Y - Top); ignored outside the grid or while
  // a calculation runs. Always false. The sum saturates at the 32-bit limits.
  bool Add(int32_t X, int32_t Y, int32_t Value);
  // The computed heat of the cell (X - Left, Y - Top); -1 outside or while a calculation runs.
  int32_t getValue(int32_t X, int32_t Y) const;
  // Starts a calculation thread: true, or false when one is already running.
  bool BeginUpdate();
  bool Ready() const { return FThreadHeatMap == nullptr; }

  // Spreads the weights into the heat (which starts from zero every time) and colours the cells.
  // Runs on the worker; stops early when the worker is asked to terminate.
  void Calc();
  // Writes the non-zero colours into the bitmap (main thread).
  void Update();
  // The end of a calculation, on the main thread: Update, forget the thread, OnUpdate.
  void doTerminateThread();

  // A new copy of the result bitmap (the caller owns it).
  std::unique_ptr<TBitmap> getBitmap() const;
  std::unique_ptr<TBitmap> Bitmap() const { return getBitmap(); }
  // The result bitmap itself, shared: the heat map never writes into a bitmap someone else still
  // holds, so a holder keeps a stable picture without a copy.
  std::shared_ptr<TBitmap> SharedBitmap() const { return FBitmap; }
  // Copies the result into Dest (nullptr ignored).
  void CopyToBitmap(TBitmap* Dest) const;

  const std::vector<int32_t>& Datas() const { return FDatas; }
  const std::vector<int32_t>& Values() const { return FValues; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t MaxValue() const { return FMaxValue; }
  // Radius and spot shape are read by the worker: changes are ignored while it runs.
  int32_t Radius() const { return FRadius; }
  void setRadius(int32_t Value) {
    if (Ready()) FRadius = Value;
  }
  bool PointIsDisc() const { return FPointIsDisc; }
  void setPointIsDisc(bool Value) {
    if (Ready()) FPointIsDisc = Value;
  }
  THeatPalette& Palette() const { return *FPalette; }
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  void setLeft(int32_t Value) { FLeft = Value; }
  void setTop(int32_t Value) { FTop = Value; }

  TNotifyEvent OnUpdate;

private:
  bool cellOf(int32_t X, int32_t Y, size_t& Cell) const;
  // Adds every weight's spot into FValues (dist: the distance table of the square -r..r; reach:
  // the half-width of each of its rows within the radius). With RunningMax, maxValue becomes the
  // largest heat seen on the way. False when cancelled.
  template <bool Saturate, bool RunningMax>
  bool spread(int32_t r, int64_t side, const std::vector<int32_t>& dist, const std::vector<int64_t>& reach,
              int64_t& maxValue);
  // The same for the heat rows Top..Bottom - 1 alone (one thread's band).
  template <bool Saturate, bool RunningMax>
  bool spreadRows(int32_t r, int64_t side, const std::vector<int32_t>& dist, const std::vector<int64_t>& reach,
                  int64_t Top, int64_t Bottom, int64_t& maxValue);
  // Fills FColors from FValues and FMaxValue (> 0) through the palette stops.
  void colour(const std::vector<THeatColorValue>& Stops);
  bool cancelled() const;

  int32_t FLeft = 0;
  int32_t FTop = 0;
  size_t FLength = 0;
  TThreadPtr<TThreadHeatMap> FThreadHeatMap;
  std::vector<int32_t> FValues;
  std::vector<int32_t> FDatas;
  std::vector<uint32_t> FColors;
  int32_t FMaxValue = 0;
  int32_t FRadius = 25;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::unique_ptr<THeatPalette> FPalette;
  std::shared_ptr<TBitmap> FBitmap;
  std::shared_ptr<TBitmap> FSpare;  // the bitmap handed out before: written again once free
  bool FPointIsDisc = true;
  TDispatchToken FToken;             // the hand-back of the running calculation
  std::atomic<bool> FCancel{false};  // set by the destructor: the worker stops early
  friend class TThreadHeatMap;
};

}  // namespace orvane
ORVANE_PUBLIC_END
