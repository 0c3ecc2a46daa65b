/*
 * Asks the Bing traffic service for incidents and turns its XML answer into marker lines.
 * LoadBingTraffic is the path both request forms share: it downloads, then runs the parser, whose
 * tag and text callbacks gather one incident at a time. The queued form goes from AsyncTraffic
 * through doAsyncTraffic to a thread's Execute, then over handOver to doTraffic, which stores the
 * results, raises OnTraffic and starts the next request. FLock covers the settings, the queue and
 * the results; the thread pointers change hands outside it, so the queued form belongs on the main
 * thread.
 */
#include "services/ulwBingServices.h"

#include <algorithm>
#include <utility>

#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_text.h"
#include "routing/ulwRoutePath_errors.h"

namespace orvane {

TLWGlobalString _BING_REST_SERVER("https://dev.virtualearth.net");

namespace {

// LoadBingTraffic encodes with this set and TrafficResult decodes with it, so both must use the
// same one. Escaping CR and LF keeps a whole XML document on a single name=value line.
constexpr std::string_view kResultEscapes = "\r\n=";

// Folds only A to Z, so the outcome does not depend on the locale and the bytes of UTF-8 letters
// pass unchanged.
std::string lowerAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool bingSameAscii(std::string_view A, std::string_view B) { return lowerAscii(A) == lowerAscii(B); }

// The element name without its namespace prefix, in lower case.
std::string localName(std::string_view Tag) {
  const size_t colon = Tag.find(':');
  if (colon != std::string_view::npos) Tag.remove_prefix(colon + 1);
  return lowerAscii(Tag);
}

// The service's names of the numeric severities.
std::string severityName(const std::string& S) {
  static const char* const kNames[] = {"LowImpact", "Minor", "Moderate", "Serious"};
  // Only a single digit is translated: "3" gives index 2, Moderate, while "5" or a name such as
  // "Serious" is returned as it came.
  if (S.size() == 1 && S[0] >= '1' && S[0] <= '4') return kNames[S[0] - '1'];
  return S;
}

}  // namespace

// ---- TLWMapBingXmlParser ---------------------------------------------------------------------

TLWMapBingXmlParser::TLWMapBingXmlParser() { setUseParam(false); }

// The state of the previous answer is reset first, so one parser can read several answers; only
// the icon list stays set.
std::string TLWMapBingXmlParser::StrToLWMap(const std::string& XmlValue) {
  FMarkers.clear();
  FCountTag = 0;
  FPath.clear();
  Fbxt = bxtNone;
  FDescription.clear();
  FLat.clear();
  FLng.clear();
  FSever.clear();
  FClosed = false;
  FResponse = false;
  FStatusCode = 0;
  FStatusDescription.clear();
  FErrorDetails.clear();
  if (XmlValue.empty()) return {};
  try {
    // Incidents whose closing tag came before the error are already in FMarkers and are still
    // returned.
    setXml(XmlValue);
  } catch (const ElwtXMLError&) {
    // what was read stays
  }
  if (FCountTag == 0) return {};
  return "[markers]\r\n" + FMarkers + "\r\n";
}

// The first matching line wins, and the icon is everything after the first "=", so "Minor=a=b"
// gives "a=b".
std::string TLWMapBingXmlParser::iconOf(const std::string& Severity) const {
  if (FIcons == nullptr) return {};
  for (const std::string& line : *FIcons) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && bingSameAscii(std::string_view(line).substr(0, eq), Severity)) return line.substr(eq + 1);
  }
  return {};
}

