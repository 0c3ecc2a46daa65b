// The map's text save format ("[map]" with the map's settings, then the groups, the geofences and
// the grids), saving and loading by file extension, and the shape API of the control.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <system_error>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "core/ulwOpenLocationCode.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwGeofences.h"
#include "tools/ulwDrawPath.h"
#include "tools/ulwGrids.h"
#include "tools/ulwNativeFreeHand.h"
#include "groups/ulwPropertyValue_arc.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwRouting.h"
#include "services/ulwgeoLocalise.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics_rest.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

namespace {
constexpr const char* kCRLF = "\r\n";

std::string lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Calls Fn with each line of the text, without its end (CR LF, LF or CR), as a view of the text,
// until Fn answers false.
template <class Fn>
void eachLine(std::string_view Text, Fn&& fn) {
  TLWTextLines lines(Text);
  for (std::string_view line; lines.Next(line);)
    if (!fn(line)) return;
}

// The lines of the text, without their ends (CR LF, LF or CR).
std::vector<std::string_view> splitLines(std::string_view Text) {
  std::vector<std::string_view> lines;
  eachLine(Text, [&lines](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

// A line of a map text that heads a section of the map's own: "[name]" once trimmed of blanks.
bool isSectionLine(std::string_view Trimmed) {
  return !Trimmed.empty() && Trimmed.front() == '[' && Trimmed.back() == ']';
}

// The lines of a section: those after its "[name]" line (the name in any letter case) up to the
// next section line; empty when the section is missing. Only the header lines of the text and
// the lines of the section are looked at.
std::string readSection(std::string_view Text, const std::string& Name) {
  std::string head(1, '[');
  head.append(Name).push_back(']');
  TLWHeaderLines headers(Text);
  std::string_view line;
  size_t start = 0;
  bool found = false;
  while (!found && headers.Next(line, start)) {
    const std::string_view t = TrimLineBlanks(line);
    found = isSectionLine(t) && AsciiSameText(t, head);
  }
  if (!found) return {};
  const size_t body = headers.Position();
  size_t end = Text.size();
  while (headers.Next(line, start))
    if (isSectionLine(TrimLineBlanks(line))) {
      end = start;
      break;
    }
  std::string out;
  eachLine(Text.substr(body, end - body), [&out](std::string_view l) {
    out.append(l).append(kCRLF);
    return true;
  });
  // The blank lines before the next section are the framing's.
  while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0) out.resize(out.size() - 2);
  if (out == kCRLF) out.clear();
  return out;
}

std::string extensionOf(const std::string& Filename) {
  return lower(std::filesystem::path(Filename).extension().string());
}

// The reticle colour keeps its alpha: an opaque colour as "#RRGGBB", any other as "$AARRGGBB".
std::string colorText(TAlphaColor C) {
  if ((C >> 24) == 0xFF) return ColorToHTML(C);
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(C));
  return buf;
}
}  // namespace

// ---- Sections taking part --------------------------------------------------------------------

void TOrvaneControl::setToTxtType(TToTxtType Value) {
  if (Value.empty()) Value = TToTxtType{ttaMap, ttaOverlays, ttaReplace, ttaGeofences, ttaGrids};
  if (!Value.contains(ttaMap) && !Value.contains(ttaOverlays)) Value += TToTxtType{ttaMap, ttaOverlays};
  FToTxtType = Value;
}

// ---- Writing and reading the map text --------------------------------------------------------

std::string TOrvaneControl::getToTxt() {
  TLWTextSink out;
  writeMapText(out);
  return std::move(out.Text);
}

void TOrvaneControl::writeMapText(TLWTextSink& Sink) {
  std::string& out = Sink.Text;
  if (FToTxtType.contains(ttaMap)) {
    const auto line = [&out](const char* Key, const std::string& Value) {
      out.append(Key).append("=").append(Value).append(kCRLF);
    };
    out.append("[map]").append(kCRLF);
    line("draggable", BoolToStr(FDraggable));
    line("NotMoveMapIfMouseReachesEdge", BoolToStr(FNotMoveMapIfMouseReachesEdge));
    line("onlylocal", BoolToStr(FOnlyLocal));
    line("latitude", DoubleToStr(FLatitude));
    line("longitude", DoubleToStr(FLongitude));
    line("zoom", std::to_string(FZoom));
    line("marginHint", std::to_string(FMarginHint));
    line("defHint", getDefaultHintProperty());
    line("zoomscale", std::to_string(FZoomScaleFactor));
    line("tileserver", tsToString(getTileServer()));
    line("mapstyle", FMapServer != nullptr ? FMapServer->TileServerInfo()->Style() : "");
    line("reticle", BoolToStr(FReticle));
    line("maxdayincache", DoubleToStr(FMaxDayInCache));
    line("reticleColor", colorText(FReticleColor));
    line("useragent", FUserAgent);
    line("minlowzoom", std::to_string(FMinLowZoom));
    line("uselowzoom", BoolToStr(FUseLowZoom));
    line("onlyoneopeninfowindow", BoolToStr(getOnlyOneOpenInfoWindow()));
    line("useinfowindowdescription", BoolToStr(FUseInfoWindowDescription));
    line("FocusedShapeWhenhovering", BoolToStr(FFocusedShapeWhenHovering));
    line("FocusedShapeWhenclicking", BoolToStr(FFocusedShapeWhenClicking));
  }
  if (FToTxtType.contains(ttaOverlays) && FShapesGroup != nullptr) FShapesGroup->writeToTxt(Sink);
  // The sink may have handed its text on meanwhile: the text is Sink.Text from here.
  if (FToTxtType.contains(ttaGeofences) && FGeofences != nullptr)
    Sink.Text.append(kCRLF).append("[geofences]").append(kCRLF).append(FGeofences->getToTxt());
  if (FToTxtType.contains(ttaGrids)) Sink.Text.append(kCRLF).append("[grids]").append(kCRLF).append(GridsText());
}

namespace {
// The kinds of shape sections a group reads.
bool isShapeSection(std::string_view Name) {
  const size_t dot = Name.rfind('.');
  const std::string_view kind = dot == std::string_view::npos ? Name : Name.substr(dot + 1);
  for (const char* k : {"pois", "markers", "polylines", "polygones", "infowindows", "labels"})
    if (kind == k) return true;
  return false;
}

// Checks a map text before anything of it is applied. A text whose sections of named groups
// ("[roads.markers]") come without the group list the writer puts after them ("[groupes]"), or
// that ends inside the group list without a line end, was cut short: EMapFileError, and the map
// keeps what it had. A text that ends without a line end inside a shape section has a last record
// that may be cut: when it does not end with ";" (every written record does) it is left out and
// reported. Returns the text to read.
std::string_view checkMapText(std::string_view Value, std::vector<std::string>& Messages) {
  bool groupList = false;
  std::string current;  // the section of the last header line, lower case
  std::string named;    // the first section of a named group and where its line starts
  size_t namedStart = 0;
  TLWHeaderLines headers(Value);
  size_t start = 0;
  for (std::string_view line; headers.Next(line, start);) {
    const std::string_view t = TrimLineBlanks(line);
    const size_t close = t.find(']');
    if (close == std::string_view::npos) continue;
    current = lower(std::string(t.substr(1, close - 1)));
    if (current == "groupes") groupList = true;
    if (named.empty() && current.find('.') != std::string::npos && isShapeSection(current)) {
      named = t.substr(0, close + 1);
      namedStart = start;
    }
  }
  // The number of the line that starts at Pos, counted only for a message.
  const auto lineAt = [&Value](size_t Pos) {
    size_t n = 1;
    TLWTextLines lines(Value.substr(0, Pos));
    for (std::string_view l; lines.Next(l);) ++n;
    return n;
  };
  const size_t namedLine = named.empty() ? 0 : lineAt(namedStart);
  if (!named.empty() && !groupList)
    throw EMapFileError(std::string("The map text is cut: it holds the shapes of named groups (").append(named)
                            .append(" at line ").append(std::to_string(namedLine))
                            .append(") but not the group list [groupes] written after them; nothing was read"));
  if (Value.empty() || Value.back() == '\n' || Value.back() == '\r' || current.empty()) return Value;
  size_t lastStart = Value.size();
  while (lastStart > 0 && Value[lastStart - 1] != '\r' && Value[lastStart - 1] != '\n') --lastStart;
  const std::string_view lastLine = Value.substr(lastStart);
  const std::string_view last = TrimLineBlanks(lastLine);
  if (last.empty() || last.front() == '[') return Value;
  const std::string where = std::string("line ").append(std::to_string(lineAt(lastStart))).append(" of [")
                                .append(current).append("]: the text ends inside this line");
  // The group list says which groups the text holds: one cut short loses groups.
  if (current == "groupes")
    throw EMapFileError(std::string("The map text is cut: ").append(where).append(" of the group list; nothing was read"));
  if (isShapeSection(current) && last.back() != ';') {
    Messages.push_back(std::string(where).append(": the record is cut and skipped"));
    return Value.substr(0, Value.size() - lastLine.size());
  }
  // Elsewhere (a "[map]" key, a record ending with ";") the line reads as it stands: a text
  // written by hand often lacks its last line end.
  return Value;
}
}  // namespace

void TOrvaneControl::setToTxt(const std::string& Value) {
  // The shapes the text replaces leave their memory to those it makes.
  const TLWShapeSlab::THold hold;
  std::vector<std::string> messages;
  // The text read: Value, or all of it but a cut last record (a view of Value, never a copy).
  const std::string_view body = checkMapText(Value, messages);
  if (FToTxtType.contains(ttaReplace)) Clear();
  if (FToTxtType.contains(ttaMap)) {
    // The first line of each name counts; names compare without regard to letter case.
    std::vector<std::pair<std::string, std::string>> keys;
    const std::string section = readSection(body, "map");
    for (const std::string_view l : splitLines(section)) {
      const size_t eq = l.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string name = lower(std::string(TrimLineBlanks(l.substr(0, eq))));
      if (std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == name; }))
        keys.emplace_back(name, l.substr(eq + 1));
    }
    const auto text = [&keys](const char* Name) -> std::string {
      const std::string n = lower(Name);
      for (const auto& k : keys)
        if (k.first == n) return k.second;
      return {};
    };
    // A value that is there but unreadable or out of range takes the key's default, and says so.
    const auto refuse = [&messages](const char* Name, const std::string& Value, const char* Why,
                                    const std::string& Default) {
      messages.push_back(std::string("[map] ").append(Name).append("=").append(Value.substr(0, 40)).append(": ")
                             .append(Why).append(", ").append(Default.empty() ? "nothing" : Default)
                             .append(" used"));
    };
    const auto flag = [&](const char* Name, bool Default) {
      const std::string t(TrimLineBlanks(text(Name)));
      if (!t.empty() && !SameText(t, "true") && !SameText(t, "false"))
        refuse(Name, t, "not true or false", BoolToStr(Default));
      return StrToBoolDef(t, Default);
    };
    const auto real = [&](const char* Name, double Default, double Lo, double Hi) {
      const std::string t(TrimLineBlanks(text(Name)));
      if (t.empty()) return Default;
      double d = 0;
      if (!IsNumeric(t, d) || !std::isfinite(d)) {
        refuse(Name, t, "not a number", DoubleToStr(Default));
        return Default;
      }
      if (d < Lo || d > Hi) {
        refuse(Name, t, std::string("outside ").append(DoubleToStr(Lo)).append("..").append(DoubleToStr(Hi)).c_str(),
               DoubleToStr(Default));
        return Default;
      }
      return d;
    };
    const auto integer = [&](const char* Name, int32_t Default, int32_t Lo, int32_t Hi) {
      const std::string t(TrimLineBlanks(text(Name)));
      if (t.empty()) return Default;
      const int32_t v = SecureStrToInt(t, 0);
      if (v != SecureStrToInt(t, 1)) {
        refuse(Name, t, "not an integer", std::to_string(Default));
        return Default;
      }
      if (v < Lo || v > Hi) {
        refuse(Name, t,
               std::string("outside ").append(std::to_string(Lo)).append("..").append(std::to_string(Hi)).c_str(),
               std::to_string(Default));
        return Default;
      }
      return v;
    };
    constexpr int32_t kAnyInt = std::numeric_limits<int32_t>::max();

