// TOSMFile: the OSM XML and OLT readers (run on the read thread).
#include <charconv>
#include <cmath>

#include "core/ulwMapUtil_blanks.h"
#include "osm/ulwOSM.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// from_chars takes no leading plus, so one is stripped first. The whole text must be used up:
// "12a" fails although v already holds 12, so read v only after a true result. Empty text and
// values beyond 64 bits fail too.
bool toInt64(std::string_view s, int64_t& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Same rules as toInt64. The isfinite test is needed because from_chars also accepts words such as
// "inf" and "nan".
bool toDouble(std::string_view s, double& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// A coordinate attribute: 0 when missing or empty, -77 when not a number.
double coordinate(std::string_view tag, std::string_view name) {
  std::string_view raw;
  if (!OSMTagAttribute(tag, name, raw) || raw.empty()) return 0;
  double v = 0;
  return toDouble(raw, v) ? v : kOSMNoCoordinate;
}

// Splits at single blanks (empty fields kept).
std::vector<std::string_view> splitBlanks(std::string_view s) {
  // The pieces are views into s and live only as long as its text. Two blanks in a row give an
  // empty piece, so "OLT  5" becomes "OLT", "", "5" and later fields keep their index.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t sp = s.find(' ', start);
    out.push_back(s.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return out;
}

// The next blank-separated token of s from pos (runs of blanks skipped).
bool nextToken(std::string_view s, size_t& pos, std::string_view& token) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos >= s.size()) return false;
  const size_t start = pos;
  while (pos < s.size() && s[pos] != ' ') ++pos;
  // pos is left just behind the token, so a caller can hand on the rest of the line with
  // substr(pos).
  token = s.substr(start, pos - start);
  return true;
}

// A position on the globe: latitude within -90..90, longitude within -180..180.
bool onGlobe(double lat, double lng) { return std::fabs(lat) <= 90 && std::fabs(lng) <= 180; }

// Every kind other than node and way reads as "relation", so pass only the three element kinds.
const char* elementWord(TTagOSM kind) {
  return kind == tagNode ? "node" : kind == tagWay ? "way" : "relation";
}

// How a report names an element: "way 7", or "a way without a numeric id".
std::string elementName(TTagOSM kind, bool hasId, int64_t id) {
  return hasId ? std::string(elementWord(kind)) + " " + std::to_string(id)
               : "a " + std::string(elementWord(kind)) + " without a numeric id";
}

bool decodeOltPosition(std::string_view text, double& lat, double& lng) {
  size_t pos = 0;
  int64_t a = 0, b = 0;
  // Latitude is encoded first, then longitude, both as scaled integers. If either cannot be
  // decoded, lat and lng stay untouched.
  if (!DecodePolylineValue(text, pos, a) || !DecodePolylineValue(text, pos, b)) return false;
  const double f = PolylineFactor(6);
  lat = static_cast<double>(a) / f;
  lng = static_cast<double>(b) / f;
  return true;
}
}  // namespace

// ---- tag text ---------------------------------------------------------------------------------
TTagOSM OSMTagKind(std::string_view TagText) noexcept {
  size_t end = 0;
  while (end < TagText.size() && !IsLineBlank(TagText[end]) && TagText[end] != '/' && TagText[end] != '>') ++end;
  // A closing tag starts with the slash that ends a name in the first scan, so that scan stops at
  // 0. Scanning again from 1 keeps the slash in the name, and "/way" can match its own row.
  if (end == 0 && !TagText.empty() && TagText[0] == '/') {
    end = 1;
    while (end < TagText.size() && !IsLineBlank(TagText[end]) && TagText[end] != '>') ++end;
  }
  const std::string_view name = TagText.substr(0, end);
  struct Row {
    std::string_view name;
    TTagOSM kind;
  };
  static constexpr Row kRows[] = {
      {"?xml", tagXml},      {"osm", tagOsm},       {"bounds", tagBounds},         {"node", tagNode},
      {"/node", tagEndNode}, {"tag", tagTag},       {"way", tagWay},               {"/way", tagEndWay},
      {"nd", tagND},         {"relation", tagRelation}, {"/relation", tagEndRelation}, {"member", tagMember},
      {"/osm", tagEndOSM},
  };
  // The match is exact and case-sensitive. Names not in the table, comments among them, give
  // tagNone, which ParseOSM skips.
  for (const Row& r : kRows)
    if (r.name == name) return r.kind;
  return tagNone;
}

