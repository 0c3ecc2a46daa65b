// Shape groups: the section text of a group and of the whole map ("[groupes]"), the exports to
// other formats, and loading and saving files.
//
// Lock order: as everywhere in the groups, a shape list's lock before the manager's lock
// (FCritSect) before its group list's lock (FListLock). The readers here take no manager lock
// while the lists read: the groups to read are looked up (getShapes takes and leaves both locks)
// and then fill their lists, which take their own locks.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_kml.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_loaders.h"
#include "platform/lwEncoding.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_line.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

namespace {

// Room a usual shape record takes in a text (a marker written with its defaults is about 360
// characters), reserved before a text of many shapes is written.
constexpr size_t kRecordRoom = 400;

// Blanks and control characters off both ends.
std::string_view trimText(std::string_view s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

// Appends Text to Result with Separator between two non-empty texts.
void appendJoined(std::string& Result, std::string_view Text, std::string_view Separator) {
  if (Text.empty()) return;
  if (!Result.empty()) Result.append(Separator);
  Result.append(Text);
}

[[noreturn]] void formatNotAvailable(std::string_view Format) {
  throw EMapDataFormatError(std::string(Format).append(" format not available yet"));
}

// Restores a flag on scope exit.
class FlagScope {
public:
  FlagScope(bool& flag, bool value) : FFlag(flag), FOld(flag) { flag = value; }
  ~FlagScope() { FFlag = FOld; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

private:
  bool& FFlag;
  bool FOld;
};

// A zoom or opacity field of a group record: Default when absent; ERangeError outside 0..255.
uint8_t byteField(const TLWParamParser& Parser, std::string_view Key, uint8_t Default, const std::string& Group) {
  const int32_t value = Parser.ToInt(Key, Default);
  if (value < 0 || value > 255)
    throw ERangeError(std::string("Group \"").append(Group).append("\": ").append(Key).append("=")
                          .append(std::to_string(value)).append(" is outside 0..255"));
  return static_cast<uint8_t>(value);
}

std::string groupRecord(TLWShapes& g) {
  const auto b = [](bool v) { return BoolToStr(v); };
  const auto n = [](int32_t v) { return std::to_string(v); };
  std::string r;
  // Names and the property text are written with the record's own escapes, "#" before a digit
  // included, so that a name or a property holding a literal escape reads back unchanged.
  r.append("name=").append(TLWParamParser::EncodeValue(g.Name()));
  r.append(";minzoom=").append(n(g.MinZoom())).append(";maxzoom=").append(n(g.MaxZoom()));
  r.append(";m_show=").append(b(g.Markers()->Show())).append(";p_show=").append(b(g.Pois()->Show()));
  r.append(";l_show=").append(b(g.Lines()->Show())).append(";py_show=").append(b(g.Polygones()->Show()));
  r.append(";i_show=").append(b(g.InfoWindows()->Show()));
  r.append(";m_minzoom=").append(n(g.Markers()->MinZoom())).append(";m_maxzoom=").append(n(g.Markers()->MaxZoom()));
  r.append(";p_minzoom=").append(n(g.Pois()->MinZoom())).append(";p_maxzoom=").append(n(g.Pois()->MaxZoom()));
  r.append(";l_minzoom=").append(n(g.Lines()->MinZoom())).append(";l_maxzoom=").append(n(g.Lines()->MaxZoom()));
  r.append(";py_minzoom=").append(n(g.Polygones()->MinZoom()))
      .append(";py_maxzoom=").append(n(g.Polygones()->MaxZoom()));
  r.append(";i_minzoom=").append(n(g.InfoWindows()->MinZoom()))
      .append(";i_maxzoom=").append(n(g.InfoWindows()->MaxZoom()));
  r.append(";opacity=").append(n(g.Opacity()));
  r.append(";clickable=").append(b(g.FClickable));
  r.append(";prop=").append(TLWParamParser::EncodeValue(g.properties()));
  r.append(";drawonmap=").append(b(g.Show()));
  r.append(";zindex=").append(n(g.ZIndex()));
  return r;
}

// The list settings of one kind from a group record.
void readListRecord(const TLWParamParser& P, TLWShapeList& List, std::string_view Prefix, const std::string& Group) {
  const std::string p(Prefix);
  List.setMinZoom(byteField(P, p + "_minzoom", 2, Group));
  List.setMaxZoom(byteField(P, p + "_maxzoom", 25, Group));
  List.setShow(P.ToBool(p + "_show", true));
}

// The lines of a text (CR LF, LF or CR ends).
std::vector<std::string_view> splitLines(std::string_view Text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t brk = Text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      if (start < Text.size()) lines.push_back(Text.substr(start));
      break;
    }
    lines.push_back(Text.substr(start, brk - start));
    start = brk + ((Text[brk] == '\r' && brk + 1 < Text.size() && Text[brk + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

// A section header of a whole-map text and its 1-based line.
struct SectionHeader {
  std::string name;  // between the brackets
  size_t line;
};

// The checks of a whole-map text before it is read: over-long lines are left out of Clean (which
// stays empty when nothing is left out), headers without "]" are reported and the headers found
// are listed for the checks that need the group records.
struct MapTextScan {
  std::string Clean;
  std::vector<SectionHeader> Headers;
};

MapTextScan scanMapText(std::string_view Text, std::vector<std::string>& Messages) {
  MapTextScan scan;
  const auto limit = static_cast<size_t>(std::max<int64_t>(1, _MAX_MAP_TEXT_LINE.load()));
  size_t start = 0, line = 0;
  bool dropped = false;
  while (start < Text.size()) {
    ++line;
    size_t brk = Text.find('\n', start);
    const size_t next = brk == std::string_view::npos ? Text.size() : brk + 1;
    std::string_view body = Text.substr(start, (brk == std::string_view::npos ? Text.size() : brk) - start);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (body.size() > limit) {
      Messages.push_back(std::string("line ").append(std::to_string(line)).append(": ")
                             .append(std::to_string(body.size())).append(" bytes, longer than ")
                             .append(std::to_string(limit)).append(": skipped"));
      if (!dropped) scan.Clean.assign(Text.substr(0, start));
      dropped = true;
    } else {
      if (dropped) scan.Clean.append(Text.substr(start, next - start));
      const std::string_view t = trimText(body);
      if (!t.empty() && t.front() == '[') {
        // A group name may hold "]": the header ends at the last one.
        const size_t close = t.rfind(']');
        if (close == std::string_view::npos)
          Messages.push_back(std::string("line ").append(std::to_string(line))
                                 .append(": section header without \"]\": the lines after it are not read"));
        else
          scan.Headers.push_back({std::string(t.substr(1, close - 1)), line});
      }
    }
    start = next;
  }
  return scan;
}

// Reports the headers that no reader takes: known whole-map sections, and the shape sections of
// the default group or of a group of the records.
void checkHeaders(const std::vector<SectionHeader>& Headers, const std::vector<std::string>& Groups,
                  std::vector<std::string>& Messages) {
  static const std::string_view kKinds[] = {"pois", "markers", "polylines", "polygones", "infowindows", "labels"};
  static const std::string_view kMapSections[] = {"groupes", "map", "geofences", "grids"};
  for (const SectionHeader& h : Headers) {
    if (std::find(std::begin(kMapSections), std::end(kMapSections), h.name) != std::end(kMapSections)) continue;
    const size_t dot = h.name.rfind('.');
    const std::string kind = dot == std::string::npos ? h.name : h.name.substr(dot + 1);
    const std::string group = dot == std::string::npos ? std::string() : h.name.substr(0, dot);
    const bool knownKind = std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
    const bool knownGroup = group.empty() || std::any_of(Groups.begin(), Groups.end(), [&](const std::string& g) {
                              return SameText(g, group);
                            });
    if (!knownKind || !knownGroup)
      Messages.push_back(std::string("line ").append(std::to_string(h.line)).append(": section [")
                             .append(h.name).append("] is not read"));
  }
}

// A text that opens with a bracketed section header is section text, whatever words its records
// hold ("[polygones]" alone contains the WKT keyword "polygon").
bool isSectionText(std::string_view Value) {
  const std::string_view t = trimText(Value);
  return !t.empty() && t.front() == '[' && t.find(']') < t.find_first_of("\r\n");
}

// Moves the "<Style>" elements that open a list's KML (the line and polygon lists write their
// styles before their placemarks) to Styles, each id once (Seen); the placemarks stay in Text.
void takeLeadingStyles(std::string& Text, std::string& Styles, std::set<std::string>& Seen) {
  static constexpr std::string_view kOpen = "<Style id=\"";
  static constexpr std::string_view kClose = "</Style>";
  size_t at = 0;
  while (Text.compare(at, kOpen.size(), kOpen) == 0) {
    const size_t end = Text.find(kClose, at);
    if (end == std::string::npos) break;
    const size_t idEnd = Text.find('"', at + kOpen.size());
    const std::string id = Text.substr(at + kOpen.size(), idEnd - at - kOpen.size());
    if (Seen.insert(id).second) Styles.append(Text, at, end + kClose.size() - at).append("\r\n");
    at = end + kClose.size();
  }
  Text.erase(0, at);
}

}  // namespace

std::atomic<int64_t> _MAX_MAP_TEXT_LINE{int64_t{64} * 1024 * 1024};

// =============================================================================================
// TLWShapes: section text

std::string TLWShapes::sectionPrefix() const {
  if (FOwner->SerializeGroup() && !FName.empty()) return FName + ".";
  return {};
}

std::string TLWShapes::getToTxt() {
  TLWTextSink out;
  // As the manager's text (TLWShapesGroup::getToTxt).
  ReserveText(out.Text, static_cast<size_t>(std::max(0, Count())) * kRecordRoom + 4096);
  writeToTxt(out);
  return std::move(out.Text);
}

void TLWShapes::writeToTxt(TLWTextSink& Out) {
  if (!FSerialize) return;
  const std::string prefix = sectionPrefix();
  const std::pair<const char*, TLWShapeList*> sections[] = {{"pois]", FPois.get()},
                                                             {"markers]", FMarkers.get()},
                                                             {"polylines]", FLines.get()},
                                                             {"polygones]", FPolys.get()},
                                                             {"infowindows]", FInfoWindows.get()}};
  for (const auto& [kind, list] : sections) {
    // The header goes first and the list writes after it; a list without text takes its header
    // back. Every section but the points of interest opens with a line break.
    std::string& text = Out.Text;
    const size_t mark = text.size();
    const uint64_t flushes = Out.Flushes;
    if (list != FPois.get()) text.append("\r\n");
    text.append("[").append(prefix).append(kind).append("\r\n");
    const size_t body = text.size();
    list->writeToTxt(Out);
    if (Out.Flushes != flushes) continue;
    size_t end = text.size();
    while (end > body && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    size_t start = body;
    while (start < end && static_cast<unsigned char>(text[start]) <= ' ') ++start;
    if (start == end) {
      text.resize(mark);
      continue;
    }
    text.resize(end);
    if (start > body) text.erase(body, start - body);
  }
}

void TLWShapes::readSections(const TLWMapTextSections& file) {
  const std::string prefix = sectionPrefix();
  const bool& cancel = FOwner->FCancelLoad;
  // After the read, every list's faults are those of this text: a list without a section here
  // no longer shows the faults of an earlier one (an empty read clears them).
  for (TLWShapeList* list : {static_cast<TLWShapeList*>(FPois.get()), static_cast<TLWShapeList*>(FMarkers.get()),
                             static_cast<TLWShapeList*>(FLines.get()), static_cast<TLWShapeList*>(FPolys.get()),
                             static_cast<TLWShapeList*>(FInfoWindows.get())}) {
    // Under the list's lock: another thread may be clearing the list (and its faults).
    const bool stale = [list] {
      const auto locked = LockScope(*list);
      return !list->TextIssues().empty();
    }();
    if (stale) list->setTotxt({});
  }
  // An absent section adds nothing: a list is only handed a section that has lines.
  // In a whole-map read, the records a list skipped or read with a fault become load messages.
  const auto read = [&](const char* kind, TLWShapeList& list) {
    const std::string header = std::string("[").append(prefix).append(kind);
    const std::string_view section = file.ReadSection(header);
    if (section.empty()) return;
    list.setTotxt(section);
    if (!FOwner->FSerializeGroup) return;
    for (const TLWTextIssue& issue : list.TextIssues())
      FOwner->FLoadMessages.push_back(std::string(header).append(" record ").append(std::to_string(issue.Line))
                                          .append(issue.Field.empty() ? "" : ": ").append(issue.Field)
                                          .append(": ").append(issue.Reason));
  };
  read("pois]", *FPois);
  if (!cancel) read("markers]", *FMarkers);
  if (!cancel) read("polylines]", *FLines);
  if (!cancel) read("polygones]", *FPolys);
  if (!cancel) read("infowindows]", *FInfoWindows);
  if (!cancel) read("labels]", *FPois);
}

void TLWShapes::setTotxt(std::string_view Value) { readText(Value, false); }

void TLWShapes::ReadText(std::string_view Value) { readText(Value, true); }

void TLWShapes::readText(std::string_view Value, bool Now) {
  const TLWShapeSlab::THold hold;  // shapes the text replaces leave their memory to its own
  if (!isSectionText(Value)) {
    const TGeoDataFormat format = FindGeoDataFormat(Value);
    if (format != gdfText) {
      importText(format, std::string(Value), Now);
      return;
    }
  }
  readSectionText(TLWMapTextSections(Value));
}

void TLWShapes::readSectionText(const TLWMapTextSections& File) {
  FOwner->FCancelLoad = false;
  FisLoading = true;
  // Whether the manager was inside an update before this read opened the group's own.
  const bool outerUpdate = FOwner->isBeginUpdate();
  // Shapes are read with or without a map control: a manager made without one (a renderer, a
  // converter) keeps the shapes of its text all the same.
  const bool reading = true;
  const auto finish = [&] {
    setModified(true);
    if (!FOwner->FCancelLoad) FisLoading = false;
    if (FParent != nullptr && !outerUpdate) NotifyLoad();
    FisLoading = false;
    TLWShapeList* lists[] = {FMarkers.get(), FPois.get(), FLines.get(), FPolys.get()};
    for (TLWShapeList* list : lists) {
      list->ChangeBounds();
      list->getBounds(true);
    }
    if (reading) EndUpdate(false);
  };
  const TScopeExit finishing(finish);
  if (reading) {
    BeginUpdate();
    readSections(File);
  }
}

void TLWShapes::_setToTxt(std::string_view Value) {
  // The bounds are worked out from the map's view and zoom, which belong to the main thread: a
  // loader's worker only marks them stale, and the load's completion works them out there.
  const bool mainThread = Dispatcher().isMainThread();
  const auto finish = [this, mainThread] {
    setModified(true);
    TLWShapeList* lists[] = {FMarkers.get(), FPois.get(), FLines.get(), FPolys.get()};
    for (TLWShapeList* list : lists) {
      list->ChangeBounds();
      if (mainThread) list->getBounds(true);
    }
  };
  const TScopeExit finishing(finish);
  {
    // Only the main thread reports progress, and only it turns the reports off: loaders of the
    // group running at once on workers would otherwise write the flag together.
    std::optional<FlagScope> progress;
    if (mainThread) progress.emplace(FOnLoadShapes, false);
    ++FBeginUpdate;
    const TScopeExit leaveUpdate([this] { DecEndUpdate(); });
    readSections(TLWMapTextSections(Value));
  }
}

// =============================================================================================
// TLWShapes: other formats

std::string TLWShapes::getToGpx() {
  if (!FSerialize) return {};
  return FPois->getToGpx().append("\r\n").append(FMarkers->getToGpx()).append("\r\n")
      .append(FLines->getToGpx()).append("\r\n").append(FPolys->getToGpx()).append("\r\n")
      .append(FInfoWindows->getToGpx());
}

std::string TLWShapes::getToKml() {
  std::set<std::string> seen;
  std::string styles;
  std::string placemarks = kmlPlacemarks(styles, seen);
  return styles.append(placemarks);
}

std::string TLWShapes::kmlPlacemarks(std::string& Styles, std::set<std::string>& Seen) {
  if (!FSerialize) return {};
  std::string lines = FLines->getToKml();
  std::string polygons = FPolys->getToKml();
  takeLeadingStyles(lines, Styles, Seen);
  takeLeadingStyles(polygons, Styles, Seen);
  return FPois->getToKml().append("\r\n").append(FMarkers->getToKml()).append("\r\n")
      .append(lines).append("\r\n").append(polygons).append("\r\n")
      .append(FInfoWindows->getToKml());
}

std::string TLWShapes::getToGeoJSON() {
  std::string result;
  appendJoined(result, FPois->getToGeoJSON(), ",");
  appendJoined(result, FMarkers->getToGeoJSON(), ",");
  appendJoined(result, FLines->getToGeoJSON(), ",");
  appendJoined(result, FPolys->getToGeoJSON(), ",");
  appendJoined(result, FInfoWindows->getToGeoJSON(), ",");
  return result;
}

std::string TLWShapes::wktGeometries() {
  std::string result;
  appendJoined(result, FPois->getToWKT(), ",");
  appendJoined(result, FMarkers->getToWKT(), ",");
  appendJoined(result, FLines->getToWKT(), ",");
  appendJoined(result, FPolys->getToWKT(), ",");
  return result;
}

std::string TLWShapes::getToWKT() {
  std::string result = wktGeometries();
  if (!result.empty()) result = std::string("GEOMETRYCOLLECTION(").append(result).append(")");
  return result;
}

void TLWShapes::importText(TGeoDataFormat Format, const std::string& Value, bool Now) {
  if (Now) {
    const TLWShapesLoaders& loaders = ShapesLoaders();
    const auto read = [&](const std::function<void(TLWShapes&, const std::string&)>& Reader, std::string_view Name) {
      if (!Reader) formatNotAvailable(Name);
      FisLoading = true;
      Reader(*this, Value);
    };
    switch (Format) {
      case gdfGeoJson:
        // The group's one GeoJSON reader belongs to its loader while that runs: the text is read
        // once the inputs given before it are, in the order they were given.
        if (FThreadShapesgeoJson != nullptr) {
          if (!Dispatcher().isMainThread())
            throw EMapDataFormatError("the group's GeoJSON reader is in use by its loader");
          while (!Dispatcher().pumpUntil([this] { return FThreadShapesgeoJson == nullptr; }, 60000)) {
          }
        }
        read(loaders.GeoJson, "GeoJSON");
        return;
      case gdfKml: read(loaders.Kml, "KML"); return;
      case gdfGpx: read(loaders.Gpx, "GPX"); return;
      case gdfWkt: read(loaders.Wkt, "WKT"); return;
      case gdfText: readSectionText(TLWMapTextSections(Value)); return;
    }
    return;
  }
  // The loaders set the loading mark and open the group's update as they are made.
  switch (Format) {
    case gdfGeoJson:
      if (FThreadShapesgeoJson != nullptr && FThreadShapesgeoJson->Add(Value)) FisLoading = true;
      else AddLoader(TThread::New<TThreadShapesgeoJson>(false, nullptr, Value, this));
      return;
    case gdfWkt:
      if (FThreadShapesWKT != nullptr && FThreadShapesWKT->Add(Value)) FisLoading = true;
      else AddLoader(TThread::New<TThreadShapesWKT>(false, Value, this));
      return;
    case gdfKml: AddLoader(TThread::New<TThreadShapesKml>(false, FBaseDir, Value, this)); return;
    case gdfGpx: AddLoader(TThread::New<TThreadShapesGPX>(false, Value, this)); return;
    case gdfText: ASyncToTxt(Value); return;
  }
}

void TLWShapes::setToGpx(const std::string& Value) { importText(gdfGpx, Value, false); }
void TLWShapes::setToKml(const std::string& Value) { importText(gdfKml, Value, false); }
void TLWShapes::setToWKT(const std::string& Value) { importText(gdfWkt, Value, false); }
void TLWShapes::setToGeoJSon(const std::string& Value) { importText(gdfGeoJson, Value, false); }
void TLWShapes::ReadGpx(const std::string& Value) { importText(gdfGpx, Value, true); }
void TLWShapes::ReadKml(const std::string& Value) { importText(gdfKml, Value, true); }
void TLWShapes::ReadWKT(const std::string& Value) { importText(gdfWkt, Value, true); }
void TLWShapes::ReadGeoJSon(const std::string& Value) { importText(gdfGeoJson, Value, true); }

void TLWShapes::ASyncToTxt(const std::string& Value) {
  const auto& loader = ShapesLoaders().AsyncText;
  if (!loader) formatNotAvailable("Background map-data text");
  loader(*this, Value);
}

// =============================================================================================
// TLWShapes: files

void TLWShapes::SaveToFile(const std::string& FileName) {
  const std::string ext = MapDataExtension(FileName);
  std::string text;
  if (ext == ".csv") {
    const auto& writer = ShapesLoaders().CsvSave;
    if (!writer) formatNotAvailable("CSV");
    writer(*this, FileName);
    return;
  }
  if (ext == ".json") {
    getBounds(false);
    text = std::string("{\"type\": \"FeatureCollection\",\"bbox\":[")
               .append(DoubleToStr(FSouthWestLongitude)).append(",").append(DoubleToStr(FSouthWestLatitude))
               .append(",").append(DoubleToStr(FNorthEastLongitude)).append(",")
               .append(DoubleToStr(FNorthEastLatitude)).append("],\"features\": [")
               .append(getToGeoJSON()).append("]}");
  } else if (ext == ".gpx") {
    text = GpxDocument(trimText(getToGpx()));
  } else if (ext == ".kml") {
    text = FOwner->kmlDocument({this});
  } else if (ext == ".wkt") {
    text = getToWKT();
  } else {
    text = getToTxt();
  }
  SaveMapDataToFile(FileName, text);
}

std::string TLWShapes::localCacheFile(const std::string& FileName) const {
  if (FileName.empty() || (FileName[0] != '/' && FileName[0] != '\\')) return FileName;
  TLWGeoLocaliseFront* front = FOwner != nullptr ? FOwner->FGeoLocalise : nullptr;
  const std::string cache = front != nullptr ? front->LocalCache() : std::string();
  if (cache.empty()) return FileName;
  // The name below the cache folder, with the platform's separators.
  std::string relative = FileName.substr(1);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (TLWMapZip* zip = FOwner->MapZip()) zip->Extract(relative);
  const std::string path = cache + "/" + relative;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : FileName;
}

bool TLWShapes::LoadFromFile(const std::string& FileName) { return loadFile(FileName, false); }

bool TLWShapes::ReadFromFile(const std::string& FileName) { return loadFile(FileName, true); }

bool TLWShapes::loadFile(const std::string& Name, bool Now) {
  const std::string FileName = localCacheFile(Name);
  if (FileName.empty()) return false;
  const std::string ext = MapDataExtension(FileName);
  TLWShapesLoaders& loaders = ShapesLoaders();
  if (ext == ".csv") {
    if (!loaders.CsvLoad) formatNotAvailable("CSV");
    return loaders.CsvLoad(*this, FileName);
  }
  if (ext == ".osm" || ext == ".olt") {
    if (!loaders.Osm) formatNotAvailable("OpenStreetMap");
    return loaders.Osm(*this, FileName);
  }
  if (ext == ".geojsonl") {
    importText(gdfGeoJson, FileName.starts_with('@') ? FileName : std::string("@").append(FileName), Now);
    return true;
  }
  if (ext == ".geojson" || ext == ".json") {
    const bool named = FileName.starts_with('!') || FileName.starts_with('@');
    importText(gdfGeoJson, named ? FileName : std::string("!").append(FileName), Now);
    return true;
  }
  std::string text, base, error;
  const TlwDataType kind = LoadPlainMapDataFromfile(FileName, text, base, error);
  FBaseDir = base;
  switch (kind) {
    case dtNone: throw EMapDataFormatError(error);
    case dtTxt:
      if (!HoldsMapData(text)) throw EMapDataFormatError(std::string("'").append(FileName).append("' holds no map data"));
      readText(text, Now);
      break;
    case dtGpx: importText(gdfGpx, text, Now); break;
    case dtKml: importText(gdfKml, text, Now); break;
    case dtWkt: importText(gdfWkt, text, Now); break;
    default: readText(text, Now); break;
  }
  return true;
}

bool TLWShapes::ASyncLoadFromFile(const std::string& FileName) {
  if (FileName.empty()) return false;
  const std::string ext = MapDataExtension(FileName);
  if (ext == ".csv") {
    const auto& loader = ShapesLoaders().AsyncCsvLoad;
    if (!loader) formatNotAvailable("CSV");
    return loader(*this, FileName);
  }
  const bool marked = FileName.starts_with('!') || FileName.starts_with('@');
  const std::string named = marked ? FileName : std::string(ext == ".geojsonl" ? "@" : "!").append(FileName);
  const TGeoDataFormat format = ext == ".geojson" || ext == ".json" || ext == ".geojsonl" ? gdfGeoJson
                                : ext == ".wkt"                                      ? gdfWkt
                                : ext == ".kml"                                      ? gdfKml
                                : ext == ".gpx"                                      ? gdfGpx
                                                                                     : gdfText;
  if (format != gdfText) {
    importText(format, named, false);
    return true;
  }
  const std::string text = LoadMapDataFromFile(FileName);
  if (text.empty()) return false;
  ASyncToTxt(std::string("#GENERIC#").append(text));
  return true;
}

bool TLWShapes::WaitForLoads(uint32_t TimeoutMs) {
  return Dispatcher().pumpUntil([this] { return FToTxtThreads.empty(); }, TimeoutMs);
}

// =============================================================================================
// TLWShapesGroup: the whole map

std::string TLWShapesGroup::getToTxt() {
  TLWTextSink out;
  // Room for a usual record a shape, taken at once and in huge pages where the system offers
  // them: a text grown by doubling touches its pages twice over, and the first touch of each
  // small page costs more than the writing on a virtual machine. Pages reserved and not written
  // are never touched.
  ReserveText(out.Text, static_cast<size_t>(std::max(0, Count())) * kRecordRoom + 4096);
  writeToTxt(out);
  return std::move(out.Text);
}

void TLWShapesGroup::writeToTxt(TLWTextSink& Out) {
  FlagScope mode(FSerializeGroup, true);
  // The group list follows the groups' sections, after an empty line per group.
  std::string records;
  size_t groups = 0;
  for (TLWShapes* group : serializedGroups()) {
    records.append(groupRecord(*group)).append("\r\n");
    ++groups;
    Out.Text.append("\r\n");
    group->writeToTxt(Out);
  }
  Out.Text.append("\r\n");
  for (size_t i = 0; i < groups; ++i) Out.Text.append("\r\n");
  Out.Text.append("[groupes]\r\n").append(records);
}

void TLWShapesGroup::setTotxt(std::string_view Value) {
  const TLWShapeSlab::THold hold;  // shapes the text replaces leave their memory to its own
  BeginUpdate();
  TLWShapes* last = nullptr;
  const auto finish = [&] {
    FSerializeGroup = false;
    EndUpdate();
    if (FParent != nullptr && last != nullptr && FNotify != nullptr)
      FNotify->NotifyMessage(kDeferredLoad, last, nullptr);
  };
  const TScopeExit finishing(finish);
  FSerializeGroup = true;
  FLoadMessages.clear();
  MapTextScan scan = scanMapText(Value, FLoadMessages);
  if (!scan.Clean.empty()) Value = scan.Clean;
  // The sections are found once, as views of the text, for every group to read.
  const TLWMapTextSections file(Value);
  std::string_view section = file.ReadSection("[groupes]");
  // Without a group list the text is the default group's, in whatever format it is.
  const bool guessFormat = section.empty() && !isSectionText(Value);
  if (section.empty()) section = "name=;";
  std::vector<std::string> groupNames;
  TLWParamParser parser("", ';');
  for (std::string_view line : splitLines(section)) {
    if (trimText(line).empty()) continue;
    if (std::string(";").append(line).find(";name=") == std::string::npos) {
      FLoadMessages.push_back(std::string("group record without a name: ").append(line.substr(0, 80)));
      continue;
    }
    parser.setBuffer(line);
    const std::string name = parser.ToStr("name");
    groupNames.push_back(EncodeCar(",;:\r\n", name));
    TLWShapes* group = getShapes(name);
    last = group;
    group->setMinZoom(byteField(parser, "minzoom", 2, name));
    group->setMaxZoom(byteField(parser, "maxzoom", 25, name));
    readListRecord(parser, *group->Markers(), "m", name);
    readListRecord(parser, *group->Pois(), "p", name);
    readListRecord(parser, *group->Lines(), "l", name);
    readListRecord(parser, *group->Polygones(), "py", name);
    readListRecord(parser, *group->InfoWindows(), "i", name);
    group->setOpacity(byteField(parser, "opacity", 255, name));
    group->FClickable = parser.ToBool("clickable", true);
    group->FShow = parser.ToBool("drawonmap", true);
    group->setZIndex(parser.ToInt("zindex", 0));
    group->setProperties(parser.ToStr("prop"));
    if (guessFormat) group->ReadText(Value);
    else group->readSectionText(file);
  }
  checkHeaders(scan.Headers, groupNames, FLoadMessages);
}

std::string TLWShapesGroup::getToGpx() {
  std::string body;
  for (TLWShapes* group : serializedGroups()) body.append(group->getToGpx());
  return GpxDocument(body);
}

std::string TLWShapesGroup::getToKml() { return kmlDocument(serializedGroups()); }

std::string TLWShapesGroup::kmlDocument(const std::vector<TLWShapes*>& Groups) {
  // The shapes register their shared styles while they write; every style heads the document,
  // as the KML schema puts a document's styles before its features.
  ClearKMLStyles();
  std::set<std::string> seen;
  std::string listStyles;
  std::string body;
  for (TLWShapes* group : Groups) body.append(trimText(group->kmlPlacemarks(listStyles, seen))).append("\r\n");
  std::string styles;
  for (const auto& [id, style] : KMLStyles()) {
    styles.append("<Style id=\"").append(XmlEscape(id)).append("\"><IconStyle>");
    if (style.isColor)
      styles.append("<color>").append(style.Data).append("</color>");
    else
      styles.append("<Icon><href>").append(XmlEscape(style.Data)).append("</href></Icon>");
    styles.append("</IconStyle></Style>\r\n");
  }
  ClearKMLStyles();
  return KmlDocument(styles.append(listStyles).append(trimText(body)));
}

std::string TLWShapesGroup::getToGeoJSON() {
  std::string features;
  for (TLWShapes* group : serializedGroups()) appendJoined(features, group->getToGeoJSON(), ",");
  const double swLat = FWorld != nullptr ? FWorld->FSouthWestLatitude : 0;
  const double swLng = FWorld != nullptr ? FWorld->FSouthWestLongitude : 0;
  const double neLat = FWorld != nullptr ? FWorld->FNorthEastLatitude : 0;
  const double neLng = FWorld != nullptr ? FWorld->FNorthEastLongitude : 0;
  return std::string("{\"type\": \"FeatureCollection\",\"bbox\":[")
      .append(DoubleToStr(swLng)).append(",").append(DoubleToStr(swLat)).append(",")
      .append(DoubleToStr(neLng)).append(",").append(DoubleToStr(neLat))
      .append("],\"features\": [").append(features).append("]}");
}

std::string TLWShapesGroup::getToWKT() {
  std::string result;
  // One collection of every group's geometries (a collection of the groups' collections would
  // nest them).
  for (TLWShapes* group : serializedGroups()) appendJoined(result, group->wktGeometries(), ",");
  if (!result.empty()) result = std::string("GEOMETRYCOLLECTION(").append(result).append(")");
  return result;
}

void TLWShapesGroup::setToGpx(const std::string& Value) { getShapes("")->setToGpx(Value); }

void TLWShapesGroup::setToKml(const std::string& Value) {
  TLWShapes* group = getShapes("");
  group->setBaseDir(FBaseDir);
  group->setToKml(Value);
}

void TLWShapesGroup::setToWKT(const std::string& Value) { getShapes("")->setToWKT(Value); }

void TLWShapesGroup::setToGeoJSon(const std::string& Value) { getShapes("")->setToGeoJSon(Value); }

void TLWShapesGroup::SaveToFile(const std::string& FileName) {
  const std::string ext = MapDataExtension(FileName);
  std::string text;
  if (ext == ".gpx") text = getToGpx();
  else if (ext == ".kml") text = getToKml();
  else if (ext == ".json") text = getToGeoJSON();
  else text = getToTxt();
  SaveMapDataToFile(FileName, text);
}

bool TLWShapesGroup::LoadFromFile(const std::string& FileName) {
  if (FisLoading) return false;
  FisLoading = true;
  // The flag follows the groups: set while a background load runs.
  const TScopeExit settle([this] { isLoading(); });
  std::string text, base, error;
  const TlwDataType kind = LoadPlainMapDataFromfile(FileName, text, base, error);
  FBaseDir = base;
  TLWShapes* group = getShapes("");
  switch (kind) {
    case dtNone: throw EMapDataFormatError(error);
    case dtTxt: setTotxt(text); break;
    case dtGpx: group->setToGpx(text); break;
    case dtKml: setToKml(text); break;
    case dtJson: group->setToGeoJSon(text); break;
    case dtWkt: group->setToWKT(text); break;
  }
  return true;
}

bool TLWShapesGroup::WaitForLoads(uint32_t TimeoutMs) {
  // Walks the list afresh each time: a completion may remove a group.
  const auto idle = [this] {
    if (isLoading()) return false;
    TLockGuard listLock(FListLock);
    return std::all_of(FList.begin(), FList.end(), [](const std::unique_ptr<TLWShapes>& g) { return g->LoaderCount() == 0; });
  };
  return Dispatcher().pumpUntil(idle, TimeoutMs);
}

}  // namespace orvane