    // The provider first, so that the centre and zoom apply to it.
    const std::string serverName(TrimLineBlanks(text("tileserver")));
    const TTileServer server = StringToTs(serverName);
    if (!serverName.empty() && tsToString(server) != serverName && !SameText(tsToString(server), serverName))
      refuse("tileserver", serverName, "no such provider", tsToString(server));
    if (server != getTileServer()) setTileServer(server);
    if (FMapServer != nullptr) FMapServer->TileServerInfo()->setStyle(text("mapstyle"));
    setCenter(real("latitude", 43.232951, -90, 90), real("longitude", 0.078082, -180, 180));
    SetZoom(static_cast<uint8_t>(integer("zoom", 14, 0, 255)));
    setMarginHint(integer("marginHint", 7, -kAnyInt, kAnyInt));
    setDefaultHintProperty(text("defHint"));
    setZoomScaleFactor(integer("zoomscale", 0, -kAnyInt, kAnyInt));
    setMaxDayInCache(real("maxdayincache", 30, 0, std::numeric_limits<double>::max()));
    setFocusedShapeWhenHovering(flag("FocusedShapeWhenHovering", true));
    FFocusedShapeWhenClicking = flag("FocusedShapeWhenClicking", true);
    setOnlyOneOpenInfoWindow(flag("onlyoneopeninfowindow", false));
    FUseInfoWindowDescription = flag("useinfowindowdescription", false);
    FDraggable = flag("draggable", true);
    FNotMoveMapIfMouseReachesEdge = flag("NotMoveMapIfMouseReachesEdge", false);
    setOnlyLocal(flag("onlylocal", false));
    setUserAgent(text("useragent"));
    FMinLowZoom = integer("minlowzoom", 5, 0, 255);
    FUseLowZoom = flag("uselowzoom", true);
    FReticle = flag("reticle", false);
    TAlphaColor color = 0xFF000000;
    const std::string colorName(TrimLineBlanks(text("reticleColor")));
    if (!TryStrToColor(colorName, 0xFF000000, nullptr, color, false)) {
      if (!colorName.empty()) refuse("reticleColor", colorName, "not a colour", "#000000");
      color = 0xFF000000;
    }
    FReticleColor = color;
  }
  if (FToTxtType.contains(ttaOverlays) && FShapesGroup != nullptr) {
    // The manager picks its own sections (and "[groupes]") out of the whole text.
    FShapesGroup->setTotxt(body);
    FShapesGroup->UpdateBounds();
    messages.insert(messages.end(), FShapesGroup->LoadMessages().begin(), FShapesGroup->LoadMessages().end());
  }
  if (FGeofences != nullptr && FToTxtType.contains(ttaGeofences)) {
    FGeofences->setToTxt(readSection(body, "geofences"));
    for (const std::string& m : FGeofences->LoadMessages()) messages.push_back("[geofences] " + m);
  }
  if (FToTxtType.contains(ttaGrids)) {
    // The grids are made by the first text that holds one.
    const std::string grids = readSection(body, "grids");
    if (FLWGrids != nullptr || !grids.empty()) {
      setGridsText(grids);
      for (const std::string& m : FLWGrids->LoadMessages()) messages.push_back("[grids] " + m);
    }
  }
  FLoadMessages = std::move(messages);
  FWorldInfo->FChangeBounds = true;
  ++FDoRepaint;
}

