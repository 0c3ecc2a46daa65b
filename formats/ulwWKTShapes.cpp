#include "formats/ulwWKTShapes.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/ulwMapFile_data.h"
#include "formats/ulwWKTObjects.h"
#include "formats/ulwWKTParser.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

bool AddWKTShapes(TLWShapes& Group, const TWKTGeometry& Geometry, const TWKTShapeHooks& Hooks, TLWShape*& Last,
                  double& Lat, double& Lng) {
  bool kept = true;
  // A position of the text (X longitude, Y latitude), converted; false when it is left out.
  const auto convert = [&](const TWKTPointF& P, double& OutLat, double& OutLng) {
    OutLat = P.Y;
    OutLng = P.X;
    return !Hooks.Position || Hooks.Position(OutLat, OutLng);
  };
  const auto done = [&](TLWShape* Shape) {
    if (Shape != nullptr) Last = Shape;
    if (Hooks.Done) Hooks.Done(Last, Lat, Lng);
  };
  const auto points = [&](const TLineStringWKT& Points) {
    TLWShape* made = nullptr;
    for (const TWKTPointF& p : Points) {
      double lat = 0, lng = 0;
      if (!convert(p, lat, lng)) {
        kept = false;
        continue;
      }
      Lat = lat;
      Lng = lng;
      TLWShape* shape = Hooks.Point ? Hooks.Point(Lat, Lng) : Group.AddMarker(Lat, Lng);
      if (shape != nullptr) made = shape;
    }
    done(made);
  };
  // The positions of a path, converted; false (nothing kept) when one of them is left out: a
  // line or ring without it would be another shape than the text's.
  std::vector<std::pair<double, double>> converted;
  const auto pathPositions = [&](const TLineStringWKT& Points, std::vector<std::pair<double, double>>& Out) {
    Out.clear();
    Out.reserve(Points.size());
    for (const TWKTPointF& p : Points) {
      double lat = 0, lng = 0;
      if (!convert(p, lat, lng)) {
        Out.clear();
        return false;
      }
      Out.emplace_back(lat, lng);
    }
    return true;
  };
  const auto fill = [&](TLWShapeLine* Line, const std::vector<std::pair<double, double>>& Positions) {
    {
      const auto updating = UpdateScope(*Line);
      for (const auto& [lat, lng] : Positions) Line->Add(lat, lng);
    }
    Lat = Positions.back().first;
    Lng = Positions.back().second;
  };
  const auto line = [&](const TLineStringWKT& Points) {
    if (Points.empty()) return;
    if (!pathPositions(Points, converted)) {
      kept = false;
      return;
    }
    TLWShapeLine* shape = Group.AddLine();
    fill(shape, converted);
    done(shape);
  };
  const auto polygon = [&](const TPolygonWKT& Rings) {
    // Every ring is converted first: a polygon with a ring off the globe is left out whole
    // (without its outline it is no shape of the text, without a hole it covers the hole).
    std::vector<std::vector<std::pair<double, double>>> rings;
    rings.reserve(Rings.size());
    for (const TLineStringWKT& ring : Rings) {
      if (ring.empty()) continue;
      rings.emplace_back();
      if (!pathPositions(ring, rings.back())) {
        kept = false;
        return;
      }
    }
    TLWShapePolygone* outline = nullptr;
    for (const auto& ring : rings) {
      TLWShapePolygone* shape = Group.AddPolygone();
      fill(shape, ring);
      if (outline != nullptr) shape->setHoleParent(outline);
      else outline = shape;
    }
    if (outline != nullptr) done(outline);
  };
  if (auto* p = dynamic_cast<const TWKTPoint*>(&Geometry)) {
    if (!p->Empty) points({p->Point});
  } else if (auto* mp = dynamic_cast<const TWKTMultiPoint*>(&Geometry)) {
    points(mp->Points);
  } else if (auto* l = dynamic_cast<const TWKTLineString*>(&Geometry)) {
    line(l->Points);
  } else if (auto* ml = dynamic_cast<const TWKTMultiLineString*>(&Geometry)) {
    for (const auto& part : ml->LineStrings) line(part);
  } else if (auto* pg = dynamic_cast<const TWKTPolygon*>(&Geometry)) {
    polygon(pg->Rings);
  } else if (auto* mpg = dynamic_cast<const TWKTMultiPolygon*>(&Geometry)) {
    for (const auto& part : mpg->Polygons) polygon(part);
  } else if (auto* c = dynamic_cast<const TWKTGeometryCollection*>(&Geometry)) {
    for (size_t i = 0; i < c->Count(); ++i)
      if (!AddWKTShapes(Group, *c->GetItem(i), Hooks, Last, Lat, Lng)) kept = false;
  }
  return kept;
}

