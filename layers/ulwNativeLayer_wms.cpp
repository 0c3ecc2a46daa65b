// Web Map Service layers: the tiled layer, the map's list of them and the single-image overlay.
#include "layers/ulwNativeLayer_wms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "core/lwtJSON.h"
#include "core/lwtXml.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwDateUtils.h"
#include "platform/lwEncoding.h"
#include "platform/lwBitmap.h"
#include "platform/lwImageCodecs.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

namespace {

// The latitude at which the square Web Mercator world ends. With longitudes of plus and minus 180
// it forms the extent of a layer whose real box is not known.
constexpr double kWorldNorth = 85.05112878;

// The address followed by what separates a query parameter from it.
std::string withQuery(const std::string& Url) {
  // An address that already ends in a separator, or is empty, comes back unchanged. Otherwise
  // "wms" becomes "wms?" and "wms?map=a" becomes "wms?map=a&", so a parameter can be appended
  // directly.
  if (Url.empty() || Url.back() == '?' || Url.back() == '&') return Url;
  return Url + (Url.find('?') == std::string::npos ? "?" : "&");
}

// "%XX" escapes back to their bytes.
std::string percentDecode(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    // A percent sign counts as an escape when two hexadecimal digits follow it; any other is
    // copied as it stands. "a%2Cb" gives "a,b", while "100%" stays "100%".
    if (Text[i] == '%' && i + 2 < Text.size() && std::isxdigit(static_cast<unsigned char>(Text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(Text[i + 2]))) {
      out += static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// Splits at commas, trims spaces around the names and drops empty ones: "roads, ,rivers" gives
// "roads" and "rivers". The names keep their order and are not URL-encoded.
std::vector<std::string> splitNames(const std::string& Text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t stop = Text.find(',', start);
    if (stop == std::string::npos) stop = Text.size();
    std::string name = Text.substr(start, stop - start);
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    // Stepping past the comma also ends the loop: after the last name, start is one more than the
    // text's size.
    start = stop + 1;
  }
  return names;
}

// The answer's bytes as a text (by the encoding it declares when it is XML).
std::string answerText(TRestData& Data) {
  TMemoryStream& body = Data.Response();
  const auto size = static_cast<size_t>(std::max<int64_t>(body.Size(), 0));
  // Without body bytes there is no declared encoding to go by, so the string form of the answer is
  // used.
  if (size == 0) return Data.StringResponse();
  return XmlBytesToUtf8(std::string_view(reinterpret_cast<const char*>(body.Memory()), size));
}

// The properties of GeoJSON features.
class TGeoJSONProperties : public TSAJ {
public:
  // One entry for each properties object met, in document order; the Layer names are filled in by
  // ReadFeatureInfo after parsing.
  std::vector<TLWFeatureInfo> Features;
  std::string Collection;

protected:
  void StartElement(const std::string& Name) override {
    // FPath holds the names of the open elements, outermost first; an array's unnamed items stand
    // in it as empty strings.
    FPath.push_back(Name);
    // The properties of a feature of the collection, or of the one feature: not those of the
    // collection's "crs" member.
    const size_t n = FPath.size();
    // In a collection the path reads "features", "", "properties", so n is 3 and the two entries
    // before the last are checked. A single feature has its properties at the top, where n is 1.
    if (Name == "properties" && (n == 1 || (n >= 3 && FPath[n - 2].empty() && FPath[n - 3] == "features"))) {
      // The depth of the open properties object is kept so that its direct members, one level
      // deeper, can be told from nested values.
      FInProperties = FPath.size();
      Features.emplace_back();
    }
  }
  void SetElementValue(const std::string& Value) override {
    // The collection's name (MapServer and OGR write the layer's) names the features' layer.
    if (FPath.size() == 1 && FPath[0] == "name") Collection = Value;
    // A property's value (objects and arrays inside a property are not attributes).
    if (FInProperties > 0 && FPath.size() == FInProperties + 1) Features.back().Attributes.emplace_back(FPath.back(), Value);
  }
  void EndElement() override {
    if (FPath.empty()) return;
    // The depths are compared before the pop, while FPath still counts the element that is
    // closing.
    if (FInProperties == FPath.size()) FInProperties = 0;
    FPath.pop_back();
  }

private:
  std::vector<std::string> FPath;
  // The depth of the open properties object in FPath; 0 means that none is open.
  size_t FInProperties = 0;
};

// Cuts the namespace prefix: "gml:name" gives "name", and a tag without a colon is returned whole.
std::string xmlLocalName(std::string_view Tag) {
  const size_t colon = Tag.rfind(':');
  return std::string(colon == std::string_view::npos ? Tag : Tag.substr(colon + 1));
}

// The features of a GML answer: a feature is an element whose name ends with "_feature"
// (MapServer) or a child of featureMember, member or featureMembers; its attributes are its
// child elements that hold only text, outside the gml namespace prefix.
class TGMLFeatures : public TlwtXML {
public:
  // Features in the order of their start tags. Attributes go to the last entry, which is the open
  // feature, since features inside a feature are not started separately.
  std::vector<TLWFeatureInfo> Features;

protected:
  void doOnTag() override {
    const std::string& tag = NodeTag();
    // Declarations, comments and processing instructions open no element, so they must not change
    // the stack.
    if (tag.empty() || tag[0] == '!' || tag[0] == '?' || tag == "xml") return;
    // An end tag. For a roads_feature inside a roads_layer the feature's depth is 2; its child
    // "id" is pushed at depth 3, and on closing 3 equals 2 + 1, so its text becomes an attribute.
    if (tag[0] == '/') {
      if (FStack.empty()) return;
      const size_t depth = FStack.size();
      // Closing the feature itself resets the depth, which lets the next matching start tag begin
      // a new feature.
      if (FFeatureDepth == depth) FFeatureDepth = 0;
      if (FLeaf && depth == FFeatureDepth + 1 && FFeatureDepth > 0) {
        const std::string& full = FStack.back();
        // Elements with the gml prefix describe the feature, such as its bounds or its name, and
        // are left out of the attributes.
        if (full.rfind("gml:", 0) != 0) Features.back().Attributes.emplace_back(xmlLocalName(full), FText);
      }
      // After this end tag the parent is known to hold an element, so it must not be taken for a
      // text-only attribute.
      FLeaf = false;
      FStack.pop_back();
      return;
    }
    const std::string name = xmlLocalName(tag);
    const std::string parent = FStack.empty() ? std::string() : xmlLocalName(FStack.back());
    // A start tag inside a possible attribute shows that the attribute holds more than text, which
    // drops it.
    FLeaf = false;
    // A new feature starts only while none is open, so a nested element with a matching name stays
    // part of the outer feature.
    if (FFeatureDepth == 0 && (endsWith(name, "_feature") || parent == "featureMember" || parent == "member" ||
                               parent == "featureMembers")) {
      Features.emplace_back();
      // The ending "_layer" has six characters: under "roads_layer" the feature's layer is
      // "roads". Without such a parent the element's own name serves.
      if (endsWith(name, "_feature") && FStack.size() >= 1 && endsWith(parent, "_layer"))
        Features.back().Layer = parent.substr(0, parent.size() - 6);
      else
        Features.back().Layer = name;
      // The element is pushed further down, so its depth is the present size plus one. A
      // self-closed feature never opens and stays without attributes.
      if (!NodeClose()) FFeatureDepth = FStack.size() + 1;
    } else if (FFeatureDepth > 0 && FStack.size() == FFeatureDepth) {
      // Here the stack ends with the feature itself, so this tag is its direct child and may prove
      // to be an attribute. The text is cleared so that the previous child's does not run into it.
      FLeaf = !NodeClose();
      FText.clear();
    }
    // A self-closed element has no end tag to pop it, so it is not pushed.
    if (!NodeClose()) FStack.push_back(tag);
  }
  void doOnText() override {
    // The text is appended because it can arrive in pieces, for example around a comment.
    if (FLeaf && !NodeIsComment()) FText += NodeText();
  }

private:
  static bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
  }
  std::vector<std::string> FStack;
  // Zero while no feature is open.
  size_t FFeatureDepth = 0;  // the open feature's depth (its children are at this depth + 1)
  bool FLeaf = false;
  std::string FText;
};

}  // namespace

// The first attribute of exactly this name, letter case included. An absent attribute and an empty
// one both give an empty string.
std::string TLWFeatureInfo::Value(const std::string& Name) const {
  for (const auto& a : Attributes)
    if (a.first == Name) return a.second;
  return {};
}

std::vector<TLWFeatureInfo> ReadFeatureInfo(const std::string& Format, const std::string& Answer) {
  // The format is matched by parts of its name in lower case, so "application/json" and
  // "application/geo+json" take the same path.
  const std::string format = AsciiLowerCase(Format);
  try {
    if (format.find("json") != std::string::npos) {
      TGeoJSONProperties reader;
      // Whatever stands before the first brace is skipped; an answer without a brace yields no
      // features.
      const size_t start = Answer.find('{');
      if (start != std::string::npos) reader.ParseJSON(std::string_view(Answer).substr(start));
      // The names are set after parsing because the collection's "name" member may come after its
      // features.
      for (TLWFeatureInfo& f : reader.Features) f.Layer = reader.Collection;
      // A member is not moved out by a plain return, so the move is written out to avoid copying
      // the list.
      return std::move(reader.Features);
    }
    if (format.find("gml") != std::string::npos || format.find("xml") != std::string::npos) {
      TGMLFeatures reader;
      reader.setXml(Answer);
      return std::move(reader.Features);
    }
  } catch (const std::exception&) {
    // A broken answer gives the features read before the break.
  }
  // Other formats, such as plain text, have no reader here and give an empty list.
  return {};
}

// ---- TLWTimeDimension ---------------------------------------------------------------------------

void TLWTimeDimension::setStartTime(double Value) {
  // A stored list belongs to the old range, so it is dropped. With a period set, the next enabling
  // builds a new one.
  Times.clear();
  FStartTime = Value;
}

void TLWTimeDimension::setEndTime(double Value) {
  Times.clear();
  FEndTime = Value;
}

int32_t TLWTimeDimension::AddTime(const std::vector<double>& aTimes) {
  // Replaces the list rather than adding to it, and returns its new length. A list given this way
  // takes precedence over the period and the capabilities when the dimension is enabled.
  Times = aTimes;
  return static_cast<int32_t>(Times.size());
}

bool TLWTimeDimension::BuildTimes() {
  Times.clear();
  // A period of zero or less would never step towards the end. The list has already been cleared,
  // so a failure leaves it empty.
  if (FPeriodMillisecondes <= 0) return false;
  int64_t start = 0, end = 0;
  try {
    start = DateTimeToMSecs(FStartTime);
    end = DateTimeToMSecs(FEndTime);
  } catch (const std::exception&) {
    return false;
  }
  // An end equal to the start is accepted and gives a single step.
  if (end < start) return false;
  // One period past the end, computed from the end itself and not from the last step.
  FEndTimeOver = MSecsToDateTime(end + FPeriodMillisecondes);
  // Steps are counted, not summed: step k is start + k x period exactly. A list of more than a
  // million steps is cut there.
  constexpr int64_t kMaxSteps = 1000000;
  // With start 0, end 10 and period 4 the steps are 0, 4 and 8; the end is included only when a
  // step falls on it.
  for (int64_t k = 0; k < kMaxSteps; ++k) {
    const int64_t at = start + k * FPeriodMillisecondes;
    if (at > end || (k > 0 && at < start)) break;
    Times.push_back(MSecsToDateTime(at));
  }
  return true;
}

// ---- TLWWMSLayers --------------------------------------------------------------------------------

TLWWMSLayers::TLWWMSLayers(TOrvaneControl* Map) : FMap(Map) {}

// The layers are destroyed here, while the list and its event handlers still exist, since a
// layer's destruction may reach them.
TLWWMSLayers::~TLWWMSLayers() { Clear(); }

TLWNativeWMS* TLWWMSLayers::Add(const std::string& Url, const std::string& layers, const std::string& Name) {
  // Names are compared without letter case, so "Roads" is refused when "roads" is listed.
  if (IndexOf(Name) >= 0) return nullptr;
  auto layer = std::make_unique<TLWNativeWMS>(FMap, Url, layers, Name, this);
  TLWNativeWMS* added = layer.get();
  // The list takes ownership; the returned pointer is valid until the layer is deleted from the
  // list or the list is cleared.
  FList.emplace_back(Name, std::move(layer));
  return added;
}

// An unknown name gives index -1, which the overload for an index ignores.
void TLWWMSLayers::Delete(const std::string& Name) { Delete(IndexOf(Name)); }

void TLWWMSLayers::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  // Out of the list first: the layer's destructor may raise events that read the list.
  std::unique_ptr<TLWNativeWMS> layer = std::move(FList[static_cast<size_t>(Index)].second);
  FList.erase(FList.begin() + Index);
  layer.reset();
}

