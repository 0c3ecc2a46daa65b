// Web Map Service layers: the tiled layer TLWNativeWMS (an overlay tile layer of the map whose
// tiles are GetMap images), the map's list of them TLWWMSLayers, and the single-image overlay
// TLWOverlayWMS (one GetMap image per view, a marker stretched over its box).
//
// Capabilities. A tiled layer loads the service's capabilities at creation through the map's
// REST worker and reads them as XML (layers/ulwNativeLayer_wmscaps.h): LayersList holds every
// named layer with its geographic extent (a layer without a box of its own or of a parent gets
// the whole Web-Mercator world), and the layer's own extent is the union of the extents of the
// layers it shows. A document that cannot be read leaves the list empty and the extent as it
// was, and its reason in CapabilitiesError.
//
// Feature information. GetFeatureInfo asks about one point of the view: the point given, else
// the last mouse position on the map when it lies in the view, else the view's centre. The
// request names the view's box in CRS:84 (EPSG:4326 before 1.3, which is longitude first there
// too and knows no CRS:84) at the control's size, and the point's pixel in that image (always
// inside it: 0..width-1, 0..height-1). STYLES is always sent (empty for the default styles: 1.3.0
// requires it). INFO_FORMAT is the host's InfoFormat when set; otherwise a structured format the
// capabilities offer (GeoJSON, then GML), else text/plain, else their first. The answer's
// features and attributes are read from GeoJSON and GML answers (FeatureInfoFeatures).
//
// Time dimension. Steps are StartTime + k x PeriodMillisecondes in whole milliseconds up to
// EndTime; a period of zero or less is refused (enabling builds no list and reports false
// through EnabledTimeDimension). Without a period, the steps are the time values the
// capabilities give the layer's first named layer. Each step is shown for
// TransitionMillisecondes (5000) once all its tiles are at hand; the next step's tiles are
// preloaded meanwhile.
//
// Lifetime: the layers and the map may be freed in either order, and a layer freed while one of
// its requests is in flight never sees the answer.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layers/ulwNativeLayer.h"
#include "layers/ulwNativeLayer_wmscaps.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWNativeWMS;
class TLWOverlayTileLayer;
class TBitmap;
class TLWShapeMarker;
class TRestData;
class TTileServerInfo;
class TWMS;

// One feature of a feature-information answer: the layer it belongs to (when the answer names
// it) and its attributes in the answer's order.
struct TLWFeatureInfo {
  std::string Layer;
  std::vector<std::pair<std::string, std::string>> Attributes;
  // The value of an attribute; empty when absent.
  std::string Value(const std::string& Name) const;
};

// The features of a GetFeatureInfo answer in GeoJSON (a FeatureCollection or one Feature: the
// properties of each) or GML (MapServer's msGMLOutput layers and features, and the featureMember
// / member form of WFS collections: the simple elements of each feature, geometry and gml:
// elements left out). Nothing for other formats.
std::vector<TLWFeatureInfo> ReadFeatureInfo(const std::string& Format, const std::string& Answer);

// One named layer of the capabilities and its extent (degrees).
struct TLWRecordLayer {
  std::string Name;
  std::string Title;
  double NELat = 0, NELng = 0, SWLat = 0, SWLng = 0;
};

// The time animation of one tiled WMS layer.
class TLWTimeDimension : public TObject {
public:
  TLWTimeDimension() = default;
  bool Enabled() const noexcept { return FEnabled; }
  bool Pause() const noexcept { return FPause; }
  void setPause(bool Value) noexcept { FPause = Value; }
  double CurrentTime() const noexcept { return FCurrentTime; }
  int32_t CurrentStep() const noexcept { return FCurrentStep; }
  const std::string& Time() const noexcept { return FTime; }
  bool Loop() const noexcept { return FLoop; }
  void setLoop(bool Value) noexcept { FLoop = Value; }
  int64_t PeriodMillisecondes() const noexcept { return FPeriodMillisecondes; }
  void setPeriodMillisecondes(int64_t Value) noexcept { FPeriodMillisecondes = Value; }
  int64_t TransitionMillisecondes() const noexcept { return FTransitionMillisecondes; }
  void setTransitionMillisecondes(int64_t Value) noexcept { FTransitionMillisecondes = Value; }
  double StartTime() const noexcept { return FStartTime; }
  double EndTime() const noexcept { return FEndTime; }
  // Both empty Times before storing.
  void setStartTime(double Value);
  void setEndTime(double Value);
  // Replaces Times by the given date-times; answers their number.
  int32_t AddTime(const std::vector<double>& aTimes);
  // Builds Times from StartTime, EndTime and PeriodMillisecondes: start + k x period in whole
  // milliseconds while not after EndTime. False (Times left empty) for a period of zero or
  // less, or an end before the start.
  bool BuildTimes();
  int64_t LastTransition() const noexcept { return FLastTransition; }

