// Map-data text at the level of files: the section reader and the file and address entry points.
#include "formats/ulwMapFile_data.h"
#include "core/ulwMapUtil_blanks.h"
#include "formats/ulwMapFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"

namespace orvane {

namespace {

bool isExistingFile(const std::string& FileName) {
  std::error_code ec;
  return !FileName.empty() && std::filesystem::is_regular_file(std::filesystem::path(FileName), ec);
}

// The file's bytes as UTF-8 text (Windows-1252 when they are not valid UTF-8).
std::string readTextFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary | std::ios::ate);
  if (!in) throw EFOpenError(std::string("Cannot open file \"").append(FileName).append("\""));
  // Read at once into a string of the file's size; a file that grows meanwhile is read on to
  // its end.
  const std::streamoff size = in.tellg();
  std::string bytes;
  if (size > 0) {
    in.seekg(0);
    ReserveText(bytes, static_cast<size_t>(size));
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  if (in.good() || size <= 0) {
    in.clear();
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) throw EReadError(std::string("Cannot read file \"").append(FileName).append("\""));
  // Valid UTF-8 is kept as read (its byte-order mark taken off in place), without a copy.
  const bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (IsValidUtf8(std::string_view(bytes).substr(bom ? 3 : 0))) {
    if (bom) bytes.erase(0, 3);
    return bytes;
  }
  return BytesToUtf8Text(bytes);
}

// The body of a GET of Url as text, with the limits of a map-data request; "" with Error saying
// why when no 2xx answer came (also recorded as the thread's LastServiceError).
std::string download(const std::string& Url, std::string& Error) {
  const TServiceAnswer got = ServiceRequest(skMapData, "map-data server", Url);
  Error = got.Error;
  SetLastServiceError(got.Error);
  return got.Ok() ? got.Text() : std::string();
}

std::string missingConverter(std::string_view Format) {
  return std::string(Format).append(" format not available yet");
}

// Converts text of the kind given by the extension into map-data text.
std::string convertByExtension(const std::string& Ext, const std::string& Text, const std::string& Base) {
  TLWMapDataConverters& converters = MapDataConverters();
  if (Ext == ".gpx") {
    if (!converters.Gpx) throw EMapDataFormatError(missingConverter("GPX"));
    return converters.Gpx(Text);
  }
  if (Ext == ".kml") {
    if (!converters.Kml) throw EMapDataFormatError(missingConverter("KML"));
    return converters.Kml(Text, Base);
  }
  if (Ext == ".json" || Ext == ".geojson") {
    if (!converters.GeoJson) throw EMapDataFormatError(missingConverter("GeoJSON"));
    return converters.GeoJson(Text);
  }
  return Text;
}

// The location relative references of a downloaded document resolve against: the address up to
// and including the last "/" of its path (the query left out).
std::string urlBase(const std::string& Url) {
  const std::string noQuery = Url.substr(0, Url.find_first_of("?#"));
  const size_t scheme = noQuery.find("://");
  const size_t pathStart = noQuery.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (pathStart == std::string::npos) return noQuery + "/";
  return noQuery.substr(0, noQuery.rfind('/') + 1);
}

std::string folderOf(const std::string& FileName) {
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  // Built by appending only (assigning a literal to the string here made GCC 12 warn of
  // overlapping copies in optimised builds).
  std::string s;
  s.append(folder.empty() ? std::string_view(".") : std::string_view(folder.native()));
  if (s.back() != '/') s.push_back('/');
  return s;
}

}  // namespace

std::string TLWMapDataFile::ReadSection(std::string_view Section) const {
  const int count = Count();
  int line = 0;
  const std::string_view header = TrimLineBlanks(Section);
  while (line < count && TrimLineBlanks(Get(line)) != header) ++line;
  if (line >= count) return {};
  std::string body;
  for (++line; line < count; ++line) {
    const std::string& text = Get(line);
    const std::string_view t = TrimLineBlanks(text);
    if (!t.empty() && t.front() == '[') break;
    body.append(text).append("\r\n");
  }
  return std::string(TrimLineBlanks(body));
}

TLWMapTextSections::TLWMapTextSections(std::string_view Text) {
  std::string_view header;  // of the section being walked; empty before the first
  size_t body = 0;
  const auto close = [&](size_t End) {
    if (!header.empty()) FBodies.emplace(header, TrimLineBlanks(Text.substr(body, End - body)));
  };
  TLWHeaderLines headers(Text);
  size_t start = 0;
  for (std::string_view line; headers.Next(line, start);) {
    // The first section of a header counts; emplace keeps it.
    close(start);
    header = TrimLineBlanks(line);
    body = headers.Position();
  }
  close(Text.size());
}

std::string_view TLWMapTextSections::ReadSection(std::string_view Section) const {
  const auto it = FBodies.find(TrimLineBlanks(Section));
  return it != FBodies.end() ? it->second : std::string_view();
}

bool HoldsMapData(std::string_view Text) {
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view t = TrimLineBlanks(Text.substr(start, end - start));
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') return true;
    start = end + 1;
  }
  return FindGeoDataFormat(Text) != gdfText;
}

