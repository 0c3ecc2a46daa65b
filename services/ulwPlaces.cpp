/*
 * Runs place searches and turns the XML answers into result lists. A call on the searcher stores a
 * job and wakes the worker, whose doExecute takes a snapshot of the settings, builds the query and
 * looks for an answer in the given file, the archive, the disk cache and the server, in that
 * order. ReadPlaceResults scans the text, collecting nodes and ways, and joins them after the
 * scan, when the nodes can be looked up by id. The worker then replaces the result list, stores
 * the text and status, and raises the completion, so a handler finds both in place. Settings and
 * answer are shared under CritSect, the list under its own lock and the waiting job under
 * FJobLock, while the abort and running marks are atomics.
 */
#include "services/ulwPlaces.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/lwtXml.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwDispatcher.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "services/ulwGeocoders.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

TLWGlobalString _XAPI_SERVER("https://overpass-api.de/api/xapi?");
TLWGlobalString _XAPI_FALLBACK_SERVER("https://overpass.openstreetmap.ru/cgi/xapi?");

namespace {

constexpr std::string_view kLineEscapes = ";=\r\n";

// Folds only A to Z, whatever the locale: "Name" equals "NAME", while the bytes of accented UTF-8
// letters must match exactly.
bool sameAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The host (and port) of a server address: between "://" and the next "/" or "?".
std::string hostOf(const std::string& Url) {
  // A text without "://" is read from its first character, so "host:8080/x?" gives "host:8080".
  size_t start = Url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t end = Url.find_first_of("/?", start);
  return Url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An attribute value with its character references decoded.
std::string decodeValue(std::string_view S) {
  return S.find('&') == std::string_view::npos ? std::string(S) : DecodeEntities(S);
}

// The attributes of a tag as the scanner leaves them (FParams): name=value pairs, values quoted
// with " or ', blanks around "=" allowed; a trailing "/" of a self-closing tag is ignored.
template <class F>
void forEachAttribute(std::string_view A, F&& Visit) {
  size_t p = 0;
  const size_t n = A.size();
  while (p < n) {
    while (p < n && (A[p] == ' ' || A[p] == '/')) ++p;
    const size_t nameStart = p;
    while (p < n && A[p] != '=' && A[p] != ' ') ++p;
    const std::string_view name = A.substr(nameStart, p - nameStart);
    while (p < n && A[p] == ' ') ++p;
    // A name with no "=" is passed over without a visit: in "a b=1" the scan resumes at "b" and
    // only b is reported.
    if (p >= n || A[p] != '=') {
      if (p == nameStart) ++p;
      continue;
    }
    ++p;
    while (p < n && A[p] == ' ') ++p;
    if (p >= n) break;
    std::string_view value;
    if (A[p] == '"' || A[p] == '\'') {
      // A quote that is never closed takes the rest of the text as its value and ends the loop.
      // Visit receives views into A, still encoded, so a caller that keeps a value must copy or
      // decode it.
      const size_t close = A.find(A[p], p + 1);
      const size_t end = close == std::string_view::npos ? n : close;
      value = A.substr(p + 1, end - p - 1);
      p = end == n ? n : end + 1;
    } else {
      const size_t start = p;
      while (p < n && A[p] != ' ') ++p;
      value = A.substr(start, p - start);
      // In an unquoted value the closing slash of a self-closing tag sticks to the text: "v=1/"
      // gives "1".
      if (!value.empty() && value.back() == '/') value.remove_suffix(1);
    }
    // A value without a name, as in ="x", is consumed so that the scan moves on, but not reported.
    if (!name.empty()) Visit(name, value);
  }
}

// Reads an optional "-" and 1 to 18 digits. The limit keeps the value below 10^18, inside the
// int64_t range, so the loop needs no overflow test. An empty text, a lone "-", a longer number or
// another character gives 0 with Ok false; Ok is what tells this from a real id 0.
int64_t toId(std::string_view S, bool& Ok) {
  Ok = false;
  int64_t v = 0;
  bool neg = false;
  size_t i = 0;
  if (i < S.size() && S[i] == '-') neg = true, ++i;
  if (i == S.size() || S.size() - i > 18) return 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return 0;
    v = v * 10 + (S[i] - '0');
  }
  Ok = true;
  return neg ? -v : v;
}

// Whether S holds a character that a stored line escapes, or the start of an entity: one pass
// over the bytes (find_first_of looks each byte up in the set with a call of its own).
constexpr auto kDecodedBytes = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : std::string_view("&;=\r\n")) t[c] = true;
  return t;
}();

bool needsDecoding(std::string_view S) noexcept {
  // The cast keeps the index within 0 to 255 where char is signed and a UTF-8 byte would be
  // negative.
  for (const char c : S)
    if (kDecodedBytes[static_cast<unsigned char>(c)]) return true;
  return false;
}

// Appends an attribute value as a stored line holds it: entities decoded, then escaped.
void appendLineValue(std::string& Line, std::string_view V) {
  // Decoding has to come before escaping: the ";" that ends an entity is itself an escaped
  // character, so the other order would break "&amp;" apart.
  if (V.find('&') == std::string_view::npos) AppendEncodeCar(Line, kLineEscapes, V);
  else AppendEncodeCar(Line, kLineEscapes, decodeValue(V));
}

