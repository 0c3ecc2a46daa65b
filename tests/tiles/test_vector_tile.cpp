/*
 * Checks the reading of vector tiles, the decoding of their geometry, the property lookups and the
 * screen transforms with GoogleTest. Input comes either from fixture directories, whose JSON is
 * read by the small parser defined here, or from tiles built in memory: through the library's own
 * writer for well-formed ones, and byte by byte or with protozero where the wire form itself
 * matters. Encoded bytes usually pass through Decode into a tile on the heap, whose parts are then
 * copied out by PartsOf and compared with literals. The tests share no mutable state, so they can
 * run alone or in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <protozero/pbf_writer.hpp>

#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"
#include "tiles/vector_tile.h"

namespace orvane {
// GoogleTest finds this through the namespace of TPoint, so it has to be in orvane rather than in
// the unnamed namespace below. With it a failed comparison of parts shows coordinates instead of
// raw bytes.
static void PrintTo(const TPoint& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ")"; }
}  // namespace orvane

using namespace orvane;

namespace {

using Parts = std::vector<std::vector<TPoint>>;

// Copies the points into vectors of its own, so the result can be compared with brace literals and
// does not change when the feature is transformed again later.
Parts PartsOf(const TDecodedParts& parts) {
  Parts out;
  for (TArrayPoint part : parts) out.emplace_back(part.begin(), part.end());
  return out;
}

// Zigzag encoding, which maps small negative numbers to small unsigned ones: 3 gives 6, and -3
// gives 0xFFFFFFFA ^ 0xFFFFFFFF = 5. The cast comes before the left shift so that large values
// wrap as unsigned; the right shift works on the signed value and yields 0 or all ones.
uint32_t zz(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty string and no error, so a caller that needs the content must
// check for that.
std::string ReadTileFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An exception from the load passes through to the caller, and the half-filled tile is freed on
// the way. On success the caller owns the tile and must keep it while using references into it.
std::unique_ptr<TDecodedTile> Decode(const std::string& bytes, int32_t tileSize) {
  auto tile = std::make_unique<TDecodedTile>();
  TStringStream stream(bytes);
  tile->LoadFromStream(stream, tileSize);
  return tile;
}

// The geometry is the encoded command list, not coordinates. A command is (count << 3) | id, with
// 1 for move, 2 for line and 7 for close, and its offsets follow in zigzag form: {9, 2, 2} is one
// move by (1, 1). Tags are index pairs into the layer's keys and values. The id keeps its default.
TFeature MakeFeature(TGeomType type, std::vector<uint32_t> geometry, std::vector<uint32_t> tags = {}) {
  TFeature f;
  f.type = type;
  f.geometry = std::move(geometry);
  f.tags = std::move(tags);
  return f;
}

// Keys and values stay empty, so a test that gives its features tags with a meaning has to fill
// both lists itself.
TLayer MakeLayer(std::string name, std::vector<TFeature> features, uint32_t extent = 4096) {
  TLayer l;
  l.name = std::move(name);
  l.version = 2;
  l.extent = extent;
  l.features = std::move(features);
  return l;
}

// Tiles built in code are written out and read again, so they take the same path through the
// reader as a tile from a file.
std::string TileBytes(std::vector<TLayer> layers) {
  TTile t;
  t.layers = std::move(layers);
  return t.SaveToString();
}

// One layer holding one feature; decoded with the decode square equal to the extent.
std::unique_ptr<TDecodedTile> OneFeature(TGeomType type, std::vector<uint32_t> geometry,
                                         int32_t tileSize = 4096, uint32_t extent = 4096) {
  // The scale is tileSize / extent: 1 with the defaults, so cursors become pixels unchanged, and
  // 1/8 for a tileSize of 512.
  return Decode(TileBytes({MakeLayer("l", {MakeFeature(type, std::move(geometry))}, extent)}), tileSize);
}

// The reference points into the tile, which must stay alive and must not be reloaded while it is
// in use. A tile without layers makes at(0) throw.
TDecodedFeature& FirstFeature(TDecodedTile& t) { return t.Layers().at(0)->Features()[0]; }

// ---------------------------------------------------------------------------------------------
// A small JSON reader for the fixtures' expected messages. Numbers keep their text so that
// 64-bit integers compare exactly.
struct JValue {
  // Null is the starting kind, which is why the parser has nothing to set for a null literal.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string text;  // a string, or a number's text
  std::vector<JValue> items;
  std::vector<std::string> names;  // an object's member names, index for index with items

  // Gives nullptr for a missing name and for a value that is no object, since names is empty then.
  // Callers use this to recognise optional fields. If a name occurs twice, the first one is found.
  const JValue* get(const std::string& key) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == key) return &items[i];
    return nullptr;
  }
  // Converts from the kept text, so the full 64-bit range is exact. It throws when the text is
  // empty, as for a null or an array.
  uint64_t u64() const { return std::stoull(text); }
};

// A recursive descent parser with a single cursor, i_, that moves forward through the text. Each
// reading method starts at the cursor and leaves it just behind what it consumed. An object is
// good for one parse() call, because the cursor is at the end afterwards.
class JParser {
public:
  explicit JParser(std::string s) : s_(std::move(s)) {}
  JValue parse() {
    JValue v = value();
    // White space after the value is allowed, but anything else there means the text held more
    // than one value.
    ws();
    if (i_ != s_.size()) throw std::runtime_error("trailing JSON");
    return v;
  }

private:
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Skipping the white space moves the cursor for good, so after this call i_ stands on the
  // returned character. expect() and value() depend on that when they step over it with ++i_.
  char peek() {
    ws();
    if (i_ >= s_.size()) throw std::runtime_error("unexpected end of JSON");
    return s_[i_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++i_;
  }
  // Appends the code point as one to four UTF-8 bytes. U+00E9 falls in the two-byte range: 0xC0 |
  // 3 gives C3 and 0x80 | 0x29 gives A9.
  static void utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Needs the cursor on the first of four hex digits, that is, behind the backslash and the u.
  // stoul throws if no digit is found there.
  uint32_t hex4() {
    uint32_t v = std::stoul(s_.substr(i_, 4), nullptr, 16);
    i_ += 4;
    return v;
  }
  std::string str() {
    expect('"');
    std::string out;
    // From the opening quote on the text is read directly and not through peek(), because spaces
    // inside a string belong to it. at() throws when the closing quote is missing, so the loop
    // cannot run past the end.
    while (s_.at(i_) != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      c = s_.at(i_++);
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t cp = hex4();
          // Code points above U+FFFF are written as two escapes. D83D followed by DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The cursor has to pass the second backslash
          // and u before hex4() can read the digits. A first half with no escape behind it is
          // encoded on its own.
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          utf8(out, cp);
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves. An unknown
        // escape is read the same way, without an error.
        default: out += c;
      }
    }
    ++i_;
    return out;
  }
  // The first character that is not white space decides the kind. Nested values come from calling
  // this method again, so the depth of the JSON is the depth of the call stack.
  JValue value() {
    JValue v;
    const char c = peek();
    if (c == '{') {
      v.kind = JValue::Object;
      ++i_;
      // The empty object is handled before the loop, since the loop expects a member on each pass.
      // That also makes a comma before the closing brace an error: str() then finds no quote.
      if (peek() == '}') { ++i_; return v; }
      for (;;) {
        v.names.push_back(str());
        expect(':');
        v.items.push_back(value());
        if (peek() == ',') { ++i_; continue; }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = JValue::Array;
      ++i_;
      // As with objects, the empty case must come first. After a trailing comma value() meets the
      // bracket, which starts no value, and throws.
      if (peek() == ']') { ++i_; return v; }
      for (;;) {
        v.items.push_back(value());
        if (peek() == ',') { ++i_; continue; }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = JValue::String;
      v.text = str();
      return v;
    }
    // compare() looks at no more characters than are left, so a literal cut off at the end of the
    // text simply does not match.
    if (s_.compare(i_, 4, "true") == 0) { v.kind = JValue::Bool; v.boolean = true; i_ += 4; return v; }
    if (s_.compare(i_, 5, "false") == 0) { v.kind = JValue::Bool; i_ += 5; return v; }
    if (s_.compare(i_, 4, "null") == 0) { i_ += 4; return v; }
    const size_t start = i_;
    while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) ++i_;
    // Nothing was consumed, so the character starts no value of any kind. Without this check an
    // empty number would be returned with the cursor standing still.
    if (start == i_) throw std::runtime_error("bad JSON value");
    v.kind = JValue::Number;
    // The text is kept unconverted because a double would round a number such as
    // 18446744073709551615.
    v.text = s_.substr(start, i_ - start);
    return v;
  }

  std::string s_;
  size_t i_ = 0;
};

// A missing file arrives here as empty text, which the parser reports as an unexpected end of
// JSON.
JValue ReadJson(const std::string& path) { return JParser(ReadTileFile(path)).parse(); }

// A fixture is a directory that holds tile.mvt, the expected message in tile.json and the validity
// flags in info.json.
std::string FixtureDir(const std::string& name) { return test::DataFile("mvt-fixtures/" + name); }

std::vector<std::string> AllFixtures() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(test::DataFile("mvt-fixtures")))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  // The order of a directory iteration is unspecified; sorting makes the runs and their failure
  // output comparable between machines.
  std::sort(names.begin(), names.end());
  return names;
}

// An absent "v2" entry counts as not valid. The "validity" object itself has to be present in the
// info.json of the fixture.
bool ValidV2(const std::string& name) {
  const JValue info = ReadJson(FixtureDir(name) + "/info.json");
  const JValue* v2 = info.get("validity")->get("v2");
  return v2 && v2->boolean;
}

// The decode square of 4096 matches the usual extent, so the scale is 1 and the expected
// coordinates can be written as plain cursor positions.
std::unique_ptr<TDecodedTile> DecodeFixture(const std::string& name) {
  return Decode(ReadTileFile(FixtureDir(name) + "/tile.mvt"), 4096);
}

// Decoded parts of the line and polygon fixtures (extent 4096 decoded into 4096 pixels).
const std::map<std::string, Parts> kFixtureParts = {
    {"018", {{{2, 2}, {2, 10}, {10, 10}}}},
    {"019", {{{3, 6}, {8, 12}, {20, 34}, {3, 6}}}},
    {"021", {{{2, 2}, {2, 10}, {10, 10}}, {{1, 1}, {3, 5}}}},
    // Three rings; the cursor runs on from one ring to the next.
    {"022", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
             {{11, 11}, {20, 11}, {20, 20}, {11, 20}, {11, 11}},
             {{13, 13}, {13, 17}, {17, 17}, {17, 13}, {13, 13}}}},
    // Coordinates beyond 32 bits saturate.
    {"049", {{{INT32_MAX, 0}, {INT32_MAX, 1}}}},
    {"050", {{{0, INT32_MIN}, {-1, INT32_MIN}}}},
    {"053", {{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}, {0, 0}}}},
    {"054", {{{-1, -1}, {4097, -1}, {4097, 4097}, {-1, 4097}, {-1, -1}}}},
    {"055", {{{1, 1}, {4095, 1}, {4095, 4095}, {1, 4095}, {1, 1}}}},
    {"056", {{{-200, -200}, {4296, -200}, {4296, 4296}, {-200, 4296}, {-200, -200}}}},
};

// The value fields of the expected message, compared with the typed field and the text form.
void ExpectValue(const TValue& v, const JValue& expected, const std::string& where) {
  // Exactly one field is expected per value, since just the first is compared below. The assertion
  // leaves this function but not its caller, which goes on with the next value.
  ASSERT_EQ(expected.names.size(), 1u) << where;
  const std::string& field = expected.names[0];
  const JValue& x = expected.items[0];
  if (field == "string_value") {
    EXPECT_EQ(v.string_value(), x.text) << where;
    EXPECT_EQ(v.Text(), x.text) << where;
  } else if (field == "float_value") {
    // The text form is left out here because it shows the float widened to double: 3.1 reads as
    // 3.09999990463257 and would not equal the text in the JSON.
    EXPECT_EQ(v.float_value(), std::stof(x.text)) << where;
  } else if (field == "double_value") {
    EXPECT_EQ(v.double_value(), std::stod(x.text)) << where;
    EXPECT_EQ(v.Text(), x.text) << where;
  } else if (field == "int_value") {
    EXPECT_EQ(v.int_value(), std::stoll(x.text)) << where;
    EXPECT_EQ(v.Text(), x.text) << where;
  } else if (field == "uint_value") {
    EXPECT_EQ(v.uint_value(), std::stoull(x.text)) << where;
    EXPECT_EQ(v.Text(), x.text) << where;
  } else if (field == "sint_value") {
    EXPECT_EQ(v.sint_value(), std::stoll(x.text)) << where;
    EXPECT_EQ(v.Text(), x.text) << where;
  } else if (field == "bool_value") {
    EXPECT_EQ(v.bool_value(), x.boolean) << where;
    // The text form of a bool is a digit, not the word that stands in the JSON.
    EXPECT_EQ(v.Text(), x.boolean ? "1" : "0") << where;
  } else {
    // A field name that is not handled above must fail, or the value would pass without having
    // been compared.
    ADD_FAILURE() << where << ": unexpected value field " << field;
  }
}

// A null pointer gives an empty list, which matches a message whose repeated field is absent.
std::vector<uint32_t> U32List(const JValue* a) {
  std::vector<uint32_t> out;
  if (a)
    for (const JValue& i : a->items) out.push_back(static_cast<uint32_t>(i.u64()));
  return out;
}

// Compares two messages field by field. The size checks are assertions because the loops index
// both sides by the size of one; a mismatch ends this function, while the calling test continues.
void ExpectSameMessages(const TTile& a, const TTile& b) {
  ASSERT_EQ(a.layers.size(), b.layers.size());
  for (size_t i = 0; i < a.layers.size(); ++i) {
    const TLayer& x = a.layers[i];
    const TLayer& y = b.layers[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.version, y.version);
    EXPECT_EQ(x.extent, y.extent);
    EXPECT_EQ(x.keys, y.keys);
    ASSERT_EQ(x.values.size(), y.values.size());
    for (size_t v = 0; v < x.values.size(); ++v) {
      // Text() shows one field, but a value may hold several, so the typed fields are compared one
      // by one as well.
      EXPECT_EQ(x.values[v].Text(), y.values[v].Text());
      EXPECT_EQ(x.values[v].string_value(), y.values[v].string_value());
      EXPECT_EQ(x.values[v].float_value(), y.values[v].float_value());
      EXPECT_EQ(x.values[v].double_value(), y.values[v].double_value());
      EXPECT_EQ(x.values[v].int_value(), y.values[v].int_value());
      EXPECT_EQ(x.values[v].uint_value(), y.values[v].uint_value());
      EXPECT_EQ(x.values[v].sint_value(), y.values[v].sint_value());
      EXPECT_EQ(x.values[v].bool_value(), y.values[v].bool_value());
    }
    ASSERT_EQ(x.features.size(), y.features.size());
    for (size_t f = 0; f < x.features.size(); ++f) {
      EXPECT_EQ(x.features[f].id, y.features[f].id);
      EXPECT_EQ(x.features[f].type, y.features[f].type);
      EXPECT_EQ(x.features[f].tags, y.features[f].tags);
      EXPECT_EQ(x.features[f].geometry, y.features[f].geometry);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The fixture suite

TEST(VectorTileFixtures, ValidTilesDecodeAsExpected) {
  int checked = 0;
  for (const std::string& name : AllFixtures()) {
    // 057 is valid for the suite, but its point count is larger than the data can hold, which
    // fails here (see the error table).
    if (!ValidV2(name) || name == "057") continue;
    SCOPED_TRACE("fixture " + name);
    std::unique_ptr<TDecodedTile> tile;
    ASSERT_NO_THROW(tile = DecodeFixture(name));
    const JValue expected = ReadJson(FixtureDir(name) + "/tile.json");
    const JValue* layers = expected.get("layers");
    // An expected message without "layers" is an empty tile, for which both layer lists must be
    // empty.
    const size_t layerCount = layers ? layers->items.size() : 0;
    ASSERT_EQ(tile->Tile().layers.size(), layerCount);
    ASSERT_EQ(tile->Layers().size(), layerCount);
    for (size_t li = 0; li < layerCount; ++li) {
      const JValue& jl = layers->items[li];
      const TLayer& layer = tile->Tile().layers[li];
      TDecodedLayer& decoded = *tile->Layers()[li];
      EXPECT_EQ(layer.name, jl.get("name")->text);
      EXPECT_EQ(tile->NameLayers()[li], layer.name);
      EXPECT_EQ(layer.version, jl.get("version")->u64());
      // A layer that gives no extent must read as 4096, so an absent JSON field is replaced by
      // that number before comparing.
      EXPECT_EQ(layer.extent, jl.get("extent") ? jl.get("extent")->u64() : 4096u);
      // The addresses are compared, not the contents: a decoded layer refers to the message held
      // by the tile and is no copy of it. The features are checked the same way below.
      EXPECT_EQ(decoded.Layer(), &layer);

      const JValue* keys = jl.get("keys");
      ASSERT_EQ(layer.keys.size(), keys->items.size());
      for (size_t k = 0; k < layer.keys.size(); ++k) EXPECT_EQ(layer.keys[k], keys->items[k].text);
      const JValue* values = jl.get("values");
      ASSERT_EQ(layer.values.size(), values->items.size());
      for (size_t v = 0; v < layer.values.size(); ++v)
        ExpectValue(layer.values[v], values->items[v], "value " + std::to_string(v));

      const JValue* features = jl.get("features");
      ASSERT_EQ(layer.features.size(), features->items.size());
      ASSERT_EQ(decoded.Features().size(), features->items.size());
      for (size_t fi = 0; fi < layer.features.size(); ++fi) {
        const JValue& jf = features->items[fi];
        const TFeature& f = layer.features[fi];
        TDecodedFeature& df = decoded.Features()[fi];
        EXPECT_EQ(f.id, jf.get("id") ? jf.get("id")->u64() : 0u);
        EXPECT_EQ(static_cast<int>(f.type), jf.get("type") ? static_cast<int>(jf.get("type")->u64()) : 0);
        EXPECT_EQ(f.tags, U32List(jf.get("tags")));
        const std::vector<uint32_t> geometry = U32List(jf.get("geometry"));
        EXPECT_EQ(f.geometry, geometry);
        EXPECT_EQ(df.featuresList(), &f);
        EXPECT_EQ(df.Layer(), &layer);

        // Geometry after the command decoding.
        Parts parts;
        // For points the expected part is worked out from the JSON geometry itself, so no table
        // entry is needed. The count is the command without its low three bits: 17 >> 3 = 2.
        if (f.type == VMT_POINT) {
          const uint32_t count = geometry[0] >> 3;
          int32_t x = 0, y = 0;
          std::vector<TPoint> part;
          for (uint32_t i = 0; i < count; ++i) {
            // Undoes the zigzag form in unsigned arithmetic and adds the offset to the cursor. For
            // 5 this is 2 ^ 0xFFFFFFFF = 0xFFFFFFFD, which is -3; for 6 it is 3 ^ 0 = 3.
            x += static_cast<int32_t>((geometry[1 + 2 * i] >> 1) ^ (0u - (geometry[1 + 2 * i] & 1)));
            y += static_cast<int32_t>((geometry[2 + 2 * i] >> 1) ^ (0u - (geometry[2 + 2 * i] & 1)));
            part.push_back({x, y});
          }
          // The points of a multi-point feature form one part together, not one part per point.
          parts.push_back(part);
        } else if (f.type != UNKNOWN) {
          // Stops with a clear message when a new line or polygon fixture has no entry in
          // kFixtureParts, instead of letting at() throw.
          ASSERT_TRUE(kFixtureParts.count(name)) << "no expected parts for this fixture";
          parts = kFixtureParts.at(name);
        }
        EXPECT_EQ(PartsOf(df.LPoints()), parts);
        // Points has the same shape, zero until transformed.
        Parts zero = parts;
        for (auto& p : zero)
          for (auto& pt : p) pt = {};
        EXPECT_EQ(PartsOf(df.Points()), zero);

        // Properties through the style engine's lookups.
        std::string lines;
        const JValue* tags = jf.get("tags");
        // Walks the tags in pairs of key index and value index. The test on t + 1 leaves out a
        // last index that has no partner.
        for (size_t t = 0; tags && t + 1 < tags->items.size(); t += 2) {
          const std::string& key = keys->items[tags->items[t].u64()].text;
          const std::string& text = layer.values[tags->items[t + 1].u64()].Text();
          lines += key + "=" + text + "\r\n";
          // This holds as long as no feature of these fixtures repeats a key, because getKey
          // answers with the first matching pair.
          EXPECT_EQ(df.getKey(key), text) << key;
        }
        EXPECT_EQ(df.getKeys(), lines);
      }
    }
    ++checked;
  }
  // The loop would also succeed if it skipped nearly everything, so a lower bound makes sure that
  // the fixtures were present and recognised as valid.
  EXPECT_GE(checked, 40);
}

TEST(VectorTileFixtures, AllValueTypesReadTheirTextForm) {
  auto tile = DecodeFixture("038");
  TDecodedFeature& f = FirstFeature(*tile);
  // The feature of this fixture has one property per value type, and its key is the name of the
  // type. The pairs give that key and the text expected for it.
  const std::pair<const char*, const char*> cases[] = {
      {"string_value", "ello"},
      {"bool_value", "1"},
      {"int_value", "6"},
      {"double_value", "1.23"},
      {"float_value", "3.09999990463257"},  // the single 3.1 widened to double
      {"sint_value", "-87948"},
      {"uint_value", "87948"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.getKey(c.first), c.second) << c.first;
}

// Fixtures the suite marks invalid (and 057): each one either fails with a clear error or
// decodes to the neutral reading given here.
TEST(VectorTileFixtures, InvalidTilesFailCleanlyOrReadNeutrally) {
  enum Outcome { Decodes, ProtocolError, ListError };
  using Check = std::function<void(TDecodedTile&)>;
  // The check runs for the Decodes outcome and may be null; for the two error outcomes the
  // exception type is the whole expectation.
  struct Case {
    const char* name;
    Outcome outcome;
    Check check;
  };
  const auto noParts = [](TDecodedTile& t) { EXPECT_TRUE(FirstFeature(t).LPoints().empty()); };
  const auto onePoint = [](TPoint p) {
    // The point is captured by value because the returned check runs long after this call has
    // ended.
    return [p](TDecodedTile& t) { EXPECT_EQ(PartsOf(FirstFeature(t).LPoints()), Parts({{p}})); };
  };
  const auto emptyKey = [](const char* key) {
    return [key](TDecodedTile& t) {
      // Both lookups have to agree: a tag that forms no usable pair gives an empty answer for its
      // key and no line in the list.
      EXPECT_EQ(FirstFeature(t).getKey(key), "");
      EXPECT_EQ(FirstFeature(t).getKeys(), "");
    };
  };
  const Case cases[] = {
      {"003", Decodes, noParts},               // no type: unknown geometry
      {"004", Decodes, noParts},               // point without geometry
      {"005", Decodes, emptyKey("hello")},     // a single tag, no pair
      {"006", Decodes, noParts},               // type 8 is unknown
      {"007", ProtocolError, nullptr},         // version as a string
      {"008", ProtocolError, nullptr},         // extent as a string
      {"010", ProtocolError, nullptr},         // string value as a varint
      {"011", Decodes, [](TDecodedTile& t) {   // unknown value field skipped: an empty value
         EXPECT_EQ(FirstFeature(t).getKey("hello"), "");
         EXPECT_EQ(FirstFeature(t).getKeys(), "hello=\r\n");
       }},
      {"012", Decodes, [](TDecodedTile& t) { EXPECT_EQ(t.Tile().layers[0].version, 99u); }},
      {"013", ProtocolError, nullptr},         // key as a varint
      {"014", ProtocolError, nullptr},         // no name
      {"015", Decodes, [](TDecodedTile& t) {   // two layers named alike: the first one wins
         ASSERT_EQ(t.Layers().size(), 2u);
         EXPECT_EQ(t.getLayer("hello"), t.Layers()[0].get());
         // The layer is asked for in other letter case, and the property proves that the first of
         // the two layers answered.
         EXPECT_EQ(t.getLayer("HELLO")->Features()[0].getKey("name"), "layer-one");
       }},
      {"023", ProtocolError, nullptr},         // no name
      {"024", ProtocolError, nullptr},         // no version
      {"026", Decodes, [](TDecodedTile& t) { EXPECT_EQ(t.Tile().layers[0].values.at(0).Text(), ""); }},
      {"030", Decodes, onePoint({0, 0})},      // two geometry fields: the second command is ignored
      {"040", Decodes, emptyKey("type")},      // key index out of range
      {"041", Decodes, [](TDecodedTile& t) {   // float bytes in the tags read as indices out of range
         // The integers stay in the message as they were read. It is the property lookup that
         // finds them out of range and answers with empty text.
         EXPECT_EQ(FirstFeature(t).featuresList()->tags, (std::vector<uint32_t>{106, 77, 15, 64, 3010, 8210}));
         EXPECT_EQ(FirstFeature(t).getKey("type"), "");
       }},
      {"042", Decodes, emptyKey("type")},      // value index out of range
      {"044", Decodes, onePoint({25, 17})},    // a point's command id is not examined
      {"045", ListError, nullptr},             // half a pair
      {"046", Decodes, [](TDecodedTile& t) {
         // The last point equals the one before it and is kept; repeated points are not merged.
         EXPECT_EQ(PartsOf(FirstFeature(t).LPoints()), Parts({{{2, 2}, {2, 10}, {2, 10}}}));
       }},
      {"047", Decodes, [](TDecodedTile& t) {   // close with count 2: closed once
         EXPECT_EQ(PartsOf(FirstFeature(t).LPoints()), Parts({{{3, 6}, {8, 12}, {20, 34}, {3, 6}}}));
       }},
      {"048", Decodes, [](TDecodedTile& t) {   // close with count 0: closed as well
         EXPECT_EQ(PartsOf(FirstFeature(t).LPoints()), Parts({{{3, 6}, {8, 12}, {20, 34}, {3, 6}}}));
       }},
      {"051", ListError, nullptr},             // a huge point count: nothing is allocated for it
      {"052", ListError, nullptr},             // two points announced, one half pair given
      {"057", ListError, nullptr},             // a huge point count with one pair
      {"058", ListError, nullptr},             // a huge line count
      {"061", ProtocolError, nullptr},         // no version (a version 1 tile)
  };

  // The map holds pointers into the cases array, which lives until the end of the test.
  std::map<std::string, const Case*> byName;
  for (const Case& c : cases) byName[c.name] = &c;
  // Every vendored fixture is either compared as valid or listed here.
  for (const std::string& name : AllFixtures()) {
    // This is the exact opposite of the filter in ValidTilesDecodeAsExpected, so a fixture cannot
    // fall between the two tests. A new invalid fixture fails here until it gets a row in the
    // table.
    if (ValidV2(name) && name != "057") continue;
    EXPECT_TRUE(byName.count(name)) << "fixture " << name << " is not classified";
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("fixture ") + c.name);
    const std::string bytes = ReadTileFile(FixtureDir(c.name) + "/tile.mvt");
    // An unreadable file would give no bytes, and an empty stream loads as a tile without layers.
    // The assertion stops such a case from being judged by that result.
    ASSERT_FALSE(bytes.empty());
    TDecodedTile tile;
    TStringStream stream(bytes);
    switch (c.outcome) {
      case Decodes:
        ASSERT_NO_THROW(tile.LoadFromStream(stream, 4096));
        if (c.check) c.check(tile);
        break;
      case ProtocolError:
        // EProtocolBufferError stands for a message that cannot be read. EListError, in the next
        // case, is for a message that reads well but whose geometry commands announce more than
        // the list holds.
        EXPECT_THROW(tile.LoadFromStream(stream, 4096), EProtocolBufferError);
        break;
      case ListError:
        EXPECT_THROW(tile.LoadFromStream(stream, 4096), EListError);
        break;
    }
  }
}

// Damaged tiles (every byte of every fixture changed in a few ways, and every truncation) either
// decode or fail with the library's error; the sanitizer build checks that nothing reads out of
// bounds on the way.
TEST(VectorTileFixtures, DamagedTilesNeverCrash) {
  size_t failures = 0, decodes = 0;
  // Loads the bytes and then uses whatever is in the tile, also after a failed load, since a
  // partly filled tile must still allow transforms and lookups. Just the library's Exception is
  // caught; another type would escape and fail the test.
  const auto attempt = [&](const std::string& bytes) {
    TDecodedTile tile;
    try {
      tile.LoadFromBuffer(bytes.data(), bytes.size(), 512);
      ++decodes;
    } catch (const Exception&) {
      ++failures;
    }
    tile.Transform(3, -7, 1.5);
    for (const auto& layer : tile.Layers()) {
      layer->Transform(1, 2, 0.75);
      for (TDecodedFeature& f : layer->Features()) {
        f.getBound();
        f.getKeys();
        f.getKey("name");
      }
    }
  };
  for (const std::string& name : AllFixtures()) {
    const std::string original = ReadTileFile(FixtureDir(name) + "/tile.mvt");
    for (size_t i = 0; i < original.size(); ++i) {
      const char flipped = static_cast<char>(original[i] ^ 0x01);
      // The chosen values stress the variable-length integers: 0x7F is the largest single byte,
      // 0x80 and 0xFF announce a following byte, and 0x00 ends a number early. The flipped low bit
      // changes a value or a wire type by the smallest step.
      for (const char b : {'\x00', '\x7F', '\x80', '\xFF', flipped}) {
        std::string damaged = original;
        damaged[i] = b;
        attempt(damaged);
      }
      // With i running from 0 this covers the lengths from 0 to one byte short of the whole tile.
      attempt(original.substr(0, i));
    }
  }
  // Both counters must have moved, otherwise the loop would have exercised just one of the two
  // paths.
  EXPECT_GT(failures, 0u);
  EXPECT_GT(decodes, 0u);
}

TEST(VectorTileFixtures, MessagesSurviveAWriteAndARead) {
  for (const std::string& name : AllFixtures()) {
    if (!ValidV2(name) || name == "057") continue;
    SCOPED_TRACE("fixture " + name);
    TTile original;
    const std::string bytes = ReadTileFile(FixtureDir(name) + "/tile.mvt");
    original.LoadFromBuffer(bytes.data(), bytes.size());
    TTile copy;
    // The messages are compared after the round trip and not the bytes, because the same message
    // can be encoded in more than one way.
    const std::string written = original.SaveToString();
    copy.LoadFromBuffer(written.data(), written.size());
    ExpectSameMessages(original, copy);
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(VectorTileGeometry, CommandWalks) {
  struct Case {
    const char* what;
    TGeomType type;
    std::vector<uint32_t> geometry;
    int32_t tileSize;
    Parts parts;
  };
  // Two rows traced: 4095 and -4107 add up to -12, which at 1/8 is -1.5 and rounds up to -1. In
  // the row with a line after a close, the close repeats (0, 0) but leaves the cursor at (1, 0),
  // so the step (0, 1) ends at (1, 1). In the row without a known command, 3 has the id 3 and ends
  // the walk, while the points read before it stay.
  const Case cases[] = {
      {"ring closed on its first point", VMT_POLYGON, {9, 2, 2, 18, 2, 0, 0, 2, 15}, 4096,
       {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}}},
      {"scale rounds up: 4095/8 -> 512, -1.5 -> -1, -0.5 -> 0", VMT_LINESTRING,
       {9, zz(4095), zz(1), 10, zz(-4107), zz(-5)}, 512, {{{512, 1}, {-1, 0}}}},
      {"scaling up", VMT_POINT, {9, zz(3), zz(-3)}, 8192, {{{6, -6}}}},
      {"scale that is no power of two: 499.88 -> 500, -1.22 -> -1", VMT_POINT,
       {17, zz(4095), zz(-10), zz(-4095), zz(4106)}, 500, {{{500, -1}, {0, 500}}}},
      {"multi-point", VMT_POINT, {17, zz(1), zz(1), zz(2), zz(-1)}, 4096, {{{1, 1}, {3, 0}}}},
      {"point count 0: no part", VMT_POINT, {1}, 4096, {}},
      {"a point's further commands are ignored", VMT_POINT, {9, 2, 2, 9, 4, 4}, 4096, {{{1, 1}}}},
      {"ring without close stays open", VMT_POLYGON, {9, 2, 2, 18, 2, 0, 0, 2}, 4096,
       {{{1, 1}, {2, 1}, {2, 2}}}},
      {"line after a close extends the ring", VMT_POLYGON, {9, 0, 0, 10, 2, 0, 15, 10, 0, 2}, 4096,
       {{{0, 0}, {1, 0}, {0, 0}, {1, 1}}}},
      {"line with two moves", VMT_LINESTRING, {9, 0, 0, 10, 2, 2, 9, 2, 2, 10, 1, 1}, 4096,
       {{{0, 0}, {1, 1}}, {{2, 2}, {1, 1}}}},
      {"move with count 2 ends the walk", VMT_LINESTRING, {9, 2, 2, 10, 2, 2, 17, 2, 2, 2, 2}, 4096,
       {{{1, 1}, {2, 2}}}},
      {"unknown command ends the walk", VMT_LINESTRING, {9, 2, 2, 3, 10, 2, 2}, 4096, {{{1, 1}}}},
      {"line before any move ends the walk", VMT_LINESTRING, {10, 2, 2, 9, 2, 2}, 4096, {}},
      {"close before any move ends the walk", VMT_POLYGON, {15, 9, 2, 2}, 4096, {}},
      {"unknown type has no parts", UNKNOWN, {9, 2, 2}, 4096, {}},
      {"empty geometry", VMT_LINESTRING, {}, 4096, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tile = OneFeature(c.type, c.geometry, c.tileSize);
    EXPECT_EQ(PartsOf(FirstFeature(*tile).LPoints()), c.parts);
    // Points must have as many parts as LPoints even before a transform has filled it.
    EXPECT_EQ(FirstFeature(*tile).Points().size(), c.parts.size());
  }
}

// Every point is ceil(cursor * TileSize / extent) computed in double and held in 32 bits, for
// squares and extents that are powers of two or not, and cursors up to beyond 32 bits.
TEST(VectorTileGeometry, ScalingMatchesTheDoubleFormula) {
  // Two steps of INT32_MAX in a row take the cursor to 4294967289, and the later negative steps
  // bring it far below zero. INT32_MIN is left out because its opposite, needed for y, does not
  // fit in 32 bits.
  const int32_t steps[] = {1, -3, 4095, 8191, -12289, INT32_MAX, INT32_MAX, -1, 1, -INT32_MAX,
                           -INT32_MAX, -INT32_MAX, -7, -INT32_MAX, INT32_MAX, 12345, -99999};
  // MoveTo (0, 0), then one LineTo with every step on x and its opposite on y.
  std::vector<int64_t> cursors = {0};
  std::vector<uint32_t> geometry = {9, 0, 0, (static_cast<uint32_t>(std::size(steps)) << 3) | 2};
  // The cursors are summed in 64 bits here, so the expected values are not affected by 32-bit
  // wrapping.
  for (int32_t d : steps) {
    cursors.push_back(cursors.back() + d);
    geometry.push_back(zz(d));
    geometry.push_back(zz(-d));
  }
  const auto expected = [](int64_t cursor, double scale) {
    const double v = std::ceil(static_cast<double>(cursor) * scale);
    // The limits are tested before the cast, because converting a double that does not fit in
    // int32_t is undefined.
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
  };
  // The last pair scales by 2^30: a cursor of -2 lands exactly on INT32_MIN, while 2 would be
  // 2147483648 and is held at INT32_MAX. The pair with 2^31 as extent does the opposite and
  // shrinks large cursors to a few units.
  const std::pair<int32_t, uint32_t> sizes[] = {{512, 4096}, {4096, 4096}, {8192, 4096}, {1, 1u << 31},
                                                {512, 4000}, {500, 4096},  {256, 3},     {1 << 30, 1}};
  for (const auto& [tileSize, extent] : sizes) {
    SCOPED_TRACE(std::to_string(tileSize) + " / " + std::to_string(extent));
    auto tile = Decode(TileBytes({MakeLayer("l", {MakeFeature(VMT_LINESTRING, geometry)}, extent)}), tileSize);
    const TArrayPoint part = FirstFeature(*tile).LPoints()[0];
    ASSERT_EQ(part.size(), cursors.size());
    const double scale = static_cast<double>(tileSize) / static_cast<double>(extent);
    for (size_t i = 0; i < cursors.size(); ++i) {
      EXPECT_EQ(part[i].X, expected(cursors[i], scale)) << "cursor " << cursors[i];
      EXPECT_EQ(part[i].Y, expected(-cursors[i], scale)) << "cursor " << -cursors[i];
    }
  }
}

// Long walks of random steps, small and large, read back point for point against the double
// formula: runs of every length from 1 on, cursors that stay small and cursors that wander
// beyond 32 bits, packed integers of one to five bytes at every position.
TEST(VectorTileGeometry, LongWalksMatchTheDoubleFormula) {
  // A fixed seed gives the same walks on every run, so a failure can be repeated. The shift keeps
  // the upper 31 bits, since the low bits of such a generator repeat after short periods.
  uint64_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  struct Walk {
    const char* what;
    int32_t maxStep;
  };
  // The step limits decide how long the packed integers get. Zigzag doubles a value: 60 becomes at
  // most 120 and fits in one byte, 5000 becomes at most 10000 and needs up to two, and 2^30
  // becomes 2^31 and needs five.
  const Walk walks[] = {{"small steps", 60}, {"two-byte steps", 5000}, {"steps up to 2^30", 1 << 30}};
  const std::pair<int32_t, uint32_t> sizes[] = {{512, 4096}, {4096, 4096}, {8192, 4096}, {500, 4096}, {1, 1u << 31}};
  for (const Walk& w : walks) {
    // One line whose line runs have 1, 2, 3 ... 40 points, and one polygon ring per run length.
    std::vector<uint32_t> line = {9, zz(7), zz(-3)};
    std::vector<int64_t> xs = {7}, ys = {-3};
    // The run lengths add up to 820 points, so the part has 821 with the starting move. The cursor
    // carries on from one run to the next, so an error in one run would show in the later ones
    // too.
    for (uint32_t count = 1; count <= 40; ++count) {
      line.push_back((count << 3) | 2);
      for (uint32_t k = 0; k < count; ++k) {
        // The remainder is moved to lie around zero: for a limit of 60 it is 0 to 120, which
        // becomes -60 to 60. For 2^30 the divisor 2^31 + 1 still fits in 32 unsigned bits.
        const auto step = [&]() { return static_cast<int32_t>(next() % (2u * w.maxStep + 1)) - w.maxStep; };
        const int32_t dx = step(), dy = step();
        line.push_back(zz(dx));
        line.push_back(zz(dy));
        xs.push_back(xs.back() + dx);
        ys.push_back(ys.back() + dy);
      }
    }
    for (const auto& [tileSize, extent] : sizes) {
      SCOPED_TRACE(std::string(w.what) + ", " + std::to_string(tileSize) + " / " + std::to_string(extent));
      auto tile = Decode(TileBytes({MakeLayer("l", {MakeFeature(VMT_LINESTRING, line)}, extent)}), tileSize);
      const TArrayPoint part = FirstFeature(*tile).LPoints()[0];
      ASSERT_EQ(part.size(), xs.size());
      const double scale = static_cast<double>(tileSize) / static_cast<double>(extent);
      const auto expected = [scale](int64_t cursor) {
        const double v = std::ceil(static_cast<double>(cursor) * scale);
        return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
      };
      size_t wrong = 0;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (part[i].X != expected(xs[i]) || part[i].Y != expected(ys[i])) {
          // The first three differences are reported and the rest are just counted, which keeps
          // the output short when a whole walk is wrong. A single report is enough to fail the
          // test.
          if (++wrong <= 3) ADD_FAILURE() << "point " << i << ": " << part[i].X << ", " << part[i].Y;
        }
      }
      // The raw integers are compared too, which tells an error in reading the packed list from
      // one in scaling.
      EXPECT_EQ(FirstFeature(*tile).featuresList()->geometry, line);
    }
  }
}

TEST(VectorTileGeometry, PartsOfSeveralFeaturesStayApart) {
  auto tile = Decode(TileBytes({MakeLayer("l", {MakeFeature(VMT_LINESTRING, {9, 2, 2, 10, 2, 2}),
                                                MakeFeature(VMT_POINT, {9, 8, 8}),
                                                MakeFeature(UNKNOWN, {9, 2, 2}),
                                                MakeFeature(VMT_POLYGON, {9, 0, 0, 18, 4, 0, 0, 4, 15})})}),
                     4096);
  // The cursor starts again at zero for each feature: the point given as 8, 8 must be (4, 4), not
  // an offset from the line before it. The feature of unknown type has no parts but still takes
  // its index.
  auto features = tile->Layers()[0]->Features();
  ASSERT_EQ(features.size(), 4u);
  EXPECT_EQ(PartsOf(features[0].LPoints()), Parts({{{1, 1}, {2, 2}}}));
  EXPECT_EQ(PartsOf(features[1].LPoints()), Parts({{{4, 4}}}));
  EXPECT_TRUE(features[2].LPoints().empty());
  EXPECT_EQ(PartsOf(features[3].LPoints()), Parts({{{0, 0}, {2, 0}, {2, 2}, {0, 0}}}));
}

TEST(VectorTileGeometry, CommandsAnnouncingMoreThanRemainFail) {
  // The commands promise more than follows: 26 announces three points and two are there, and
  // 0xFFFFFFFA is a line command with a count of 536870911. The short cases end in the middle of a
  // pair, so counting whole pairs is not enough.
  const std::pair<TGeomType, std::vector<uint32_t>> cases[] = {
      {VMT_LINESTRING, {9, 2}},
      {VMT_LINESTRING, {9, 2, 2, 26, 2, 2, 2, 2}},
      {VMT_POLYGON, {9, 2, 2, 0xFFFFFFFAu, 2, 2}},
      {VMT_POINT, {0xFFFFFFF9u, 2, 2}},
      {VMT_POINT, {17, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    TDecodedTile tile;
    const std::string bytes = TileBytes({MakeLayer("roads", {MakeFeature(c.first, c.second)})});
    try {
      tile.LoadFromBuffer(bytes.data(), bytes.size(), 512);
      // Reached when the load did not throw. The test catches the exception itself, rather than
      // using EXPECT_THROW, because it also looks at the message.
      ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
      // The message has to name the layer in quotes, so that a bad tile can be traced to its
      // source.
      EXPECT_NE(std::string(e.what()).find("\"roads\""), std::string::npos) << e.what();
    }
  }
}

TEST(VectorTileGeometry, ExtentZeroAndBadTileSizeFail) {
  TDecodedTile tile;
  const std::string bytes = TileBytes({MakeLayer("first", {MakeFeature(VMT_POINT, {9, 2, 2})}),
                                       MakeLayer("flat", {MakeFeature(VMT_POINT, {9, 2, 2})}, 0)});
  EXPECT_THROW(tile.LoadFromBuffer(bytes.data(), bytes.size(), 512), EVectorTileError);
  // The tile is left partly filled: the failing layer has a name but no decoded layer.
  ASSERT_EQ(tile.NameLayers().size(), 2u);
  // The layers are decoded in order, so the one in front of the failing layer is complete and can
  // be found by name.
  ASSERT_EQ(tile.Layers().size(), 1u);
  EXPECT_NE(tile.getLayer("first"), nullptr);
  EXPECT_EQ(tile.getLayer("flat"), nullptr);

  // A tile size of 0 is an error in the call and not in the data, and it has its own exception
  // type. The same tile object can be loaded again after the failure above.
  EXPECT_THROW(tile.LoadFromBuffer(bytes.data(), bytes.size(), 0), EArgumentException);
}

// ---------------------------------------------------------------------------------------------
// Wire format limits

namespace {

// A tile with one layer "l" (version 2) whose only feature has the given encoded field bytes.
std::string TileWithFeatureBytes(const std::string& featureBytes) {
  // The feature bytes are wrapped as they are, with correct lengths around them, so a defect in
  // them reaches the feature reader. In a layer, field 15 is the version, 1 the name and 2 a
  // feature; a tile holds its layers in field 3.
  std::string layer;
  {
    protozero::pbf_writer w(layer);
    w.add_uint32(15, 2);
    w.add_string(1, "l");
    w.add_message(2, featureBytes);
  }
  std::string tile;
  protozero::pbf_writer w(tile);
  w.add_message(3, layer);
  return tile;
}

// Wraps the bytes without looking at them, so a test can hand over a layer message that is
// malformed inside.
std::string LayerTile(const std::string& layerBytes) {
  std::string tile;
  protozero::pbf_writer w(tile);
  w.add_message(3, layerBytes);
  return tile;
}

}  // namespace

TEST(VectorTileWire, VarintsOfListFields) {
  // type point, then geometry: packed bytes given raw.
  const auto pointWithGeometry = [](const std::string& packed) {
    // The bytes are field 3 with the value 1 and then the header of field 4 as a packed list. The
    // length is written as one byte, so packed must stay shorter than 128 bytes.
    return TileWithFeatureBytes(std::string("\x18\x01\x22", 3) + static_cast<char>(packed.size()) + packed);
  };
  // A five-byte varint keeps its low 32 bits: 9 + 2^32 reads as 9 (a move to, count 1).
  auto tile = Decode(pointWithGeometry(std::string("\x89\x80\x80\x80\x10\x02\x02", 7)), 4096);
  // The first four bytes give 9, and the fifth adds 0x10 << 28, which is 2^32 and drops out of the
  // 32 bits that are kept.
  EXPECT_EQ(FirstFeature(*tile).featuresList()->geometry, (std::vector<uint32_t>{9, 2, 2}));
  EXPECT_EQ(PartsOf(FirstFeature(*tile).LPoints()), Parts({{{1, 1}}}));

  // The field lengths in these tiles are correct, so it is the integer itself that fails. The
  // limit is the number of bytes: a sixth byte is refused, whereas a fifth that overflows is
  // merely cut.
  const std::string bad[] = {
      pointWithGeometry(std::string("\x89\x80\x80\x80\x80\x01\x02\x02", 8)),  // six bytes
      pointWithGeometry(std::string("\x09\x02\x82", 3)),                      // truncated
      // one integer per field, six bytes long
      TileWithFeatureBytes(std::string("\x18\x01\x20\x89\x80\x80\x80\x80\x01", 9)),
      // tags, packed, with a six-byte varint
      TileWithFeatureBytes(std::string("\x12\x06\x80\x80\x80\x80\x80\x01", 8)),
  };
  for (const std::string& b : bad) {
    TDecodedTile t;
    EXPECT_THROW(t.LoadFromBuffer(b.data(), b.size(), 512), EProtocolBufferError);
  }

  // Unpacked and packed lists read alike, and repeated fields append.
  std::string unpacked;
  {
    // The geometry arrives as three single integers and one packed run, which together must form
    // one list: a move by (1, 1) and a line by (1, 1).
    protozero::pbf_writer w(unpacked);
    w.add_uint32(2, 0);
    w.add_uint32(2, 0);
    w.add_enum(3, VMT_LINESTRING);
    w.add_uint32(4, 9);
    w.add_uint32(4, 2);
    w.add_uint32(4, 2);
    const uint32_t rest[] = {10, 2, 2};
    w.add_packed_uint32(4, std::begin(rest), std::end(rest));
  }
  tile = Decode(TileWithFeatureBytes(unpacked), 4096);
  EXPECT_EQ(FirstFeature(*tile).featuresList()->tags, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(PartsOf(FirstFeature(*tile).LPoints()), Parts({{{1, 1}, {2, 2}}}));
}

// Tags and geometry given as single integers interleaved with each other and with packed
// runs: each list keeps its own integers in arrival order.
TEST(VectorTileWire, InterleavedListFieldsKeepTheirOrder) {
  std::string feature;
  {
    protozero::pbf_writer w(feature);
    w.add_enum(3, VMT_LINESTRING);
    w.add_uint32(4, 9);
    w.add_uint32(2, 0);
    w.add_uint32(4, 2);
    const uint32_t tags[] = {1, 1};
    w.add_packed_uint32(2, std::begin(tags), std::end(tags));
    w.add_uint32(4, 2);
    w.add_uint32(2, 0);
    // 300 takes two bytes in the packed run and stands for a step of 150, so the second point is
    // at x = 1 + 150 = 151.
    const uint32_t rest[] = {10, 300, 2};
    w.add_packed_uint32(4, std::begin(rest), std::end(rest));
    w.add_uint32(2, 1);
  }
  auto tile = Decode(TileWithFeatureBytes(feature), 4096);
  const TFeature& f = *FirstFeature(*tile).featuresList();
  EXPECT_EQ(f.tags, (std::vector<uint32_t>{0, 1, 1, 0, 1}));
  EXPECT_EQ(f.geometry, (std::vector<uint32_t>{9, 2, 2, 10, 300, 2}));
  EXPECT_EQ(PartsOf(FirstFeature(*tile).LPoints()), Parts({{{1, 1}, {151, 2}}}));
}

// The messages of a decoded tile copied out stay whole after the tile is gone.
TEST(VectorTileWire, CopiedMessagesOutliveTheirTile) {
  // Declared outside the block so that both copies are still there when the tile is destroyed at
  // its end.
  TLayer copy;
  TFeature feature;
  {
    TLayer layer = MakeLayer("l", {MakeFeature(VMT_LINESTRING, {9, 2, 2, 10, 4, 4}, {0, 0})});
    layer.keys = {"k"};
    layer.values.resize(1);
    // The text is long enough not to fit in a string's inline buffer, so the copy must own memory
    // of its own for the check below to hold.
    layer.values[0].setString_value("a value longer than any short string");
    auto tile = Decode(TileBytes({layer}), 4096);
    copy = tile->Tile().layers.at(0);
    feature = tile->Tile().layers.at(0).features.at(0);
  }
  EXPECT_EQ(feature.geometry, (std::vector<uint32_t>{9, 2, 2, 10, 4, 4}));
  ASSERT_EQ(copy.features.size(), 1u);
  EXPECT_EQ(copy.features[0].tags, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(copy.features[0].geometry, feature.geometry);
  EXPECT_EQ(copy.values.at(0).Text(), "a value longer than any short string");
  // A decoded layer can also be built directly on a message. It refers to copy by pointer, so copy
  // has to outlive it.
  TDecodedLayer decoded(&copy, 4096);
  EXPECT_EQ(PartsOf(decoded.Features()[0].LPoints()), Parts({{{1, 1}, {3, 3}}}));
}

TEST(VectorTileWire, TextLengthsAndEncoding) {
  const auto layerWithKey = [](const std::string& keyField) {
    std::string layer;
    protozero::pbf_writer w(layer);
    w.add_uint32(15, 2);
    w.add_string(1, "l");
    // The key field is added behind the writer's back as raw bytes. This is what allows a length
    // that does not match the data; the writer would always give a correct one.
    layer += keyField;
    return LayerTile(layer);
  };
  const auto keyOfLength = [&](size_t n) {
    std::string field;
    protozero::pbf_writer w(field);
    w.add_string(3, std::string(n, 'k'));
    return layerWithKey(field);
  };
  TTile tile;
  // The two lengths lie on either side of the limit: 2^20 - 1 bytes are accepted and 2^20 bytes
  // are refused.
  std::string ok = keyOfLength(1048575);
  ASSERT_NO_THROW(tile.LoadFromBuffer(ok.data(), ok.size()));
  EXPECT_EQ(tile.layers[0].keys.at(0).size(), 1048575u);
  std::string tooLong = keyOfLength(1048576);
  EXPECT_THROW(tile.LoadFromBuffer(tooLong.data(), tooLong.size()), EProtocolBufferError);

  // The second literal is split before "abc" because a hex escape takes as many hex digits as
  // follow it, and a, b and c are hex digits.
  const std::string badLengths[] = {
      layerWithKey(std::string("\x1a\xff\xff\xff\xff\x0f", 6)),  // -1 as a 32-bit length
      // 2^32 + 3 would read as 3 if only 32 bits were kept
      layerWithKey(std::string("\x1a\x83\x80\x80\x80\x10" "abc", 9)),
  };
  for (const std::string& b : badLengths)
    EXPECT_THROW(tile.LoadFromBuffer(b.data(), b.size()), EProtocolBufferError);

  // A layer message whose declared length goes beyond 32 bits.
  const std::string hugeLayer("\x1a\x83\x80\x80\x80\x10\x0a\x01l", 9);
  EXPECT_THROW(tile.LoadFromBuffer(hugeLayer.data(), hugeLayer.size()), EProtocolBufferError);

  // Text that is not UTF-8 reads as empty: a layer name, a key and a string value.
  std::string layer;
  {
    protozero::pbf_writer w(layer);
    w.add_uint32(15, 2);
    w.add_string(1, "\xC0\xAF");
    w.add_string(3, "bad\xFF");
    // The nested writer puts the value message straight into the layer and fills in its length
    // when it is destroyed. The block makes that happen before the layer is wrapped below.
    protozero::pbf_writer v(w, 4);
    v.add_string(1, "\xE2\x82");
  }
  const std::string b = LayerTile(layer);
  ASSERT_NO_THROW(tile.LoadFromBuffer(b.data(), b.size()));
  EXPECT_EQ(tile.layers[0].name, "");
  // One bad byte empties the whole text; the readable part "bad" is not kept.
  EXPECT_EQ(tile.layers[0].keys.at(0), "");
  EXPECT_EQ(tile.layers[0].values.at(0).Text(), "");
}

TEST(VectorTileWire, MalformedMessagesFail) {
  // The lengths are passed to the constructor because a zero byte, as in the second case, would
  // otherwise end the string. In the layer cases 0x1a opens a layer and 0x78 0x02 is its version,
  // so the version is present and the defect named beside the case is what fails.
  const std::string cases[] = {
      std::string("\x1a\x05\x78\x02", 4),          // layer longer than the data
      std::string("\x00\x01", 2),                  // field number 0
      std::string("\x1b\x1c", 2),                  // group wire types
      std::string("\x1a\x02\x7d\x02", 4),          // version as a 32-bit fixed value
      std::string("\x1a\x04\x78\x02\x0a\x01", 6),  // name longer than its layer
      std::string("\x1a\x03\x78\x02\x28", 5),      // extent varint cut off
  };
  for (const std::string& c : cases) {
    TDecodedTile tile;
    EXPECT_THROW(tile.LoadFromBuffer(c.data(), c.size(), 512), EProtocolBufferError);
  }
}

TEST(VectorTileWire, ValueTextForms) {
  // Builds a tile around one encoded value and returns that value by copy, since the tile itself
  // ends with the call.
  const auto valueOf = [](const std::string& valueBytes) {
    std::string layer;
    {
      protozero::pbf_writer w(layer);
      w.add_uint32(15, 2);
      w.add_string(1, "l");
      w.add_message(4, valueBytes);
    }
    TTile tile;
    const std::string b = LayerTile(layer);
    tile.LoadFromBuffer(b.data(), b.size());
    return tile.layers.at(0).values.at(0);
  };
  const auto bytes = [](const std::function<void(protozero::pbf_writer&)>& fill) {
    std::string s;
    protozero::pbf_writer w(s);
    fill(w);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Floats and doubles are shown with 15 significant digits, so 0.1f, widened to double, reads
  // 0.100000001490116 and not 0.1. For a bool any non-zero number counts as true.
  const Case cases[] = {
      {"uint of 2^64 - 1 reads unsigned", bytes([](auto& w) { w.add_uint64(5, UINT64_MAX); }),
       "18446744073709551615"},
      {"int", bytes([](auto& w) { w.add_int64(4, INT64_MIN); }), "-9223372036854775808"},
      {"sint", bytes([](auto& w) { w.add_sint64(6, -3); }), "-3"},
      {"float 0.1", bytes([](auto& w) { w.add_float(2, 0.1f); }), "0.100000001490116"},
      {"double", bytes([](auto& w) { w.add_double(3, 123456789.123456789); }), "123456789.123457"},
      {"bool false", bytes([](auto& w) { w.add_bool(7, false); }), "0"},
      {"bool of 2 is true", bytes([](auto& w) { w.add_uint64(7, 2); }), "1"},
      {"last field read wins: int", bytes([](auto& w) { w.add_string(1, "a"); w.add_int64(4, 5); }), "5"},
      {"last field read wins: string", bytes([](auto& w) { w.add_int64(4, 5); w.add_string(1, "a"); }), "a"},
      {"unknown field skipped", bytes([](auto& w) { w.add_string(1, "a"); w.add_uint32(9, 5); }), "a"},
      {"no field", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(valueOf(c.bytes).Text(), c.text) << c.what;
}

TEST(VectorTileWire, WriterWritesEveryField) {
  TTile tile;
  TLayer layer = MakeLayer("roads", {MakeFeature(VMT_LINESTRING, {9, 2, 2, 10, 4, 4}, {0, 1, 1, 0})}, 512);
  // An id of 2^40 does not survive if it is handled in 32 bits anywhere on the way.
  layer.features[0].id = 1ull << 40;
  layer.keys = {"class", "lanes"};
  layer.values.resize(2);
  layer.values[0].setString_value("motorway");
  layer.values[1].setUint_value(3);
  layer.values[1].setDouble_value(2.5);  // a value may hold several fields
  tile.layers.push_back(layer);
  tile.layers.push_back(MakeLayer("empty", {}));

  TMemoryStream stream;
  tile.SaveToStream(stream);
  // Reading starts at the current position, which is behind the written bytes after saving.
  stream.setPosition(0);
  TTile back;
  back.LoadFromStream(stream);
  ExpectSameMessages(tile, back);
  EXPECT_EQ(back.layers[0].values[1].uint_value(), 3u);
  // Text() follows the last field read, so the double has to come after the uint in the written
  // bytes, although its field number is lower (3 against 5).
  EXPECT_EQ(back.layers[0].values[1].Text(), "2.5");

  back.Clear();
  EXPECT_TRUE(back.layers.empty());
}

// ---------------------------------------------------------------------------------------------
// Decoded tile

TEST(VectorTileDecoded, LoadingAndLayerLookup) {
  // An empty stream: no layers.
  auto tile = Decode("", 512);
  // An empty stream is a valid tile, and a lookup in it gives null instead of throwing.
  EXPECT_TRUE(tile->Layers().empty());
  EXPECT_EQ(tile->getLayer("water"), nullptr);

  const std::string first = TileBytes({MakeLayer("Water", {MakeFeature(VMT_POINT, {9, 2, 2})}),
                                       MakeLayer("roads", {})});
  tile->LoadFromBuffer(first.data(), first.size(), 512);
  ASSERT_NE(tile->getLayer("WATER"), nullptr);
  EXPECT_EQ(tile->getLayer("WATER")->Layer()->name, "Water");
  EXPECT_EQ(tile->getLayer("roads"), tile->Layers()[1].get());
  // A name has to match in full; "road" is a prefix of a layer that exists and still finds
  // nothing.
  EXPECT_EQ(tile->getLayer("road"), nullptr);

  // A second load leaves no trace of the first tile.
  const std::string second = TileBytes({MakeLayer("buildings", {})});
  TMemoryStream stream;
  stream.WriteBuffer("junk", 4);  // read from the stream's position on
  stream.WriteBuffer(second.data(), static_cast<int64_t>(second.size()));
  stream.setPosition(4);
  // Moves the translation away from its initial value, so that the check after the load can show
  // that loading resets it to -1.
  tile->Transform(3, 3, 2.0);
  tile->LoadFromStream(stream, 512);
  EXPECT_EQ(tile->NameLayers(), (std::vector<std::string>{"buildings"}));
  EXPECT_EQ(tile->getLayer("water"), nullptr);
  EXPECT_NE(tile->getLayer("buildings"), nullptr);
  EXPECT_EQ(tile->XTranslate(), -1);

  // A stream that is not in memory.
  test::TempDir dir;
  {
    // The block closes the file before it is opened for reading. The directory object is declared
    // ahead of both streams and is therefore removed after they are closed.
    TFileStream out(dir.file("t.mvt"), fmCreate);
    out.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  }
  TFileStream in(dir.file("t.mvt"), fmOpenRead);
  tile->LoadFromStream(in, 512);
  EXPECT_EQ(tile->NameLayers(), (std::vector<std::string>{"Water", "roads"}));

  tile->Clear();
  EXPECT_TRUE(tile->Layers().empty());
  EXPECT_TRUE(tile->Tile().layers.empty());
  EXPECT_TRUE(tile->NameLayers().empty());
}

TEST(VectorTileDecoded, ReloadingLeavesNothingOfTheFormerTile) {
  TLayer big = MakeLayer("a", {MakeFeature(VMT_LINESTRING, {9, 2, 2, 10, 4, 4}, {0, 0}),
                               MakeFeature(VMT_POINT, {9, 6, 6}, {0, 0}),
                               MakeFeature(VMT_POLYGON, {9, 0, 0, 18, 4, 0, 0, 4, 15})});
  big.features[0].id = 7;
  big.keys = {"k"};
  big.values.resize(1);
  big.values[0].setInt_value(3);
  TLayer big2 = big;
  big2.name = "b";
  const std::string first = TileBytes({big, big2, MakeLayer("c", {})});
  // The second tile has fewer layers and a feature with no content at all, so anything kept from
  // the first tile would show up as an extra layer, tag, id or geometry.
  const std::string second = TileBytes({MakeLayer("x", {MakeFeature(UNKNOWN, {})}, 256)});

  TDecodedTile tile;
  tile.LoadFromBuffer(first.data(), first.size(), 512);
  tile.LoadFromBuffer(second.data(), second.size(), 512);
  // A message that has read nothing but the second tile is the measure: the reused one must not
  // differ from it in any compared field.
  TTile fresh;
  fresh.LoadFromBuffer(second.data(), second.size());
  ExpectSameMessages(tile.Tile(), fresh);
  ASSERT_EQ(tile.Layers().size(), 1u);
  EXPECT_TRUE(tile.Layers()[0]->Features()[0].LPoints().empty());

  // A load that fails half-way keeps only what it read: here the first layer and the one
  // feature of the second layer read before its bad extent.
  std::string bad;
  {
    std::string layer;
    protozero::pbf_writer w(layer);
    w.add_uint32(15, 2);
    w.add_string(1, "bad");
    std::string feature;
    protozero::pbf_writer f(feature);
    f.add_enum(3, VMT_POINT);
    w.add_message(2, feature);
    // Written as text, the extent has the wrong wire type. It comes after the feature, so the
    // feature has already been read when the load fails.
    w.add_string(5, "4096");  // an extent that is not a number
    protozero::pbf_writer t(bad);
    // TileBytes gives a whole tile, so substr(2) cuts off the layer's field byte and its length
    // byte to leave the bare message. That works while the layer is shorter than 128 bytes, when
    // its length takes one byte.
    t.add_message(3, TileBytes({MakeLayer("ok", {})}).substr(2));
    t.add_message(3, layer);
  }
  // Loads the large tile first, so that the failing load has old contents to replace: its second
  // layer had a feature with the id 7 and a geometry.
  tile.LoadFromBuffer(first.data(), first.size(), 512);
  EXPECT_THROW(tile.LoadFromBuffer(bad.data(), bad.size(), 512), EProtocolBufferError);
  ASSERT_EQ(tile.Tile().layers.size(), 2u);
  EXPECT_EQ(tile.Tile().layers[0].name, "ok");
  EXPECT_TRUE(tile.Tile().layers[0].features.empty());
  ASSERT_EQ(tile.Tile().layers[1].features.size(), 1u);
  EXPECT_EQ(tile.Tile().layers[1].features[0].id, 0u);
  EXPECT_TRUE(tile.Tile().layers[1].features[0].geometry.empty());
  // The whole message is read before a layer is decoded, so a reading error leaves no decoded
  // layer, not even for the good first one. This differs from the extent of 0, which is found
  // while decoding.
  EXPECT_TRUE(tile.Layers().empty());
  EXPECT_EQ(tile.getLayer("a"), nullptr);
}

TEST(VectorTileDecoded, PropertyLookups) {
  TLayer layer = MakeLayer("poi", {MakeFeature(VMT_POINT, {9, 2, 2}, {0, 0, 1, 1, 2, 2, 0, 3, 3, 1}),
                                   // a pair out of range stops the walk
                                   MakeFeature(VMT_POINT, {9, 2, 2}, {1, 1, 7, 0, 0, 0}),
                                   // odd tag count: the last index has no partner
                                   MakeFeature(VMT_POINT, {9, 2, 2}, {0, 0, 1})});
  // The first two keys are equal when ASCII case is ignored, and the last starts with a letter
  // outside ASCII, so both sides of the comparison rule are covered.
  layer.keys = {"name", "NAME", "open", "\xC3\x84rea"};
  layer.values.resize(4);
  layer.values[0].setString_value("Caf\xC3\xA9");
  layer.values[1].setString_value("second");
  layer.values[2].setBool_value(false);
  layer.values[3].setString_value("later");
  auto tile = Decode(TileBytes({layer}), 512);
  auto features = tile->Layers()[0]->Features();

  TDecodedFeature& f = features[0];
  // Keys compare ignoring ASCII case: the first matching pair in tag order answers.
  EXPECT_EQ(f.getKey("NAME"), "Caf\xC3\xA9");
  EXPECT_EQ(f.getKey("name"), "Caf\xC3\xA9");
  // Answers are kept under the spelling that was asked for, so "NAME" and "name" take two entries
  // although they give the same text.
  EXPECT_EQ(f.DecodeKeysCount(), 2u);
  EXPECT_EQ(f.getKey("open"), "0");
  EXPECT_EQ(f.getKey("missing"), "");
  EXPECT_EQ(f.DecodeKeysCount(), 4u);  // the empty answer is kept too
  EXPECT_EQ(f.getKey("missing"), "");
  EXPECT_EQ(f.DecodeKeysCount(), 4u);
  // The list is not reduced like the lookup: it has a line for each pair in tag order, including
  // the repeated key.
  EXPECT_EQ(f.getKeys(), "name=Caf\xC3\xA9\r\nNAME=second\r\nopen=0\r\nname=later\r\n\xC3\x84rea=second\r\n");
  // Only ASCII letters fold.
  EXPECT_EQ(f.getKey("\xC3\xA4rea"), "");

  EXPECT_EQ(features[1].getKey("NAME"), "second");
  EXPECT_EQ(features[1].getKey("name"), "second");
  // The pair with key index 7 ends the walk, so the good pair (0, 0) behind it is not listed.
  EXPECT_EQ(features[1].getKeys(), "NAME=second\r\n");
  EXPECT_EQ(features[2].getKeys(), "name=Caf\xC3\xA9\r\n");
  EXPECT_EQ(features[2].getKey("NAME"), "Caf\xC3\xA9");
}

// ---------------------------------------------------------------------------------------------
// Screen coordinates

TEST(VectorTileTransform, FormulasPerGeometryType) {
  const std::string bytes = TileBytes({MakeLayer(
      "l", {MakeFeature(VMT_LINESTRING, {9, zz(1), zz(3), 10, zz(2), zz(2)}),  // (1,3) (3,5)
            MakeFeature(VMT_POLYGON, {9, zz(1), zz(1), 18, zz(2), 0, 0, zz(2), 15}),
            MakeFeature(VMT_POINT, {17, zz(1), zz(1), zz(2), zz(2)})})});  // (1,1) (3,3)
  auto tile = Decode(bytes, 4096);
  auto features = tile->Layers()[0]->Features();
  TDecodedFeature& line = features[0];
  TDecodedFeature& polygon = features[1];
  TDecodedFeature& point = features[2];

  // Lines: round(zoom * x + translate), halves to even.
  line.Transform(10, 1, 0.5);
  // Rounding halves to even sends 10.5 down to 10 and 11.5 up to 12; rounding them upwards would
  // give 11 and 12.
  EXPECT_EQ(PartsOf(line.Points()), Parts({{{10, 2}, {12, 4}}}));  // 10.5 2.5 / 11.5 3.5
  EXPECT_EQ(line.XTranslate(), 10);
  EXPECT_EQ(line.YTranslate(), 1);
  EXPECT_EQ(line.Zoom(), 0.5);
#if !LW_VCL
  ASSERT_EQ(line.PathDatas().size(), 1u);
  const TFeaturePath& path = *line.PathDatas()[0];
  // The path keeps the transformed coordinates before rounding, so it is finer than Points from
  // the same call.
  EXPECT_EQ(path.Points, (std::vector<TPointF>{{10.5f, 2.5f}, {11.5f, 3.5f}}));
  EXPECT_FALSE(path.Closed);
  polygon.Transform(0, 0, 1.25);
  ASSERT_EQ(polygon.PathDatas().size(), 1u);
  EXPECT_TRUE(polygon.PathDatas()[0]->Closed);
  // The closing point is part of the path as well: three corners and the repeated first one.
  EXPECT_EQ(polygon.PathDatas()[0]->Points.size(), 4u);
  EXPECT_EQ(polygon.PathDatas()[0]->Points[1], (TPointF{3.75f, 1.25f}));
  EXPECT_EQ(PartsOf(polygon.Points()), Parts({{{1, 1}, {4, 1}, {4, 4}, {1, 1}}}));
#endif

  // Points: round(zoom * x) + translate.
  point.Transform(1, 1, 0.5);
  // The order of the steps matters: adding the translation first would round 1.5 and 2.5 to 2 and
  // 2 instead of giving 1 and 3.
  EXPECT_EQ(PartsOf(point.Points()), Parts({{{1, 1}, {3, 3}}}));  // round(0.5)=0, round(1.5)=2

  // Tile-wide: ceil(zoom * x) + translate, paths untouched, the features' arguments kept.
  tile->Transform(1, 1, 0.5);
  // Rounding up gives ceil(0.5) + 1 = 2 for the first point, where the feature's own transform
  // gave 1.
  EXPECT_EQ(PartsOf(point.Points()), Parts({{{2, 2}, {3, 3}}}));
  EXPECT_EQ(PartsOf(line.Points()), Parts({{{2, 3}, {3, 4}}}));
  // The feature still reports the arguments of its own last call, although its points now come
  // from the tile's transform.
  EXPECT_EQ(line.XTranslate(), 10);
  EXPECT_EQ(tile->XTranslate(), 1);
  EXPECT_EQ(tile->Zoom(), 0.5);
#if !LW_VCL
  EXPECT_EQ(line.PathDatas()[0]->Points[0], (TPointF{10.5f, 2.5f}));
#endif

  // Huge values saturate instead of overflowing.
  point.Transform(INT32_MAX, INT32_MIN, 1e12);
  // The scaled value is limited to INT32_MAX first and the translation is added after that, so y
  // becomes INT32_MAX + INT32_MIN = -1. On x the sum would overflow and is limited once more.
  EXPECT_EQ(PartsOf(point.Points()), Parts({{{INT32_MAX, INT32_MIN + INT32_MAX}, {INT32_MAX, INT32_MIN + INT32_MAX}}}));
  line.Transform(0, 0, -1e300);
  EXPECT_EQ(PartsOf(line.Points()), Parts({{{INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}}}));
}

TEST(VectorTileTransform, RepeatedArgumentsNeverLeaveStalePoints) {
  const std::string bytes = TileBytes({MakeLayer(
      "l", {MakeFeature(VMT_LINESTRING, {9, zz(1), zz(3), 10, zz(2), zz(2)}),
            MakeFeature(VMT_POINT, {9, zz(1), zz(1)})})});
  auto tile = Decode(bytes, 4096);
  TDecodedLayer& layer = *tile->Layers()[0];
  TDecodedFeature& line = layer.Features()[0];
  TDecodedFeature& point = layer.Features()[1];
  const Parts lineAt = {{{10, 2}, {12, 4}}};  // Transform(10, 1, 0.5)
  // The tile rounds up before it translates: (1, 3) at 0.5 gives 1 + 10 = 11 and 2 + 1 = 3. The
  // difference from lineAt shows which of the two transforms ran last.
  const Parts lineByTile = {{{11, 3}, {12, 4}}};

  line.Transform(10, 1, 0.5);
  EXPECT_EQ(PartsOf(line.Points()), lineAt);
  // Repeated calls are where a shortcut on equal arguments could go wrong, so this test changes
  // the points by other means between such calls and checks that they are computed again.
  line.Transform(10, 1, 0.5);  // the same arguments: same points
  EXPECT_EQ(PartsOf(line.Points()), lineAt);

  // The tile-wide transform overwrites the points; the feature's next call with its old
  // arguments brings its own result back.
  tile->Transform(10, 1, 0.5);
  EXPECT_EQ(PartsOf(line.Points()), lineByTile);
  line.Transform(10, 1, 0.5);
  EXPECT_EQ(PartsOf(line.Points()), lineAt);
  // ... and the tile's next call with its old arguments redoes its own.
  tile->Transform(10, 1, 0.5);
  EXPECT_EQ(PartsOf(line.Points()), lineByTile);

  // getBound copies the decode-square points; a later Transform recomputes.
  line.getBound();
  EXPECT_EQ(PartsOf(line.Points()), PartsOf(line.LPoints()));
#if !LW_VCL
  EXPECT_EQ(line.PathDatas().size(), 1u);
#endif
  line.Transform(10, 1, 0.5);
  EXPECT_EQ(PartsOf(line.Points()), lineAt);
  point.getBound();  // points are left alone
  // The point still has the result of the last tile-wide call: ceil(0.5) + 10 = 11 and ceil(0.5) +
  // 1 = 2.
  EXPECT_EQ(PartsOf(point.Points()), Parts({{{11, 2}}}));

  // The layer brings every feature to its arguments, whatever happened since its last call.
  layer.Transform(0, 0, 2.0);
  tile->Transform(0, 0, 2.0);  // ceil and round agree on whole values
  // Moves one feature away on its own, so the layer's next call, with the arguments it had before,
  // must not be skipped.
  line.Transform(5, 5, 1.0);
  layer.Transform(0, 0, 2.0);
  EXPECT_EQ(PartsOf(line.Points()), Parts({{{2, 6}, {6, 10}}}));
  EXPECT_EQ(layer.XTranslate(), 0);
  EXPECT_EQ(layer.Zoom(), 2.0);

  // A fresh tile's first tile-wide call with the initial arguments still computes.
  auto fresh = Decode(bytes, 4096);
  EXPECT_EQ(fresh->XTranslate(), -1);
  EXPECT_EQ(fresh->YTranslate(), 0);
  EXPECT_EQ(fresh->Zoom(), 1.0);
  // These are the very values a new tile reports, while its points are still zero. Taking equal
  // arguments as a reason to do nothing would leave (0, 0) instead of (1 - 1, 1 + 0) = (0, 1).
  fresh->Transform(-1, 0, 1.0);
  EXPECT_EQ(PartsOf(fresh->Layers()[0]->Features()[1].Points()), Parts({{{0, 1}}}));
}
