// The streaming GeoJSON reader of a group: GeoJSON text straight into the group's shapes, with
// no document tree. Every group owns one, created and freed with it.
//
// The text is walked once: objects are read member by member (members in any order), values
// that are not needed are stepped over without being copied, and coordinate arrays are read by
// their nesting, so a position is the innermost array whatever the number of its values
// (longitude, latitude, altitude; further values are not kept). Numbers are read locale-free
// and exactly.
//
// What a text may hold: a feature collection, a feature, a geometry, an array of these, or
// several of these one after the other (GeoJSON lines, text sequences). Features give their
// geometry the feature's properties; a geometry collection gives each of its members.
//   Point, MultiPoint: a marker per position (the manager's OnCreateJSONPoint may supply the
//     shape), or for a label feature (below) a text point of interest.
//   LineString, MultiLineString: a polyline per line string.
//   Polygon, MultiPolygon: a polygon per ring; every inner ring is linked to the outer ring of
//     its polygon (HoleParent, the outer one marked as having holes); the polygons of a
//     multipolygon stand on their own.
// The second and later shapes of a geometry take the label text as hint. Each shape receives
// the feature's properties as its property bag, after the property "lwshape" naming its class.
//
// Labels, from the property "kind": "address" makes a label of "addr_housenumber"; "subway" and
// "train" take "route_name" as label text; otherwise the label text is "name" and the kinds of
// Addresses ("address", "locality") make labels; "label_placement" "true" makes a label too.
//
// Coordinates: a "crs" member naming "urn:ogc:def:crs:EPSG::<code>" sets the code (4326 at
// creation; it stays for later texts of the group until another crs names one); positions of
// another code are converted to degrees through the world state (3857, 900913 and 2154 built in,
// others through its conversion event). A point position outside -85.05112878..85.05112878 /
// -180..180 (or that cannot be converted, or is not of two or three numbers) is left out alone;
// a line string or a polygon with such a position (outside -90..90 / -180..180 for them) is left
// out whole, the polygon with its every ring: without that position it would be another shape
// than the text's. Each line string of a multilinestring and each polygon of a multipolygon is
// judged on its own. Both are counted in Messages.
//
// Bad input. Text that is not JSON, or ends early, stops the reading where it goes wrong: the
// shapes made so far stay (a line or polygon cut short is not made) and Messages says why;
// Complete() is then false. Shapes left out, coordinates not nested as their type wants and
// codes that cannot be converted add a line to Messages (at most kMaxLoadMessages, then one
// line counting the rest). Nesting of any depth is stepped over without recursion.
//
// Threads: a reader belongs to its group and reads one text at a time, for the thread that calls
// setJSON, which makes every shape and raises every event; the group's lists lock their own adds
// and the group's update is held for the run. A large text (4 MiB on) is read on a thread of the
// reader's own, a few thousand positions ahead of the calling thread making their shapes (the
// same shapes in the same order; the run ends when both have).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;
class TLWShapes;
class TStream;

class TGeoJSONGeometryParser : public TObject {
public:
  // EPSG 4326, Addresses "address" and "locality". The group sets FGroup.
  TGeoJSONGeometryParser();
  ~TGeoJSONGeometryParser() override;

  // Reads the text into the group (nothing without a group). The text is not copied: it is
  // read where it stands, during the call.
  void setJSON(std::string_view Text);
  // Only while the group holds no shape: the whole stream from its start, as UTF-8 text (else
  // Windows-1252), is read into the group at once (TLWShapes::ReadGeoJSon, which raises
  // EMapDataFormatError after what it read when the text is not read whole).
  void LoadFromStream(TStream* Value);
  // Only while the group holds no shape: the file's text is read into the group at once, as
  // above. False when the group holds shapes or the file cannot be read (with a message).
  bool LoadFromFile(const std::string& Value);

  // What the last text left out or could not read, one line each; whether it was read whole.
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }
  bool Complete() const noexcept { return FComplete; }
  // The shapes the last text made (the host's point shapes included).
  int64_t ShapesMade() const noexcept { return FMade; }

  int32_t ESPG() const noexcept { return FESPG; }
  void setESPG(int32_t Value) noexcept { FESPG = Value; }
  // The last text held features or geometries outside a collection (GeoJSON lines).
  bool ChunckBlock() const noexcept { return FChunckBlock; }
  void setChunckBlock(bool Value) noexcept { FChunckBlock = Value; }
  const TStringList& Addresses() const noexcept { return FAddresses; }

  TLWShapes* FGroup = nullptr;  // the group that receives the shapes (not owned)
  // A flag (not owned) that, once set, stops the reading at the next feature, geometry or
  // position list, as the manager's destruction does; a background loader sets it for its run.
  const std::atomic<bool>* FStop = nullptr;
  bool Stopping() const;

