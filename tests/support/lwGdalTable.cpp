/*
 * Turns reference text into values that tests can compare. A character-by-character state machine
 * splits CSV into records and then into rows keyed by the header, a date text is reshaped to ISO
 * 8601 and converted to days, and a recursive reader breaks WKT into simple parts. The three entry
 * points share no state. Within the WKT reader a single cursor is shared, and each method leaves
 * it just past what it has read.
 */
#include "support/lwGdalTable.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/ulwMapUtil_dates.h"

namespace orvane::test {

// A file that cannot be opened reads as empty text, which gives no records and so an empty table.
GdalTable ReadGdalTable(const std::string& path) {
  GdalTable t;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false, atLineStart = true, comment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (comment) {
      if (c == '\n') comment = false, atLineStart = true;
      continue;
    }
    // The flag stays false inside a quoted field, so a quoted line break followed by "#" is still
    // data.
    if (atLineStart && c == '#') {
      comment = true;
      continue;
    }
    atLineStart = false;
    if (quoted) {
      // A doubled quote inside quotes stands for one: "a""b" in the file gives a"b, and the field
      // stays open.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field), field.clear();
    } else if (c == '\n') {
      fields.push_back(field), field.clear();
      records.push_back(fields), fields.clear();
      atLineStart = true;
    } else if (c != '\r') {
      field += c;
    }
  }
  // Keeps a last record that has no line feed after it; after a final line feed both are empty and
  // nothing is added.
  if (!field.empty() || !fields.empty()) fields.push_back(field), records.push_back(fields);
  if (records.empty()) return t;
  t.columns = records[0];
  for (size_t r = 1; r < records.size(); ++r) {
    std::map<std::string, std::string> row;
    // A short record is filled up with empty values, and fields beyond the header are dropped.
    for (size_t k = 0; k < t.columns.size(); ++k) row[t.columns[k]] = k < records[r].size() ? records[r][k] : "";
    t.rows.push_back(row);
  }
  return t;
}

// "2024/01/02 03:04:05.123+01" becomes "2024-01-02T03:04:05": the cut at 19 characters ends before
// fraction and zone. The text needs at least 11 characters, as index 10 is written.
double GdalDays(const std::string& text) {
  std::string iso = text.substr(0, 19);
  iso[4] = '-';
  iso[7] = '-';
  iso[10] = 'T';
  return ISO8601StrToDateTime(iso);
}

namespace {

struct WktReader {
  // Only a reference, so the text must outlive the reader.
  const std::string& s;
  size_t p = 0;
  void blanks() {
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  }
  // Gives an empty string, without failing, when no letter follows; geometry() relies on this for
  // "POINT (1 2)", which has no modifier.
  std::string word() {
    blanks();
    const size_t b = p;
    while (p < s.size() && std::isalpha(static_cast<unsigned char>(s[p]))) ++p;
    return s.substr(b, p - b);
  }
  bool take(char c) {
    blanks();
    if (p < s.size() && s[p] == c) return ++p, true;
    return false;
  }
  void expect(char c) {
    if (!take(c)) throw std::runtime_error("WKT: '" + std::string(1, c) + "' expected at " + std::to_string(p));
  }
  WktPosition position() {
    WktPosition pos;
    double v[3] = {0, 0, 0};
    int n = 0;
    for (;;) {
      blanks();
      char* end = nullptr;
      const double x = std::strtod(s.c_str() + p, &end);
      // strtod leaves end at its start when there is no number, which ends the position at a comma
      // or bracket.
      if (end == s.c_str() + p) break;
      if (n < 3) v[n] = x;
      ++n;
      p = static_cast<size_t>(end - s.c_str());
    }
    if (n < 2) throw std::runtime_error("WKT: position expected at " + std::to_string(p));
    pos.x = v[0], pos.y = v[1], pos.z = v[2], pos.hasZ = n >= 3;
    return pos;
  }
  std::vector<WktPosition> ring() {
    std::vector<WktPosition> r;
    expect('(');
    do {
      // A multipoint's member may stand in its own brackets.
      if (take('(')) r.push_back(position()), expect(')');
      else r.push_back(position());
    } while (take(','));
    expect(')');
    return r;
  }
  std::vector<std::vector<WktPosition>> rings() {
    std::vector<std::vector<WktPosition>> r;
    expect('(');
    do r.push_back(ring());
    while (take(','));
    expect(')');
    return r;
  }
  void geometry(std::vector<WktPart>& out) {
    const std::string kind = word();
    std::string mod = word();
    // The modifier is only stepped over, since position() tells the dimension by counting numbers.
    // The next word is read so that "POINT Z EMPTY" is recognised too.
    if (mod == "Z" || mod == "M" || mod == "ZM") mod = word();
    if (mod == "EMPTY") return;
    if (kind == "POINT") {
      const auto r = ring();
      out.push_back({"POINT", {r}});
    } else if (kind == "LINESTRING") {
      out.push_back({"LINESTRING", {ring()}});
    } else if (kind == "POLYGON") {
      out.push_back({"POLYGON", rings()});
    } else if (kind == "MULTIPOINT") {
      for (const WktPosition& pos : ring()) out.push_back({"POINT", {{pos}}});
    } else if (kind == "MULTILINESTRING") {
      for (auto& r : rings()) out.push_back({"LINESTRING", {r}});
    } else if (kind == "MULTIPOLYGON") {
      expect('(');
      do out.push_back({"POLYGON", rings()});
      while (take(','));
      expect(')');
    } else if (kind == "GEOMETRYCOLLECTION") {
      expect('(');
      // Recursion into the same list flattens nested collections in text order.
      do geometry(out);
      while (take(','));
      expect(')');
    } else {
      throw std::runtime_error("WKT: unknown geometry " + kind);
    }
  }
};

}  // namespace

std::vector<WktPart> ParseWktParts(const std::string& wkt) {
  std::vector<WktPart> out;
  if (wkt.empty()) return out;
  WktReader r{wkt};
  r.geometry(out);
  return out;
}

}  // namespace orvane::test