// Gives kPlaceNoPosition for an empty or unreadable value, so callers need no separate error path.
// The first loop only decides whether the text can be parsed without making a decoded copy.
double toCoordinate(std::string_view S) {
  double d;
  bool plain = !S.empty() && static_cast<unsigned char>(S.front()) > ' ' && static_cast<unsigned char>(S.back()) > ' ';
  for (size_t i = 0; plain && i < S.size(); ++i) plain = S[i] != '&';
  if (plain) {
    // The usual value: no entity and no blank around it, read where it stands.
    if (!isStrToDouble(S, d) || !(d == d)) return kPlaceNoPosition;
    return d;
  }
  const std::string t = decodeValue(S);
  // d == d is false only for NaN, which is treated like an unreadable number.
  if (!isStrToDouble(TrimBlanks(t), d) || !(d == d)) return kPlaceNoPosition;
  return d;
}

// Stops the scan of a node-only answer once it holds MaxResult places, and an aborted scan.
struct TStopScan {};

// The reader of an answer: collects the nodes and ways by element name, then makes the results.
class TPlacesXmlReader : public TlwtXML {
public:
  TPlacesXmlReader(TPlaceAnswer& Answer, TLWPlaces* Owner, int32_t MaxResult, bool WayMode,
                   const std::atomic<bool>* Abort)
      : FAnswer(Answer), FOwner(Owner), FMaxResult(MaxResult), FWayMode(WayMode), FAbort(Abort) {
    // The handlers below take the attributes from FParams themselves, through forEachAttribute.
    setUseParam(false);
  }

  // Id repeats the node's "id" line as a number for sorting and searching; it is 0 when the id
  // could not be read. Result becomes null once the node is moved to the answer.
  struct TNodeRec {
    int64_t Id = 0;
    std::unique_ptr<TLWPlaceResult> Result;
  };
  // The position is the one given on the nd element itself; it is used only when the answer holds
  // no node with this id.
  struct TWayRef {
    int64_t Ref = 0;
    double Lat = kPlaceNoPosition, Lng = kPlaceNoPosition;
  };
  // Id stays text because it is only compared and written out. Tags are complete name=value lines,
  // already escaped.
  struct TWayRec {
    std::string Id;
    std::vector<TWayRef> Refs;
    std::vector<std::string> Tags;
  };

  std::vector<TNodeRec> Nodes;
  std::vector<TWayRec> Ways;
  // Lets the caller tell a document of another kind from an OpenStreetMap one that was cut short.
  bool SawOsm = false;
  // Set just before a deliberate stop, at the closing osm tag or at MaxResult. An abort throws the
  // same TStopScan but leaves this false, which is how the catch tells them apart.
  bool Ended = false;
  // Text of the remark elements; it reaches the host only when the answer holds no node.
  std::string Remark;

protected:
  void doOnText() override {
    if (FInRemark && !NodeIsComment()) Remark += NodeText();
  }

  void doOnTag() override {
    // Polls the flag on each 64th tag, counting before the name is looked at so that ignored
    // elements count too. Relaxed order is enough, since ReadPlaceResults loads the flag again
    // after the scan.
    if (FAbort != nullptr && (++FTagCount & 63) == 0 && FAbort->load(std::memory_order_relaxed)) throw TStopScan{};
    const std::string_view name = NodeTag();
    // Most tags of an answer are node, tag and nd: told apart by their first letter and size
    // before any comparison of the whole name.
    if (name.empty()) return;
    // An element handled further down must have its first letter listed here, or its branch is
    // never reached: n covers node and nd, r covers relation and remark.
    switch (name[0]) {
      case 'n':
      case 't':
      case 'w':
      case 'r':
      case 'o':
      case '/':
        break;
      default:
        return;
    }
    if (name == "node") {
      // Completes a node whose closing tag never came; after a proper close this does nothing. A
      // self-closing node has no closing tag to wait for, so it is ended at once.
      endNode();
      startNode();
      if (NodeClose()) endNode();
    } else if (name == "tag") {
      tagElement();
    } else if (name == "nd") {
      if (FInWay) ndElement();
    } else if (name == "/node") {
      endNode();
    } else if (name == "way") {
      endNode();
      endWay();
      startWay();
      if (NodeClose()) endWay();
    } else if (name == "/way") {
      endWay();
    } else if (name == "relation") {
      endNode();
      endWay();
      // While this is set tagElement drops what it gets, so a relation's tags do not end up on a
      // node or way. A self-closing relation has no children to drop.
      FInRelation = !NodeClose();
    } else if (name == "/relation") {
      FInRelation = false;
    } else if (name == "osm") {
      SawOsm = true;
    } else if (name == "/osm") {
      // Open records are completed before the throw, because the handler that catches TStopScan
      // does not call endAll.
      endNode();
      endWay();
      Ended = true;
      throw TStopScan{};
    } else if (name == "remark") {
      FInRemark = !NodeClose();
    } else if (name == "/remark") {
      FInRemark = false;
    }
  }

public:
  // For a scan that returns without meeting the closing osm tag. It can throw TStopScan itself
  // when the last node reaches MaxResult, so it has to be called inside the try block.
  void endAll() {
    endNode();
    endWay();
  }

private:
  // Opens a node and turns each attribute into a stored line in document order, so id="7"
  // lat="1.5" gives "id=7" and "lat=1.5". Latitude and longitude are also kept as numbers, with
  // kPlaceNoPosition for a missing one. Tags that follow are appended after these lines.
  void startNode() {
    FNode = std::make_unique<TLWPlaceResult>(FOwner);
    FNode->Data().reserve(8);
    FNodeId = 0;
    double lat = kPlaceNoPosition, lng = kPlaceNoPosition;
    forEachAttribute(FParams, [&](std::string_view n, std::string_view v) {
      std::string line;
      line.reserve(n.size() + v.size() + 1);
      line.append(n).push_back('=');
      if (!needsDecoding(v)) line.append(v);
      else appendLineValue(line, v);
      FNode->Data().push_back(std::move(line));
      if (n == "id") {
        bool ok;
        FNodeId = toId(v, ok);
      } else if (n == "lat") {
        lat = toCoordinate(v);
      } else if (n == "lon") {
        lng = toCoordinate(v);
      }
    });
    FNode->setLatitude(lat);
    FNode->setLongitude(lng);
  }

