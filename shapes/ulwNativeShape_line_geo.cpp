// TLWShapeLine: lengths, positions along the line, nearest positions, slices, whole-line moves
// and the encoded-polyline form.
#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_projections.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

// Search radius of the nearest-position scans, in pixels.
constexpr double kNearestRadius = 40000;
// Most points the resampling slice appends.
constexpr double kMaxResamplePoints = 10'000'000;

// Rounds a non-negative length to 3 decimals, halves up.
double round3(double km) { return std::floor(km * 1000.0 + 0.5) / 1000.0; }

}  // namespace

// =============================================================================================
// Lengths

double TLWShapeLine::Distance() {
  if (Count() < 2) return 0;
  double sum = FDistance;
  // The cached length is reused only when it is positive and the vertices' own distances are
  // current. Written as a negation, the test also sends a NaN length to the recount.
  if (!(sum > 0) || FVertexDistancesStale) {
    sum = 0;
    for (int32_t i = 0; i + 1 < Count(); ++i) {
      TLWPointLine& a = *FPoints[static_cast<size_t>(i)];
      const TLWPointLine& b = *FPoints[static_cast<size_t>(i + 1)];
      // Each vertex stores its distance from the start in whole metres, rounded from the running
      // unrounded sum so that errors do not add up. Two segments of 1.2344 km give 0, 1234 and
      // 2469; adding rounded segments would give 2468.
      a.FDistance = SafeRound32(sum * 1000.0);
      sum += DistanceFrom(a.FLat, a.FLng, b.FLat, b.FLng);
    }
    // The loop writes only the start vertex of each segment, so the last vertex gets its distance
    // here.
    if (sum != 0) FPoints.back()->FDistance = SafeRound32(sum * 1000.0);
    // The cache holds the unrounded kilometres; only the returned value is rounded, so 2.4688
    // comes back as 2.469.
    FDistance = sum;
    FVertexDistancesStale = false;
  }
  return round3(sum);
}

// Unlike Distance, this ignores FVertexDistancesStale: a positive cached total is returned without
// refreshing the distances stored in the vertices.
double TLWShapeLine::Length() {
  if (Count() < 2) return 0;
  if (!(FDistance > 0)) return Distance();
  return round3(FDistance);
}

double TLWShapeLine::DistanceToIndexPoint(int32_t idxPoint) const {
  // An index past the end gives 0, like the first vertex, and not the full length.
  if (idxPoint < 1 || idxPoint > Count() - 1) return 0;
  return DistanceBetweenIndexPoint(0, idxPoint);
}

// Adds up the segments between two vertices, in kilometres, without using or changing the cached
// length. The order of the indices does not matter and they are clamped: on a line of 5 vertices,
// (7, 2) becomes 2 to 4, which is two segments.
double TLWShapeLine::DistanceBetweenIndexPoint(int32_t idxA, int32_t idxB) const {
  if (Count() < 2) return 0;
  if (idxA > idxB) std::swap(idxA, idxB);
  idxB = std::min(idxB, Count() - 1);
  idxA = std::max(idxA, 0);
  double sum = 0;
  for (int32_t i = idxA; i < idxB; ++i) {
    const TLWPointLine& a = *FPoints[static_cast<size_t>(i)];
    const TLWPointLine& b = *FPoints[static_cast<size_t>(i + 1)];
    sum += DistanceFrom(a.FLat, a.FLng, b.FLat, b.FLng);
  }
  return round3(sum);
}

