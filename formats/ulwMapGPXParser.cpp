#include "formats/ulwMapGPXParser.h"

#include <cmath>
#include <filesystem>
#include <functional>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"

namespace orvane {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Escapes of a record field, and of a property name or value (whose list fills one field).
constexpr std::string_view kFieldChars = ";=\r\n";
constexpr std::string_view kPropertyChars = ",;:\r\n";
// The escaped line break between the entries of a property list.
constexpr std::string_view kPropertyBreak = "#13##10#";

std::string encodedField(std::string_view Text) { return EncodeCar(kFieldChars, Text); }

// The element name without its namespace prefix, with the "/" of a closing tag kept.
std::string localName(const std::string& Tag) {
  const bool closing = !Tag.empty() && Tag[0] == '/';
  const size_t colon = Tag.find(':');
  if (colon == std::string::npos) return Tag;
  std::string name(closing ? 1 : 0, '/');
  return name.append(Tag, colon + 1);
}

bool isNumberIn(const std::string& Text, double Limit) {
  double v = 0;
  return isStrToDouble(Text, v) && std::isfinite(v) && std::fabs(v) <= Limit;
}

}  // namespace

TLWMapGPXParser::TLWMapGPXParser() { setUseParam(true); }

void TLWMapGPXParser::Start() {
  FgpxType = gtNone;
  FMarkers.clear();
  FMarkersProp.clear();
  FLines.clear();
  FLinesLatLng.clear();
  FLinesText.clear();
  FLinesAlt.clear();
  FLinesTime.clear();
  FLinesProp.clear();
  FPtText.clear();
  FPtAlt.clear();
  FPtTime.clear();
  FTagExtension.clear();
  FWaypointOpen = false;
  FPointOpen = false;
  FPointSkipped = false;
  FRootSeen = false;
  FTrackStart = 0;
  FTrackPoints = 0;
  FTrackRefused = 0;
  FWaypoints = 0;
  FTracks = 0;
  FMessages.clear();
  FComplete = true;
}

bool TLWMapGPXParser::ReadPosition(std::string& Lat, std::string& Lon) {
  Lat = TrimLineBlanks(NodeParams().Values("lat"));
  Lon = TrimLineBlanks(NodeParams().Values("lon"));
  if (isNumberIn(Lat, 90) && isNumberIn(Lon, 180)) return true;
  AddLoadMessage(FMessages, "a " + localName(NodeTag()) + " without a valid position (lat \"" + Lat.substr(0, 40) +
                                "\", lon \"" + Lon.substr(0, 40) + "\") is left out");
  return false;
}

bool TLWMapGPXParser::ReadTime(const std::string& Text, std::string& Days) {
  try {
    Days = DoubleToStr(ISO8601StrToDateTime(TrimLineBlanks(Text)));
    return true;
  } catch (const EConvertError&) {
    AddLoadMessage(FMessages, "the time \"" + Text.substr(0, 40) + "\" is not a date and time: left out");
    return false;
  }
}

void TLWMapGPXParser::ClosePoint() {
  if (FPointOpen) {
    FLinesText.append(FPtText).append("^");
    FLinesAlt.append(FPtAlt).append(",");
    FLinesTime.append(FPtTime).append("^");
  }
  FPtText.clear();
  FPtAlt.clear();
  FPtTime.clear();
  FPointOpen = false;
  FPointSkipped = false;
}

void TLWMapGPXParser::CloseWaypoint() {
  if (!FWaypointOpen) return;
  if (!FMarkersProp.empty()) FMarkers.append("prop=").append(FMarkersProp).append(";");
  FMarkersProp.clear();
  FMarkers.append(kCrLf);
  FWaypointOpen = false;
  ++FWaypoints;
}