// The layer is found by its address alone, so one that is not in this list is ignored.
void TLWWMSLayers::Delete(TLWNativeWMS* Layer) {
  for (int32_t i = 0; i < Count(); ++i)
    if (FList[static_cast<size_t>(i)].second.get() == Layer) {
      Delete(i);
      return;
    }
}

int32_t TLWWMSLayers::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (SameText(FList[i].first, Name)) return static_cast<int32_t>(i);
  return -1;
}

TLWNativeWMS* TLWWMSLayers::getLayer(int32_t Index) const {
  // An index out of range gives null, and so does an unknown name, which reaches here as -1.
  return Index >= 0 && Index < Count() ? FList[static_cast<size_t>(Index)].second.get() : nullptr;
}

TLWNativeWMS* TLWWMSLayers::getLayer(const std::string& Name) const { return getLayer(IndexOf(Name)); }

// Goes from the end through Delete, so each layer leaves the list before it is destroyed.
void TLWWMSLayers::Clear() {
  while (!FList.empty()) Delete(Count() - 1);
}

// Layers that are hidden or have no overlay return from doUpdate without doing anything.
void TLWWMSLayers::Refresh() {
  for (auto& item : FList) item.second->doUpdate();
}

void TLWWMSLayers::DisableTimeDimension() {
  // Sets the flag alone: the times, the step and the picture shown stay, and no event is raised,
  // unlike setEnabledTimeDimension(false).
  for (auto& item : FList) item.second->FTimeDimension->FEnabled = false;
}