// Puts both positions on the line at their nearest points and measures along the line between
// them, in kilometres. The result does not depend on which position is given first.
double TLWShapeLine::DistanceBetween(double ALat, double ALng, double BLat, double BLng) {
  double aLat = 0, aLng = 0, bLat = 0, bLng = 0;
  int32_t a = IndexAndPositionOfNearestPointTo(ALat, ALng, aLat, aLng);
  int32_t b = IndexAndPositionOfNearestPointTo(BLat, BLng, bLat, bLng);
  // A point beyond the search radius has no position on the line.
  if (a < 0 || b < 0) return 0;
  const auto vertex = [this](int32_t i) -> const TLWPointLine& {
    return *FPoints[static_cast<size_t>(std::clamp(i, 0, Count() - 1))];
  };
  // Distance of each nearest point from the start of the line: up to its segment's first vertex,
  // then on to the point. It serves only to put the two in line order, which the indices alone
  // cannot do when both lie on one segment.
  const double posA = DistanceToIndexPoint(a) + DistanceFrom(aLat, aLng, vertex(a).FLat, vertex(a).FLng);
  const double posB = DistanceToIndexPoint(b) + DistanceFrom(bLat, bLng, vertex(b).FLat, vertex(b).FLng);
  if (posA > posB) {
    std::swap(a, b);
    std::swap(aLat, bLat);
    std::swap(aLng, bLng);
  }
  double result;
  if (a < b) {
    // With a = 1 and b = 4 this is the rest of segment 1 up to vertex 2, the whole segments from 2
    // to 4, and the piece from vertex 4 to the second point.
    result = DistanceFrom(aLat, aLng, vertex(a + 1).FLat, vertex(a + 1).FLng) + DistanceBetweenIndexPoint(a + 1, b) +
             DistanceFrom(vertex(b).FLat, vertex(b).FLng, bLat, bLng);
  } else {
    result = DistanceFrom(aLat, aLng, bLat, bLng);
  }
  return round3(result);
}

// Measured along the line from its first vertex to the point nearest the given position. It is 0
// for an empty line, and also when DistanceBetween finds no nearest point.
double TLWShapeLine::DistanceToPoint(double ALat, double ALng) {
  if (Count() == 0) return 0;
  return DistanceBetween(FPoints.front()->FLat, FPoints.front()->FLng, ALat, ALng);
}

bool TLWShapeLine::getLatLngFromMeter(bool SensStartEnd, int32_t lMeter, double& dLatitude, double& dLongitude,
                                      int32_t& idPoint, int32_t& Heading, bool& bEnd) {
  // Finds the position lMeter metres along the line. lMeter counts from the first vertex whatever
  // SensStartEnd says. False means an end was reached, with that end vertex in the outputs and
  // Heading not written; an empty line writes no output at all.
  if (Count() == 0) return false;
  // Whole metres, taken from a length already rounded to 3 decimals, so it can differ slightly
  // from the sum of the segments built up below.
  const int64_t total = SafeRound(Distance() * 1000.0);
  const auto atEnd = [&] {
    dLatitude = FPoints.back()->FLat;
    dLongitude = FPoints.back()->FLng;
    idPoint = Count() - 1;
    bEnd = true;
    return false;
  };
  if (lMeter < 0) {
    dLatitude = FPoints.front()->FLat;
    dLongitude = FPoints.front()->FLng;
    idPoint = 0;
    bEnd = true;
    return false;
  }
  if (lMeter >= total) return atEnd();
  bEnd = false;
  double c0 = 0;
  for (int32_t i = 0; i + 1 < Count(); ++i) {
    const TLWPointLine& a = *FPoints[static_cast<size_t>(i)];
    const TLWPointLine& b = *FPoints[static_cast<size_t>(i + 1)];
    // c0 and c1 are the distances of the segment's two ends from the start, in metres. The first
    // segment whose end lies beyond lMeter holds the position.
    double c1 = c0 + DistanceFrom(a.FLat, a.FLng, b.FLat, b.FLng) * 1000.0;
    if (c1 > lMeter) {
      idPoint = i;
      if (SensStartEnd && c1 > static_cast<double>(total)) {
        c1 = static_cast<double>(total);
        bEnd = true;
        idPoint = Count() - 1;
      }
      // Share of the segment covered: for a segment from 200 m to 300 m and lMeter 250, f is 0.5.
      // The position is then interpolated linearly in degrees.
      const double f = c1 <= c0 ? 1.0 : (lMeter - c0) / (c1 - c0);
      dLatitude = a.FLat + f * (b.FLat - a.FLat);
      dLongitude = a.FLng + f * (b.FLng - a.FLng);
      // The bearing runs between the segment's first vertex and the position found, and is taken
      // the other way round when the line is followed backwards.
      Heading = SensStartEnd ? bearing(a.FLat, a.FLng, dLatitude, dLongitude)
                             : bearing(dLatitude, dLongitude, a.FLat, a.FLng);
      if (FWorldInfo != nullptr && FWorldInfo->FRotationAngle != 0)
        Heading = SafeRound32(Heading - FWorldInfo->FRotationAngle);
      return true;
    }
    c0 = c1;
  }
  // Between the unrounded and the rounded length: the end.
  return atEnd();
}

