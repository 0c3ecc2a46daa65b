// The map's TomTom services (TOrvaneControl::TomTom): the key and language, a one-shot place
// search, and the live traffic-incident layer.
//
// Search. Search(Data, Lat, Lng) asks the search service's "/search/2/search/<text>.json" for
// the text and gives the position of the first result, read by member name from the answer
// ("results", its first item, "position", "lat" and "lon"): never another latitude of the text,
// such as the "geoBias" the summary may carry. With the map's local cache folder the answer of a
// text is kept in <LocalCache>/TomTom/<CRC-32 of the text> and read back without age limit.
//
// Incident layer (TLWTomTomIncident). Switched on (setIncidentLayer), it asks the traffic
// service's "/traffic/services/5/incidentDetails" for the incidents of the view widened to whole
// tiles after every settled move, and again each CacheTime on its refresh timer, and shows them
// as shapes of the group "TOMTOM-INCIDENT" (read through the group's GeoJSON loader), styled by
// the rules of Style (colour by "magnitudeOfDelay") in the map's style sheet. While the mouse is
// over an incident an information window shows its category, delay, length, start and end.
//
// Requests. One load runs at a time: a move settled during a load is asked when the load has
// ended, so the layer always ends up showing the last view (the view of a load is compared with
// the view once it ends). Each answer is kept by its exact box for CacheTime ms (at most
// MaxCachedBoxes boxes, the oldest answer reused beyond that): moving back to a box asked within
// that time shows its answer without a request; the refresh timer always asks the service.
//
// Switching. Switching the layer off while a load runs takes effect when the load ends (the
// answer's shapes are not left on the map); switching it on again before then keeps it on.
//
// Failures. No error is raised. An answer that fails (no answer, an error status, a text that
// is no incident answer) leaves the shapes as they were, is not kept, sets LastError and ends
// the load; the next settled move asks its view again, also when the map came back to the same
// view (and the refresh timer does).
//
// Threads: main thread; the request runs on the map's REST worker, which writes only the answer
// of its own request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShapes;
class TLWShape;
class TLWShapeInfoWindow;
class TLWTomTom;

// The addresses of the search and traffic services (scheme and host, no final "/").
extern TLWGlobalString _TOMTOM_SEARCH_URL;
extern TLWGlobalString _TOMTOM_TRAFFIC_URL;

// The position of the first result of a search answer, by member name: false when the answer
// is no JSON object or its first result has no position (the missing value then -77).
bool TomTomSearchPosition(const std::string& Answer, double& Lat, double& Lng);
// Why a search answer gives no position ("" when it gives one): an empty answer, one that is no
// JSON, the service's error document (its code and message, or its "errorText"), JSON without a
// "results" list, each with Failure set; no result, or a first result without a position, with
// Failure clear.
std::string TomTomSearchError(const std::string& Answer, bool& Failure);
// The incidents of an incident answer as a GeoJSON feature collection; false (Features empty)
// when the text is no JSON object with an array "incidents".
bool TomTomIncidentFeatures(const std::string& Answer, std::string& Features);

// One kept answer of the incident layer.
class TLWTomTomIncidentData : public TObject {
public:
  double NELat = 777, NELng = 777, SWLat = 777, SWLng = 777;  // the box of the answer
  int64_t Age = 0;                                            // clock ms when it was stored
  std::string Data;                                           // the answer ("" : none)
};

class TLWTomTomIncident : public TObject {
public:
  // The layer is off; its group is made hidden, not saved with the map, not editable, kept from
  // the manager's Clear, without click bubbling.
  // Owner (may be nil) gives the language of the requests.
  explicit TLWTomTomIncident(TOrvaneControl* Map, const TLWTomTom* Owner = nullptr);
  ~TLWTomTomIncident() override;
  TLWTomTomIncident(const TLWTomTomIncident&) = delete;
  TLWTomTomIncident& operator=(const TLWTomTomIncident&) = delete;

  static constexpr int32_t MaxCachedBoxes = 32;
  static constexpr const char* DefaultGroupName = "TOMTOM-INCIDENT";

  // ---- Switch
  // On from the switch on until a switch off has taken effect.
  bool getIncidentLayer() const noexcept { return FOn; }
  bool Layer() const noexcept { return getIncidentLayer(); }
  // On: the view is loaded at once and after every settled move; nothing when already on. Off:
  // the group is emptied and hidden (at the end of a running load).
  void setIncidentLayer(bool Value);
  void setLayer(bool Value) { setIncidentLayer(Value); }