void TLWMapBingXmlParser::doOnTag() {
  const std::string& tag = NodeTag();
  if (tag.empty() || tag[0] == '!' || tag[0] == '?') return;
  // Any element tag drops the pending text target, so text that follows a nested child is not
  // taken for the outer element.
  Fbxt = bxtNone;
  if (tag[0] == '/') {
    const std::string name = localName(std::string_view(tag).substr(1));
    // Closes the innermost open element of that name (and any left open inside it).
    for (size_t i = FPath.size(); i > 0; --i)
      if (FPath[i - 1] == name) {
        FPath.resize(i - 1);
        break;
      }
    // An incident is written on its closing tag, when all its children have been read; one cut off
    // by a broken document is left out.
    if (name == "trafficincident") writeIncident();
    return;
  }
  const std::string name = localName(tag);
  if (name == "response") FResponse = true;
  const size_t depth = FPath.size();
  // The path does not hold the new element yet, so its last entry is the parent and the one before
  // it the grandparent.
  const std::string parent = depth > 0 ? FPath[depth - 1] : std::string();
  const std::string grand = depth > 1 ? FPath[depth - 2] : std::string();
  if (name == "trafficincident") {
    FDescription.clear();
    FLat.clear();
    FLng.clear();
    FSever.clear();
    FClosed = false;
  } else if (parent == "point" && grand == "trafficincident") {
    // Children of ToPoint have "topoint" as parent, so they do not get here and cannot replace the
    // incident's own position.
    if (name == "latitude") Fbxt = bxtLat;
    else if (name == "longitude") Fbxt = bxtLng;
  } else if (parent == "trafficincident") {
    if (name == "description") Fbxt = bxtDesc;
    else if (name == "severity") Fbxt = bxtSev;
    else if (name == "roadclosed") Fbxt = bxtClosed;
  }
  // A self-closed element has no closing tag to remove it again; pushed, it would pass for the
  // parent of its following siblings.
  if (!NodeClose()) FPath.push_back(name);
}

void TLWMapBingXmlParser::doOnText() {
  if (NodeIsComment()) return;
  const std::string parent = FPath.empty() ? std::string() : FPath.back();
  // The first status that is not zero wins. Text that is no number reads as 0, which counts as no
  // status given.
  if (parent == "statuscode" && FStatusCode == 0) FStatusCode = std::atoi(TrimBlanks(NodeText()).c_str());
  if (parent == "statusdescription" && FStatusDescription.empty()) FStatusDescription = TrimBlanks(NodeText());
  if (parent == "string" && FPath.size() >= 2 && FPath[FPath.size() - 2] == "errordetails") {
    if (!FErrorDetails.empty()) FErrorDetails += "; ";
    FErrorDetails += TrimBlanks(NodeText());
  }
  switch (Fbxt) {
    case bxtLat: FLat = TrimBlanks(NodeText()); break;
    case bxtLng: FLng = TrimBlanks(NodeText()); break;
    case bxtDesc: FDescription = NodeText(); break;
    case bxtSev:
      // The first severity text is kept, unlike the position and the description, where a later
      // element replaces the earlier one.
      if (FSever.empty()) FSever = severityName(TrimBlanks(NodeText()));
      break;
    case bxtClosed:
      if (bingSameAscii(TrimBlanks(NodeText()), "true")) FClosed = true;
      break;
    case bxtNone: break;
  }
  // One run of text is taken for each element; a further run would need a new opening tag to set
  // the target again.
  Fbxt = bxtNone;
}

void TLWMapBingXmlParser::writeIncident() {
  double lat, lng;
  // The order matters: lat and lng have no value until isStrToDouble has succeeded, and the short
  // circuit keeps the range tests from reading them before that.
  const bool placed = isStrToDouble(FLat, lat) && isStrToDouble(FLng, lng) && lat >= -90 && lat <= 90 &&
                      lng >= -180 && lng <= 180;
  // This has to come before the icon lookup, so that a closed road gets the RoadClosed icon
  // whatever severity the service gave.
  if (FClosed) FSever = "RoadClosed";
  // Beyond the limit incidents are skipped but reading goes on, so a status later in the document
  // is still found.
  if (placed && FCountTag < kMaxBingIncidents) {
    // The coordinates go out as the text received, not as reformatted numbers. A line starts like
    // "lng=2.35;lat=48.85;clickable=true;prop=severity:Minor;".
    std::string line = "lng=" + FLng + ";lat=" + FLat + ";clickable=true;prop=severity:";
    // ";" and "=" separate the fields and CR LF ends the marker, so values from the answer or the
    // icon list are encoded before they are added.
    AppendEncodeCar(line, ";=\r\n", FSever);
    line += ";";
    const std::string icon = iconOf(FSever);
    if (!icon.empty()) {
      line += "icon=";
      AppendEncodeCar(line, ";=\r\n", icon);
      line += ";";
    }
    line += "title=";
    AppendEncodeCar(line, ";=\r\n", TrimBlanks(FDescription));
    line += "\r\n";
    FMarkers += line;
    ++FCountTag;
  }
  FDescription.clear();
  FLat.clear();
  FLng.clear();
  FSever.clear();
  FClosed = false;
}

std::string BingTrafficToMarkers(const std::string& XmlValue, const std::vector<std::string>& Icons) {
  TLWMapBingXmlParser parser;
  parser.setIcons(&Icons);
  return parser.StrToLWMap(XmlValue);
}