  std::vector<double> Times;

private:
  friend class TLWNativeWMS;
  friend class TLWWMSLayers;
  bool FLoop = true;
  bool FPause = false;
  bool FEnabled = false;
  int32_t FCurrentStep = 0;
  double FStartTime = 0, FEndTime = 0, FCurrentTime = 0, FEndTimeOver = 0;
  std::string FTime;
  int64_t FPeriodMillisecondes = 0;
  int64_t FTransitionMillisecondes = 5000;
  int64_t FLastTransition = 0;
};

// The map's WMS layers by name (letter case ignored), owning them.
class TLWWMSLayers : public TObject {
public:
  explicit TLWWMSLayers(TOrvaneControl* Map);
  ~TLWWMSLayers() override;
  TLWWMSLayers(const TLWWMSLayers&) = delete;
  TLWWMSLayers& operator=(const TLWWMSLayers&) = delete;

  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  // A new layer for the service; nullptr when a layer of that name is listed.
  TLWNativeWMS* Add(const std::string& Url, const std::string& layers, const std::string& Name);
  // Each frees the layer; unknown names, indexes out of range and unlisted layers are ignored.
  void Delete(const std::string& Name);
  void Delete(int32_t Index);
  void Delete(TLWNativeWMS* Layer);
  int32_t IndexOf(const std::string& Name) const;
  TLWNativeWMS* getLayer(int32_t Index) const;
  TLWNativeWMS* getLayer(const std::string& Name) const;
  void Clear();
  // doUpdate of every layer.
  void Refresh();
  // Clears every layer's time-dimension flag, raising nothing.
  void DisableTimeDimension();
  // The animation timer's turn: every enabled layer whose time dimension runs, unpaused, and
  // whose last step is more than its transition time old, takes its next step.
  void CheckTimeDimension();
  // The tick at which CheckTimeDimension next has work; -1 when no time dimension runs.
  int64_t NextTimeDimensionDue() const;
  // The map went away: the layers forget it.
  void MapGone() { FMap = nullptr; }

  TNotifyEvent OnEnabledTimeDimension, OnEnabled, OnChangeTimeDimension, OnLoadingTimeDimension, OnCapabilities,
      OnFeatureInfo;

private:
  TOrvaneControl* FMap;
  std::vector<std::pair<std::string, std::unique_ptr<TLWNativeWMS>>> FList;
};

class TLWNativeWMS : public TLWNativeLayer {
public:
  // Hidden; the extent is the Web-Mercator world until the capabilities arrive; with a map, an
  // overlay tile layer for the service, then the capabilities and feature information are
  // asked for. Events go to List's (the map's list when nullptr).
  TLWNativeWMS(TOrvaneControl* Map, const std::string& Url, const std::string& layers, const std::string& Name,
               TLWWMSLayers* List = nullptr);
  // Removes the overlay from the map (while the map lives).
  ~TLWNativeWMS() override;

  // ---- Overrides
  int32_t getZindex() override;
  void setZindex(int32_t Value) override;
  void setVisible(bool Value) override;
  void doOnMapEndMove(TObject* Sender) override;
  void doOnMapFree(TObject* Sender) override;

  // ---- Operations
  // Gives the overlay the drawing settings and the TIME value, then repaints the map; nothing
  // while hidden.
  void doUpdate();
  void Refresh() { doUpdate(); }
  void GetCapabilities();
  void GetFeatureInfo();
  void GetFeatureInfo(double Lat, double Lng);
  // The GetFeatureInfo address for a point (see the top of this file); empty without a map.
  std::string FeatureInfoUrl(double Lat, double Lng) const;
  // Stores the extent, swapping values given in the wrong order.
  void BoundingBox(double NELat, double NELng, double SWLat, double SWLng);
  // Reads the document: LayersList and the extent of the shown layers. False with the reason in
  // CapabilitiesError when the document cannot be read.
  bool setCapabilitiesText(const std::string& Document);
  // Rebuilds LayersList from the read capabilities.
  void getAllLayers();
  // The extent of the shown layers from the read capabilities (the union of those found).
  void SetToCapabilities();
  // Whether the layer is shown and the view meets the extent; a change raises OnEnabled.
  bool getEnabled();
  void StartTimeDimension();
  void EndTimeDimension();
  void NextTimeDimension();
  void PrevTimeDimension();
  void CheckTimeDimension() { NextTimeDimension(); }