// =============================================================================================
// Nearest positions

int32_t TLWShapeLine::nearestScan(bool hd, bool /*screen*/, double LatPt, double LngPt, double& nrLatPt,
                                  double& nrLngPt, double& bestPixels) {
  // Projects the position and all vertices to pixels, then keeps the closest segment. It returns
  // the index of that segment's first vertex, or -1, in which case the position outputs are left
  // as they were.
  bestPixels = -1;
  if (Count() < 2 || FWorldInfo == nullptr || !OnGlobe(LatPt, LngPt)) return -1;
  TLWWorldInfo temp;
  TLWWorldInfo* w = FWorldInfo;
  // The hd form measures in a temporary world at zoom 18 with the map's tile size and projection.
  // Its result therefore does not depend on the current zoom, and the map's own state is not
  // touched.
  if (hd) {
    temp.SetTileSize(FWorldInfo->TileSize() > 0 ? FWorldInfo->TileSize() : 256);
    temp.FMaxZoom = 18;
    temp.setZoom(18);
    temp.setOnProjectionLatLngToXY(FWorldInfo->OnProjectionLatLngToXY());
    temp.setOnProjectionXYToLatLng(FWorldInfo->OnProjectionXYToLatLng());
    w = &temp;
  }
  const auto toPixel = [&](double lat, double lng, double& x, double& y) {
    int64_t ix = 0, iy = 0;
    if (hd) w->LatLngToWorldXY(lat, lng, ix, iy);
    else w->LatLngToXY(lat, lng, ix, iy);
    x = static_cast<double>(ix);
    y = static_cast<double>(iy);
  };
  double px, py;
  toPixel(LatPt, LngPt, px, py);
  std::vector<TDPoint> pts(FPoints.size());
  for (size_t i = 0; i < FPoints.size(); ++i) toPixel(FPoints[i]->FLat, FPoints[i]->FLng, pts[i].X, pts[i].Y);
  const bool ring = closedRing();
  double best = kNearestRadius;
  int32_t index = -1;
  double nx = 0, ny = 0;
  const auto test = [&](size_t i, size_t j, int32_t idx) {
    double qx = 0, qy = 0;
    const double raw = DistancePointLine(px, py, pts[i].X, pts[i].Y, pts[j].X, pts[j].Y, qx, qy);
    if (raw < 0) return;
    // Distances are compared as whole pixels and only a smaller one wins, so the earlier segment
    // keeps a tie: 3.4 and 2.6 both count as 3, and the first one tested stays.
    const double d = std::nearbyint(raw);
    if (d < best) {
      best = d;
      index = idx;
      // A polygon rounds the nearest point to the pixel, a line truncates it.
      nx = ring ? std::nearbyint(qx) : std::trunc(qx);
      ny = ring ? std::nearbyint(qy) : std::trunc(qy);
    }
  };
  for (size_t i = 0; i + 1 < pts.size(); ++i) test(i, i + 1, static_cast<int32_t>(i));
  // The segment that closes a ring runs from the last vertex to the first and gets index Count() -
  // 1, so a caller must not assume that vertex index + 1 exists.
  if (ring) test(pts.size() - 1, 0, Count() - 1);
  if (index < 0) return -1;
  if (hd) w->WorldXYToLatLng(static_cast<int64_t>(nx), static_cast<int64_t>(ny), nrLatPt, nrLngPt);
  else w->XYToLatLng(static_cast<int64_t>(nx), static_cast<int64_t>(ny), nrLatPt, nrLngPt);
  bestPixels = best;
  return index;
}