bool LoadBingTraffic(const std::string& Params, std::vector<std::string>& Results,
                     const std::vector<std::string>& Icons, std::string* Error, const std::atomic<bool>* Abort) {
  // Cleared before the first check, so every early return leaves an empty list, which the callers
  // take as the sign of failure.
  Results.clear();
  if (Params.empty()) {
    if (Error != nullptr) *Error = "no request";
    return false;
  }
  TulwHttp http;
  ApplyServiceLimits(http.Client(), skPlaces);
  // The client gets the address of the flag, so the flag has to live until the request has
  // returned.
  if (Abort != nullptr) http.Client().setAbortFlag(Abort);
  const std::string url = _BING_REST_SERVER.get() + "/REST/v1/Traffic/Incidents/" + Params;
  const TServiceAnswer got = ServiceRequest(http, "traffic service", url);
  const std::string text = got.Status >= 0 ? got.Text() : std::string();
  TLWMapBingXmlParser parser;
  parser.setIcons(&Icons);
  // The answer is parsed even when the request failed, because an error document carries the
  // status description and details used below.
  const std::string markers = parser.StrToLWMap(text);
  // The service's own words on a failure: its status description and error details.
  std::string words;
  for (const std::string* said : {&parser.StatusDescription(), &parser.ErrorDetails()})
    if (!said->empty()) words += (words.empty() ? "" : ": ") + *said;
  if (!got.Ok()) {
    // Used when the parser found no words in the answer.
    if (words.empty()) words = ServiceErrorWords(text, {"statusDescription", "errorDetails"});
    if (Error != nullptr) *Error = WithServiceErrorWords(got.Error, got.Status, words);
    return false;
  }
  if (!parser.IsResponse()) {
    if (Error != nullptr) *Error = "traffic service: the answer is no traffic answer";
    return false;
  }
  // A failure can arrive inside a successful HTTP answer: a status of 401 in the document is
  // refused here, while 0 means the document gave none.
  if (parser.StatusCode() != 0 && (parser.StatusCode() < 200 || parser.StatusCode() > 299)) {
    if (Error != nullptr)
      *Error = "traffic service: status " + std::to_string(parser.StatusCode()) + (words.empty() ? "" : ": " + words);
    return false;
  }
  Results.push_back("xml=" + EncodeCar(kResultEscapes, text));
  // An answer without incidents is still a success; its line is then just "txt=".
  Results.push_back("txt=" + EncodeCar(kResultEscapes, markers));
  if (Error != nullptr) Error->clear();
  return true;
}

// ---- Threads ---------------------------------------------------------------------------------

TThreadBing::TThreadBing(TBingServices* Service, TNotifyEvent NotifyEvent, const std::vector<std::string>& IconList,
                         const std::string& Params)
    : TThread(false), FService(Service), FParams(Params), FIconList(IconList), FNotifyEvent(std::move(NotifyEvent)) {}

TThreadBing::~TThreadBing() { StopAndJoin(); }

// Execute passes FAbort to the HTTP client, so ending the thread also reaches a request in
// progress.
void TThreadBing::TerminatedSet() { FAbort = true; }

void TThreadBing::doEvent() {
  if (FNotifyEvent) FNotifyEvent(FService);
}

void TThreadBing::handOver() {
  if (Terminated()) return;
  Synchronize([this] {
    // Tested again on the main thread, since the thread may have been asked to end while the call
    // was waiting its turn.
    if (!Terminated()) doEvent();
  });
}

// Joins while the object is still of this class: Execute is overridden here and must have returned
// before this part is destroyed.
TThreadBingTraffic::~TThreadBingTraffic() { StopAndJoin(); }

void TThreadBingTraffic::Execute() {
  // The result is not needed: a failure shows as an empty FtslList with its reason in FError.
  LoadBingTraffic(FParams, FtslList, FIconList, &FError, &FAbort);
  handOver();
}

// ---- TBingServices ---------------------------------------------------------------------------

TBingServices::TBingServices() = default;

TBingServices::~TBingServices() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Set together with emptying the queue, so doAsyncTraffic starts nothing more. The lock is
    // released before the join below, because a thread's hand-over needs it too.
    FDestroying = true;
    FParamsTrafficList.clear();
  }
  OnTraffic = nullptr;
  if (FThreadTraffic) FThreadTraffic->Terminate();
  FThreadTraffic.reset();
  FEnded.clear();
}