  // ---- Properties
  const std::string& Name() const noexcept { return FName; }
  const std::string& Url() const noexcept { return FUrl; }
  void setUrl(const std::string& Value);
  // The shown layers, URL-encoded, comma-separated.
  const std::string& layers() const noexcept { return FLayers; }
  void setLayers(const std::string& Value);
  const std::string& Styles() const noexcept { return FStyles; }
  void setStyles(const std::string& Value);
  const std::string& Time() const noexcept { return FTime; }
  void setTime(const std::string& Value);
  const std::string& Version() const noexcept { return FVersion; }
  void setVersion(const std::string& Value);
  // The system of the tiles' GetMap requests: 4326 until the capabilities show that every
  // shown layer offers EPSG:3857, which is then used, unless the host set one.
  int32_t ESPG() const noexcept { return FESPG; }
  void setESPG(int32_t Value);
  // The tiles' opacity (0-1). It hides the group's opacity (0-100) of the base on purpose: a
  // WMS layer's opacity is that of its tiles.
  double Opacity() const noexcept { return fopacity; }
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
  void setOpacity(double Value);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  bool Legend() const noexcept { return FLegend; }
  void setLegend(bool Value);
  uint8_t LegendOpacity() const noexcept { return FOpacityLegend; }
  void setLegendOpacity(uint8_t Value);
  TLegendPosition LegendPosition() const noexcept { return FLegendPosition; }
  void setLegendPosition(TLegendPosition Value);
  int32_t LegendXMargin() const noexcept { return FLegendXMargin; }
  void setLegendXMargin(int32_t Value);
  int32_t LegendYMargin() const noexcept { return FLegendYMargin; }
  void setLegendYMargin(int32_t Value);
  // The legend item the map's overlay layout draws: the overlay's tile settings, which carry the
  // legend picture (WMS_GraphicLegend) fetched from LegendUrl, while Legend is on and the layer
  // enabled; nullptr otherwise. The picture stays empty (nothing drawn) until it has arrived.
  TTileServerInfo* LegendItem() const;
  // The address of the legend picture: the LegendURL the capabilities give the first shown
  // layer's style (the first style in Styles, else its first style); without one, a
  // GetLegendGraphic request for that layer in the layer's version (with the SLD version 1.3.0
  // requires). Empty without a layer name.
  std::string LegendUrl() const;
  bool WaitComplete() const noexcept { return FWaitComplete; }
  void setWaitComplete(bool Value);
  bool Enabled() const noexcept { return FEnabled; }
  const std::vector<TLWRecordLayer>& LayersList() const noexcept { return FLayersList; }
  const TLWWMSCapabilities& ReadCapabilities() const noexcept { return FCaps; }
  const std::string& Capabilities() const noexcept { return FCapabilities; }
  const std::string& CapabilitiesError() const noexcept { return FCapabilitiesError; }
  const std::string& FeatureInfo() const noexcept { return FFeatureInfo; }
  // The features of the last feature-information answer (see ReadFeatureInfo).
  const std::vector<TLWFeatureInfo>& FeatureInfoFeatures() const noexcept { return FFeatureInfoFeatures; }
  // The INFO_FORMAT asked for; empty (the default): chosen from the capabilities.
  const std::string& InfoFormat() const noexcept { return FInfoFormat; }
  void setInfoFormat(const std::string& Value) { FInfoFormat = Value; }
  // The INFO_FORMAT the next request sends (empty: none, the capabilities offer none).
  std::string FeatureInfoFormat() const;
  // The HTTP status of the last feature-information answer (-1: no answer).
  int32_t FeatureInfoStatus() const noexcept { return FFeatureInfoStatus; }
  double NELat() const noexcept { return FMax_NELat; }
  double NELng() const noexcept { return FMax_NELng; }
  double SWLat() const noexcept { return FMin_SWLat; }
  double SWLng() const noexcept { return FMin_SWLng; }
  TLWTimeDimension* TimeDimension() const noexcept { return FTimeDimension.get(); }
  bool EnabledTimeDimension() const noexcept { return FTimeDimension->FEnabled; }
  // Enabling builds the steps when there are none (see the top of this file); false when none
  // could be built (the time dimension then stays disabled).
  bool setEnabledTimeDimension(bool Value);
  bool PauseTimeDimension() const noexcept { return FTimeDimension->FPause; }
  void setPauseTimeDimension(bool Value) noexcept { FTimeDimension->FPause = Value; }
  int32_t StepTimeDimension() const noexcept { return FTimeDimension->FCurrentStep; }
  void setStepTimeDimension(int32_t Value);
  uint8_t LoadingPercentTimeDimension() const noexcept { return FLoadingPercent; }
  TLWOverlayTileLayer* Overlay() const noexcept { return FOverlay; }

private:
  friend class TLWWMSLayers;
  TLWWMSLayers* list() const;
  // Adds the legend to the map's overlay layout while the layer shows it, removes it otherwise.
  void syncLegend();
  // Raises the list's event with the layer.
  void raise(TNotifyEvent TLWWMSLayers::*Event);
  // Percentage of the view's overlay tiles at hand (requesting the others).
  uint8_t screenComplete();
  void answerCapabilities(TObject* Sender);
  void answerFeatureInfo(TObject* Sender);
  // Asks for the legend picture when its address changed, and gives the tile settings the picture.
  void loadLegend();
  // The overlay, or nullptr once the map went away.
  TLWOverlayTileLayer* overlay() const { return Map() != nullptr ? FOverlay : nullptr; }