int32_t TLWShapeLine::IndexAndPositionOfNearestPointTo(double LatPt, double LngPt, double& nrLatPt, double& nrLngPt) {
  // The outputs start as the position asked for, so they hold defined values even when -1 is
  // returned.
  nrLatPt = LatPt;
  nrLngPt = LngPt;
  double best;
  return nearestScan(true, false, LatPt, LngPt, nrLatPt, nrLngPt, best);
}

// Searches in pixels at the map's current zoom, so its precision changes with the zoom. It returns
// metres, or -1 with the outputs unchanged when nothing is found.
double TLWShapeLine::PositionAndDistanceOfNearestPointTo(double LatPt, double LngPt, double& nrLatPt, double& nrLngPt) {
  double lat = nrLatPt, lng = nrLngPt, best;
  if (nearestScan(false, true, LatPt, LngPt, lat, lng, best) < 0) return -1;
  nrLatPt = lat;
  nrLngPt = lng;
  return FWorldInfo->PixelToMeter(SafeRound32(best), LatPt, -2);
}

double TLWShapeLine::HDPositionAndDistanceOfNearestPointTo(double LatPt, double LngPt, double& nrLatPt, double& nrLngPt) {
  double lat = nrLatPt, lng = nrLngPt, best;
  if (nearestScan(true, false, LatPt, LngPt, lat, lng, best) < 0) return -1;
  nrLatPt = lat;
  nrLngPt = lng;
  // The pixels were counted at zoom 18 with this tile size, so the conversion to metres needs a
  // world set up like the one in nearestScan. Change the two together.
  TLWWorldInfo temp;
  temp.SetTileSize(FWorldInfo->TileSize() > 0 ? FWorldInfo->TileSize() : 256);
  temp.FMaxZoom = 18;
  temp.setZoom(18);
  return temp.PixelToMeter(SafeRound32(best), LatPt, -2);
}

// Distance in metres from a position to one segment, measured in pixels at the current zoom. Bad
// input also gives 0, so a caller cannot tell it from a position lying on the segment.
double TLWShapeLine::GetDistanceMeterPointToSegment(double prLatPt, double prLngPt, int32_t IndexSegment) {
  if (IndexSegment < 0 || IndexSegment > Count() - 1 || Count() < 2 || FWorldInfo == nullptr ||
      !OnGlobe(prLatPt, prLngPt))
    return 0;
  // The last vertex starts no segment, so its index stands for the segment that ends there: with 5
  // vertices, 4 is taken as 3.
  if (IndexSegment == Count() - 1) --IndexSegment;
  const TLWPointLine& a = *FPoints[static_cast<size_t>(IndexSegment)];
  const TLWPointLine& b = *FPoints[static_cast<size_t>(IndexSegment + 1)];
  int64_t px, py, ax, ay, bx, by;
  FWorldInfo->LatLngToXY(prLatPt, prLngPt, px, py);
  FWorldInfo->LatLngToXY(a.FLat, a.FLng, ax, ay);
  FWorldInfo->LatLngToXY(b.FLat, b.FLng, bx, by);
  const double d = DistancePointLine(px, py, ax, ay, bx, by);
  if (d < 0) return 0;
  return FWorldInfo->PixelToMeter(SafeRound32(d), prLatPt, -2);
}

// =============================================================================================
// Slices

TLWShapeLine* TLWShapeLine::newLineIn(std::string_view GroupName) {
  // The new line is added before anything is cut, so the Slice forms that take a group name return
  // it even when the cut itself is refused.
  TLWShapes* group = getOwnerShapes()->getShapes(GroupName);
  return group->Lines()->AddLine();
}

