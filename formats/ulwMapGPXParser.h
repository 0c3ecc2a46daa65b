// GPX documents (1.0 and 1.1) turned into map-data text: every waypoint becomes one line of a
// "[markers]" section and every track one line of a "[polylines]" section (all the segments of a
// track joined into one polyline, in document order). Routes and the metadata are not read.
//
// The reader is an event handler on the XML scanner: fields are appended to the output as the
// tags and texts arrive; no document tree is built. Element names are compared without their
// namespace prefix ("gpx:wpt" is a waypoint), so documents written with a prefix read as those
// without one.
//
// Waypoint fields, in document order: name (and title), desc, alt (ele), time (days since
// 1899-12-30), then prop with one "name:value" line per other child element holding text. A
// track: name (and title), desc, then prop, txt (per-point descriptions, "^" after each), alt
// (per-point elevations, "," after each), time (per-point times, "^" after each), then latlng.
// Texts are escaped for the record format; property names and values for the property list.
//
// A child element that closes at once ("<name/>", "<ele/>", "<link href=.../>") holds no text: the
// reader goes on as if it were not there, so the next child is read into its own field.
//
// Bad input. A waypoint or track point whose lat or lon is not a number, or lies outside -90..90
// and -180..180, is left out, and so is a track whose every point was; a time that is no ISO
// 8601 date-time is left out; each such case adds one line to Messages (at most
// kMaxLoadMessages, then one line counting the rest). A track keeps its other points: it is a
// recording of fixes, and a fix without a position is a missing fix, not another track (a line
// string of a geometry format is left out whole instead). Malformed XML is read as
// far as the scanner gets; an unfinished document adds its reason to Messages (what was read is
// kept). A document from which nothing at all could be taken although it held waypoints or
// tracks (every one left out), and an empty text, are not complete: the first message of such
// a document begins "nothing could be taken from it: ". A document that holds no waypoint or
// track at all is complete.
//
// Threads: one reader converts one document at a time; GpxToLWMap and GpxFileToLWMap use a
// reader of their own for each call, so they may run on any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lwtXml.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// States of the reader, in this order.
enum TgpxType : uint8_t {
  gtNone,
  gtWpt,
  gtWptEle,
  gtTrk,
  gtRte,  // never entered: routes are not read
  gtWptName,
  gtWptDescription,
  gtWptPropertie,
  gtTrkName,
  gtTrkDescription,
  gtTrkPropertie,
  gtTrkPtEle,
  gtTrkPt,
  gtTrkPtDescription,
  gtTrkPtTime,
  gtWptTime
};

class TLWMapGPXParser : public TlwtXML {
public:
  TLWMapGPXParser();

  // Map-data text of GPX text: "[markers]" CR LF, the waypoint lines and CR LF when a waypoint
  // was read, then, when a track was read, CR LF "[polylines]" CR LF and the track lines. Empty
  // for empty input.
  std::string StrToLWMap(std::string_view gpxValue);
  // The same for a GPX file (UTF-8, else Windows-1252); the "[polylines]" header follows the
  // waypoints directly. Empty (with a message) when the file does not exist.
  std::string LoadFileToLWMap(const std::string& gpxFile);

  // What the last conversion left out, one line each; whether the document was read to its end
  // and something could be taken from it (false also for a file that does not exist, an empty
  // text, and a document whose every waypoint and track was left out).
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }
  bool Complete() const noexcept { return FComplete; }
  TgpxType gpxType() const noexcept { return FgpxType; }

protected:
  void doOnText() override;
  void doOnTag() override;

private:
  void Start();
  // lat and lon of the tag being read, as written; false (with a message) when either is not a
  // number on the globe.
  bool ReadPosition(std::string& Lat, std::string& Lon);
  // The text as days since 1899-12-30; false (with a message) when it is no date-time.
  bool ReadTime(const std::string& Text, std::string& Days);
  void ClosePoint();
  void CloseWaypoint();
  void CloseTrack();
  // Runs Scan, closes what the document left open and assembles the sections.
  std::string Convert(const std::function<bool()>& Scan, bool BreakBeforeLines);

  TgpxType FgpxType = gtNone;
  std::string FMarkers;       // the waypoint lines, each ended by CR LF
  std::string FMarkersProp;   // property list of the waypoint being read
  std::string FLines;         // the track lines; also the current track's name and desc fields
  std::string FLinesLatLng;   // the current track's fixed fields and its point list
  std::string FLinesText;     // per-point descriptions of the current track
  std::string FLinesAlt;      // per-point elevations
  std::string FLinesTime;     // per-point times
  std::string FLinesProp;     // property list of the current track
  std::string FPtText;        // description of the track point being read
  std::string FPtAlt;         // elevation of the track point being read
  std::string FPtTime;        // time of the track point being read
  std::string FTagExtension;  // name of the element whose text becomes a property
  bool FWaypointOpen = false;   // a waypoint line is being written
  bool FPointOpen = false;      // a track point with a valid position is being read
  bool FPointSkipped = false;   // the track point being read was left out
  bool FRootSeen = false;       // a gpx element was met
  size_t FTrackStart = 0;       // where the current track's fields begin in FLines
  int64_t FTrackPoints = 0;     // points of the current track kept
  int64_t FTrackRefused = 0;    // points of the current track left out
  int64_t FWaypoints = 0;
  int64_t FTracks = 0;
  bool FComplete = true;
  std::vector<std::string> FMessages;
};

// Map-data text of GPX text or of a GPX file, each with a reader of its own. Messages, when
// given, receives what was left out.
std::string GpxToLWMap(std::string_view GpxValue, std::vector<std::string>* Messages = nullptr);
std::string GpxFileToLWMap(const std::string& GpxFile, std::vector<std::string>* Messages = nullptr);
// The map-data text of a group's GPX input: the document, or "!" + a file or address. Failure
// is the reason (LoadMessagesText: "\"<name>\" was not read whole: " and the messages, one a
// line) when the document could not be read whole or at all, nothing could be taken from it, or
// something was left out; empty when the reader said nothing. The text holds what was read in
// every case.
std::string GpxInputToLWMap(const std::string& Text, std::string& Failure);

}  // namespace orvane
ORVANE_PUBLIC_END