  // ---- Loads
  // Loads the view when it differs from the last load's (nothing while a load runs: the view is
  // then asked when it ends).
  void LoadIncident();
  // The kept answer of that exact box still within CacheTime, else an entry to fill (an
  // expired one of the box, else the first expired one, else a new one, else the oldest).
  TLWTomTomIncidentData* getIncidentFromCache(double NELat, double NELng, double SWLat, double SWLng);
  const std::vector<std::unique_ptr<TLWTomTomIncidentData>>& CacheList() const noexcept { return FIncidentCacheList; }

  // ---- Properties
  const std::string& GroupName() const noexcept { return FGroupName; }
  TLWShapes* Group() const noexcept { return FIncidentGroup; }
  const std::string& Style() const noexcept { return FStyle; }
  // Nothing when unchanged; otherwise the sheet's rules of every selector beginning with
  // "#" + GroupName are replaced by Value.
  void setStyle(const std::string& Value);
  int64_t CacheTime() const noexcept { return FIncidentCacheTime; }
  // The lifetime of a kept answer and the refresh period, in ms (at least 1).
  void setIncidentCacheTime(int64_t Value);
  void setCacheTime(int64_t Value) { setIncidentCacheTime(Value); }
  TInfoWindowStyle InfoStyle() const noexcept { return FIncidentStyle; }
  void setIncidentStyle(TInfoWindowStyle Value);
  void setInfoStyle(TInfoWindowStyle Value) { setIncidentStyle(Value); }
  TAlphaColor BorderColor() const noexcept { return FIncidentBorderColor; }
  void setIncidentBorderColor(TAlphaColor Value);
  void setBorderColor(TAlphaColor Value) { setIncidentBorderColor(Value); }
  TAlphaColor FontColor() const noexcept { return FIncidentFontColor; }
  void setIncidentColor(TAlphaColor Value);
  void setFontColor(TAlphaColor Value) { setIncidentColor(Value); }
  const TStringList& CategoryLabel() const noexcept { return FCategoryLabel; }
  const std::string& TextDelay() const noexcept { return FTextDelay; }
  void setTextDelay(const std::string& Value) { FTextDelay = Value; }
  const std::string& TextLength() const noexcept { return FTextLength; }
  void setTextLength(const std::string& Value) { FTextLength = Value; }
  const std::string& TextFrom() const noexcept { return FTextFrom; }
  void setTextFrom(const std::string& Value) { FTextFrom = Value; }
  const std::string& TextTo() const noexcept { return FTextTo; }
  void setTextTo(const std::string& Value) { FTextTo = Value; }
  // The line break "<br=" + Break + ">" before each row of the window (none below 0).
  int32_t Break() const noexcept { return FBreak; }
  void setBreak(int32_t Value) noexcept { FBreak = Value; }
  // The tab stop of the values (0 below 0).
  int32_t Tab() const noexcept { return FTab; }
  void setTab(int32_t Value) noexcept { FTab = Value; }
  int32_t Width() const noexcept { return FWidth; }
  void setWidth(int32_t Value) noexcept { FWidth = Value; }
  int32_t YAnchor() const noexcept { return FYanchor; }
  void setYAnchor(int32_t Value) noexcept { FYanchor = Value; }
  bool ShowInfoWindow() const noexcept { return FShowInfoWindow; }
  void setShowInfoWindow(bool Value) noexcept { FShowInfoWindow = Value; }
  // The hover window (nil until first shown and after the group is emptied).
  TLWShapeInfoWindow* InfoWindow() const noexcept { return FIncidentWindow; }
  // The window text of an incident shape (see the opening comment of the window rows).
  std::string WindowContent(TLWShape* Shape) const;

  // A load runs (from its request until the group has read its answer).
  bool InLoad() const noexcept { return FinLoad; }
  // Requests sent to the service (answers shown from the cache not counted).
  int32_t RequestCount() const noexcept { return FRequestCount; }
  const std::string& LastError() const noexcept { return FLastError; }
  const std::string& LastUrl() const noexcept { return FLastUrl; }

  // A click on an incident (Sender: the map).
  TOnShapeMouseEvent OnClick;

