// Map-data text at the level of files: the section reader TLWMapDataFile, and the entry points
// that turn a file name or address into map-data text (or raw text and its kind) and write a
// text back as a file.
//
// Files are written as UTF-8 with a byte-order mark and CR LF line ends; they are read as UTF-8,
// or as Windows-1252 when they are not valid UTF-8. A name that is not an existing file is only
// fetched when it is an address (isUrl); any other missing file reads as the empty text.
//
// The converters of GPX, KML and GeoJSON into map-data text belong to their own readers, which
// install themselves in TLWMapDataConverters. Until a reader is installed, a file of its format
// raises EMapDataFormatError rather than loading nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The kind of a geodata file, from its extension.
enum TlwDataType : uint8_t { dtTxt, dtGpx, dtKml, dtJson, dtWkt, dtNone };

// A file or text of a format whose reader is not available.
class EMapDataFormatError : public Exception {
public:
  using Exception::Exception;
};

// What a geodata reader says about one load (a record left out, a document cut short): every
// reader keeps at most kMaxLoadMessages lines, and one closing line then says how many more
// there were ("N more messages not listed"). A line break inside a message becomes a blank, so
// that the messages joined one a line (LoadMessagesText) read back as the same list.
constexpr size_t kMaxLoadMessages = 100;
// Adds Text to Messages under that cap (the closing line is added, then counted up).
void AddLoadMessage(std::vector<std::string>& Messages, std::string Text);
// Appends From (a list kept under that cap, its closing line included) to To under the cap: the
// messages From did not list are counted in To's closing line.
void AppendLoadMessages(std::vector<std::string>& To, std::vector<std::string> From);
// The reason of a load that left something out or could not read its input, as the loaders
// hand it on (OnLoadError, EMapDataFormatError): Head + ": " + the first message, then each
// further message on a line of its own. Head alone when there are none.
std::string LoadMessagesText(std::string_view Head, const std::vector<std::string>& Messages);

// A map-data text held as lines, with the section reader.
class TLWMapDataFile : public TStringList {
public:
  TLWMapDataFile() = default;
  // The body of the first section whose header line is Section ("[markers]" for example): the
  // first line that, trimmed of blanks, equals it (letter case counts), so that a record which
  // merely mentions a header is none. The body is the lines after the header up to the first
  // line whose trimmed text begins with "[", or to the end, as they stand (blank lines
  // included), joined with CR LF and trimmed of blanks and line breaks at both ends. Empty when
  // there is no such header.
  std::string ReadSection(std::string_view Section) const;
};

// The sections of a map-data text, found in one walk over it: ReadSection answers as
// TLWMapDataFile::ReadSection does, with a view of the text (which must outlive the index), so
// that reading every section of a text of many groups walks it once and copies nothing. The
// line ends inside a body stay as the text has them (CR LF, LF or CR).
class TLWMapTextSections {
public:
  explicit TLWMapTextSections(std::string_view Text);
  std::string_view ReadSection(std::string_view Section) const;

private:
  std::unordered_map<std::string_view, std::string_view> FBodies;  // header, trimmed: body
};

// The converters of other formats into map-data text. Text: the document; Base: the location
// against which relative references resolve (KML). Each one is empty until its reader is built.
struct TLWMapDataConverters {
  std::function<std::string(const std::string& Text)> Gpx;
  std::function<std::string(const std::string& Text, const std::string& Base)> Kml;
  std::function<std::string(const std::string& Text)> GeoJson;
};
// The converters in use (set once at start-up, before any load).
TLWMapDataConverters& MapDataConverters();

// Writes Text to FileName as UTF-8 with a byte-order mark, line by line with CR LF line ends (a
// final line end is always written). Raises EFCreateError when the file cannot be written.
void SaveMapDataToFile(const std::string& FileName, const std::string& Text);

// Map-data text of a local file or, when no such file exists and the name is an address, of the
// download (DownLoadMapDataFromUrl). By the extension (letter case ignored): ".gpx" and ".kml"
// go through their converters, ".json" and ".geojson" text through the GeoJSON converter, any
// other text is returned unchanged. Empty when the file does not exist and the name is not an
// address. Raises EMapDataFormatError for a format whose converter is not installed.
std::string LoadMapDataFromFile(const std::string& FileName);

// Map-data text of a download, dispatched by the address's extension as LoadMapDataFromFile;
// empty when the download fails, LastServiceError (core/ulwMapUtil_internet.h) then saying why.
// Downloads have the limits of a map-data request (skMapData, core/ulwHttp_service.h).
std::string DownLoadMapDataFromUrl(const std::string& Url);

// The raw text of a file or address and its kind, without conversion. BasePath is set first: for
// an address, the address up to and including the last "/" of its path; otherwise the file's
// folder with a trailing "/". Text is the file read as text when it exists, else the download
// of an address, else empty. The kind, by the extension (letter case ignored): ".wkt" dtWkt,
// ".gpx" dtGpx, ".kml" dtKml, ".geojson" and ".json" dtJson, anything else dtTxt; dtNone when
// reading failed (BasePath and the text read so far stay), with Error saying why (for a download,
// ServiceRequest's text: "no answer from map-data server at <host>: <reason>" or "map-data server
// at <host>: HTTP status <status>: <start of the page>").
TlwDataType LoadPlainMapDataFromfile(const std::string& FileName, std::string& Text,
                                     std::string& BasePath);
TlwDataType LoadPlainMapDataFromfile(const std::string& FileName, std::string& Text,
                                     std::string& BasePath, std::string& Error);

// True when Text can hold map data: a line of it is a section header ("[name]" once trimmed of
// blanks), or it reads as GeoJSON, KML, GPX or WKT. Other bytes (a picture, an empty file, text
// without a section) hold none, and the file readers refuse them rather than load nothing.
bool HoldsMapData(std::string_view Text);

// The kind of a file name by its extension, as LoadPlainMapDataFromfile gives it.
TlwDataType MapDataTypeOfName(std::string_view FileName);
// The extension of a file name or address in lower case, with its point (".gpx"); the query of
// an address does not count. Empty when there is none.
std::string MapDataExtension(std::string_view FileName);

}  // namespace orvane
ORVANE_PUBLIC_END
