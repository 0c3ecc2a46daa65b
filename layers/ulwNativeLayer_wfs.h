// A layer that shows the features of an OGC Web Feature Service, and the named list of such
// layers that a map keeps.
//
// After each throttled end of move the layer asks the service for the features inside the view
// (GetFeature with GeoJSON output) and hands the address to its group's GeoJSON loader, which
// downloads and reads the answer on its worker. One query runs at a time: a query asked for
// meanwhile is remembered and sent when the running one has loaded. The view is fitted to the
// features only after an explicit one-off query (GetFeature with type names), never after the
// automatic box queries, which would otherwise move the view and query again without end.
//
// Versions and keys: "1.x" versions send "typename" and "maxFeatures", others "typenames" and
// "count". Axis order of the box: versions "1.0" send longitude first; "1.1" sends longitude
// first with the short "EPSG:4326" form (a box without its own system is in WGS 84, longitude
// first) and latitude first, with the system as the box's fifth item, with the URN and URI
// forms; later versions send latitude first for a geographic system. Projected systems are
// always east, north. The host may still set OrderLatLng itself afterwards.
//
// Capabilities are read as XML with the project's event scanner: FeatureType elements with any
// namespace prefix, their Name and Title, the WGS84BoundingBox corners (WFS 1.1 and 2.0,
// whitespace anywhere) or the LatLongBoundingBox attributes (WFS 1.0), in the document's
// declared encoding.
//
// Answers: with RoundBoxToTiles the box is widened to whole tiles and the GeoJSON answers are
// kept in the layer's cache under the box and the request text, so that a view asked for again
// within five minutes is loaded from memory.
//
// Answers: the layer downloads each GetFeature answer through the map's REST worker and hands a
// GeoJSON answer to its group's loader, which reads it on its worker. A failed answer (an HTTP
// error, no answer, an exception report, text that is not GeoJSON) loads nothing; one that is
// not whole loads what was whole. Either way QueryError says why and the list's OnQueryError is
// raised before OnEndQuery, so a host tells a failure from an empty answer.
//
// Threads: main thread only; the download runs on the REST worker, the reading on the group's
// loader. Freeing
// the layer aborts and joins its group's loaders and unhooks their completion first, and drops
// the answers of capability requests still on their way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layers/ulwNativeLayer.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWWFSLayers;

// One feature type of the capabilities.
struct TLWRecordFeature {
  std::string FType;  // the attributes written in the FeatureType start tag
  std::string Name;
  std::string Title;
  double NELat = 0;
  double NELng = 0;
  double SWLat = 0;
  double SWLng = 0;
  // Why the document's box was not taken (numbers outside the world's range, such as the metres
  // of a projected system written as degrees); the extent is then the whole world. Empty when it
  // was taken.
  std::string BoxError;
};

// Reads the feature types of a WFS capabilities document (bytes in their declared encoding).
// False with the reason when the text is not XML, is an exception report (the reason holds its
// text), is some other document (an HTML page), is not whole, or holds no feature type; the
// types read so far are kept. A type without a box, or with a box outside longitudes -180..180
// and latitudes -90..90, has the whole world as its extent.
bool ReadWFSCapabilities(std::string_view Bytes, std::vector<TLWRecordFeature>& Features, std::string& Error);

class TLWNativeWFS : public TLWNativeLayer {
public:
  // The layer of the type names Typenames (comma-separated) at Url ("?" appended unless it ends
  // with one, "&" when it already has a query). List, when given, receives the layer's events. Asks for the capabilities and the
  // type description at once.
  TLWNativeWFS(TOrvaneControl* Map, const std::string& Url, const std::string& Typenames, const std::string& Name,
               TLWWFSLayers* List = nullptr);
  ~TLWNativeWFS() override;

  // With AutoRefresh, while enabled and the map lives: the box query of the view.
  void doOnMapEndMove(TObject* Sender) override;