  // ---- Observer handlers (the shape is the sender)
  void doMapEndMove(TObject* Sender);
  void doMouseOver(TObject* Sender);
  void doMouseOut(TObject* Sender);
  void doMouseUp(TObject* Sender);
  void doOnClick(TObject* Sender);

private:
  enum TStage : uint8_t { lsNone, lsRequest, lsReading };
  void ActiveObserver(bool Value);
  void LoadDataIncident(const std::string& Answer);
  void doOnCallTomTom(int64_t Call, const std::string& Answer, const std::string& Error);
  void doOnLoad(TObject* Group);
  void doOnTimer();
  void watchReading();
  void endLoad();
  void switchOff();
  bool mapGone() const;
  bool ownShape(const TLWShape* Shape) const;
  std::string incidentUrl() const;

  TOrvaneControl* FMap;
  const TLWTomTom* FOwner;
  TTimerId FTimer = 0;
  TTimerId FWatch = 0;
  TDispatchToken FToken;
  std::string FGroupName = DefaultGroupName;
  std::string FStyle;
  bool FFirstActivate = false;
  double _FNELat = 777, _FNELng = 777, _FSWLat = 777, _FSWLng = 777;
  double FNELat = 777, FNELng = 777, FSWLat = 777, FSWLng = 777;
  TLWShapes* FIncidentGroup = nullptr;
  std::vector<std::unique_ptr<TLWTomTomIncidentData>> FIncidentCacheList;
  int64_t FIncidentCacheTime = 180000;
  std::unique_ptr<TOrvaneObserver> FObserver;
  TLWShapeInfoWindow* FIncidentWindow = nullptr;
  TInfoWindowStyle FIncidentStyle = iwsRoundRect;
  TAlphaColor FIncidentBorderColor = 0xFFC0C0C0;
  TAlphaColor FIncidentFontColor = 0xFF000000;
  TStringList FCategoryLabel;
  std::string FTextDelay = "Delay", FTextLength = "Length", FTextFrom = "From", FTextTo = "To";
  int32_t FBreak = 7;
  int32_t FTab = 40;
  int32_t FWidth = 240;
  int32_t FYanchor = -35;
  bool FShowInfoWindow = true;
  bool FinLoad = false;

  bool FOn = false;              // the switch
  bool FOffPending = false;      // switched off during a load: applied when it ends
  bool FRefresh = false;         // the next load asks the service whatever is kept
  bool FViewFailed = false;      // the last load's answer failed: its view is asked again
  TStage FStage = lsNone;
  int64_t FCall = 0;             // the running request (answers of others are dropped)
  TLWTomTomIncidentData* FLoadEntry = nullptr;
  int32_t FRequestCount = 0;
  std::string FLastError, FLastUrl;
  std::shared_ptr<TLWTomTomIncident*> FAlive;
};

class TLWTomTom : public TObject {
public:
  explicit TLWTomTom(TOrvaneControl* Map);
  ~TLWTomTom() override;
  TLWTomTom(const TLWTomTom&) = delete;
  TLWTomTom& operator=(const TLWTomTom&) = delete;

  // The map's TomTom key (TOrvaneControl::TomTomKey: setting it here sets the map's, which its
  // tile servers take too).
  std::string key() const;
  void setKey(const std::string& Value);
  const std::string& Language() const noexcept { return FLanguage; }
  void setLanguage(const std::string& Value) { FLanguage = Value; }
  TLWTomTomIncident* Incident() const noexcept { return FTomTomIncident.get(); }

  // Lat and Lng of the first result for Data (see the opening comment). False with Lat and Lng
  // unchanged when no answer came, the answer is empty, no JSON or the service's error document
  // (LastServiceError() tells it too), or Data is empty; false with -77 in the value the answer
  // does not give. LastError says why.
  bool Search(const std::string& Data, double& Lat, double& Lng);
  // Why the last Search answered false ("" after one that found a position).
  const std::string& LastError() const noexcept { return FLastError; }

  // The folder of the kept search answers below the local cache.
  static constexpr const char* _CACHE_ = "TomTom";

private:
  std::unique_ptr<TLWTomTomIncident> FTomTomIncident;
  std::string FLanguage;
  std::string FLastError;
  TOrvaneControl* FMap;
};

}  // namespace orvane
ORVANE_PUBLIC_END
