// TOSMFile: reads OpenStreetMap data from OSM XML or from OLT (the compact line-oriented text of
// this library) into its element stores, applying its filters while reading; writes the stores
// as OLT or GeoJSON; hands them to the conversions into shapes.
//
// Reading. Sources are read block by block through a buffer of at most 512 K, so extracts of
// several gigabytes can be filtered in bounded memory. A block that ends inside a multi-byte
// UTF-8 character keeps that character's first bytes for the next block; a tag or line longer
// than a block makes the buffer grow to hold it (up to kOSMMaxRecordBytes, beyond which the read
// ends). A block that is not valid UTF-8 is read as Windows-1252.
//
// OLT (UTF-8, CR LF; a reader takes any run of control characters as one line break):
//   OLT <south> <west> <north> <east> 6 <time stamp> <version>
//   [key]        one key a line, the line's position being its id ("*" for the empty text)
//   [value]      the values and member roles the same way
//   [node]       <id> <position as an encoded polyline at 10^-6> <key id> <value id> ...
//   [way]        <S>,<W>,<N>,<E> (each x 10,000, rounded) <id> <geometry> <key id> <value id> ...
//   [relation]   <id> <n|w|r> <member id> <role id> ...  then a line of tag pairs, or "*"
//
// Threads. A read runs on a worker thread owned by the object (joined when the object is
// cleared, reloaded or destroyed; no thread frees itself). Progress reaches the main thread by
// queued calls (FOnBlockRead, with the percentage read and a cancel flag), the end of a read by
// a synchronous call (doEndParse, then FOnParse). Abort asks the read to stop; the reader polls
// the flag at every tag or line, so it ends within one record. Waits on the main thread keep
// running the dispatcher's synchronous calls, so a worker ending its read never deadlocks with
// a main thread that waits for it. One operation at a time: starters answer false while a read
// or a save runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "osm/ulwOSM_model.h"
#include "osm/ulwOSM_stores.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapes;

enum TFileTypeOSM : uint8_t { ftOSM, ftOLT, ftUnknow };
enum TBlockOLT : uint8_t { btNone, btKey, btValue, btNode, btWay, btRelation };
enum TTagOSM : uint8_t {
  tagNone,
  tagXml,
  tagOsm,
  tagBounds,
  tagNode,
  tagEndNode,
  tagTag,
  tagWay,
  tagEndWay,
  tagND,
  tagRelation,
  tagEndRelation,
  tagMember,
  tagEndOSM
};

// Block size of the reader, and the longest single tag or line it grows its buffer for.
constexpr int32_t kOSMBlockSize = 524288;
constexpr int64_t kOSMMaxRecordBytes = 256LL * 1024 * 1024;

using TOnOSMBlockRead = std::function<void(TObject* Sender, int32_t percentage, bool& cancel)>;
using TOnOSMParse = std::function<void(TLWShapes* Shapes)>;

class TOSMFile;
class TThreadParceOSMFile;
class TThreadSaveOSMFile;
class TThreadSaveOSMShapes;

// The kind of a tag by its whole name ("node", "/node", "?xml", ...): tagNone for any other.
TTagOSM OSMTagKind(std::string_view TagText) noexcept;
// The value of attribute Name in the text of a tag (matched as a whole name, either quote), raw
// (entities left); false when the tag has no such attribute.
bool OSMTagAttribute(std::string_view TagText, std::string_view Name, std::string_view& Value) noexcept;
// XML character and entity references decoded (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;);
// anything else is kept as written.
std::string OSMDecodeEntities(std::string_view S);

class TOSMFile : public TObject {
public:
  TOSMFile();
  ~TOSMFile() override;
  TOSMFile(const TOSMFile&) = delete;
  TOSMFile& operator=(const TOSMFile&) = delete;

