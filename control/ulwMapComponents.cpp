// Docked components: the entries, their placement, the map's front, the tool base and the overlay
// layout that paints the attribution, the legend images and the registered callbacks.
#include "control/ulwMapComponents.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "platform/lwThreads_scope.h"
#include "rendering/lwCanvas.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {

int32_t rounded(float Value) { return static_cast<int32_t>(Round(Value)); }

// Re-alignments asked for while the list is being placed run after it, at most this many times.
constexpr int32_t kMaxAlignPasses = 4;

// ---- The placement rules, one row per alignment ---------------------------------------------
//
// Twelve running positions start from the free rectangle: the columns of the four corners
// (vertical positions), the rows of the four corners (horizontal positions), and one position
// per edge for the centred placements.
enum TRun : int8_t {
  // Used as an index into the run array of placeAll, so the order here must match that array's
  // initial values; rnNone marks a rule that uses no running position.
  rnNone = -1,
  rnColTopLeft, rnColTopRight, rnColBottomLeft, rnColBottomRight,
  rnRowLeftTop, rnRowRightTop, rnRowLeftBottom, rnRowRightBottom,
  rnCentreTop, rnCentreBottom, rnCentreLeft, rnCentreRight,
  rnCount
};
// X: unchanged, the margin, right - M - W, a running position, a running position - M - W, or
// centred ((right - left) / 2 - W / 2).
enum TXRule : uint8_t { xKeep, xMargin, xRight, xRun, xRunBefore, xCentre };
// Y: unchanged, a running position, a running position - H, the top, bottom - H - M, or centred.
enum TYRule : uint8_t { yKeep, yRun, yRunAbove, yTop, yBottom, yCentre };
// Stretching: none, or the height or the width becomes From - To - (Less x M).
enum TStretch : uint8_t { sNone, sHeight, sWidth };
// The running position afterwards: += H + M, -= H + 2M, += W + M, -= W + M.
enum TStep : uint8_t { sbNone, sbDown, sbUp, sbRight, sbLeft };

// placeAll reads a rule in this order: Stretch fixes the size, X and Y the place, and Step with
// How moves a running position past the control for the next entry. A rule with xRun, xRunBefore,
// yRun or yRunAbove needs a real position in XRun or YRun, since -1 would index outside the array.
struct TAlignRule {
  TXRule X;
  TRun XRun;
  TYRule Y;
  TRun YRun;
  TStretch Stretch;
  TRun From, To;
  int8_t Less;
  TRun Step;
  TStep How;
};

// Indexed by the TLWComponentAlign value, so the rows must stay in the order of that enum. As an
// example, lwTopRight with a right edge of 800, a margin of 5 and a control 32 wide gives x = 800
// - 5 - 32 = 763.
constexpr std::array<TAlignRule, 21> kAlignRules{{
    /* lwNone          */ {xKeep, rnNone, yKeep, rnNone, sNone, rnNone, rnNone, 0, rnNone, sbNone},
    /* lwTopLeft       */ {xMargin, rnNone, yRun, rnColTopLeft, sNone, rnNone, rnNone, 0, rnColTopLeft, sbDown},
    /* lwTopRight      */ {xRight, rnNone, yRun, rnColTopRight, sNone, rnNone, rnNone, 0, rnColTopRight, sbDown},
    /* lwBottomLeft    */ {xMargin, rnNone, yRunAbove, rnColBottomLeft, sNone, rnNone, rnNone, 0, rnColBottomLeft, sbUp},
    /* lwBottomRight   */ {xRight, rnNone, yRunAbove, rnColBottomRight, sNone, rnNone, rnNone, 0, rnColBottomRight, sbUp},
    /* lwLeftTop       */ {xRun, rnRowLeftTop, yTop, rnNone, sNone, rnNone, rnNone, 0, rnRowLeftTop, sbRight},
    /* lwRightTop      */ {xRunBefore, rnRowRightTop, yTop, rnNone, sNone, rnNone, rnNone, 0, rnRowRightTop, sbLeft},
    // The bottom rows without stretching share the running positions of the top rows.
    /* lwLeftBottom    */ {xRun, rnRowLeftTop, yBottom, rnNone, sNone, rnNone, rnNone, 0, rnRowLeftTop, sbRight},
    /* lwRightBottom   */ {xRunBefore, rnRowRightTop, yBottom, rnNone, sNone, rnNone, rnNone, 0, rnRowRightTop, sbLeft},
    /* lwTopCenter     */ {xCentre, rnNone, yRun, rnCentreTop, sNone, rnNone, rnNone, 0, rnCentreTop, sbDown},
    /* lwBottomCenter  */ {xCentre, rnNone, yRunAbove, rnCentreBottom, sNone, rnNone, rnNone, 0, rnCentreBottom, sbUp},
    /* lwLeftCenter    */ {xRun, rnCentreLeft, yCentre, rnNone, sNone, rnNone, rnNone, 0, rnCentreLeft, sbRight},
    /* lwRightCenter   */ {xRunBefore, rnCentreRight, yCentre, rnNone, sNone, rnNone, rnNone, 0, rnCentreRight, sbLeft},
    /* lwAlTopLeft     */ {xMargin, rnNone, yRun, rnColTopLeft, sHeight, rnColBottomLeft, rnColTopLeft, 0, rnColTopLeft, sbDown},
    /* lwAlTopRight    */ {xRight, rnNone, yRun, rnColTopRight, sHeight, rnColBottomRight, rnColTopRight, 0, rnColTopRight, sbDown},
    // Bottom-left takes the margin off its stretched height; bottom-right does not.
    /* lwAlBottomLeft  */ {xMargin, rnNone, yRunAbove, rnColBottomLeft, sHeight, rnColBottomLeft, rnColTopLeft, 1, rnColBottomLeft, sbUp},
    /* lwAlBottomRight */ {xRight, rnNone, yRunAbove, rnColBottomRight, sHeight, rnColBottomRight, rnColTopRight, 0, rnColBottomRight, sbUp},
    /* lwAlLeftTop     */ {xRun, rnRowLeftTop, yTop, rnNone, sWidth, rnRowRightTop, rnRowLeftTop, 1, rnRowLeftTop, sbRight},
    /* lwAlRightTop    */ {xRunBefore, rnRowRightTop, yTop, rnNone, sWidth, rnRowRightTop, rnRowLeftTop, 1, rnRowRightTop, sbLeft},
    /* lwAlLeftBottom  */ {xRun, rnRowLeftBottom, yBottom, rnNone, sWidth, rnRowRightBottom, rnRowLeftBottom, 1, rnRowLeftBottom, sbRight},
    /* lwAlRightBottom */ {xRunBefore, rnRowRightBottom, yBottom, rnNone, sWidth, rnRowRightBottom, rnRowLeftBottom, 1, rnRowRightBottom, sbLeft},
}};