void TLWWMSLayers::CheckTimeDimension() {
  if (FList.empty()) return;
  const int64_t now = NowMs();
  // A layer's step may raise events in which the host deletes layers: walk a copy.
  std::vector<TLWNativeWMS*> layers;
  for (auto& item : FList) layers.push_back(item.second.get());
  for (TLWNativeWMS* layer : layers) {
    if (IndexOf(layer->Name()) < 0 || getLayer(layer->Name()) != layer) continue;
    TLWTimeDimension& t = *layer->TimeDimension();
    if (!layer->getEnabled() || !t.Enabled() || t.Pause()) continue;
    if (now - t.LastTransition() > t.TransitionMillisecondes()) layer->CheckTimeDimension();
  }
}

// The earliest moment, on the clock of NowMs, at which a layer's next step falls due; -1 when no
// layer has a running time dimension.
int64_t TLWWMSLayers::NextTimeDimensionDue() const {
  int64_t due = -1;
  for (const auto& item : FList) {
    const TLWTimeDimension& t = *item.second->TimeDimension();
    if (!t.Enabled() || t.Pause() || !item.second->Enabled()) continue;
    // CheckTimeDimension asks for more than the transition time to have passed, hence the added
    // millisecond: a last step at 1000 with a transition of 500 falls due at 1501.
    const int64_t at = t.LastTransition() + t.TransitionMillisecondes() + 1;
    if (due < 0 || at < due) due = at;
  }
  return due;
}

// ---- TLWNativeWMS --------------------------------------------------------------------------------

TLWNativeWMS::TLWNativeWMS(TOrvaneControl* Map, const std::string& Url, const std::string& layers,
                           const std::string& Name, TLWWMSLayers* List)
    : TLWNativeLayer(Map, Name),
      FTimeDimension(std::make_unique<TLWTimeDimension>()),
      FLayers(doURLEncode(layers)),
      FLayerNames(splitNames(layers)),
      FUrl(Url),
      FOverlayUrl(Url),
      FName(Name),
      FList(List),
      FAlive(std::make_shared<TLWNativeWMS*>(this)) {
  // The whole world stands in until the capabilities tell the layers' real extent.
  BoundingBox(kWorldNorth, 180, -kWorldNorth, -180);
  // The overlay belongs to the map, and this layer keeps a plain pointer to it. It has to exist
  // before setVisible, which passes its settings on.
  if (Map != nullptr) FOverlay = Map->AddOverlayTileServerWMS(Url, layers, FESPG);
  setVisible(false);
  // Both requests are answered later, through callbacks; the layer is usable meanwhile with the
  // default extent.
  GetCapabilities();
  GetFeatureInfo();
}

TLWNativeWMS::~TLWNativeWMS() {
  // Done first, so that an answer still on its way finds its weak pointer expired and leaves the
  // layer alone.
  FAlive.reset();
  // The overlay is taken back from the map that owns it. Once the map has gone, doOnMapFree has
  // cleared the pointer and nothing is removed.
  if (TOrvaneControl* map = Map(); map != nullptr && FOverlay != nullptr) map->RemoveOverlayTiles(FOverlay);
  FOverlay = nullptr;
}

TLWWMSLayers* TLWNativeWMS::list() const {
  // A layer made without a list raises its events on the map's own list.
  if (FList != nullptr) return FList;
  return Map() != nullptr ? Map()->WMSLayers() : nullptr;
}

void TLWNativeWMS::raise(TNotifyEvent TLWWMSLayers::*Event) {
  // Takes the event as a pointer to member, so this one check for a missing list or an unset
  // handler serves all the layer's events.
  if (TLWWMSLayers* l = list(); l != nullptr && l->*Event) (l->*Event)(this);
}

void TLWNativeWMS::doOnMapFree(TObject* Sender) {
  // The map frees its overlays itself.
  FOverlay = nullptr;
  TLWNativeLayer::doOnMapFree(Sender);
}

// The value -777 tells that there is no overlay to ask.
int32_t TLWNativeWMS::getZindex() { return overlay() != nullptr ? overlay()->ZIndex() : -777; }

void TLWNativeWMS::setZindex(int32_t Value) {
  // Kept even without an overlay; setVisible hands it over again.
  FZIndex = Value;
  if (TLWOverlayTileLayer* o = overlay()) {
    o->setZindex(Value);
    Map()->Invalidate();
  }
}

void TLWNativeWMS::BoundingBox(double NELat, double NELng, double SWLat, double SWLng) {
  // Swapped corners are put right, because getEnabled's comparisons need south below north and
  // west below east.
  if (SWLat > NELat) std::swap(SWLat, NELat);
  if (SWLng > NELng) std::swap(SWLng, NELng);
  FMax_NELat = NELat;
  FMax_NELng = NELng;
  FMin_SWLat = SWLat;
  FMin_SWLng = SWLng;
}

bool TLWNativeWMS::getEnabled() {
  bool enabled = false;
  if (Map() != nullptr && getVisible()) {
    TOrvaneControl& m = *Map();
    const double north = m.NorthEastLatitude(), south = m.SouthWestLatitude();
    const double east = m.NorthEastLongitude(), west = m.SouthWestLongitude();
    // The view and the extent meet unless one lies wholly beside the other. Touching counts: an
    // extent from 40 to 50 north still meets a view whose northern edge is exactly 40.
    enabled = !(north < FMin_SWLat || FMax_NELat < south || east < FMin_SWLng || west > FMax_NELng);
  }
  if (enabled != FEnabled) {
    // Stored before the event is raised, so a handler that calls getEnabled sees no further change
    // and does not start the event again.
    FEnabled = enabled;
    raise(&TLWWMSLayers::OnEnabled);
  }
  return enabled;
}