  // The extent of the service's types (reversed corners are swapped).
  void BoundingBox(double NELat, double NELng, double SWLat, double SWLng);
  void GetCapabilities();
  void getDescribeFeatureType();
  // A one-off query of the type names (the layer's own when empty), without box; the view is
  // fitted to the features once they have loaded. Waits for a running query.
  void GetFeature(const std::string& ATypeNames);
  // The box query of the given box (widened to whole tiles with RoundBoxToTiles).
  void GetFeature(double NELat, double NELng, double SWLat, double SWLng);

  // False while hidden; otherwise whether the view meets the extent. A change raises the list's
  // OnEnabled.
  bool getEnabled();
  bool Enabled() { return getEnabled(); }

  bool AutoRefresh() const noexcept { return FAutoRefresh; }
  void setAutoRefresh(bool Value);
  int32_t MaxFeature() const noexcept { return FMaxFeature; }
  void setMaxFeature(int32_t Value);
  int32_t ESPG() const noexcept { return FESPG; }
  void setESPG(int32_t Value);
  // The srsName sent ("EPSG:" + the code unless set): "urn:ogc:def:crs:EPSG::4326" and
  // "http://www.opengis.net/def/crs/EPSG/0/4326" are read as such for the axis order.
  const std::string& SrsName() const noexcept { return FSrsName; }
  void setSrsName(const std::string& Value);
  const std::string& Typenames() const noexcept { return FTypeNames; }
  void setTypenames(const std::string& Value);
  // URL-encoded values.
  const std::string& Styles() const noexcept { return FStyles; }
  void setStyles(const std::string& Value);
  const std::string& Time() const noexcept { return FTime; }
  void setTime(const std::string& Value);
  const std::string& Params() const noexcept { return FParams; }
  void setParams(const std::string& Value);
  const std::string& PropertyName() const noexcept { return FPropertyName; }
  void setPropertyName(const std::string& Value);
  const std::string& Url() const noexcept { return FUrl; }
  void setUrl(const std::string& Value);
  const std::string& Version() const noexcept { return FVersion; }
  void setVersion(const std::string& Value);
  const std::string& Name() const noexcept { return FName; }
  int64_t LastRefresh() const noexcept { return FLastRefresh; }
  // The query part of the last GetFeature request.
  const std::string& Request() const noexcept { return FRequest; }
  const std::vector<TLWRecordFeature>& FeatureTypeList() const noexcept { return FFeatures; }
  const std::string& Capabilities() const noexcept { return FCapabilities; }
  // Why the last capabilities could not be read ("<host>: HTTP status 500: <start of the page>",
  // "no answer from <host>: <the transport's reason>", "the service reported an error: ...",
  // "not a WFS capabilities document (root element html)", "the capabilities document is
  // incomplete: ..."); empty when they were.
  // A failed answer leaves the feature types empty and the extent as it was.
  const std::string& CapabilitiesError() const noexcept { return FCapabilitiesError; }
  // Why the last GetFeature failed (an HTTP status or no answer, worded as CapabilitiesError, an
  // exception report with its text, an answer that is not GeoJSON or not whole); empty when it
  // succeeded, also with no feature. Set before the list's OnQueryError and OnEndQuery.
  const std::string& QueryError() const noexcept { return FQueryError; }
  const std::string& DescribeFeatureType() const noexcept { return FDescribeFeatureType; }
  double NELat() const noexcept { return FMax_NELat; }
  double NELng() const noexcept { return FMax_NELng; }
  double SWLat() const noexcept { return FMin_SWLat; }
  double SWLng() const noexcept { return FMin_SWLng; }
  bool RoundBoxToTiles() const noexcept { return FRoundBoxToTiles; }
  void setRoundBoxToTiles(bool Value);
  bool OrderLatLng() const noexcept { return FOrderLatLng; }
  void setOrderLatLng(bool Value);
  bool ValidRequest() const noexcept { return false; }
  // A query is running (its answer has not loaded yet).
  bool Querying() const noexcept { return FBeginQuery; }
  // The keys of the type names, the feature limit and the coordinate system.
  const std::string& TypesKey() const noexcept { return FTYPES; }
  const std::string& CountKey() const noexcept { return FCount; }

protected:
  void doUpdate();
  void doQuery();
  void doGetFeature(double NELat, double NELng, double SWLat, double SWLng);
  // The group finished loading (main thread).
  void doOnLoad(TObject* Sender);

private:
  // The request of the type names (already encoded) with or without the box.
  std::string buildRequest(const std::string& Types, bool WithBox, double NELat, double NELng, double SWLat,
                           double SWLng) const;
  // Marks the query running and downloads the answer (or hands the group a cached one).
  void send(const std::string& Request, const std::string& Cached);
  // The GetFeature answer (main thread): a GeoJSON answer goes to the group's loader, a failed
  // one ends the query with its reason.
  void answerFeatures(TObject* Sender);
  // Hands the group's GeoJSON loader a text.
  void loadText(const std::string& Text);
  // Ends the running query: OnQueryError when it failed, OnEndQuery, then a query asked for
  // meanwhile.
  void endQuery();
  void readCapabilities(const std::string& Bytes);
  // The axis order that the version and the srsName form call for.
  void updateAxisOrder();
  bool boxWithSystem() const;

