// The vector style sheet: reads a style document (the JSON style format of vector maps, a
// subset) into ordered rules per source layer, with the background colour, the source layers
// of the tiles (from a TileJSON "vector_layers" array) and the sprite sheet that icons and fill
// patterns are cut from.
//
// The document is read by searching keys as text from a position (no document tree): layers are
// cut at their "id" keys, so a key belongs to the layer whose "id" precedes it.
//
// Threading: main thread only; loading, rule edits and painting all happen there and take no
// lock. Style and sprite downloads are synchronous and bounded by the HTTP client's time-outs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "rendering/ulwVectorExpressions.h"
#include "rendering/ulwVectorPaint.h"
#include "tiles/vector_tile.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The layer "type" of a style layer; vtNone for any other text.
enum TVectorLayerType : uint8_t {
  vltFill,
  vltLine,
  vltSymbol,
  vltCircle,
  vltHeatmap,
  vltFill_extrusion,
  vltRaster,
  vltHillshade,
  vltBackground,
  vtNone
};

enum TIconAnchor : uint8_t { iaCenter, iaTop, iaLeft, iaRight, iaBottom, iaTopLeft, iaTopRight, iaBottomLeft, iaBottomRight };
enum TIconTextFit : uint8_t { itfNone, itfWidth, itfHeight, itfBoth };

// The rectangle of a label whose text measures TextWidth x TextHeight in a font of FontSize
// pixels, hanging below (X, Y): at most MaxWidth wide (a wider text takes more rows), with Padding
// around it.
TRect VectorLabelRect(int32_t TextWidth, int32_t TextHeight, int32_t FontSize, int32_t X, int32_t Y, int32_t MaxWidth, int32_t Padding);
// An icon of W x H fitted to its label by Fit: its scales (SX, SY, unchanged where not fitted)
// and the label moved down by half the fitted icon's height.
void FitVectorIcon(TIconTextFit Fit, int32_t W, int32_t H, TRect& Label, double& SX, double& SY);
enum TTextTransform : uint8_t { ttNone, ttUpperCase, ttLowerCase };

// The enumerations of their exact (case-sensitive) texts; the first value for any other text.
TVectorLayerType StrToVectorLayerType(std::string_view S) noexcept;
TIconAnchor StrToIconAnchor(std::string_view S) noexcept;
TIconTextFit StrToIconTextFit(std::string_view S) noexcept;
TTextTransform StrToTextTransform(std::string_view S) noexcept;

// A change notification of the style sheet and its layers (Sender: the object that changed).
using TVectorNotifyEvent = std::function<void(void* Sender)>;

// ---------------------------------------------------------------------------------------------
// Source layers

class TVectorLayer {
public:
  explicit TVectorLayer(std::string AName) : FName(std::move(AName)) {}

  const std::string& Name() const noexcept { return FName; }
  int32_t MinZoom() const noexcept { return FMinZoom; }
  int32_t MaxZoom() const noexcept { return FMaxZoom; }
  bool Visible() const noexcept { return FVisible; }

  // Each setter fires OnChange when the value changes; a zoom outside 0..24 is ignored.
  void setVisible(bool Value);
  void setMinZoom(int32_t Value);
  void setMaxZoom(int32_t Value);

  TVectorNotifyEvent OnChange;

private:
  std::string FName;
  int32_t FMinZoom = 0;
  int32_t FMaxZoom = 14;
  bool FVisible = true;
};

class TVectorLayers {
public:
  // Reads a TileJSON "vector_layers" text: each "id" with the "minzoom" and "maxzoom" after it.
  void AddFromVector_layers(std::string_view AValue);
  // The layer of that exact name, or a new one (min zoom 0, max zoom 14, visible).
  TVectorLayer* AddFromName(std::string_view AValue);
  TVectorLayer* IndexOf(std::string_view AName) const noexcept;

  size_t Count() const noexcept { return FList.size(); }
  TVectorLayer* Items(size_t Index) const noexcept { return FList[Index].get(); }
  void Clear() noexcept { FList.clear(); }

private:
  std::vector<std::unique_ptr<TVectorLayer>> FList;
};