void TLWNativeWMS::setVisible(bool Value) {
  // The base class goes first, since getEnabled reads the visibility that it sets.
  TLWNativeLayer::setVisible(Value);
  if (TLWOverlayTileLayer* o = overlay()) {
    // A visible layer still hides its overlay while the view lies outside its extent.
    o->setVisible(getEnabled());
    o->setZindex(FZIndex);
    o->setOpacity(fopacity);
  }
  doUpdate();
}

void TLWNativeWMS::doOnMapEndMove(TObject*) {
  TLWOverlayTileLayer* o = overlay();
  if (o == nullptr || !getVisible()) return;
  if (getEnabled()) {
    o->setVisible(true);
    doUpdate();
  } else if (o->Visible()) {
    // Outside the extent the overlay is switched off once, with one repaint; later moves outside
    // find it hidden already.
    o->setVisible(false);
    Map()->Invalidate();
  }
  // Comes after the overlay's visibility is settled, because the legend follows it.
  syncLegend();
}

void TLWNativeWMS::syncLegend() {
#if !LW_VCL
  // The map's overlay layout draws the legend image while the layer shows it (the VCL control
  // draws WMS legends itself).
  TOrvaneControl* map = Map();
  TLayoutMap* layout = map != nullptr ? map->OverlayScreen() : nullptr;
  TLWOverlayTileLayer* o = overlay();
  TTileServerInfo* info = o != nullptr && o->MapServer() != nullptr ? o->MapServer()->TileServerInfo() : nullptr;
  if (layout == nullptr || info == nullptr) return;
  // LegendItem is null when the legend is off or the view was last found outside the extent, so
  // those cases fall to the removal below.
  if (LegendItem() != nullptr && getVisible() && o->Visible()) {
    // The picture is attached to the tile source before the layout is given that source to draw.
    loadLegend();
    layout->Add(info);
  } else {
    layout->Delete(info);
  }
#endif
}

std::string TLWNativeWMS::LegendUrl() const {
  if (FLayerNames.empty()) return {};
  // With several layers shown, the legend is that of the first.
  const std::string& name = FLayerNames.front();
  if (const TLWWMSCapabilityLayer* layer = FCaps.Find(name)) {
    // The style shown: the first of Styles, else the layer's first (its default).
    std::string wanted = percentDecode(FStyles);
    wanted = wanted.substr(0, wanted.find(','));
    const TLWWMSStyle* style = nullptr;
    for (const TLWWMSStyle& st : layer->Styles)
      if (!wanted.empty() && st.Name == wanted) style = &st;
    // The default style stands in only when no style was asked for. A style that the capabilities
    // do not list falls through to the built request.
    if (style == nullptr && wanted.empty() && !layer->Styles.empty()) style = &layer->Styles.front();
    if (style != nullptr && !style->LegendUrl.empty()) return style->LegendUrl;
  }
  // Here the style stays encoded, so the list is cut at its encoded comma. The address is built
  // when the capabilities give none.
  return WMSLegendGraphicUrl(withQuery(FUrl), FVersion, doURLEncode(name), FStyles.substr(0, FStyles.find("%2C")));
}

void TLWNativeWMS::loadLegend() {
  TLWOverlayTileLayer* o = overlay();
  if (o == nullptr || o->MapServer() == nullptr) return;
  // The bitmap object stays the same while its contents are replaced, so the pointer handed to the
  // tile source remains valid.
  if (!FLegendPicture) FLegendPicture = std::make_unique<TBitmap>();
  // Set each time: the tile source forgets its picture when it is made again.
  o->MapServer()->TileServerInfo()->setWMS_GraphicLegend(FLegendPicture.get());
  const std::string url = LegendUrl();
  // This runs after each end of move, so an address already asked for is not requested again, even
  // when its answer failed.
  if (url.empty() || url == FLegendPictureUrl) return;
  FLegendPictureUrl = url;
  std::weak_ptr<TLWNativeWMS*> alive = FAlive;
  Map()->ASyncLoad(url, nullptr, [alive, url](TObject* Sender) {
    auto layer = alive.lock();
    auto* data = dynamic_cast<TRestData*>(Sender);
    // An answer is dropped when the layer has gone or another legend was asked for meanwhile, so a
    // slow old answer cannot replace a newer picture.
    if (!layer || data == nullptr || (*layer)->FLegendPictureUrl != url) return;
    TMemoryStream& body = data->Response();
    TBitmap picture;
    // A negative code means that no answer came. The image is decoded into a temporary bitmap, so
    // a broken one leaves the earlier legend in place.
    if (data->ResponseCode() >= 0 && data->ResponseCode() < 300 && body.Size() > 0 &&
        DecodeImage(static_cast<const uint8_t*>(body.Memory()), static_cast<size_t>(body.Size()), picture)) {
      *(*layer)->FLegendPicture = std::move(picture);
      if (TOrvaneControl* map = (*layer)->Map()) map->Invalidate();
    }
  });
}

void TLWNativeWMS::doUpdate() {
  TLWOverlayTileLayer* o = overlay();
  // Settings made while the layer is hidden stay in its fields; setVisible calls this again and
  // passes them on.
  if (o == nullptr || !getVisible()) return;
  o->setWaitForComplete(FWaitComplete);
  o->WMS_Legend(FLegend, FLegendPosition, FOpacityLegend, FLegendXMargin, FLegendYMargin);
  // The overlay's time can differ from the layer's own, so it is compared and set only then.
  if (o->WMS_Time() != FTime) o->setWMS_Time(FTime);
  Map()->Invalidate();
}

TTileServerInfo* TLWNativeWMS::LegendItem() const {
  TLWOverlayTileLayer* o = overlay();
  // Reads the FEnabled that getEnabled last stored and does not work it out afresh, so getEnabled
  // has to run first for the current view.
  if (o == nullptr || !FLegend || !FEnabled || o->MapServer() == nullptr) return nullptr;
  return o->MapServer()->TileServerInfo();
}

// ---- Setters

void TLWNativeWMS::setUrl(const std::string& Value) {
  if (Value == FUrl) return;
  FUrl = Value;
  doUpdate();
}

