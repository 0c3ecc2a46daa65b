// Background loaders of a shape group (see the header for the threading contract).
#include "shapes/ulwNativeShape_loaders.h"

#include <exception>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwMapGPXParser.h"
#include "formats/ulwMapKMLParser.h"
#include "formats/ulwWKTObjects.h"
#include "formats/ulwWKTParser.h"
#include "formats/ulwWKTShapes.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwStreams.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

constexpr std::string_view kGenericMark = "#GENERIC#";

}  // namespace

// =============================================================================================
// TThreadShapes

TThreadShapes::TThreadShapes(TLWShapes* Shapes, bool BeginUpdate) : TThread(false), FShapes(Shapes), FUpdate(BeginUpdate) {
  FShapes->FisLoading = true;
  if (FUpdate) FShapes->BeginUpdate();
}

TThreadShapes::~TThreadShapes() { StopAndJoin(); }

void TThreadShapes::Abort() { FAbort.store(true); }

bool TThreadShapes::Stopping() const {
  return FAbort.load() || Terminated() || FShapes->owner()->FWaitingForDestruction;
}

void TThreadShapes::Fail(const std::string& Reason) {
  if (Reason.empty()) return;
  FError.append(FError.empty() ? "" : "; ").append(Reason);
}

std::string TThreadShapes::ReadNamed(const std::string& Name) {
  std::error_code ec;
  const bool file = std::filesystem::is_regular_file(Name, ec);
  if (!file && !isUrl(Name)) throw EMapDataFormatError("the file \"" + Name + "\" does not exist");
  std::string text = DownloadToString(Name);
  if (text.empty())
    throw EMapDataFormatError(file ? "the file \"" + Name + "\" is empty or cannot be read"
                                   : "nothing could be downloaded from \"" + Name + "\"");
  return text;
}

void TThreadShapes::Execute() {
  try {
    if (!Stopping()) Load();
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("the load ended with an unknown error");
  }
  // Dropped when the loader is freed first (its group, manager or control went).
  Queue([this] { Finish(); });
}

void TThreadShapes::Finish() {
  TLWShapes* group = FShapes;
  TLWShapesGroup* manager = group->owner();
  // Kept alive to the end of this call, whatever the handlers below do with the group.
  std::unique_ptr<TThreadShapes, TThreadDeleter> self = group->takeLoader(this);
  if (!self) return;
  TLWShapeList* lists[] = {group->Markers(), group->Pois(), group->Lines(), group->Polygones()};
  // The worker placed and measured its shapes without the map's zoom: once no other worker adds
  // to the group, each is measured and laid out here at the current zoom and view.
  const bool lastLoader = group->FToTxtThreads.empty();
  for (TLWShapeList* list : lists) {
    list->ChangeBounds();
    list->getBounds(true);
    if (lastLoader)
      for (int32_t i = 0; i < list->Count(); ++i) {
        TLWShape* shape = list->getShape(i);
        shape->isMinimalSize();
        shape->ShowOnMap(false);
      }
  }
  group->setModified(true);
  if (lastLoader) group->FisLoading = false;
  if (FUpdate) group->EndUpdate(false);
  if (manager->FWaitingForDestruction) return;
  if (group->FMarkedForRemove) {
    if (group->FToTxtThreads.empty()) manager->RemoveShapes(group);
    return;
  }
  Completed();
  if (group->ZIndex() == kVectorTileZIndex) {
    manager->Repaint();
    return;
  }
  if (!Aborted()) group->NotifyLoad();
  manager->Repaint();
  manager->Styles()->UpdateStyles(true);
  // Last: the host's handler may free the group.
  if (!FError.empty() && manager->OnLoadError) {
    const TOnLoadText onError = manager->OnLoadError;
    onError(group, FError);
  }
}

// =============================================================================================
// KML