namespace {

// One load of WKT into a group: the geometries read so far, where reading stopped and why.
class TWKTLoad {
public:
  TWKTLoad(TLWShapes& Group, std::function<bool()> Stop) : FGroup(Group), FStop(std::move(Stop)) {
    // A refused position ends the conversion of its shape, so each count is one shape left out.
    FHooks.Position = [this](double& Lat, double& Lng) {
      if (std::fabs(Lat) <= 90 && std::fabs(Lng) <= 180) return true;
      ++FOutside;
      return false;
    };
  }

  // Reads the geometries of Text, one after the other; Line is the number of Text's first line.
  // False when one does not read (the error is kept).
  bool ReadText(std::string_view Text, int64_t Line) {
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    TWKTParser parser;
    size_t pos = 0, counted = 0;
    while (pos < Text.size() && !Stopped()) {
      try {
        const std::unique_ptr<TWKTGeometry> geometry = parser.ParseNext(Text, pos);
        add(*geometry);
      } catch (const EWKTParseException& e) {
        if (pos >= Text.size()) break;  // only blanks were left
        for (; counted < pos; ++counted)
          if (Text[counted] == '\n') ++Line;
        FError = e.what();
        FErrorLine = Line;
        return false;
      }
    }
    return true;
  }

  // Reads a file of one geometry a line (blank lines skipped).
  bool ReadLines(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
      FProblem = "the file \"" + FileName + "\" cannot be read";
      return false;
    }
    int64_t number = 0;
    for (std::string line; std::getline(in, line) && !Stopped();) {
      ++number;
      if (!ReadText(line, number)) return false;
    }
    if (in.bad()) FProblem = "the file \"" + FileName + "\" could not be read to its end";
    return FProblem.empty();
  }

  void Fail(std::string Reason) { FProblem = std::move(Reason); }

  // Raises what stopped or spoiled the load, if anything did.
  void Raise() const {
    if (!FError.empty()) {
      std::string message = FError;
      if (FGeometries > 0)
        message += " (line " + std::to_string(FErrorLine) + "; " + std::to_string(FGeometries) +
                   (FGeometries == 1 ? " geometry before it was loaded)" : " geometries before it were loaded)");
      throw EWKTParseException(message);
    }
    if (!FProblem.empty()) throw EMapDataFormatError(FProblem);
    if (FOutside > 0)
      throw EMapDataFormatError("the WKT was not read whole: " + std::to_string(FOutside) +
                                (FOutside == 1 ? " shape with a position outside -90..90 / -180..180 was left out"
                                               : " shapes with positions outside -90..90 / -180..180 were left out"));
  }

private:
  bool Stopped() const {
    if (FStop && FStop()) return true;
    const TLWShapesGroup* manager = FGroup.owner();
    return manager != nullptr && manager->FWaitingForDestruction;
  }
  void add(const TWKTGeometry& Geometry) {
    TLWShape* last = nullptr;
    double lat = 0, lng = 0;
    AddWKTShapes(FGroup, Geometry, FHooks, last, lat, lng);
    ++FGeometries;
  }

  TLWShapes& FGroup;
  std::function<bool()> FStop;
  TWKTShapeHooks FHooks;
  int64_t FGeometries = 0;
  int64_t FOutside = 0;  // shapes left out for a position off the globe
  std::string FError;
  int64_t FErrorLine = 0;
  std::string FProblem;
};

}  // namespace

void ReadWKTInput(TLWShapes& Group, const std::string& Text, const std::function<bool()>& Stop) {
  TWKTLoad load(Group, Stop);
  if (Text.starts_with('!')) {
    std::string text, base, error;
    if (LoadPlainMapDataFromfile(Text.substr(1), text, base, error) == dtNone) load.Fail(error);
    else load.ReadText(text, 1);
  } else if (Text.starts_with('@')) {
    load.ReadLines(Text.substr(1));
  } else {
    load.ReadText(Text, 1);
  }
  load.Raise();
}

namespace {

// Text: a WKT text, "!" + a file or address, or "@" + a file of one geometry a line.
void loadWKT(TLWShapes& Group, const std::string& Text) {
  TLWShapesGroup* manager = Group.owner();
  const bool outerUpdate = manager != nullptr && manager->isBeginUpdate();
  Group.FisLoading = true;
  Group.BeginUpdate();
  const TScopeExit atEnd([&] { EndShapesLoad(Group, !outerUpdate); });
  ReadWKTInput(Group, Text, {});
}

// The groups read WKT through this loader from start-up on.
const bool kWktReaderInstalled = [] {
  ShapesLoaders().Wkt = loadWKT;
  return true;
}();

}  // namespace

}  // namespace orvane