  // ---- reading (false while a save runs or a read is running)
  // Kind by extension: ".osm" (any case) is OSM XML, anything else OLT. EFOpenError when the
  // file cannot be opened. Returns whether the header was recognised.
  bool LoadFromFile(const std::string& sFilename, TLWShapes* Shapes = nullptr, bool SaveOltData = false);
  // The stream (not owned) is tried as OSM XML, then from its start as OLT.
  bool LoadFromStream(TStream* OSMStream, TLWShapes* Shapes = nullptr, bool SaveOltData = false);
  // OSM XML when "<osm " occurs after the first character, OLT otherwise. The text is one block.
  bool LoadFromString(std::string_view OSMData, TLWShapes* Shapes = nullptr, bool SaveOltData = false);
  bool ReLoad(TLWShapes* AShapes);
  // Conversion mode: the OLT body is produced while OSM XML is read.
  bool LoadOsmAndConvertOlt(const std::string& sFilename);
  bool isReadyToLoad() const noexcept { return !FInParsing.load(); }
  // Asks the running read to stop and waits for it (at most 2 s, pumping the main thread's
  // synchronous calls), then for any running save.
  void Abort();
  void Clear();
  // Waits until the running read has ended and its end has been handled (tests and programs
  // that are not pumping the main thread otherwise). False on time-out.
  bool WaitForRead(uint32_t timeoutMs);

  // ---- writing
  // GeoJSON when the name contains ".geojson" or ".json", OLT otherwise. With an event, on a
  // worker (the event on the main thread when done); without, at once. Nothing while another
  // save runs. Returns whether the save ran or started.
  bool saveToFile(const std::string& Filename, TNotifyEvent NotifyEvent = nullptr);
  bool SaveToStream(TStream* Stream, TNotifyEvent NotifyEvent = nullptr);
  // The OLT of the stores (or of the conversion body) to a stream.
  void doSaveToOLTStream(TStream& Stream);
  // A save at once, holding FinSave (false, nothing done, while another save holds it).
  bool doSaveToFile(const std::string& Filename);
  bool doSaveToStream(TStream* Stream);
  // GeoJSON of the stores and of the last search's results.
  std::string ToGeoJSON();
  std::string SearchToGeoJSON();
  void doSaveToGeoJSONStream(TStream* Stream, std::string* Text);

  // ---- shapes (ulwOSM_shapes.h)
  // One element into shapes of the group (the rules of an OLT file read into shapes).
  bool NodeTOShapes(const TNodeOSM* Node, TLWShapes* Shapes);
  bool WayTOShapes(const TWayOSM* Way, TLWShapes* Shapes);
  // The multipolygon relations of the relation store as areas with their holes (ulwOSM_shapes.h);
  // the number of relations made into areas. Those whose member ways are missing or whose rings
  // do not close are counted as left out.
  int32_t MultipolygonsToShapes(TLWShapes* Shapes);
  // The GeoJSON an OSM XML file read into shapes hands to the group: the tagged nodes, the tagged
  // ways and the areas of the multipolygon relations (untagged ways, such as the inner rings of
  // a multipolygon, give no shape).
  std::string ShapesGeoJSON();
  // The stores (TOShapes) or the last search's results (FindToShapes) into shapes of the group on
  // a worker (nodes, then ways), the group open for update; then, on the main thread, the
  // manager's moving state ends, the data is cleared when FClearAfterToShapes is set,
  // NotifyEvent is called and the group notifies its load. False (nothing done) while another
  // conversion of the same kind or a save runs.
  bool TOShapes(TLWShapes* Shapes, TNotifyEvent NotifyEvent = nullptr);
  bool FindToShapes(TLWShapes* Shapes, TNotifyEvent NotifyEvent = nullptr);
  // Waits (pumping) until a conversion to shapes has ended; false on time-out.
  bool WaitForShapes(uint32_t timeoutMs);

  // ---- tags
  int32_t getIDKey(std::string_view KeyName) const { return FKeyList->indexOf(KeyName); }
  int32_t getIDValue(std::string_view ValueName) const { return FValueList->indexOf(ValueName); }
  int64_t ReadKey(const TBaseOSM* Node, int64_t idkey) const noexcept;
  std::string ReadKey(const TBaseOSM* Node, std::string_view KeyName) const;
  std::string ReadKey(const TBaseOSM* Node) const;
  int32_t CountKey(const TBaseOSM* Node) const noexcept;
  std::string getKey(const TBaseOSM* Node, int32_t index) const;
  std::string getValue(const TBaseOSM* Node, int32_t index) const;
  std::string getRole(const TMemberOSM* Member) const;
  int32_t ReadValuesForKey(std::string_view KeyName, std::vector<std::string>& valuesList);
  int32_t MaxTagByElement() const noexcept { return FMaxTagByElement / 2; }
  void setMaxTagByElement(int32_t n) noexcept {
    if (n > 1) FMaxTagByElement = 2 * n;
  }