// ---- Geofences ---------------------------------------------------------------------------------

void TOrvaneControl::TGeofencesDeleter::operator()(TLWGeofences* Value) const noexcept { delete Value; }

TLWGeofences* TOrvaneControl::Geofences() {
  if (FGeofences == nullptr && FShapesGroup != nullptr) {
    FGeofences.reset(new TLWGeofences(FShapesGroup.get()));
  }
  return FGeofences.get();
}

std::string TOrvaneControl::GeofencesText() const {
  return FGeofences != nullptr ? FGeofences->getToTxt() : std::string();
}

void TOrvaneControl::setGeofencesText(const std::string& Value) {
  if (TLWGeofences* fences = Geofences()) fences->setToTxt(Value);
}

void TOrvaneControl::doGeofences(TLWShape* Value) {
  if (FGeofences == nullptr || !FGeofences->Active()) return;
  FGeofences->CheckShape(
      Value,
      [this](TLWBaseGeofence* Fence, TLWShape* Shape) {
        if (OnEnterGeofence) OnEnterGeofence(this, Fence, Shape);
      },
      [this](TLWBaseGeofence* Fence, TLWShape* Shape) {
        if (OnLeaveGeofence) OnLeaveGeofence(this, Fence, Shape);
      });
}

void TOrvaneControl::Clear() {
  if (FLWGrids != nullptr) FLWGrids->Clear();
  // Route editing stops before the lines go.
  if (FRouting != nullptr) FRouting->setEditRoute(nullptr);
  // The groups the manager protects (its service groups) keep their shapes.
  if (FShapesGroup != nullptr) FShapesGroup->Clear();
  if (TLWGeofences* fences = Geofences()) fences->Clear();
  // The free-hand tool is made anew, in selection mode when it was in it.
  if (FFreeHand != nullptr) {
    const bool selection = FFreeHand->Selection();
    FFreeHand.reset();
    if (selection) {
      if (TLWNativeFreeHand* tool = FreeHand()) tool->setSelection(true);
    }
  }
  // A path being drawn went with the shapes: a ready tool is made anew (its destructor gives the
  // routing its handlers back) rather than go on from points that are gone.
  if (FDrawPath != nullptr && FDrawPath->isReady()) {
    FDrawPath.reset();
    DrawPath();
  }
  ++FDoRepaint;
}

