// The style sheet of a shape manager and the records it works with.
//
// - The range-by-zoom values (TIntegerRangeZoom, TDoubleRangeZoom, TStyleIconRangeZoom): a value
//   that is either one value, a property reference "[name]", or a list of zoom ranges
//   "a-b=v,c=w,...".
// - TLWCartoCSSValues: the declarations of one rule; a shape also keeps one as its saved look
//   (SaveState / RestoreState).
// - TLWCartoStyles: the sheet itself, owned by the shape manager: variables, rules by selector
//   (chained per selector), zoom blocks, conditions; SetStyle writes the matching declarations
//   into a shape. Every change of the sheet takes a new generation; a shape whose style stamp
//   differs from it is stale and is restyled by the style pass.
//
// Sheet text: rules "head {name:value;...}". A head "@name" declares a variable; otherwise it is
// a comma-separated selector list, optionally followed by a zoom list "[zoom 12, 13]" or
// "[zoom *]" that applies to the first selector only. Declarations are recognised by letters of
// their name (see ulwCartoStyles_parse.cpp); "if:" adds a condition "prop<op>value" with the
// operators != % <= < = >= > ^= ~=. A rule that sets nothing, or whose condition cannot be read,
// is dropped; the other rules of the text are kept. Every fault met while reading (a "{" left
// open, text without "{", an unknown property, a value that is not a number, colour or name of
// its kind, a number out of its range, an unknown variable, an unreadable condition) is added to
// Messages with its line and column; what the fault leaves of its rule still applies.
// Reading is linear in the length of the text.
//
// Threads: main thread; SetStyle holds the sheet's lock while it works on a shape.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapesGroup;
class TLWShapeMarker;

// The value of a range type that was given no readable single value.
constexpr int32_t kNoRangeValue = -777;

// ---- Range-by-zoom values --------------------------------------------------------------------
// Text forms: a single value; "[name]", the value of the shape's property name; or a comma-
// separated list of entries "a-b=v" or "a=v" (zoom a to b inclusive; "a=v" is a to a). In an
// entry a missing or unreadable zoom gives 0 (the last zoom defaults to the first) and an
// unreadable value gives the type's fallback. The empty text gives no entries and the single
// value -777.
template <typename T>
struct TRangeZoomEntry {
  uint8_t First = 0;
  uint8_t Last = 0;
  T Value{};
};

// The three kinds share one template over the value type. The icon-style kind keeps its single
// value as an ordinal (int32_t, -777 when there is none). The enumeration kinds read their names
// (letter case ignored) or their ordinal as a plain integer:
//   icon style  "3D" "Flat" "FlatNoBorder" "SVG" "OwnerDraw" "Direction" "Text" (0..6);
//               an entry value that is neither gives si3D
//   POI shape   "Ellipse" "Star" "Rect" "Triangle" "OwnerDraw" "Hexagon" "Diamond" "Text"
//               "Arrow" (0..8), "Cross" "DiagCross" "DirectionSign" "None" (10..13); else PoiNone
//   line type   "straight" "bezier" "dot" "dotline" (0..3); else ltStraight
// A single text that is no name is read as entries. Only the integer and number kinds know the
// "[name]" form.
template <typename T>
class TRangeZoom {
public:
  using TSingle = std::conditional_t<std::is_enum_v<T>, int32_t, T>;

  // Integers: nothing when Value equals the stored text; otherwise the trimmed text is stored and
  // read. Numbers ("." as the decimal separator) and icon styles: the text is stored as given and
  // read.
  void setData(std::string_view Value);
  const std::string& Data() const noexcept { return FData; }
  // With entries: the value of the first entry whose range holds Zoom, else Default. Without: for
  // "[name]" and a shape, that shape's property read as a number, rounded for integers (the single
  // value when it is not one); otherwise the single value (icon styles: Default when there is
  // none). Icon styles never read Shape.
  T getValueForZoom(uint8_t Zoom, T Default, TLWShape* Shape = nullptr) const;
  // The value is read from the shape's property ("[name]" without entries).
  bool ReadsShape() const;