// ---- The legend images, one row per position --------------------------------------------------
enum TLegendX : uint8_t { lxMargin, lxRight, lxCentre };
enum TLegendY : uint8_t { lyTopStacked, lyBottomStacked, lyTop, lyBottom, lyCentre };
// placeItems takes X and Y for the place; the two stacked Y rules need a Corner of 0 to 3, without
// which the offset counts as 0.
struct TLegendRule {
  TLegendX X;
  TLegendY Y;
  int8_t Corner;  // the stacking offset used and grown (top-left, top-right, bottom-left, bottom-right), or -1
};
constexpr std::array<TLegendRule, 8> kLegendRules{{
    /* lpTopLeft      */ {lxMargin, lyTopStacked, 0},
    /* lpTopRight     */ {lxRight, lyTopStacked, 1},
    /* lpBottomLeft   */ {lxMargin, lyBottomStacked, 2},
    /* lpBottomRight  */ {lxRight, lyBottomStacked, 3},
    // The centred positions do not stack: two images there overlap.
    /* lpTopCenter    */ {lxCentre, lyTop, -1},
    /* lpBottomCenter */ {lxCentre, lyBottom, -1},
    /* lpLeftCenter   */ {lxMargin, lyCentre, -1},
    /* lpRightCenter  */ {lxRight, lyCentre, -1},
}};

}  // namespace

// ---- TLWComponent ------------------------------------------------------------------------------

TLWComponent::~TLWComponent() {
  // Withdrawn while the control still lives; otherwise freeing the control later would call into
  // this destroyed entry.
  if (FComponent != nullptr) FComponent->RemoveFreeNotification(FFreeNotification);
  if (FOnFree) FOnFree();
}

// The list's callback runs first, so that outside a running placement the OnChange handler sees
// the controls at their new places.
void TLWComponent::changed() {
  if (FOnUpdate) FOnUpdate(this);
  if (OnChange) OnChange(this);
}

// Swaps the control and its free notification together, without announcing a change:
// TLWComponents::Add uses it and places the list itself afterwards. Attaching the same control
// again does nothing, which keeps a single registration.
void TLWComponent::attach(ui::TControl* Value) {
  if (Value == FComponent) return;
  if (FComponent != nullptr) FComponent->RemoveFreeNotification(FFreeNotification);
  FComponent = Value;
  FFreeNotification = 0;
  if (FComponent != nullptr)
    FFreeNotification = FComponent->AddFreeNotification([this](ui::TComponent*) {
      // The control is gone: the entry keeps its place without it.
      FComponent = nullptr;
      FFreeNotification = 0;
      // Re-aligning closes the gap, because placeAll passes over entries without a control.
      changed();
    });
}

void TLWComponent::setComponent(ui::TControl* Value) {
  attach(Value);
  changed();
}

void TLWComponent::setAlign(TLWComponentAlign Value) {
  FAlign = Value;
  changed();
}

int32_t TLWComponent::Left() const { return FComponent != nullptr ? rounded(FComponent->X()) : 0; }
int32_t TLWComponent::Top() const { return FComponent != nullptr ? rounded(FComponent->Y()) : 0; }
int32_t TLWComponent::Width() const { return FComponent != nullptr ? rounded(FComponent->Width()) : 0; }
int32_t TLWComponent::Height() const { return FComponent != nullptr ? rounded(FComponent->Height()) : 0; }

// With an alignment other than lwNone the next placement would overwrite the position, so the
// value is dropped.
void TLWComponent::setLeft(int32_t Value) {
  if (FComponent != nullptr && FAlign == lwNone) FComponent->setPosition(static_cast<float>(Value), FComponent->Y());
}

