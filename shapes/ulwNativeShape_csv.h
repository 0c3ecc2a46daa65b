// CSV import into a shape group and export of a group, or one of its lists, as CSV text.
//
// Import. A record becomes a marker at its latitude and longitude (two columns, or one column
// holding both separated by DelimiterLatLng), or the shapes of a WKT column; the record's
// fields become the shape's properties.
// - Header mode (one of the three column names set): the first record names the fields; the
//   columns are found by name (a name not in the header gives index -1) and the properties are
//   named after the fields.
// - Headerless mode (no name set): the indices are used as the host set them; the properties are
//   named after the file (without folder and extension; '' for a stream) followed by the field's
//   index.
// Fields are kept as read: an empty first or last field keeps its place, quoted fields may hold
// the delimiter and line breaks. Numbers are read with "." as decimal separator. A record that
// is too short, whose coordinates are not numbers or lie outside -90..90 / -180..180, or whose
// WKT does not read, is skipped and said in Messages (one line each; the first kMaxLoadMessages
// are kept, then one line counting the rest),
// never placed at a made-up position. WKT values are read as the WKT reader reads them
// (formats/ulwWKTShapes.h): a point per position (OnCreateCSVPoint may make it), a line per line
// string, a polygon per polygon with its holes linked to their outline; collections give each
// of their members; a shape with a position off the globe is left out whole and said in
// Messages. An empty WKT cell (or one of blanks) is a record without geometry: it makes no
// shape and is no fault.
//
// Export. A header line of the field names, the latitude and longitude names and, with a WKT
// name, that name; then one row per marker, point of interest, line and polygon: the shape's
// value of each field (its own property, else its group's), its latitude and longitude and its
// WKT. Fields are separated by Delimiter (none after the last), quoted where they need it
// (CsvQuote), and rows end with CR LF. The text is UTF-8 without byte-order mark, written in
// chunks of 200 rows.
//
// Threads: one load at a time (held by a lock for its whole run); exports run on the calling
// thread. A background load (ASyncLoadFromFile, ASyncLoadFromStream) runs on a TThreadCSV that
// the group owns (shapes/ulwNativeShape_loaders.h): the shapes are made on the worker, and the
// update's end, the group-loaded message and the failure report follow on the main thread.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_readers.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;
class TLWShapes;
class TPropertyLayout;
class TLWShapeList;
class TLWShapeMarkerList;
struct TLWApartDefaults;
class TWKTGeometry;
struct TWKTPointF;
class TThreadCSV;

using TOnFilterCSV = std::function<void(TStringList* Data, bool& validCSV)>;
using TOnCreateCSVPoint =
    std::function<void(TLWShapes* Group, TLWShape*& CSVPoint, double Lat, double Lng, TStringList* Data)>;
using TOnCreateWKTObject =
    std::function<void(TLWShapes* Group, TLWShape* WKTObject, double Lat, double Lng, TStringList* Data)>;
using TOnConvertLatLng = std::function<void(double& lat, double& lng)>;

class TlwCSV {
public:
  explicit TlwCSV(TLWShapes* Shapes);
  ~TlwCSV();
  TlwCSV(const TlwCSV&) = delete;
  TlwCSV& operator=(const TlwCSV&) = delete;

  // Load on the calling thread; false when the file does not exist or the stream is null
  // (nothing changes then). The stream is read from its start.
  bool LoadFromFile(const std::string& filename);
  bool LoadFromStream(TStream* Stream);
  // Main thread. The same load on a background loader of the group: false while one runs, when
  // the file does not exist or the stream is null; otherwise the reader is opened here (the
  // stream is read whole before the call returns) and the load starts.
  bool ASyncLoadFromFile(const std::string& filename);
  bool ASyncLoadFromStream(TStream* Stream);
  // The running background load (nil when none).
  TThreadCSV* ThreadCSV() const noexcept { return FThreadCSV; }

