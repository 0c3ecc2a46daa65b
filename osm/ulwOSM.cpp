// TOSMFile: state, tags, the block reader and the threads. The OSM XML and OLT readers are in
// ulwOSM_read.cpp, the writers in ulwOSM_write.cpp.
#include "osm/ulwOSM.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwSysUtils.h"

namespace orvane {

// Loads OSM XML or OLT text from a file, stream or string into node, way and relation stores that
// share one key list and one value list. A load opens the source, checks its header on the calling
// thread and lets startRead create a reading thread, which takes tags or lines from a buffer
// refilled block by block. After parsing, that thread packs the stores in finishRead and hands
// over to doEndParse, which fills the shapes and raises the parse event. FCancelParse asks the
// reader to stop; FInParsing and FEndHandled tell waiters how far it is.
TOSMFile::TOSMFile()
    : FKeyList(std::make_unique<TUniqueStringList>()), FValueList(std::make_unique<TUniqueStringList>()) {
  resetStores(true);
}

TOSMFile::~TOSMFile() {
  // The reading thread works on the stores and calls back into this object, so it is told to stop
  // and joined before anything is freed.
  FCancelParse = true;
  joinReadThread();
  FSaveThread.reset();
  FShapesThread.reset();
  FToken.cancel();
  // Ways refer to the nodes of the node store: they go first.
  FWayList.reset();
  FNodeList.reset();
}

// With replace, new store objects are made and the old ones are freed dependents first, since the
// way store is built on a pointer to the node store. Without it the objects stay and are only
// emptied, so pointers to the stores remain good. The key and value lists are not touched here.
void TOSMFile::resetStores(bool replace) {
  if (replace || !FNodeList) {
    FRelationList.reset();
    FWayList.reset();
    FNodeList = std::make_unique<TNodeMultList>(FKeyList.get(), FValueList.get());
    FWayList = std::make_unique<TWayMultList>(FNodeList.get(), FValueList.get(), FKeyList.get());
    FRelationList = std::make_unique<TRelationMultList>(FKeyList.get(), FValueList.get());
  } else {
    FRelationList->Clear();
    FWayList->Clear();
    FNodeList->Clear();
  }
}

void TOSMFile::joinReadThread() {
  if (FThreadParceOSMFile) {
    FThreadParceOSMFile->WaitFor();
    FThreadParceOSMFile.reset();
  }
}

// The reader is stopped first because it uses both the source and the stores released below.
// FFilename is kept, which lets ReLoad work afterwards. The conversion stream is dropped, so a
// caller that wants one must create it after this call.
void TOSMFile::Clear() {
  FCancelParse = true;
  joinReadThread();
  closeSource();
  FFileTypeOSM = ftUnknow;
  clearData();
  FMemoryStreamOSMtoOLT.reset();
  FInParsing = false;
  FLastError.clear();
  FMessages.clear();
}

void TOSMFile::failRead(std::string_view Reason) {
  // The first reason wins: a later failure is often only a consequence of it, and is ignored until
  // FLastError is cleared.
  if (!FLastError.empty() || Reason.empty()) return;
  const std::string name = !FFilename.empty() ? FFilename : FFileTypeOSM == ftOLT ? "OLT text" : "OSM XML text";
  FLastError = "\"" + name + "\" was not read whole: " + std::string(Reason);
}

std::string TOSMFile::headerFailure() const {
  if (FFileTypeOSM == ftOLT) return "it has no OLT header (a first line beginning with \"OLT\")";
  // 1F 8B are the first two bytes of gzip data. The test works because FHead is taken from the raw
  // bytes, before any decoding.
  if (FHead.starts_with("\x1f\x8b")) return "it is compressed with gzip and holds no OSM XML";
  if (FRootSeen) return "its osm element has no version";
  return "it holds no osm element (no OSM XML)";
}

void TOSMFile::clearData() {
  resetStores(false);
  // During ReLoad the key and value lists keep their entries, so ids obtained before the reload
  // still stand for the same texts.
  if (!FInReload) {
    FKeyList->Clear();
    FValueList->Clear();
  }
}

void TOSMFile::Abort() {
  FCancelParse = true;
  if (FThreadParceOSMFile) {
    // The reader polls the flag at every tag and line; the wait runs the main thread's
    // synchronous calls, so its end-of-read hand-over cannot block it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (!FThreadParceOSMFile->Finished() && std::chrono::steady_clock::now() < until) {
      if (Dispatcher().isMainThread())
        Dispatcher().pumpUntil([this] { return FThreadParceOSMFile->Finished(); }, 10);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joined only once it has finished: after two seconds without success the thread object is
    // kept, the cancel flag stays set and the reader may still be running.
    if (FThreadParceOSMFile->Finished()) joinReadThread();
  }
  // Unlike the wait for the reader, the wait for a running save has no time limit.
  while (FinSave.load()) {
    if (Dispatcher().isMainThread())
      Dispatcher().pumpUntil([this] { return !FinSave.load(); }, 10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TOSMFile::WaitForRead(uint32_t timeoutMs) {
  // Both flags are needed: doEndParse lowers FInParsing before it fills the shapes and raises
  // FEndHandled only after the parse event has returned. True therefore means that the handlers
  // have run as well.
  auto done = [this] { return !FInParsing.load() && FEndHandled.load(); };
  // The main thread has to pump while it waits, because the end of the read is handed to it as a
  // synchronous call; sleeping here would hold up the very thing waited for.
  if (Dispatcher().isMainThread()) return Dispatcher().pumpUntil(done, timeoutMs);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---- tags -------------------------------------------------------------------------------------
int64_t TOSMFile::ReadKey(const TBaseOSM* Node, int64_t idkey) const noexcept {
  // KeyValues is a flat list of pairs, key id then value id. A key id unknown to the list cannot
  // match, so the scan is skipped; -1 stands for no node, no tags or no match.
  if (!Node || Node->KeyValues.empty() || !FKeyList->Contains(idkey)) return -1;
  const auto& kv = Node->KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2)
    if (kv[i] == idkey) return FValueList->Contains(kv[i + 1]) ? kv[i + 1] : -1;
  return -1;
}

std::string TOSMFile::ReadKey(const TBaseOSM* Node, std::string_view KeyName) const {
  // A missing tag gives an empty text, just as a tag with an empty value does; use the id form,
  // which gives -1, to tell them apart.
  const int64_t v = ReadKey(Node, getIDKey(KeyName));
  return v < 0 ? std::string() : FValueList->Get(v);
}

std::string TOSMFile::ReadKey(const TBaseOSM* Node) const {
  std::string out;
  if (!Node) return out;
  const auto& kv = Node->KeyValues;
  // Each pair becomes one line ended by CR LF, the last one too, such as highway=primary. A key id
  // without a partner at the end is passed over.
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    out += FKeyList->Get(kv[i]);
    out += '=';
    out += FValueList->Get(kv[i + 1]);
    out += "\r\n";
  }
  return out;
}

int32_t TOSMFile::CountKey(const TBaseOSM* Node) const noexcept {
  if (!Node || Node->KeyValues.size() < 2) return 0;
  // This is the highest index getKey and getValue accept, not the number of tags: three tags give
  // 2. One tag and no tag both give 0.
  return static_cast<int32_t>(Node->CountKeyValues()) - 1;
}

std::string TOSMFile::getKey(const TBaseOSM* Node, int32_t index) const {
  if (!Node || index < 0 || static_cast<uint32_t>(index) >= Node->CountKeyValues()) return {};
  // Pair number index sits at 2 * index (key) and 2 * index + 1 (value), so index 1 reads entries
  // 2 and 3.
  return FKeyList->Get(Node->KeyValues[2 * static_cast<uint32_t>(index)]);
}

std::string TOSMFile::getValue(const TBaseOSM* Node, int32_t index) const {
  if (!Node || index < 0 || static_cast<uint32_t>(index) >= Node->CountKeyValues()) return {};
  return FValueList->Get(Node->KeyValues[2 * static_cast<uint32_t>(index) + 1]);
}

std::string TOSMFile::getRole(const TMemberOSM* Member) const {
  return Member ? FValueList->Get(Member->idRole) : std::string();
}

int32_t TOSMFile::ReadValuesForKey(std::string_view KeyName, std::vector<std::string>& valuesList) {
  valuesList.clear();
  FNodeList->ReadValuesForKey(KeyName, &valuesList);
  FWayList->ReadValuesForKey(KeyName, &valuesList);
  const int32_t total = FRelationList->ReadValuesForKey(KeyName, &valuesList);
  // The three stores are asked in turn with the same list, so the sort has to wait until the last
  // one has been called.
  std::sort(valuesList.begin(), valuesList.end());
  return total;
}

// ---- block reader -----------------------------------------------------------------------------
void TOSMFile::setBuffetSize(int32_t Value) {
  // Zero or less drops the buffered text, gives its memory back and returns to the default block
  // size; finishRead ends each read this way. Larger values are capped at kOSMBlockSize.
  if (Value <= 0) {
    FStringBuffet.clear();
    FStringBuffet.shrink_to_fit();
    FPending.clear();
    FOffsetStringBuffet = 0;
    FBuffetSize = kOSMBlockSize;
    return;
  }
  FBuffetSize = std::min(Value, kOSMBlockSize);
}

void TOSMFile::closeSource() {
  OSMFileStream = nullptr;
  FOwnedStream.reset();
  // With the source marked as done, the tag and line readers stop at the end of the buffer instead
  // of asking for a refill.
  FSourceDone = true;
  FSingleBlock = false;
  FStringBuffet.clear();
  FPending.clear();
  FOffsetStringBuffet = 0;
}

void TOSMFile::openText(std::string_view Text, TFileTypeOSM Kind) {
  closeSource();
  FFileTypeOSM = Kind;
  FSingleBlock = true;
  FSourceDone = true;
  // A text is one block, decoded once like a block read from a file.
  FStringBuffet = IsValidUtf8(Text) ? std::string(Text) : Cp1252ToUtf8(Text);
  FHead.assign(Text.substr(0, 4));
  FileLength = static_cast<int64_t>(Text.size());
  // The whole text counts as read at once, so the progress share is 100 from the start.
  iReaded = FileLength;
  FOffsetFile = 0;
}

void TOSMFile::openStream(TStream* Stream, TFileTypeOSM Kind) {
  closeSource();
  FFileTypeOSM = Kind;
  // The stream is borrowed, not owned: the reading thread goes on using it after the load call has
  // returned, so the caller must keep it alive until the read has ended.
  OSMFileStream = Stream;
  FSourceDone = Stream == nullptr;
  FileLength = Stream ? Stream->Size() - Stream->Position() : 0;
  iReaded = 0;
  // The first block is read here already, so that the header check has text to look at.
  FillBuffet(0);
}

// Keeps the text from KeepFrom (an unfinished tag or line), reads the next block and appends
// its decoded text. The bytes of a character cut by the block end wait for the next block.
bool TOSMFile::FillBuffet(size_t KeepFrom) {
  const bool had = KeepFrom < FStringBuffet.size();
  // Tags and lines are handed out as views into this string, so a refill makes the earlier ones
  // invalid.
  FStringBuffet.erase(0, std::min(KeepFrom, FStringBuffet.size()));
  FOffsetStringBuffet = 0;
  bool got = false;
  if (!FSourceDone && OSMFileStream) {
    // Kept text is an unfinished tag or line. Without this limit, one that never ends would make
    // the buffer grow to the size of the whole source.
    if (static_cast<int64_t>(FStringBuffet.size()) > kOSMMaxRecordBytes) {
      failRead("a tag or line longer than " + std::to_string(kOSMMaxRecordBytes) + " bytes");
      FSourceDone = true;
    } else {
      // Bytes held back from the last block go in front of the new ones, which makes the cut
      // character whole again.
      std::string raw = std::move(FPending);
      FPending.clear();
      const size_t before = raw.size();
      raw.resize(before + static_cast<size_t>(FBuffetSize));
      const int64_t n = OSMFileStream->Read(raw.data() + before, FBuffetSize);
      const int64_t readCount = std::max<int64_t>(n, 0);
      raw.resize(before + static_cast<size_t>(readCount));
      if (iReaded == 0) FHead.assign(raw, 0, std::min<size_t>(raw.size(), 4));
      FOffsetFile = iReaded;
      iReaded += readCount;
      // A short read, a failed one included (counted as zero bytes), is taken as the end of the
      // stream.
      if (readCount < FBuffetSize) FSourceDone = true;
      // Hold back the first bytes of a character cut by the block end.
      if (!FSourceDone) {
        size_t cut = raw.size();
        size_t back = 0;
        while (back < 3 && cut > 0 && (static_cast<unsigned char>(raw[cut - 1]) & 0xC0) == 0x80) {
          --cut;
          ++back;
        }
        if (cut > 0) {
          const unsigned char lead = static_cast<unsigned char>(raw[cut - 1]);
          const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
          // Example: a block ends with E2 82, the start of the three-byte E2 82 AC. The loop steps
          // over 82 (back is 1) and finds lead E2 with len 3; 3 > 2, so both bytes move to
          // FPending. With AC present, back is 2, 3 > 3 fails and nothing moves. Otherwise the cut
          // would make a valid UTF-8 block fail the check below and be converted as windows-1252.
          if (lead >= 0xC0 && len > back + 1) {
            FPending.assign(raw, cut - 1, std::string::npos);
            raw.resize(cut - 1);
          }
        }
      }
      got = !raw.empty();
      if (got) FStringBuffet += IsValidUtf8(raw) ? raw : Cp1252ToUtf8(raw);
    }
  }
  if (FOnFillBuffet) FOnFillBuffet(this);
  return got || (had && !FStringBuffet.empty() && !FSourceDone);
}

namespace {
// The ">" that ends the tag whose text starts at from, npos when the text holds none: a ">"
// inside a quoted attribute value (a quote right after "=") belongs to the value. A value that
// runs into a "<" (which no value holds) was no value: the tag ends at its first ">".
size_t tagEnd(std::string_view text, size_t from) {
  // In k="a>b"/> the search stops at the opening quote, sees "=" before it and jumps to the
  // closing quote, so the ">" inside is passed over and the last one is returned. A quote that
  // does not follow "=" is plain text and is skipped alone.
  size_t i = from;
  while ((i = text.find_first_of(">\"'", i)) != std::string_view::npos) {
    if (text[i] == '>') return i;
    size_t before = i;
    while (before > from && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\r' ||
                             text[before - 1] == '\n'))
      --before;
    if (before > from && text[before - 1] == '=') {
      const size_t close = text.find(text[i], i + 1);
      const std::string_view value = text.substr(i + 1, close == std::string_view::npos ? close : close - i - 1);
      if (value.find('<') != std::string_view::npos) return text.find('>', from);
      // A value not closed yet may go on in the next block: npos makes the caller fetch more text
      // and scan the tag again from its start.
      if (close == std::string_view::npos) return close;
      i = close;
    }
    ++i;
  }
  return std::string_view::npos;
}
}  // namespace

// The next tag's text between "<" and ">"; false at the end of the source.
bool TOSMFile::ReadTagOSM(std::string_view& Tag) {
  while (true) {
    const size_t lt = FStringBuffet.find('<', FOffsetStringBuffet);
    if (lt == std::string::npos) {
      // No "<" is left, so nothing in the buffer can belong to a tag and all of it is dropped
      // before the refill.
      if (FSourceDone || !FillBuffet(FStringBuffet.size())) return false;
      continue;
    }
    size_t gt;
    // Comments are recognised before tagEnd is tried, since a ">" or a quote inside one would
    // mislead it. If the block ends within the four opening characters, no ">" follows, so the
    // text is kept and tested again after the refill.
    if (FStringBuffet.compare(lt, 4, "<!--") == 0) {
      gt = FStringBuffet.find("-->", lt + 4);
      if (gt != std::string::npos) {
        FOffsetStringBuffet = gt + 3;
        continue;
      }
    } else {
      gt = tagEnd(FStringBuffet, lt + 1);
      if (gt != std::string::npos) {
        // The view points into the buffer and is good only until the next call; copy what must
        // last longer.
        Tag = std::string_view(FStringBuffet).substr(lt + 1, gt - lt - 1);
        FOffsetStringBuffet = gt + 1;
        ++FTagCount;
        return true;
      }
    }
    if (FSourceDone) return false;
    const size_t before = FStringBuffet.size() - lt;
    FillBuffet(lt);
    // The refill moved the tag to the front of the buffer, so an unchanged size means that nothing
    // was added. With the source done as well, the unfinished tag is given up.
    if (FStringBuffet.size() == before && FSourceDone) return false;
  }
}

// The next non-empty line; false at the end of the source.
bool TOSMFile::ReadLineOLT(std::string_view& Line) {
  // Bytes below 32 separate lines, so CR LF and blank lines vanish, and a tab ends a line too. The
  // cast matters where char is signed: bytes of 128 and more would be negative and pass for
  // control characters.
  auto isControl = [](char c) { return static_cast<unsigned char>(c) < 32; };
  while (true) {
    while (FOffsetStringBuffet < FStringBuffet.size() && isControl(FStringBuffet[FOffsetStringBuffet])) ++FOffsetStringBuffet;
    if (FOffsetStringBuffet >= FStringBuffet.size()) {
      if (FSourceDone || !FillBuffet(FStringBuffet.size())) return false;
      continue;
    }
    size_t end = FOffsetStringBuffet;
    while (end < FStringBuffet.size() && !isControl(FStringBuffet[end])) ++end;
    if (end < FStringBuffet.size() || FSourceDone) {
      // Set when the line was ended by the end of the source and not by a separator, so it may be
      // incomplete.
      FLineCut = end == FStringBuffet.size();
      Line = std::string_view(FStringBuffet).substr(FOffsetStringBuffet, end - FOffsetStringBuffet);
      FOffsetStringBuffet = end;
      ++FTagCount;
      return true;
    }
    // The line runs past the block: read it again whole from the next block.
    const size_t start = FOffsetStringBuffet;
    const size_t held = FStringBuffet.size() - start;
    FillBuffet(start);
    if (FStringBuffet.size() == held && FSourceDone) {
      FLineCut = true;
      Line = std::string_view(FStringBuffet).substr(0, held);
      FOffsetStringBuffet = held;
      ++FTagCount;
      return true;
    }
  }
}

int32_t TOSMFile::readPercent() const {
  // For example, 300 of 1200 bytes give 25. An empty source counts as 100, which also avoids the
  // division by zero.
  return FileLength > 0
             ? static_cast<int32_t>(SafeRound(static_cast<double>(iReaded) * 100.0 / static_cast<double>(FileLength)))
             : 100;
}

void TOSMFile::doBlockRead() { doBlockRead(readPercent()); }

void TOSMFile::doBlockRead(int32_t pct) {
  if (!FOnBlockRead) return;
  bool cancel = false;
  FOnBlockRead(this, pct, cancel);
  // The handler can only ask for a stop: leaving cancel false does not take back an earlier
  // request.
  if (cancel) FCancelParse = true;
}

// ---- starting a read --------------------------------------------------------------------------
namespace {
bool endsWithOsm(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".osm";
}
}  // namespace

bool TOSMFile::startRead(TLWShapes* Shapes, bool recognised) {
  FShapes = Shapes;
  FGeoJSONForShapes.clear();
  FMessages.clear();
  FOffGlobeNodes = FOffGlobeWays = FAreasLeftOut = FAreasOutside = 0;
  FOffGlobeIds.clear();
  FLineCut = false;
  if (!recognised) {
    FLastError.clear();
    // The old error is cleared first, because failRead keeps an existing reason and would ignore
    // this one.
    failRead(headerFailure());
    closeSource();
    return false;
  }
  if (Shapes) {
    // Relations are read too (when selected): multipolygons become areas.
    if (FFileTypeOSM == ftOLT) {
      Shapes->setDefaultVisibilityShape(false);
      Shapes->setDefaultRotationShape(true);
      Shapes->Pois()->setShadowText(true);
    }
  }
  // With no kind of element selected there is nothing to read: the call succeeds without a thread,
  // and the parse event is not raised.
  if (FFilterPrimitive.empty()) {
    closeSource();
    return true;
  }
  // Clear left the cancel flag set, so it must be lowered before the thread exists. The other two
  // flags are also set first; a very short read could otherwise end before them, and its end marks
  // would be overwritten.
  FCancelParse = false;
  FInParsing = true;
  FEndHandled = false;
  FLastError.clear();
  // Runs on the reading thread, which alone advances the read position: the share read is taken
  // there and handed to the main thread with the call. The thread object is the one the reading
  // thread announced itself as (FParseThread), not FThreadParceOSMFile, which the main thread may
  // still be assigning when the first block is read.
  FOnFillBuffet = [this](TObject*) {
    TThreadParceOSMFile* thread = FParseThread.load(std::memory_order_acquire);
    if (thread == nullptr) return;
    const int32_t pct = readPercent();
    // Queued and not synchronous, so the reader does not wait for the progress handler; a cancel
    // from there takes effect some blocks later.
    thread->Queue([this, pct] { doBlockRead(pct); });
  };
  TOnParseOSMFile parse;
  if (FFileTypeOSM == ftOLT) parse = Shapes ? [](TOSMFile& f) { f.ParseOLTToShapes(); } : [](TOSMFile& f) { f.ParseOLT(); };
  else parse = Shapes ? [](TOSMFile& f) { f.ParseOSMToShapes(); } : [](TOSMFile& f) { f.ParseOSM(); };
  FThreadParceOSMFile = TThread::New<TThreadParceOSMFile>(this, std::move(parse));
  return true;
}

bool TOSMFile::LoadFromFile(const std::string& sFilename, TLWShapes* Shapes, bool SaveOltData) {
  if (FinSave || FInParsing) return false;
  Clear();
  return loadFile(sFilename, Shapes, SaveOltData);
}

// Does not call Clear itself; callers must have done so, with no read or save running.
bool TOSMFile::loadFile(const std::string& sFilename, TLWShapes* Shapes, bool SaveOltData) {
  resetStores(true);
  auto stream = std::make_unique<TFileStream>(sFilename, fmOpenRead | fmShareDenyWrite);
  FFilename = sFilename;
  // The extension alone decides: .osm in any letter case is read as XML, any other name as OLT.
  FFileTypeOSM = endsWithOsm(sFilename) ? ftOSM : ftOLT;
  FSaveOltData = SaveOltData;
  // For a file above the size limit the in-memory conversion to OLT is given up to save memory.
  if (FMemoryStreamOSMtoOLT && stream->Size() > FMaxBytesBeforeReduceMemory) FMemoryStreamOSMtoOLT.reset();
  FileLength = stream->Size();
  FOwnedStream = std::move(stream);
  OSMFileStream = FOwnedStream.get();
  FSourceDone = false;
  FSingleBlock = false;
  iReaded = 0;
  FillBuffet(0);
  const bool ok = FFileTypeOSM == ftOSM ? CheckSignatureOSM() : CheckSignatureOLT();
  // An OSM XML file read into shapes is read even when its header was not recognised.
  const bool start = ok || (Shapes && FFileTypeOSM == ftOSM);
  // False does not always mean that nothing is being read: an .osm file with an unrecognised
  // header, loaded into shapes, does start the thread.
  return startRead(Shapes, start) && ok;
}

bool TOSMFile::LoadFromStream(TStream* Stream, TLWShapes* Shapes, bool SaveOltData) {
  if (!Stream || FinSave || FInParsing) return false;
  Clear();
  FFilename.clear();
  FSaveOltData = SaveOltData;
  FileLength = Stream->Size() - Stream->Position();
  const int64_t start = Stream->Position();
  openStream(Stream, ftOSM);
  bool ok = CheckSignatureOSM();
  if (!ok) {
    // The XML attempt has already consumed a block, so the stream goes back to where the caller
    // left it before the text is tried as OLT. This needs a stream that can seek.
    Stream->setPosition(start);
    openStream(Stream, ftOLT);
    ok = CheckSignatureOLT();
  }
  return startRead(Shapes, ok) && ok;
}

bool TOSMFile::LoadFromString(std::string_view OSMData, TLWShapes* Shapes, bool SaveOltData) {
  if (OSMData.empty() || FinSave || FInParsing) return false;
  Clear();
  FFilename.clear();
  FSaveOltData = SaveOltData;
  if (Shapes) Shapes->BeginUpdate();
  const bool xml = OSMData.find("<osm ", 1) != std::string_view::npos;
  // The text is copied into the buffer, so OSMData need not outlive this call.
  openText(OSMData, xml ? ftOSM : ftOLT);
  const bool ok = xml ? CheckSignatureOSM() : CheckSignatureOLT();
  return startRead(Shapes, ok) && ok;
}

bool TOSMFile::ReLoad(TLWShapes* AShapes) {
  if (FinSave || FFilename.empty()) return false;
  FCancelParse = true;
  // A running read is stopped here because LoadFromFile refuses to start during one.
  joinReadThread();
  std::error_code ec;
  // Checked before anything is cleared, so the loaded data stays when the file has gone.
  if (!std::filesystem::exists(FFilename, ec)) return false;
  FInReload = true;
  const std::string name = FFilename;
  bool ok = false;
  // Lowered on every way out, an exception included. The flag only has to hold while LoadFromFile
  // clears the old data, not for the whole read on the thread.
  const TScopeExit atEnd([&] { FInReload = false; });
  ok = LoadFromFile(name, AShapes, FSaveOltData);
  return ok;
}

bool TOSMFile::LoadOsmAndConvertOlt(const std::string& sFilename) {
  if (FinSave || FInParsing) return false;
  Clear();
  // Created after Clear, which would free it, and before loadFile, which may drop it again for a
  // large file.
  FMemoryStreamOSMtoOLT = std::make_unique<TMemoryStream>();
  return loadFile(sFilename, nullptr, false);
}

// Runs on the reading thread once parsing is over and before doEndParse, so the messages are
// complete and the stores packed when the main thread gets them. The source is released here too:
// an owned file is closed, a borrowed stream only forgotten.
void TOSMFile::finishRead() {
  if (FOffGlobeNodes > 0) FMessages.push_back(std::to_string(FOffGlobeNodes) + " node(s) not on the globe are left out");
  if (FOffGlobeWays > 0)
    FMessages.push_back(std::to_string(FOffGlobeWays) + " way(s) with a position not on the globe are left out");
  if (FAreasOutside > 0)
    FMessages.push_back(std::to_string(FAreasOutside) +
                        " multipolygon(s) with member ways outside the file are left out");
  if (FAreasLeftOut > 0)
    FMessages.push_back(std::to_string(FAreasLeftOut) + " multipolygon(s) with a ring that does not close are left out");
  FOffGlobeIds.clear();
  FNodeList->Pack();
  FWayList->Pack();
  FRelationList->Pack();
  FKeyList->ClearCache();
  FValueList->ClearCache();
  FKeyList->UpdateSpecialKeyValues();
  FValueList->UpdateSpecialKeyValues();
  setBuffetSize(0);
  FOwnedStream.reset();
  OSMFileStream = nullptr;
}

void TOSMFile::doEndParse() {
  FOnFillBuffet = nullptr;
  FKeyList->UpdateSpecialKeyValues();
  FValueList->UpdateSpecialKeyValues();
  FInParsing = false;
  TLWShapes* shapes = FShapes;
  if (shapes) {
    // For OLT only bounds, view and load event remain to be done here. For XML the shapes are made
    // now, on this thread, from the GeoJSON text held in FGeoJSONForShapes.
    if (FFileTypeOSM == ftOLT) {
      shapes->fitBounds();
      shapes->UpdateBounds();
      shapes->Invalidate();
      if (!shapes->OnLoad) shapes->NotifyLoad();
      if (FClearAfterToShapes) clearData();
    } else {
      if (!FGeoJSONForShapes.empty()) {
        try {
          shapes->ReadGeoJSon(FGeoJSONForShapes);
        } catch (const std::exception& e) {
          // An exception from the group's reader becomes the read's error, so the parse event and
          // the end mark below still follow.
          failRead(e.what());
        }
        // What the group's reader left out (points beyond the latitudes of the map).
        if (const TGeoJSONGeometryParser* reader = shapes->GeoJSONParser(); reader && reader->Complete())
          FMessages.insert(FMessages.end(), reader->Messages().begin(), reader->Messages().end());
      }
      FGeoJSONForShapes.clear();
      FGeoJSONForShapes.shrink_to_fit();
      shapes->UpdateBounds();
      shapes->Invalidate();
      if (shapes->OnLoad) shapes->OnLoad(shapes);
    }
  }
  if (FOnParse) FOnParse(shapes);
  FEndHandled = true;
}

// ---- threads ----------------------------------------------------------------------------------
TThreadParceOSMFile::TThreadParceOSMFile(TOSMFile* OSMFile, TOnParseOSMFile Parse)
    : TThread(false), FOSMFile(OSMFile), FParse(std::move(Parse)) {}

// The thread uses FOSMFile and FParse, so it has to end before these members are destroyed.
TThreadParceOSMFile::~TThreadParceOSMFile() { StopAndJoin(); }

void TThreadParceOSMFile::Execute() {
  // Announced before parsing so that the block event can find this thread from the first refill
  // on; it is withdrawn before finishRead.
  FOSMFile->FParseThread.store(this, std::memory_order_release);
  try {
    FParse(*FOSMFile);
  } catch (const std::exception& e) {
    // An exception must not leave the thread function, so it is kept as the error; the closing
    // steps run in either case, on whatever was read.
    FOSMFile->failRead(e.what());
  }
  FOSMFile->FParseThread.store(nullptr, std::memory_order_release);
  FOSMFile->finishRead();
  if (!Synchronize([this] { FOSMFile->doEndParse(); })) {
    // No main thread to hand the end to (the dispatcher is gone or the object is going away).
    FOSMFile->FInParsing = false;
    // doEndParse did not run, so both flags are set here; otherwise WaitForRead would wait until
    // its timeout. The shapes and the parse event are left out in this case.
    FOSMFile->FEndHandled = true;
  }
}

}  // namespace orvane