void TLWComponent::setTop(int32_t Value) {
  if (FComponent != nullptr && FAlign == lwNone) FComponent->setPosition(FComponent->X(), static_cast<float>(Value));
}

// The notification goes out even when the width stays the same; TZoomBarComponent::setLayout
// relies on this to have the docked controls placed again.
void TLWComponent::setWidth(int32_t Value) {
  if (FComponent != nullptr) FComponent->setWidth(static_cast<float>(Value));
  changed();
}

void TLWComponent::setHeight(int32_t Value) {
  if (FComponent != nullptr) FComponent->setHeight(static_cast<float>(Value));
  changed();
}

bool TLWComponent::Visible() const { return FComponent != nullptr && FComponent->Visible(); }

// A hidden control with a name gives up its room, so the others have to be placed again.
void TLWComponent::setVisible(bool Value) {
  if (FComponent != nullptr) FComponent->setVisible(Value);
  changed();
}

#if !LW_VCL
float TLWComponent::Opacity() const { return FComponent != nullptr ? FComponent->Opacity() : 1.0f; }

void TLWComponent::setOpacity(float Value) {
  if (FComponent != nullptr) FComponent->setOpacity(Value);
}
#endif

TAlphaColor TLWComponent::Color() const {
  const auto* shape = dynamic_cast<const ui::TRectangle*>(FComponent);
  return shape != nullptr ? shape->Fill() : 0;
}

void TLWComponent::setColor(TAlphaColor Value) {
  if (auto* shape = dynamic_cast<ui::TRectangle*>(FComponent)) shape->setFill(Value);
}

void TLWComponent::Remove() {
  // The list frees this entry: nothing of it may be used after the call.
  if (FdoRemove) {
    // The list destroys this entry during the call and FdoRemove with it; the copy keeps the
    // running function alive until it returns.
    const TLWComponentRemove remove = FdoRemove;
    remove(this);
  }
}

void TLWComponent::Move(int32_t NewIndex) {
  if (FdoMove) FdoMove(this, NewIndex);
}

// ---- TLWComponents -----------------------------------------------------------------------------

TLWComponents::TLWComponents(TOrvaneControl* AMap) : FMap(AMap) {}

TLWComponents::~TLWComponents() { Clear(); }

// Connects an entry to this list: a change re-aligns, and the entry's Remove and Move find their
// index at the time of the call, so shifts in the list do no harm.
void TLWComponents::bind(TLWComponent& Entry) {
  Entry.FOnUpdate = [this](TObject*) { doCheckAlign(); };
  Entry.FdoRemove = [this](TLWComponent* C) { Remove(C); };
  Entry.FdoMove = [this](TLWComponent* C, int32_t NewIndex) { Move(IndexOf(C), NewIndex); };
}

// A name already in the list keeps its entry and its place in the order; the former control is
// hidden but neither freed nor taken off its parent. An empty name matches no entry, so it adds a
// new one.
TLWComponent* TLWComponents::Add(const std::string& AName, ui::TControl* AComponent, TLWComponentAlign AAlign) {
  TLWComponent* entry = Find(AName);
  if (entry != nullptr) {
    if (entry->FComponent != nullptr && entry->FComponent != AComponent) entry->FComponent->setVisible(false);
  } else {
    FList.push_back(std::make_unique<TLWComponent>());
    entry = FList.back().get();
  }
  entry->FName = AName;
  entry->FAlign = AAlign;
  entry->attach(AComponent);
  if (AComponent != nullptr) AComponent->setVisible(true);
  bind(*entry);
  doCheckAlign();
  return entry;
}

TLWComponent* TLWComponents::Find(const std::string& AName) const {
  const int32_t i = IndexOf(AName);
  return i >= 0 ? FList[static_cast<size_t>(i)].get() : nullptr;
}

int32_t TLWComponents::IndexOf(const std::string& AName) const {
  if (AName.empty()) return -1;
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->FName == AName) return static_cast<int32_t>(i);
  return -1;
}

int32_t TLWComponents::IndexOf(const TLWComponent* AComponent) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == AComponent) return static_cast<int32_t>(i);
  return -1;
}

TLWComponent* TLWComponents::getComponent(int32_t index) const {
  return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)].get() : nullptr;
}

// NewIndex is the final place, counted with the entry taken out: moving 0 to 2 in A B C D gives B
// C A D. Indexes out of range, or equal ones, change nothing.
void TLWComponents::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex < 0 || CurIndex >= Count() || NewIndex < 0 || NewIndex >= Count() || CurIndex == NewIndex) return;
  auto entry = std::move(FList[static_cast<size_t>(CurIndex)]);
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, std::move(entry));
}

// Hides the control and leaves it on its parent; removal by index also takes it off.
void TLWComponents::Remove(const std::string& AName) {
  const int32_t i = IndexOf(AName);
  if (i < 0) return;
  if (ui::TControl* c = FList[static_cast<size_t>(i)]->FComponent) c->setVisible(false);
  FList.erase(FList.begin() + i);
  doCheckAlign();
}