  // Export of a group (nothing without one, or while another export runs) or of one list
  // (nothing for an empty list).
  void SaveToFile(const std::string& filename, TLWShapes* Shapes);
  void SaveToStream(TStream* Stream, TLWShapes* Shapes);
  void SaveToFile(const std::string& filename, TLWShapeList* ShapeList);
  void SaveToStream(TStream* Stream, TLWShapeList* ShapeList);
  // The export of the owning group as one text.
  std::string getToCSV();

  // The header read by the last load; the property fields an export writes.
  TStringList* Fields() noexcept { return &FFields; }
  const std::string& FieldNameWKT() const noexcept { return FFieldNameWkt; }
  void setFieldNameWKT(const std::string& Value) { FFieldNameWkt = Value; }
  const std::string& FieldNameLatitude() const noexcept { return FFieldNameLatitude; }
  void setFieldNameLatitude(const std::string& Value) { FFieldNameLatitude = Value; }
  const std::string& FieldNameLongitude() const noexcept { return FFieldNameLongitude; }
  void setFieldNameLongitude(const std::string& Value) { FFieldNameLongitude = Value; }
  int32_t idxWKT() const noexcept { return FIdxWKT; }
  void setidxWKT(int32_t Value) noexcept { FIdxWKT = Value; }
  int32_t idxLatitude() const noexcept { return FidxLatitude; }
  void setidxLatitude(int32_t Value) noexcept { FidxLatitude = Value; }
  int32_t idxLongitude() const noexcept { return FidxLongitude; }
  void setidxLongitude(int32_t Value) noexcept { FidxLongitude = Value; }
  char32_t Delimiter() const noexcept { return FCSVReader.Delimiter(); }
  void setDelimiter(char32_t Value) { FCSVReader.setDelimiter(Value); }
  char32_t DelimiterLatLng() const noexcept { return FDelimiterLatLng; }
  void setDelimiterLatLng(char32_t Value) noexcept { FDelimiterLatLng = Value; }

  // What the last load skipped or could not read, one line each; whether it read every record.
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }
  bool Complete() const noexcept { return FComplete; }
  // The records of the last load that give no position (an empty coordinate or WKT cell): they
  // have no shape and are no fault of the file, so they are counted here, not in Messages.
  int64_t WithoutPosition() const noexcept { return FWithoutPosition; }

  TOnFilterCSV OnFilterCSV;
  TOnCreateCSVPoint OnCreateCSVPoint;
  TOnCreateWKTObject OnCreateWKTObject;
  TOnConvertLatLng OnConvertLatLng;

