#include "shapes/ulwNativeShape_csv.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>

#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwWKTParser.h"
#include "formats/ulwWKTShapes.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_loaders.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane {

namespace {

// Messages kept of one load; further ones are only counted.
constexpr size_t kMaxMessages = 100;
// Rows of an export written at a time.
constexpr int kRowsPerChunk = 200;

// A coordinate: a "." decimal number, blanks around it allowed; false for anything else.
bool readCoordinate(std::string_view S, double& Value) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), v);
  if (ec != std::errc() || end != S.data() + S.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

bool onGlobe(double Lat, double Lng) { return Lat >= -90 && Lat <= 90 && Lng >= -180 && Lng <= 180; }

}  // namespace

TlwCSV::TlwCSV(TLWShapes* Shapes) : FShapes(Shapes) { FCSVReader.setDelimiter(U','); }

TlwCSV::~TlwCSV() { std::lock_guard lock(FCritSect); }

void TlwCSV::message(std::string Text) {
  FComplete = false;
  if (FMessages.size() < kMaxMessages) FMessages.push_back(std::move(Text));
  else ++FSkipped;
}

bool TlwCSV::openFile(const std::string& filename) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(filename, ec) && FCSVReader.OpenFile(filename)) return true;
  FMessages.assign(1, "the file \"" + filename + "\" cannot be read");
  FComplete = false;
  return false;
}

bool TlwCSV::LoadFromFile(const std::string& filename) {
  std::lock_guard lock(FCritSect);
  if (!openFile(filename)) return false;
  doLoad(std::filesystem::path(filename).stem().string());
  return true;
}

bool TlwCSV::LoadFromStream(TStream* Stream) {
  std::lock_guard lock(FCritSect);
  if (Stream == nullptr) return false;
  FCSVReader.OpenStream(Stream);
  doLoad("");
  return true;
}

bool TlwCSV::ASyncLoadFromFile(const std::string& filename) {
  if (FThreadCSV != nullptr) return false;
  std::lock_guard lock(FCritSect);
  if (!openFile(filename)) return false;
  return startThread(std::filesystem::path(filename).stem().string());
}

bool TlwCSV::ASyncLoadFromStream(TStream* Stream) {
  if (FThreadCSV != nullptr || Stream == nullptr) return false;
  std::lock_guard lock(FCritSect);
  // The worker reads its own copy: the caller may free the stream on return.
  FStreamCopy = std::make_unique<TMemoryStream>();
  Stream->setPosition(0);
  FStreamCopy->CopyFrom(*Stream, Stream->Size());
  FCSVReader.OpenStream(FStreamCopy.get());
  return startThread("");
}

bool TlwCSV::startThread(const std::string& Prefix) {
  FLoadPrefix = Prefix;
  FAbort.store(false);
  TThreadPtr<TThreadCSV> thread = TThread::New<TThreadCSV>(this, FShapes);
  FThreadCSV = thread.get();
  FShapes->AddLoader(std::move(thread));
  return true;
}

void TlwCSV::doEndThread(TThreadCSV* Sender) {
  if (FThreadCSV == Sender) FThreadCSV = nullptr;
  FStreamCopy.reset();
}

void TlwCSV::doLoad(const std::string& Prefix, bool InThread) {
  std::lock_guard lock(FCritSect);
  FFields.Clear();
  FData.Clear();
  FNamesChecked = SIZE_MAX;
  FMessages.clear();
  FSkipped = 0;
  FComplete = true;
  const bool header = !FFieldNameWkt.empty() || !FFieldNameLatitude.empty() || !FFieldNameLongitude.empty();
  std::vector<std::string> names;
  if (header) {
    FCSVReader.ReadFields(&FFields);
    const auto position = [&](const std::string& Name) {
      for (int32_t i = 0; i < FFields.Count(); ++i)
        if (FFields[i] == Name) return i;
      return -1;
    };
    if (!FFieldNameWkt.empty()) FIdxWKT = position(FFieldNameWkt);
    FidxLatitude = FFieldNameLatitude.empty() ? -1 : position(FFieldNameLatitude);
    FidxLongitude = FFieldNameLongitude.empty() ? -1 : position(FFieldNameLongitude);
    for (int32_t i = 0; i < FFields.Count(); ++i) names.push_back(FFields[i]);
    if (FIdxWKT >= FFields.Count()) FIdxWKT = -1;
  } else {
    // Property names come from the file's name; a WKT column needs a header.
    FIdxWKT = -1;
    names.reserve(64);
  }
  const bool coordinates = FidxLatitude >= 0 || FidxLongitude >= 0;
  if (!coordinates && FIdxWKT < 0) {
    message(header ? "the header names neither the coordinate columns nor the WKT column"
                   : "no coordinate column is set");
    FCSVReader.CloseFile();
    return;
  }
  TLWShapesGroup* manager = FShapes->owner();
  if (!InThread) FShapes->BeginUpdate();
  int64_t number = header ? 1 : 0;
  try {
    while (!FCSVReader.getEOF()) {
      if (manager != nullptr && manager->FWaitingForDestruction) break;
      if (InThread && FAbort.load()) break;
      if (FCSVReader.ReadFields(FRecord) == 0) break;
      ++number;
      if (hostSeesFields()) {
        FData.Clear();
        for (const std::string& field : FRecord) FData.Add(field);
      }
      if (!header)
        while (names.size() < FRecord.size())
          names.push_back(Prefix + std::to_string(names.size()));
      if (FCSVReader.Unterminated()) message("record " + std::to_string(number) + ": a quoted field is not closed");
      loadRecord(names, number);
    }
  } catch (...) {
    if (!InThread) FShapes->EndUpdate(false);
    FCSVReader.CloseFile();
    throw;
  }
  if (FSkipped > 0) FMessages.push_back("and " + std::to_string(FSkipped) + " more");
  FCSVReader.CloseFile();
  if (InThread) return;
  FShapes->EndUpdate(false);
  if (manager == nullptr || !manager->FWaitingForDestruction) FShapes->NotifyLoad();
}