  void endNode() {
    // With no node open this does nothing, so it can be called at any element boundary.
    if (!FNode) return;
    ++FAnswer.Nodes;
    // With ways in the answer, nodes are held back for the joining step and MaxResult is not
    // applied. Otherwise they go straight to the results, and the scan stops with the node that
    // fills the limit: with MaxResult 2 the third node is never read.
    if (FWayMode) {
      Nodes.push_back(TNodeRec{FNodeId, std::move(FNode)});
    } else {
      FAnswer.Results.push_back(std::move(FNode));
      if (FMaxResult > 0 && static_cast<int32_t>(FAnswer.Results.size()) >= FMaxResult) {
        Ended = true;
        throw TStopScan{};
      }
    }
    FNode.reset();
  }

  void startWay() {
    FInWay = true;
    FWay = TWayRec{};
    forEachAttribute(FParams, [&](std::string_view n, std::string_view v) {
      if (n == "id") FWay.Id = decodeValue(v);
    });
  }

  void endWay() {
    if (!FInWay) return;
    FInWay = false;
    Ways.push_back(std::move(FWay));
    // The moved-from record is replaced by a fresh one, since a moved-from string has no
    // guaranteed content.
    FWay = TWayRec{};
  }

  // Without a readable ref the element is dropped, even if it gives a position. References keep
  // their order and repeats, which a closed way needs to return to its first node.
  void ndElement() {
    TWayRef ref;
    bool ok = false;
    forEachAttribute(FParams, [&](std::string_view n, std::string_view v) {
      if (n == "ref") ref.Ref = toId(v, ok);
      else if (n == "lat") ref.Lat = toCoordinate(v);
      else if (n == "lon") ref.Lng = toCoordinate(v);
    });
    if (ok) FWay.Refs.push_back(ref);
  }

  // An open node takes the tag before an open way does. A tag without k is ignored, while one
  // without v is stored as "k=". k and v are views into FParams, so the line is built before the
  // method returns.
  void tagElement() {
    if (FInRelation || (!FNode && !FInWay)) return;
    std::string_view k, v;
    bool hasK = false;
    forEachAttribute(FParams, [&](std::string_view n, std::string_view value) {
      if (n == "k") k = value, hasK = true;
      else if (n == "v") v = value;
    });
    if (!hasK) return;
    std::string line;
    appendLineValue(line, k);
    line.push_back('=');
    appendLineValue(line, v);
    if (FNode) {
      FNode->Data().push_back(std::move(line));
      FNode->setIsTag(true);
    } else {
      FWay.Tags.push_back(std::move(line));
    }
  }

  TPlaceAnswer& FAnswer;
  TLWPlaces* FOwner;
  int32_t FMaxResult;
  bool FWayMode;
  const std::atomic<bool>* FAbort;
  uint32_t FTagCount = 0;
  // Non-null exactly while a node is open; endNode moves it out.
  std::unique_ptr<TLWPlaceResult> FNode;
  int64_t FNodeId = 0;
  bool FInWay = false;
  bool FInRelation = false;
  bool FInRemark = false;
  TWayRec FWay;
};