  std::string FData;
  TSingle FValue = kNoRangeValue;
  std::vector<TRangeZoomEntry<T>> FValues;
};

using TIntegerRangeZoom = TRangeZoom<int32_t>;
using TDoubleRangeZoom = TRangeZoom<double>;
using TStyleIconRangeZoom = TRangeZoom<TLWStyleIcon>;
using TPoiShapeRangeZoom = TRangeZoom<TPOIShape>;
using TLineTypeRangeZoom = TRangeZoom<TLWLineType>;

extern template class TRangeZoom<int32_t>;
extern template class TRangeZoom<double>;
extern template class TRangeZoom<TLWStyleIcon>;
extern template class TRangeZoom<TPOIShape>;
extern template class TRangeZoom<TLWLineType>;

// ---- Names of the enumerations in style text (letter case ignored) --------------------------
// False when the text is neither a name nor an ordinal of the type.
bool StyleTextToStyleIcon(std::string_view S, TLWStyleIcon& Value);
bool StyleTextToPoiShape(std::string_view S, TPOIShape& Value);
bool StyleTextToLineType(std::string_view S, TLWLineType& Value);
// "straight", "bezier", "dot", "dotline".
std::string LineTypeToStyleText(TLWLineType Value);
// "solid" "dot" "dash" "dashdot" "userstyle"; any other text psSolid.
TPenStyle StyleTextToPenStyle(std::string_view S);
// "Clear" "Cross" "DiagCross" "BDiagonal" "Horizontal" "FDiagonal" "Vertical" "Graphic"; any
// other text bsSolid.
TBrushStyle StyleTextToBrushStyle(std::string_view S);

// ---- The declarations of one rule, or the saved look of a shape -------------------------------
enum TLWCartoCSSPropertie : uint8_t {
  cpZindex, cpBorderSize, cpFillColor, cpColor, cpBorderColor, cpHoverColor, cpHoverBorderColor,
  cpGraphic, cpPenStyle, cpLineType, cpPolygonStyle, cpLevel, cpWeight, cpOpacity, cpFillOpacity,
  cpVisible, cpWidth, cpHeight, cpUnit, cpFontFamily, cpFontSize, cpFontBold, cpFontItalic,
  cpRotate, cpXAnchor, cpYAnchor, cpStyleIcon, cpScale, cpAngle, cpDark, cpLight, cpMeterWeight,
  cpCustomDash, cpFov, cpFontColor, cpPoishape
};
using TLWCartoCSSProperties = TSet<TLWCartoCSSPropertie>;

enum TLWCartoCSSCondition : uint8_t {
  ccNo, ccEgal, ccSup, ccInf, ccSupEgal, ccMod, ccInfEgal, ccDifferent, ccStartPos, ccPos
};

// One rule of a selector. FProperties tells which declarations the rule sets. Rules added later
// for the same selector hang on FNext (owned) and are applied after it.
class TLWCartoCSSValues : public TObject, public TLWSlabAllocated {
public:
  TLWCartoCSSValues() = default;

  std::unique_ptr<TLWCartoCSSValues> FNext;
  TLWCartoCSSProperties FProperties;
  TLWCartoCSSCondition FCondition = ccNo;
  std::string FConditionProperty;
  std::string FConditionValue;
  bool FisPointRule = false;        // the selector begins with "."
  bool FisDoublePointRule = false;  // the selector contains ":"
  bool FisHoverRule = false;
  bool FisSelectedRule = false;
  bool FisPressedRule = false;
  bool FisFocusedRule = false;