namespace {
constexpr std::string_view kMoreMessages = " more messages not listed";

// The count of a closing line.
uint64_t moreCount(const std::string& Line) {
  uint64_t count = 0;
  std::from_chars(Line.data(), Line.data() + Line.size(), count);
  return count;
}
}  // namespace

void AddLoadMessage(std::vector<std::string>& Messages, std::string Text) {
  constexpr std::string_view kMore = kMoreMessages;
  if (Messages.size() < kMaxLoadMessages) {
    for (char& c : Text)
      if (c == '\r' || c == '\n') c = ' ';
    Messages.push_back(std::move(Text));
    return;
  }
  if (Messages.size() == kMaxLoadMessages) {
    Messages.push_back(std::string("1").append(kMore));
    return;
  }
  // The closing line counts one more.
  std::string& last = Messages.back();
  last = std::to_string(moreCount(last) + 1).append(kMore);
}

void AppendLoadMessages(std::vector<std::string>& To, std::vector<std::string> From) {
  uint64_t more = 0;
  if (From.size() > kMaxLoadMessages) {
    more = moreCount(From.back());
    From.pop_back();
  }
  for (std::string& m : From) AddLoadMessage(To, std::move(m));
  if (more == 0) return;
  if (To.size() > kMaxLoadMessages) more += moreCount(To.back());
  else To.emplace_back();
  To.back() = std::to_string(more).append(kMoreMessages);
}

std::string LoadMessagesText(std::string_view Head, const std::vector<std::string>& Messages) {
  std::string text(Head);
  for (size_t i = 0; i < Messages.size(); ++i) text.append(i == 0 ? ": " : "\n").append(Messages[i]);
  return text;
}

TLWMapDataConverters& MapDataConverters() {
  static TLWMapDataConverters converters;
  return converters;
}

std::string MapDataExtension(std::string_view FileName) {
  std::string_view name = FileName;
  if (isUrl(std::string(FileName))) name = name.substr(0, name.find_first_of("?#"));
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLowerCase(name.substr(dot));
}

TlwDataType MapDataTypeOfName(std::string_view FileName) {
  const std::string ext = MapDataExtension(FileName);
  if (ext == ".wkt") return dtWkt;
  if (ext == ".gpx") return dtGpx;
  if (ext == ".kml") return dtKml;
  if (ext == ".geojson" || ext == ".json") return dtJson;
  return dtTxt;
}

void SaveMapDataToFile(const std::string& FileName, const std::string& Text) {
  std::string out("\xEF\xBB\xBF");
  out.reserve(Text.size() + Text.size() / 16 + 8);
  // Every line break of the text (CR LF, LF or CR) becomes CR LF; the last line ends with one.
  size_t start = 0;
  while (start < Text.size()) {
    const size_t brk = Text.find_first_of("\r\n", start);
    if (brk == std::string::npos) {
      out.append(Text, start, std::string::npos).append("\r\n");
      break;
    }
    out.append(Text, start, brk - start).append("\r\n");
    start = brk + ((Text[brk] == '\r' && brk + 1 < Text.size() && Text[brk + 1] == '\n') ? 2 : 1);
  }
  if (Text.empty()) out.append("\r\n");
  std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
  if (!file) throw EFCreateError(std::string("Cannot create file \"").append(FileName).append("\""));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw EFCreateError(std::string("Cannot write file \"").append(FileName).append("\""));
}

std::string DownLoadMapDataFromUrl(const std::string& Url) {
  std::string error;
  const std::string text = download(Url, error);
  if (text.empty()) return {};
  return convertByExtension(MapDataExtension(Url), text, urlBase(Url));
}

std::string LoadMapDataFromFile(const std::string& FileName) {
  if (!isExistingFile(FileName)) {
    if (!isUrl(FileName)) return {};
    return DownLoadMapDataFromUrl(FileName);
  }
  return convertByExtension(MapDataExtension(FileName), readTextFile(FileName), folderOf(FileName));
}

TlwDataType LoadPlainMapDataFromfile(const std::string& FileName, std::string& Text, std::string& BasePath,
                                     std::string& Error) {
  Text.clear();
  Error.clear();
  try {
    const bool url = isUrl(FileName);
    BasePath = url ? urlBase(FileName) : folderOf(FileName);
    if (isExistingFile(FileName)) {
      Text = readTextFile(FileName);
    } else if (url) {
      Text = download(FileName, Error);
      if (!Error.empty()) return dtNone;
    } else {
      Error = std::string("File not found: ").append(FileName);
      return dtNone;
    }
    return MapDataTypeOfName(FileName);
  } catch (const std::exception& e) {
    Error = e.what();
    return dtNone;
  }
}

TlwDataType LoadPlainMapDataFromfile(const std::string& FileName, std::string& Text, std::string& BasePath) {
  std::string error;
  return LoadPlainMapDataFromfile(FileName, Text, BasePath, error);
}

}  // namespace orvane
