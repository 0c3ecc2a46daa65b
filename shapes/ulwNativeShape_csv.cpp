#include "shapes/ulwNativeShape_csv.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_decimals.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwWKTParser.h"
#include "formats/ulwWKTShapes.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "platform/lwThreads_budget.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_loaders.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_slab.h"

namespace orvane {

namespace {

// Rows of an export written at a time.
constexpr int kRowsPerChunk = 200;

// A coordinate: a "." decimal number, blanks around it allowed; with DecimalComma (a file whose
// fields are not separated by commas) a number written with one "," as its decimal mark too;
// false for anything else.
bool readCoordinate(std::string_view S, double& Value, bool DecimalComma = false) {
  if (!S.empty() && (IsBlankOrControl(S.front()) || IsBlankOrControl(S.back()))) S = TrimBlanksView(S);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  if (const size_t comma = DecimalComma ? S.find(',') : std::string_view::npos;
      comma != std::string_view::npos && S.find(',', comma + 1) == std::string_view::npos &&
      S.find('.') == std::string_view::npos && S.size() < 64) {
    char text[64];
    S.copy(text, S.size());
    text[comma] = '.';
    return readCoordinate(std::string_view(text, S.size()), Value);
  }
  // A plain decimal that is the whole text is read at once; any other goes the general way.
  if (double v = 0; ReadShortDecimal(S.data(), S.data() + S.size(), v) == S.data() + S.size()) {
    Value = v;
    return true;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), v);
  if (ec != std::errc() || end != S.data() + S.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

// The property lines of a record's fields appended to Text, each under its name's line prefix.
void appendRecordLines(std::string& Text, const std::vector<std::string>& Prefixes,
                       const std::vector<std::string>& Fields, size_t N) {
  for (size_t i = 0; i < N; ++i) TPropertyValue::AppendPropertyLine(Text, Prefixes[i], Fields[i]);
}

}  // namespace

TlwCSV::TlwCSV(TLWShapes* Shapes) : FShapes(Shapes) { FCSVReader.setDelimiter(U','); }

TlwCSV::~TlwCSV() { std::lock_guard lock(FCritSect); }

void TlwCSV::message(std::string Text) {
  FComplete = false;
  AddLoadMessage(FMessages, std::move(Text));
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
  FApartDefaults = std::make_unique<TLWApartDefaults>(*FShapes->Markers());
  FAbort.store(false);
  TThreadPtr<TThreadCSV> thread = TThread::New<TThreadCSV>(this, FShapes);
  FThreadCSV = thread.get();
  FShapes->AddLoader(std::move(thread));
  return true;
}

void TlwCSV::doEndThread(TThreadCSV* Sender) {
  if (FThreadCSV == Sender) FThreadCSV = nullptr;
  FStreamCopy.reset();
  FApartDefaults.reset();
}

void TlwCSV::doLoad(const std::string& Prefix, bool InThread) {
  std::lock_guard lock(FCritSect);
  FFields.Clear();
  FData.Clear();
  FNamesChecked = SIZE_MAX;
  FMessages.clear();
  FComplete = true;
  FWithoutPosition = 0;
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
  {
    const TScopeExit updating([&] {
      if (!InThread) FShapes->EndUpdate(false);
    });
    const TScopeExit closing([&] { FCSVReader.CloseFile(); });
    const bool parallel = header && loadInParallel(names, number, InThread);
    while (!parallel && !FCSVReader.getEOF()) {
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
  }
  if (InThread) return;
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
  // An empty cell gives no position: the record has no shape, and that is no fault of the file.
  if (withoutPosition(fields)) {
    ++FWithoutPosition;
    return;
  }
  double lat = 0, lng = 0;
  std::string fault = recordFault(fields, lat, lng);
  if (!fault.empty()) {
    message(where() + fault);
    return;
  }
  if (FIdxWKT >= 0) {
    const std::string& wkt = fields[static_cast<size_t>(FIdxWKT)];
    std::unique_ptr<TWKTGeometry> geometry;
    try {
      TWKTParser parser;
      geometry = parser.Parse(wkt);
    } catch (const EWKTParseException& e) {
      message(where() + "the WKT does not read: " + e.what());
      return;
    }
    TLWShape* last = nullptr;
    if (!addWKT(geometry.get(), PropertyNames, last, lat, lng))
      message(where() + "a shape of the WKT with a position outside -90..90 / -180..180 is left out");
    return;
  }
  if (FidxLatitude < 0 || FidxLongitude < 0 || FidxLatitude == FidxLongitude) {
    // One column holds both (one index in use, or both the same): latitude first in the
    // latitude column, longitude first in the longitude column.
    const std::string& both = fields[static_cast<size_t>(FidxLatitude >= 0 ? FidxLatitude : FidxLongitude)];
    const std::string sep = Utf8Of(FDelimiterLatLng);
    const size_t at = both.find(sep);
    double a = 0, b = 0;
    const bool read = at != std::string::npos && readCoordinate(std::string_view(both).substr(0, at), a) &&
                      readCoordinate(std::string_view(both).substr(at + sep.size()), b);
    lat = FidxLatitude >= 0 ? a : b;
    lng = FidxLatitude >= 0 ? b : a;
    if (read && OnConvertLatLng) OnConvertLatLng(lat, lng);
    if (!read) {
      message(where() + "the coordinates are not numbers");
      return;
    }
    if (!OnGlobe(lat, lng)) {
      message(where() + PositionOffGlobe(lat, lng));
      return;
    }
  }
  setRecordProperties(addPoint(lat, lng), PropertyNames);
}

template <typename TFields>
std::string TlwCSV::recordFault(const TFields& Fields, double& Lat, double& Lng) const {
  const int32_t count = static_cast<int32_t>(Fields.size());
  const int32_t needed = std::max({FidxLatitude, FidxLongitude, FIdxWKT});
  if (count <= needed)
    return "it has " + std::to_string(count) + " fields, column " + std::to_string(needed + 1) + " is needed";
  if (FIdxWKT >= 0 || FidxLatitude < 0 || FidxLongitude < 0 || FidxLatitude == FidxLongitude) return {};
  double lat = 0, lng = 0;
  const bool decimalComma = Delimiter() != U',';
  if (!readCoordinate(Fields[static_cast<size_t>(FidxLatitude)], lat, decimalComma) ||
      !readCoordinate(Fields[static_cast<size_t>(FidxLongitude)], lng, decimalComma))
    return "the coordinates are not numbers";
  if (!OnGlobe(lat, lng)) return PositionOffGlobe(lat, lng);
  Lat = lat;
  Lng = lng;
  return {};
}

template <typename TFields>
bool TlwCSV::withoutPosition(const TFields& Fields) const {
  // A cell is empty when it holds line blanks only (a cell that starts with anything else is not).
  const auto cell = [&Fields](int32_t Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= Fields.size()) return false;
    const std::string_view text = Fields[static_cast<size_t>(Index)];
    return text.empty() || (IsLineBlank(text.front()) && TrimLineBlanks(text).empty());
  };
  if (FIdxWKT >= 0) return cell(FIdxWKT);
  return cell(FidxLatitude) || cell(FidxLongitude);
}

// ---- Reading on helper threads -----------------------------------------------------------------

namespace {

// Files from this size on (what is left after the header) are read on helper threads, in runs of
// records of about kChunkBytes each, by at most kMaxHelpers threads and the loading thread.
constexpr int64_t kParallelFrom = int64_t{4} << 20;
constexpr int64_t kChunkBytes = int64_t{1} << 20;
constexpr unsigned kMaxHelpers = 4;

// A stream over text held in memory, read only: each helper reads the file through its own.
class TTextStream : public TStream {
public:
  explicit TTextStream(std::string_view Text) : FText(Text) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t size = static_cast<int64_t>(FText.size());
    const int64_t n = std::clamp<int64_t>(size - FPosition, 0, std::max<int64_t>(Count, 0));
    if (n > 0) std::memcpy(Buffer, FText.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void* /*Buffer*/, int64_t /*Count*/) override { return -1; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soFromBeginning ? 0
                         : Origin == soFromCurrent ? FPosition
                                                   : static_cast<int64_t>(FText.size());
    if (base + Offset < 0) return -1;
    FPosition = base + Offset;
    return FPosition;
  }
  int64_t Size() override { return static_cast<int64_t>(FText.size()); }
  void setSize(int64_t /*NewSize*/) override { throw EStreamError("The text stream is read only"); }

private:
  std::string_view FText;
  int64_t FPosition = 0;
};

// Room for Size bytes that a read writes once, asked for in whole huge pages (2 MiB, an advice
// only: without them the memory still serves), so that the first touch of the file's text costs
// the system one fault per 2 MiB rather than per 4 KiB.
struct TFreeBytes {
  void operator()(char* P) const noexcept { std::free(P); }
};

std::unique_ptr<char[], TFreeBytes> largeBytes(size_t Size) {
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t whole = (std::max<size_t>(Size, 1) + kHuge - 1) & ~(kHuge - 1);
  void* room = std::aligned_alloc(kHuge, whole);
  if (room == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(room, whole, MADV_HUGEPAGE);
#endif
  return std::unique_ptr<char[], TFreeBytes>(static_cast<char*>(room));
}

// Where the record after the first line feed at or after At starts (the line breaks that follow
// it skipped, as the reader skips empty lines before a record); -1 when no line feed follows.
int64_t recordAfterBreak(TStream& Text, int64_t At, int64_t Size) {
  char block[4096];
  bool found = false;
  while (At < Size) {
    if (Text.Seek(At, soFromBeginning) != At) return -1;
    const int64_t n = Text.Read(block, std::min<int64_t>(sizeof block, Size - At));
    if (n <= 0) return -1;
    int64_t k = 0;
    if (!found) {
      const void* nl = std::memchr(block, '\n', static_cast<size_t>(n));
      if (nl == nullptr) {
        At += n;
        continue;
      }
      found = true;
      k = static_cast<const char*>(nl) - block + 1;
    }
    while (k < n && (block[k] == '\n' || block[k] == '\r')) ++k;
    At += k;
    if (k < n) return At;
  }
  return found ? Size : -1;
}

// Where the runs of records of a text of Size bytes start, from From on, about kChunkBytes
// apart: the first at From, each other after a line break (a guess: a quoted field may hold the
// break, which the reading checks once the run before has been read).
std::vector<int64_t> runStarts(TStream& Text, int64_t From, int64_t Size) {
  std::vector<int64_t> starts{From};
  for (int64_t b = From + kChunkBytes; b < Size; b += kChunkBytes) {
    const int64_t start = recordAfterBreak(Text, std::max(b, starts.back() + 1), Size);
    if (start < 0 || start >= Size) break;
    if (start <= starts.back()) continue;
    starts.push_back(start);
  }
  return starts;
}

// The whole of Stream (Size bytes) in room from largeBytes; null when it cannot be read.
std::unique_ptr<char[], TFreeBytes> wholeText(TStream& Stream, int64_t Size) {
  std::unique_ptr<char[], TFreeBytes> text = largeBytes(static_cast<size_t>(Size));
  if (Stream.Seek(0, soFromBeginning) != 0) return nullptr;
  for (int64_t got = 0; got < Size;) {
    const int64_t n = Stream.Read(text.get() + got, Size - got);
    if (n <= 0) return nullptr;
    got += n;
  }
  return text;
}

// The readers of a file's runs: helper threads and the loading thread each read the next run
// nobody has taken yet (Read, any thread), and the loading thread takes the runs in in their
// order (waitFor). Destroying the readers stops the helpers (a run being read ends early) and
// joins them.
class TRunReaders {
public:
  using TRead = std::function<void(size_t Run, const std::atomic<bool>& Stop)>;
  TRunReaders(size_t Count, TRead Read) : FRead(std::move(Read)), FDone(Count, false) {}
  ~TRunReaders() {
    FStop.store(true);
    for (std::thread& helper : FHelpers)
      if (helper.joinable()) helper.join();
  }
  TRunReaders(const TRunReaders&) = delete;
  TRunReaders& operator=(const TRunReaders&) = delete;

  // Starts up to Count helper threads; false when no thread is to be had (the runs then go to
  // the helpers that started, and with none nothing is read).
  bool start(size_t Count) {
    try {
      for (size_t i = 0; i < Count; ++i)
        FHelpers.emplace_back([this] {
          const TLWShapeSlab::TThreadCache slots;
          while (readNext()) {
          }
        });
    } catch (const std::system_error&) {
      return !FHelpers.empty();
    }
    return true;
  }

  // Returns once run K is read: while it is not, the calling thread reads the next run nobody
  // has taken, and waits only when every run is taken.
  void waitFor(size_t K) {
    for (bool read = true;;) {
      std::unique_lock guard(FLock);
      if (FDone[K]) return;
      if (!read) {
        FDoneChanged.wait(guard, [&] { return static_cast<bool>(FDone[K]); });
        return;
      }
      guard.unlock();
      read = readNext();
    }
  }

  // Set when the readers stop: a run read again on the loading thread stops with them.
  const std::atomic<bool>& Stop() const { return FStop; }

private:
  // Reads the next run nobody has taken yet; false when every run is taken.
  bool readNext() {
    const size_t k = FNext.fetch_add(1);
    if (k >= FDone.size()) return false;
    FRead(k, FStop);
    std::lock_guard guard(FLock);
    FDone[k] = true;
    FDoneChanged.notify_all();
    return true;
  }

  TRead FRead;
  std::mutex FLock;
  std::condition_variable FDoneChanged;
  std::vector<bool> FDone;  // under FLock
  std::atomic<size_t> FNext{0};
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FHelpers;
};

}  // namespace

struct TlwCSV::TChunk {
  int64_t From = 0;     // the records starting from here ...
  int64_t To = 0;       // ... up to before here
  int64_t End = 0;      // where the record after the last one read starts
  int64_t Records = 0;  // records read
  std::vector<std::unique_ptr<TLWShape>> Shapes;
  std::vector<std::pair<int64_t, std::string>> Messages;  // the record (from 1 in the run), why
  int64_t WithoutPosition = 0;                            // records with an empty coordinate cell
  std::exception_ptr Failure;
};

void TlwCSV::takeRecord(std::span<const std::string_view> Record, TLWShapeMarkerList& Markers,
                        std::optional<TPropertyLayout>& Layout, std::string& Values, TChunk& Chunk) const {
  if (withoutPosition(Record)) {
    ++Chunk.WithoutPosition;
    return;
  }
  double lat = 0, lng = 0;
  std::string fault = recordFault(Record, lat, lng);
  if (!fault.empty()) {
    Chunk.Messages.emplace_back(Chunk.Records, std::move(fault));
    return;
  }
  std::unique_ptr<TLWShapeMarker> marker = Markers.makeMarker(lat, lng);
  marker->setStyleIcon(siFlat);
  // A new marker holds no property yet and the names are distinct (see loadInParallel): its
  // text is its class line and a line for each field that is not empty, which the run's
  // markers keep as their values beside one layout of the run.
  Values.clear();
  if (TPropertyValue::AppendValues(Values, Record.first(std::min(Record.size(), FKeyPrefixes.size())))) {
    if (!Layout) {
      std::string head;
      marker->appendProperties(head);
      Layout.emplace(head, FKeyPrefixes);
    }
    marker->setPropertyValues(*Layout, Values);
  }
  Chunk.Shapes.push_back(std::move(marker));
}

void TlwCSV::readChunk(const std::function<std::unique_ptr<TStream>()>& Open, int64_t Size, bool Utf8Bom,
                       TLWShapeMarkerList& Markers, const TLWApartDefaults& Defaults, TChunk& Chunk,
                       const std::atomic<bool>& Stop) const {
  const TLWShape::TMadeApart apart(Defaults);
  std::vector<std::string_view> record;  // views the reader keeps valid until it reads on
  std::string values;
  std::optional<TPropertyLayout> layout;
  int64_t at = Chunk.From;
  try {
    const std::unique_ptr<TStream> stream = Open();
    TlwCSVReader reader;
    reader.setDelimiter(Delimiter());
    reader.OpenStreamAt(stream.get(), Chunk.From, Utf8Bom);
    while (at < Chunk.To && !Stop.load(std::memory_order_relaxed) && !reader.getEOF()) {
      if (reader.ReadFieldViews(record) == 0) {
        at = Size;
        break;
      }
      ++Chunk.Records;
      if (reader.Unterminated()) Chunk.Messages.emplace_back(Chunk.Records, "a quoted field is not closed");
      takeRecord(record, Markers, layout, values, Chunk);
      // The record's views are used up: the reader moves on.
      at = reader.SkipLineBreaks();
    }
    if (reader.getEOF()) at = std::max(at, Size);
  } catch (...) {
    Chunk.Failure = std::current_exception();
  }
  Chunk.End = at;
}

bool TlwCSV::loadInParallel(const std::vector<std::string>& PropertyNames, int64_t& Number, bool InThread) {
  TStream* stream = FCSVReader.Stream();
  const unsigned cores = HelperThreadBudget();
  if (stream == nullptr || cores < 2 || hostSeesFields() || OnConvertLatLng || FIdxWKT >= 0 ||
      FidxLatitude < 0 || FidxLongitude < 0 || FidxLatitude == FidxLongitude || !checkNames(PropertyNames))
    return false;
  const int64_t from = FCSVReader.Position();
  int64_t size = 0;
  try {
    size = stream->Size();
  } catch (const std::exception&) {
    return false;
  }
  if (size - from < kParallelFrom) return false;
  // A file opened by name is read by each run through a stream of its own over the file, so that
  // its text is never held whole; any other stream is read whole first, as the reader reads it
  // (it reads with absolute seeks, so it goes on from where it stands when this fails).
  const std::string fileName = FCSVReader.Filename();
  std::unique_ptr<char[], TFreeBytes> text;
  if (fileName.empty() && !(text = wholeText(*stream, size))) return false;
  const std::string_view all(text.get(), text ? static_cast<size_t>(size) : 0);
  const std::function<std::unique_ptr<TStream>()> open = [&]() -> std::unique_ptr<TStream> {
    if (fileName.empty()) return std::make_unique<TTextStream>(all);
    return std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  };

  std::vector<TChunk> chunks;
  try {
    const std::unique_ptr<TStream> scan = open();
    const std::vector<int64_t> starts = runStarts(*scan, from, size);
    chunks.resize(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      chunks[k].From = starts[k];
      chunks[k].To = k + 1 < starts.size() ? starts[k + 1] : size;
    }
  } catch (const std::exception&) {
    return false;
  }

  // What the markers take from the group, its manager and the map: for a background load, as
  // they stood when it started (read on the main thread), else read here.
  TLWShapeMarkerList& markers = *FShapes->Markers();
  const TLWApartDefaults defaults = InThread && FApartDefaults ? *FApartDefaults : TLWApartDefaults(markers);
  const bool utf8Bom = FCSVReader.Utf8Bom();
  TRunReaders readers(chunks.size(), [&](size_t Run, const std::atomic<bool>& Stop) {
    readChunk(open, size, utf8Bom, markers, defaults, chunks[Run], Stop);
  });
  if (!readers.start(std::min<size_t>({cores - 1, kMaxHelpers, chunks.size()}))) return false;

  TLWShapesGroup* manager = FShapes->owner();
  const bool mainThread = Dispatcher().isMainThread();
  int64_t expected = from;
  const TLWShapeSlab::TThreadCache slots;
  for (size_t k = 0; k < chunks.size(); ++k) {
    TChunk& chunk = chunks[k];
    readers.waitFor(k);
    if (chunk.From != expected) {
      // The run before ended elsewhere (a quoted field held the break): read again from there.
      TChunk again;
      again.From = expected;
      again.To = chunk.To;
      readChunk(open, size, utf8Bom, markers, defaults, again, readers.Stop());
      chunk = std::move(again);
    }
    if (k == 0 && chunk.End > chunk.From && chunks.size() > 1) {
      // Room for the markers of the whole file, from the records of the first run: the list then
      // grows without moving its entries (the room a file of longer records leaves is not touched).
      const double perByte = static_cast<double>(chunk.Records) / static_cast<double>(chunk.End - chunk.From);
      const double rest = static_cast<double>(size - chunk.From);
      const auto records = static_cast<size_t>(std::min(perByte * rest * 1.25 + 1024, rest / 2 + 1024));
      markers.reserveShapes(static_cast<size_t>(markers.Count()) + records);
    }
    expected = chunk.End;
    takeInRun(chunk, Number, mainThread);
    if (chunk.Failure) std::rethrow_exception(chunk.Failure);
    if (manager != nullptr && manager->FWaitingForDestruction) break;
    if (InThread && FAbort.load()) break;
  }
  return true;
}

void TlwCSV::takeInRun(TChunk& Chunk, int64_t& Number, bool MainThread) {
  for (const auto& [record, reason] : Chunk.Messages)
    message("record " + std::to_string(Number + record) + ": " + reason);
  FWithoutPosition += Chunk.WithoutPosition;
  Number += Chunk.Records;
  std::vector<TLWShape*> placed;
  if (MainThread)
    for (const auto& shape : Chunk.Shapes) placed.push_back(shape.get());
  FShapes->Markers()->adoptMarkers(Chunk.Shapes);
  // Shapes made on the main thread are laid out as they are placed; these were made apart from
  // it and are laid out here (their group learns it changed where one shows).
  TLWShapes* group = FShapes;
  TLWShapesGroup* manager = group->owner();
  for (TLWShape* shape : placed) {
    shape->isMinimalSize();
    const bool shown = shape->ShowOnMap(false);
    const bool free = manager->FFreeHand;
    if (!group->Modified() && ((group->getReady() && shown) ||
                               ((free || shape->Contains(shape->Latitude(), shape->Longitude())) && (free || shown))))
      group->setModified(true);
  }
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
      appendRecordLines(text, FKeyPrefixes, FRecord, n);
      i = n;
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
    return OnGlobe(OutLat, OutLng);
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
  const TScopeExit atEnd([&] { FinSave = false; });
  std::string latitude, longitude;
  const std::vector<std::string> names = exportFields(latitude, longitude);
  doSaveString(Stream, headerLine(names, latitude, longitude));
  TLWShapeList* lists[] = {Shapes->Markers(), Shapes->Pois(), Shapes->Lines(), Shapes->Polygones()};
  for (TLWShapeList* list : lists)
    SaveListToStream(list, names, [&](const std::string& Text) { doSaveString(Stream, Text); });
}

void TlwCSV::SaveToStream(TStream* Stream, TLWShapeList* ShapeList) {
  if (Stream == nullptr || ShapeList == nullptr || ShapeList->Count() == 0 || FinSave) return;
  FinSave = true;
  const TScopeExit atEnd([&] { FinSave = false; });
  std::string latitude, longitude;
  const std::vector<std::string> names = exportFields(latitude, longitude);
  doSaveString(Stream, headerLine(names, latitude, longitude));
  SaveListToStream(ShapeList, names, [&](const std::string& Text) { doSaveString(Stream, Text); });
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
    if (!csv.Complete()) throw EMapDataFormatError(LoadMessagesText("\"" + FileName + "\" was not read whole", csv.Messages()));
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