void TlwCSV::loadRecord(const std::vector<std::string>& PropertyNames, int64_t Number) {
  // The start of a message about this record (made only when there is one).
  const auto where = [Number] { return "record " + std::to_string(Number) + ": "; };
  if (OnFilterCSV) {
    bool valid = true;
    OnFilterCSV(&FData, valid);
    if (!valid) return;
    // The record as the filter left it.
    FRecord.resize(static_cast<size_t>(FData.Count()));
    for (int32_t i = 0; i < FData.Count(); ++i) FRecord[static_cast<size_t>(i)] = FData[i];
  }
  const std::vector<std::string>& fields = FRecord;
  const int32_t count = static_cast<int32_t>(fields.size());
  const int32_t needed = std::max({FidxLatitude, FidxLongitude, FIdxWKT});
  if (count <= needed) {
    message(where() + "it has " + std::to_string(count) + " fields, column " +
            std::to_string(needed + 1) + " is needed");
    return;
  }
  if (FIdxWKT >= 0) {
    std::unique_ptr<TWKTGeometry> geometry;
    try {
      TWKTParser parser;
      geometry = parser.Parse(fields[static_cast<size_t>(FIdxWKT)]);
    } catch (const EWKTParseException& e) {
      message(where() + "the WKT does not read: " + e.what());
      return;
    }
    TLWShape* last = nullptr;
    double lat = 0, lng = 0;
    if (!addWKT(geometry.get(), PropertyNames, last, lat, lng))
      message(where() + "the WKT holds a position outside the globe");
    return;
  }
  double lat = 0, lng = 0;
  bool read;
  if (FidxLatitude >= 0 && FidxLongitude >= 0 && FidxLatitude != FidxLongitude) {
    read = readCoordinate(fields[static_cast<size_t>(FidxLatitude)], lat) &&
           readCoordinate(fields[static_cast<size_t>(FidxLongitude)], lng);
  } else {
    // One column holds both (one index in use, or both the same): latitude first in the
    // latitude column, longitude first in the longitude column.
    const std::string& both = fields[static_cast<size_t>(FidxLatitude >= 0 ? FidxLatitude : FidxLongitude)];
    const std::string sep = Utf8Of(FDelimiterLatLng);
    const size_t at = both.find(sep);
    double a = 0, b = 0;
    read = at != std::string::npos && readCoordinate(std::string_view(both).substr(0, at), a) &&
           readCoordinate(std::string_view(both).substr(at + sep.size()), b);
    lat = FidxLatitude >= 0 ? a : b;
    lng = FidxLatitude >= 0 ? b : a;
    if (read && OnConvertLatLng) OnConvertLatLng(lat, lng);
  }
  if (!read) {
    message(where() + "the coordinates are not numbers");
    return;
  }
  if (!onGlobe(lat, lng)) {
    message(where() + "the position (" + DoubleToStr(lat) + ", " + DoubleToStr(lng) + ") lies outside the globe");
    return;
  }
  setRecordProperties(addPoint(lat, lng), PropertyNames);
}

TLWShape* TlwCSV::addPoint(double Lat, double Lng) {
  TLWShape* shape = nullptr;
  if (OnCreateCSVPoint) {
    OnCreateCSVPoint(FShapes, shape, Lat, Lng, &FData);
    return shape;
  }
  TLWShapeMarker* marker = FShapes->AddMarker(Lat, Lng);
  marker->setStyleIcon(siFlat);
  return marker;
}