// Whether the text holds a <way> element (a "<way" followed by a blank, ">" or "/").
bool holdsWays(std::string_view Text) {
  // Works on the raw text before the scan, because the reader must know from its first node where
  // to store it. The character after "<way" is checked so that a longer element name starting with
  // the same letters does not count.
  for (size_t p = Text.find("<way"); p != std::string_view::npos; p = Text.find("<way", p + 4)) {
    if (p + 4 >= Text.size()) return false;
    const char c = Text[p + 4];
    if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

std::string XapiFallbackServer(const std::string& Server) {
  const std::string def = _XAPI_SERVER.get();
  const std::string fallback = _XAPI_FALLBACK_SERVER.get();
  // Tested before the hosts: if both servers share a host, the fall-back server would otherwise be
  // offered as its own replacement.
  if (Server == fallback) return {};
  const std::string host = hostOf(def);
  // Compares hosts rather than whole addresses, so another path on the default host keeps the
  // fall-back. An empty default host matches nothing.
  if (!host.empty() && hostOf(Server) == host) return fallback;
  return {};
}

// ---- TLWPlaceResult --------------------------------------------------------------------------

void TLWPlaceResult::Assign(const TLWPlaceResult* value) {
  // Null and self are ignored. The list of ways and the owner are not copied, so a copy placed in
  // a way does not carry the ways recorded on the original node.
  if (value == nullptr || value == this) return;
  FData = value->FData;
  FDetail = value->FDetail;
  FIsTag = value->FIsTag;
  FLatitude = value->FLatitude;
  FLongitude = value->FLongitude;
}

// The first matching line wins, and attributes are stored before tags: on a node read from an
// answer, "id" gives the attribute even if a tag has the same name. Lines without "=" are skipped.
std::string TLWPlaceResult::getResult(std::string_view key) const {
  for (const std::string& line : FData) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (sameAscii(std::string_view(line).substr(0, eq), key))
      return DecodeCar(kLineEscapes, std::string_view(line).substr(eq + 1));
  }
  return {};
}

void TLWPlaceResult::setResult(std::string_view key, std::string_view value) {
  for (std::string& l : FData) {
    const size_t eq = l.find('=');
    if (eq != std::string::npos && sameAscii(std::string_view(l).substr(0, eq), key)) {
      // Keeps the stored spelling of the name: setting "NAME" to "x" on "name=y" gives "name=x". A
      // key that is not found is appended as given, without escaping.
      l.resize(eq + 1);
      AppendEncodeCar(l, kLineEscapes, value);
      return;
    }
  }
  std::string line(key);
  line.push_back('=');
  AppendEncodeCar(line, kLineEscapes, value);
  FData.push_back(std::move(line));
}

std::string TLWPlaceResult::getNameResult(int32_t index) const {
  if (index < 0 || index >= CountResult()) return {};
  const std::string& line = FData[static_cast<size_t>(index)];
  // A line without "=" comes back whole, since substr takes npos as the full length.
  return line.substr(0, line.find('='));
}

std::string TLWPlaceResult::RawResult() const {
  std::string out;
  for (const std::string& line : FData) out.append(line).append("\r\n");
  return out;
}

// ---- TLWPlaceResults -------------------------------------------------------------------------

int32_t TLWPlaceResults::add(TLWPlaceResult* Value) {
  TLockGuard guard(FLock);
  // The list owns Value from here on, so the caller must not free it. The index holds only until
  // an earlier item is deleted or the list is replaced.
  FList.emplace_back(Value);
  return static_cast<int32_t>(FList.size()) - 1;
}

// The items behind the deleted one move down by one index, and pointers to the deleted item are no
// longer valid.
void TLWPlaceResults::Delete(int32_t index) {
  TLockGuard guard(FLock);
  if (index < 0 || index >= static_cast<int32_t>(FList.size())) return;
  FList.erase(FList.begin() + index);
}

void TLWPlaceResults::Clear() {
  // Declared outside the block so that the old items are destroyed after the lock is released;
  // readers wait only for the swap.
  std::vector<std::unique_ptr<TLWPlaceResult>> old;
  {
    TLockGuard guard(FLock);
    old.swap(FList);
  }
}

int32_t TLWPlaceResults::Count() const {
  TLockGuard guard(FLock);
  return static_cast<int32_t>(FList.size());
}

// The list keeps ownership and its lock is released on return. A caller that uses the pointer
// while a search may replace the list has to hold Lock until it is done.
TLWPlaceResult* TLWPlaceResults::getLWPlaceResult(int32_t index) const {
  TLockGuard guard(FLock);
  if (index < 0 || index >= static_cast<int32_t>(FList.size())) return nullptr;
  return FList[static_cast<size_t>(index)].get();
}

void TLWPlaceResults::Assign(std::vector<std::unique_ptr<TLWPlaceResult>>&& Items) {
  std::vector<std::unique_ptr<TLWPlaceResult>> old;
  {
    // Both steps happen under one lock, so a reader sees the old list or the new one, never an
    // empty list in between.
    TLockGuard guard(FLock);
    old.swap(FList);
    FList = std::move(Items);
  }
}

// ---- Reading an answer -----------------------------------------------------------------------

void ReadPlaceResults(std::string_view Text, int32_t MaxResult, bool Junction, TPlaceAnswer& Answer,
                      TLWPlaces* Owner, const std::atomic<bool>* Abort) {
  // Drops whatever the caller's Answer held. The way test must precede the reader, which gets its
  // result as the storage mode.
  Answer = TPlaceAnswer{};
  Answer.Way = holdsWays(Text);
  TPlacesXmlReader reader(Answer, Owner, MaxResult, Answer.Way, Abort);
  bool complete = false;
  std::string reason;
  try {
    complete = reader.ScanText(Text);
    if (!complete) reason = reader.LastError();
    reader.endAll();
  } catch (const TStopScan&) {
    // True after the closing osm tag or a filled MaxResult, false after an abort.
    complete = reader.Ended;
  } catch (const ElwtXMLError& e) {
    reason = e.what();
  }
  // Loaded again because the abort may have come after the last poll of the scan.
  const bool aborted = Abort != nullptr && Abort->load();
  // Nodes read before the cut are already in Results; they are cleared so that a partial list is
  // not taken for a whole one.
  if (aborted || (!complete && !reader.Ended)) {
    Answer.Results.clear();
    Answer.Complete = false;
    if (aborted) Answer.Error = "the search was abandoned";
    else if (!reader.SawOsm) Answer.Error = "the answer is no OpenStreetMap document";
    else Answer.Error = "the answer is cut short (" + reason + ")";
    return;
  }
  Answer.Complete = true;
  // Nodes without a surrounding osm element are accepted. Complete stays true on this return, so a
  // caller must look at Error or Nodes as well.
  if (!reader.SawOsm && Answer.Nodes == 0) {
    Answer.Error = "the answer is no OpenStreetMap document";
    return;
  }

  if (Answer.Way) {
    auto& nodes = reader.Nodes;
    // Sorting by id allows the binary search below. Being stable, it keeps repeated ids in
    // document order, so find returns the first of them. It also means that the nodes listed after
    // the ways come out by ascending id.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    auto find = [&](int64_t Id) -> TPlacesXmlReader::TNodeRec* {
      auto it = std::lower_bound(nodes.begin(), nodes.end(), Id, [](const auto& n, int64_t v) { return n.Id < v; });
      return it != nodes.end() && it->Id == Id ? &*it : nullptr;
    };
    auto& out = Answer.Results;
    // Only an estimate: two marker results per way plus the nodes; a node shared by ways is copied
    // for each of them.
    out.reserve(out.size() + nodes.size() + reader.Ways.size() * 2);
    for (auto& way : reader.Ways) {
      if (Abort != nullptr && Abort->load(std::memory_order_relaxed)) break;
      auto start = std::make_unique<TLWPlaceResult>(Owner);
      start->Data().push_back("id=" + EncodeCar(";=\r\n", way.Id));
      start->setLatitude(kPlaceWayStart);
      // The pointer stays valid after the move and when out grows, as only the unique_ptr changes
      // place, not the result.
      TLWPlaceResult* startPtr = start.get();
      out.push_back(std::move(start));
      TLWPlaceResult* last = nullptr;
      for (const auto& ref : way.Refs) {
        auto copy = std::make_unique<TLWPlaceResult>(Owner);
        if (TPlacesXmlReader::TNodeRec* node = find(ref.Ref)) {
          // A copy, because several ways can refer to the same node and the original may still be
          // listed after the ways.
          copy->Assign(node->Result.get());
          if (Junction && !sameAscii(copy->getResult("area"), "yes")) {
            auto& used = node->Result->Way();
            // The ways are handled one after another, so comparing with the last entry is enough
            // to count a way once: way 10 with refs 1, 2, 1 records "10" a single time on node 1.
            if (used.empty() || used.back() != way.Id) used.push_back(way.Id);
          }
        } else if (ref.Lat != kPlaceNoPosition && ref.Lng != kPlaceNoPosition) {
          // The node itself is not in the answer but the nd element gave its position, so a result
          // is made with only an id line.
          copy->Data().push_back("id=" + std::to_string(ref.Ref));
          copy->setLatitude(ref.Lat);
          copy->setLongitude(ref.Lng);
        } else {
          continue;  // a node the answer does not hold
        }
        last = copy.get();
        out.push_back(std::move(copy));
      }
      // Moving the strings out leaves the size of way.Tags unchanged, so the empty test on the
      // next line still works. The tag mark goes to the last node copy, or to the opening result
      // when the way has none.
      for (auto& t : way.Tags) startPtr->Data().push_back(std::move(t));
      if (!way.Tags.empty()) (last != nullptr ? last : startPtr)->setIsTag(true);
      auto end = std::make_unique<TLWPlaceResult>(Owner);
      end->setLatitude(kPlaceWayEnd);
      out.push_back(std::move(end));
    }
    // Junctions: the nodes of no way, and those of two ways or more.
    for (auto& node : nodes) {
      // Leaving early is enough here, as the check after the loop discards the whole list.
      if (Abort != nullptr && Abort->load(std::memory_order_relaxed)) break;
      auto& used = node.Result->Way();
      // Exactly one recorded way means the node is already listed inside that way. A node recorded
      // for ways 10 and 12 gains junction=yes, way_count=2, way1=10 and way2=12.
      if (used.size() == 1) continue;
      if (used.size() >= 2) {
        node.Result->Data().push_back("junction=yes");
        node.Result->Data().push_back("way_count=" + std::to_string(used.size()));
        for (size_t i = 0; i < used.size(); ++i)
          node.Result->Data().push_back("way" + std::to_string(i + 1) + "=" + EncodeCar(";=\r\n", used[i]));
      }
      // Leaves node.Result null, so nodes must not be searched after this loop.
      out.push_back(std::move(node.Result));
    }
    if (Abort != nullptr && Abort->load()) {
      Answer.Results.clear();
      Answer.Complete = false;
      Answer.Error = "the search was abandoned";
      return;
    }
  }
  // Ways without a single node have still produced their opening and closing results; these are
  // cleared, since they hold no place.
  if (Answer.Nodes == 0) Answer.Results.clear();
  if (Answer.Nodes == 0) Answer.Error = reader.Remark.empty() ? "no place in the answer" : "the server says: " + TrimBlanks(reader.Remark);
}

