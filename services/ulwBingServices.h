// Traffic incidents of a box from the Bing Maps REST traffic service, turned into map-data
// marker lines ("[markers]", one marker per incident at the incident's own point, with its
// severity as property, the icon of its severity and its description as title).
//
// Requests. Traffic(Params) asks at once on the calling thread; AsyncTraffic(Params) queues each
// line of Params and runs the queue one request at a time on a short-lived thread, raising
// OnTraffic on the main thread after each answer. Params follow the service's path
// "/REST/v1/Traffic/Incidents/": "latSW,lngSW,latNE,lngNE?o=xml&key=<key>". The service address
// is the package-wide _BING_REST_SERVER (a test points it at its loopback server).
//
// Answers are read by element path: the marker stands at TrafficIncident/Point (Latitude,
// Longitude), never at the incident's end (ToPoint); Description, Severity and RoadClosed are
// the incident's own children. Element names are compared without letter case and without a
// namespace prefix. A severity given as a number (1 to 4) is named as the service names it
// (LowImpact, Minor, Moderate, Serious); RoadClosed true makes it RoadClosed. At most 500
// incidents are written.
//
// Threads. TrafficResults, Params and the icons may be read on any thread (they are copied
// under the service's lock); the request thread fills a list of its own, handed over on the
// main thread. Freeing the service drops the queue, stops the running request and joins it;
// its OnTraffic is then not raised.
//
// Failures. Nothing raises. A request that fails (no answer, an error status, an answer that is
// no traffic answer, or the service's error document, whose own status is read also when it
// comes with HTTP 200) leaves TrafficResults empty with the reason in LastError: Traffic answers
// false and the queued form raises OnTraffic all the same.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/lwtXml.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The Bing Maps REST service (scheme and host, no trailing "/").
extern TLWGlobalString _BING_REST_SERVER;

// Most incidents written from one answer.
inline constexpr int32_t kMaxBingIncidents = 500;

// Which element's text comes next.
enum TBingXmlTag : uint8_t { bxtNone, bxtLat, bxtLng, bxtDesc, bxtSev, bxtClosed };

// The reader of a traffic answer.
class TLWMapBingXmlParser : public TlwtXML {
public:
  TLWMapBingXmlParser();
  // The map-data text of XmlValue: "[markers]" CR LF, the lines, CR LF; "" without an incident.
  std::string StrToLWMap(const std::string& XmlValue);
  // Severity=icon lines (not owned).
  void setIcons(const std::vector<std::string>* Icons) noexcept { FIcons = Icons; }
  // Incidents written by the last StrToLWMap.
  int32_t CountTag() const noexcept { return FCountTag; }
  // The answer was a traffic answer (a Response element was read).
  bool IsResponse() const noexcept { return FResponse; }
  // The service's own status, when the answer gave one (0 otherwise), its description and its
  // error texts, read by element name wherever the document puts them.
  int32_t StatusCode() const noexcept { return FStatusCode; }
  const std::string& StatusDescription() const noexcept { return FStatusDescription; }
  const std::string& ErrorDetails() const noexcept { return FErrorDetails; }

protected:
  void doOnText() override;
  void doOnTag() override;

private:
  void writeIncident();
  std::string iconOf(const std::string& Severity) const;

  TBingXmlTag Fbxt = bxtNone;
  std::string FDescription, FLat, FLng, FSever;
  bool FClosed = false;
  const std::vector<std::string>* FIcons = nullptr;
  int32_t FCountTag = 0;
  std::string FMarkers;
  std::vector<std::string> FPath;  // names of the open elements (lower case, no prefix)
  bool FResponse = false;
  int32_t FStatusCode = 0;
  std::string FStatusDescription;
  std::string FErrorDetails;
};

// The map-data text of a traffic answer, icons from the severity=icon lines.
std::string BingTrafficToMarkers(const std::string& XmlValue, const std::vector<std::string>& Icons);