// Walks the attributes from left to right and returns the first whose whole name matches, so
// asking for "id" does not hit "uid". Value is a view into TagText with its entities still
// encoded, and it is left unchanged when the result is false.
bool OSMTagAttribute(std::string_view TagText, std::string_view Name, std::string_view& Value) noexcept {
  size_t pos = 0;
  // Skip the element name.
  while (pos < TagText.size() && !IsLineBlank(TagText[pos])) ++pos;
  while (pos < TagText.size()) {
    while (pos < TagText.size() && IsLineBlank(TagText[pos])) ++pos;
    const size_t nameStart = pos;
    while (pos < TagText.size() && TagText[pos] != '=' && !IsLineBlank(TagText[pos])) ++pos;
    const std::string_view name = TagText.substr(nameStart, pos - nameStart);
    while (pos < TagText.size() && IsLineBlank(TagText[pos])) ++pos;
    // A word without an equals sign is dropped and the scan goes on at the next word, so in:
    // checked id="5" the id is still found.
    if (pos >= TagText.size() || TagText[pos] != '=') {
      if (name.empty()) ++pos;  // a stray character ("/", "?")
      continue;
    }
    ++pos;
    while (pos < TagText.size() && IsLineBlank(TagText[pos])) ++pos;
    if (pos >= TagText.size()) return false;
    const char quote = TagText[pos];
    if (quote != '"' && quote != '\'') {
      // An unquoted value runs to the next blank.
      const size_t vs = pos;
      while (pos < TagText.size() && !IsLineBlank(TagText[pos])) ++pos;
      if (name == Name) {
        Value = TagText.substr(vs, pos - vs);
        return true;
      }
      continue;
    }
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside. Skipping values whole also keeps text like "id=5" within a value from being taken
    // for an attribute. An unclosed quote ends the search.
    const size_t close = TagText.find(quote, pos + 1);
    if (close == std::string_view::npos) return false;
    if (name == Name) {
      Value = TagText.substr(pos + 1, close - pos - 1);
      return true;
    }
    pos = close + 1;
  }
  return false;
}

// Decodes in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
std::string OSMDecodeEntities(std::string_view S) {
  if (S.find('&') == std::string_view::npos) return std::string(S);
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] != '&') {
      out.push_back(S[i++]);
      continue;
    }
    const size_t semi = S.find(';', i + 1);
    // A semicolon more than 12 characters on is not taken as the end of this entity, so a bare
    // ampersand in running text stays as it is. The longest code point written without padding,
    // "&#x10FFFF;", has its semicolon 9 characters on.
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back(S[i++]);
      continue;
    }
    const std::string_view ent = S.substr(i + 1, semi - i - 1);
    bool done = true;
    if (ent == "amp") out.push_back('&');
    else if (ent == "lt") out.push_back('<');
    else if (ent == "gt") out.push_back('>');
    else if (ent == "quot") out.push_back('"');
    else if (ent == "apos") out.push_back('\'');
    else if (ent.size() > 1 && ent[0] == '#') {
      uint32_t cp = 0;
      // Both number forms are read: "&#x41;" leaves the digits "41" in base 16 and "&#65;" leaves
      // "65" in base 10, and both give "A".
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      const std::string_view digits = ent.substr(hex ? 2 : 1);
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // Zero, the surrogate range and anything above 0x10FFFF are not characters that UTF-8 can
      // carry here, so such an entity stays as text.
      if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && cp > 0 &&
          cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF))
        AppendUtf8(out, static_cast<char32_t>(cp));
      else
        done = false;
    } else {
      done = false;
    }
    if (done) {
      i = semi + 1;
    } else {
      // Only the ampersand is copied. The following characters then pass through as plain text, so
      // an unknown "&foo;" comes out unchanged.
      out.push_back(S[i++]);
    }
  }
  return out;
}

// ---- OSM XML ----------------------------------------------------------------------------------
bool TOSMFile::CheckSignatureOSM() {
  // Header values from an earlier document must not survive, so they are reset before the first
  // test can return false.
  FBounds = TBoundsLatLng{-1, -1, -1, -1};
  FTimestamp.clear();
  FRootSeen = false;
  const size_t osm = FStringBuffet.find("<osm");
  if (osm == std::string::npos) return false;
  // The declaration, comments and processing instructions may come first; the first element
  // must be osm with a version.
  std::string_view tag;
  bool found = false;
  while (ReadTagOSM(tag)) {
    const TTagOSM kind = OSMTagKind(tag);
    if (kind == tagXml || (!tag.empty() && (tag[0] == '?' || tag[0] == '!'))) continue;
    std::string_view version;
    // Set even when the version is missing, since ParseOSM uses it to choose between a header
    // failure and a report of a document cut short.
    FRootSeen = kind == tagOsm;
    found = kind == tagOsm && OSMTagAttribute(tag, "version", version);
    if (found) {
      const size_t eq = tag.find("version");
      const size_t q = tag.find_first_of("'\"", eq);
      // Remembers which quote the document uses, taken from the first one after "version":
      // version='0.6' sets the single quote.
      if (q != std::string_view::npos) Quote_Car = tag[q];
    }
    if (found) {
      std::string_view ts;
      if (OSMTagAttribute(tag, "timestamp", ts)) FTimestamp = OSMDecodeEntities(ts);
    }
    break;
  }
  if (!found) return false;
  // Only looks ahead in the text already buffered. The read offset does not move, so ParseOSM
  // still starts right behind the osm tag.
  const size_t b = FStringBuffet.find("<bounds", FOffsetStringBuffet);
  if (b != std::string::npos) {
    const size_t gt = FStringBuffet.find('>', b);
    if (gt != std::string::npos) {
      const std::string_view t = std::string_view(FStringBuffet).substr(b + 1, gt - b - 1);
      auto num = [&](std::string_view name) {
        std::string_view raw;
        double v = 0;
        // A missing or unreadable side becomes -1, the same value the bounds were reset to.
        return OSMTagAttribute(t, name, raw) && toDouble(raw, v) ? v : -1.0;
      };
      FBounds.SWLat = num("minlat");
      FBounds.SWLng = num("minlon");
      FBounds.NELat = num("maxlat");
      FBounds.NELng = num("maxlon");
    }
  } else if (FFilterBounds.Count() > 0) {
    // With no bounds element in the buffered text, the first filter area stands in for the
    // document's own bounds.
    FBounds = FFilterBounds.FABoundsLatLng[0];
  }
  return true;
}