void TLWNativeWMS::setLayers(const std::string& Value) {
  // The encoded forms are compared, as FLayers is kept encoded for use in addresses.
  const std::string encoded = doURLEncode(Value);
  if (encoded == FLayers) return;
  FLayers = encoded;
  FLayerNames = splitNames(Value);
  if (TLWOverlayTileLayer* o = overlay(); o != nullptr && o->MapServer() != nullptr) {
    std::string name = Value;
    // The overlay's name carries dashes for commas, so "roads,rivers" is named "roads-rivers"; the
    // request below still gets the names with commas.
    std::replace(name.begin(), name.end(), ',', '-');
    o->setName(name);
    o->MapServer()->TileServerInfo()->setWMS_Layers(Value);
  }
  // The extent follows the new names using the capabilities already read, without asking the
  // service again.
  SetToCapabilities();
  doUpdate();
}

void TLWNativeWMS::setStyles(const std::string& Value) {
  const std::string encoded = doURLEncode(Value);
  if (encoded == FStyles) return;
  FStyles = encoded;
  if (TLWOverlayTileLayer* o = overlay(); o != nullptr && o->MapServer() != nullptr)
    o->MapServer()->TileServerInfo()->setStyleWMS(encoded);
  doUpdate();
}

void TLWNativeWMS::setTime(const std::string& Value) {
  if (Value == FTime) return;
  // The field is set before the event, so a handler reads the new time.
  FTime = Value;
  if (TLWOverlayTileLayer* o = overlay()) o->setWMS_Time(Value);
  doUpdate();
  raise(&TLWWMSLayers::OnChangeTimeDimension);
}

void TLWNativeWMS::setVersion(const std::string& Value) {
  // An empty version means "1.1.0", so setting an empty one on a layer that already has it changes
  // nothing.
  const std::string version = Value.empty() ? std::string("1.1.0") : Value;
  if (version == FVersion) return;
  FVersion = version;
  // WMS 1.3 renamed the parameter of the coordinate system from SRS to CRS. FeatureInfoUrl also
  // reads this field to choose the names of the pixel parameters.
  FCRS = FVersion.rfind("1.3", 0) == 0 ? "CRS" : "SRS";
  if (TLWOverlayTileLayer* o = overlay()) o->setWMS_Version(FVersion);
  doUpdate();
}

void TLWNativeWMS::setESPG(int32_t Value) {
  if (Value == FESPG) return;
  FESPG = Value;
  FSESPG = std::to_string(Value);
  // Marks the system as chosen, which keeps answerCapabilities from replacing it.
  FESPGSet = true;
  // The tiles are asked for in the new system (the tile source keeps its address, version,
  // styles and time).
  if (TLWOverlayTileLayer* o = overlay()) {
    std::string names;
    // The plain names are joined with commas again, as FLayers holds them encoded.
    for (const std::string& n : FLayerNames) names += (names.empty() ? "" : ",") + n;
    o->AddWMSLayer(FOverlayUrl, names, Value);
  }
  doUpdate();
}

void TLWNativeWMS::setOpacity(double Value) {
  // From 0 to 1 here, while the legend's opacity is a percentage up to 100.
  fopacity = std::clamp(Value, 0.0, 1.0);
  if (TLWOverlayTileLayer* o = overlay()) o->setOpacity(fopacity);
}

void TLWNativeWMS::setLegend(bool Value) {
  if (Value == FLegend) return;
  FLegend = Value;
  // The overlay receives the flag first; then syncLegend adds the legend to the layout or removes
  // it.
  doUpdate();
  syncLegend();
}

void TLWNativeWMS::setLegendOpacity(uint8_t Value) {
  FOpacityLegend = std::min<uint8_t>(Value, 100);
  doUpdate();
  syncLegend();
}

void TLWNativeWMS::setLegendPosition(TLegendPosition Value) {
  FLegendPosition = Value;
  doUpdate();
}

void TLWNativeWMS::setLegendXMargin(int32_t Value) {
  FLegendXMargin = Value;
  doUpdate();
}

void TLWNativeWMS::setLegendYMargin(int32_t Value) {
  FLegendYMargin = Value;
  doUpdate();
}

void TLWNativeWMS::setWaitComplete(bool Value) {
  FWaitComplete = Value;
  doUpdate();
}

// ---- Capabilities

void TLWNativeWMS::GetCapabilities() {
  if (Map() == nullptr) return;
  // The callback holds a weak pointer and not the layer, so an answer that arrives after the
  // layer's destruction does nothing.
  std::weak_ptr<TLWNativeWMS*> alive = FAlive;
  Map()->ASyncLoad(withQuery(FUrl) + "service=WMS&request=GetCapabilities", nullptr, [alive](TObject* Sender) {
    if (auto layer = alive.lock()) (*layer)->answerCapabilities(Sender);
  });
}

void TLWNativeWMS::answerCapabilities(TObject* Sender) {
  auto* data = dynamic_cast<TRestData*>(Sender);
  if (data == nullptr) return;
  const int32_t status = data->ResponseCode();
  const std::string text = answerText(*data);
  // Anything but a status below 300 is a failure, redirections included.
  if (status < 0 || status >= 300) {
    FCapabilities = text;
    // Reading an empty document discards the previous service description, so no lookup finds
    // stale layers. The extent is left as it was.
    FCaps.Read({});
    FLayersList.clear();
    // The REST worker's words: the transport's reason, or the status with the start of the page.
    FCapabilitiesError = !data->Error().empty() ? data->Error()
                         : status < 0           ? "the service did not answer"
                                                : "the service answered HTTP " + std::to_string(status);
  } else {
    // A document that does not read is none: the REST worker must not serve it again.
    if (!setCapabilitiesText(text) && Map() != nullptr && Map()->ThreadRest() != nullptr)
      Map()->ThreadRest()->RemoveFromCache(data->Url());
    // Tiles are Web-Mercator squares: asked for in EPSG:3857 when every shown layer offers it,
    // the service draws them undistorted (in EPSG:4326 a tile's image is linear in latitude and
    // lands up to several pixels off at small zooms). A system the host chose stays.
    if (!FESPGSet && !FLayerNames.empty()) {
      // One layer that is unknown or lacks EPSG:3857 decides against it, because the layers share
      // one request.
      bool all = true;
      for (const std::string& name : FLayerNames) {
        const TLWWMSCapabilityLayer* layer = FCaps.Find(name);
        all = all && layer != nullptr &&
              std::find(layer->CRS.begin(), layer->CRS.end(), "EPSG:3857") != layer->CRS.end();
      }
      if (all) {
        setESPG(3857);
        // setESPG marks the system as the host's choice; the mark is taken back because this
        // choice was automatic.
        FESPGSet = false;
      }
    }
  }
  raise(&TLWWMSLayers::OnCapabilities);
  // The extent may have changed, so the overlay's visibility and the legend are worked out again
  // as after a move.
  doOnMapEndMove(this);
}