bool TlwCSV::checkNames(const std::vector<std::string>& Names) {
  if (Names.size() != FNamesChecked) {
    std::vector<std::string_view> sorted(Names.begin(), Names.end());
    std::sort(sorted.begin(), sorted.end());
    FNamesDistinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
                     !std::binary_search(sorted.begin(), sorted.end(), std::string_view("lwshape"));
    FKeyPrefixes.resize(Names.size());
    for (size_t i = 0; i < Names.size(); ++i) FKeyPrefixes[i] = TPropertyValue::KeyPrefix(Names[i]);
    FNamesChecked = Names.size();
  }
  return FNamesDistinct;
}

void TlwCSV::setRecordProperties(TLWShape* Shape, const std::vector<std::string>& PropertyNames) {
  if (Shape == nullptr) return;
  const size_t n = std::min(FRecord.size(), PropertyNames.size());
  size_t i = 0;
  // Fields under names the shape does not hold yet are appended to its text, which is then set
  // once (setting them one by one searches and grows the text again for each); from the first
  // name it holds (a name given twice, or one the host set) on, they are set one by one.
  if (Shape->Ready()) {
    std::string& text = FPropertyText;
    // Built in the buffer's room, from the shape's text (its class line alone while it has no
    // property: its bag is not made for it).
    text.clear();
    const bool bare = !Shape->FPropertyValue;
    Shape->appendProperties(text);
    const size_t before = text.size();
    // A shape that holds only its class line holds none of the names when they are distinct
    // and none is the class line's.
    const bool distinct = checkNames(PropertyNames);
    if (distinct && (bare || (text.starts_with("lwshape:") && text.find('\n') == std::string::npos))) {
      for (; i < n; ++i) TPropertyValue::AppendPropertyLine(text, FKeyPrefixes[i], FRecord[i]);
    } else {
      for (; i < n && !TPropertyValue::HoldsKey(text, FKeyPrefixes[i]); ++i)
        TPropertyValue::AppendPropertyLine(text, FKeyPrefixes[i], FRecord[i]);
    }
    if (text.size() != before) Shape->setProperties(text);
  }
  for (; i < n; ++i) Shape->setProperty(PropertyNames[i], FRecord[i]);
}

bool TlwCSV::addWKT(const TWKTGeometry* Geometry, const std::vector<std::string>& PropertyNames,
                    TLWShape*& Last, double& Lat, double& Lng) {
  TWKTShapeHooks hooks;
  hooks.Position = [this](double& OutLat, double& OutLng) {
    if (OnConvertLatLng) OnConvertLatLng(OutLat, OutLng);
    return onGlobe(OutLat, OutLng);
  };
  hooks.Point = [this](double PointLat, double PointLng) { return addPoint(PointLat, PointLng); };
  hooks.Done = [&](TLWShape* Shape, double ShapeLat, double ShapeLng) {
    setRecordProperties(Shape, PropertyNames);
    if (OnCreateWKTObject) OnCreateWKTObject(FShapes, Shape, ShapeLat, ShapeLng, &FData);
  };
  return AddWKTShapes(*FShapes, *Geometry, hooks, Last, Lat, Lng);
}

// ---- Export ------------------------------------------------------------------------------------

std::vector<std::string> TlwCSV::exportFields(std::string& Latitude, std::string& Longitude) const {
  Latitude = FFieldNameLatitude.empty() ? "latitude" : FFieldNameLatitude;
  Longitude = FFieldNameLongitude.empty() ? "longitude" : FFieldNameLongitude;
  std::vector<std::string> names;
  for (int32_t i = 0; i < FFields.Count(); ++i)
    if (FFields[i] != Latitude && FFields[i] != Longitude && FFields[i] != FFieldNameWkt)
      names.push_back(FFields[i]);
  return names;
}

namespace {

// A field as CsvQuote writes it, quoted also when it holds a delimiter CsvQuote does not know.
std::string quote(std::string_view S, const std::string& Delimiter) {
  std::string q = CsvQuote(S);
  if (q.size() == S.size() && !Delimiter.empty() && S.find(Delimiter) != std::string_view::npos) {
    q.assign(1, '"');
    for (char c : S) {
      if (c == '"') q.push_back('"');
      q.push_back(c);
    }
    q.push_back('"');
  }
  return q;
}

}  // namespace

std::string TlwCSV::headerLine(const std::vector<std::string>& Names, const std::string& Latitude,
                               const std::string& Longitude) const {
  const std::string d = Utf8Of(Delimiter());
  std::string line;
  for (const std::string& name : Names) line.append(quote(name, d)).append(d);
  line.append(quote(Latitude, d)).append(d).append(quote(Longitude, d));
  if (!FFieldNameWkt.empty()) line.append(d).append(quote(FFieldNameWkt, d));
  return line.append("\r\n");
}

