// What the programs say of a map-data file once its readers are done: the readers' messages
// gathered (TDataReport), the records left out for want of a position counted apart, and
// whether the file is shown, stops the program, or is shown only with --keep-going.
#pragma once

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "apps/options.h"
#include "osm/ulwOSM.h"

namespace orvane::cli {

// What the readers said of one map-data file: one message a line. A reader's reason is "<head>
// was not read whole: <first message>", each further message on a line of its own (the last may
// be "N more messages not listed"); a reason without that head (a syntax error, a file of
// another format) says where or why the reading stopped. Records that the file gives without a
// position (a placemark without geometry, a multipolygon whose member ways lie outside the
// extract, an empty coordinate cell) are counted apart: they are no fault of the file.
struct TDataReport {
  std::vector<std::string> messages;
  std::set<std::string> reasons;  // the same reason may come by two paths
  bool stopped = false;           // a reason without the head: the reading stopped there
  uint64_t more = 0;              // messages the reader counted but did not list
  uint64_t withoutPosition = 0;

  void leftOut(const std::string& Message) {
    if (const uint64_t n = positionless(Message); n > 0) {
      withoutPosition += n;
      return;
    }
    constexpr std::string_view kMore = " more messages not listed";
    if (Message.size() > kMore.size() && Message.ends_with(kMore)) {
      uint64_t n = 0;
      const auto [end, ec] = std::from_chars(Message.data(), Message.data() + Message.size() - kMore.size(), n);
      if (ec == std::errc() && end == Message.data() + Message.size() - kMore.size()) more += n;
    }
    messages.push_back(Message);
  }
  void add(const std::string& Reason) {
    if (Reason.empty() || !reasons.insert(Reason).second) return;
    constexpr std::string_view kHead = " was not read whole";
    const size_t eol = Reason.find('\n');
    const size_t head = Reason.substr(0, eol).find(kHead);
    if (head == std::string::npos) {
      stopped = true;
      messages.push_back(Reason.substr(0, eol));
      return;
    }
    size_t from = head + kHead.size();
    if (Reason.compare(from, 2, ": ") == 0) from += 2;
    while (from <= Reason.size()) {
      const size_t end = std::min(Reason.find('\n', from), Reason.size());
      const std::string line = Reason.substr(from, end - from);
      if (!line.empty()) leftOut(line);
      from = end + 1;
    }
  }
  // Messages, the unlisted ones counted.
  uint64_t count() const { return messages.size() + (more > 0 ? more - 1 : 0); }
  // The records a reader's message says it left out for want of a position; 0 for any other
  // message.
  static uint64_t positionless(const std::string& Message) {
    if (Message.starts_with("a placemark without a position is left out")) return 1;
    constexpr std::string_view kOutside = " multipolygon(s) with member ways outside the file are left out";
    uint64_t n = 0;
    if (Message.ends_with(kOutside)) {
      const char* end = Message.data() + Message.size() - kOutside.size();
      const auto [at, ec] = std::from_chars(Message.data(), end, n);
      if (ec == std::errc() && at == end) return n;
    }
    return 0;
  }
};

// Whether a GPX file holds a route (an rte element).
inline bool HoldsGpxRoute(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = text.find("<rte"); at != std::string::npos; at = text.find("<rte", at + 4))
    if (at + 4 < text.size() && (text[at + 4] == '>' || std::isspace(static_cast<unsigned char>(text[at + 4])))) return true;
  return false;
}

// What the OpenStreetMap reader said of the file it read last, into Said; whether it kept a
// node or a way. (Its reason also reaches the manager's OnLoadError: it is said once.)
inline bool ReadOsmReport(TOSMFile& Osm, TDataReport& Said) {
  Said.add(Osm.FLastError);
  for (const std::string& m : Osm.Messages()) Said.leftOut(m);
  const bool kept = Osm.FNodeList->Count() > 0 || Osm.FWayList->Count() > 0;
  if (!kept && Said.messages.empty()) Said.add("it holds no nodes and no ways");
  return kept;
}

// Whether a file of that extension (lower case, with its dot) holds geodata, which gives shapes
// or nothing (a map-data text may hold only view settings).
inline bool GeodataExtension(const std::string& Extension) {
  static const std::set<std::string> kGeodata = {".gpx", ".kml", ".geojson", ".json", ".wkt", ".csv"};
  return kGeodata.count(Extension) > 0;
}

// What Program ("orvane-render") does with File once its readers are done: prints what they left
// out, one line each, and the records without a position as one line (no fault of the file),
// and answers the fault that stops the program: the file gives nothing to draw (Filled false:
// no shape came of it; with --keep-going too), or its readers left records out and KeepGoing is
// false (GoOn says what --keep-going does instead); empty when the file is shown. Geodata: the
// file is geodata, which gives nothing when it gives no shape even without a word.
inline std::string FileVerdict(const std::string& Program, const std::string& File, TDataReport& Said, bool Filled,
                               bool Geodata, bool KeepGoing, const std::string& GoOn) {
  // A geodata file read without a word that gave no shape (a table of no rows, an empty
  // collection, a GPX file of routes) gives nothing to draw either.
  if (!Filled && Said.messages.empty() && Said.withoutPosition == 0 && Geodata)
    Said.add(lower(std::filesystem::path(File).extension().string()) == ".gpx" && HoldsGpxRoute(File)
                 ? "it holds only routes (rte), and routes are not read"
                 : "it holds no shapes");
  for (const std::string& m : Said.messages)
    std::fprintf(stderr, "%s: map-data file \"%s\": %s\n", Program.c_str(), File.c_str(), m.c_str());
  if (Said.withoutPosition > 0)
    std::fprintf(stderr, "%s: map-data file \"%s\": %llu record%s without a position %s left out\n", Program.c_str(),
                 File.c_str(), static_cast<unsigned long long>(Said.withoutPosition), Said.withoutPosition == 1 ? "" : "s",
                 Said.withoutPosition == 1 ? "was" : "were");
  if (!Filled && (Geodata || !Said.messages.empty() || Said.stopped))
    return "map-data file \"" + File + "\" gives nothing to draw";
  if (!Said.messages.empty() && !KeepGoing)
    return "map-data file \"" + File + "\" was not read whole (" + std::to_string(Said.count()) +
           " message(s); --keep-going " + GoOn + ")";
  return {};
}

}  // namespace orvane::cli