bool TLWNativeWMS::setCapabilitiesText(const std::string& Document) {
  FCapabilities = Document;
  const bool ok = FCaps.Read(Document);
  FCapabilitiesError = ok ? std::string() : FCaps.Error();
  // Runs after a failed read too, so the list does not go on describing an earlier document.
  getAllLayers();
  SetToCapabilities();
  return ok;
}

void TLWNativeWMS::getAllLayers() {
  FLayersList.clear();
  for (const TLWWMSCapabilityLayer& layer : FCaps.Layers) {
    // An element without a name is a heading that groups others and cannot be requested.
    if (layer.Name.empty()) continue;
    // A layer without a usable geographic box is listed with the whole world as its extent.
    TLWRecordLayer record{layer.Name, layer.Title, kWorldNorth, 180, -kWorldNorth, -180};
    if (layer.Geographic.Valid) {
      record.NELat = layer.Geographic.NELat;
      record.NELng = layer.Geographic.NELng;
      record.SWLat = layer.Geographic.SWLat;
      record.SWLng = layer.Geographic.SWLng;
    }
    FLayersList.push_back(std::move(record));
  }
}

// Joins the boxes of the shown layers: latitudes 40 to 50 and 45 to 55 give 40 to 55. Layers that
// are unknown or have no box are skipped.
void TLWNativeWMS::SetToCapabilities() {
  TLWWMSBox extent;
  for (const std::string& name : FLayerNames) {
    const TLWWMSCapabilityLayer* layer = FCaps.Find(name);
    if (layer == nullptr || !layer->Geographic.Valid) continue;
    const TLWWMSBox& b = layer->Geographic;
    // The first box is taken whole; joining it to the initial empty one would mix in corners that
    // belong to no layer.
    if (!extent.Valid) {
      extent = b;
      continue;
    }
    extent.SWLat = std::min(extent.SWLat, b.SWLat);
    extent.SWLng = std::min(extent.SWLng, b.SWLng);
    extent.NELat = std::max(extent.NELat, b.NELat);
    extent.NELng = std::max(extent.NELng, b.NELng);
  }
  // Without a box from any shown layer the extent stays as it was.
  if (extent.Valid) BoundingBox(extent.NELat, extent.NELng, extent.SWLat, extent.SWLng);
}

// ---- Feature information

std::string TLWNativeWMS::FeatureInfoUrl(double Lat, double Lng) const {
  TOrvaneControl* map = Map();
  if (map == nullptr) return {};
  const int32_t width = static_cast<int32_t>(std::nearbyint(map->Width()));
  const int32_t height = static_cast<int32_t>(std::nearbyint(map->Height()));
  // Without a drawing area there is no pixel to ask about; the empty address makes GetFeatureInfo
  // send nothing.
  if (width <= 0 || height <= 0) return {};
  const double north = map->NorthEastLatitude(), south = map->SouthWestLatitude();
  const double east = map->NorthEastLongitude(), west = map->SouthWestLongitude();
  // The point's pixel in an image of the box in CRS:84 (linear in longitude and latitude).
  auto pixel = [](double offset, double span, int32_t size) {
    // A view from -10 to 10 that is 800 pixels wide puts longitude 0 at 10 / 20 * 800 = 400.
    // Longitude 10 would give 800 and is held at 799, the last pixel; a view without span gives
    // the middle.
    const double p = span > 0 ? std::floor(offset / span * size) : size / 2.0;
    return static_cast<int32_t>(std::clamp(p, 0.0, static_cast<double>(size - 1)));
  };
  const int32_t i = pixel(Lng - west, east - west, width);
  // Rows are counted from the northern edge downwards.
  const int32_t j = pixel(north - Lat, north - south, height);
  // The box is written longitude first. WMS 1.3 would expect latitude first for EPSG:4326, so
  // CRS:84, which is longitude first, is named there instead.
  std::string url = withQuery(FUrl) + "service=WMS&version=" + FVersion + "&request=GetFeatureInfo&layers=" + FLayers +
                    "&query_layers=" + FLayers + "&" + FCRS + (FCRS == "CRS" ? "=CRS:84" : "=EPSG:4326") + "&BBOX=" + DoubleToStr(west) + "%2C" +
                    DoubleToStr(south) + "%2C" + DoubleToStr(east) + "%2C" + DoubleToStr(north) +
                    "&width=" + std::to_string(width) + "&height=" + std::to_string(height);
  url += FCRS == "CRS" ? "&i=" + std::to_string(i) + "&j=" + std::to_string(j)
                       : "&x=" + std::to_string(i) + "&y=" + std::to_string(j);
  if (const std::string format = FeatureInfoFormat(); !format.empty()) url += "&info_format=" + doURLEncode(format);
  // STYLES is sent even when empty, which asks for the default styles.
  url += "&STYLES=" + FStyles;
  if (!FTime.empty()) url += "&TIME=" + doURLEncode(FTime);
  return url;
}

std::string TLWNativeWMS::FeatureInfoFormat() const {
  // A format set by the host wins over the capabilities, even when they do not list it.
  if (!FInfoFormat.empty()) return FInfoFormat;
  const std::vector<std::string>& formats = FCaps.FeatureInfoFormats;
  // Compares in lower case but returns the service's own spelling. The loop below asks it for JSON
  // first, then GML, then plain text.
  auto first = [&](auto&& wanted) -> std::string {
    for (const std::string& f : formats)
      if (wanted(AsciiLowerCase(f))) return f;
    return {};
  };
  // Attributes can be read from GeoJSON and GML; plain text is the servers' own layout.
  for (auto wanted : {+[](const std::string& f) { return f.find("json") != std::string::npos; },
                      +[](const std::string& f) { return f.find("gml") != std::string::npos; },
                      +[](const std::string& f) { return f == "text/plain"; }})
    if (std::string f = first(wanted); !f.empty()) return f;
  // When none of the wanted formats is offered, the service's first one is taken; before the
  // capabilities are read the result is empty and the parameter is left out.
  return formats.empty() ? std::string() : formats.front();
}

void TLWNativeWMS::GetFeatureInfo() {
  TOrvaneControl* map = Map();
  if (map == nullptr) return;
  const TLatLng mouse = map->MouseLatLng();
  // A mouse position of exactly 0, 0 counts as no position; then, as for one outside the view, the
  // map's centre is asked about.
  const bool inView = mouse.Lat <= map->NorthEastLatitude() && mouse.Lat >= map->SouthWestLatitude() &&
                      mouse.Lng <= map->NorthEastLongitude() && mouse.Lng >= map->SouthWestLongitude() &&
                      !(mouse.Lat == 0 && mouse.Lng == 0);
  if (inView)
    GetFeatureInfo(mouse.Lat, mouse.Lng);
  else
    GetFeatureInfo(map->latitude(), map->longitude());
}