  // ---- block reader (public for the fuzz targets and tests)
  // Block size for the following reads, at most 512 K; 0 releases the buffers.
  void setBuffetSize(int32_t Value);

  // ---- state
  char Quote_Car = '"';  // the attribute quote of the osm element of the OSM XML being read
  TLWShapes* FShapes = nullptr;
  bool FSaveOltData = false;
  std::unique_ptr<TMemoryStream> FMemoryStreamOSMtoOLT;
  int64_t FMaxBytesBeforeReduceMemory = 2000000000;
  TFileTypeOSM FFileTypeOSM = ftUnknow;
  TListFilterOSM FFilterNode, FFilterWay, FFilterRelation;
  TFilterBounds FFilterBounds;
  TSetPrimitiveOSM FFilterPrimitive{poNode, poWay, poRelation};
  TOnOSMParse FOnParse;
  TNotifyEvent FOnFillBuffet;
  TOnOSMBlockRead FOnBlockRead;
  double FOltVersion = 0;
  int64_t FTagCount = 0;
  TBoundsLatLng FBounds{-1, -1, -1, -1};
  std::string FTimestamp;
  TPrimitiveOSM FBlockOSM = poNode;
  TBlockOLT FBlockOLT = btNone;
  int32_t FMaxTagByElement = 200;
  bool FClearAfterToShapes = false;
  std::string FFilename;

  std::unique_ptr<TUniqueStringList> FKeyList;
  std::unique_ptr<TUniqueStringList> FValueList;
  std::unique_ptr<TNodeMultList> FNodeList;
  std::unique_ptr<TWayMultList> FWayList;
  std::unique_ptr<TRelationMultList> FRelationList;

  int64_t FOffsetFile = 0, FileLength = 0, iReaded = 0;
  // The reading thread while it runs (set and cleared by the thread itself).
  std::atomic<TThreadParceOSMFile*> FParseThread{nullptr};
  std::atomic<bool> FInParsing{false};
  std::atomic<bool> FCancelParse{false};
  std::atomic<bool> FinSave{false};
  std::atomic<bool> FInFindSave{false};
  bool FInReload = false;
  // Why the last read did not read its source whole ("" when it read it to its end or was asked
  // to stop): "\"<file>\" was not read whole: <reason>" (the file name, or "OSM XML text" /
  // "OLT text" for a text or a stream).
  std::string FLastError;
  // What the last read left out, one text each (elements with a position off the globe,
  // multipolygons whose rings do not close, positions the group's GeoJSON reader left out).
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }

  // ---- steps of a read (run on the read thread; public for the tests and fuzz targets, which
  // run them on their own thread with a source opened by openSource)
  bool CheckSignatureOSM();
  bool CheckSignatureOLT();
  void ParseOSM();
  void ParseOLT();
  // Reads into shapes of FShapes: OLT element by element (ParseOLT converts each element kept,
  // and keeps it only with FSaveOltData); OSM XML into the stores, then their GeoJSON for the
  // group's own loading at the end of the read.
  void ParseOLTToShapes();
  void ParseOSMToShapes();
  // Opens a text as the source (one block), or a stream (not owned) read block by block and
  // its first block, without starting a thread.
  void openText(std::string_view Text, TFileTypeOSM Kind);
  void openStream(TStream* Stream, TFileTypeOSM Kind);
  // Ends a read: pools' lookups cleared, special ids updated, buffers released.
  void finishRead();
  // Empties the stores and (unless reloading) the pools, without touching a running read.
  void clearData();

