// The control's route paths: a route computed by the shape manager's routing queue into a hidden
// line of the hint group, copied into a TLWRoutePath for the caller (synchronous) or for the
// map's OnRoutePath event (asynchronous, through the deferred message 3028).
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads_scope.h"
#include "routing/ulwRoutePath.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

constexpr char kHintGroup[] = "_hint_";

}  // namespace

TLWShapeLine* TOrvaneControl::newHiddenRouteLine() {
  TLWShapeLine* line = FShapesGroup->getShapes(kHintGroup)->Lines()->AddLine();
  line->setVisible(false);
  return line;
}

std::unique_ptr<TLWRoutePath> TOrvaneControl::routePathOf(TLWShapeLine* Line) {
  if (Line == nullptr || Line->Count() == 0) return nullptr;
  auto path = std::make_unique<TLWRoutePath>();
  // The length also writes each vertex's distance from the start.
  const double km = Line->Distance();
  for (int32_t i = 0; i < Line->Count(); ++i) {
    const TLWPointLine& p = *Line->Path(i);
    path->add(p.Latitude(), p.Longitude(), p.Alt(), p.FDistance, p.FText);
  }
  path->setDistance(static_cast<int32_t>(std::lround(km * 1000)));
  path->setDuration(Line->Duration());
  return path;
}

std::unique_ptr<TLWRoutePath> TOrvaneControl::routePathBy(const std::function<void(TLWShapeLine*)>& Request) {
  if (FShapesGroup == nullptr) return nullptr;
  TLWShapeLine* line = newHiddenRouteLine();
  std::unique_ptr<TLWRoutePath> path;
  const TScopeExit atEnd([&] { line->Remove(); });
  Request(line);
  path = routePathOf(line);
  return path;
}

void TOrvaneControl::asyncRoutePathBy(const std::function<void(TLWShapeLine*)>& Request) {
  if (FShapesGroup == nullptr) return;
  TLWShapeLine* line = newHiddenRouteLine();
  line->OnShapePathChange = [this](TObject* Sender) { doASyncPathChange(Sender); };
  Request(line);
}

std::unique_ptr<TLWRoutePath> TOrvaneControl::GetRoutePathByAdress(const std::string& StartAdress,
                                                                   const std::string& EndAdress,
                                                                   TMQRouteType routeType, const std::string& Params) {
  return routePathBy([&](TLWShapeLine* line) {
    FShapesGroup->RoutingRequest(StartAdress, EndAdress, routeType, 0, line, Params, "", false);
  });
}

std::unique_ptr<TLWRoutePath> TOrvaneControl::GetRoutePathFrom(const std::vector<double>& dLatLngs,
                                                               TMQRouteType routeType, const std::string& Params) {
  return routePathBy(
      [&](TLWShapeLine* line) { FShapesGroup->RoutingRequest(dLatLngs, routeType, 0, line, Params, "", false); });
}

void TOrvaneControl::GetASyncRoutePathByAdress(const std::string& StartAdress, const std::string& EndAdress,
                                               TMQRouteType routeType, const std::string& Params) {
  asyncRoutePathBy([&](TLWShapeLine* line) {
    FShapesGroup->RoutingRequest(StartAdress, EndAdress, routeType, 0, line, Params, "", true);
  });
}

void TOrvaneControl::GetASyncRoutePathFrom(const std::vector<double>& dLatLngs, TMQRouteType routeType,
                                           const std::string& Params) {
  asyncRoutePathBy(
      [&](TLWShapeLine* line) { FShapesGroup->RoutingRequest(dLatLngs, routeType, 0, line, Params, "", true); });
}

void TOrvaneControl::doASyncPathChange(TObject* Sender) {
  auto* line = dynamic_cast<TLWShapeLine*>(Sender);
  // A line being filled changes again; its request's end comes with the batch closed.
  if (line == nullptr || line->isBeginUpdate()) return;
  // The request ended: the hidden line goes, with or without a route. The queue still reads the
  // line after this call, so it is removed on the next turn.
  line->OnShapePathChange = nullptr;
  std::unique_ptr<TLWRoutePath> path = routePathOf(line);
  FFinishedRouteLines.push_back(line);
  if (FFinishedRouteLines.size() == 1)
    Dispatcher().postNextTurn([this] {
      std::vector<TLWShapeLine*> lines;
      lines.swap(FFinishedRouteLines);
      TLWShapes* group = FShapesGroup->getShapes(kHintGroup);
      for (int32_t i = group->Lines()->Count() - 1; i >= 0; --i) {
        TLWShapeLine* l = group->Lines()->getLine(i);
        if (std::find(lines.begin(), lines.end(), l) != lines.end()) l->Remove();
      }
    }, &FToken);
  if (path) doOnDirection(this, "", std::move(path));
}

void TOrvaneControl::doOnDirection(TObject* /*Sender*/, const std::string& Params,
                                   std::unique_ptr<TLWRoutePath> Path) {
  if (!Path || !Active() || FNotify == nullptr) return;
  FRoutePaths.emplace_back(Params, std::move(Path));
  FNotify->NotifyMessage(kDeferredDirection, this, nullptr);
}

void TOrvaneControl::LW_OnDirection(TObject* /*Sender*/) {
  // The queue keeps one 3028 at a time: each hands over every route found since, oldest first.
  while (!FRoutePaths.empty()) {
    const std::string params = std::move(FRoutePaths.front().first);
    const std::unique_ptr<TObject> route = std::move(FRoutePaths.front().second);
    FRoutePaths.erase(FRoutePaths.begin());
    if (OnRoutePath) OnRoutePath(this, params, static_cast<TLWRoutePath*>(route.get()));
  }
}

}  // namespace orvane