// Downloads one request (the service's path + Params) on the calling thread. Results gets the
// lines "xml=<answer>" and "txt=<map-data text>", each with CR, LF and "=" escaped; nothing
// (false) without Params or when the request fails, with the reason in *Error when given.
bool LoadBingTraffic(const std::string& Params, std::vector<std::string>& Results,
                     const std::vector<std::string>& Icons, std::string* Error = nullptr,
                     const std::atomic<bool>* Abort = nullptr);

class TBingServices;

// One request on its own thread; its end is handed to the service on the main thread.
class TThreadBing : public TThread {
public:
  TThreadBing(TBingServices* Service, TNotifyEvent NotifyEvent, const std::vector<std::string>& IconList,
              const std::string& Params);
  ~TThreadBing() override;
  // Raises the end handler.
  void doEvent();
  const std::vector<std::string>& Results() const noexcept { return FtslList; }
  const std::string& Error() const noexcept { return FError; }

protected:
  void TerminatedSet() override;
  // Hands the end over to the main thread (nothing once the thread is asked to end).
  void handOver();

  TBingServices* FService;
  std::string FParams;
  std::vector<std::string> FtslList;
  std::vector<std::string> FIconList;
  TNotifyEvent FNotifyEvent;
  std::string FError;
  std::atomic<bool> FAbort{false};
};

class TThreadBingTraffic : public TThreadBing {
public:
  using TThreadBing::TThreadBing;
  ~TThreadBingTraffic() override;

protected:
  void Execute() override;
};

class TBingServices : public TObject {
public:
  TBingServices();
  ~TBingServices() override;
  TBingServices(const TBingServices&) = delete;
  TBingServices& operator=(const TBingServices&) = delete;

  // Asks at once on the calling thread; true when TrafficResults holds an answer.
  bool Traffic(const std::string& sParams);
  // Queues every line of sParams and starts the next request when none runs.
  void AsyncTraffic(const std::string& sParams);

  std::string Params() const;
  // Severity=icon lines.
  std::vector<std::string> TrafficIcons() const;
  void setTrafficIcons(const std::vector<std::string>& Value);
  // The lines "xml=..." and "txt=..." of the last answer (escaped); empty after a failure.
  std::vector<std::string> TrafficResults() const;
  // The value of one of them, its CR, LF and "=" escapes undone.
  std::string TrafficResult(std::string_view Name) const;
  // Why the last request gave nothing ("" after an answer).
  std::string LastError() const;
  // The running request; nil when idle.
  bool Busy() const;
  int32_t QueueCount() const;

  std::string TrafficIcon(std::string_view Severity) const;
  void setTrafficIcon(std::string_view Severity, const std::string& Icon);
  std::string IconLowImpact() const { return TrafficIcon("LowImpact"); }
  std::string IconMinor() const { return TrafficIcon("Minor"); }
  std::string IconModerate() const { return TrafficIcon("Moderate"); }
  std::string IconSerious() const { return TrafficIcon("Serious"); }
  std::string IconRoadClosed() const { return TrafficIcon("RoadClosed"); }
  void setIconLowImpact(const std::string& Value) { setTrafficIcon("LowImpact", Value); }
  void setIconMinor(const std::string& Value) { setTrafficIcon("Minor", Value); }
  void setIconModerate(const std::string& Value) { setTrafficIcon("Moderate", Value); }
  void setIconSerious(const std::string& Value) { setTrafficIcon("Serious", Value); }
  void setIconRoadClosed(const std::string& Value) { setTrafficIcon("RoadClosed", Value); }

  TNotifyEvent OnTraffic;

private:
  friend class TThreadBing;
  // Starts the next queued request when none runs (main thread).
  void doAsyncTraffic();
  // The end of the running request, on the main thread.
  void doTraffic(TObject* Sender);

  mutable std::mutex FLock;  // everything below but the threads
  std::string FParams;
  std::deque<std::string> FParamsTrafficList;
  std::vector<std::string> FTrafficIcons;
  std::vector<std::string> FTrafficResults;
  std::string FLastError;
  bool FDestroying = false;
  TThreadPtr<TThreadBing> FThreadTraffic;
  std::vector<TThreadPtr<TThreadBing>> FEnded;  // ended threads, joined at the next turn or at the end
};

}  // namespace orvane
ORVANE_PUBLIC_END
