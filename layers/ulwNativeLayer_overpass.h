// The live Overpass layer of a map's Overpass client (TLWOverPass::Layer): while it is visible
// it asks its query for the view after every settled move and shows the OpenStreetMap answer as
// shapes of the group "OVERPASS-LAYER", drawn with the built-in OpenStreetMap sheet.
//
// Requests. The view widened to whole tiles is the box of a request: the text is
// "[timeout:N][bbox:SWLat,SWLng,NELat,NELng];" + Query, or Query with every "{{bbox}}" replaced
// by "[bbox:...];" after "[timeout:N]"; it goes to the client's endpoint by GET (by POST above
// TLWOverPass::MaxGetQuery characters, as the client's own queries). A box already asked is not
// asked again; the answers of the last five minutes are kept by box and query (answers above
// TLWOverPass::MaxMemoryAnswer bytes are not kept, and at most MaxCachedBoxes boxes), so that
// moving back makes no request. One request runs at a time: a view settled meanwhile is asked
// once that request has ended, so the last view's query wins and only its answer is shown.
//
// Failures. An answer that fails (no answer, an error status such as 429, an answer that is not
// OpenStreetMap XML or was cut short, the server's runtime-error remark) leaves the shapes as
// they were, sets LastError and reaches OnData all the same (with the empty text); the next move
// asks again. Nothing raises.
//
// Lifetime. The client makes the layer and frees it; freeing the client or its map while a
// request runs drops the answer.
//
// Threads: main thread (the fetch runs on the map's REST worker).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_observer.h"
#include "layers/ulwNativeLayer_cache.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWOverPass;
class TLWShapes;
class TLWShapeInfoWindow;

using TLWOnOverPassLayerData = std::function<void(const std::string& XmlValue)>;

class TLWOverPassApiLayer : public TObject {
public:
  TLWOverPassApiLayer(TLWOverPass* Parent, TOrvaneControl* Map);
  ~TLWOverPassApiLayer() override;
  TLWOverPassApiLayer(const TLWOverPassApiLayer&) = delete;
  TLWOverPassApiLayer& operator=(const TLWOverPassApiLayer&) = delete;

  // The most boxes whose answers are kept.
  static constexpr int32_t MaxCachedBoxes = 32;

  // ---- Filters: Query becomes "(" + parts + ")" (see TLWOverPass's builders; names and values
  // as given, unquoted). The array forms with an empty kind set build nothing.
  void Tag(const std::string& tag_name, const std::string& tag_value, TSetOSMData Data);
  void Tag(const std::vector<std::string>& tags, TSetOSMData Data, TBinaryFilterOSM Op);
  void Tag(const std::string& tag_name, const std::vector<std::string>& tag_values, TSetOSMData Data,
           TBinaryFilterOSM Op);
  void amenity(const std::string& amenity_value, TSetOSMData Data);
  void amenity(const std::vector<std::string>& amenity_values, TSetOSMData Data, TBinaryFilterOSM Op);
  // Opens the layer's one info window at that place with that HTML content and width.
  void OpenWindow(double Lat, double Lng, const std::string& Content, int32_t Width);
  // Empties the query and the group.
  void Clear();
  // Asks the current view (see the opening comment).
  void UpdateLayer();

  // ---- Properties
  bool Visible() const;
  void setVisible(bool Value);
  bool getLayer() const { return Visible(); }
  void setLayer(bool Value) { setVisible(Value); }
  const std::string& Query() const noexcept { return FQuery; }
  // Stores the query (with ";out geom qt;" appended when it has no "out geom") and asks the view
  // when the layer is visible; the same query again changes nothing.
  void setQuery(const std::string& Value);
  int32_t TimeOut() const noexcept { return FSecondeTimeOut; }
  void setTimeOut(int32_t Value) noexcept { FSecondeTimeOut = Value; }
  TLWShapes* Group() const noexcept { return FGroup; }
  TLWBBoxDataCacheList& CacheBox() noexcept { return *FCacheBox; }
  // A request runs.
  bool InLoad() const noexcept { return FinLoad; }
  // Requests sent so far (cache hits not counted).
  int32_t RequestCount() const noexcept { return FRequestCount; }
  const std::string& LastError() const noexcept { return FLastError; }
  // The text and address of the last request.
  const std::string& LastRequest() const noexcept { return FLastRequest; }
  const std::string& LastUrl() const noexcept { return FLastUrl; }

  TLWOnOverPassLayerData OnData;
  TOnShapeMouseEvent OnClick;
  TNotifyEvent OnBeginQuery;
  TNotifyEvent OnEndQuery;

private:
  void doMapEndMove(TObject* Sender);
  void doOnClick(TObject* Sender);
  void doOnLoad(TObject* Group);
  void doTimeOut();
  void doOnLoadData(int64_t Call, const std::string& Answer, const std::string& Error, int32_t Retry = 0);
  bool mapGone() const;
  std::string boxText() const;

  std::unique_ptr<TLWBBoxDataCacheList> FCacheBox;
  TLWOverPass* FParent;
  TOrvaneControl* FMap;
  std::string FQuery;
  int32_t FSecondeTimeOut = 60;
  TTimerId FTimer = 0;
  TDispatchToken FToken;
  TLWShapes* FGroup = nullptr;
  double _FNELat = 777, _FNELng = 777, _FSWLat = 777, _FSWLng = 777;
  double FNELat = 777, FNELng = 777, FSWLat = 777, FSWLng = 777;
  std::unique_ptr<TOrvaneObserver> FObserver;
  bool FVisible = false;
  int64_t FLastCall = 0;
  int64_t FCallSerial = 0;
  bool FChangePosition = false;
  bool FinLoad = false;
  int32_t FRequestCount = 0;
  std::string FLastError;
  std::string FLastRequest, FLastUrl;
  std::shared_ptr<TLWOverPassApiLayer*> FAlive;
};

}  // namespace orvane
ORVANE_PUBLIC_END