private:
  struct TCursor;
  struct TFeature;
  struct TStep;
  struct TBatch;
  struct TPipe;
  struct TMaker;
  void Run();
  // The text at the cursor read into steps (to its end or its first fault), which are made into
  // shapes as each batch fills; Any: the text held a value.
  void Parse(TCursor& C, bool& Any);
  // Parse on a thread of its own while the calling thread makes the shapes of its batches.
  void RunPipelined(TCursor& C, bool& Any);
  // A new step of the current batch (the batch handed over first when it is full).
  TStep& AddStep(uint8_t Kind);
  // Hands the current batch to the making: made here, or passed to the calling thread.
  void Flush();
  // Makes the shapes of a batch's steps, in order.
  void Replay(TBatch& B);
  // A feature collection, feature, geometry or an array of them at the cursor.
  void ReadValue(TCursor& C, int32_t Depth);
  void ReadObject(TCursor& C, int32_t Depth);
  void ReadFeature(TCursor& C, std::string_view Type, std::string_view Properties, std::string_view Geometry);
  // One geometry object at the cursor, for Feature; Depth counts nested collections.
  void ExtractGeometry(TCursor& C, const TFeature& Feature, int32_t Depth);
  void ReadCoordinates(TCursor& C, std::string_view Type, const TFeature& Feature);
  // The properties value at the cursor into Feature (its property text and label).
  void ReadProperties(TCursor& C, TFeature& Feature);
  void ReadCrs(std::string_view Crs);
  void Message(std::string Text);
  void Fail(std::string Text);

  std::string_view FJSON;        // the text being read (during setJSON)
  TStringList FStrings;          // work list of LoadFromFile
  TStringList FAddresses;        // kinds whose name makes a label
  std::string FProperties;       // name:value lines of the current feature
  std::string FKey, FValue;      // work texts of ReadProperties
  std::string FRuleValues[5];    // label rule values that the bag holds escaped
  std::vector<std::unique_ptr<TFeature>> FFeatures;  // the feature being read at each depth
  int64_t LengthJSON = 0;
  int64_t Index = 0;             // where the reading stands (0-based)
  bool FChunckBlock = false;
  int32_t FESPG = 4326;
  bool FComplete = true;
  bool FConvertible = true;      // positions of FESPG can be converted to degrees
  std::string_view FText;        // the text being read, after its byte-order mark
  std::unique_ptr<TBatch> FBatch;  // the steps being recorded
  TPipe* FPipe = nullptr;          // while the reading runs on a thread of its own
  std::unique_ptr<TMaker> FMaker;  // the making of shapes from the steps
  std::vector<std::string> FMessages;
  // What the making of shapes writes at every shape, on cache lines of their own: while a large
  // text is read on a thread of its own, that thread reads the fields above at every step.
  alignas(64) std::string FShapeProperties;  // the property text of the shape being finished
  int64_t FSkipped = 0;                      // point positions left out of the current text
  int64_t FShapesLeftOut = 0;  // lines and polygons left out whole for a position off the globe
  int64_t FMade = 0;           // shapes made from the current text
};

// Reads a group's GeoJSON input with the group's reader on the calling thread, inside an update
// the caller holds: a text, "!" + a file or address (read whole), or "@" + a GeoJSON-lines file
// (one text a line, at most _MAX_GEOJSON_LINE lines). What was not read whole, and why, is
// added to Problems; the shapes read stay. An input from which nothing at all could be taken
// (every feature left out) adds what was refused, the first line beginning "nothing could be
// taken from it: ". Otherwise what texts read whole left out goes to LeftOut when it is given
// (each line "line N: " first for a GeoJSON-lines file). Both lists keep at most
// kMaxLoadMessages lines and a closing count. Stops early when the reader's FStop is set.
void ReadGeoJSONInput(TLWShapes& Group, const std::string& Text, std::vector<std::string>& Problems,
                      std::vector<std::string>* LeftOut = nullptr);
// The failure reason of a GeoJSON load from its problems (empty for none): "the GeoJSON was not
// read whole: " and the problems, one a line (LoadMessagesText).
std::string GeoJSONProblems(const std::vector<std::string>& Problems);

}  // namespace orvane
ORVANE_PUBLIC_END