TThreadShapesKml::TThreadShapesKml(bool ACreateSuspended, const std::string& BaseDir, const std::string& txt,
                                   TLWShapes* Shapes)
    : TThreadShapes(Shapes, true), FBaseDir(BaseDir) {
  (void)ACreateSuspended;
  FTxt = txt;
}

TThreadShapesKml::~TThreadShapesKml() { StopAndJoin(); }

void TThreadShapesKml::Load() {
  // The conversion runs outside the manager's lock: drawing and the other groups go on meanwhile.
  std::string failure;
  const std::string text = KmlInputToLWMap(FTxt, FBaseDir, failure);
  if (Stopping()) return;
  {
    TLWShapesGroup& manager = *FShapes->owner();
    const auto locked = LockScope(manager);
    FShapes->_setToTxt(text);
  }
  Fail(failure);
}

// =============================================================================================
// Queue of further inputs

bool TThreadShapesQueue::Add(const std::string& value) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FClosed || FAbort.load()) return false;
  FData.push_back(value);
  return true;
}

void TThreadShapesQueue::Abort() {
  TThreadShapes::Abort();
  std::lock_guard<std::mutex> lock(FLock);
  FData.clear();
}

bool TThreadShapesQueue::next(std::string& Value) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FData.empty() || Stopping()) {
    FClosed = true;
    return false;
  }
  Value = std::move(FData.front());
  FData.pop_front();
  return true;
}

// =============================================================================================
// GeoJSON

TThreadShapesgeoJson::TThreadShapesgeoJson(bool ACreateSuspended, TStream* Stream, const std::string& txt,
                                           TLWShapes* Shapes)
    : TThreadShapesQueue(Shapes, true) {
  (void)ACreateSuspended;
  if (Stream != nullptr) {
    const int64_t size = Stream->Size();
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    Stream->setPosition(0);
    if (size > 0) bytes.resize(static_cast<size_t>(std::max<int64_t>(0, Stream->Read(bytes.data(), size))));
    if (!IsValidUtf8(bytes)) bytes = BytesToUtf8Text(bytes);
    FTxt = std::move(bytes);
  } else {
    FTxt = txt;
  }
  FShapes->FThreadShapesgeoJson = this;
}

TThreadShapesgeoJson::~TThreadShapesgeoJson() {
  StopAndJoin();
  if (FShapes->FThreadShapesgeoJson == this) FShapes->FThreadShapesgeoJson = nullptr;
}

void TThreadShapesgeoJson::Load() {
  TGeoJSONGeometryParser& reader = *FShapes->GeoJSONParser();
  reader.FStop = &FAbort;
  std::vector<std::string> problems, leftOut;
  std::string input = std::move(FTxt);
  {
    const TScopeExit atEnd([&] { reader.FStop = nullptr; });
    do {
      ReadGeoJSONInput(*FShapes, input, problems, &leftOut);
    } while (next(input));
  }
  // What was left out is said as what could not be read is, after it.
  AppendLoadMessages(problems, std::move(leftOut));
  Fail(GeoJSONProblems(problems));
}

void TThreadShapesgeoJson::Completed() {
  if (FShapes->FThreadShapesgeoJson == this) FShapes->FThreadShapesgeoJson = nullptr;
}

// =============================================================================================
// WKT

TThreadShapesWKT::TThreadShapesWKT(bool ACreateSuspended, const std::string& txt, TLWShapes* Shapes)
    : TThreadShapesQueue(Shapes, true) {
  (void)ACreateSuspended;
  FTxt = txt;
  FShapes->FThreadShapesWKT = this;
}

TThreadShapesWKT::~TThreadShapesWKT() {
  StopAndJoin();
  if (FShapes->FThreadShapesWKT == this) FShapes->FThreadShapesWKT = nullptr;
}

void TThreadShapesWKT::loadText(const std::string& Text) {
  ReadWKTInput(*FShapes, Text, [this] { return Stopping(); });
}