  TStyleIconRangeZoom FStyleIcon;
  TDoubleRangeZoom FScale;
  int32_t FAngle = 0;
  int32_t FZindex = 0;
  int32_t FDarkLight = 0;
  TAlphaColor FCOlor = 0;
  std::string FVisible;  // "true" / "false" / "[text]"
  std::string FGraphic;
  std::string FLevel;
  std::string FFontFamily;
  TIntegerRangeZoom FWidth;
  TIntegerRangeZoom FHeight;
  TIntegerRangeZoom FBorderSize;
  TIntegerRangeZoom FFov;
  TIntegerRangeZoom FFontSize;
  TIntegerRangeZoom FWeight;
  TLineTypeRangeZoom FLineType;
  TPoiShapeRangeZoom FPoiShape;
  int32_t FXAnchor = -7777;
  int32_t FYAnchor = -7777;
  uint8_t FOpacity = 100;
  uint8_t FFillOpacity = 100;
  bool FRotate = false;
  bool FMeterWeight = false;
  bool FFontBold = false;
  bool FFontItalic = false;
  TAlphaColor FHoverColor = 0;
  TAlphaColor FBorderColor = 0;
  TAlphaColor FHoverBorderColor = 0;
  TAlphaColor FFillColor = 0;
  TAlphaColor FFontColor = 0;
  TPenStyle FPenStyle = psSolid;
  TBrushStyle FPolygoneStyle = bsSolid;
  TPOIUnit FUnit = puPixel;
  TDashStyle FDashStyle;
};

// Selector text to the first rule of its chain, in insertion order; lookups ignore letter case
// and take constant time.
class TLWCartoRuleList {
public:
  struct TEntry {
    std::string Selector;
    std::unique_ptr<TLWCartoCSSValues> Rule;
  };
  int32_t Count() const noexcept { return static_cast<int32_t>(FEntries.size()); }
  const TEntry& Entry(int32_t Index) const { return FEntries.at(static_cast<size_t>(Index)); }
  // -1 when absent.
  int32_t IndexOf(std::string_view Selector) const;
  // The first rule of the selector's chain; nil when absent.
  const TLWCartoCSSValues* Find(std::string_view Selector) const;
  // Appends Rule at the end of the selector's chain (a new entry for a new selector).
  void Add(std::string_view Selector, std::unique_ptr<TLWCartoCSSValues> Rule);
  // Room for Count entries in all, so that a long text grows the list once.
  void Reserve(size_t Count);
  void Delete(int32_t Index);
  // Deletes every entry whose selector Match accepts, in one pass.
  template <typename F>
  void DeleteIf(F Match) {
    std::erase_if(FEntries, [&](const TEntry& e) { return Match(e.Selector); });
    reindex();
  }
  void Clear() {
    FEntries.clear();
    FIndex.clear();
    forgetVerdicts();
  }
  TLWCartoRuleList() = default;
  TLWCartoRuleList(TLWCartoRuleList&&) noexcept = default;
  TLWCartoRuleList& operator=(TLWCartoRuleList&&) noexcept = default;

  // What the sheet's styling found of each selector for one sort of shape (a key it makes of the
  // group's name, the kind, the figure and the states), one byte an entry: forgotten at every
  // change of the entries. Read and written under the sheet's lock only.
  using TVerdicts = std::shared_ptr<const std::vector<uint8_t>>;
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view Key) const noexcept { return std::hash<std::string_view>{}(Key); }
  };
  using TVerdictMap = std::unordered_map<std::string, TVerdicts, TKeyHash, std::equal_to<>>;
  TVerdictMap& Verdicts() const noexcept { return FVerdicts; }
  // The key asked last and its verdicts (shapes of one sort usually come one after the other).
  std::string& LastVerdictsKey() const noexcept { return FLastKey; }
  TVerdicts& LastVerdicts() const noexcept { return FLastVerdicts; }
  // Counts the changes of the entries (a run that sees it move stops trusting its verdicts).
  uint64_t Changes() const noexcept { return FChanges; }

private:
  // Open addressing over FEntries: each slot holds the hash of a case-folded selector and its
  // index plus one (0: empty); at most half of the slots are used.
  struct TSlot {
    uint32_t Tag = 0;    // the upper half of the hash
    uint32_t Entry = 0;
  };
  static uint64_t hashOf(std::string_view Selector);
  // The slot of Selector: its own, or the empty one where it would go.
  size_t slotOf(std::string_view Selector, uint64_t Hash) const;
  void insertSlot(uint64_t Hash, uint32_t Entry);
  void reindex();
  void forgetVerdicts() noexcept {
    ++FChanges;
    FVerdicts.clear();
    FLastKey.clear();
    FLastVerdicts.reset();
  }
  std::vector<TEntry> FEntries;
  std::vector<TSlot> FIndex;
  mutable TVerdictMap FVerdicts;
  mutable std::string FLastKey;
  mutable TVerdicts FLastVerdicts;
  uint64_t FChanges = 0;
};