// ---- TLWPlaces -------------------------------------------------------------------------------

TLWPlaces::TLWPlaces() : FXapiServer(_XAPI_SERVER.get()) {
  // The worker is created suspended and starts with its first job. The callback captures this, so
  // the destructor has to join the worker before the searcher goes away.
  FThreadedPoolPlaces = TThread::New<TThreadedPoolPlaces>(true, false, std::string(), this,
                                                          [this](TObject* Sender) { doSearch(Sender); });
}

TLWPlaces::~TLWPlaces() {
  // Cleared before the join, so that a completion run while waiting finds no handler to call.
  OnPlacesSearch = nullptr;
  if (FThreadedPoolPlaces) {
    FThreadedPoolPlaces->Terminate();  // also wakes its wait and its download
    FThreadedPoolPlaces.reset();       // joins, running the main-thread calls it waits for
  }
}

// The lock is held from the running test to the start, so two callers cannot both get past the
// test. isSearching takes the same lock again, which relies on it being re-entrant. Abort has to
// come before the worker's Search: it sets the flag that Search clears, and in the other order the
// new search would end as abandoned.
void TLWPlaces::Search(const std::string& Tags) {
  if (Tags.empty()) return;
  TLockGuard guard(CritSect);
  if (isSearching()) return;
  FTimingSearch = GetTickCount();
  FResults.Clear();
  FThreadedPoolPlaces->Abort();
  FThreadedPoolPlaces->Search(Tags);
}