void TLWNativeWMS::GetFeatureInfo(double Lat, double Lng) {
  const std::string url = FeatureInfoUrl(Lat, Lng);
  if (url.empty()) return;
  // Remembered with the request, because capabilities that arrive before the answer can change
  // what FeatureInfoFormat returns.
  FFeatureInfoAsked = FeatureInfoFormat();
  std::weak_ptr<TLWNativeWMS*> alive = FAlive;
  Map()->ASyncLoad(url, nullptr, [alive](TObject* Sender) {
    if (auto layer = alive.lock()) (*layer)->answerFeatureInfo(Sender);
  });
}

void TLWNativeWMS::answerFeatureInfo(TObject* Sender) {
  auto* data = dynamic_cast<TRestData*>(Sender);
  if (data == nullptr) return;
  FFeatureInfoStatus = data->ResponseCode();
  // The text is kept for a failed answer too, so a handler can show the service's message;
  // features are read from a successful one alone.
  FFeatureInfo = answerText(*data);
  FFeatureInfoFeatures = FFeatureInfoStatus >= 0 && FFeatureInfoStatus < 300
                             ? ReadFeatureInfo(FFeatureInfoAsked, FFeatureInfo)
                             : std::vector<TLWFeatureInfo>();
  raise(&TLWWMSLayers::OnFeatureInfo);
}

// ---- Time dimension

bool TLWNativeWMS::setEnabledTimeDimension(bool Value) {
  TLWTimeDimension& t = *FTimeDimension;
  // Asking for the present state succeeds without an event and without going back to the first
  // step.
  if (Value == t.FEnabled) return true;
  if (Value) {
    if (t.Times.empty()) {
      // The times come from the host's list if there is one, then from the range and period, and
      // last from the capabilities.
      if (t.FPeriodMillisecondes != 0) {
        t.BuildTimes();
      } else {
        // The time values of the first shown layer that has them.
        for (const std::string& name : FLayerNames) {
          const TLWWMSCapabilityLayer* layer = FCaps.Find(name);
          const TLWWMSDimension* time = layer != nullptr ? layer->Dimension("time") : nullptr;
          // A layer whose values give no times is passed over and the next shown layer is tried.
          if (time != nullptr && WMSTimeValues(time->Values, t.Times)) break;
        }
      }
    }
    // With no times the dimension stays off, and the caller learns it from the result, as no event
    // is raised.
    if (t.Times.empty()) return false;
    t.FEnabled = true;
    // The waiting time starts now, so the first picture is shown for a full transition.
    t.FLastTransition = NowMs();
    t.FCurrentStep = 0;
    t.FCurrentTime = t.Times.front();
    t.FTime = ISO8601DateHHNNToStr(t.FCurrentTime);
    setTime(t.FTime);
  } else {
    t.FEnabled = false;
    t.FCurrentStep = 0;
    // The empty time removes the choice of a moment. The list of times is kept, so enabling again
    // starts from its first entry.
    setTime(std::string());
  }
  raise(&TLWWMSLayers::OnEnabledTimeDimension);
  return true;
}

uint8_t TLWNativeWMS::screenComplete() {
  TLWOverlayTileLayer* o = overlay();
  if (o == nullptr || o->MapServer() == nullptr) return 0;
  TOrvaneControl& m = *Map();
  // The share, in percent, of the visible grid's tiles that are ready at the present zoom for the
  // time set on the overlay.
  return o->MapServer()->IsScreenComplete(m.StartX(), m.StartY(), m.GridMaxX(), m.GridMaxY(), m.Zoom());
}

void TLWNativeWMS::setStepTimeDimension(int32_t Value) {
  TLWTimeDimension& t = *FTimeDimension;
  TLWOverlayTileLayer* o = overlay();
  // Steps out of range are ignored, which also covers an empty list, where step 0 and step -1 both
  // fail.
  if (!t.FEnabled || o == nullptr || Value < 0 || Value >= static_cast<int32_t>(t.Times.size())) return;
  // The overlay is switched to the new time just to measure its tiles, so the old time is kept for
  // going back.
  const std::string previous = o->WMS_Time();
  const std::string text = ISO8601DateHHNNToStr(t.Times[static_cast<size_t>(Value)]);
  o->setWMS_Time(text);
  FLoadingPercent = screenComplete();
  // The step is taken when its whole screen is ready, so the picture does not change tile by tile.
  if (FLoadingPercent == 100) {
    // The following step's tiles are asked for now, so that it is ready when its turn comes.
    const size_t next = (static_cast<size_t>(Value) + 1) % t.Times.size();
    o->setWMS_Time(ISO8601DateHHNNToStr(t.Times[next]));
    Map()->LoadScreenZoom(o);
    // The step's own time is put back before anything is drawn, after the following one has been
    // asked for.
    o->setWMS_Time(text);
    Map()->LoadScreenZoom(o);
    t.FCurrentTime = t.Times[static_cast<size_t>(Value)];
    t.FTime = text;
    // Written directly and not through setTime, so the change event is raised once, below, when
    // the step's fields agree.
    FTime = text;
    t.FCurrentStep = Value;
    t.FLastTransition = NowMs();
    doUpdate();
    raise(&TLWWMSLayers::OnChangeTimeDimension);
  } else {
    // The old picture stays. The step and the transition time are unchanged, so the step is still
    // due and is tried again at the next check.
    o->setWMS_Time(previous);
  }
  // Raised for a waiting step as well, so a host can follow FLoadingPercent up to 100.
  raise(&TLWWMSLayers::OnLoadingTimeDimension);
}

void TLWNativeWMS::NextTimeDimension() {
  TLWTimeDimension& t = *FTimeDimension;
  int32_t step = t.FCurrentStep + 1;
  // With three times, step 2 leads to 3, which wraps to 0. Without looping the dimension is
  // switched off here, and setStepTimeDimension then ignores the step.
  if (step >= static_cast<int32_t>(t.Times.size())) {
    if (!t.FLoop && t.FEnabled) {
      // The last picture stays: the time is kept.
      t.FEnabled = false;
      raise(&TLWWMSLayers::OnEnabledTimeDimension);
    }
    step = 0;
  }
  setStepTimeDimension(step);
}

void TLWNativeWMS::PrevTimeDimension() {
  TLWTimeDimension& t = *FTimeDimension;
  int32_t step = t.FCurrentStep - 1;
  if (step < 0) {
    if (!t.FLoop && t.FEnabled) {
      t.FEnabled = false;
      raise(&TLWWMSLayers::OnEnabledTimeDimension);
    }
    // Going back from the first step leads to the last. An empty list gives -1, which is ignored.
    step = static_cast<int32_t>(t.Times.size()) - 1;
  }
  setStepTimeDimension(step);
}