// A whole document whose ways come before its nodes is read nodes first.
void TOSMFile::rearrangeFirstBlock() {
  // Moving blocks needs the whole document in the buffer. Without </osm> in it the text is left in
  // its order.
  const size_t endOsm = FStringBuffet.find("</osm>", FOffsetStringBuffet);
  if (endOsm == std::string::npos) return;
  auto findElement = [&](std::string_view open) {
    size_t at = FOffsetStringBuffet;
    while ((at = FStringBuffet.find(open, at)) != std::string::npos && at < endOsm) {
      // The character behind the name is checked so that a longer element name beginning with
      // "way" or "node" does not match.
      const char next = at + open.size() < FStringBuffet.size() ? FStringBuffet[at + open.size()] : '\0';
      if (IsLineBlank(next) || next == '>' || next == '/') return at;
      at += open.size();
    }
    return std::string::npos;
  };
  const size_t way = findElement("<way");
  const size_t node = findElement("<node");
  if (way == std::string::npos || node == std::string::npos || way > node) return;
  // With H for the text before the first way, W for way up to node and N for node up to </osm>,
  // the text H W N </osm> becomes H N W </osm>. H is unchanged and the search began at the read
  // offset, so that offset still fits the new text. Anything behind </osm> is dropped.
  std::string text = FStringBuffet.substr(0, way);
  text.append(FStringBuffet, node, endOsm - node);
  text.append(FStringBuffet, way, node - way);
  text += "</osm>";
  FStringBuffet = std::move(text);
}

