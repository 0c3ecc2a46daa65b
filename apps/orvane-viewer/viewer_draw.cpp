// The viewer's draw mode.
#include "viewer_draw.h"

#include <cstdio>
#include <memory>

#include "apps/options.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tools/ulwDrawPath.h"

namespace viewer {

using namespace orvane;

namespace {

// Prints the tool's state after each click on the map has reached it (observers attached later
// hear a message first: the print waits for the next turn).
struct TDrawWatch {
  std::unique_ptr<TOrvaneObserver> Observer = std::make_unique<TOrvaneObserver>();
  TOrvaneControl* Map = nullptr;
  TDispatchToken Token;
};
// One watch serves the whole process, built on the first call; the observer's callbacks reach it
// through here as well.
TDrawWatch& Watch() {
  static TDrawWatch watch;
  return watch;
}

// Attaches the observer once per map. StartDraw calls this on every start, and a second attachment
// would be asking for two prints a click, so a map already followed is left as it is.
void Follow(TOrvaneControl& Map) {
  TDrawWatch& w = Watch();
  if (w.Map == &Map) return;
  w.Map = &Map;
  w.Observer->OnMapMouseClick = [&Map](TObject*) {
    // The queued print holds a reference to the map, so it is posted under the watch's token, by
    // which it can still be called off.
    Dispatcher().postNextTurn([&Map] { PrintDraw(Map); }, &Watch().Token);
  };
  // When the map goes, a print still waiting would run on a dead reference, so it is cancelled.
  // Clearing the pointer lets Follow attach again, even to a new map that happens to get the same
  // address.
  w.Observer->OnMapFree = [](TObject*) {
    Watch().Map = nullptr;
    Dispatcher().cancel(Watch().Token);
  };
  Map.Attach(w.Observer.get());
}

}  // namespace

std::string DrawMode(const std::string& Value) {
  // The lower-case form is what is returned, since StartDraw compares exactly: "Walk" comes back
  // as "walk".
  const std::string mode = cli::lower(Value);
  if (mode != "straight" && mode != "walk" && mode != "bike" && mode != "car")
    throw cli::TUsageError("--draw takes straight, walk, bike or car");
  return mode;
}

void StartDraw(TOrvaneControl& Map, const std::string& Mode) {
  TLWDrawPath* tool = Map.DrawPath();
  if (tool == nullptr || Mode.empty()) return;
  // Whatever is not walk, bike or car draws straight segments; DrawMode has already refused
  // unknown words from the command line.
  tool->setPathType(Mode == "walk" ? dptPedestrian : Mode == "bike" ? dptBicycle : Mode == "car" ? dptCar : dptStraight);
  tool->setActivate(true);
  tool->setAddPointOnClick(true);
  tool->OnError = [](TObject*) {
    std::printf("draw route failed\n");
    std::fflush(stdout);
  };
  Follow(Map);
  Map.Invalidate();
}

void ToggleDraw(TOrvaneControl& Map) {
  TLWDrawPath* tool = Map.DrawPath();
  if (tool == nullptr) return;
  // Switching on through the key takes straight segments whatever mode was used before.
  if (tool->Activate())
    tool->setActivate(false);
  else
    StartDraw(Map, "straight");
  Map.Invalidate();
  PrintDraw(Map);
}

void UndoDraw(TOrvaneControl& Map) {
  // Without a tool nothing is undone, and PrintDraw then reports "draw off".
  if (TLWDrawPath* tool = Map.DrawPath()) tool->Undo();
  Map.Invalidate();
  PrintDraw(Map);
}

void FinishDraw(TOrvaneControl& Map) {
  TLWDrawPath* tool = Map.DrawPath();
  if (tool == nullptr || !tool->Activate()) return;
  // GetPath fills a line that must already exist, so one is added to the map first. If no path
  // comes back, that line is deleted again by its index in its parent, leaving no empty line
  // behind.
  TLWShapeLine* line = Map.getShapes()->AddLine();
  if (!tool->GetPath(line)) {
    line->Parent()->Delete(line->IndexOf());
    return;
  }
  line->setWeight(4);
  std::printf("draw path %d points\n", line->Count());
  std::fflush(stdout);
  Map.Invalidate();
}

void PrintDraw(TOrvaneControl& Map) {
  TLWDrawPath* tool = Map.DrawPath();
  if (tool == nullptr || !tool->Activate()) {
    std::printf("draw off\n");
  } else {
    int32_t points = 0;
    if (tool->PathType() == dptStraight) {
      points = tool->DirectPath() != nullptr ? tool->DirectPath()->Count() : 0;
    } else if (TLWShapes* group = tool->Group()) {
      // The segments after the work line, and their first point.
      const int32_t segments = group->Lines()->Count() - 1;
      // Each segment adds one point to the first: 4 lines are the work line and 3 segments, so 4
      // points. With no segment yet, isUndo tells a first point already set (1) from none (0).
      points = segments > 0 ? segments + 1 : (tool->isUndo() ? 1 : 0);
    }
    std::printf("draw on points %d ready %d\n", points, tool->isReady() ? 1 : 0);
  }
  std::fflush(stdout);
}

}  // namespace viewer