void TLWPlaces::LoadFromFile(const std::string& filename) {
  TLockGuard guard(CritSect);
  if (isSearching()) return;
  FTimingSearch = GetTickCount();
  FResults.Clear();
  FThreadedPoolPlaces->Abort();
  FThreadedPoolPlaces->setLocalFilename(filename);
}

// The running mark stays set until the worker has finished, so a Search made right after Abort is
// ignored until the completion.
void TLWPlaces::Abort() {
  TLockGuard guard(CritSect);
  FResults.Clear();
  FThreadedPoolPlaces->Abort();
}

void TLWPlaces::TextSearch(const std::string& /*TextQuery*/) {}

bool TLWPlaces::isSearching() const {
  TLockGuard guard(CritSect);
  return FThreadedPoolPlaces && FThreadedPoolPlaces->InSearch();
}

// Called by the worker's completion step without CritSect held, on the main thread or the worker
// depending on Synchro.
void TLWPlaces::doSearch(TObject* /*Sender*/) {
  if (OnPlacesSearch) OnPlacesSearch(this);
}

// Returns a copy made under the lock, because the worker replaces the text at the end of a search.
std::string TLWPlaces::Data() const {
  TLockGuard guard(CritSect);
  return FData;
}
std::string TLWPlaces::Status() const {
  TLockGuard guard(CritSect);
  return FStatus;
}
std::string TLWPlaces::LastError() const {
  TLockGuard guard(CritSect);
  return FLastError;
}
bool TLWPlaces::isWay() const {
  TLockGuard guard(CritSect);
  return FWay;
}

// For settings whose setter only stores the value; those with further effects are written out
// below. A change made during a search applies to the next one, since doExecute works on a
// snapshot. MapArchive stores just the pointer.
#define LW_PLACES_PROPERTY(Type, Getter, Setter, Field)                                               \
  Type TLWPlaces::Getter() const {                                                                     \
    TLockGuard guard(CritSect);                                                                        \
    return Field;                                                                                      \
  }                                                                                                    \
  void TLWPlaces::Setter(Type Value) {                                                                 \
    TLockGuard guard(CritSect);                                                                        \
    Field = Value;                                                                                     \
  }
LW_PLACES_PROPERTY(bool, Junction, setJunction, FJunction)
LW_PLACES_PROPERTY(int32_t, DecimalPrecision, setDecimalPrecision, FDecimalPrecision)
LW_PLACES_PROPERTY(double, LatSW, setLatSW, FLatSW)
LW_PLACES_PROPERTY(double, LngSW, setLngSW, FLngSW)
LW_PLACES_PROPERTY(double, LatNE, setLatNE, FLatNE)
LW_PLACES_PROPERTY(double, LngNE, setLngNE, FLngNE)
LW_PLACES_PROPERTY(int32_t, MaxResult, setMaxResult, FMaxResult)
LW_PLACES_PROPERTY(int32_t, Radius, setRadius, FRadius)
LW_PLACES_PROPERTY(TLWMapZip*, MapArchive, setMapArchive, FMapZip)
#undef LW_PLACES_PROPERTY

bool TLWPlaces::onlylocal() const {
  TLockGuard guard(CritSect);
  return FOnlyLocal;
}
void TLWPlaces::setonlylocal(bool Value) {
  TLockGuard guard(CritSect);
  FOnlyLocal = Value;
  FThreadedPoolPlaces->setOnlyLocal(Value);
}
std::string TLWPlaces::LocalCache() const {
  TLockGuard guard(CritSect);
  return FLocalCache;
}
// Takes FJobLock inside CritSect. The worker does not nest the two, and code that took CritSect
// while holding FJobLock could deadlock with this setter.
void TLWPlaces::setLocalCache(const std::string& Value) {
  TLockGuard guard(CritSect);
  FLocalCache = Value;
  FThreadedPoolPlaces->setLocalCache(Value);
}
std::string TLWPlaces::XapiServer() const {
  TLockGuard guard(CritSect);
  return FXapiServer;
}
void TLWPlaces::setXapiServer(const std::string& Value) {
  TLockGuard guard(CritSect);
  FXapiServer = Value;
}
std::string TLWPlaces::Adress() const {
  TLockGuard guard(CritSect);
  return FAdress;
}
void TLWPlaces::setAdress(const std::string& Value) {
  TLockGuard guard(CritSect);
  FAdress = Value;
}
// One lock for the four corners, so that a snapshot cannot mix an old corner with a new one.
void TLWPlaces::setBox(double LatSWValue, double LngSWValue, double LatNEValue, double LngNEValue) {
  TLockGuard guard(CritSect);
  FLatSW = LatSWValue;
  FLngSW = LngSWValue;
  FLatNE = LatNEValue;
  FLngNE = LngNEValue;
}
double TLWPlaces::Latitude() const {
  TLockGuard guard(CritSect);
  return FLatitude;
}
double TLWPlaces::Longitude() const {
  TLockGuard guard(CritSect);
  return FLongitude;
}
void TLWPlaces::setLatitude(double Value) {
  TLockGuard guard(CritSect);
  FLatitude = Value;
  FAdress.clear();
}
void TLWPlaces::setLongitude(double Value) {
  TLockGuard guard(CritSect);
  FLongitude = Value;
  FAdress.clear();
}
bool TLWPlaces::Synchro() const { return !FThreadedPoolPlaces || FThreadedPoolPlaces->Synchro(); }
void TLWPlaces::setSynchro(bool Value) {
  if (FThreadedPoolPlaces) FThreadedPoolPlaces->setSynchro(Value);
}