void TLWMapGPXParser::CloseTrack() {
  if (FLinesLatLng.empty()) return;  // no track open
  if (FTrackPoints == 0 && FTrackRefused > 0) {
    // Every point was refused: the polyline would hold none of the track's positions.
    AddLoadMessage(FMessages, "a trk whose every point was left out is left out");
    FLines.resize(FTrackStart);
    FLinesProp.clear();
    FLinesText.clear();
    FLinesAlt.clear();
    FLinesTime.clear();
    FLinesLatLng.clear();
    return;
  }
  if (!FLinesProp.empty()) FLines.append("prop=").append(FLinesProp).append(";");
  if (!FLinesText.empty()) FLines.append("txt=").append(FLinesText).append(";");
  if (!FLinesAlt.empty()) FLines.append("alt=").append(FLinesAlt).append(";");
  if (!FLinesTime.empty()) FLines.append("time=").append(FLinesTime).append(";");
  FLinesProp.clear();
  FLinesText.clear();
  FLinesAlt.clear();
  FLinesTime.clear();
  // Without its last character: the comma after the last point, or the "=" when it has none.
  FLines.append(FLinesLatLng, 0, FLinesLatLng.size() - 1).append(kCrLf);
  FLinesLatLng.clear();
  ++FTracks;
}

void TLWMapGPXParser::doOnTag() {
  // A self-closing child ("<name/>", "<ele/>", "<link href=.../>") holds no text: the reader
  // stays where its parent left it, so the next element is read as if it were not there.
  std::string parentExtension = std::move(FTagExtension);
  FTagExtension.clear();
  const TgpxType parentState = FgpxType;
  // The name as the scanner gives it, or without its prefix when it has one.
  std::string local;
  std::string_view tag = NodeTag();
  if (tag.find(':') != std::string_view::npos) tag = local = localName(NodeTag());

  if (tag == "gpx") FRootSeen = true;
  if (tag == "wpt") {
    CloseWaypoint();  // an unclosed waypoint ends here
    FgpxType = gtWpt;
    std::string lat, lon;
    FWaypointOpen = ReadPosition(lat, lon);
    if (FWaypointOpen) FMarkers.append("drag=false;visible=true;clickable=true;lat=" + lat + ";lng=" + lon + ";");
    FMarkersProp.clear();
    if (NodeClose()) {  // "<wpt .../>": a waypoint of its position alone
      CloseWaypoint();
      FgpxType = gtNone;
    }
    return;
  }
  if (tag == "/wpt") {
    FgpxType = gtNone;
    CloseWaypoint();
    return;
  }
  if (tag == "trk") {
    CloseTrack();  // an unclosed track ends here
    FgpxType = gtTrk;
    FLinesLatLng = "drag=false;showtxt=false;visible=true;latlng=";
    FTrackStart = FLines.size();
    FTrackPoints = 0;
    FTrackRefused = 0;
    if (NodeClose()) {  // "<trk/>": a track without points
      CloseTrack();
      FgpxType = gtNone;
    }
    return;
  }
  if (tag == "/trk") {
    if (FgpxType == gtTrkPt || FPointOpen) ClosePoint();
    CloseTrack();
    FgpxType = gtNone;
    return;
  }
  if (tag == "trkpt") {
    if (FLinesLatLng.empty()) return;  // a point outside any track
    if (FPointOpen) ClosePoint();
    FgpxType = gtTrkPt;
    std::string lat, lon;
    FPointOpen = ReadPosition(lat, lon);
    FPointSkipped = !FPointOpen;
    if (FPointOpen) {
      FLinesLatLng.append(lat).append(",").append(lon).append(",");
      ++FTrackPoints;
    } else {
      ++FTrackRefused;
    }
    if (NodeClose()) ClosePoint();
    return;
  }
  if (tag == "/trkpt") {
    ClosePoint();
    if (!FLinesLatLng.empty()) FgpxType = gtTrk;
    return;
  }

  // An element that was expected to hold text and closes without any goes back to its parent.
  if (!tag.empty() && tag[0] == '/') {
    switch (FgpxType) {
      case gtWptName: case gtWptDescription: case gtWptEle: case gtWptTime: FgpxType = gtWpt; return;
      case gtTrkName: case gtTrkDescription: FgpxType = gtTrk; return;
      case gtTrkPtEle: case gtTrkPtDescription: case gtTrkPtTime: FgpxType = gtTrkPt; return;
      default: break;
    }
  }

  if (NodeClose()) {
    FgpxType = parentState;
    FTagExtension = std::move(parentExtension);
    return;
  }

  if (tag == "name") {
    if (FgpxType == gtWpt) FgpxType = gtWptName;
    else if (FgpxType == gtTrk) FgpxType = gtTrkName;
    else if (FgpxType == gtWptPropertie) FgpxType = gtWpt;
    else if (FgpxType == gtTrkPropertie) FgpxType = gtTrk;
    return;
  }
  if (tag == "desc") {
    if (FgpxType == gtWpt) FgpxType = gtWptDescription;
    else if (FgpxType == gtTrk) FgpxType = gtTrkDescription;
    else if (FgpxType == gtTrkPt) FgpxType = gtTrkPtDescription;
    else if (FgpxType == gtWptPropertie) FgpxType = gtWpt;
    else if (FgpxType == gtTrkPropertie) FgpxType = gtTrk;
    return;
  }
  if (tag == "ele") {
    if (FgpxType == gtWpt) FgpxType = gtWptEle;
    else if (FgpxType == gtTrkPt) FgpxType = gtTrkPtEle;
    else if (FgpxType == gtWptPropertie) FgpxType = gtWpt;
    else if (FgpxType == gtTrkPropertie) FgpxType = gtTrk;
    return;
  }
  if (tag == "time") {
    if (FgpxType == gtWpt) FgpxType = gtWptTime;
    else if (FgpxType == gtTrkPt) FgpxType = gtTrkPtTime;
    else if (FgpxType == gtWptPropertie) FgpxType = gtWpt;
    else if (FgpxType == gtTrkPropertie) FgpxType = gtTrk;
    return;
  }

  const bool closing = !tag.empty() && tag[0] == '/';
  if (!closing && (FgpxType == gtWpt || FgpxType == gtWptPropertie)) {
    FgpxType = gtWptPropertie;
    FTagExtension = NodeTag();
  } else if (!closing && tag != "trkseg" && (FgpxType == gtTrk || FgpxType == gtTrkPropertie)) {
    FgpxType = gtTrkPropertie;
    FTagExtension = NodeTag();
  } else if (FgpxType == gtTrkPropertie) {
    FgpxType = gtTrk;
  } else if (FgpxType == gtWptPropertie) {
    FgpxType = gtWpt;
  }
}

