// Administrative boundaries of a map (TOrvaneControl::Boundary): the polygons of a place found
// by name or position through a Nominatim server's GeoJSON answers, or of the administrative area
// around a point found through an Overpass "is_in" query and a polygon service, added as shapes
// to a group of the map ("BOUNDARYAREA" by default). Polygons keep their holes (inner rings).
//
// Requests (each synchronous, on the calling thread):
//   address  <NominatimUrl>/search?q=<name, accents removed, encoded>&format=geojson
//            &polygon_geojson=1&addressdetails=1&extratags=1&dedupe=0&limit=<limit>
//   location <NominatimUrl>/reverse?lat=..&lon=..&zoom=..&format=geojson&polygon_geojson=1
//            &addressdetails=1&extratags=1
//   Filter   <OverPassUrl>?data=<encoded "is_in(lat,lng);area._[filter];out;">, then the
//            relation's polygon: GetPolygoneFromID when set, else
//            <PolygonUrl>/get_geojson.py?id=<relation id>
// Every value is percent-encoded whole, so a name with "&" never adds a parameter. The first
// "area" element of the Overpass answer (read by element and attribute name) gives the area id;
// its relation id (area id - 3600000000) becomes Id and its tags fill tags and the properties of
// the polygons.
//
// Caches. Answers are kept in memory by request (CacheMaxEntry, CacheMSTime) and, with the map's
// cache folder, in <LocalCache>/BOUNDARYAREA/<CRC-32 of the request> (a polygon by its relation
// id: <LocalCache>/BOUNDARYAREA/<id>); a Nominatim answer is also looked for in the map's archive
// (entry BOUNDARYAREA/<CRC>). An is_in answer is kept in memory only, once it gave a relation's
// area. A file older than the map's MaxDayInCache days is not read (the archive's entries have
// no age). In the map's local-only mode nothing is downloaded.
//
// Failures. Nothing raises: each operation answers the number of shapes it added (Items), 0
// when nothing usable came, with the reason in LastError ("" after a good answer): no answer or
// an error status (ServiceRequest's text), an empty answer, the service's own error sent with
// HTTP 200 (Nominatim's error text, the Overpass interpreter's runtime error), an answer that is
// no GeoJSON or no OpenStreetMap XML, no place found, no area around the point, an area that is
// no relation, a polygon answer without a polygon, local-only mode with nothing cached, or what
// the GeoJSON reader could not read. An answer that failed is not kept in the caches.
//
// Threads: main thread; the downloads block it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShapes;
class TLWShape;
class TulwHttp;

// Default addresses, read when a boundary object is made: a Nominatim server, an Overpass
// interpreter, and the polygon service whose path "/get_geojson.py?id=" follows.
extern TLWGlobalString _BOUNDARY_NOMINATIM_URL;
extern TLWGlobalString _BOUNDARY_OVERPASS_URL;
extern TLWGlobalString _BOUNDARY_POLYGON_URL;

using TGetPolygoneFromID = std::function<void(const int64_t Id, std::string& JSON)>;

class TLWBoundary : public TObject {
public:
  explicit TLWBoundary(TOrvaneControl* Map);
  ~TLWBoundary() override;
  TLWBoundary(const TLWBoundary&) = delete;
  TLWBoundary& operator=(const TLWBoundary&) = delete;

  // The default administrative level by zoom.
  static constexpr const char* DefaultAdminLevelFromZoom = "0-4=2,5-8=4,9-11=6,12-24=8";
  // The first area id of a relation.
  static constexpr int64_t RelationAreaBase = 3600000000;

  int32_t address(const std::string& value, int32_t limit);
  int32_t location(double Lat, double Lng, uint8_t Zoom);
  // Level 0 takes AdminLevelFromZoom's level for the map's zoom; the level is kept within 2..10.
  int32_t Administrative(double Lat, double Lng, int32_t level);
  int32_t Filter(double Lat, double Lng, const std::string& AreaFilter);
  // Fits the map to Items.
  void fitBounds();
  // Empties the group and Items.
  void Clear();

  // ---- Properties
  TLWShapes* Shapes() const noexcept { return FShapes; }
  std::string GroupName() const;
  void setGroupName(const std::string& Value);
  int32_t CacheMaxEntry() const noexcept { return FQueryCache->MaxEntry(); }
  void setCacheMaxEntry(int32_t Value) noexcept { FQueryCache->setMaxEntry(Value); }
  int64_t CacheMSTime() const noexcept { return FQueryCache->CacheTime(); }
  void setCacheMSTime(int64_t Value) noexcept { FQueryCache->setCacheTime(Value); }
  const std::string& NominatimUrl() const noexcept { return FNominatimUrl; }
  // An empty value restores the default.
  void setNominatimUrl(const std::string& Value);
  const std::string& OverPassUrl() const noexcept { return FOverPassUrl; }
  void setOverPassUrl(const std::string& Value);
  const std::string& PolygonUrl() const noexcept { return FPolygonUrl; }
  void setPolygonUrl(const std::string& Value);
  // The shapes added by the last query (owned by the group).
  const std::vector<TLWShape*>& Items() const noexcept { return FShapeList; }
  const std::string& AdminLevelFromZoom() const noexcept { return FAdminLevelFromZoom; }
  // "min-max=level" items joined by ","; an empty text restores the default.
  void setAdminLevelFromZoom(const std::string& Value);
  // The level for a zoom: the first range holding it, else 2.
  int32_t AdminLevelForZoom(uint8_t Zoom) const;
  int64_t Id() const noexcept { return FOSMId; }
  // One "key=value" line per tag of the last area.
  const std::vector<std::string>& tags() const noexcept { return FOSMTags; }
  TGetPolygoneFromID GetPolygoneFromID;
  const std::string& LastError() const noexcept { return FLastError; }
  // The address of the last request made (or looked up in the caches).
  const std::string& LastUrl() const noexcept { return FLastUrl; }

private:
  int32_t NominatimQuery(const std::string& Text);
  // The answer of Url from the memory cache, the cache file, the archive entry (when Archive)
  // or a download (unless local-only), handed to Read, which reads it and says why it does not
  // read ("" when it does). True when an answer read; false with LastError set when none came
  // or it did not read. Only an answer that read is kept in the caches.
  bool fetch(const std::string& Url, const std::string& CacheName, bool Archive,
             const std::function<std::string(const std::string&)>& Read);
  // Parses the GeoJSON into the group; the new shapes (markers, then polygons, then lines)
  // become Items; polygons get Properties when it is not empty.
  int32_t parse(const std::string& Json, const std::string& Properties);
  void doMapFree(TObject* Sender);

  TOrvaneControl* FMap;
  std::unique_ptr<TulwHttp> FHttp;
  std::string FPath;
  TLWShapes* FShapes = nullptr;
  std::unique_ptr<TLWQueryDataCacheList> FQueryCache;
  std::string FNominatimUrl, FOverPassUrl, FPolygonUrl;
  std::vector<TLWShape*> FShapeList;
  std::string FAdminLevelFromZoom = DefaultAdminLevelFromZoom;
  struct TLevelRange {
    int32_t From, To, Level;
  };
  std::vector<TLevelRange> FLevels;
  int64_t FOSMId = 0;
  std::vector<std::string> FOSMTags;
  std::string FLastError, FLastUrl;
  std::unique_ptr<TOrvaneObserver> FObserver;
};

}  // namespace orvane
ORVANE_PUBLIC_END