void TThreadShapesWKT::Load() {
  std::string input = std::move(FTxt);
  do {
    try {
      loadText(input);
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  } while (next(input));
}

void TThreadShapesWKT::Completed() {
  if (FShapes->FThreadShapesWKT == this) FShapes->FThreadShapesWKT = nullptr;
}

// =============================================================================================
// Map-data section text, GPX

TThreadShapesTXT::TThreadShapesTXT(bool ACreateSuspended, const std::string& txt, TLWShapes* Shapes)
    : TThreadShapes(Shapes, true) {
  (void)ACreateSuspended;
  FTxt = txt;
}

TThreadShapesTXT::~TThreadShapesTXT() { StopAndJoin(); }

void TThreadShapesTXT::Load() {
  std::string_view text = FTxt;
  if (text.starts_with(kGenericMark)) text.remove_prefix(kGenericMark.size());
  FShapes->_setToTxt(text);
}

TThreadShapesGPX::TThreadShapesGPX(bool ACreateSuspended, const std::string& txt, TLWShapes* Shapes)
    : TThreadShapes(Shapes, false) {
  (void)ACreateSuspended;
  FTxt = txt;
}

TThreadShapesGPX::~TThreadShapesGPX() { StopAndJoin(); }

void TThreadShapesGPX::Load() {
  std::string failure;
  const std::string text = GpxInputToLWMap(FTxt, failure);
  if (Stopping()) return;
  FShapes->_setToTxt(text);
  Fail(failure);
}

// =============================================================================================
// Sections of a whole-map text

TThreadShapeList::TThreadShapeList(bool ACreateSuspended, TNotifyEvent Event, const std::string& txt,
                                   TLWShapes* Shapes)
    : TThreadShapes(Shapes, true), FEvent(std::move(Event)) {
  (void)ACreateSuspended;
  FTxt = txt;
}

TThreadShapeList::~TThreadShapeList() { StopAndJoin(); }

void TThreadShapeList::Load() {
  if (FShapes->Parent() == nullptr) return;
  const std::string prefix = FShapes->sectionPrefix();
  const TLWMapTextSections file(FTxt);
  TLWShapeList* lists[] = {FShapes->Pois(), FShapes->Markers(), FShapes->Lines(), FShapes->Polygones()};
  const char* kinds[] = {"pois]", "markers]", "polylines]", "polygones]"};
  for (size_t i = 0; i < 4 && !Stopping(); ++i) {
    const std::string_view section = file.ReadSection(std::string("[").append(prefix).append(kinds[i]));
    if (!section.empty()) lists[i]->setTotxt(section);
  }
}

void TThreadShapeList::Completed() {
  if (FShapes->Parent() != nullptr && FEvent) FEvent(this);
}

// =============================================================================================
// CSV

TThreadCSV::TThreadCSV(TlwCSV* CSV, TLWShapes* Shapes) : TThreadShapes(Shapes, true), FCSV(CSV) {}

TThreadCSV::~TThreadCSV() {
  StopAndJoin();
  if (FCSV->FThreadCSV == this) FCSV->FThreadCSV = nullptr;
}

void TThreadCSV::Abort() {
  TThreadShapes::Abort();
  FCSV->FAbort.store(true);
}

void TThreadCSV::Load() {
  FCSV->doLoad(FCSV->FLoadPrefix, true);
  if (FCSV->Complete()) return;
  Fail(LoadMessagesText("the CSV was not read whole", FCSV->Messages()));
}

void TThreadCSV::Completed() { FCSV->doEndThread(this); }

namespace {

// The groups' background section-text loader from start-up on.
const bool kLoadersInstalled = [] {
  ShapesLoaders().AsyncText = [](TLWShapes& Group, const std::string& Text) {
    Group.AddLoader(TThread::New<TThreadShapesTXT>(false, Text, &Group));
  };
  return true;
}();

}  // namespace

}  // namespace orvane
