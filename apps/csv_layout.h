// The layout of a CSV file for the programs: its separator and the columns that hold its positions,
// found from the header as the common geodata readers find them, or named by the user.
//
// - The header is the file's first record as the group's CSV reader reads it (a UTF-8 byte-order
//   mark skipped, CR LF, LF or CR line ends, quoted names that may hold separators and line
//   breaks). The separator is the one of comma, semicolon and tab that splits it into the most
//   fields (comma on a tie), unless the user names one.
// - Columns are found by their trimmed name in any letter case, whole names only: latitude among
//   "latitude", "lat", "decimalLatitude" (Darwin Core: GBIF, iNaturalist), "latitude_deg"
//   (OurAirports), "y"; longitude among "longitude", "lon", "lng", "long", "decimalLongitude",
//   "longitude_deg", "x" (the earlier
//   names of each list win over the later ones, so that "lat" beats a projected "y"); a WKT column
//   among "wkt", "geometry", "the_geom", "geom".
// - A WKT column is taken when it holds WKT (its first non-blank value among the first records
//   starts with a WKT geometry keyword), or when there is nothing else; otherwise the coordinate
//   columns are. Naming a coordinate column (--csv-lat, --csv-lng) chooses the coordinates.
// - The names handed to the reader are the header's own, byte for byte: the reader finds columns
//   by exact comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "apps/options.h"
#include "core/ulwMapUtil_readers.h"
#include "platform/lwStreams.h"
#include "shapes/ulwNativeShape_csv.h"

namespace orvane::cli {

// What the user said about a CSV file (empty names and a zero separator: found from the file).
struct TCsvOverrides {
  std::string latitude;    // --csv-lat
  std::string longitude;   // --csv-lng
  char32_t separator = 0;  // --csv-sep
};

// The layout found: the separator, the header's fields as read, and the names (as the header
// writes them) of either both coordinate columns or the WKT column.
struct TCsvLayout {
  char32_t separator = U',';
  std::vector<std::string> header;
  std::string latitude, longitude, wkt;
};

// The value of --csv-sep: one character, or "tab", "comma" or "semicolon" (any letter case). A
// double quote or a line break cannot separate fields.
inline char32_t csvSeparator(const std::string& option, const std::string& text) {
  const std::string word = lower(text);
  if (word == "tab") return U'\t';
  if (word == "comma") return U',';
  if (word == "semicolon") return U';';
  const auto fault = [&] {
    return TUsageError(option + ": \"" + text + "\" is not one character, \"tab\", \"comma\" or \"semicolon\"");
  };
  // One UTF-8 character.
  if (text.empty()) throw fault();
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || text.size() != length) throw fault();
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next >> 6) != 0x2) throw fault();
    c = (c << 6) | (next & 0x3Fu);
  }
  if (c == U'"' || c == U'\r' || c == U'\n') throw TUsageError(option + ": a " + (c == U'"' ? "double quote" : "line break") + " cannot separate fields");
  return c;
}

namespace csv_detail {

// Records read for a look at the values of a WKT column.
constexpr size_t kSampleRecords = 16;
// Column names listed in a message at most.
constexpr size_t kListedNames = 50;

inline std::string trimmedLower(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return lower(std::string(s));
}

// The first Count records of the stream (the header first) with that separator.
inline std::vector<std::vector<std::string>> records(TStream& Stream, char32_t Separator, size_t Count) {
  std::vector<std::vector<std::string>> result;
  TlwCSVReader reader;
  reader.setDelimiter(Separator);
  if (!reader.OpenStream(&Stream)) return result;
  std::vector<std::string> fields;
  while (result.size() < Count && reader.ReadFields(fields) > 0) result.push_back(fields);
  reader.CloseFile();
  return result;
}

// The column of the first of Names (in their order) that a header field other than column Except
// carries, trimmed and in any letter case; -1 when none does.
inline int column(const std::vector<std::string>& Header, std::initializer_list<std::string_view> Names, int Except) {
  for (const std::string_view name : Names)
    for (size_t i = 0; i < Header.size(); ++i)
      if (static_cast<int>(i) != Except && trimmedLower(Header[i]) == name) return static_cast<int>(i);
  return -1;
}

// The column the user named: the field written exactly so, else the first one equal to it trimmed
// and in any letter case; -1 when none is.
inline int namedColumn(const std::vector<std::string>& Header, const std::string& Name) {
  for (size_t i = 0; i < Header.size(); ++i)
    if (Header[i] == Name) return static_cast<int>(i);
  const std::string wanted = trimmedLower(Name);
  for (size_t i = 0; i < Header.size(); ++i)
    if (trimmedLower(Header[i]) == wanted) return static_cast<int>(i);
  return -1;
}

// The header's names for a message: each in double quotes, with control characters, quotes and
// backslashes escaped so that the message stays one line.
inline std::string listed(const std::vector<std::string>& Header) {
  std::string text;
  const size_t shown = Header.size() <= kListedNames ? Header.size() : kListedNames;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (const char ch : Header[i]) {
      const auto c = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        text += '\\';
        text += ch;
      } else if (ch == '\n') {
        text += "\\n";
      } else if (ch == '\r') {
        text += "\\r";
      } else if (ch == '\t') {
        text += "\\t";
      } else if (c < 0x20 || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
        text += escaped;
      } else {
        text += ch;
      }
    }
    text += '"';
  }
  if (shown < Header.size()) text += " and " + std::to_string(Header.size() - shown) + " more";
  return text;
}