// ---- Files -----------------------------------------------------------------------------------

// ---- Exports and imports of the shape manager -------------------------------------------------

std::string TOrvaneControl::getToKml() { return FShapesGroup != nullptr ? FShapesGroup->getToKml() : std::string(); }
std::string TOrvaneControl::getToGPX() { return FShapesGroup != nullptr ? FShapesGroup->getToGpx() : std::string(); }
std::string TOrvaneControl::getToWKT() { return FShapesGroup != nullptr ? FShapesGroup->getToWKT() : std::string(); }
std::string TOrvaneControl::getToGeoJSon() {
  return FShapesGroup != nullptr ? FShapesGroup->getToGeoJSON() : std::string();
}

void TOrvaneControl::setToKml(const std::string& Value) {
  if (FShapesGroup == nullptr) return;
  FShapesGroup->FBaseDir = FBaseDir;
  FShapesGroup->setToKml(Value);
}

void TOrvaneControl::setToGpx(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->setToGpx(Value);
}

void TOrvaneControl::setToWKT(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->setToWKT(Value);
}

void TOrvaneControl::setToGeoJSon(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->setToGeoJSon(Value);
}

void TOrvaneControl::SaveToFile(const std::string& Filename) {
  const std::string ext = extensionOf(Filename);
  // No grid is focused or edited in a saved map. Outside the map text the grids' cells are saved
  // as shapes (their labels are not); the marks are taken back however the save ends.
  std::vector<TLWShapes*> gridGroups;
  if (FLWGrids != nullptr) {
    FLWGrids->setFocusedGrid(nullptr);
    FLWGrids->setEditableGrid(nullptr);
    if (ext != ".txt")
      for (int32_t i = 0; i < FLWGrids->Count(); ++i)
        if (TLWShapes* g = FLWGrids->getGrid(i)->Group()) gridGroups.push_back(g);
  }
  for (TLWShapes* g : gridGroups) {
    g->FSerialize = true;
    g->Pois()->setSerialize(false);
  }
  const TScopeExit unmark([&gridGroups] {
    for (TLWShapes* g : gridGroups) {
      g->FSerialize = false;
      g->Pois()->setSerialize(true);
    }
  });
  if (ext == ".csv") {
    if (TLWShapes* shapes = getShapes()) shapes->SaveToFile(Filename);
    return;
  }
  std::ofstream f(Filename, std::ios::binary | std::ios::trunc);
  if (!f) throw EMapFileError(std::string("Cannot write '").append(Filename).append("'"));
  // UTF-8 with its byte-order mark; blank lines are left out and every line ends with CR LF.
  // The map text goes to the file a chunk at a time, as its writers fill it, through one buffer
  // of lines: a map of a million shapes is never held whole.
  std::string lines;
  lines.reserve(TLWTextSink::kChunk * 3 / 2);
  lines.append("\xEF\xBB\xBF");
  const auto put = [&f, &lines](std::string_view Text) {
    eachLine(Text, [&lines](std::string_view line) {
      if (!TrimLineBlanks(line).empty()) lines.append(line).append(kCRLF);
      return true;
    });
    f.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    lines.clear();
  };
  if (ext == ".gpx") put(getToGPX());
  else if (ext == ".wkt") put(getToWKT());
  else if (ext == ".kml") put(getToKml());
  else if (ext == ".json" || ext == ".geojson") put(getToGeoJSon());
  else {
    TLWTextSink sink;
    sink.Text.reserve(TLWTextSink::kChunk * 3 / 2);
    sink.Flush = put;
    writeMapText(sink);
    put(sink.Text);
  }
  if (!f.flush()) throw EMapFileError(std::string("Cannot write '").append(Filename).append("'"));
}