// The worker reads its settings through this copy, so a new one has to be added both here and to
// TSearchSettings to reach a search.
TLWPlaces::TSearchSettings TLWPlaces::settings() const {
  TLockGuard guard(CritSect);
  TSearchSettings s;
  s.LatSW = FLatSW;
  s.LngSW = FLngSW;
  s.LatNE = FLatNE;
  s.LngNE = FLngNE;
  s.Latitude = FLatitude;
  s.Longitude = FLongitude;
  s.Radius = FRadius;
  s.DecimalPrecision = FDecimalPrecision;
  s.MaxResult = FMaxResult;
  s.Junction = FJunction;
  s.OnlyLocal = FOnlyLocal;
  s.XapiServer = FXapiServer;
  s.LocalCache = FLocalCache;
  s.MapZip = FMapZip;
  return s;
}

void TLWPlaces::setBoxFromWorker(double LatSWValue, double LngSWValue, double LatNEValue, double LngNEValue) {
  setBox(LatSWValue, LngSWValue, LatNEValue, LngNEValue);
}

void TLWPlaces::setAnswer(std::string&& Data, bool Way, const std::string& Status, const std::string& Error) {
  TLockGuard guard(CritSect);
  FData = std::move(Data);
  FWay = Way;
  FStatus = Status;
  FLastError = Error;
}

// ---- TThreadedPoolPlaces ---------------------------------------------------------------------

struct TThreadedPoolPlaces::THttp {
  TulwHttp Http;
};

TThreadedPoolPlaces::TThreadedPoolPlaces(bool ACreateSuspended, bool OnlyLocal, const std::string& LocalCache,
                                         TLWPlaces* Places, TNotifyEvent Event)
    : TThread(ACreateSuspended), FMap(Places), FEvent(std::move(Event)), FLocalCache(LocalCache),
      FOnlyLocal(OnlyLocal), FHttp(std::make_unique<THttp>()) {
  ApplyServiceLimits(FHttp->Http.Client(), skPlaces);
  // The client is given the address of FAbort. FHttp is declared after it in the class and is
  // therefore destroyed first.
  FHttp->Http.Client().setAbortFlag(&FAbort);
}

// The thread must be joined before the members it uses are destroyed. The body also has to stand
// here, where THttp is a complete type for its unique_ptr.
TThreadedPoolPlaces::~TThreadedPoolPlaces() { StopAndJoin(); }

// The job and its flags are stored under FJobLock before the event is set, so a worker woken by it
// finds them ready.
void TThreadedPoolPlaces::Search(const std::string& value) {
  {
    std::lock_guard<std::mutex> guard(FJobLock);
    FTags = value;
    FAbort = false;
    FInSearch = true;
  }
  StartEvent.SetEvent();
  StartForJob();
}

void TThreadedPoolPlaces::setLocalFilename(const std::string& value) {
  {
    std::lock_guard<std::mutex> guard(FJobLock);
    FLocalFilename = value;
    FAbort = false;
    FInSearch = true;
  }
  StartEvent.SetEvent();
  StartForJob();
}

// The flag is set before the wake-up, so that whatever wakes finds it already raised.
void TThreadedPoolPlaces::Abort() {
  FAbort = true;
  FHttp->Http.Client().Wake();
}

void TThreadedPoolPlaces::setLocalCache(const std::string& Value) {
  std::lock_guard<std::mutex> guard(FJobLock);
  FLocalCache = Value;
}

void TThreadedPoolPlaces::TerminatedSet() {
  FAbort = true;
  FHttp->Http.Client().Wake();
  // Releases a worker that is idle in WaitFor; Execute then sees Terminated and leaves its loop.
  StartEvent.SetEvent();
}

void TThreadedPoolPlaces::doEvent() {
  // Cleared before the event is raised; otherwise a Search made from the handler would be refused
  // as still running.
  FInSearch = false;
  if (FEvent) FEvent(FMap);
}

void TThreadedPoolPlaces::Execute() {
  while (!Terminated()) {
    StartEvent.WaitFor();
    if (Terminated()) break;
    std::string tags, file;
    {
      // The job is taken and the event reset before the search runs, so that a search asked
      // for from its completion is not lost.
      std::lock_guard<std::mutex> guard(FJobLock);
      // Swapping with empty strings takes the job and clears it in one step, so it does not run
      // twice.
      tags.swap(FTags);
      file.swap(FLocalFilename);
      StartEvent.ResetEvent();
    }
    doExecute(tags, file);
  }
  FInSearch = false;
}

void TThreadedPoolPlaces::finish() {
  if (Terminated()) {
    FInSearch = false;
    return;
  }
  if (FSynchro) {
    const bool ran = Synchronize([this] {
      // Tested again on the main thread, as the worker may have been terminated while the call was
      // waiting.
      if (!Terminated()) doEvent();
    });
    // doEvent may not have run, so the running mark is cleared here instead.
    if (!ran || Terminated()) FInSearch = false;
  } else {
    doEvent();
  }
}

