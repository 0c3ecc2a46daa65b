// The map's text format (a "[map]" section, then groups, geofences and grids) over any bytes,
// read by one map control on a headless host that lives for the whole run.
//
// The library's clock is a hand-driven one that moves the same step per input, so that what the
// map does between inputs (its timers, the tiles a view asks for) is the same for the same
// input: with the real clock every input took paths of its own, which the fuzzer kept counting
// as rare coverage, and an input cost tens of milliseconds of its bookkeeping.
//
// Each input leaves the map as it found it: the groups it made are removed (those a new map makes
// for itself are made again) and an empty text read, which frees its shapes and messages and puts
// the map's settings back. An input that ends with more memory taken than freed makes the fuzzer
// look for a leak, a scan of the whole heap; inputs that kept their shapes until the next one paid
// that scan nearly every time.
//
// With FUZZ_MAP_TEXT_CHECK_RESET set, every input is read a second time by a map made for it
// alone (and brought to the same settings), and the run stops when the two maps differ (their
// text written back, the messages of the read, the exception it threw): nothing of an input
// reaches the next. Run it over a corpus: fuzz_map_text <corpus>/* with the variable set.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "fuzz_headless_map.h"
#include "fuzz_input.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace {

struct Map : orvane::fuzz::THeadlessMap {
  Map() {
    for (orvane::TLWShapes* g : map->getShapesGroups())
      if (g != nullptr && !g->ProtectToExternClear()) own.emplace_back(g->Name(), g->FForceDraw);
    Reset();
  }
  // Reads Text; answers the message of the exception the read threw, if any.
  std::string Read(const std::string& Text) {
    std::string failure;
    try {
      map->setToTxt(Text);
    } catch (const orvane::Exception& e) {
      failure = e.what();
    }
    host->Pump();
    return failure;
  }
  // What the map holds after a read that threw Failure: the text it writes back and the messages
  // of the read.
  std::string Outcome(const std::string& Failure) {
    std::string out = map->getToTxt();
    for (const std::string& m : map->LoadMessages()) out.append("\nmessage: ").append(m);
    return out.append("\nexception: ").append(Failure);
  }
  // Back to an empty map with the format's default settings.
  void Reset() {
    for (orvane::TLWShapes* g : map->getShapesGroups())
      if (g != nullptr && !g->ProtectToExternClear()) g->Remove();
    // The groups a new map makes for itself are made again as it made them: an input may have
    // changed their settings.
    for (const auto& [name, forceDraw] : own) map->ShapesGroup()->getShapes(name)->FForceDraw = forceDraw;
    map->setToTxt(std::string());
    host->Pump();
    // The messages the reads left for the map's loop (3027 and the like), which a clock that does
    // not move never runs, are handed out as the loop would, one at a time.
    if (orvane::TLwNotify* queue = map->DeferredQueue())
      for (int i = 0; i < 64 && queue->Count() > 0; ++i) queue->PumpMessage();
    host->Pump();
  }
  // The groups a new map makes for itself and leaves unprotected (the drag zoom's), and whether
  // they are drawn whatever their zoom range.
  std::vector<std::pair<std::string, bool>> own;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Map m;
  static const bool checkReset = std::getenv("FUZZ_MAP_TEXT_CHECK_RESET") != nullptr;
  const std::string text = orvane::fuzz::Text(Data, Size);
  const std::string failure = m.Read(text);
  if (checkReset) {
    const std::string shared = m.Outcome(failure);
    Map alone;
    const std::string fresh = alone.Outcome(alone.Read(text));
    if (fresh != shared) {
      std::fprintf(stderr, "the shared map read this input otherwise than a new map:\n--- new map\n%s\n--- shared map\n%s\n",
                   fresh.c_str(), shared.c_str());
      std::abort();
    }
  }
  m.Reset();
  return 0;
}