void TOrvaneControl::LoadFromFile(const std::string& Filename) {
  namespace fs = std::filesystem;
  FLoadMessages.clear();
  if (Filename.empty()) return;
  std::error_code ec;
  std::string path = Filename;
  // A name that is no existing file may be one of the cache folder or of the map's archive;
  // an existing file is always read where it is.
  if (!fs::is_regular_file(path, ec)) {
    const std::string cache = LocalCache();
    std::string relative = Filename;
    while (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) relative.erase(0, 1);
    if (cache.empty() || relative.empty() || relative.find("..") != std::string::npos) return;
    if (FMapZip != nullptr) FMapZip->Extract(relative);
    const std::string cached = (fs::path(cache) / relative).string();
    if (!fs::is_regular_file(cached, ec)) return;
    path = cached;
  }
  const std::string ext = extensionOf(path);
  // CSV and OpenStreetMap files go to the default group (OpenStreetMap: the shape manager's
  // loader, in the background).
  if (ext == ".csv" || ext == ".osm" || ext == ".olt") {
    if (TLWShapes* shapes = getShapes()) shapes->LoadFromFile(path);
    return;
  }
  // GeoJSON and KML files are handed to their readers by name: "!" a file, "@" a file of one
  // GeoJSON text a line.
  if (ext == ".geojson" || ext == ".geojsonl" || ext == ".json") {
    const bool marked = path.front() == '!' || path.front() == '@';
    setToGeoJSon(marked ? path : std::string(ext == ".geojsonl" ? "@" : "!").append(path));
    return;
  }
  if (ext == ".kml") {
    setToKml(std::string("!").append(path));
    return;
  }
  std::string text, base, error;
  const TlwDataType kind = LoadPlainMapDataFromfile(path, text, base, error);
  if (kind == dtNone) throw EMapFileError(std::string("Cannot read '").append(path).append("': ").append(error));
  if (kind == dtTxt && !HoldsMapData(text))
    throw EMapFileError(std::string("'").append(path).append("' holds no map data"));
  FBaseDir = fs::path(path).parent_path().string();
  if (kind == dtGpx) setToGpx(text);
  else if (kind == dtWkt) setToWKT(text);
  else setToTxt(text);
}

// ---- Settings of the map text ----------------------------------------------------------------

void TOrvaneControl::setReticle(bool Value) {
  FReticle = Value;
  ++FDoRepaint;
}

void TOrvaneControl::setReticleColor(TAlphaColor Value) {
  FReticleColor = Value;
  ++FDoRepaint;
}

void TOrvaneControl::setMarginHint(int32_t Value) {
  FMarginHint = Value;
  if (FShapesGroup != nullptr) FShapesGroup->MarginHint = Value;
}

std::string TOrvaneControl::getDefaultHintProperty() const {
  return FShapesGroup != nullptr ? FShapesGroup->FDefaultHintProperty : "";
}

void TOrvaneControl::setDefaultHintProperty(const std::string& Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FDefaultHintProperty = Value;
}

// ---- Shape API -------------------------------------------------------------------------------

TLWShapes* TOrvaneControl::getShapes() { return getShapesGroup(std::string()); }

TLWShapes* TOrvaneControl::getShapesGroup(const std::string& Name) {
  return FShapesGroup != nullptr ? FShapesGroup->getShapes(Name) : nullptr;
}

TLWShapes* TOrvaneControl::getShapesGroup(int32_t Index) {
  return FShapesGroup != nullptr ? FShapesGroup->GroupList().getShapes(Index) : nullptr;
}

bool TOrvaneControl::isGroupExists(const std::string& Name) {
  return FShapesGroup != nullptr && FShapesGroup->isExistsShapes(Name);
}

TLWShapePOI* TOrvaneControl::AddPOI(double Lat, double Lng, const std::string& GroupName) {
  return getShapesGroup(GroupName)->Pois()->AddPoi(Lat, Lng);
}

TLWShapePOI* TOrvaneControl::AddPOI(double SWLat, double SWLng, double NELat, double NELng,
                                    const std::string& GroupName) {
  return getShapesGroup(GroupName)->Pois()->AddPoi(SWLat, SWLng, NELat, NELng);
}

TLWShapeMarker* TOrvaneControl::AddMarker(double Lat, double Lng, const std::string& GroupName) {
  return getShapesGroup(GroupName)->Markers()->AddMarker(Lat, Lng);
}

TLWShapeInfoWindow* TOrvaneControl::AddInfoWindow(double Lat, double Lng, const std::string& GroupName) {
  return getShapesGroup(GroupName)->InfoWindows()->AddInfoWindow(Lat, Lng, "");
}

TLWShapeLine* TOrvaneControl::AddLine(double Lat, double Lng, const std::string& GroupName) {
  return getShapesGroup(GroupName)->Lines()->AddLine(Lat, Lng);
}

TLWShapeLine* TOrvaneControl::AddLine(const std::string& GroupName) {
  return getShapesGroup(GroupName)->Lines()->AddLine();
}