// Whether a value starts with a WKT geometry keyword (letter case ignored), possibly followed by
// Z, M or ZM.
inline bool looksLikeWkt(std::string_view Value) {
  while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= ' ') Value.remove_prefix(1);
  size_t n = 0;
  while (n < Value.size() && ((Value[n] >= 'A' && Value[n] <= 'Z') || (Value[n] >= 'a' && Value[n] <= 'z'))) ++n;
  std::string word = lower(std::string(Value.substr(0, n)));
  static constexpr std::array<std::string_view, 7> kKeywords = {
      "point", "linestring", "polygon", "multipoint", "multilinestring", "multipolygon", "geometrycollection"};
  for (const std::string_view keyword : kKeywords)
    if (word == keyword || (word.starts_with(keyword) &&
                            (word.substr(keyword.size()) == "z" || word.substr(keyword.size()) == "m" ||
                             word.substr(keyword.size()) == "zm")))
      return true;
  return false;
}

}  // namespace csv_detail

// The layout of the CSV text of Stream (read from its start; only its first records are read):
// '' with Layout filled, or why none can be found, a short text for the user.
inline std::string findCsvLayout(TStream& Stream, const TCsvOverrides& Overrides, TCsvLayout& Layout) {
  using namespace csv_detail;
  // The separator: the user's, else the one that splits the header into the most fields.
  char32_t separator = Overrides.separator;
  if (separator == 0) {
    size_t most = 0;
    for (const char32_t candidate : {U',', U';', U'\t'}) {
      const auto head = records(Stream, candidate, 1);
      if (!head.empty() && head.front().size() > most) {
        most = head.front().size();
        separator = candidate;
      }
    }
    if (separator == 0) separator = U',';
  }
  const std::vector<std::vector<std::string>> head = records(Stream, separator, 1 + kSampleRecords);
  if (head.empty()) return "no header line";
  const std::vector<std::string>& header = head.front();

  // The columns the user named.
  int lat = -1, lng = -1;
  if (!Overrides.latitude.empty() && (lat = namedColumn(header, Overrides.latitude)) < 0)
    return "--csv-lat: no column \"" + Overrides.latitude + "\" among " + listed(header);
  if (!Overrides.longitude.empty() && (lng = namedColumn(header, Overrides.longitude)) < 0)
    return "--csv-lng: no column \"" + Overrides.longitude + "\" among " + listed(header);
  // The others by their names (not the column the user gave for the other coordinate); a WKT
  // column only when no coordinate column was named.
  const bool named = lat >= 0 || lng >= 0;
  if (lat < 0) lat = column(header, {"latitude", "lat", "decimallatitude", "latitude_deg", "y"}, lng);
  if (lng < 0) lng = column(header, {"longitude", "lon", "lng", "long", "decimallongitude", "longitude_deg", "x"}, lat);
  const int wkt = named ? -1 : column(header, {"wkt", "geometry", "the_geom", "geom"}, -1);

  bool useWkt = wkt >= 0 && (lat < 0 || lng < 0);
  if (wkt >= 0 && !useWkt) {
    // Both are there: the WKT column when its values are WKT.
    for (size_t r = 1; r < head.size(); ++r) {
      if (static_cast<size_t>(wkt) >= head[r].size()) continue;
      const std::string& value = head[r][static_cast<size_t>(wkt)];
      if (value.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      useWkt = looksLikeWkt(value);
      break;
    }
  }

  Layout = TCsvLayout{};
  Layout.separator = separator;
  Layout.header = header;
  if (useWkt) {
    Layout.wkt = header[static_cast<size_t>(wkt)];
    return {};
  }
  // Both coordinates in one column when the user named the same column twice.
  if (lat >= 0 && lng >= 0) {
    Layout.latitude = header[static_cast<size_t>(lat)];
    Layout.longitude = header[static_cast<size_t>(lng)];
    return {};
  }
  if (lat >= 0) return "no longitude column among " + listed(header) + " (--csv-lng names it)";
  if (lng >= 0) return "no latitude column among " + listed(header) + " (--csv-lat names it)";
  return "no latitude and longitude columns among " + listed(header) + " (--csv-lat and --csv-lng name them)";
}

// The same for a file.
inline std::string findCsvLayout(const std::string& FileName, const TCsvOverrides& Overrides, TCsvLayout& Layout) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return "the file cannot be read";
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    return "the file cannot be read";
  }
  return findCsvLayout(*stream, Overrides, Layout);
}

// Sets the reader up for the file before it is loaded: its separator and the columns of its
// positions. '' when it is set up, otherwise why not (the reader is then left as it was).
inline std::string applyCsvLayout(TlwCSV& Csv, const std::string& FileName, const TCsvOverrides& Overrides) {
  TCsvLayout layout;
  std::string fault = findCsvLayout(FileName, Overrides, layout);
  if (!fault.empty()) return fault;
  Csv.setDelimiter(layout.separator);
  Csv.setFieldNameLatitude(layout.latitude);
  Csv.setFieldNameLongitude(layout.longitude);
  Csv.setFieldNameWKT(layout.wkt);
  // Without a WKT name the reader keeps the WKT column of its previous load.
  Csv.setidxWKT(-1);
  return {};
}

}  // namespace orvane::cli