private:
  friend class TThreadCSV;
  // InThread: on a background loader, whose completion ends the update and announces the load.
  void doLoad(const std::string& Prefix, bool InThread = false);
  // Main thread, at the end of a background load: it no longer runs.
  void doEndThread(TThreadCSV* Sender);
  // Opens the reader on the file; false (with the reason in Messages) when it cannot.
  bool openFile(const std::string& filename);
  // Starts a background load of the opened reader.
  bool startThread(const std::string& Prefix);
  void loadRecord(const std::vector<std::string>& PropertyNames, int64_t Number);
  // Why a record cannot become a point of the two coordinate columns ('' when it can, with its
  // position in Lat and Lng): too few fields, coordinates that are no numbers or lie outside the
  // globe. With one column for both, or a WKT column, only the number of fields is looked at.
  // Fields: a list of strings or of views.
  template <typename TFields>
  std::string recordFault(const TFields& Fields, double& Lat, double& Lng) const;
  // Whether a record's coordinate cell (either of two, the one of both, or the WKT cell) is empty.
  template <typename TFields>
  bool withoutPosition(const TFields& Fields) const;
  // A large file of two coordinate columns, with none of the host's events set, is read on helper
  // threads and the loading thread, each making the markers of a run of records apart from the
  // group (the loading thread reads runs while the one it takes in next is not read yet); they
  // are taken into the group in the file's order, with the same shapes, properties and messages
  // as a reading record after record. False (nothing read) when the file does not suit; Number counts
  // the records read. InThread: on a background loader (which an abort stops).
  bool loadInParallel(const std::vector<std::string>& PropertyNames, int64_t& Number, bool InThread);
  struct TChunk;
  // The records of the text starting from Chunk.From up to before Chunk.To, as markers made apart
  // from the group (any thread). Open gives the reading a stream of its own over the whole text
  // (of Size bytes).
  // One record of a run (its fields as views): its marker, made apart, added to Chunk's shapes
  // with its values beside the run's Layout (made for the run's first), or why it has none.
  void takeRecord(std::span<const std::string_view> Record, TLWShapeMarkerList& Markers,
                  std::optional<TPropertyLayout>& Layout, std::string& Values, TChunk& Chunk) const;
  void readChunk(const std::function<std::unique_ptr<TStream>()>& Open, int64_t Size, bool Utf8Bom,
                 TLWShapeMarkerList& Markers, const TLWApartDefaults& Defaults, TChunk& Chunk,
                 const std::atomic<bool>& Stop) const;
  // Takes a run read by loadInParallel into the group: its messages (numbered from Number, which
  // then counts its records), its markers, and on the main thread their layout.
  void takeInRun(TChunk& Chunk, int64_t& Number, bool MainThread);
  TLWShape* addPoint(double Lat, double Lng);
  void setRecordProperties(TLWShape* Shape, const std::vector<std::string>& PropertyNames);
  bool addWKT(const TWKTGeometry* Geometry, const std::vector<std::string>& PropertyNames,
              TLWShape*& Last, double& Lat, double& Lng);
  void message(std::string Text);
  // Export: the field names written (Fields without the coordinate names), the header line and
  // the rows of one list, handed to Write in chunks.
  std::vector<std::string> exportFields(std::string& Latitude, std::string& Longitude) const;
  std::string headerLine(const std::vector<std::string>& Names, const std::string& Latitude,
                         const std::string& Longitude) const;
  void SaveListToStream(TLWShapeList* List, const std::vector<std::string>& Names,
                        const std::function<void(const std::string&)>& Write);
  std::string SaveListToString(TLWShapeList* List, const std::vector<std::string>& Names);
  void doSaveString(TStream* Stream, const std::string& Text);

  std::recursive_mutex FCritSect;
  TThreadCSV* FThreadCSV = nullptr;  // owned by the group
  std::string FLoadPrefix;           // the property prefix of the background load
  std::atomic<bool> FAbort{false};   // stops a background load at its next record
  std::unique_ptr<TMemoryStream> FStreamCopy;  // the stream a background load reads
  // What the markers a background load makes on helper threads take from the group, its manager
  // and the map, read on the main thread when the load starts.
  std::unique_ptr<TLWApartDefaults> FApartDefaults;

  TLWShapes* FShapes;
  TlwCSVReader FCSVReader;
  TStringList FFields;
  // The fields of the record being read, written over record after record (their room kept);
  // FData, the list the host's events see, holds them too while one of those events is set.
  std::vector<std::string> FRecord;
  TStringList FData;
  bool hostSeesFields() const { return OnFilterCSV || OnCreateCSVPoint || OnCreateWKTObject; }
  std::string FFieldNameWkt;
  std::string FFieldNameLatitude = "latitude";
  std::string FFieldNameLongitude = "longitude";
  int32_t FIdxWKT = -1;
  int32_t FidxLatitude = 0;
  int32_t FidxLongitude = 0;
  bool FinSave = false;
  char32_t FDelimiterLatLng = U',';
  // Whether the property names are distinct and none is the class line's ("lwshape"); checked,
  // and their line prefixes made (FKeyPrefixes), again when their number changes (headerless
  // records may add names).
  bool checkNames(const std::vector<std::string>& Names);

  std::string FPropertyText;  // the properties of the record's shape, built before they are set
  std::vector<std::string> FKeyPrefixes;
  size_t FNamesChecked = SIZE_MAX;
  bool FNamesDistinct = false;
  std::vector<std::string> FMessages;
  bool FComplete = true;
  int64_t FWithoutPosition = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