TLWShapeLine* TOrvaneControl::AddLine(const TLWShapeLine* dLine, const std::string& GroupName) {
  TLWShapeLine* line = AddLine(GroupName);
  if (dLine != nullptr) line->Add(dLine);
  return line;
}

TLWShapeLine* TOrvaneControl::AddLine(const std::vector<double>& dLatLngs, const std::string& GroupName) {
  if (dLatLngs.size() % 2 != 0) throw EIncompleteData();
  if (dLatLngs.empty()) return AddLine(GroupName);
  return getShapesGroup(GroupName)->Lines()->AddLine(dLatLngs);
}

TLWShapePolygone* TOrvaneControl::AddPolygone(double Lat, double Lng, const std::string& GroupName) {
  return getShapesGroup(GroupName)->Polygones()->AddPoly(Lat, Lng);
}

TLWShapePolygone* TOrvaneControl::AddPolygone(const std::string& GroupName) {
  return getShapesGroup(GroupName)->Polygones()->AddPoly();
}

TLWShapePolygone* TOrvaneControl::AddPolygone(const TLWShapeLine* dLine, const std::string& GroupName) {
  if (dLine == nullptr) return nullptr;
  return getShapesGroup(GroupName)->Polygones()->AddPoly(dLine);
}

TLWShapePolygone* TOrvaneControl::AddPolygone(const std::vector<double>& dLatLngs, const std::string& GroupName) {
  if (dLatLngs.size() % 2 != 0) throw EIncompleteData();
  if (dLatLngs.empty()) return AddPolygone(GroupName);
  return getShapesGroup(GroupName)->Polygones()->AddPoly(dLatLngs);
}

TLWShapePolygone* TOrvaneControl::AddPolygone(const TLatLng& SouthWest, const TLatLng& NorthEast,
                                              const std::string& GroupName) {
  return AddPolygone(std::vector<double>{SouthWest.Lat, SouthWest.Lng, NorthEast.Lat, SouthWest.Lng, NorthEast.Lat,
                                         NorthEast.Lng, SouthWest.Lat, NorthEast.Lng},
                     GroupName);
}

TLWShapeLine* TOrvaneControl::AddRoute(const TLWRoutePathSource* routePath, const std::string& GroupName) {
  if (routePath == nullptr || routePath->count() == 0) return nullptr;
  TLWRoutePoint first, last;
  routePath->getPoint(0, first);
  routePath->getPoint(routePath->count() - 1, last);
  if (last.Distance <= 0) return nullptr;
  setCenter(first.Latitude, first.Longitude);
  TLWShapeLine* line = nullptr;
  {
    // No paint sees half a route; both locks go whatever happens.
    const auto locked = LockScope(*this);
    LockDraw();
    const TScopeExit drawing([this] { UnLockDraw(); });
    line = FShapesGroup->AddRoute(routePath, GroupName);
  }
  Notify(kMsgAddRoute, line);
  ++FDoRepaint;
  return line;
}

void TOrvaneControl::Remove(TLWShape* shape) {
  if (shape != nullptr) shape->Remove();
}

bool TOrvaneControl::isVisible(double Lat, double Lng) const {
  const TLWWorldInfo& w = *FWorldInfo;
  return Lat >= w.FSouthWestLatitude && Lat <= w.FNorthEastLatitude && Lng >= w.FSouthWestLongitude &&
         Lng <= w.FNorthEastLongitude;
}

void TOrvaneControl::BeginUpdate() {
  if (FShapesGroup != nullptr) FShapesGroup->BeginUpdate();
}

void TOrvaneControl::EndUpdate() {
  if (FShapesGroup == nullptr) return;
  for (TLWShapes* g : FShapesGroup->GroupList())
    if (g != nullptr) g->UpdateBounds();
  FShapesGroup->EndUpdate();
  FShapesGroup->FForceBounds = true;
  FWorldInfo->FChangeBounds = true;
  ++FDoRepaint;
}

std::string TOrvaneControl::getLocale() { return FShapesGroup != nullptr ? FShapesGroup->getLocale() : ""; }

void TOrvaneControl::setLocale(const std::string& Value) {
  if (FShapesGroup != nullptr) {
    FShapesGroup->setLocale(Value);
    FShapesGroup->OpenWeather().setLang(Value);
  }
  if (auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise())) front->setLocale(Value);
  if (FMapServer == nullptr) return;
  FMapServer->setLocale(Remplace_Str(Value, "_", "-"));
  const std::string serverLocale = FMapServer->Locale();
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->setLocale(serverLocale);
}

TLWShapeLine* TOrvaneControl::getEditShadowLine() {
  return FShapesGroup != nullptr ? FShapesGroup->EditShadowLine() : nullptr;
}

TLWShapePOI* TOrvaneControl::AddCircle(double Lat, double Lng, const std::string& GroupName) {
  TLWShapePOI* circle = AddPOI(Lat, Lng, GroupName);
  circle->setFillOpacity(0);
  circle->setBorderSize(3);
  return circle;
}

TLWShapeLine* TOrvaneControl::AddEncodedLine(const std::string& EncodedLine, uint8_t precision,
                                             const std::string& GroupName) {
  TLWShapeLine* line = AddLine(GroupName);
  line->setEncodePrecision(precision);
  line->DecodeGeometry(EncodedLine);
  return line;
}