// A fault met while reading sheet text: 1-based line and column (in characters) within the text
// given to setTextRules, addRules or addRule, and what is wrong there.
struct TLWCartoMessage {
  int32_t Line = 0;
  int32_t Column = 0;
  std::string Text;
};

// ---- The style sheet -------------------------------------------------------------------------
class TLWCartoStyles : public TObject {
public:
  // The four state suffixes of selectors.
  static constexpr std::string_view S_SELEC = ":selected";
  static constexpr std::string_view S_HOVER = ":hover";
  static constexpr std::string_view S_PRESSED = ":pressed";
  static constexpr std::string_view S_FOCUSED = ":focused";
  // Their lengths.
  static constexpr size_t L_S_SELEC = S_SELEC.size();
  static constexpr size_t L_S_HOVER = S_HOVER.size();
  static constexpr size_t L_S_PRESSED = S_PRESSED.size();
  static constexpr size_t L_S_FOCUSED = S_FOCUSED.size();

  // A sheet of the manager value (may be nil: such a sheet never asks for repaints). Its
  // generation starts at 1, so every new shape (stamp 0) is stale.
  explicit TLWCartoStyles(TLWShapesGroup* value);
  ~TLWCartoStyles() override;
  TLWCartoStyles(const TLWCartoStyles&) = delete;
  TLWCartoStyles& operator=(const TLWCartoStyles&) = delete;

  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

  // Generation of the sheet: a 64-bit counter raised by every change (never 0). A shape whose
  // stamp differs is stale.
  uint64_t TimeChanged() const noexcept { return FTimeChanged.load(std::memory_order_relaxed); }
  // Milliseconds spent in SetStyle since the counter was last reset (the passes reset it).
  int64_t TimeInStyle() const noexcept { return FTimeInStyleUs / 1000; }
  void setTimeInStyle(int64_t Value) noexcept { FTimeInStyleUs = Value * 1000; }
  // The rules changed since the last UpdateStyles.
  bool Changed() const noexcept { return FChanged; }

  // With an owner, when the sheet changed or ForceUpdate: the owner's isUpdateStyles is set, a
  // new generation starts, Changed is cleared and the owner is invalidated (repaint). Every
  // shape is stale afterwards.
  void UpdateStyles(bool ForceUpdate);
  // With an owner: a new generation and Changed cleared, without a repaint.
  void UpdateStylesZoom();

  // ---- Rules
  // The sheet text as last set or extended.
  const std::string& Rules() const noexcept { return FTextRules; }
  // Clear, then the text becomes the sheet.
  void setTextRules(std::string_view value);
  // Appends the rules of the text (cut after every "}") to the sheet.
  void addRules(std::string_view value);
  // Parses one rule; with saveValue its text (a "}" added when missing) and CR LF are appended to
  // Rules. Empty text and text without "{" add nothing.
  void addRule(std::string_view value, bool saveValue = true);
  // One rule for every zoom with the declarations of Body, for Selector as it stands: nothing
  // in it is read as a zoom list, a comment or a further selector (a group's own rule, whose
  // selector holds the group's name). Not kept in Rules.
  void addSelectorRule(std::string_view Selector, std::string_view Body);
  // Removes the rules of the selector before "{" (exact), then addRule.
  void ClearAddRule(std::string_view value, bool saveValue = true);
  // Without Partial: the rules of the selector equal to the trimmed Name (case ignored); with
  // Partial: of every selector beginning with Name (case kept). Rules for all zooms only.
  void ClearSelector(std::string_view Name, bool Partial);
  // Every rule and zoom block, and Rules; the variables stay.
  void Clear();
  // A missing or unreadable file changes nothing and gives false.
  bool LoadFromFile(const std::string& filename);
  // Writes Rules; false when the file cannot be written.
  bool SaveToFile(const std::string& filename) const;