// An index out of range does nothing. That covers the -1 which IndexOf returns for an entry this
// list does not hold.
void TLWComponents::Remove(int32_t index) {
  if (index < 0 || index >= Count()) return;
  if (ui::TControl* c = FList[static_cast<size_t>(index)]->FComponent) {
    c->setVisible(false);
    c->setParent(nullptr);
  }
  FList.erase(FList.begin() + index);
  doCheckAlign();
}

void TLWComponents::Remove(TLWComponent* AComponent) { Remove(IndexOf(AComponent)); }

void TLWComponents::Clear() {
  // Entries are taken out one at a time: freeing one tells its tool, which must not find it
  // in the list any more.
  while (!FList.empty()) {
    std::unique_ptr<TLWComponent> entry = std::move(FList.back());
    FList.pop_back();
    if (entry->FComponent != nullptr) entry->FComponent->setVisible(false);
  }
}

void TLWComponents::setTop(int32_t Value) {
  FTop = Value;
  doCheckAlign();
}

void TLWComponents::setLeft(int32_t Value) {
  FLeft = Value;
  doCheckAlign();
}

void TLWComponents::setBottom(int32_t Value) {
  FBottom = Value;
  doCheckAlign();
}

void TLWComponents::setRight(int32_t Value) {
  FRight = Value;
  doCheckAlign();
}

void TLWComponents::setMargin(int32_t Value) {
  FMargin = Value;
  doCheckAlign();
}

void TLWComponents::doCheckAlign() {
  // A control that resizes itself when placed may ask for a re-alignment (or change the list):
  // that one runs after the current pass, a bounded number of times.
  if (FAligning) {
    FAlignAgain = true;
    return;
  }
  FAligning = true;
  // Clears the flag on leaving, by an exception too; left set, it would turn every later call into
  // a mere request.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FAligning};
  // Trace with a request in every pass: after the first pass passes becomes 1, after the fourth it
  // is 4 and the loop ends, so the limit counts the first pass as well.
  int32_t passes = 0;
  do {
    FAlignAgain = false;
    placeAll();
  } while (FAlignAgain && ++passes < kMaxAlignPasses);
}