  TLWWFSLayers* FList = nullptr;
  double FMax_NELat = 85.05112878, FMax_NELng = 180, FMin_SWLat = -85.05112878, FMin_SWLng = -180;
  int32_t FMaxFeature = 1000;
  int32_t FESPG = 4326;
  std::string FSESPG = "4326";
  std::string FSrsName = "EPSG:4326";
  bool FEnabled = false;
  std::vector<TLWRecordFeature> FFeatures;
  std::string FCapabilities, FCapabilitiesError, FDescribeFeatureType, FQueryError;
  std::string FPendingError;  // the reason to report once the group has loaded a broken answer
  std::string FRequest;
  std::string FTypeNames;
  std::string FUrl;
  std::string FName;
  bool FFlagDestroy = false;
  bool FOrderLatLng = false;
  std::string FTime, FParams, FStyles;
  std::string FCRS = "srsName";
  std::string FTYPES = "typename";
  std::string FCount = "maxfeatures";
  std::string FVersion = "1.1.0";
  std::string FPropertyName;
  bool FReQuery = false;
  bool FBeginQuery = false;
  double FSWLat = 0, FSWLng = 0, FNELat = 0, FNELng = 0;
  int64_t FLastRefresh = 0;
  bool FAutoRefresh = true;
  bool FRoundBoxToTiles = false;
  // The running query: one-off (fit the view when loaded), and its cache key.
  bool FQueryOneOff = false;
  std::string FQueryKey;
  // A one-off query asked for while another ran (its encoded type names).
  bool FPendingOneOff = false;
  std::string FPendingTypes;
  // Dropped when the layer goes: answers of requests on their way find it expired.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The WFS layers of a map, by name (letter case ignored); the list owns them.
class TLWWFSLayers : public TObject {
public:
  explicit TLWWFSLayers(TOrvaneControl* Map);
  ~TLWWFSLayers() override;
  TLWWFSLayers(const TLWWFSLayers&) = delete;
  TLWWFSLayers& operator=(const TLWWFSLayers&) = delete;

  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  // A new layer of the type names layers; nil when the name is listed.
  TLWNativeWFS* Add(const std::string& Url, const std::string& layers, const std::string& Name);
  // Each frees the layer; absent ones are ignored.
  void Delete(const std::string& Name);
  void Delete(int32_t Index);
  void Delete(TLWNativeWFS* Layer);
  int32_t IndexOf(const std::string& Name) const;
  TLWNativeWFS* getLayer(int32_t Index) const;
  TLWNativeWFS* getLayer(const std::string& Name) const;
  void Clear();
  TOrvaneControl* Map() const noexcept { return FMap; }

  // The sender is the WFS layer.
  TNotifyEvent OnEnabled;
  TNotifyEvent OnCapabilities;
  TNotifyEvent OnDescribeFeatureType;
  TNotifyEvent OnBeginQuery;
  TNotifyEvent OnEndQuery;
  // A query failed (QueryError says why); raised just before its OnEndQuery.
  TNotifyEvent OnQueryError;

private:
  TOrvaneControl* FMap;
  std::vector<std::unique_ptr<TLWNativeWFS>> FList;
};

}  // namespace orvane
ORVANE_PUBLIC_END