TLWShapePolygone* TOrvaneControl::AddEncodedPolygone(const std::string& EncodedLine, uint8_t precision,
                                                     const std::string& GroupName) {
  TLWShapePolygone* poly = AddPolygone(GroupName);
  poly->setEncodePrecision(precision);
  poly->DecodeGeometry(EncodedLine);
  return poly;
}

// ---- Description window ----------------------------------------------------------------------

TLWShapeInfoWindow* TOrvaneControl::getInfoWindowDescription() {
  if (FShapesGroup == nullptr) return nullptr;
  TLWShapeInfoWindowList& windows = *FShapesGroup->GetPrivateServiceGroup()->InfoWindows();
  if (TLWShapeInfoWindow* existing = windows.getInfoWindow(0)) return existing;
  TLWShapeInfoWindow* window = windows.AddInfoWindow(-77, -77, "");
  window->setYAnchor(0);
  window->setFontSize(10);
  return window;
}

void TOrvaneControl::ShowInfoWindow(double Lat, double Lng, const std::string& Content) {
  if (Content.empty()) return;
  TLWShapeInfoWindow* window = getInfoWindowDescription();
  if (window == nullptr) return;
  window->SetPosition(Lat, Lng);
  int32_t top = 0;
  for (TLWShapes* g : FShapesGroup->GroupList())
    if (g != nullptr && g != FShapesGroup->GetPrivateServiceGroup()) top = std::max(top, g->ZIndex());
  FShapesGroup->GetPrivateServiceGroup()->setZIndex(std::max(top, FShapesGroup->GetPrivateServiceGroup()->ZIndex()));
  window->setContent(Content);
  FDescriptionShape = nullptr;
  window->setVisible(true);
  window->ShowAll();
  ++FDoRepaint;
}

void TOrvaneControl::ShowInfoWindowDescription(double Lat, double Lng, TLWShape* shape) {
  if (shape == nullptr || shape->Description().empty()) return;
  TLWShapeInfoWindow* window = getInfoWindowDescription();
  if (window == nullptr) return;
  if (window->YAnchor() == 0) {
    if (auto* poi = dynamic_cast<TLWShapePOI*>(shape))
      window->setYAnchor(-poi->PixelHeight());
    else if (auto* marker = dynamic_cast<TLWShapeMarker*>(shape))
      window->setYAnchor(-marker->Height());
    else if (auto* line = dynamic_cast<TLWShapeLine*>(shape))
      window->setYAnchor(-line->Weight());
  }
  ShowInfoWindow(Lat, Lng, shape->Description());
  FDescriptionShape = shape;
}

void TOrvaneControl::ShowInfoWindowDescription(TLWShape* shape) {
  if (shape != nullptr) ShowInfoWindowDescription(shape->Latitude(), shape->Longitude(), shape);
}

void TOrvaneControl::ShowInfoWindowDescription(double Lat, double Lng, TLWShape* shape, bool /*UpdateItem*/) {
  ShowInfoWindowDescription(Lat, Lng, shape);
}

void TOrvaneControl::ShowInfoWindowDescription(TLWShape* shape, bool /*UpdateItem*/) {
  ShowInfoWindowDescription(shape);
}

// ---- Shape API, further forms ------------------------------------------------------------------

TLWShape* TOrvaneControl::Add(TNativeShape shape, double Lat, double Lng, const std::string& GroupName) {
  switch (shape) {
    case nsPoi: return AddPOI(Lat, Lng, GroupName);
    case nsMarker: return AddMarker(Lat, Lng, GroupName);
    case nsLine: return AddLine(Lat, Lng, GroupName);
    case nsPolygon: return AddPolygone(Lat, Lng, GroupName);
    case nsInfoWindow: return AddInfoWindow(Lat, Lng, GroupName);
  }
  return nullptr;
}

TLWShapePOI* TOrvaneControl::AddPoint(double Lat, double Lng, const std::string& GroupName) {
  return getShapesGroup(GroupName)->AddPoint(Lat, Lng, 0xFFCD5C5C, 10, 2);
}

TLWShapePOI* TOrvaneControl::AddPoint(const TLatLng& LatLng, const std::string& GroupName) {
  return AddPoint(LatLng.Lat, LatLng.Lng, GroupName);
}

TLWShapeMarker* TOrvaneControl::AddMarker(const TLatLng& LatLng, const std::string& GroupName) {
  return AddMarker(LatLng.Lat, LatLng.Lng, GroupName);
}

TLWShapePOI* TOrvaneControl::AddCircle(double SWLat, double SWLng, double NELat, double NELng,
                                       const std::string& GroupName) {
  TLWShapePOI* circle = AddPOI(SWLat, SWLng, NELat, NELng, GroupName);
  circle->setFillOpacity(0);
  circle->setBorderSize(3);
  return circle;
}

TLWShapePolygone* TOrvaneControl::AddPolygone(const TlwOLC_CODEAREA& olcArea, const std::string& GroupName) {
  TLWShapePolygone* poly = AddPolygone(olcArea.latitudeHi, olcArea.longitudeHi, GroupName);
  const auto updating = UpdateScope(*poly);
  poly->Clear();
  poly->Add(olcArea.latitudeHi, olcArea.longitudeHi);
  poly->Add(olcArea.latitudeHi, olcArea.longitudeLo);
  poly->Add(olcArea.latitudeLo, olcArea.longitudeLo);
  poly->Add(olcArea.latitudeLo, olcArea.longitudeHi);
  poly->Add(olcArea.latitudeHi, olcArea.longitudeHi);
  return poly;
}