// Hidden and empty controls are left out, so spacers are not reported although they take up room
// in placeAll.
std::vector<TRectF> TLWComponents::Occupied() const {
  std::vector<TRectF> rects;
  for (const auto& entry : FList) {
    const ui::TControl* c = entry->FComponent;
    if (c == nullptr || !c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    rects.push_back(TRectF{c->X(), c->Y(), c->X() + c->Width(), c->Y() + c->Height()});
  }
  return rects;
}

void TLWComponents::placeAll() {
  const int32_t M = FMargin;
  // In the order of TRun: the four corner columns start at the top or bottom edge, the four corner
  // rows at the left or right edge, then one position for each centred edge.
  std::array<int32_t, rnCount> run{FTop,  FTop,    FBottom, FBottom, FLeft, FRight,
                                   FLeft, FRight,  FTop,    FBottom, FLeft, FRight};
  // The corner the scale bar occupies: its column and row start past it. The left-bottom and
  // right-bottom entries run on the top rows, but never over a bar in their bottom corner: there
  // they start past it.
  const TScaleBarExtent bar = FMap != nullptr ? FMap->ScaleBarExtent() : TScaleBarExtent{};
  // These stay empty unless the bar sits in that bottom corner; an empty value leaves the shared
  // top-row position as it is.
  std::optional<int32_t> clearLeftBottom, clearRightBottom;
  if (bar.Visible) {
    // A bar 20 high with a margin of 5 and a YMargin of 10 gives down = 35, so a top column that
    // starts at 0 begins at 35 and a bottom one at 600 begins at 565.
    const int32_t down = bar.Height + M + bar.YMargin, across = bar.ScaleWidth + M + bar.XMargin;
    switch (bar.AnchorPosition) {
      case apTopLeft:
        run[rnColTopLeft] = FTop + down;
        run[rnRowLeftTop] = FLeft + across;
        break;
      case apTopRight:
        run[rnColTopRight] = FTop + down;
        run[rnRowRightTop] = FRight - across;
        break;
      case apBottomLeft:
        run[rnColBottomLeft] = FBottom - down;
        run[rnRowLeftBottom] = FLeft + across;
        clearLeftBottom = run[rnRowLeftBottom];
        break;
      case apBottomRight:
        run[rnColBottomRight] = FBottom - down;
        run[rnRowRightBottom] = FRight - across;
        clearRightBottom = run[rnRowRightBottom];
        break;
      case apCenter:
        break;
    }
  }
  // Entries are placed in list order (by index: the list may change while a control is placed).
  for (size_t i = 0; i < FList.size(); ++i) {
    const TLWComponent* entry = FList[i].get();
    ui::TControl* c = entry->FComponent;
    // A hidden control gives up its room if its entry is named. Unnamed entries, such as the
    // spacers, still count when hidden.
    if (c == nullptr || (!entry->FName.empty() && !c->Visible())) continue;
    // A value past the table takes the last row instead of reading outside it.
    const TAlignRule& r = kAlignRules[std::min<size_t>(entry->FAlign, kAlignRules.size() - 1)];
    // lwNone: the control stays where its owner put it and moves no running position.
    if (r.X == xKeep && r.Y == yKeep) continue;
    int32_t W = rounded(c->Width()), H = rounded(c->Height());
    int32_t x = rounded(c->X()), y = rounded(c->Y());
    // max moves the position forward only, so a row already past the bar stays put. The top-left
    // row shares this position, and its later entries start from the moved place too. The right
    // side below mirrors this with min.
    if (entry->FAlign == lwLeftBottom && clearLeftBottom)
      run[rnRowLeftTop] = std::max(run[rnRowLeftTop], *clearLeftBottom);
    if (entry->FAlign == lwRightBottom && clearRightBottom)
      run[rnRowRightTop] = std::min(run[rnRowRightTop], *clearRightBottom);
    // A stretched control is placed by its stretched size (none below 0), so that a control
    // placed from the bottom or the right stays on the map.
    if (r.Stretch == sHeight) H = std::max(0, run[r.From] - run[r.To] - r.Less * M);
    if (r.Stretch == sWidth) W = std::max(0, run[r.From] - run[r.To] - r.Less * M);
    // An example for xRunBefore, from 800 with a margin of 5 and two controls 50 wide: the first
    // lands at 745 and sbLeft moves the position to 745, the second lands at 690, leaving 5
    // between them.
    switch (r.X) {
      case xKeep: break;
      case xMargin: x = M; break;
      case xRight: x = FRight - M - W; break;
      case xRun: x = run[r.XRun]; break;
      case xRunBefore: x = run[r.XRun] - M - W; break;
      case xCentre: x = (FRight - FLeft) / 2 - W / 2; break;
    }
    switch (r.Y) {
      case yKeep: break;
      case yRun: y = run[r.YRun]; break;
      case yRunAbove: y = run[r.YRun] - H; break;
      case yTop: y = FTop; break;
      case yBottom: y = FBottom - H - M; break;
      case yCentre: y = (FBottom - FTop) / 2 - H / 2; break;
    }
    c->SetBounds(static_cast<float>(x), static_cast<float>(y), static_cast<float>(W), static_cast<float>(H));
    // The size as the control took it.
    W = rounded(c->Width());
    H = rounded(c->Height());
    switch (r.How) {
      case sbNone: break;
      case sbDown: run[r.Step] += H + M; break;
      case sbUp: run[r.Step] -= H + 2 * M; break;
      case sbRight: run[r.Step] += W + M; break;
      case sbLeft: run[r.Step] -= W + M; break;
    }
  }
}

// ---- TLWMapComponents --------------------------------------------------------------------------

TLWMapComponents::TLWMapComponents(TOrvaneControl* AMap)
    : FMap(AMap), FLWComponents(std::make_unique<TLWComponents>(AMap)) {}

TLWMapComponents::~TLWMapComponents() = default;

TLWComponent* TLWMapComponents::Add(const std::string& AName, ui::TControl* AComponent, TLWComponentAlign AAlign) {
  if (AComponent == nullptr) return nullptr;
  ui::TControl* parent = FMap;
#if !LW_VCL
  if (FMap != nullptr && FMap->OverlayScreen() != nullptr) parent = FMap->OverlayScreen();
#endif
  // Without VCL the parent is the map's overlay layout if there is one, otherwise the map. It is
  // set before the entry is added, so that the first placement already works in its coordinates.
  if (parent != nullptr && AComponent->Parent() != parent) AComponent->setParent(parent);
  // Without a name the class name is used, so a second unnamed control of the same class takes
  // over the entry of the first, which gets hidden.
  TLWComponent* entry = FLWComponents->Add(AName.empty() ? AComponent->ClassName() : AName, AComponent, AAlign);
  checkImagePaint();
  return entry;
}

TLWComponent* TLWMapComponents::Add(int32_t AMargin, TLWComponentAlign AAlign) {
  // The map owns the spacer; hidden, it still takes its room (it has no name).
  auto* spacer = new ui::TRectangle(FMap);
  spacer->SetBounds(0, 0, static_cast<float>(AMargin), static_cast<float>(AMargin));
  spacer->setFill(0);
  ui::TControl* parent = FMap;
#if !LW_VCL
  if (FMap != nullptr && FMap->OverlayScreen() != nullptr) parent = FMap->OverlayScreen();
#endif
  spacer->setParent(parent);
  TLWComponent* entry = FLWComponents->Add("", spacer, AAlign);
  // Hidden after the entry is added, because adding shows the control. It is hidden on the control
  // itself, which starts no further placement.
  spacer->setVisible(false);
  return entry;
}

// ---- TLWCustomTool -----------------------------------------------------------------------------

TLWCustomTool::TLWCustomTool(TOrvaneControl* Map) : TLWCustomTool(Map, "") {}

// The map may be freed before the tool. The notification then sets FMap to nil, and the methods
// here test for that before they use the map.
TLWCustomTool::TLWCustomTool(TOrvaneControl* Map, const std::string& Name) : FMap(Map), FName(Name) {
  if (FMap != nullptr)
    FMapFreeNotification = FMap->AddFreeNotification([this](ui::TComponent*) {
      FMap = nullptr;
      FMapFreeNotification = 0;
    });
}

TLWCustomTool::~TLWCustomTool() {
  if (FComponent != nullptr) {
    // The callback is cut and the pointer cleared before the removal, so that the dying entry does
    // not write into a tool that is being destroyed.
    FComponent->FOnFree = nullptr;
    TLWComponent* entry = FComponent;
    FComponent = nullptr;
    entry->Remove();
  }
  if (FMap != nullptr) FMap->RemoveFreeNotification(FMapFreeNotification);
}

// Follows one entry at a time. The former entry loses its callback into this tool; the new one
// clears FComponent when it is freed, after which the getters give their defaults.
void TLWCustomTool::keep(TLWComponent* Entry) {
  if (FComponent == Entry) return;
  if (FComponent != nullptr) FComponent->FOnFree = nullptr;
  FComponent = Entry;
  if (FComponent != nullptr) FComponent->FOnFree = [this] { FComponent = nullptr; };
}

void TLWCustomTool::setLayout(TLWCustomToolLayout Value) { FLayout = Value; }

TLWComponent* TLWCustomTool::Add(const std::string& Name, ui::TControl* AComponent, TLWComponentAlign AAlign) {
  if (FMap == nullptr || FMap->Components() == nullptr) return nullptr;
  // The tool's own name is appended, so tools of one kind can share a map: "ZoomBar" with the name
  // "2" becomes "ZoomBar2".
  TLWComponent* entry = FMap->Components()->Add(Name + FName, AComponent, AAlign);
  keep(entry);
  return entry;
}

TLWComponentAlign TLWCustomTool::Align() const { return FComponent != nullptr ? FComponent->Align() : lwNone; }

void TLWCustomTool::setAlign(TLWComponentAlign Value) {
  if (FComponent != nullptr) FComponent->setAlign(Value);
  doChange();
}

int32_t TLWCustomTool::Width() const { return FComponent != nullptr ? FComponent->Width() : 0; }

void TLWCustomTool::setWidth(int32_t Value) {
  if (FComponent != nullptr) FComponent->setWidth(Value);
  doChange();
}

int32_t TLWCustomTool::Height() const { return FComponent != nullptr ? FComponent->Height() : 0; }

void TLWCustomTool::setHeight(int32_t Value) {
  if (FComponent != nullptr) FComponent->setHeight(Value);
  doChange();
}

bool TLWCustomTool::Visible() const { return FComponent != nullptr && FComponent->Visible(); }

void TLWCustomTool::setVisible(bool Value) {
  if (FComponent != nullptr) FComponent->setVisible(Value);
}

#if !LW_VCL
float TLWCustomTool::Opacity() const { return FComponent != nullptr ? FComponent->Opacity() : 1.0f; }

void TLWCustomTool::setOpacity(float Value) {
  if (FComponent != nullptr) FComponent->setOpacity(Value);
}
#else
TAlphaColor TLWCustomTool::getColor() const { return FComponent != nullptr ? FComponent->Color() : 0; }

void TLWCustomTool::setColor(TAlphaColor Value) {
  if (FComponent != nullptr) FComponent->setColor(Value);
}
#endif

// Gives the docked control itself, such as the zoom bar's panel, and not the control that holds
// it.
ui::TControl* TLWCustomTool::getParent() const { return FComponent != nullptr ? FComponent->Component() : nullptr; }

std::string TLWCustomTool::getSubName() const { return FComponent != nullptr ? FComponent->Name() : std::string(); }

// ---- TLayoutMap --------------------------------------------------------------------------------

bool TOnDrawToLayoutMap::operator==(const TOnDrawToLayoutMap& Other) const {
  return Object == Other.Object && SameHandlerCode(Code, Other.Code);
}

TLayoutMap::TLayoutMap(TOrvaneControl* AMap) : ui::TLayout(nullptr), FMap(AMap) {}

TLayoutMap::~TLayoutMap() = default;

void TLayoutMap::invalidateMap() {
  if (FMap != nullptr) FMap->Invalidate();
  ui::TControl::Invalidate();
}

// A callback already registered is not added twice, so it draws once per paint; the repaint is
// asked for in both cases.
void TLayoutMap::Add(const TOnDrawToLayoutMap& AValue) {
  if (std::find(FDrawToList.begin(), FDrawToList.end(), AValue) == FDrawToList.end()) FDrawToList.push_back(AValue);
  invalidateMap();
}

void TLayoutMap::Delete(const TOnDrawToLayoutMap& AValue) {
  const auto it = std::find(FDrawToList.begin(), FDrawToList.end(), AValue);
  if (it != FDrawToList.end()) FDrawToList.erase(it);
  invalidateMap();
}

TLayoutMapItemDraw* TLayoutMap::find(const std::string& Name) const {
  for (const auto& item : FDrawList)
    if (item->Name == Name) return item.get();
  return nullptr;
}

// An existing item keeps its place in the list, and with it its place in the stacking and drawing
// order.
TLayoutMapItemDraw& TLayoutMap::findOrAdd(const std::string& Name) {
  if (TLayoutMapItemDraw* item = find(Name)) return *item;
  FDrawList.push_back(std::make_unique<TLayoutMapItemDraw>());
  FDrawList.back()->Name = Name;
  return *FDrawList.back();
}

TLayoutMapItemDraw* TLayoutMap::Item(int32_t Index) const noexcept {
  return Index >= 0 && Index < ItemCount() ? FDrawList[static_cast<size_t>(Index)].get() : nullptr;
}

void TLayoutMap::Add(TTileServerInfo* TileServerInfo) {
  if (TileServerInfo == nullptr) return;
  TLayoutMapItemDraw& item = findOrAdd(TileServerInfo->Name());
  // The pointer is kept, and legend, position and margins are read through it at each placement,
  // so the item must be deleted before these settings are freed. Opacity is copied here and not
  // read again.
  item.TileServerInfo = TileServerInfo;
  item.Opacity = TileServerInfo->WMS_OpacityLegend();
  item.FBitmap = TileServerInfo->WMS_GraphicLegend();
  invalidateMap();
}

void TLayoutMap::Add(const std::string& Name, TLegendPosition position, uint8_t Opacity, const std::string& Url) {
  TLayoutMapItemDraw& item = findOrAdd(Name);
  item.position = position;
  item.Opacity = Opacity;
  // The loaded picture is dropped only for another address, so changing the opacity or position
  // alone does not fetch it again.
  if (item.FUrlBitmap != Url) item.FPoolBitmap.reset();
  item.FUrlBitmap = Url;
  // picture() prefers a tile server and then a bitmap to an address; both are cleared, or they
  // would hide the new one.
  item.FBitmap = nullptr;
  item.TileServerInfo = nullptr;
  invalidateMap();
}

void TLayoutMap::Add(const std::string& Name, TLegendPosition position, uint8_t Opacity, TBitmap* Bitmap) {
  TLayoutMapItemDraw& item = findOrAdd(Name);
  item.position = position;
  item.Opacity = Opacity;
  // Kept by pointer and read at each paint: the bitmap has to outlive the item or be replaced
  // first.
  item.FBitmap = Bitmap;
  item.FUrlBitmap.clear();
  item.FPoolBitmap.reset();
  item.TileServerInfo = nullptr;
  invalidateMap();
}

void TLayoutMap::Delete(const std::string& Name) {
  const auto it = std::find_if(FDrawList.begin(), FDrawList.end(), [&](const auto& i) { return i->Name == Name; });
  if (it == FDrawList.end()) return;
  FDrawList.erase(it);
  invalidateMap();
}

void TLayoutMap::Delete(const TTileServerInfo* TileServerInfo) {
  if (TileServerInfo == nullptr) return;
  const auto first = std::remove_if(FDrawList.begin(), FDrawList.end(),
                                    [&](const auto& i) { return i->TileServerInfo == TileServerInfo; });
  if (first == FDrawList.end()) return;
  FDrawList.erase(first, FDrawList.end());
  invalidateMap();
}

void TLayoutMap::UpdateOpacity(const std::string& Name, uint8_t Opacity) {
  if (TLayoutMapItemDraw* item = find(Name)) item->Opacity = Opacity;
}

void TLayoutMap::Clear() {
  FDrawList.clear();
  FDrawToList.clear();
  invalidateMap();
}

const TBitmap* TLayoutMap::picture(TLayoutMapItemDraw& Item) {
  // The sources in order: the tile server's current legend, which replaces what the item stored;
  // the item's own bitmap; the picture behind the address.
  const TBitmap* bitmap = Item.FBitmap;
  std::string url = Item.FUrlBitmap;
  if (Item.TileServerInfo != nullptr) {
    bitmap = Item.TileServerInfo->WMS_GraphicLegend();
    url = Item.TileServerInfo->WMS_UrlLegend();
  }
  // Read once through the map's image pool; until the pool has it, the item is skipped.
  if (bitmap == nullptr && !url.empty() && FMap != nullptr) {
    // Asked for while no picture object is held; afterwards the kept one is reused, and it counts
    // as soon as it is no longer empty.
    if (!Item.FPoolBitmap) Item.FPoolBitmap = FMap->getGraphic(url);
    bitmap = Item.FPoolBitmap.get();
  }
  return bitmap != nullptr && !bitmap->IsEmpty() ? bitmap : nullptr;
}

std::vector<TLayoutMap::TPlacedItem> TLayoutMap::placeItems() {
  std::vector<TPlacedItem> placed;
  if (FMap == nullptr || FMap->WorldInfo() == nullptr) return placed;
  const TLWWorldInfo& world = *FMap->WorldInfo();
  const double screenScale = world.FScreenScale > 0 ? world.FScreenScale : 1.0;
  const auto W = static_cast<int32_t>(Round(world.FTrueWidth * screenScale));
  const auto H = static_cast<int32_t>(Round(world.FTrueHeight * screenScale));

  // Stacking offsets of the four corners; the scale bar's corner starts past it.
  std::array<int32_t, 4> offset{0, 0, 0, 0};
  const TScaleBarExtent bar = FMap->ScaleBarExtent();
  if (bar.Visible) {
    switch (bar.AnchorPosition) {
      case apTopLeft: offset[0] = bar.Height; break;
      case apTopRight: offset[1] = bar.Height; break;
      // For a bar at the bottom the offset covers what lies between its top and the lower edge: H
      // 600 and Top 560 give 40, so an image 50 high with a margin of 10 lands at 600 - 50 - 10 -
      // 40 = 500.
      case apBottomLeft: offset[2] = H - bar.Top; break;
      case apBottomRight: offset[3] = H - bar.Top; break;
      case apCenter: break;
    }
  }
  for (const auto& item : FDrawList) {
    const TBitmap* bitmap = picture(*item);
    if (bitmap == nullptr) continue;
    TLegendPosition position = item->position;
    int32_t xm = 10, ym = 10;
    if (item->TileServerInfo != nullptr) {
      position = item->TileServerInfo->WMS_LegendPosition();
      xm = item->TileServerInfo->WMS_LegendXMargin();
      ym = item->TileServerInfo->WMS_LegendYMargin();
    }
    const TLegendRule& r = kLegendRules[std::min<size_t>(position, kLegendRules.size() - 1)];
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    const int32_t stacked = r.Corner >= 0 ? offset[static_cast<size_t>(r.Corner)] : 0;
    int32_t x = xm, y = ym;
    switch (r.X) {
      case lxMargin: x = xm; break;
      case lxRight: x = W - w - xm; break;
      case lxCentre: x = (W - w) / 2; break;
    }
    switch (r.Y) {
      case lyTopStacked: y = ym + stacked; break;
      case lyBottomStacked: y = H - h - ym - stacked; break;
      case lyTop: y = ym; break;
      case lyBottom: y = H - h - ym; break;
      case lyCentre: y = (H - h) / 2; break;
    }
    // With a margin of 10, a first top-left image 50 high sits at 10 and grows the offset to 60,
    // so the next one starts at 70.
    if (r.Corner >= 0) offset[static_cast<size_t>(r.Corner)] += ym + h;
    placed.push_back(TPlacedItem{item.get(), bitmap,
                                 TRectF{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                                        static_cast<float>(y + h)}});
  }
  return placed;
}

// Runs the same placement as Paint, so the rectangles match the drawing; they are in the map's
// scaled pixels, and asking may start the loading of a picture.
std::vector<TRectF> TLayoutMap::ItemRects() {
  std::vector<TRectF> rects;
  for (const TPlacedItem& placed : placeItems()) rects.push_back(placed.Rect);
  return rects;
}

void TLayoutMap::Paint(cairo_t* cr) {
  if (FMap == nullptr || FMap->WorldInfo() == nullptr) return;
  // The canvas draws on the surface the host paints on (a group, under a translucent parent),
  // with the host's transform to this layout, clipped to it. It is kept between paints.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (FCanvas == nullptr || FCanvasTarget != target) {
    FCanvas = std::make_unique<TCairoCanvas>(target);
    FCanvasTarget = target;
  }
  TCanvas& canvas = *FCanvas;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const TLWWorldInfo& world = *FMap->WorldInfo();
  // The map's pixels (its scale factor applied) brought back to the layout's.
  const double scale = world.FScale > 0 ? world.FScale : 1.0;
  // cairo computes x' = xx * x + xy * y + x0, while here the point stands on the left of the
  // matrix; hence yx goes to m12 and xy to m21. The scaling multiplied in front of it is applied
  // first.
  TMatrix toHost;
  toHost.m11 = m.xx;
  toHost.m12 = m.yx;
  toHost.m21 = m.xy;
  toHost.m22 = m.yy;
  toHost.m31 = m.x0;
  toHost.m32 = m.y0;
  // Every paint starts from the canvas's defaults, without the clip of the last one.
  canvas.RestoreState(TCanvasSaveState{TBrush{}, TStrokeBrush{}, TFont{},
                                       TMatrix::CreateScaling(1 / scale, 1 / scale) * toHost, {}});
  // The clip is given in map pixels: a layout 800 wide at scale 1.5 is clipped at 1200, which the
  // transform brings back to 800.
  canvas.IntersectClipRect(TRectF{0, 0, static_cast<float>(Width() * scale), static_cast<float>(Height() * scale)});
  canvas.BeginScene();
  // Ends the scene also when a callback below throws.
  const TScopeExit scene([&canvas] { canvas.EndScene(); });

  // The drawing order is attribution, legends, callbacks, so later ones cover earlier ones.
  if (FMap->ShowCopyrightTile()) FMap->FMXDraw_Copyright(canvas);

  for (const TPlacedItem& placed : placeItems()) {
    const TBitmap& bitmap = *placed.Picture;
    canvas.DrawBitmap(bitmap,
                      TRectF{0, 0, static_cast<float>(bitmap.Width()), static_cast<float>(bitmap.Height())},
                      placed.Rect, static_cast<float>(placed.Item->Opacity) / 100.0f, false);
  }

  // A callback may register or remove callbacks: walk a copy.
  const std::vector<TOnDrawToLayoutMap> callbacks = FDrawToList;
  for (const TOnDrawToLayoutMap& callback : callbacks)
    if (callback.Code) callback.Code(canvas);
}

// ---- Style values ------------------------------------------------------------------------------

std::string EncodeStyleValue(const std::string& text) { return EncodeCar(",;:\r\n", text); }

}  // namespace orvane