private:
  friend class TThreadParceOSMFile;
  friend class TThreadSaveOSMFile;

  // Source and block state.
  bool FillBuffet(size_t KeepFrom);
  // Records why the source was not read whole (the first reason only).
  void failRead(std::string_view Reason);
  // Why the header of the source was not recognised.
  std::string headerFailure() const;
  bool loadFile(const std::string& sFilename, TLWShapes* Shapes, bool SaveOltData);
  bool ReadTagOSM(std::string_view& Tag);
  bool ReadLineOLT(std::string_view& Line);
  void closeSource();
  void resetStores(bool replace);
  bool startRead(TLWShapes* Shapes, bool recognised);
  void doEndParse();
  void doBlockRead();
  void doBlockRead(int32_t pct);
  // The share of the file read, per cent (100 for a source of unknown length).
  int32_t readPercent() const;
  void joinReadThread();
  void rearrangeFirstBlock();
  // OSM XML element steps.
  // Follows the nesting of node, way and relation elements; an element without its end tag
  // (or an end tag that closes none) makes the document one not read whole.
  void xmlNesting(TTagOSM kind, std::string_view tag, bool empty);
  void xmlNode(std::string_view tag, bool empty);
  void xmlEndNode();
  void xmlTag(std::string_view tag);
  void xmlWay(std::string_view tag);
  void xmlNd(std::string_view tag);
  bool xmlEndWay();
  void xmlRelation(std::string_view tag);
  void xmlMember(std::string_view tag);
  bool xmlEndRelation();
  void writeConversion(std::string_view text);
  void writeNodesToConversion();
  // OLT lines.
  void oltNode(std::string_view line);
  void oltWay(std::string_view line);
  void oltRelation(std::string_view line, std::string_view tags);
  void readPairs(std::string_view text, TBaseOSM& e) const;

  std::unique_ptr<TStream> FOwnedStream;
  TStream* OSMFileStream = nullptr;
  std::string FStringBuffet;  // decoded text of the block(s) held
  size_t FOffsetStringBuffet = 0;            // read position in FStringBuffet
  std::string FPending;       // raw bytes of a UTF-8 character cut by the block end
  int32_t FBuffetSize = kOSMBlockSize;
  bool FSourceDone = true;
  bool FSingleBlock = false;  // the source is a text given whole
  std::string FTag;

  // Element being read from OSM XML.
  TNodeOSM* FNode = nullptr;
  TWayOSM* FWay = nullptr;
  TRelationOSM* FRelation = nullptr;
  TBaseOSM* FCurrent = nullptr;  // the element that receives tags, nil while skipping
  std::unique_ptr<TNodeOSM> FNodeRefused;   // offered to the store and refused (duplicate id)
  std::unique_ptr<TWayOSM> FWayRefused;
  std::unique_ptr<TRelationOSM> FRelationRefused;
  bool FWayMarked = false;
  bool FRelationHasMember = false;
  bool FSkipping = false;
  bool FStopRead = false;
  bool FFirstWay = true, FFirstRelation = true;
  // The node, way or relation element open in the document (read or skipped; tagNone between
  // elements) and its id, when it has one that is a number.
  TTagOSM FOpenElement = tagNone;
  int64_t FOpenId = 0;
  bool FOpenHasId = false;

  TThreadPtr<TThreadParceOSMFile> FThreadParceOSMFile;
  TThreadPtr<TThreadSaveOSMFile> FSaveThread;
  TThreadPtr<TThreadSaveOSMShapes> FShapesThread;
  std::string FGeoJSONForShapes;  // an OSM XML read into shapes: the GeoJSON for the group
  std::vector<std::string> FMessages;
  // What the read left out, for Messages: elements with a position off the globe (and the ids
  // of such nodes while OSM XML is read, so that the ways through them are counted too), and
  // multipolygons that could not be made into areas.
  // Multipolygons left out: a ring that does not close; a member way outside the file.
  int64_t FOffGlobeNodes = 0, FOffGlobeWays = 0, FAreasLeftOut = 0, FAreasOutside = 0;
  std::unordered_set<int64_t> FOffGlobeIds;
  bool FWayOffGlobe = false;
  // Completeness of the source: the osm element met (OSM XML), the last line read without its
  // line break (OLT), the first bytes of the source.
  bool FRootSeen = false, FLineCut = false;
  std::string FHead;
  std::atomic<bool> FEndHandled{true};
  TDispatchToken FToken;
};