  // The faults met while reading the text of the sheet: setTextRules and Clear start a new list,
  // addRules and addRule add to it.
  const std::vector<TLWCartoMessage>& Messages() const noexcept { return FMessages; }

  // The variables, one line "@name=value" each.
  const TStringList& Params() const noexcept { return FParams; }
  // The rules for all zooms, and the zoom block of a key ("zoom 12", "zoom *"; nil when none).
  const TLWCartoRuleList& RuleList() const noexcept { return FRules; }
  const TLWCartoRuleList* ZoomRules(std::string_view Key) const;

  // The current zoom key "zoom N" (set by the manager when the zoom changes). Empty: the zoom of
  // the shape's world state is used.
  const std::string& ActualZoom() const noexcept { return FActualZoom; }
  void setActualZoom(int32_t Zoom);

  // Folder of marker icons chosen by property (a path delimiter is appended when missing), and
  // the pattern of their file names, in which the first "%s" stands for the property's value.
  const std::string& GraphicDirectory() const noexcept { return FGraphicDirectory; }
  void setGraphicDirectory(std::string_view value);
  std::string GraphicNameFormat = "%s-15.svg";

  // Styles one shape: its stamp becomes TimeChanged, then the rules of the zoom block "zoom *",
  // of the current zoom and for all zooms are applied in that order. Nothing for nil.
  // Markers of one sort (group, class, zoom and states) that no rule can tell apart share what
  // the sheet found for the first of them: the rules it applied are applied to the others in
  // the same order, without their selectors being asked again. A sheet that reads a condition
  // in the rules that pick them, or a shape's name or properties in its selectors, styles a
  // marker with a name or properties on its own. The record is the sheet's, used by one caller at
  // a time: a caller that finds it in use (another thread, or a host's handler run by a setter)
  // styles through the whole sheet.
  void SetStyle(TLWShape* item);
  // True while this thread applies a sheet to Shape. A line whose path changed reports it after
  // the sheet is released (the sheet is locked while it applies, and a host's handler may ask
  // for the map's groups, whose locks a drawing thread holds before the sheet's).
  static bool isStyling(const TLWShape* Shape) noexcept;

  // The styling of a collection pass's walk, which asks one shape after another whether it is
  // visible (TLWShape::getVisible, which restyles a stale shape). A stale plain marker of the
  // sort the sheet recorded last, which SetStyle would give the recorded fields, is given them
  // here with what getVisible does after (the group and the manager marked, the rest look
  // saved), the rest of the work once for the run: the record taken while markers after markers
  // take it, the saved look's holds taken in batches, the time spent timed over batches of
  // markers (one span from the first marker's start to the last one's end, the walk between
  // them included) and added to the budget when the record is given back, and the group told of the markers' changes (a repaint asked) once,
  // when the run ends. Any other shape is left to getVisible. Main thread.
  class TAlikeRun {
  public:
    explicit TAlikeRun(TLWCartoStyles* Styles) noexcept : FStyles(Styles) {}
    ~TAlikeRun() { release(); }
    TAlikeRun(const TAlikeRun&) = delete;
    TAlikeRun& operator=(const TAlikeRun&) = delete;
    // Styles Shape as getVisible would restyle it, true; false when it is not stale or not of
    // the sort recorded (the record is given back first: getVisible is to be asked).
    bool Style(TLWShape& Shape) { return stale(Shape) && styleStale(Shape); }
    // Style for a shape whose ShowOnMap is asked next: a shape that asks getVisible first in it
    // (every plain marker but one fitted to its bounds); false for the others (left to it).
    // Quiet: nothing that may run the host's code ran since the run styled the shape before.
    bool StyleBeforeShowing(TLWShape& Shape, bool Quiet = false) {
      return stale(Shape) && styleStaleBeforeShowing(Shape, Quiet);
    }
    // Gives the record, the holds left and the time back and tells the group of the changes:
    // before anything but the run styles a shape again (a run left by a fault gives back what
    // it holds and tells nothing).
    void End();
    // Gives the record and the time back, for a shape the run leaves to getVisible.
    void Pause() noexcept;