bool TBingServices::Traffic(const std::string& sParams) {
  std::vector<std::string> icons;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FParams = sParams;
    icons = FTrafficIcons;
  }
  std::vector<std::string> results;
  std::string error;
  // Runs without the lock, on a copy of the icons, so other threads can read the service during
  // the download.
  const bool ok = LoadBingTraffic(sParams, results, icons, &error);
  std::lock_guard<std::mutex> guard(FLock);
  FTrafficResults = std::move(results);
  FLastError = ok ? std::string() : error;
  return ok && !FTrafficResults.empty();
}

void TBingServices::AsyncTraffic(const std::string& sParams) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    size_t start = 0;
    while (start <= sParams.size()) {
      size_t end = sParams.find_first_of("\r\n", start);
      if (end == std::string::npos) end = sParams.size();
      // Empty pieces are skipped: "a\r\nb" is cut at CR and at LF, and only "a" and "b" are
      // queued.
      if (end > start) FParamsTrafficList.push_back(sParams.substr(start, end - start));
      start = end + 1;
    }
  }
  doAsyncTraffic();
}

void TBingServices::doAsyncTraffic() {
  std::string params;
  std::vector<std::string> icons;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // One request runs at a time; the lines left in the queue are taken up when doTraffic calls
    // this again.
    if (FDestroying || FThreadTraffic || FParamsTrafficList.empty()) return;
    params = FParamsTrafficList.front();
    FParamsTrafficList.pop_front();
    FParams = params;
    icons = FTrafficIcons;
  }
  // Threads that ended earlier have left their hand-over behind them by now.
  std::erase_if(FEnded, [](const TThreadPtr<TThreadBing>& t) { return t->Finished(); });
  // The thread gets its own copies of the icons and parameters. Its handler captures this, which
  // holds because the destructor ends and joins the thread first.
  FThreadTraffic = TThread::New<TThreadBingTraffic>(this, [this](TObject* Sender) { doTraffic(Sender); }, icons, params);
}

void TBingServices::doTraffic(TObject* /*Sender*/) {
  if (!FThreadTraffic) return;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FTrafficResults = FThreadTraffic->Results();
    FLastError = FTrafficResults.empty() ? FThreadTraffic->Error() : std::string();
  }
  // The thread is still inside this hand-over: it is joined later.
  FEnded.push_back(std::move(FThreadTraffic));
  // Raised without the lock, which is not recursive, so the handler can call the getters. It may
  // also call AsyncTraffic; if that starts a request, the call below finds it running and returns.
  if (OnTraffic) OnTraffic(this);
  doAsyncTraffic();
}

std::string TBingServices::Params() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FParams;
}

std::vector<std::string> TBingServices::TrafficIcons() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FTrafficIcons;
}

void TBingServices::setTrafficIcons(const std::vector<std::string>& Value) {
  std::lock_guard<std::mutex> guard(FLock);
  FTrafficIcons = Value;
}

std::vector<std::string> TBingServices::TrafficResults() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FTrafficResults;
}

std::string TBingServices::TrafficResult(std::string_view Name) const {
  std::lock_guard<std::mutex> guard(FLock);
  for (const std::string& line : FTrafficResults) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && bingSameAscii(std::string_view(line).substr(0, eq), Name))
      return DecodeCar(kResultEscapes, std::string_view(line).substr(eq + 1));
  }
  return {};
}

std::string TBingServices::LastError() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLastError;
}

bool TBingServices::Busy() const { return static_cast<bool>(FThreadTraffic); }

int32_t TBingServices::QueueCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int32_t>(FParamsTrafficList.size());
}

std::string TBingServices::TrafficIcon(std::string_view Severity) const {
  std::lock_guard<std::mutex> guard(FLock);
  for (const std::string& line : FTrafficIcons) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && bingSameAscii(std::string_view(line).substr(0, eq), Severity)) return line.substr(eq + 1);
  }
  return {};
}

// Replaces the first line of that severity, compared without letter case, or adds one. An empty
// Icon leaves "Minor=", which reads back as no icon.
void TBingServices::setTrafficIcon(std::string_view Severity, const std::string& Icon) {
  std::lock_guard<std::mutex> guard(FLock);
  std::string line(Severity);
  line += "=" + Icon;
  for (std::string& l : FTrafficIcons) {
    const size_t eq = l.find('=');
    if (eq != std::string::npos && bingSameAscii(std::string_view(l).substr(0, eq), Severity)) {
      l = std::move(line);
      return;
    }
  }
  FTrafficIcons.push_back(std::move(line));
}

}  // namespace orvane