void TlwCSV::SaveListToStream(TLWShapeList* List, const std::vector<std::string>& Names,
                              const std::function<void(const std::string&)>& Write) {
  const std::string d = Utf8Of(Delimiter());
  std::string rows;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TLWShape* shape = List->getShape(i);
    shape->getBounds();  // a path's position is the centre of its bounds
    for (const std::string& name : Names) rows.append(quote(shape->getValue(name), d)).append(d);
    rows.append(DoubleToStr(shape->Latitude())).append(d).append(DoubleToStr(shape->Longitude()));
    if (!FFieldNameWkt.empty()) rows.append(d).append(quote(shape->getToWkt(), d));
    rows.append("\r\n");
    if ((i + 1) % kRowsPerChunk == 0) {
      Write(rows);
      rows.clear();
    }
  }
  if (!rows.empty()) Write(rows);
}

void TlwCSV::doSaveString(TStream* Stream, const std::string& Text) {
  if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void TlwCSV::SaveToStream(TStream* Stream, TLWShapes* Shapes) {
  if (Stream == nullptr || Shapes == nullptr || FinSave) return;
  FinSave = true;
  try {
    std::string latitude, longitude;
    const std::vector<std::string> names = exportFields(latitude, longitude);
    doSaveString(Stream, headerLine(names, latitude, longitude));
    TLWShapeList* lists[] = {Shapes->Markers(), Shapes->Pois(), Shapes->Lines(), Shapes->Polygones()};
    for (TLWShapeList* list : lists)
      SaveListToStream(list, names, [&](const std::string& Text) { doSaveString(Stream, Text); });
  } catch (...) {
    FinSave = false;
    throw;
  }
  FinSave = false;
}

void TlwCSV::SaveToStream(TStream* Stream, TLWShapeList* ShapeList) {
  if (Stream == nullptr || ShapeList == nullptr || ShapeList->Count() == 0 || FinSave) return;
  FinSave = true;
  try {
    std::string latitude, longitude;
    const std::vector<std::string> names = exportFields(latitude, longitude);
    doSaveString(Stream, headerLine(names, latitude, longitude));
    SaveListToStream(ShapeList, names, [&](const std::string& Text) { doSaveString(Stream, Text); });
  } catch (...) {
    FinSave = false;
    throw;
  }
  FinSave = false;
}

void TlwCSV::SaveToFile(const std::string& filename, TLWShapes* Shapes) {
  TFileStream stream(filename, fmCreate);
  SaveToStream(&stream, Shapes);
}

void TlwCSV::SaveToFile(const std::string& filename, TLWShapeList* ShapeList) {
  TFileStream stream(filename, fmCreate);
  SaveToStream(&stream, ShapeList);
}

std::string TlwCSV::getToCSV() {
  std::string latitude, longitude;
  const std::vector<std::string> names = exportFields(latitude, longitude);
  std::string text = headerLine(names, latitude, longitude);
  TLWShapeList* lists[] = {FShapes->Markers(), FShapes->Pois(), FShapes->Lines(), FShapes->Polygones()};
  for (TLWShapeList* list : lists) text += SaveListToString(list, names);
  return text;
}

std::string TlwCSV::SaveListToString(TLWShapeList* List, const std::vector<std::string>& Names) {
  std::string rows;
  SaveListToStream(List, Names, [&](const std::string& Rows) { rows += Rows; });
  return rows;
}

namespace {

// The groups read and write CSV files through their own reader from start-up on. A file that
// was not read whole loads what it holds, then raises with the reasons.
const bool kInstalled = [] {
  ShapesLoaders().CsvLoad = [](TLWShapes& Group, const std::string& FileName) {
    TlwCSV& csv = *Group.getCsv();
    if (!csv.LoadFromFile(FileName)) return false;
    if (!csv.Complete()) {
      std::string reason;
      for (const std::string& m : csv.Messages()) reason.append(reason.empty() ? "" : "; ").append(m);
      throw EMapDataFormatError("\"" + FileName + "\" was not read whole: " + reason);
    }
    return true;
  };
  ShapesLoaders().AsyncCsvLoad = [](TLWShapes& Group, const std::string& FileName) {
    return Group.getCsv()->ASyncLoadFromFile(FileName);
  };
  ShapesLoaders().CsvSave = [](TLWShapes& Group, const std::string& FileName) {
    Group.getCsv()->SaveToFile(FileName, &Group);
  };
  return true;
}();

}  // namespace

}  // namespace orvane