// ---------------------------------------------------------------------------------------------
// Rules

class TVectorStyles;

class TVectorLayerStyleRule {
public:
  explicit TVectorLayerStyleRule(TVectorStyles* AParent) : FParent(AParent) {}
  TVectorLayerStyleRule(const TVectorLayerStyleRule&) = delete;
  TVectorLayerStyleRule& operator=(const TVectorLayerStyleRule&) = delete;

  // Fires the sheet's Update when the value changes.
  void setVisible(bool Value);
  // Whether the rule draws the feature at this zoom: while the map moves only polygons pass;
  // then by the rule type (symbol rules draw their placement's geometry) and the filter.
  bool isShow(double Zoom, TDecodedFeature& DecodedFeature, bool isMove);

  std::string FId;
  std::string FSource_Layer;
  std::string FImageName;
  TVectorLayerType FType = vtNone;
  double FMaxZoom = 14.0;
  double FMinZoom = 0.0;
  bool FVisible = false;
  std::unique_ptr<TPropertyVectorFilters> FFilter;
  std::unique_ptr<TCustomVectorPainter> FPainter;
  TExpressionNode FImage;
  TIconAnchor FImageAnchor = iaCenter;
  TIconTextFit FIconTextFit = itfNone;
  TTextTransform FText_Transform = ttNone;
  TVectorStyles* FParent;
  TGeomType FSymbol_Placement = VMT_POINT;
};

using TVectorLayerStyleRules = std::vector<std::unique_ptr<TVectorLayerStyleRule>>;

// ---------------------------------------------------------------------------------------------
// Sprite sheet

struct TVectorIndexSprite {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t PixelRatio = 0;
};

class TVectorSprite {
public:
  TVectorSprite();
  ~TVectorSprite();
  TVectorSprite(const TVectorSprite&) = delete;
  TVectorSprite& operator=(const TVectorSprite&) = delete;

  // Empties the index and the cut patterns, then reads the sheet image and the index (files or
  // http(s) addresses). A sheet that cannot be read leaves the previous image; an index that
  // cannot be read or is not a JSON object leaves the index empty. True when both were read;
  // otherwise LastError says what was not read, and why.
  bool LoadFromFile(const std::string& ASprite, const std::string& AIndex);
  const std::string& LastError() const noexcept { return FLastError; }
  // Reads an index text; false (and an empty index) when it is not a JSON object.
  bool setIndex(std::string_view AIndexText);
  // Empties the index and the patterns (the sheet image stays).
  void Clear() noexcept;

  // The sprite of that exact name, or null.
  const TVectorIndexSprite* IndexOf(std::string_view AName) const noexcept;
  size_t Count() const noexcept { return FIndex.size(); }
  const TBitmap& Sheet() const noexcept { return *FSprite; }
  const std::map<std::string, TVectorIndexSprite, std::less<>>& Index() const noexcept { return FIndex; }
#if !LW_VCL
  // A bitmap of one sprite cut out of the sheet (cached), or null for an unknown name or a
  // rectangle outside the sheet.
  TBitmap* getPattern(std::string_view NamePattern);
#endif

private:
  std::string FLastError;
  std::unique_ptr<TBitmap> FSprite;
  std::map<std::string, TVectorIndexSprite, std::less<>> FIndex;
#if !LW_VCL
  std::map<std::string, std::unique_ptr<TBitmap>, std::less<>> FSpritePatterns;
  std::mutex FPatternsLock;  // the tiles of a repaint may be painted on several threads
#endif
};

// ---------------------------------------------------------------------------------------------
// The style sheet

class TVectorStyles {
public:
  TVectorStyles();
  ~TVectorStyles();
  TVectorStyles(const TVectorStyles&) = delete;
  TVectorStyles& operator=(const TVectorStyles&) = delete;

