// The geofences' text (one fence a line: "C;", "P;" or "L;" and the fence's ";"-separated fields,
// a polygon's or corridor's vertices as an encoded polyline) over any bytes, read into the fences
// of a shape manager whose view is at the deepest zoom with 512-pixel tiles, written out, read
// again and written again; a shape is then moved through the fences' places.
//
// Every line that is not blank is either read into a fence (with its one shape) or named in the
// load messages; what the fences write, read back, is written the same. The run stops otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile.h"
#include "fuzz_input.h"
#include "groups/ulwGeofences.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"

namespace {

struct Fences {
  Fences() {
    world.FScreenScale = 1;
    world.SetTileSize(512);
    world.setZoom(23);
    world.FWidth = 400;
    world.FHeight = 300;
    world.FLeft = (int64_t{1} << 31) - 200;
    world.FTop = (int64_t{1} << 31) - 150;
    tracked = manager.getShapes("tracked")->AddMarker(0, 0);
  }
  [[noreturn]] void fail(const char* What, const std::string& Text) {
    std::fprintf(stderr, "%s\n--- text\n%s\n", What, Text.c_str());
    std::abort();
  }
  // Reads Text and answers what the fences write back.
  std::string Read(const std::string& Text) {
    try {
      fences.setToTxt(Text);
    } catch (const orvane::Exception& e) {
      std::fprintf(stderr, "the geofences' text raised instead of leaving a line out: %s\n", e.what());
      std::abort();
    }
    int32_t lines = 0;
    orvane::TLWTextLines all(Text);
    for (std::string_view line; all.Next(line);)
      if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) ++lines;
    if (fences.Count() + static_cast<int32_t>(fences.LoadMessages().size()) != lines)
      fail("a line was neither read nor named in the load messages", Text);
    if (fences.Group()->Count() != fences.Count()) fail("a line left out left its shape behind", Text);
    for (int32_t i = 0; i < fences.Count(); ++i) {
      orvane::TLWShape* shape = fences.getGeofence(i)->ShapeFence();
      if (shape != nullptr) {
        shape->ShowOnMap(false);
        shape->getBounds();
      }
    }
    return fences.getToTxt();
  }
  // Moves the tracked shape through the middle and the corners of every fence's box.
  void Track() {
    const auto check = [this](double Lat, double Lng) {
      tracked->SetPosition(Lat, Lng);
      fences.CheckShape(tracked, nullptr, nullptr);
    };
    for (int32_t i = 0; i < fences.Count() && i < 16; ++i) {
      const orvane::TLWBaseGeofence* f = fences.getGeofence(i);
      check((f->SWLat() + f->NELat()) / 2, (f->SWLng() + f->NELng()) / 2);
      check(f->SWLat(), f->SWLng());
      check(f->NELat(), f->NELng());
    }
  }
  orvane::TLWWorldInfo world;
  orvane::TLWShapesGroup manager{nullptr, nullptr, &world};
  orvane::TLWGeofences fences{&manager};
  orvane::TLWShape* tracked = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Fences f;
  const std::string text = orvane::fuzz::Text(Data, Size);
  const std::string written = f.Read(text);
  f.Track();
  const std::string again = f.Read(written);
  if (again != written)
    f.fail(("the geofences' text read back was written otherwise:\n--- written\n" + written +
            "\n--- read back and written\n" + again).c_str(),
           text);
  f.fences.Clear();
  return 0;
}