void TOSMFile::writeConversion(std::string_view text) {
  if (FMemoryStreamOSMtoOLT && !text.empty())
    FMemoryStreamOSMtoOLT->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// Closes the node block of the conversion: all collected nodes are written, then the way heading.
// It has to run once the nodes are complete, which is at the first way, at the first relation if
// no way block was begun, or at the end of the document.
void TOSMFile::writeNodesToConversion() {
  if (!FMemoryStreamOSMtoOLT) return;
  std::string text;
  FNodeList->ToOLT(FMemoryStreamOSMtoOLT.get(), text);
  writeConversion("[way]\r\n");
}

void TOSMFile::ParseOSM() {
  FKeyList->Clear();
  FValueList->Clear();
  // These two are entered first, right after clearing, because xmlNd marks junctions with the pair
  // (0, 0) and relies on both having id 0.
  FKeyList->GetID("junction");
  FValueList->GetID("yes");
  FNodeList->FBounds = FBounds;
  FWayList->FBounds = FBounds;
  FRelationList->FBounds = FBounds;
  // Has to come before the first tag is read, because xmlNd looks up nodes that are already in the
  // list.
  rearrangeFirstBlock();
  writeConversion("[node]\r\n");
  FBlockOSM = poNode;
  FFirstWay = FFirstRelation = true;
  FStopRead = false;
  FNode = nullptr;
  FWay = nullptr;
  FRelation = nullptr;
  FCurrent = nullptr;
  FOpenElement = tagNone;
  // An element still open when the next begins (or the document ends) is ended as if its end
  // tag had come; the document is reported as not read whole.
  auto endOpen = [this] {
    if (FNode) xmlEndNode();
    if (FWay) xmlEndWay();
    if (FRelation) xmlEndRelation();
  };
  std::string_view tag;
  while (!FCancelParse.load(std::memory_order_relaxed) && !FStopRead && ReadTagOSM(tag)) {
    const bool empty = !tag.empty() && tag.back() == '/';
    const TTagOSM kind = OSMTagKind(tag);
    if (kind == tagOsm) FRootSeen = true;
    // Nesting is tracked in FOpenElement apart from FNode, FWay and FRelation, since those stay
    // null for elements that are filtered out or have no numeric id. It runs before endOpen and
    // reports the missing end tag, while endOpen finishes the object.
    xmlNesting(kind, tag, empty);
    if (kind == tagNode || kind == tagWay || kind == tagRelation) endOpen();
    switch (kind) {
      case tagNode:
        // Cleared even if nodes are not wanted, so that tags inside a skipped node do not land on
        // an earlier element.
        FCurrent = nullptr;
        if (FFilterPrimitive.contains(poNode)) xmlNode(tag, empty);
        break;
      case tagEndNode:
        if (FNode) xmlEndNode();
        break;
      case tagTag:
        xmlTag(tag);
        break;
      case tagWay:
        xmlWay(tag);
        // A self-closing way has no end tag to come, so it is ended here. Having no points, it is
        // removed by xmlEndWay.
        if (empty && FWay) xmlEndWay();
        break;
      case tagND:
        if (FWay) xmlNd(tag);
        break;
      case tagEndWay:
        if (FWay) xmlEndWay();
        break;
      case tagRelation:
        xmlRelation(tag);
        if (empty && FRelation) xmlEndRelation();
        break;
      case tagMember:
        if (FRelation) xmlMember(tag);
        break;
      case tagEndRelation:
        if (FRelation) xmlEndRelation();
        break;
      case tagEndOSM:
        FStopRead = true;
        break;
      default:
        break;
    }
  }
  // The source ended (neither the end of the document, a filter nor a cancel stopped the read):
  // it was cut short, or holds no OSM XML.
  if (!FStopRead && !FCancelParse.load(std::memory_order_relaxed)) {
    if (!FRootSeen) failRead(headerFailure());
    else if (FOpenElement != tagNone)
      failRead("the document ends inside " + elementName(FOpenElement, FOpenHasId, FOpenId));
    else failRead("the document ends before </osm>");
  }
  // Finishes an element left open by the end of the text, a stop or a cancel, so that it still
  // passes the filters instead of staying in its list unchecked.
  endOpen();
  FNode = nullptr;
  FWay = nullptr;
  FRelation = nullptr;
  FCurrent = nullptr;
  FNodeRefused.reset();
  FWayRefused.reset();
  FRelationRefused.reset();
  // No way or relation closed the node block, so the nodes have not been written to the conversion
  // yet.
  if (FBlockOSM == poNode) writeNodesToConversion();
}

void TOSMFile::ParseOSMToShapes() {
  ParseOSM();
  // Built once after the whole parse, when the shapes are complete.
  if (FShapes) FGeoJSONForShapes = ShapesGeoJSON();
}

void TOSMFile::xmlNesting(TTagOSM kind, std::string_view tag, bool empty) {
  switch (kind) {
    case tagNode:
    case tagWay:
    case tagRelation: {
      std::string_view raw;
      int64_t id = 0;
      const bool hasId = OSMTagAttribute(tag, "id", raw) && toInt64(raw, id);
      // Two elements may not be open at once. A node 8 starting inside way 7 gives "way 7 has no
      // end tag before node 8", and node 8 then becomes the open element.
      if (FOpenElement != tagNone)
        failRead(elementName(FOpenElement, FOpenHasId, FOpenId) + " has no end tag before " +
                 elementName(kind, hasId, id));
      FOpenElement = empty ? tagNone : kind;
      FOpenHasId = hasId;
      FOpenId = id;
      break;
    }
    case tagEndNode:
    case tagEndWay:
    case tagEndRelation: {
      const TTagOSM opener = kind == tagEndNode ? tagNode : kind == tagEndWay ? tagWay : tagRelation;
      // An end tag that does not fit is reported but leaves the open element as it is, so its real
      // end tag can still match.
      if (FOpenElement == opener) FOpenElement = tagNone;
      else failRead("</" + std::string(elementWord(opener)) + "> closes no open " + elementWord(opener));
      break;
    }
    case tagEndOSM:
      if (FOpenElement != tagNone)
        failRead(elementName(FOpenElement, FOpenHasId, FOpenId) + " has no end tag before </osm>");
      break;
    default:
      break;
  }
}

void TOSMFile::xmlNode(std::string_view tag, bool empty) {
  std::string_view raw;
  int64_t id = 0;
  // Without a numeric id FNode and FCurrent stay null, so the tags and the end tag of this node
  // are passed over.
  if (!OSMTagAttribute(tag, "id", raw) || !toInt64(raw, id)) return;
  auto node = std::make_unique<TNodeOSM>();
  node->Id = id;
  node->Lat = coordinate(tag, "lat");
  node->Lng = coordinate(tag, "lon");
  // A self-closing node has no tags to wait for, so all its checks run here before it enters the
  // list. Other nodes are checked in xmlEndNode, because the filter needs their tags.
  if (empty) {
    if (!onGlobe(node->Lat, node->Lng)) {
      ++FOffGlobeNodes;
      // The id is kept so that xmlNd can tell a way point left out for its position from one that
      // is merely unknown.
      FOffGlobeIds.insert(id);
      return;
    }
    if (!FFilterBounds.IsValidPosition(node->Lat, node->Lng)) return;
    const TActionOSMFilter act = FFilterNode.Filter(*this, *node);
    // afStop ends the reading and also drops this element, since only afAccept keeps it. The other
    // element kinds follow the same rule.
    if (act == afStop) FStopRead = true;
    if (act != afAccept) return;
    if (FFilterPrimitive.contains(poWay)) FNodeList->Add(node);  // a refused duplicate is let go
    return;
  }
  // Add takes the node over only when it returns true. A refused duplicate moves to FNodeRefused,
  // so its tags still have an element to go to without changing the node stored first.
  TNodeOSM* p = FNodeList->Add(node) ? FNodeList->LastAdded() : (FNodeRefused = std::move(node)).get();
  FNode = p;
  FCurrent = p;
}

void TOSMFile::xmlEndNode() {
  const bool offGlobe = !onGlobe(FNode->Lat, FNode->Lng);
  if (offGlobe && !FNodeRefused) {
    ++FOffGlobeNodes;
    FOffGlobeIds.insert(FNode->Id);
  }
  // When ways are not read, a node without tags is of no use as a way point and is removed.
  bool remove = offGlobe || !FFilterBounds.IsValidPosition(FNode->Lat, FNode->Lng) ||
                (!FFilterPrimitive.contains(poWay) && FNode->KeyValues.empty());
  if (!remove) {
    const TActionOSMFilter act = FFilterNode.Filter(*this, *FNode);
    if (act == afStop) FStopRead = true;
    remove = act != afAccept;
  }
  // A refused duplicate never entered the list, so removeLast would delete a different node here.
  // Otherwise the node being read is the last one added and can be removed that way.
  if (FNodeRefused) {
    FNodeRefused.reset();
  } else if (remove) {
    FNodeList->removeLast();
  }
  FNode = nullptr;
  FCurrent = nullptr;
}

void TOSMFile::xmlTag(std::string_view tag) {
  if (!FCurrent) return;
  std::string_view k, v;
  if (!OSMTagAttribute(tag, "k", k) || !OSMTagAttribute(tag, "v", v)) return;
  // Tested before the texts are looked up, so a full element adds no new keys or values to the
  // pools.
  if (FCurrent->KeyValues.size() >= static_cast<uint32_t>(FMaxTagByElement)) return;
  const uint32_t key = FKeyList->GetID(OSMDecodeEntities(k));
  const std::string value = OSMDecodeEntities(v);
  // A value is split at semicolons into several pairs with the same key: "pizza;;pasta" gives one
  // pair for "pizza" and one for "pasta". Empty pieces are skipped, so an empty value adds no
  // pair. The limit is tested again for each piece.
  size_t start = 0;
  while (start <= value.size()) {
    size_t semi = value.find(';', start);
    if (semi == std::string::npos) semi = value.size();
    if (semi > start) {
      if (FCurrent->KeyValues.size() >= static_cast<uint32_t>(FMaxTagByElement)) break;
      FCurrent->addKeyValue(key, FValueList->GetID(std::string_view(value).substr(start, semi - start)));
    }
    start = semi + 1;
  }
}

void TOSMFile::xmlWay(std::string_view tag) {
  FCurrent = nullptr;
  FWay = nullptr;
  if (!FFilterPrimitive.contains(poWay)) {
    if (FFirstWay) {
      FFirstWay = false;
      // Nodes come before ways, so once the first way appears and neither ways nor relations are
      // wanted, nothing useful follows.
      if (!FFilterPrimitive.contains(poRelation)) FStopRead = true;
    }
    return;
  }
  if (FFirstWay) {
    FFirstWay = false;
    FBlockOSM = poWay;
    // Done before the id is checked, so the node block is closed even if this first way is
    // skipped.
    writeNodesToConversion();
  }
  std::string_view raw;
  int64_t id = 0;
  if (!OSMTagAttribute(tag, "id", raw) || !toInt64(raw, id)) return;
  auto way = std::make_unique<TWayOSM>();
  way->Id = id;
  way->ResetBounds();
  TWayOSM* p = FWayList->Add(way) ? FWayList->LastAdded() : (FWayRefused = std::move(way)).get();
  FWay = p;
  FCurrent = p;
  // Both flags belong to one way and are set by xmlNd. They must be cleared here or the next way
  // would inherit them.
  FWayMarked = false;
  FWayOffGlobe = false;
}

void TOSMFile::xmlNd(std::string_view tag) {
  std::string_view raw;
  int64_t ref = 0;
  if (!OSMTagAttribute(tag, "ref", raw) || !toInt64(raw, ref)) return;
  if (TNodeOSM* node = FNodeList->Find(ref)) {
    // Counts how often way points use this node, stopping at 255 so the counter cannot wrap. The
    // third use adds the pair (0, 0), junction=yes, and the test for exactly 3 adds it just once.
    // A closed way that lists its first node again counts it twice.
    if (node->Junction < 255) {
      ++node->Junction;
      if (node->Junction == 3) node->addKeyValue(0, 0);
    }
    // The way only points to a node owned by FNodeList, so that node must outlive the way. A point
    // built further down from the nd's own position is handed to the way itself.
    FWay->Nodes.Add(node);
    FWay->IncludeInBounds(node->Lat, node->Lng);
    return;
  }
  std::string_view lat, lon;
  // The node is not in the list, so the position may be given on the nd itself. A missing or
  // unreadable number leaves kOSMNoCoordinate.
  double la = kOSMNoCoordinate, lo = kOSMNoCoordinate;
  if (!OSMTagAttribute(tag, "lat", lat) || !toDouble(lat, la)) la = kOSMNoCoordinate;
  if (!OSMTagAttribute(tag, "lon", lon) || !toDouble(lon, lo)) lo = kOSMNoCoordinate;
  // A node left out for its position, or a position of the nd itself off the globe.
  if (FOffGlobeIds.contains(ref) || !onGlobe(la, lo)) FWayOffGlobe = true;
  if (FWayOffGlobe || !FFilterBounds.IsValidPosition(la, lo)) {
    // One unusable point marks the whole way, which xmlEndWay then removes, so no way is kept with
    // a gap in its line.
    FWayMarked = true;
    return;
  }
  auto point = std::make_unique<TNodeGeo>();
  point->Lat = la;
  point->Lng = lo;
  FWay->Nodes.Add(std::move(point));
  FWay->IncludeInBounds(la, lo);
}

bool TOSMFile::xmlEndWay() {
  bool remove = FWay->Nodes.Count() == 0 || FWayMarked;
  if (!remove) {
    const TActionOSMFilter act = FFilterWay.Filter(*this, *FWay);
    if (act == afStop) FStopRead = true;
    remove = act != afAccept;
  }
  if (FWayRefused) {
    FWayRefused.reset();
  } else if (remove) {
    if (FWayOffGlobe) ++FOffGlobeWays;
    FWayList->removeLast();
  } else if (FMemoryStreamOSMtoOLT) {
    std::string line;
    WayToOLT(*FWay, line);
    writeConversion(line);
    // In a conversion each accepted way is written at once and the list emptied, so memory does
    // not grow with the number of ways. Relations therefore cannot find their ways later, which
    // xmlEndRelation allows for.
    FWayList->Clear();
  }
  FWay = nullptr;
  FCurrent = nullptr;
  return !remove;
}

void TOSMFile::xmlRelation(std::string_view tag) {
  FCurrent = nullptr;
  FRelation = nullptr;
  if (!FFilterPrimitive.contains(poRelation)) return;
  if (FFirstRelation) {
    FFirstRelation = false;
    // With no way block before it, the nodes and an empty way block are written first, so the
    // headings keep the order node, way, relation.
    if (FBlockOSM == poNode) writeNodesToConversion();
    FBlockOSM = poRelation;
    writeConversion("[relation]\r\n");
  }
  std::string_view raw;
  int64_t id = 0;
  if (!OSMTagAttribute(tag, "id", raw) || !toInt64(raw, id)) return;
  auto rel = std::make_unique<TRelationOSM>();
  rel->Id = id;
  TRelationOSM* p =
      FRelationList->Add(rel) ? FRelationList->LastAdded() : (FRelationRefused = std::move(rel)).get();
  FRelation = p;
  FCurrent = p;
  FRelationHasMember = false;
}

void TOSMFile::xmlMember(std::string_view tag) {
  std::string_view type, ref, role;
  int64_t id = 0;
  if (!OSMTagAttribute(tag, "type", type) || !OSMTagAttribute(tag, "ref", ref) || type.empty() ||
      !toInt64(ref, id))
    return;
  TMemberOSM m;
  // Only the first letter of the type decides. Any other letter drops the member.
  switch (type[0]) {
    case 'n': m.EType = poNode; break;
    case 'w': m.EType = poWay; break;
    case 'r': m.EType = poRelation; break;
    default: return;
  }
  m.Ref = id;
  OSMTagAttribute(tag, "role", role);
  m.idRole = FValueList->GetID(OSMDecodeEntities(role));
  // FRelationHasMember tells that at least one member was found, FComplete that none was missing.
  // Once one is found and another missing, neither can change, so further lookups are skipped.
  // Members that are relations count as found without a lookup, as they may come later in the
  // document.
  if (!FRelationHasMember || FRelation->FComplete) {
    const bool found = m.EType == poRelation || (m.EType == poNode ? FNodeList->Find(id) != nullptr
                                                                   : FWayList->Find(id) != nullptr);
    if (found) FRelationHasMember = true;
    else FRelation->FComplete = false;
  }
  FRelation->FList.push_back(m);
}

bool TOSMFile::xmlEndRelation() {
  bool remove = false;
  if (FRelationHasMember) {
    const TActionOSMFilter act = FFilterRelation.Filter(*this, *FRelation);
    if (act == afStop) FStopRead = true;
    remove = act != afAccept;
  } else {
    // A relation with no member found is dropped, except in a conversion, where the ways have
    // already been cleared from their list and a failed lookup proves nothing.
    remove = !FMemoryStreamOSMtoOLT;
  }
  if (FRelationRefused) {
    FRelationRefused.reset();
  } else if (remove) {
    FRelationList->removeLast();
  }
  if (FMemoryStreamOSMtoOLT) {
    std::string text;
    FRelationList->ToOLT(FMemoryStreamOSMtoOLT.get(), text);
    // Relations too are written one at a time and let go. If this one was removed above, the list
    // has nothing of it left to write.
    FRelationList->Clear();
  }
  FRelation = nullptr;
  FCurrent = nullptr;
  return !remove;
}

// ---- OLT --------------------------------------------------------------------------------------
bool TOSMFile::CheckSignatureOLT() {
  FBlockOLT = btNone;
  FOltVersion = 0;
  std::string_view line;
  if (!ReadLineOLT(line)) return false;
  const std::vector<std::string_view> f = splitBlanks(line);
  if (f.empty() || f[0] != "OLT") return false;
  // Fields are taken by position: 1 to 4 are the bounds, 6 the timestamp and 7 the version. A
  // missing or unreadable bound gives -1.
  auto num = [&](size_t i) {
    double v = -1;
    return i < f.size() && toDouble(f[i], v) ? v : -1.0;
  };
  FBounds.SWLat = num(1);
  FBounds.SWLng = num(2);
  FBounds.NELat = num(3);
  FBounds.NELng = num(4);
  FTimestamp = f.size() > 6 ? std::string(f[6]) : std::string();
  double version = 0;
  // Without a readable version this is 0, and oltWay then expects no area column at the start of a
  // way line.
  FOltVersion = f.size() > 7 && toDouble(f[7], version) ? version : 0;
  return true;
}

void TOSMFile::readPairs(std::string_view text, TBaseOSM& e) const {
  size_t pos = 0;
  std::string_view k, v;
  // Tokens are taken two at a time, so a key without a value at the end of the line is ignored.
  while (nextToken(text, pos, k) && nextToken(text, pos, v)) {
    int64_t a = 0, b = 0;
    // Numbers that are not ids read as absent tags.
    const uint32_t key = toInt64(k, a) && a >= 0 && a < UINT32_MAX ? static_cast<uint32_t>(a) : UINT32_MAX;
    const uint32_t value = toInt64(v, b) && b >= 0 && b < UINT32_MAX ? static_cast<uint32_t>(b) : UINT32_MAX;
    // The pair is added even if a number was unreadable, so the following pairs do not shift: "3 x
    // 5 6" gives 3 with an absent value, then 5 with 6.
    e.addKeyValue(key, value);
  }
}

// A node line holds the id, the encoded position, then key and value ids. The position is checked
// before the pairs are read, so nodes outside the area cost little.
void TOSMFile::oltNode(std::string_view line) {
  size_t pos = 0;
  std::string_view idText, position;
  int64_t id = 0;
  if (!nextToken(line, pos, idText) || !toInt64(idText, id) || !nextToken(line, pos, position)) return;
  auto node = std::make_unique<TNodeOSM>();
  node->Id = id;
  if (!decodeOltPosition(position, node->Lat, node->Lng)) return;
  if (!onGlobe(node->Lat, node->Lng)) {
    ++FOffGlobeNodes;
    return;
  }
  if (!FFilterBounds.IsValidPosition(node->Lat, node->Lng)) return;
  readPairs(line.substr(pos), *node);
  const TActionOSMFilter act = FFilterNode.Filter(*this, *node);
  if (act == afStop) FStopRead = true;
  if (act != afAccept) return;
  if (FShapes) {
    NodeTOShapes(node.get(), FShapes);
    // Once drawn, the node is stored only if the data is to be kept, and otherwise freed on
    // return.
    if (!FSaveOltData) return;
  }
  FNodeList->Add(node);
}

void TOSMFile::oltWay(std::string_view line) {
  size_t pos = 0;
  std::string_view token;
  // Lines of versioned files start with the way's area as four whole numbers in ten-thousandths of
  // a degree: "485000,23000,486000,24000" stands for 48.5, 2.3, 48.6 and 2.4. A way outside the
  // filter is dropped before its geometry is decoded.
  if (FOltVersion > 0) {
    if (!nextToken(line, pos, token)) return;
    int64_t v[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      // The fourth number runs to the end of the token, so a fifth one makes it unreadable and the
      // way is skipped.
      const size_t comma = i < 3 ? token.find(',', at) : token.size();
      if (comma == std::string_view::npos || !toInt64(token.substr(at, comma - at), v[i])) return;
      at = comma + 1;
    }
    if (!FFilterBounds.IsValidArea(static_cast<double>(v[0]) / 10000, static_cast<double>(v[1]) / 10000,
                                   static_cast<double>(v[2]) / 10000, static_cast<double>(v[3]) / 10000))
      return;
  }
  int64_t id = 0;
  std::string_view geometry;
  if (!nextToken(line, pos, token) || !toInt64(token, id) || !nextToken(line, pos, geometry)) return;
  auto way = std::make_unique<TWayOSM>();
  way->Id = id;
  way->ResetBounds();
  way->Nodes.DecodeGeometry(geometry, 6);
  // A line needs at least two points. Geometry that yields fewer is skipped.
  if (way->Nodes.Count() < 2) return;
  for (int32_t i = 0; i < way->Nodes.Count(); ++i) {
    const TNodeOSM* p = way->Nodes.getNode(i);
    if (!onGlobe(p->Lat, p->Lng)) {
      ++FOffGlobeWays;
      return;
    }
    // Without an area column the filter is applied to each point instead, and a single point
    // outside drops the whole way.
    if (FOltVersion <= 0 && !FFilterBounds.IsValidPosition(p->Lat, p->Lng)) return;
    way->IncludeInBounds(p->Lat, p->Lng);
  }
  readPairs(line.substr(pos), *way);
  const TActionOSMFilter act = FFilterWay.Filter(*this, *way);
  if (act == afStop) FStopRead = true;
  if (act != afAccept) return;
  if (FShapes) {
    WayTOShapes(way.get(), FShapes);
    // Kept while relations are read: the multipolygons take their rings from them.
    if (!FSaveOltData && !FFilterPrimitive.contains(poRelation)) return;
  }
  FWayList->Add(way);
}

void TOSMFile::oltRelation(std::string_view line, std::string_view tags) {
  size_t pos = 0;
  std::string_view token;
  int64_t id = 0;
  if (!nextToken(line, pos, token) || !toInt64(token, id)) return;
  auto rel = std::make_unique<TRelationOSM>();
  rel->Id = id;
  bool hasMember = false;
  std::string_view type, ref, role;
  while (nextToken(line, pos, type)) {
    // Members come as triples of type, reference and role id. An unknown type or an unfinished
    // triple ends the list and keeps the members read so far.
    if (type != "n" && type != "w" && type != "r") break;
    if (!nextToken(line, pos, ref) || !nextToken(line, pos, role)) break;
    int64_t m = 0, r = 0;
    // All three tokens are already used up, so skipping an unreadable reference leaves the next
    // triple in step.
    if (!toInt64(ref, m)) continue;
    TMemberOSM member;
    member.EType = type == "n" ? poNode : type == "w" ? poWay : poRelation;
    member.Ref = m;
    member.idRole = toInt64(role, r) && r >= 0 && r < UINT32_MAX ? static_cast<uint32_t>(r) : UINT32_MAX;
    // Same rule as in xmlMember: look up only while the answer can still change one of the two
    // flags. Nodes and ways must already be in their lists, so their blocks have to come first.
    if (!hasMember || rel->FComplete) {
      const bool found = member.EType == poRelation ||
                         (member.EType == poNode ? FNodeList->Find(m) != nullptr : FWayList->Find(m) != nullptr);
      if (found) hasMember = true;
      else rel->FComplete = false;
    }
    rel->FList.push_back(member);
  }
  if (!hasMember) return;
  // A lone "*" stands for a relation without tags.
  if (tags != "*") readPairs(tags, *rel);
  const TActionOSMFilter act = FFilterRelation.Filter(*this, *rel);
  if (act == afStop) FStopRead = true;
  if (act != afAccept) return;
  FRelationList->Add(rel);
}

// No extra step is needed, as ParseOLT itself draws into FShapes when that is set.
void TOSMFile::ParseOLTToShapes() { ParseOLT(); }

void TOSMFile::ParseOLT() {
  FNodeList->FBounds = FBounds;
  FWayList->FBounds = FBounds;
  FRelationList->FBounds = FBounds;
  // Pools already filled by an earlier pass are kept, so reading the text again does not add their
  // entries twice. The key count decides for both pools.
  const bool readPools = FKeyList->Count() == 0;
  const bool readRelations = FFilterPrimitive.contains(poRelation) && FRelationList->Count() == 0;
  // Per-element conversion needs the special ids of the pools, complete once [node] begins.
  bool specialIds = false;
  FStopRead = false;
  std::string_view line;
  while (!FCancelParse.load(std::memory_order_relaxed) && !FStopRead && ReadLineOLT(line)) {
    // Only the exact headings switch the block. Any other line starting with a bracket falls
    // through as data, so a key or value may begin with one.
    if (!line.empty() && line.front() == '[') {
      if (line == "[key]") { FBlockOLT = btKey; continue; }
      if (line == "[value]") { FBlockOLT = btValue; continue; }
      if (line == "[node]") {
        FBlockOLT = btNode;
        if (!specialIds) {
          FKeyList->UpdateSpecialKeyValues();
          FValueList->UpdateSpecialKeyValues();
          specialIds = true;
        }
        continue;
      }
      if (line == "[way]") { FBlockOLT = btWay; continue; }
      if (line == "[relation]") { FBlockOLT = btRelation; continue; }
    }
    switch (FBlockOLT) {
      case btKey:
        if (readPools) FKeyList->Add(line);
        break;
      case btValue:
        if (readPools) FValueList->Add(line);
        break;
      case btNode:
        if (FFilterPrimitive.contains(poNode)) oltNode(line);
        break;
      case btWay:
        if (FFilterPrimitive.contains(poWay)) oltWay(line);
        break;
      case btRelation: {
        // The tag line may come from the next block: keep the first line.
        const std::string first(line);
        std::string_view tags;
        // A relation takes two lines, and both are read even if relations are not wanted, so a tag
        // line is never taken for the next relation. If the second is missing, the relation counts
        // as untagged and the text as cut.
        if (!ReadLineOLT(tags)) {
          tags = "*";
          FLineCut = true;
        }
        if (readRelations) oltRelation(first, tags);
        break;
      }
      default:
        break;
    }
  }
  // Reported only if the text itself ran out. After a stop by a filter or a cancel the rest was
  // left unread on purpose.
  if (!FStopRead && !FCancelParse.load(std::memory_order_relaxed) && FLineCut)
    failRead("it ends inside a line (its last line has no line break)");
  if (FShapes) {
    // Has to wait until the loop is done, since a multipolygon takes its rings from ways that must
    // all be in the list.
    MultipolygonsToShapes(FShapes);
    // Kept for the areas only.
    if (!FSaveOltData) {
      FRelationList->Clear();
      FWayList->Clear();
    }
  }
}

}  // namespace orvane