// Copies the vertices from StartIndex to EndIndex, both included, with their altitudes. A refused
// index leaves Line as it was, while an EndIndex below StartIndex empties it.
void TLWShapeLine::Slice(int32_t StartIndex, int32_t EndIndex, TLWShapeLine* Line) {
  if (Line == nullptr || StartIndex < 0 || StartIndex > Count() - 1 || EndIndex > Count() - 1) return;
  // The points are copied before Line is cleared, so Line may be this very line.
  std::vector<TLWPointLine> pts;
  for (int32_t i = StartIndex; i <= EndIndex; ++i) pts.push_back(*FPoints[static_cast<size_t>(i)]);
  Line->Clear();
  // The points go in raw, and one pathChanged call then reports the new path as a whole instead of
  // once per point.
  Line->inBatch([&] {
    for (const TLWPointLine& p : pts) Line->appendRaw(p.FLat, p.FLng, p.FAlt);
    Line->pathChanged(-1, pcNone);
  });
  // Called for its side effect: it fills in the target's length and the distances stored in its
  // vertices.
  Line->Distance();
}

TLWShapeLine* TLWShapeLine::Slice(int32_t StartIndex, int32_t EndIndex, std::string_view GroupName) {
  TLWShapeLine* line = newLineIn(GroupName);
  Slice(StartIndex, EndIndex, line);
  return line;
}

void TLWShapeLine::sliceBetween(double ALat, double ALng, int32_t a, double BLat, double BLng, int32_t b,
                                TLWShapeLine* Line) {
  std::vector<std::pair<double, double>> pts;
  pts.emplace_back(ALat, ALng);
  // Vertex a lies before the first position, so copying starts at a + 1 and stops at b, the last
  // vertex before the second position. With a = 1 and b = 3 the result is A, vertex 2, vertex 3,
  // B; with a equal to b it is just A and B.
  for (int32_t i = a + 1; i <= b && i < Count(); ++i)
    pts.emplace_back(FPoints[static_cast<size_t>(i)]->FLat, FPoints[static_cast<size_t>(i)]->FLng);
  pts.emplace_back(BLat, BLng);
  Line->Clear();
  Line->inBatch([&] {
    // Interpolated ends have no altitude, and the vertices copied between them are written without
    // theirs too.
    for (const auto& [lat, lng] : pts) Line->appendRaw(lat, lng, kShapeNoAltitude);
    Line->pathChanged(-1, pcNone);
  });
  Line->Distance();
}

// Cuts the piece between the points of the line nearest to A and B, always in line order, even
// when B comes before A. If either has no nearest point, Line is left as it was.
void TLWShapeLine::Slice(double ALat, double ALng, double BLat, double BLng, TLWShapeLine* Line) {
  if (Line == nullptr) return;
  double aLat, aLng, bLat, bLng;
  int32_t a = IndexAndPositionOfNearestPointTo(ALat, ALng, aLat, aLng);
  int32_t b = IndexAndPositionOfNearestPointTo(BLat, BLng, bLat, bLng);
  if (a < 0 || b < 0) return;
  const auto vertex = [this](int32_t i) -> const TLWPointLine& {
    return *FPoints[static_cast<size_t>(std::clamp(i, 0, Count() - 1))];
  };
  const double posA = DistanceToIndexPoint(a) + DistanceFrom(aLat, aLng, vertex(a).FLat, vertex(a).FLng);
  const double posB = DistanceToIndexPoint(b) + DistanceFrom(bLat, bLng, vertex(b).FLat, vertex(b).FLng);
  if (posA > posB) {
    std::swap(a, b);
    std::swap(aLat, bLat);
    std::swap(aLng, bLng);
  }
  sliceBetween(aLat, aLng, a, bLat, bLng, std::max(a, b), Line);
}

TLWShapeLine* TLWShapeLine::Slice(double ALat, double ALng, double BLat, double BLng, std::string_view GroupName) {
  TLWShapeLine* line = newLineIn(GroupName);
  Slice(ALat, ALng, BLat, BLng, line);
  return line;
}

