// The vector style sheet: reading a style document, its rules, source layers and sprite sheet.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "rendering/ulwVectorStyles.h"

#include <cairo.h>
#include <pcre2.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_readers.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads_scope.h"

namespace orvane {

namespace {

// Wraps GetJSONParam for callers that have no use for the end position. Positions are 1-based,
// hence the default of 1.
std::string jsonParam(std::string_view Json, std::string_view Key, int32_t StartPos = 1) {
  int32_t end = 0;
  return GetJSONParam(Json, Key, end, StartPos);
}

// Linear search with exact, case-sensitive comparison. The size N is deduced from the table, so
// adding an entry needs no other change.
template <typename TEnum, size_t N>
TEnum lookupText(std::string_view S, const std::pair<std::string_view, TEnum> (&Table)[N], TEnum Default) {
  for (const auto& [text, value] : Table)
    if (text == S) return value;
  return Default;
}

// setJSOnStyle passes its whole source here, which may be a long JSON text instead of a name. The
// error_code overload turns such an impossible name into a plain false instead of an exception.
bool isExistingFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

// The bytes of a file, or of a 2xx answer to an http(s) address (with the limits of a
// tile-setup request); false with Error saying why when there are none.
bool fetchBytes(const std::string& Source, TMemoryStream& Out, std::string& Error) {
  // Both outputs are reset first, so a caller that reuses its stream or reason for a second fetch
  // sees nothing of the first.
  Out.Clear();
  Error.clear();
  try {
    if (isExistingFile(Source)) {
      Out.LoadFromFile(Source);
      if (Out.Size() == 0) Error = "the file is empty: " + Source;
      return Out.Size() > 0;
    }
    if (!isUrl(Source)) {
      Error = "no such file: " + Source;
      return false;
    }
    const TServiceAnswer got = ServiceRequest(skTileSetup, "style server", Source);
    Error = got.Error;
    if (!got.Ok()) return false;
    if (got.Body.empty()) {
      Error = ServiceLabel("style server", Source) + ": empty answer";
      return false;
    }
    Out.WriteBuffer(got.Body.data(), static_cast<int64_t>(got.Body.size()));
    // Writing leaves the position at the end; going back to the start lets a reader begin at the
    // first byte.
    Out.Seek(0, soFromBeginning);
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

// 0-based index of the bracket that closes the one at Open, skipping strings; npos when the
// text ends first.
size_t closingBracket(std::string_view s, size_t Open) {
  // Only brackets of the opening kind are counted, the other kind is passed over. In [{"a":[1]}]
  // with Open 0 the depth is 1 at index 0, 2 at 6, 1 at 8 and 0 at 10, which is the answer.
  const char open = s[Open];
  const char close = open == '[' ? ']' : '}';
  int depth = 0;
  for (size_t i = Open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      // A backslash skips the character after it, so an escaped quote does not end the string and
      // brackets inside texts are not counted.
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size()) return std::string_view::npos;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The body of the "layers" array; Truncated tells that the array is not closed (the body then
// runs to the end of the document). NotList names what "layers" holds when it is there but is
// no list ("a number", "a text", ...); "" otherwise.
std::string layersBody(std::string_view Doc, bool& Truncated, std::string& NotList) {
  Truncated = false;
  NotList.clear();
  const size_t key = Doc.find("\"layers\"");
  if (key == std::string_view::npos) return {};
  // 8 is the length of the key with its two quotes. Skipping just blanks and colons is enough
  // because setJSOnStyle has already removed tabs and line breaks.
  size_t i = key + 8;
  while (i < Doc.size() && (Doc[i] == ' ' || Doc[i] == ':')) ++i;
  if (i >= Doc.size() || Doc[i] != '[') {
    // A document that ends right after the key counts as cut short, not as one with a wrong value.
    Truncated = i >= Doc.size();
    if (!Truncated) {
      const char c = Doc[i];
      NotList = c == '"'                                        ? "a text"
                : c == '{'                                      ? "an object"
                : c == '-' || (c >= '0' && c <= '9')            ? "a number"
                : Doc.substr(i, 4) == "true" || Doc.substr(i, 5) == "false" ? "true or false"
                : Doc.substr(i, 4) == "null"                    ? "null"
                                                                : "no JSON value";
    }
    return {};
  }
  const size_t close = closingBracket(Doc, i);
  if (close == std::string_view::npos) {
    Truncated = true;
    // Everything after the opening bracket is returned, so the complete layers before the cut can
    // still be read.
    return std::string(Doc.substr(i + 1));
  }
  return std::string(Doc.substr(i + 1, close - i - 1));
}

// Scheme, host and port of an address: what a "/..." address of the same server is put behind.
std::string hostOfUrl(const std::string& Url) {
  const size_t scheme = Url.find("://");
  if (scheme == std::string::npos) return UrlHostName(Url);
  // The search starts behind the three characters of "://", otherwise the slashes of the scheme
  // would be taken for the start of the path.
  const size_t path = Url.find_first_of("/?#", scheme + 3);
  return path == std::string::npos ? Url : Url.substr(0, path);
}

// JSON allows no raw tabs or line breaks inside a string, so in a valid document this removes
// layout alone. The escaped forms, a backslash and a letter, stay as they are.
std::string withoutTabsAndLineFeeds(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace

// =============================================================================================
// Enumerations

TVectorLayerType StrToVectorLayerType(std::string_view S) noexcept {
  static constexpr std::pair<std::string_view, TVectorLayerType> kTable[] = {
      {"fill", vltFill},         {"line", vltLine},           {"symbol", vltSymbol},
      {"circle", vltCircle},     {"heatmap", vltHeatmap},     {"fill-extrusion", vltFill_extrusion},
      {"raster", vltRaster},     {"hillshade", vltHillshade}, {"background", vltBackground}};
  // The vtNone fallback is what AddRule and setJSOnStyle test to refuse a layer of an unknown
  // type.
  return lookupText(S, kTable, vtNone);
}

TIconAnchor StrToIconAnchor(std::string_view S) noexcept {
  static constexpr std::pair<std::string_view, TIconAnchor> kTable[] = {
      {"top", iaTop},           {"left", iaLeft},           {"right", iaRight},
      {"bottom", iaBottom},     {"top-left", iaTopLeft},    {"top-right", iaTopRight},
      {"bottom-left", iaBottomLeft}, {"bottom-right", iaBottomRight}};
  // "center" has no entry of its own: it reaches iaCenter through the default, as a missing or
  // unknown anchor does.
  return lookupText(S, kTable, iaCenter);
}

TIconTextFit StrToIconTextFit(std::string_view S) noexcept {
  static constexpr std::pair<std::string_view, TIconTextFit> kTable[] = {
      {"width", itfWidth}, {"height", itfHeight}, {"both", itfBoth}};
  return lookupText(S, kTable, itfNone);
}

TTextTransform StrToTextTransform(std::string_view S) noexcept {
  static constexpr std::pair<std::string_view, TTextTransform> kTable[] = {
      {"uppercase", ttUpperCase}, {"lowercase", ttLowerCase}};
  return lookupText(S, kTable, ttNone);
}

// =============================================================================================
// Source layers

void TVectorLayer::setVisible(bool Value) {
  // An unchanged value returns early, so OnChange is raised for real changes alone.
  if (Value == FVisible) return;
  FVisible = Value;
  if (OnChange) OnChange(this);
}

void TVectorLayer::setMinZoom(int32_t Value) {
  // A value outside 0..24 is ignored and the former one stays; it is not clamped. The minimum is
  // not compared with the maximum here.
  if (Value < 0 || Value > 24 || Value == FMinZoom) return;
  FMinZoom = Value;
  if (OnChange) OnChange(this);
}

void TVectorLayer::setMaxZoom(int32_t Value) {
  if (Value < 0 || Value > 24 || Value == FMaxZoom) return;
  FMaxZoom = Value;
  if (OnChange) OnChange(this);
}

TVectorLayer* TVectorLayers::IndexOf(std::string_view AName) const noexcept {
  for (const auto& l : FList)
    if (l->Name() == AName) return l.get();
  return nullptr;
}

TVectorLayer* TVectorLayers::AddFromName(std::string_view AValue) {
  // An existing layer is returned as it is, which keeps the names in the list unique and the zooms
  // already set.
  if (TVectorLayer* l = IndexOf(AValue)) return l;
  FList.push_back(std::make_unique<TVectorLayer>(std::string(AValue)));
  return FList.back().get();
}

void TVectorLayers::AddFromVector_layers(std::string_view AValue) {
  // Positions are 1-based, so the last valid one equals the length of the text.
  int32_t pos = 1;
  const int32_t length = static_cast<int32_t>(AValue.size());
  while (pos <= length) {
    int32_t end = 0;
    const std::string id = GetJSONParam(AValue, "id", end, pos);
    if (id.empty()) break;
    TVectorLayer* layer = AddFromName(id);
    int32_t endMin = 0, endMax = 0;
    // Both zooms are looked for from the end of the id just read, so each search starts inside the
    // current entry and not at the one before.
    const std::string minzoom = GetJSONParam(AValue, "minzoom", endMin, end);
    const std::string maxzoom = GetJSONParam(AValue, "maxzoom", endMax, end);
    if (minzoom.empty() || maxzoom.empty()) break;
    double mn = 0, mx = 14;
    // The defaults are assigned again on failure, so they hold whatever the failed reading left in
    // the variable.
    if (!IsTrimmedNumeric(minzoom, mn)) mn = 0;
    if (!IsTrimmedNumeric(maxzoom, mx)) mx = 14;
    layer->setMinZoom(static_cast<int32_t>(SafeRound32(mn)));
    layer->setMaxZoom(static_cast<int32_t>(SafeRound32(mx)));
    // Each round must move forward; without this check an end position that did not advance would
    // repeat the same entry forever.
    if (endMax + 1 <= pos) break;
    pos = endMax + 1;
  }
}

// =============================================================================================
// Rules

void TVectorLayerStyleRule::setVisible(bool Value) {
  // The parent is told through Update, which stays silent while an update is in progress, so many
  // rules can be switched with one notification.
  if (Value == FVisible) return;
  FVisible = Value;
  if (FParent) FParent->Update();
}

// Decides whether this rule draws the feature: first the geometry must suit the rule's type, then
// the filter must pass. The type test comes first, so the filter is not evaluated for features
// that could not be drawn anyway. FVisible and the zoom range are not looked at here; they are the
// caller's matter.
bool TVectorLayerStyleRule::isShow(double Zoom, TDecodedFeature& DecodedFeature, bool isMove) {
  const TGeomType type = DecodedFeature.featuresList() ? DecodedFeature.featuresList()->type : UNKNOWN;
  // While the map is being moved only polygons are drawn, so lines, labels, icons and circles drop
  // out until it rests.
  if (isMove && type != VMT_POLYGON) return false;
  bool pass = false;
  switch (FType) {
    case vltFill: pass = type == VMT_POLYGON; break;
    case vltLine: pass = type == VMT_LINESTRING; break;
    // A symbol rule takes the geometry its layout asked for: AddRule stores VMT_LINESTRING for a
    // "line" placement, and point features are then turned away.
    case vltSymbol: pass = type == FSymbol_Placement; break;
    case vltCircle: pass = type == VMT_POINT; break;
    case vtNone: pass = true; break;
    default: pass = false; break;
  }
  if (!pass) return false;
  // A rule without a filter accepts every feature of the fitting geometry.
  return !FFilter || FFilter->Filter(Zoom, &DecodedFeature);
}

// =============================================================================================
// Sprite sheet

TVectorSprite::TVectorSprite() : FSprite(std::make_unique<TBitmap>()) {}
TVectorSprite::~TVectorSprite() = default;

// Pointers handed out earlier by IndexOf and getPattern end here. The sheet bitmap itself stays,
// but without an index no sprite can be found in it.
void TVectorSprite::Clear() noexcept {
  FIndex.clear();
#if !LW_VCL
  FSpritePatterns.clear();
#endif
}

// Loads the picture and the index independently: when the first fails the second is still tried,
// so LastError can name both reasons. True needs both.
bool TVectorSprite::LoadFromFile(const std::string& ASprite, const std::string& AIndex) {
  Clear();
  FLastError.clear();
  bool sheet = false;
  TMemoryStream image;
  std::string why;
  if (fetchBytes(ASprite, image, why)) {
    // The picture is decoded into a temporary and moved over on success, so a broken one does not
    // damage the bitmap already held.
    TBitmap loaded;
    if (loaded.LoadFromBytes(image.Bytes())) {
      *FSprite = std::move(loaded);
      sheet = true;
    } else {
      why = "the sheet is no PNG or JPEG picture";
    }
  }
  // This must come before the index is fetched, because that fetch overwrites the shared reason.
  if (!sheet) FLastError = "sprite sheet: " + why;
  TMemoryStream index;
  bool indexRead = false;
  if (fetchBytes(AIndex, index, why)) {
    const std::string text(reinterpret_cast<const char*>(index.Bytes().data()), index.Bytes().size());
    // setIndex clears the index and the cut patterns but not the sheet loaded above, so the order
    // of the two halves does no harm.
    indexRead = setIndex(text);
    if (!indexRead) why = "the index is no JSON object";
  }
  if (!indexRead) FLastError += (FLastError.empty() ? "" : "; ") + std::string("sprite index: ") + why;
  return sheet && indexRead;
}

bool TVectorSprite::setIndex(std::string_view AIndexText) {
  Clear();
  const std::string text = TrimBlanks(AIndexText);
  // An index is one JSON object of entries; anything else is refused whole.
  if (text.size() < 2 || text.front() != '{' || closingBracket(text, 0) != text.size() - 1) return false;
  size_t start = 0;
  for (;;) {
    // Entries are split where one closes and the next follows. {"a":{"width":8},"b":{"width":4}}
    // gives the pieces {"a":{"width":8 and "b":{"width":4}}; the text between the first two quotes
    // of a piece is the sprite's name.
    const size_t cut = text.find("},", start);
    const std::string_view piece =
        std::string_view(text).substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    const size_t q1 = piece.find('"');
    const size_t q2 = q1 == std::string_view::npos ? q1 : piece.find('"', q1 + 1);
    // Pieces without a quoted name, or with an empty one, add nothing. An empty object therefore
    // gives an empty index and still counts as read.
    if (q2 != std::string_view::npos && q2 > q1 + 1) {
      const std::string name(piece.substr(q1 + 1, q2 - q1 - 1));
      const std::string rest(piece.substr(q2 + 1));
      // A missing or unreadable number becomes 0. A sprite with width or height 0 is stored, but
      // getPattern gives null for it and paintPoint skips it.
      auto readInt = [&](std::string_view Key) {
        double d = 0;
        return IsTrimmedNumeric(jsonParam(rest, Key), d) ? SafeRound32(d) : 0;
      };
      TVectorIndexSprite s;
      s.Width = readInt("width");
      s.Height = readInt("height");
      s.X = readInt("x");
      s.Y = readInt("y");
      s.PixelRatio = readInt("pixelRatio");
      // When a name occurs twice the later entry wins.
      FIndex.insert_or_assign(name, s);
    }
    if (cut == std::string::npos) break;
    // 2 is the length of the separator, so the next piece starts right behind it.
    start = cut + 2;
  }
  return true;
}

// The result points into the index and holds until the next Clear, setIndex or LoadFromFile.
const TVectorIndexSprite* TVectorSprite::IndexOf(std::string_view AName) const noexcept {
  const auto it = FIndex.find(AName);
  return it == FIndex.end() ? nullptr : &it->second;
}

#if !LW_VCL
// Cuts the named sprite out of the sheet on first use and keeps it; later calls return the same
// bitmap. The cache owns it, so the caller must not free it or hold it across a Clear. A failure
// is not remembered, so the name is tried again next time.
TBitmap* TVectorSprite::getPattern(std::string_view NamePattern) {
  // Largest sprite cut out of a sheet, in pixels per side.
  constexpr int32_t kMaxSpriteSide = 4096;
  // Held from the lookup to the insertion, so two callers cannot cut and insert the same pattern
  // at once.
  const std::lock_guard<std::mutex> lock(FPatternsLock);
  if (const auto it = FSpritePatterns.find(NamePattern); it != FSpritePatterns.end()) return it->second.get();
  const TVectorIndexSprite* s = IndexOf(NamePattern);
  // The place is checked by subtraction, so a huge X or Y from the index cannot overflow a sum.
  // With a sheet 256 wide and a sprite 32 wide, X may be at most 224; a sprite wider than the
  // sheet gives a negative limit, which X cannot meet.
  if (!s || FSprite->IsEmpty() || s->Width <= 0 || s->Height <= 0 || s->Width > kMaxSpriteSide ||
      s->Height > kMaxSpriteSide || s->X < 0 || s->Y < 0 || s->X > FSprite->Width() - s->Width ||
      s->Y > FSprite->Height() - s->Height)
    return nullptr;
  auto bitmap = std::make_unique<TBitmap>(s->Width, s->Height);
  bitmap->Clear(0);
  cairo_t* cr = cairo_create(bitmap->Surface());
  // SOURCE copies the pixels with their alpha as they are instead of blending them over the
  // bitmap.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The sheet is shifted by the negative position so that the sprite's corner falls on (0, 0). For
  // a sprite at (64, 32) the sheet is laid at (-64, -32), and the bitmap's size cuts off the rest.
  cairo_set_source_surface(cr, FSprite->Surface(), -s->X, -s->Y);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(bitmap->Surface());
  // Taken before the bitmap is moved into the cache, after which the local pointer is null.
  TBitmap* result = bitmap.get();
  FSpritePatterns.emplace(std::string(NamePattern), std::move(bitmap));
  return result;
}
#endif

// =============================================================================================
// The style sheet

TVectorStyles::TVectorStyles()
    : FBackGroundPaint(std::make_unique<TVectorPaint>()),
      FLayers(std::make_unique<TVectorLayers>()),
      FSprite(std::make_unique<TVectorSprite>()) {}

TVectorStyles::~TVectorStyles() = default;

size_t TVectorStyles::RuleCount() const noexcept {
  size_t n = 0;
  for (const auto& [name, rules] : FVectorLayerStyles) n += rules.size();
  return n;
}

// Destroys all rules, so rule pointers held elsewhere end here. The source layers stay:
// setJSOnStyle still takes default zooms from them after this call.
void TVectorStyles::Clear() {
  FactoryExpression().Clear();
  FVectorLayerStyles.clear();
}

void TVectorStyles::addMessage(std::string Text) {
  // One closing line follows the last message kept, and everything after it is dropped, so the
  // list holds at most kMaxMessages + 1 entries.
  if (FMessages.size() < kMaxMessages)
    FMessages.push_back(std::move(Text));
  else if (FMessages.size() == kMaxMessages)
    FMessages.emplace_back("more not listed");
}

// The flag must fall before Update is called, otherwise Update would stay silent. The notification
// goes out even when nothing was changed in between.
void TVectorStyles::EndUpdate() {
  FBeginUpdate = false;
  Update();
}

void TVectorStyles::Update() {
  if (!FBeginUpdate && OnChange) OnChange(this);
}

// Creates an empty list for a source layer met for the first time. For a mere lookup use
// findVectorLayerStyleRules, which adds nothing and answers null.
TVectorLayerStyleRules& TVectorStyles::getVectorLayerStyleRules(std::string_view Source_Layer) {
  auto it = FVectorLayerStyles.find(Source_Layer);
  if (it == FVectorLayerStyles.end()) it = FVectorLayerStyles.emplace(std::string(Source_Layer), TVectorLayerStyleRules()).first;
  return it->second;
}

TVectorLayerStyleRules* TVectorStyles::findVectorLayerStyleRules(std::string_view Source_Layer) noexcept {
  const auto it = FVectorLayerStyles.find(Source_Layer);
  return it == FVectorLayerStyles.end() ? nullptr : &it->second;
}

// Finds the rule by its address, not by its id. On success the rule is destroyed and ARule must
// not be used again. OnChange is not raised here.
bool TVectorStyles::DeleteRule(TVectorLayerStyleRule* ARule) {
  if (!ARule) return false;
  for (auto& [name, rules] : FVectorLayerStyles) {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r.get() == ARule; });
    if (it != rules.end()) {
      rules.erase(it);
      return true;
    }
  }
  return false;
}

// Shows or hides each rule whose id matches the pattern. The match is not anchored: "road" also
// finds "road-major". False means that the pattern does not compile; true does not tell that a
// rule was found. Each rule that changes calls Update, so an update scope around the call reduces
// this to one notification.
bool TVectorStyles::EnabledMatchRule(const std::string& Match, bool AEnabled) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The length is passed along, so the pattern needs no terminating zero. In UTF mode an id that
  // is not valid UTF-8 gives a negative result below and counts as no match.
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Match.data()), Match.size(), PCRE2_UTF, &error,
                                 &offset, nullptr);
  if (!re) return false;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  // Rules of the declared source layers in their order, then those of any other source layer.
  std::vector<TVectorLayerStyleRules*> lists;
  for (size_t i = 0; i < FLayers->Count(); ++i)
    if (auto* rules = findVectorLayerStyleRules(FLayers->Items(i)->Name())) lists.push_back(rules);
  for (auto& [name, rules] : FVectorLayerStyles)
    if (!FLayers->IndexOf(name)) lists.push_back(&rules);
  for (TVectorLayerStyleRules* rules : lists) {
    for (auto& rule : *rules) {
      const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(rule->FId.data()), rule->FId.size(), 0, 0, md, nullptr);
      if (rc >= 0) rule->setVisible(AEnabled);
    }
  }
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  return true;
}

// Derives the two sheet addresses from the style's "sprite" value. "sprites/basic" gives
// "sprites/basic.json" and "sprites/basic.png"; with a query, "a?k=1" gives "a.json?k=1" and
// "a.png?k=1", since the extension belongs before the question mark.
void TVectorStyles::SpriteUrls(std::string_view SpriteValue, const std::string& HostName, std::string& ImageUrl,
                               std::string& IndexUrl) {
  std::string value = TrimBlanks(SpriteValue);
  if (value.find('?') == std::string::npos) {
    if (value.find("url") != std::string::npos) {
      value = jsonParam(value, "url");
      // A value starting with a slash is completed with the server the style came from. For a
      // style read from a file or given as text HostName is empty, and the value stays a file
      // path.
      if (!value.empty() && value.front() == '/') value = HostName + value;
    }
    IndexUrl = value + ".json";
    // A local sheet is a file name: no query mark after it.
    ImageUrl = value + (isUrl(value) ? ".png?" : ".png");
    return;
  }
  IndexUrl.clear();
  ImageUrl.clear();
  for (char c : value) {
    if (c == '?') {
      IndexUrl += ".json?";
      ImageUrl += ".png?";
    } else {
      IndexUrl += c;
      ImageUrl += c;
    }
  }
}

// Replaces the whole style. The source may be a file name, an address or the document itself. The
// result is true when FLastError is empty; after a document that was cut short it is false, yet
// the complete layers before the cut are in use. Sprite trouble becomes a message and does not
// fail the style.
bool TVectorStyles::setJSOnStyle(const std::string& source) {
  Clear();
  {
    // AddRule calls Update for each rule it adds; the scope holds those back. The inner block ends
    // it before the result is returned.
    const auto updating = UpdateScope(*this);
    FLastError.clear();
    FMessages.clear();
    // Without this the background colour of the former style would remain when the new one has no
    // background layer.
    FBackGroundPaint->FFillColor.reset();
    std::string doc;
    if (isExistingFile(source) || isUrl(source)) {
      TMemoryStream bytes;
      std::string why;
      if (fetchBytes(source, bytes, why))
        doc = BytesToUtf8Text(std::string_view(reinterpret_cast<const char*>(bytes.Bytes().data()), bytes.Bytes().size()));
      FHostName = isUrl(source) ? hostOfUrl(source) : std::string();
      // An address may carry a key: the reason names its host, not the address.
      if (doc.empty()) FLastError = "The style document could not be read: " + (isUrl(source) ? why : source);
    } else {
      doc = source;
      FHostName.clear();
      if (TrimBlanks(doc).empty()) FLastError = "The style document is empty";
    }
    // Needed before layersBody, which steps over blanks and a colon but not over tabs or line
    // breaks between the key and its list.
    FJson = withoutTabsAndLineFeeds(doc);

    bool truncated = false;
    std::string notList;
    const std::string layers = layersBody(FJson, truncated, notList);
    // An earlier reason is kept: these checks and the ones at the end fill FLastError only while
    // it is empty.
    if (!notList.empty() && FLastError.empty())
      FLastError = "The style document's \"layers\" is " + notList + ", not a list of layers";
    else if (layers.empty() && !truncated && FLastError.empty() && FJson.find("\"layers\"") == std::string::npos)
      FLastError = "The style document has no \"layers\"";
    const std::string sprite = jsonParam(FJson, "sprite");

    if (!sprite.empty()) {
      std::string image, index;
      SpriteUrls(sprite, FHostName, image, index);
      if (!FSprite->LoadFromFile(image, index)) addMessage(FSprite->LastError());
    } else {
      FSprite->Clear();
    }

    int32_t listed = 0, refused = 0;  // layers read, layers of a type not known
    // pos and end are 1-based as GetJSONParam takes them, while next and from are 0-based offsets
    // into the same text.
    int32_t pos = 1;
    const int32_t length = static_cast<int32_t>(layers.size());
    while (pos <= length) {
      int32_t end = 0;
      const std::string id = GetJSONParam(layers, "id", end, pos);
      if (id.empty()) break;
      // A layer runs up to the next "id" key. In {"id":"a","type":"x"},{"id":"b"} the first round
      // finds next = 23, so the first layer is the text at offsets 0 to 22.
      const size_t next = end >= 1 ? layers.find("\"id\"", static_cast<size_t>(end)) : std::string::npos;
      const size_t from = static_cast<size_t>(pos - 1);
      const std::string_view layer =
          std::string_view(layers).substr(from, next == std::string::npos ? std::string::npos : next - from);
      // The last layer of a cut document is incomplete: it is skipped.
      if (truncated && next == std::string::npos) break;
      const std::string sourceLayer = jsonParam(layer, "source-layer");
      std::string minzoom = jsonParam(layer, "minzoom");
      std::string maxzoom = jsonParam(layer, "maxzoom");
      // A layer without zooms of its own takes those of its declared source layer; the fixed 0 and
      // 23 below apply when there is no declaration either.
      if (const TVectorLayer* declared = FLayers->IndexOf(sourceLayer)) {
        if (TrimBlanks(minzoom).empty()) minzoom = std::to_string(declared->MinZoom());
        if (TrimBlanks(maxzoom).empty()) maxzoom = std::to_string(declared->MaxZoom());
      }
      if (TrimBlanks(minzoom).empty()) minzoom = std::string("0");
      if (TrimBlanks(maxzoom).empty()) maxzoom = std::string("23");
      ++listed;
      const std::string type = TrimBlanks(jsonParam(layer, "type"));
      // An unknown type is reported and counted here, but still handed to AddRule, which makes no
      // rule of it.
      if (StrToVectorLayerType(type) == vtNone) {
        addMessage("layer \"" + id + "\": " +
                                      (type.empty() ? std::string("no type") : "type \"" + type + "\" is not known") +
                                      "; left out");
        ++refused;
      }
      // The maximum zoom goes before the minimum. Both are texts, so swapping them would compile
      // without complaint.
      AddRule(id, jsonParam(layer, "type"), maxzoom, minzoom, jsonParam(layer, "layout"), jsonParam(layer, "filter"),
              jsonParam(layer, "paint"), sourceLayer);
      if (next == std::string::npos) break;
      // Steps back to take in the opening brace of the next layer: next = 23 gives pos 22, which
      // is offset 21. The maximum makes pos grow in every round, so the loop ends.
      pos = std::max(pos + 1, static_cast<int32_t>(next) - 1);
    }
    if (truncated && FLastError.empty()) FLastError = "The style document is cut short in its \"layers\"";
    // One layer of a known type is enough to avoid this error, and an empty list of layers does
    // not raise it.
    if (FLastError.empty() && listed > 0 && refused == listed)
      FLastError = "The style document has no layer that can be used";
  }
  return FLastError.empty();
}

// True tells that the file was read; whether its content is usable stands in FLastError. The text
// is passed on instead of the name, so FHostName ends up empty.
bool TVectorStyles::LoadFromFile(const std::string& AFilename) {
  if (!isExistingFile(AFilename)) return false;
  try {
    TMemoryStream stream;
    stream.LoadFromFile(AFilename);
    const std::string text(reinterpret_cast<const char*>(stream.Bytes().data()), stream.Bytes().size());
    setJSOnStyle(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Adds one layer given as its JSON text. Without a "source-layer" the "source" name takes its
// place; without an id or either name nothing is added. Missing zooms are passed on empty and
// become 0 and 23 in AddRule.
TVectorLayerStyleRule* TVectorStyles::addRuleLayer(std::string_view JSonLayer) {
  const std::string id = jsonParam(JSonLayer, "id");
  if (id.empty()) return nullptr;
  std::string source = jsonParam(JSonLayer, "source-layer");
  if (source.empty()) source = jsonParam(JSonLayer, "source");
  if (source.empty()) return nullptr;
  return AddRule(id, jsonParam(JSonLayer, "type"), jsonParam(JSonLayer, "maxzoom"), jsonParam(JSonLayer, "minzoom"),
                 jsonParam(JSonLayer, "layout"), jsonParam(JSonLayer, "filter"), jsonParam(JSonLayer, "paint"), source);
}

// Builds one rule and files it under its source layer. The list owns the rule; the returned
// pointer holds until the rule is deleted or the style is cleared. Null means that no rule was
// made, which is also the normal result for a background layer without a source layer.
TVectorLayerStyleRule* TVectorStyles::AddRule(std::string_view id, std::string_view type, std::string_view maxzoom,
                                              std::string_view minzoom, std::string_view layout,
                                              std::string_view filter, std::string_view paint,
                                              std::string_view source_layer) {
  const std::string typeText = TrimBlanks(type);
  const TVectorLayerType layerType = StrToVectorLayerType(typeText);
  // Must come before the source layer check: a background usually names no source layer and would
  // return there with its colour unread.
  if (layerType == vltBackground) {
    const std::string color = jsonParam(paint, "background-color");
    if (!TrimBlanks(color).empty()) FBackGroundPaint->setFillColor(color);
  }
  if (source_layer.empty()) return nullptr;
  // A type this sheet does not know draws nothing sensible: no rule.
  if (layerType == vtNone) return nullptr;

  std::unique_ptr<TVectorPaint> painter;
  if (!TrimBlanks(paint).empty()) {
    painter = std::make_unique<TVectorPaint>();
    painter->setExpression(paint);
    // The source layer is declared only when the rule has paint; a layer already declared keeps
    // its zooms.
    FLayers->AddFromName(source_layer);
  }
  std::unique_ptr<TPropertyVectorFilters> filters;
  if (!TrimBlanks(filter).empty()) {
    filters = std::make_unique<TPropertyVectorFilters>();
    filters->setExpression(filter);
  }
  // A layer with neither paint nor filter has nothing to draw or select. With a filter alone the
  // rule exists without a painter, so users of FPainter must expect null.
  if (!painter && !filters) return nullptr;

  auto rule = std::make_unique<TVectorLayerStyleRule>(this);
  rule->FSource_Layer = std::string(source_layer);
  rule->FType = layerType;
  bool visible = true;
  // The layout keys are stored in the painter, so without one they are not read; the visibility
  // below is read in either case.
  if (painter && !TrimBlanks(layout).empty()) {
    const std::string iconImage = TrimBlanks(jsonParam(layout, "icon-image"));
    if (!iconImage.empty()) {
      // An image given as an expression is kept as a node that iconNameOf evaluates for each
      // feature; anything else is taken as a fixed sprite name.
      if (TExpressionNode node = FactoryExpression().getExpression(iconImage))
        rule->FImage = std::move(node);
      else
        rule->FImageName = iconImage;
      rule->FImageAnchor = StrToIconAnchor(TrimBlanks(jsonParam(layout, "icon-anchor")));
      rule->FIconTextFit = StrToIconTextFit(TrimBlanks(jsonParam(layout, "icon-text-fit")));
      rule->FText_Transform = StrToTextTransform(TrimBlanks(jsonParam(layout, "text-transform")));
    }
    // The value is searched, not compared, so "line-center" counts as a line too. A missing
    // placement means points; isShow compares the result with the feature's geometry.
    const std::string placement = jsonParam(layout, "symbol-placement");
    if (placement.empty() || placement.find("point") != std::string::npos)
      rule->FSymbol_Placement = VMT_POINT;
    else if (placement.find("line") != std::string::npos)
      rule->FSymbol_Placement = VMT_LINESTRING;
    else if (placement.find("polygon") != std::string::npos)
      rule->FSymbol_Placement = VMT_POLYGON;
    else
      rule->FSymbol_Placement = UNKNOWN;
    painter->setIconSize(jsonParam(layout, "icon-size"));
    painter->setTextField(jsonParam(layout, "text-field"));
    painter->setTextMaxWidth(jsonParam(layout, "text-max-width"));
    painter->setTextPadding(jsonParam(layout, "text-padding"));
    const std::string textSize = jsonParam(layout, "text-size");
    // The default of 16 is turned into a font size by paintPoint: 16 / 1.33 = 12.03, which is set
    // as 12.
    painter->setTextSize(TrimBlanks(textSize).empty() ? std::string("16") : textSize);
    painter->setTextFontName(jsonParam(layout, "text-font"));
    painter->setTextSortKey(jsonParam(layout, "symbol-sort-key"));
#if !LW_VCL
    // Any other cap, or none, keeps the painter's default Flat; the joins below keep Miter in the
    // same way.
    const std::string cap = TrimBlanks(jsonParam(layout, "line-cap"));
    if (cap == "butt")
      painter->setStrokeCap(TStrokeCap::Flat);
    else if (cap == "round")
      painter->setStrokeCap(TStrokeCap::Round);
    const std::string join = TrimBlanks(jsonParam(layout, "line-join"));
    if (join == "miter")
      painter->setStrokeJoin(TStrokeJoin::Miter);
    else if (join == "round")
      painter->setStrokeJoin(TStrokeJoin::Round);
    else if (join == "bevel")
      painter->setStrokeJoin(TStrokeJoin::Bevel);
#endif
  }
  if (!TrimBlanks(layout).empty()) {
    visible = TrimBlanks(jsonParam(layout, "visibility")) != "none";
    // A layout that names a symbol placement starts hidden; EnabledMatchRule can show it.
    if (std::string_view(layout).find("\"symbol-placement\"") != std::string_view::npos) visible = false;
  }
  double z = 0;
  // z is read only after a successful conversion, so one variable serves both limits. An empty or
  // unreadable text gives the full range 0 to 23.
  rule->FMaxZoom = IsTrimmedNumeric(maxzoom, z) ? z : 23.0;
  rule->FMinZoom = IsTrimmedNumeric(minzoom, z) ? z : 0.0;
  rule->FVisible = visible;
  rule->FId = std::string(id);
  rule->FPainter = std::move(painter);
  rule->FFilter = std::move(filters);
  // Taken before the move into the list, after which the local pointer is null.
  TVectorLayerStyleRule* result = rule.get();
  getVectorLayerStyleRules(source_layer).push_back(std::move(rule));
  Update();
  return result;
}

}  // namespace orvane