  std::unique_ptr<TLWTimeDimension> FTimeDimension;
  std::vector<TLWRecordLayer> FLayersList;
  TLWWMSCapabilities FCaps;
  bool FEnabled = false;
  uint8_t FLoadingPercent = 0;
  double fopacity = 1.0;
  double FMax_NELat = 85.05112878, FMax_NELng = 180, FMin_SWLat = -85.05112878, FMin_SWLng = -180;
  int32_t FZIndex = 0;
  int32_t FESPG = 4326;
  std::string FSESPG = "4326";
  std::string FLayers;
  std::vector<std::string> FLayerNames;  // the shown layers' names, decoded
  std::string FUrl;
  std::string FOverlayUrl;  // the address the overlay was made with
  std::string FName;
  TLWOverlayTileLayer* FOverlay = nullptr;
  bool FESPGSet = false;    // the host chose the system
  std::string FTime;
  std::string FCRS = "SRS";
  std::string FVersion = "1.1.0";
  std::string FStyles;
  bool FWaitComplete = false;
  bool FLegend = false;
  int32_t FLegendXMargin = 7, FLegendYMargin = 7;
  uint8_t FOpacityLegend = 100;
  TLegendPosition FLegendPosition = lpTopRight;
  std::string FCapabilities, FCapabilitiesError, FFeatureInfo;
  std::string FInfoFormat;
  std::string FFeatureInfoAsked;  // the format of the request in flight
  std::vector<TLWFeatureInfo> FFeatureInfoFeatures;
  std::unique_ptr<TBitmap> FLegendPicture;  // empty until the legend's answer arrives
  std::string FLegendPictureUrl;            // the address it was asked from
  int32_t FFeatureInfoStatus = -1;
  TLWWMSLayers* FList;
  // Answers of requests in flight reach the layer only while this lives.
  std::shared_ptr<TLWNativeWMS*> FAlive;
};

class TLWOverlayWMS : public TLWNativeLayer {
public:
  // Opacity 100; the marker and the GetMap builder (version 1.1.1, EPSG 4326, the map's zoom);
  // the box follows the view.
  TLWOverlayWMS(TOrvaneControl* Map, const std::string& Url, const std::string& layers, const std::string& Name);
  ~TLWOverlayWMS() override;

  uint8_t getOpacity() override;
  void setOpacity(uint8_t Value) override;
  void setVisible(bool Value) override;
  void doOnMapEndMove(TObject* Sender) override;
  void doOnMapChangeZoom(TObject* Sender) override;
  void doOnMapFree(TObject* Sender) override;
  // Empties the group (the marker goes with it).
  void Clear() override;

  // Stretches the marker over the box and gives it the GetMap address of the box.
  void doUpdate();
  // A fixed box; while LinkToMapArea is on, the next update replaces it by the view's.
  void Bounds(double ANELat, double ANELng, double ASWLat, double ASWLng);

  bool LinkToMapArea() const noexcept { return FLinkedToMap; }
  void setLinkToMapArea(bool Value);
  int32_t EPSG() const;
  void setEPSG(int32_t Value);
  std::string layers() const;
  void setLayers(const std::string& Value);
  std::string Server() const;
  void setServer(const std::string& Value);
  std::string Style() const;
  void setStyle(const std::string& Value);
  std::string Version() const;
  void setVersion(const std::string& Value);
  std::string Time() const;
  void setTime(const std::string& Value);
  const std::string& Name() const noexcept { return FName; }
  // The image marker; nullptr while hidden.
  TLWShapeMarker* Marker() const noexcept { return FOverlay; }
  // The GetMap address of the image shown (or being loaded).
  const std::string& ImageUrl() const noexcept { return FImageUrl; }
  double NELat() const noexcept { return FNELat; }
  double NELng() const noexcept { return FNELng; }
  double SWLat() const noexcept { return FSWLat; }
  double SWLng() const noexcept { return FSWLng; }

  TNotifyEvent OnBeforeLoad, OnLoad;

private:
  void createMarker();
  // The GetMap address of the box.
  std::string getMapUrl() const;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
  TLWShapeMarker* FOverlay = nullptr;
  std::unique_ptr<TWMS> FWMS;
  std::string FName;
  std::string FImageUrl;
  bool FLinkedToMap = false;
  uint8_t fopacity = 100;
};

}  // namespace orvane
ORVANE_PUBLIC_END
