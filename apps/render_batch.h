// The renderer's list of pictures (--batch FILE): one picture a line, each read into the request
// of the screenshot pool that renders it, or into the reason why it cannot be rendered.
//
// A line is "lat|lng|zoom|name" (the zoom may be fractional), or one of the pool's own three
// kinds: "1|lat|lng|zoom|name", "2|NElat|NElng|SWlat|SWlng|name", "3|lat|lng|radius km|name". A
// leading 1, 2 or 3 is read as the kind when the line reads whole as that kind; otherwise the line
// is read as "lat|lng|zoom|name". The name is the rest of the line, and the picture is written
// as NAME.png: a name is one file name, not a path, and holds no character that a file name must
// not hold on the common systems (so a circle or a box line that does not read is never taken for
// a plain line whose name holds the rest). Blank lines and lines whose first character is '#'
// are skipped.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::cli {

struct TBatchPicture {
  int kind = 0;  // 0: lat|lng|zoom|name; 1, 2, 3: the pool's kinds
  double a = 0, b = 0, c = 0, d = 0;  // lat lng zoom | NElat NElng SWlat SWlng | lat lng radius
  std::string name;
  int line = 0;  // its line number in the file (from 1)
};

struct TBatchFault {
  int line = 0;
  std::string reason;
};

struct TBatch {
  std::vector<TBatchPicture> pictures;
  std::vector<TBatchFault> faults;
};

namespace batch_detail {

inline std::vector<std::string> split(const std::string& Line, size_t Fields, std::string& Rest, bool& Enough) {
  std::vector<std::string> out;
  size_t from = 0;
  Enough = true;
  for (size_t i = 0; i < Fields; ++i) {
    const size_t bar = Line.find('|', from);
    if (bar == std::string::npos) {
      Enough = false;
      return out;
    }
    out.push_back(Line.substr(from, bar - from));
    from = bar + 1;
  }
  Rest = Line.substr(from);
  return out;
}

// A field as a number within lo..hi; the reason when it is none.
inline std::optional<double> field(const std::string& What, const std::string& Text, double lo, double hi,
                                   std::string& Why) {
  std::string t = Text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  if (!t.empty() && t.front() == '+') t.erase(t.begin());
  double v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) {
    Why = What + " \"" + Text + "\" is not a number";
    return std::nullopt;
  }
  if (v < lo || v > hi) {
    char range[96];
    std::snprintf(range, sizeof range, " is out of range (%g to %g)", lo, hi);
    Why = What + " " + t + range;
    return std::nullopt;
  }
  return v;
}

// The reason a name cannot be a picture's file name, empty when it can.
inline std::string nameFault(const std::string& Name) {
  if (Name.empty()) return "the name is empty";
  if (Name == "." || Name == "..") return "the name \"" + Name + "\" is no file name";
  if (Name.find('/') != std::string::npos) return "the name \"" + Name + "\" holds a '/' (it must be a file name)";
  for (const char c : Name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "the name holds a control character";
  if (const size_t bad = Name.find_first_of("|\\:*?\"<>"); bad != std::string::npos)
    return "the name \"" + Name + "\" holds a '" + Name[bad] + "' (a file name must not)";
  return {};
}

// Reads Line as Kind (0: lat|lng|zoom|name); the reason when it does not read.
inline std::optional<TBatchPicture> readAs(int Kind, const std::string& Line, std::string& Why) {
  static const char* const kWhat[4][5] = {{"latitude", "longitude", "zoom", "", ""},
                                          {"kind", "latitude", "longitude", "zoom", ""},
                                          {"kind", "north-east latitude", "north-east longitude",
                                           "south-west latitude", "south-west longitude"},
                                          {"kind", "latitude", "longitude", "radius", ""}};
  static const char* const kForm[4] = {"lat|lng|zoom|name", "1|lat|lng|zoom|name",
                                       "2|NElat|NElng|SWlat|SWlng|name", "3|lat|lng|radius km|name"};
  const size_t fields = Kind == 0 ? 3 : Kind == 2 ? 5 : 4;
  std::string rest;
  bool enough = false;
  const std::vector<std::string> f = split(Line, fields, rest, enough);
  if (!enough) {
    Why = std::string("not of the form ") + kForm[Kind];
    return std::nullopt;
  }
  TBatchPicture p;
  p.kind = Kind;
  const size_t first = Kind == 0 ? 0 : 1;
  double* out[4] = {&p.a, &p.b, &p.c, &p.d};
  for (size_t i = first; i < fields; ++i) {
    double lo = -180, hi = 180;
    const std::string what = kWhat[Kind][i];
    if (what.find("latitude") != std::string::npos) lo = -90, hi = 90;
    if (what == "zoom") lo = 0, hi = 23;
    if (what == "radius") lo = 0, hi = 20037.5;
    const std::optional<double> v = field(what, f[i], lo, hi, Why);
    if (!v) return std::nullopt;
    *out[i - first] = *v;
  }
  if (Kind == 1 && p.c != std::floor(p.c)) {
    Why = "zoom " + f[3] + " is not a whole number (a line of kind 1 takes whole zooms)";
    return std::nullopt;
  }
  if (Kind == 2 && (p.a <= p.c)) {
    Why = "the north-east latitude is not north of the south-west one";
    return std::nullopt;
  }
  if (Kind == 3 && p.c <= 0) {
    Why = "the radius must be more than 0 km";
    return std::nullopt;
  }
  p.name = rest;
  if (std::string bad = nameFault(p.name); !bad.empty()) {
    Why = bad;
    return std::nullopt;
  }
  return p;
}

}  // namespace batch_detail

// Reads the lines of a --batch file; a line that cannot be rendered becomes a fault with its
// number and reason, the others pictures. A name used twice is a fault on its later line (the
// second picture would overwrite the first).
inline TBatch readBatch(std::istream& In) {
  TBatch out;
  std::map<std::string, int> seen;
  std::string line;
  int number = 0;
  while (std::getline(In, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    std::string why;
    std::optional<TBatchPicture> p;
    const char lead = line[0];
    if ((lead == '1' || lead == '2' || lead == '3') && line.size() > 1 && line[1] == '|') {
      std::string kindWhy;
      p = batch_detail::readAs(lead - '0', line, kindWhy);
      if (!p) {
        p = batch_detail::readAs(0, line, why);
        // Neither reads: the reason of the kind the line begins with is the likelier one.
        if (!p) why = kindWhy;
      }
    } else {
      p = batch_detail::readAs(0, line, why);
    }
    if (p) {
      p->line = number;
      const auto [at, fresh] = seen.emplace(p->name, number);
      if (!fresh) {
        out.faults.push_back({number, "the name \"" + p->name + "\" is already used by line " + std::to_string(at->second)});
        continue;
      }
      out.pictures.push_back(*p);
    } else {
      out.faults.push_back({number, why});
    }
  }
  return out;
}

}  // namespace orvane::cli
