// The grids' text (one grid a line: name, "=", then the grid's ";"-separated fields, a polygon
// grid's polygon in its encoded form) over any bytes, read into the grids of one map control on a
// headless host that lives for the whole run, written out, read again and written again.
//
// What the grids write, read back, is written the same: the run stops when the second text
// differs from the first. A grid a text makes may hold up to the grids' bound on cells (100,000
// for all the grids of the map together); a text that asks for more is refused, and so is a line
// that gives a corner without the opposite one. Making 100,000 cells takes seconds with the
// sanitizers, so the text of grids of more than kRereadCells cells together is not read again:
// the fields of their lines are those of smaller grids, and one input stays well within the
// fuzzer's time-out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "fuzz_headless_map.h"
#include "fuzz_input.h"
#include "tools/ulwGrids.h"

namespace {

constexpr int64_t kRereadCells = 20000;

struct Map : orvane::fuzz::THeadlessMap {
  Map() {
    map->Loaded();
    map->setCenter(45, 5);
    map->SetZoom(12);
    host->Pump();
  }
  // Reads Text into the grids and answers what they write back; Cells: the cells they hold.
  std::string Read(const std::string& Text, int64_t& Cells) {
    orvane::TLWGrids* grids = map->Grids();
    Cells = 0;
    try {
      grids->setToTxt(Text);
    } catch (const orvane::Exception& e) {
      std::fprintf(stderr, "the grids' text raised instead of leaving a line out: %s\n", e.what());
      std::abort();
    }
    for (int32_t i = 0; i < grids->Count(); ++i) {
      orvane::TLWGrid* grid = grids->getGrid(i);
      Cells += static_cast<int64_t>(grid->col()) * grid->row();
      (void)grid->getCellAt((grid->NELat() + grid->SWLat()) / 2, (grid->NELng() + grid->SWLng()) / 2);
    }
    return grids->toTxt();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Map m;
  const std::string text = orvane::fuzz::Text(Data, Size);
  int64_t cells = 0;
  const std::string written = m.Read(text, cells);
  const std::string again = cells <= kRereadCells ? m.Read(written, cells) : written;
  if (again != written) {
    std::fprintf(stderr, "the grids' text read back was written otherwise:\n--- written\n%s\n--- read back and written\n%s\n",
                 written.c_str(), again.c_str());
    std::abort();
  }
  m.map->Grids()->Clear();
  m.host->Pump();
  return 0;
}