void TLWShapeLine::Slice(double StartKm, double EndKm, TLWShapeLine* Line) {
  if (Line == nullptr || !std::isfinite(StartKm) || !std::isfinite(EndKm)) return;
  double sLat, sLng, eLat, eLng;
  int32_t sId = 0, eId = 0, heading = 0;
  bool end = false;
  // A start at or past the end of the line leaves nothing to cut, and Line stays as it was.
  if (!getLatLngFromMeter(true, SafeRound32(StartKm * 1000.0), sLat, sLng, sId, heading, end)) return;
  if (!getLatLngFromMeter(true, SafeRound32(EndKm * 1000.0), eLat, eLng, eId, heading, end)) {
    eLat = FPoints.back()->FLat;
    eLng = FPoints.back()->FLng;
    // sliceBetween copies the vertices up to this index and then adds the end position. With 5
    // vertices it is 3, so vertex 4 goes in once, as the end, and not twice.
    eId = Count() - 2;
  }
  sliceBetween(sLat, sLng, sId, eLat, eLng, eId, Line);
}

TLWShapeLine* TLWShapeLine::Slice(double StartKm, double EndKm, std::string_view GroupName) {
  TLWShapeLine* line = newLineIn(GroupName);
  Slice(StartKm, EndKm, line);
  return line;
}

void TLWShapeLine::Slice(uint32_t SegmentLengthMeters, TLWShapeLine* Line) {
  if (Line == nullptr || Count() < 3 || SegmentLengthMeters == 0) return;
  const double L = SegmentLengthMeters;
  const double total = Distance() * 1000.0;
  // A line no longer than one step, or one that would need too many points, is refused before
  // anything is written to Line.
  if (total <= L || total / L > kMaxResamplePoints) return;
  std::vector<std::pair<double, double>> pts;
  pts.emplace_back(FPoints.front()->FLat, FPoints.front()->FLng);
  // A point every L metres along the line, then the last vertex.
  double next = L;
  double c0 = 0;
  for (int32_t i = 0; i + 1 < Count(); ++i) {
    const TLWPointLine& a = *FPoints[static_cast<size_t>(i)];
    const TLWPointLine& b = *FPoints[static_cast<size_t>(i + 1)];
    const double len = DistanceFrom(a.FLat, a.FLng, b.FLat, b.FLng) * 1000.0;
    const double c1 = c0 + len;
    // A segment may take several points or none, and next carries over from one segment to the
    // following, so the spacing does not restart at a vertex. With L = 100 and segments of 250 m
    // and 130 m, points fall at 100, 200 and 300 m, the last with f = 50 / 130. Inner vertices are
    // not copied.
    while (len > 0 && next < c1 && next < total) {
      const double f = (next - c0) / len;
      pts.emplace_back(a.FLat + f * (b.FLat - a.FLat), a.FLng + f * (b.FLng - a.FLng));
      next += L;
    }
    c0 = c1;
  }
  pts.emplace_back(FPoints.back()->FLat, FPoints.back()->FLng);
  // Line is not cleared here: the points follow those it already holds.
  Line->inBatch([&] {
    for (const auto& [lat, lng] : pts) Line->appendRaw(lat, lng, kShapeNoAltitude);
    Line->pathChanged(-1, pcNone);
  });
  Line->Distance();
}

// =============================================================================================
// Whole-line moves

void TLWShapeLine::Reverse() {
  const bool editable = FEditable;
  FNoOnChangeEdit = true;
  // The flag is written directly because setEditable would also switch the line type and rebuild
  // the text. It is put back once the path has been reported.
  FEditable = false;
  inBatch([&] {
    std::reverse(FPoints.begin(), FPoints.end());
    pathChanged(-1, pcNone);
  });
  FEditable = editable;
  FNoOnChangeEdit = false;
  // Reversing changes how far each vertex lies from the start; this call brings stale distances up
  // to date.
  Distance();
}

