// A reference table in CSV: lines starting with "#" are comments, the first other line names the
// columns. Fields hold no commas.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/lwTestSupport.h"

namespace orvane::test {

// Reads a small CSV reference table as strings and converts a cell when a test asks for it.
// LoadCsv maps each header name to its field index, text() finds a cell through that map, and the
// numeric readers parse what text() returns. An unknown column or row throws std::out_of_range,
// while a cell that does not parse fails an expectation and lets the test go on.
struct CsvTable {
  std::map<std::string, size_t> column;
  std::vector<std::vector<std::string>> rows;

  size_t size() const { return rows.size(); }
  const std::string& text(size_t row, const std::string& name) const {
    return rows.at(row).at(column.at(name));
  }
  double num(size_t row, const std::string& name) const {
    const std::string& s = text(row, name);
    double v = std::numeric_limits<double>::quiet_NaN();
    // The end check makes the whole cell count: "1.5x" or "12 " is reported although from_chars
    // reads a number from it. If nothing parses, v stays NaN and equals no reference value.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << "not a number: " << s;
    return v;
  }
  int64_t integer(size_t row, const std::string& name) const {
    const std::string& s = text(row, name);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << "not an integer: " << s;
    return v;
  }
  uint64_t unsignedInteger(size_t row, const std::string& name) const {
    const std::string& s = text(row, name);
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << "not an integer: " << s;
    return v;
  }
};

inline CsvTable LoadCsv(const std::string& relative) {
  CsvTable t;
  std::ifstream in(DataFile(relative));
  EXPECT_TRUE(in.good()) << "missing table " << relative;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
    // getline yields no field after a final comma, so "a,b," gives two; the empty third is added
    // here.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    if (header) {
      for (size_t i = 0; i < fields.size(); ++i) t.column[fields[i]] = i;
      header = false;
    } else {
      EXPECT_EQ(fields.size(), t.column.size()) << line;
      // A row of another width is reported and then left out, so text() does not index past it.
      if (fields.size() == t.column.size()) t.rows.push_back(fields);
    }
  }
  EXPECT_FALSE(t.rows.empty()) << relative;
  return t;
}

}  // namespace orvane::test