  private:
    // Tested inline: a warm pass finds every shape styled.
    bool stale(const TLWShape& Shape) const noexcept {
      return FStyles != nullptr && Shape.FTimeStyleChanged != FStyles->FTimeChanged.load(std::memory_order_relaxed);
    }
    bool styleStale(TLWShape& Shape, bool Quiet = false);
    bool styleStaleBeforeShowing(TLWShape& Shape, bool Quiet);
    void release() noexcept;
    // The rest look of a marker given the recorded fields (After), as SaveState would save it;
    // false when SaveState is to save it.
    bool saveLook(TLWShapeMarker& Marker, const TLWSavedLook& Look);
    TLWCartoStyles* const FStyles;
    bool FTaken = false;  // the sheet's record (FAlikeInUse)
    TLWShapes* FTold = nullptr;  // the group to tell of the markers' changes at the end
    int64_t FSpentUs = 0;  // not yet added to the sheet's budget
    // The span being timed: the clock read before the first marker of a batch of up to
    // kTimedBatch styled markers and again after its last (FBatched markers styled in it so
    // far; 0: none open).
    static constexpr uint32_t kTimedBatch = 16;
    int64_t FBatchStartUs = 0;
    uint32_t FBatched = 0;
    void closeBatch() noexcept;
    // The saved look the run holds once itself, and the holds of it not given to a marker yet.
    uint16_t FLook = 0;
    uint32_t FHolds = 0;
    TLWSavedLook FLookHeld{};
    bool FLookChecked = false;  // FLookHeld is the record's look since the record was taken
    // The group of the shape the run styled last, whose name was the record's: while nothing
    // that may run the host's code runs (Quiet), the name stays (it changes only when the group
    // is removed and taken again).
    const TLWShapes* FNamed = nullptr;
  };

  // The built-in sheet for groups filled from OpenStreetMap data; "$G$" stands for the group.
  static const std::string& OsmStyleSheet();
  // The built-in sheet with every "$G$" (any case) replaced by "#" and the group's name.
  static std::string OsmStyleSheetFor(std::string_view GroupName);

private:
  class TApplier;  // one run of SetStyle (groups/ulwCartoStyles_apply.cpp)
  // What the declarations read and write of a plain marker (TLWShapeMarker itself, without a
  // cold block): its look, the field of view's angle, its size flag and whether it names a
  // picture.
  struct TMarkerFields {
    TLWSavedLook Look;
    int16_t FovAngle = 0;
    bool MinimalSize = false, Pictured = false;
    friend bool operator==(const TMarkerFields&, const TMarkerFields&) = default;
  };
  // What styling the first marker of a sort found: the rules applied, in order, each with the
  // list it came from (0 "zoom *", 1 the current zoom, 2 every zoom) and whether it applied as
  // the group's; and what the selectors read of the marker beside its sort.
  struct TAlike {
    struct TApplied {
      const TLWCartoCSSValues* Rule;
      uint8_t List;
      bool GroupRule;
    };
    // The sort: the sheet's revision and generation, the group (and its name as the selectors
    // read it), the class, the zoom, the states and the group's use of the icon folder.
    uint64_t Revision = 0, Generation = 0;
    const TLWShapes* Group = nullptr;
    std::string GroupName;
    const std::string* Class = nullptr;
    std::string ClassName;
    uint8_t Zoom = 0, States = 0;
    bool Directory = false;
    // Valid: the markers of the sort may take Applied; Alone: a rule that picks them reads a
    // condition, or the icon folder names them by property: each is styled on its own.
    bool Valid = false, Alone = false;
    // A selector may name the shape (only unnamed markers share), or read properties (only
    // markers without a property bag, in a group holding none, share).
    bool NamesRead = false, PropertiesRead = false;
    std::vector<TApplied> Applied;
    // Copy: a plain marker of the sort whose fields read Before is given After's, as the rules
    // applied would write them (they write only these fields, read nothing else of the marker and
    // run no code of the host's); Notifies: a setter of theirs tells the group of a change.
    bool Copy = false, Notifies = false;
    TMarkerFields Before, After;
  };