// Moves the whole line by the difference between the new position and its current one. From 10, 20
// to 12, 19, every vertex gains 2 degrees of latitude and loses 1 of longitude. The call is
// ignored in edit mode unless the line is draggable.
void TLWShapeLine::SetPosition(double dLat, double dLng) {
  if (!FReady || (FEditable && !FDraggable) || FPoints.empty() || !std::isfinite(dLat) || !std::isfinite(dLng)) return;
  // The offset is taken from FLat and FLng, so they must match the vertices first; a stale
  // position would shift the line by the wrong amount.
  if (FBoundsStale) boundsFromVertices();
  keepPrevPosition(FLat, FLng, true);
  const double dy = dLat - FLat, dx = dLng - FLng;
  const bool editable = FEditable;
  FNoOnChangeEdit = true;
  FEditable = false;
  for (auto& p : FPoints) {
    p->FLat += dy;
    p->FLng += dx;
  }
  FEditable = editable;
  FNoOnChangeEdit = false;
  pathChanged(-1, pcNone);
  // The position follows at once, so that a second move in the same batch starts from here.
  boundsFromVertices();
  Update();
}

void TLWShapeLine::setAngle(int32_t Value) {
  if (Value == FAngle) return;
  FAngle = static_cast<int16_t>(Value % 360);
  if (FPoints.empty()) return;
  const double cosA = std::cos(-FAngle * kDegToRad), sinA = std::sin(-FAngle * kDegToRad);
  if (FBoundsStale) boundsFromVertices();
  // The pivot is copied so that it stays fixed while the vertices turn around it.
  const double lat0 = FLat, lng0 = FLng;
  const bool editable = FEditable;
  FEditable = false;
  for (auto& p : FPoints) {
    // Both offsets are read before either coordinate is written, since each new coordinate needs
    // both. With FAngle 90, an offset of 1 degree of latitude and 0 of longitude becomes 0 and -1.
    const double dLat = p->FLat - lat0, dLng = p->FLng - lng0;
    p->FLat = lat0 + dLat * cosA - dLng * sinA;
    p->FLng = lng0 + dLat * sinA + dLng * cosA;
  }
  pathChanged(-1, pcNone);
  Update();
  FEditable = editable;
}

// =============================================================================================
// Encoded polyline

void TLWShapeLine::setEncodePrecision(uint8_t Value) { FEncodePrecision = std::min<uint8_t>(Value, 9); }

// Returns the cached text when there is one. The check looks only at the precision, so whatever
// changes the vertices must also empty EncodedString, or the old path would be returned.
std::string TLWShapeLine::EncodeGeometry() {
  // The cached text is only good for the precision it was made with.
  if (FExtras && !FExtras->EncodedString.empty() && FExtras->EncodedPrecision == FEncodePrecision)
    return FExtras->EncodedString;
  std::string out;
  out.reserve(FPoints.size() * 8);
  // The format stores each vertex as a difference from the one before, so a single encoder must
  // take all vertices in order.
  TPolylineEncoder encoder(FEncodePrecision);
  for (const auto& p : FPoints) encoder.Add(out, p->FLat, p->FLng);
  TLineExtras& cache = extras();
  cache.EncodedString = out;
  cache.EncodedPrecision = FEncodePrecision;
  return out;
}

void TLWShapeLine::DecodeGeometry(std::string_view Value) {
  // Read the whole text first: a bad text leaves the line as it was.
  std::vector<std::pair<double, double>> pts;
  // The text does not carry its precision, so FEncodePrecision must match the one it was written
  // with.
  if (!DecodePolyline(Value, FEncodePrecision, pts))
    throw EArgumentException("not an encoded polyline: a number or a vertex cut short, or a character outside it");
  for (const auto& [la, ln] : pts) {
    if (!OnGlobe(la, ln)) throw EArgumentException("invalid coordinate in encoded polyline");
  }
  // Reached only when every vertex has passed the check. A text without vertices is valid and
  // leaves the line empty.
  Clear();
  if (pts.empty()) return;
  inBatch([&] {
    for (const auto& [la, ln] : pts) appendRaw(la, ln, kShapeNoAltitude);
    pathChanged(-1, pcNone);
  });
}

}  // namespace orvane