TLWShapeLine* TOrvaneControl::AddGeodesicLine(double SLat, double SLng, double ELat, double ELng,
                                              const std::string& GroupName, int32_t maxSegmentLength) {
  TLWShapeLine* line = AddLine(SLat, SLng, GroupName);
  line->Clear();
  line->setMaxPointForUseDouglasPeucker(100000);
  GeodesicArc(SLat, SLng, ELat, ELng, maxSegmentLength, line);
  return line;
}

std::vector<TLWShapes*> TOrvaneControl::getShapesGroups() {
  std::vector<TLWShapes*> groups;
  if (FShapesGroup == nullptr) return groups;
  FShapesGroup->LockList();
  const TScopeExit unlocked([this] { FShapesGroup->UnlockList(); });
  for (TLWShapes* g : FShapesGroup->GroupList()) groups.push_back(g);
  return groups;
}

TLWSelectedShapesList* TOrvaneControl::getSelected() {
  return FShapesGroup != nullptr ? FShapesGroup->SelectedShapes() : nullptr;
}

TLWCartoStyles* TOrvaneControl::getCartoStyles() { return FShapesGroup != nullptr ? FShapesGroup->Styles() : nullptr; }

TLWShape* TOrvaneControl::getEditShape() { return FShapesGroup != nullptr ? FShapesGroup->EditShape() : nullptr; }

TLWShape* TOrvaneControl::getDragShape() { return FShapesGroup != nullptr ? FShapesGroup->ShapeDrag() : nullptr; }

void TOrvaneControl::setDragShape(TLWShape* shape) {
  if (FShapesGroup == nullptr || (shape != nullptr && !shape->Draggable())) return;
  FShapesGroup->setShapeDrag(shape);
  FShapesGroup->setShapeHover(shape);
}

TLWShapeInfoWindow* TOrvaneControl::getHintInfoWindow() {
  if (FShapesGroup == nullptr || FShapesGroup->HintShapes() == nullptr) return nullptr;
  return FShapesGroup->HintShapes()->InfoWindows()->getInfoWindow(0);
}

int32_t TOrvaneControl::TopGroupZIndex() { return FShapesGroup != nullptr ? FShapesGroup->TopZindex() : 0; }

void TOrvaneControl::PreLoadGraphic(const std::string& Filename) {
  if (FShapesGroup != nullptr) FShapesGroup->PreLoadGraphic(Filename);
}

std::shared_ptr<TBitmap> TOrvaneControl::getGraphic(const std::string& Filename) {
  return FShapesGroup != nullptr ? FShapesGroup->getGraphic(Filename) : nullptr;
}

bool TOrvaneControl::IsValidGraphic(const std::string& Filename) {
  return FShapesGroup != nullptr && FShapesGroup->isValidGraphic(Filename);
}

void TOrvaneControl::RemoveGraphic(const std::string& value, bool shared) {
  if (value.empty() || FShapesGroup == nullptr) return;
  {
    const auto updating = UpdateScope(*this);
    if (shared)
      for (TLWShapes* g : getShapesGroups())
        for (int32_t i = 0; g != nullptr && i < g->Markers()->Count(); ++i)
          if (TLWShapeMarker* m = g->Markers()->getMarker(i); m != nullptr && m->filename() == value) m->setFilename("");
    FShapesGroup->RemoveGraphic(value);
  }
}

void TOrvaneControl::ClearGraphics() {
  if (FShapesGroup == nullptr) return;
  {
    const auto updating = UpdateScope(*this);
    for (TLWShapes* g : getShapesGroups())
      for (int32_t i = 0; g != nullptr && i < g->Markers()->Count(); ++i)
        if (TLWShapeMarker* m = g->Markers()->getMarker(i);
            m != nullptr && !m->filename().empty() && FShapesGroup->isValidGraphic(m->filename()))
          m->setFilename("");
    if (TThreadGraphicPool* pool = FShapesGroup->GraphicPool()) pool->ClearAndFree();
  }
}

bool TOrvaneControl::getSaveEncodedPolyline() {
  return FShapesGroup == nullptr || FShapesGroup->FMapSaveEncodedPolyline;
}

void TOrvaneControl::setSaveEncodedPolyline(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FMapSaveEncodedPolyline = Value;
}

TLWImageList* TOrvaneControl::getIcons() { return FShapesGroup != nullptr ? FShapesGroup->Icons : nullptr; }

void TOrvaneControl::setIcons(TLWImageList* Value) {
  if (FShapesGroup != nullptr) FShapesGroup->Icons = Value;
  ++FDoRepaint;
}

void TOrvaneControl::ReLoad(bool reloadGraphicThreadPool) {
  forEachServer([](TOrvaneServer& s) { s.reLoad(); });
  if (reloadGraphicThreadPool && FShapesGroup != nullptr) {
    FShapesGroup->reload();
    ++FDoRepaint;
  }
  Notify(kMsgBounds, this);
  Notify(kMsgEndMove, this);
  if (DeferredPostAllowed() && FNotify != nullptr) FNotify->NotifyMessage(kDeferredBounds, this, nullptr);
}

}  // namespace orvane