  class TReport;   // where the faults of one text go (groups/ulwCartoStyles_parse.cpp)

  void newChangeTime();
  // Any change of the rules, their zoom blocks, the current zoom key or the icon folder: what
  // the sheet found for a sort of marker is found afresh.
  void revise() noexcept { FRevision.fetch_add(1, std::memory_order_relaxed); }
  // The rules applied to a marker of a sort already styled (see SetStyle); false when the
  // marker is to be styled on its own.
  bool styleAlike(TLWShape& Item);
  // Whether the markers of the sort just recorded may be given its fields (TAlike::Copy), from
  // the fields of the marker recorded before (Before) and after (After) the rules.
  static bool copiesAlike(const TAlike& Record, const TLWShapeMarker& Marker, const TMarkerFields& Before,
                          const TMarkerFields& After);
  static TMarkerFields fieldsOf(const TLWShapeMarker& Marker);
  // The fields of a sort (TAlike::After) given to a plain marker, as its setters would write them.
  static void giveFields(TLWShapeMarker& Marker, const TMarkerFields& Fields);
  // Code of the host's hears of the shape's changes (its group's, its manager's, its resizing).
  static bool told(const TLWShape& Shape);
  // The recorded fields given to a marker of the sort; false when it is to take the rules.
  bool copyAlike(TLWShape& Item);
  // Item is of the sort recorded last (TAlike). NameKnown: its group's name was found to be the
  // record's already (a group keeps its name while its lists are walked). Manager: Item's, when
  // the caller holds it.
  bool ofAlikeSort(const TLWShape& Item, bool NameKnown = false, const TLWShapesGroup* Manager = nullptr) const;
  // Whether a selector that reads properties could find any for the shape: its own (a bag made),
  // or its group's.
  static bool holdsProperties(const TLWShape& Shape, const TLWShapes& Group);
  // The rules of a whole text, cut after every "}".
  void addText(std::string_view value);
  // One rule (its comments blanked); Report places its faults in the whole text.
  void addRuleText(std::string_view value, TReport& Report);
  // The rule of Selector with the declarations of Body added to List, unless it is malformed or
  // sets nothing.
  void addParsedRule(TLWCartoRuleList& List, std::string_view Selector, std::string_view Body,
                     TReport* Report);
  // Declarations and condition of one rule; false when the rule is malformed.
  bool parseDeclarations(std::string_view Text, TLWCartoCSSValues& Rule, TReport* Report) const;
  // Report places the faults of the value at At.
  void parseDeclaration(std::string_view Name, std::string Value, TLWCartoCSSValues& Rule,
                        TReport* Report, std::string_view At) const;
  TLWCartoRuleList& zoomList(const std::string& Key);

  TLWShapesGroup* FParent;
  TCriticalSection FCritSect;
  TStringList FParams;
  TLWCartoRuleList FRules;
  std::vector<std::pair<std::string, std::unique_ptr<TLWCartoRuleList>>> FZoomRules;
  std::string FTextRules;
  std::string FActualZoom;
  std::string FGraphicDirectory;
  std::vector<TLWCartoMessage> FMessages;
  // Atomic: the loaders' workers read it (the visibility of the shapes they measure) while the
  // main thread restyles after another load of the same group.
  std::atomic<uint64_t> FTimeChanged{0};
  // Microseconds, so that many short runs add up; shapes styled on a loader thread add theirs
  // while the main thread reads it.
  std::atomic<int64_t> FTimeInStyleUs{0};
  // The changes of the sheet (see revise), the record of the last sort of marker styled and
  // whether a caller uses it.
  std::atomic<uint64_t> FRevision{0};
  TAlike FAlike;
  std::atomic<bool> FAlikeInUse{false};
  bool FChanged = false;
  // A rule has a condition on the shape's index: SetStyle asks the shape's list for it before
  // the sheet's lock is taken (a list's lock comes before the sheet's).
  mutable std::atomic<bool> FIndexConditions{false};
};

}  // namespace orvane
ORVANE_PUBLIC_END