void TLWNativeWMS::StartTimeDimension() { setStepTimeDimension(0); }

// Like the other moves this needs an enabled dimension, and it takes effect once the step's tiles
// are ready.
void TLWNativeWMS::EndTimeDimension() { setStepTimeDimension(static_cast<int32_t>(FTimeDimension->Times.size()) - 1); }


// ---- TLWOverlayWMS -------------------------------------------------------------------------------

TLWOverlayWMS::TLWOverlayWMS(TOrvaneControl* Map, const std::string& Url, const std::string& layers,
                             const std::string& Name)
    : TLWNativeLayer(Map, Name), FWMS(std::make_unique<TWMS>(Url)), FName(Name) {
  // The marker, the zoom and the layer names have to be in place first, because setLinkToMapArea
  // ends the construction with the first doUpdate.
  createMarker();
  if (Map != nullptr) FWMS->setZoom(Map->Zoom());
  FWMS->setLayers(layers);
  setLinkToMapArea(true);
}

// The marker belongs to the layer's shapes group, so just the pointer is dropped.
TLWOverlayWMS::~TLWOverlayWMS() { FOverlay = nullptr; }

void TLWOverlayWMS::createMarker() {
  if (Shapes() == nullptr) return;
  // The position is a placeholder; doUpdate stretches the marker over the box.
  FOverlay = Shapes()->Markers()->AddMarker(0, 0);
  FOverlay->setClickable(false);
  FOverlay->setOpacity(fopacity);
  // Passes the marker's load event on with this layer as its sender.
  FOverlay->OnLoad = TNotifyEvent([this](TObject*) {
    if (OnLoad) OnLoad(this);
  });
}

void TLWOverlayWMS::Clear() {
  // The pointer goes before the group frees the marker. Until setVisible(true) makes a new one,
  // doUpdate does nothing.
  FOverlay = nullptr;
  TLWNativeLayer::Clear();
}

void TLWOverlayWMS::doOnMapFree(TObject* Sender) {
  FOverlay = nullptr;
  TLWNativeLayer::doOnMapFree(Sender);
}

uint8_t TLWOverlayWMS::getOpacity() { return fopacity; }

void TLWOverlayWMS::setOpacity(uint8_t Value) {
  // A percentage held to 100 and kept in the field, from which createMarker gives it to a new
  // marker.
  fopacity = std::min<uint8_t>(Value, 100);
  if (FOverlay != nullptr) FOverlay->setOpacity(fopacity);
}

void TLWOverlayWMS::setVisible(bool Value) {
  // Hiding empties the group, marker included.
  if (!Value) FOverlay = nullptr;
  TLWNativeLayer::setVisible(Value);
  // Showing the layer again needs a new marker, which has neither box nor picture until doUpdate
  // runs.
  if (Value && FOverlay == nullptr && Shapes() != nullptr) {
    createMarker();
    doUpdate();
  }
}

void TLWOverlayWMS::doOnMapEndMove(TObject* Sender) {
  TLWNativeLayer::doOnMapEndMove(Sender);
  doUpdate();
}

void TLWOverlayWMS::doOnMapChangeZoom(TObject* Sender) {
  TLWNativeLayer::doOnMapChangeZoom(Sender);
  // The new zoom is handed over before doUpdate asks FWMS for an address.
  if (Map() != nullptr) FWMS->setZoom(Map()->Zoom());
  doUpdate();
}

void TLWOverlayWMS::doUpdate() {
  TOrvaneControl* map = Map();
  if (FOverlay == nullptr || map == nullptr) return;
  // While linked to the map, the box is that of the tiles covering the screen; otherwise the one
  // last set stays.
  if (FLinkedToMap) map->BoundingBoxTilesScreen(FNELat, FNELng, FSWLat, FSWLng);
  FOverlay->setBounds(FNELat, FNELng, FSWLat, FSWLng);
  const std::string url = getMapUrl();
  TThreadGraphicPool* pool = map->ShapesGroup() != nullptr ? map->ShapesGroup()->GraphicPool() : nullptr;
  // The event announces a load, so it is left out when the group's pool already holds a valid
  // image for this address. Without a pool the image counts as not held.
  if ((pool == nullptr || !pool->isValid(url)) && OnBeforeLoad) OnBeforeLoad(this);
  FImageUrl = url;
  FOverlay->setFilename(url);
}

std::string TLWOverlayWMS::getMapUrl() const {
  // The box is converted by the map's world state (and so by the host's converters).
  return FWMS->GetUrl(FNELat, FNELng, FSWLat, FSWLng, Map() != nullptr ? Map()->WorldInfo() : nullptr);
}

void TLWOverlayWMS::Bounds(double ANELat, double ANELng, double ASWLat, double ASWLng) {
  // While the layer is linked to the map, doUpdate replaces these corners at once with the
  // screen's; a fixed box needs setLinkToMapArea(false) first.
  FNELat = ANELat;
  FNELng = ANELng;
  FSWLat = ASWLat;
  FSWLng = ASWLng;
  doUpdate();
}

void TLWOverlayWMS::setLinkToMapArea(bool Value) {
  // Unlinking keeps the last box and picture, so the image stays in its place while the map moves.
  FLinkedToMap = Value;
  if (Value) doUpdate();
}

int32_t TLWOverlayWMS::EPSG() const { return FWMS->EPSG(); }
std::string TLWOverlayWMS::layers() const { return FWMS->Layers(); }
std::string TLWOverlayWMS::Server() const { return FWMS->Server(); }
std::string TLWOverlayWMS::Style() const { return FWMS->Style(); }
std::string TLWOverlayWMS::Version() const { return FWMS->Version(); }
std::string TLWOverlayWMS::Time() const { return FWMS->Time(); }

void TLWOverlayWMS::setEPSG(int32_t Value) {
  // This setter and those below hand the value to FWMS, and doUpdate then builds a new address
  // from it and gives that to the marker.
  FWMS->setEPSG(Value);
  doUpdate();
}

void TLWOverlayWMS::setLayers(const std::string& Value) {
  FWMS->setLayers(Value);
  doUpdate();
}

void TLWOverlayWMS::setServer(const std::string& Value) {
  FWMS->setServer(Value);
  doUpdate();
}

void TLWOverlayWMS::setStyle(const std::string& Value) {
  FWMS->setStyle(Value);
  doUpdate();
}

void TLWOverlayWMS::setVersion(const std::string& Value) {
  FWMS->setVersion(Value);
  doUpdate();
}

void TLWOverlayWMS::setTime(const std::string& Value) {
  FWMS->setTime(Value);
  doUpdate();
}

}  // namespace orvane