// ---------------------------------------------------------------------------------------------
// Threads of the reader and writer. Each is owned (and joined) by whoever started it.
using TOnParseOSMFile = std::function<void(TOSMFile& File)>;

class TThreadParceOSMFile : public TThread {
public:
  TThreadParceOSMFile(TOSMFile* OSMFile, TOnParseOSMFile Parse);
  ~TThreadParceOSMFile() override;

protected:
  void Execute() override;

private:
  TOSMFile* FOSMFile;
  TOnParseOSMFile FParse;
};

// Writes GeoJSON to a stream in the background: the file writer's thread given a stream.
using TThreadSaveOSMStream = TThreadSaveOSMFile;

// Converts an OSM XML file into the OLT file of the same name (extension ".olt") on its own
// TOSMFile; calls FNotifyEvent on the main thread at the end unless cancelled.
class TThreadOSMToOLT : public TThread {
public:
  TThreadOSMToOLT(const std::string& Filename, TSetPrimitiveOSM Primitives, int64_t MaxBytesBeforeReduceMemory,
                  TNotifyEvent NotifyEvent);
  ~TThreadOSMToOLT() override;
  TOSMFile& OSMFile() noexcept { return *FOSMFile; }
  // Whether the OLT file was written.
  bool Written() const noexcept { return FWritten.load(); }

protected:
  void Execute() override;
  void TerminatedSet() override;
  // Starts the read of the file; the end of the read (on the main thread) runs onEndOfRead.
  virtual bool startLoad();
  // Writes the OLT file; FEnded is set when the thread may end.
  virtual void onEndOfRead();

  TNotifyEvent FNotifyEvent;
  std::unique_ptr<TOSMFile> FOSMFile;
  std::string FFilename;
  std::atomic<bool> FinSave{false};
  std::atomic<bool> FWritten{false};
  TEvent FEnded{true, false};
};

// Reads an OSM XML file on its own TOSMFile and turns the stores into shapes of the group (opened
// for update when the thread is made), then calls FNotifyEvent on the main thread.
class TThreadOSMToShapes : public TThreadOSMToOLT {
public:
  TThreadOSMToShapes(const std::string& Filename, TSetPrimitiveOSM Primitives, TLWShapes* Shapes,
                     int64_t MaxBytesBeforeReduceMemory, TNotifyEvent NotifyEvent);
  ~TThreadOSMToShapes() override;

protected:
  bool startLoad() override;
  void onEndOfRead() override;

private:
  TLWShapes* FShapes;
};

class TThreadSaveOSMFile : public TThread {
public:
  TThreadSaveOSMFile(TOSMFile* OSMFile, const std::string& Filename, TStream* Stream, TNotifyEvent NotifyEvent);
  ~TThreadSaveOSMFile() override;

protected:
  void Execute() override;

private:
  TNotifyEvent FNotifyEvent;
  TOSMFile* FOSMFile;
  std::string FFilename;
  TStream* FStream;
};

// The conversion a TThreadSaveOSMShapes runs on its thread.
using TOnSaveToShapes = std::function<void(TLWShapes* Shapes)>;

// Turns the stores (or the last search's results) of a file into shapes of a group.
class TThreadSaveOSMShapes : public TThread {
public:
  TThreadSaveOSMShapes(TOSMFile* OSMFile, TLWShapes* Shapes, bool Search, TNotifyEvent NotifyEvent);
  ~TThreadSaveOSMShapes() override;

protected:
  void Execute() override;

private:
  TNotifyEvent FNotifyEvent;
  TOnSaveToShapes FSaveToshapes;
  TOSMFile* FOSMFile;
  TLWShapes* FShapes;
  bool FSearch;
};

TThreadPtr<TThreadOSMToOLT> OSMFileToOLT(const std::string& Filename, TSetPrimitiveOSM Primitives,
                                         int64_t MaxBytesBeforeReduceMemory, TNotifyEvent Notify);
TThreadPtr<TThreadOSMToShapes> OSMFileToShapes(const std::string& Filename, TSetPrimitiveOSM Primitives,
                                               TLWShapes* Shapes, int64_t MaxBytesBeforeReduceMemory,
                                               TNotifyEvent Notify);

}  // namespace orvane
ORVANE_PUBLIC_END