void TLWMapGPXParser::doOnText() {
  if (NodeIsComment()) return;
  const std::string text = NodeText();
  const auto property = [&] {
    return EncodeCar(kPropertyChars, FTagExtension) + ":" + EncodeCar(kPropertyChars, text) +
           std::string(kPropertyBreak);
  };
  std::string days;
  switch (FgpxType) {
    case gtWptName:
      if (FWaypointOpen) FMarkers.append("name=" + encodedField(text) + ";title=" + encodedField(text) + ";");
      FgpxType = gtWpt;
      break;
    case gtWptDescription:
      if (FWaypointOpen) FMarkers.append("desc=" + encodedField(text) + ";");
      FgpxType = gtWpt;
      break;
    case gtWptEle:
      if (FWaypointOpen) FMarkers.append("alt=" + encodedField(text) + ";");
      FgpxType = gtWpt;
      break;
    case gtWptTime:
      if (FWaypointOpen && ReadTime(text, days)) FMarkers.append("time=" + days + ";");
      FgpxType = gtWpt;
      break;
    case gtWptPropertie:
      if (FWaypointOpen) FMarkersProp.append(property());
      FTagExtension.clear();
      FgpxType = gtWpt;
      break;
    case gtTrkName:
      FLines.append("name=" + encodedField(text) + ";title=" + encodedField(text) + ";");
      FgpxType = gtTrk;
      break;
    case gtTrkDescription:
      FLines.append("desc=" + encodedField(text) + ";");
      FgpxType = gtTrk;
      break;
    case gtTrkPropertie:
      FLinesProp.append(property());
      FTagExtension.clear();
      FgpxType = gtTrk;
      break;
    case gtTrkPtEle:
      FPtAlt = encodedField(text);
      FgpxType = gtTrkPt;
      break;
    case gtTrkPtDescription:
      FPtText = encodedField(text);
      FgpxType = gtTrkPt;
      break;
    case gtTrkPtTime:
      if (FPointOpen && ReadTime(text, days)) FPtTime = days;
      FgpxType = gtTrkPt;
      break;
    default:
      break;
  }
}