void TThreadedPoolPlaces::doExecute(const std::string& Tags, const std::string& LocalFilename) {
  FInSearch = true;
  // The worker can wake with nothing to do: it may take a job between its storing and the SetEvent
  // that follows, which then wakes it a second time.
  if (Tags.empty() && LocalFilename.empty()) {
    FInSearch = false;
    return;
  }
  TLWPlaces::TSearchSettings s = FMap->settings();
  std::string localCache;
  {
    std::lock_guard<std::mutex> guard(FJobLock);
    localCache = FLocalCache;
  }
  if (localCache.empty()) localCache = s.LocalCache;

  // The radius is divided by 1000, so 500 is passed as 0.5. The call overwrites the corners of the
  // snapshot, and these are written back so that the host can read the box that was searched.
  if (s.Radius >= 1) {
    boundingCoordinates(s.Latitude, s.Longitude, s.Radius / 1000.0, s.LatSW, s.LngSW, s.LatNE, s.LngNE);
    FMap->setBoxFromWorker(s.LatSW, s.LngSW, s.LatNE, s.LngNE);
  }
  // Captures the settings by reference and must be called after the box is worked out. Taking the
  // server as a parameter lets the fall-back reuse the same filter and box.
  const auto query = [&](const std::string& Server) {
    std::string url = Server;
    // Percent-encodes byte by byte: a space becomes %20 and the UTF-8 byte 0xC3 becomes %C3. "%"
    // is encoded too, so Tags must arrive unencoded: "%20" would turn into "%2520". The bytes are
    // unsigned so that the shift gives an index from 0 to 15.
    for (unsigned char c : Tags) {
      if (c <= ' ' || c >= 0x7F || c == '"' || c == '#' || c == '%' || c == '<' || c == '>') {
        static const char* const kHex = "0123456789ABCDEF";
        url += '%';
        url += kHex[c >> 4];
        url += kHex[c & 15];
      } else {
        url += static_cast<char>(c);
      }
    }
    url += "[bbox=" + DoubleToStrDigit(s.LngSW, s.DecimalPrecision) + "," + DoubleToStrDigit(s.LatSW, s.DecimalPrecision) +
           "," + DoubleToStrDigit(s.LngNE, s.DecimalPrecision) + "," + DoubleToStrDigit(s.LatNE, s.DecimalPrecision) + "]";
    return url;
  };
  // Serves both as the request and as the source of the archive and cache names, so another
  // server, filter, box or precision leads to another entry.
  std::string url = query(s.XapiServer);

  std::string answer;
  std::string error;
  bool fromServer = false;
  std::string cacheFile;
  if (!Terminated() && !FAbort) {
    if (!LocalFilename.empty()) {
      std::ifstream in(LocalFilename, std::ios::binary);
      if (in) {
        answer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!IsValidUtf8(answer)) answer = BytesToUtf8Text(answer);
      }
      if (answer.empty()) error = "the file " + LocalFilename + " cannot be read or is empty";
    }
    if (answer.empty() && !Tags.empty()) {
      const std::string crc = Crc32Str(url);
      // Read in place: with the disk cache off for geocoding, nothing is extracted into it.
      if (const auto archived = ArchivedAnswer(s.MapZip, std::string(kPlacesCacheFolder) + "/" + crc, false))
        archived(answer);
      // cacheFile stays empty when the cache is off, which also skips the read below.
      if (!localCache.empty() && _USE_LOCALCACHE_FOR_GEOCODING.load())
        cacheFile = ServiceCacheFile(localCache, kPlacesCacheFolder, url);
      if (answer.empty() && !cacheFile.empty()) ReadServiceCache(cacheFile, answer);
      if (answer.empty() && !s.OnlyLocal && !Terminated() && !FAbort) {
        TServiceAnswer got = ServiceRequest(FHttp->Http, "place server", url);
        // This search only: the next one starts on the searcher's own server again.
        const std::string other = XapiFallbackServer(s.XapiServer);
        if (!got.Ok() && !other.empty() && !Terminated() && !FAbort) {
          url = query(other);
          // The cache name follows the query that is sent, so an answer is filed under the server
          // that gave it.
          if (!cacheFile.empty()) cacheFile = ServiceCacheFile(localCache, kPlacesCacheFolder, url);
          TServiceAnswer second = ServiceRequest(FHttp->Http, "place server", url);
          // If both servers fail, the reasons are joined so that LastError shows the two of them.
          if (second.Ok()) got = std::move(second);
          else got.Error += "; then " + second.Error;
        }
        if (got.Ok()) {
          answer = got.Text();
          fromServer = true;
        } else {
          error = got.Error;
        }
      } else if (answer.empty()) {
        error = s.OnlyLocal ? "no cached answer (cache only)" : "the search was abandoned";
      }
    }
  }

  TPlaceAnswer read;
  if (!answer.empty() && !Terminated() && !FAbort) {
    ReadPlaceResults(answer, s.MaxResult, s.Junction, read, FMap, &FAbort);
    // Replaces an earlier reason, such as an unreadable file, even with an empty one when the
    // reading succeeded.
    error = read.Error;
    // Only text fresh from the server is stored. Complete alone is not enough, because a document
    // with just a server remark is complete too and would be served again from the cache.
    if (fromServer && read.Complete && read.Nodes > 0) WriteServiceCache(cacheFile, answer);
  }
  // Catches an abort that came after the reading had ended, so an abandoned search never publishes
  // places.
  if (FAbort || Terminated()) {
    read.Results.clear();
    error = "the search was abandoned";
  }
  const bool ok = error.empty() && !read.Results.empty();
  // Covers a request that succeeded with an empty text: nothing was read, so no reason has been
  // set yet.
  if (!ok && error.empty()) error = "no place in the answer";
  if (!ok) read.Results.clear();
  // The list and the status are replaced under different locks, so a host polling from another
  // thread may see the new list with the old status; after the completion both belong to this
  // search.
  FMap->FResults.Assign(std::move(read.Results));
  FMap->setAnswer(std::move(answer), read.Way, ok ? "OK" : "ERROR", ok ? std::string() : error);
  finish();
}

}  // namespace orvane