  // Loads a style: a file name or an http(s) address is fetched (an address, and the sprite's,
  // with the short limits of a tile-setup request: skTileSetup, core/ulwHttp_service.h), any
  // other text is the document. Every rule of the previous style is dropped first; OnChange
  // fires once. False (with LastError) when the document is empty or could not be fetched (the
  // reason: ServiceRequest's text for an address), when its "layers" is no list, when none of
  // its layers can be used (every one of a type not known), or when its "layers" array is cut
  // short: the layers read whole are kept, the cut one is skipped. What was left out of a style
  // otherwise loaded is listed in Messages: a layer of a type not known, a sprite sheet or index
  // that could not be read (with why).
  bool setJSOnStyle(const std::string& source);
  // False when the file does not exist or cannot be read.
  bool LoadFromFile(const std::string& AFilename);
  // One style layer object: "id" (null without), "type", "source-layer" (or "source"; null
  // without both), "layout", "paint", "filter", "minzoom", "maxzoom".
  TVectorLayerStyleRule* addRuleLayer(std::string_view JSonLayer);
  // Builds one rule and appends it to its source layer; null when none was made.
  TVectorLayerStyleRule* AddRule(std::string_view id, std::string_view type, std::string_view maxzoom,
                                 std::string_view minzoom, std::string_view layout, std::string_view filter,
                                 std::string_view paint, std::string_view source_layer);
  // Removes and frees the rule; false for null or a rule not found.
  bool DeleteRule(TVectorLayerStyleRule* ARule);
  // setVisible(AEnabled) on every rule whose id matches the regular expression Match (a match
  // anywhere in the id). False, changing nothing, when Match is not a valid expression.
  bool EnabledMatchRule(const std::string& Match, bool AEnabled);
  // The rule list of the source layer, created empty when missing.
  TVectorLayerStyleRules& getVectorLayerStyleRules(std::string_view Source_Layer);
  // The rule list of the source layer, or null.
  TVectorLayerStyleRules* findVectorLayerStyleRules(std::string_view Source_Layer) noexcept;
  // Empties the shared expression cache and drops every rule.
  void Clear();

  void BeginUpdate() noexcept { FBeginUpdate = true; }
  void EndUpdate();
  // Fires OnChange unless an update is open.
  void Update();

  // The sheet and index addresses of a "sprite" value (a text, or an object or list of objects
  // with a "url"); HostName is put in front of a "url" that starts with "/".
  static void SpriteUrls(std::string_view SpriteValue, const std::string& HostName, std::string& ImageUrl,
                         std::string& IndexUrl);

  const std::string& HostName() const noexcept { return FHostName; }
  const std::string& Json() const noexcept { return FJson; }
  const std::string& LastError() const noexcept { return FLastError; }
  // What the last setJSOnStyle left out, one line each (at most kMaxMessages, then "more not
  // listed").
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }
  static constexpr size_t kMaxMessages = 100;
  TVectorPaint& BackGroundPaint() noexcept { return *FBackGroundPaint; }
  // The background colour at a zoom (transparent without a background layer).
  uint32_t BackGroundColor(double Zoom) { return FBackGroundPaint->getFillColor(Zoom, nullptr); }
  TVectorLayers& Layers() noexcept { return *FLayers; }
  TVectorSprite& Sprite() noexcept { return *FSprite; }
  const std::map<std::string, TVectorLayerStyleRules, std::less<>>& VectorLayerStyles() const noexcept {
    return FVectorLayerStyles;
  }
  size_t RuleCount() const noexcept;

  TVectorNotifyEvent OnChange;

private:
  void addMessage(std::string Text);

  std::string FHostName;
  bool FBeginUpdate = false;
  std::map<std::string, TVectorLayerStyleRules, std::less<>> FVectorLayerStyles;
  std::unique_ptr<TVectorPaint> FBackGroundPaint;
  std::string FJson;
  std::unique_ptr<TVectorLayers> FLayers;
  std::unique_ptr<TVectorSprite> FSprite;
  std::string FLastError;
  std::vector<std::string> FMessages;
};

}  // namespace orvane
ORVANE_PUBLIC_END