std::string TLWMapGPXParser::Convert(const std::function<bool()>& Scan, bool BreakBeforeLines) {
  bool complete = false;
  try {
    complete = Scan();
  } catch (const ElwtXMLError& e) {
    AddLoadMessage(FMessages, std::string("the document could not be read to its end: ") + e.what());
  }
  if (!complete && !LastError().empty()) AddLoadMessage(FMessages, "the document is not complete: " + LastError());
  else if (!FRootSeen) AddLoadMessage(FMessages, "the document holds no gpx element");
  FComplete = complete && FRootSeen;
  // What an unfinished document left open is kept.
  CloseWaypoint();
  if (FPointOpen) ClosePoint();
  CloseTrack();
  // A document from which nothing at all could be taken is not told apart from one holding
  // nothing unless it says what it refused.
  if (FComplete && FWaypoints == 0 && FTracks == 0 && !FMessages.empty()) {
    FComplete = false;
    FMessages.front().insert(0, "nothing could be taken from it: ");
  }
  std::string result;
  if (FWaypoints > 0) result.append("[markers]").append(kCrLf).append(FMarkers).append(kCrLf);
  if (FTracks > 0) {
    if (BreakBeforeLines) result.append(kCrLf);
    result.append("[polylines]").append(kCrLf).append(FLines);
  }
  return result;
}

std::string TLWMapGPXParser::StrToLWMap(std::string_view gpxValue) {
  Start();
  if (gpxValue.empty()) {
    FMessages.push_back("the document is empty");
    FComplete = false;
    return {};
  }
  return Convert([&] { return setXml(gpxValue); }, true);
}

std::string TLWMapGPXParser::LoadFileToLWMap(const std::string& gpxFile) {
  Start();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(gpxFile, ec)) {
    AddLoadMessage(FMessages, "the file \"" + gpxFile + "\" does not exist");
    FComplete = false;
    return {};
  }
  return Convert([&] { return LoadFromFile(gpxFile); }, false);
}

std::string GpxToLWMap(std::string_view GpxValue, std::vector<std::string>* Messages) {
  TLWMapGPXParser reader;
  std::string result = reader.StrToLWMap(GpxValue);
  if (Messages != nullptr) *Messages = reader.Messages();
  return result;
}

std::string GpxFileToLWMap(const std::string& GpxFile, std::vector<std::string>* Messages) {
  TLWMapGPXParser reader;
  std::string result = reader.LoadFileToLWMap(GpxFile);
  if (Messages != nullptr) *Messages = reader.Messages();
  return result;
}

std::string GpxInputToLWMap(const std::string& Text, std::string& Failure) {
  Failure.clear();
  TLWMapGPXParser reader;
  std::string text;
  std::string name = "GPX text";
  std::string missing;
  if (!Text.starts_with('!')) {
    text = reader.StrToLWMap(Text);
  } else {
    name = Text.substr(1);
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec)) {
      text = reader.LoadFileToLWMap(name);
    } else if (!isUrl(name)) {
      missing = "the file does not exist";
    } else {
      const std::string body = DownloadToString(name);
      if (body.empty()) missing = "nothing could be downloaded";
      else text = reader.StrToLWMap(body);
    }
  }
  // What was left out is said as a document not read whole is: the caller learns both alike.
  if (missing.empty() && reader.Messages().empty()) return text;
  std::vector<std::string> reasons;
  if (!missing.empty()) reasons.push_back(missing);
  reasons.insert(reasons.end(), reader.Messages().begin(), reader.Messages().end());
  Failure = LoadMessagesText("\"" + name + "\" was not read whole", reasons);
  return text;
}

// The map-data dispatch and the groups read GPX through this reader from start-up on.
namespace {
const bool kGpxReaderInstalled = [] {
  MapDataConverters().Gpx = [](const std::string& Text) { return GpxToLWMap(Text); };
  // Text: the document, or "!" + a file or address. A document that could not be read whole
  // (or at all), or from which something was left out, loads what it holds, then raises with
  // the reasons.
  ShapesLoaders().Gpx = [](TLWShapes& Group, const std::string& Text) {
    std::string failure;
    const std::string text = GpxInputToLWMap(Text, failure);
    Group.ReadText(text);
    if (!failure.empty()) throw EMapDataFormatError(failure);
  };
  return true;
}();
}  // namespace

}  // namespace orvane
