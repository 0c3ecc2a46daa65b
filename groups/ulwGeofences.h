// Geofences: zones that the map watches (a circle, a polygon, or a corridor along a line). A
// shape that moves into or out of a fence makes the map raise its enter and leave events.
//
// Each fence draws itself as one shape of the private group "_geofences_" (not saved, protected
// from the manager's Clear, z-index -10), and writes itself as one text line. A fence can be
// switched off, or can switch itself off a given time after it was made active, fading away
// meanwhile. The list TLWGeofences owns the fences; the map owns one list.
//
// Text of one fence, fields separated by ";" (booleans "true"/"false", colours "#RRGGBB", the
// name written with ";", "=", CR and LF as "#59#", "#61#", "#13#", "#10#"):
//   circle:             name;active;fading;duration;colour;hover colour;lat;lng;radius;opacity
//   polygon and line:   name;active;fading;duration;colour;hover colour;opacity;vertices
// with the latitude and longitude in 6 decimals, the radius in metres, and the vertices as an
// encoded polyline at precision 6 (latitude then longitude deltas from 0, 0, times 10^6,
// rounded). The list writes one line per fence, "C;", "P;" or "L;" and the fence's text.
//
// Hit tests answer for an active fence only, and first test the fence's box: the circle's box
// may cross the antimeridian (its west edge then lies east of its east edge); a corridor's box
// is the vertices' box widened by the margin.
//
// The list keeps a spatial index of the fences' boxes, so that the check of one moved shape
// (CheckShape) looks at the fences whose box holds it and at those that hold it already.
//
// Threads: main thread. ShapeFreed may come from the thread that frees a shape; the lists of
// shapes inside the fences are guarded for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "core/ulwrstar_tree.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;
class TLWShapes;
class TLWShapesGroup;
class TLWShapeLine;
class TLWShapePolygone;
class TLWGeofences;

// A fence's text line that cannot be read.
class EGeofenceError : public Exception {
public:
  using Exception::Exception;
};

// ---- One fence --------------------------------------------------------------------------------
class TLWBaseGeofence : public TObject {
public:
  ~TLWBaseGeofence() override;
  TLWBaseGeofence(const TLWBaseGeofence&) = delete;
  TLWBaseGeofence& operator=(const TLWBaseGeofence&) = delete;

  // Whether the point is inside: the fence is active (isActive) and the point lies in the box
  // (edges included), then the kind's own test. The base answers false.
  virtual bool isHit(double Lat, double Lng);
  // Computes the box; the shape's hint becomes the name. The base leaves the box empty.
  virtual void Bounds();
  // The fence's line (without the kind letter of the list).
  virtual std::string getToTxt() const = 0;
  // Reads a line written by getToTxt; unreadable numbers take the defaults of each kind. A
  // position off the globe (a centre or a vertex) raises EGeofenceError.
  virtual void setToTxt(std::string_view Value) = 0;
  std::string toTxt() const { return getToTxt(); }

  // False when switched off; true with no duration; otherwise true until ActiveDuration ms after
  // the fence was made active, when the fence switches itself off (hiding its shape).
  bool isActive();

  const std::string& Name() const noexcept { return FName; }
  // Also the shape's hint.
  void setName(std::string_view Value);
  bool Active() const noexcept { return FActive; }
  // A change is stored; switching on restarts the duration (and the fading). The shape shows
  // exactly while the fence is active, when the fences' group is visible.
  void setActive(bool Value);
  // Milliseconds the fence stays active once made active; 0: no limit.
  int64_t ActiveDuration() const noexcept { return FActiveDuration; }
  // 0 removes the shape's animation; another value, with DurationFading, fades the shape out
  // over that time from its opacity. An active fence restarts its duration.
  void setActiveDuration(int64_t Value);
  bool DurationFading() const noexcept { return FDurationFading; }
  void setDurationFading(bool Value) noexcept { FDurationFading = Value; }

  // The shapes inside the fence, as the map's checks found them.
  const std::vector<TLWShape*>& Shapes() const noexcept { return FShapes; }
  bool HasShape(const TLWShape* Shape) const;

  // A polygon's fill colour, else the shape's colour; writing sets both on a polygon.
  TAlphaColor Color() const;
  void setColor(TAlphaColor Value);
  TAlphaColor HoverColor() const;
  void setHoverColor(TAlphaColor Value);
  // A polygon's or a point of interest's fill opacity, 100 for other shapes; writing sets a
  // polygon's fill opacity, a line's opacity or a point of interest's fill opacity.
  int32_t Opacity() const;
  void setOpacity(int32_t Value);

  // Free for the host (not owned).
  TObject* item() const noexcept { return FItem; }
  void setItem(TObject* Value) noexcept { FItem = Value; }
  int32_t Tag() const noexcept { return FTag; }
  void setTag(int32_t Value) noexcept { FTag = Value; }

  // The drawn zone (nil once something else freed it).
  TLWShape* ShapeFence() const noexcept { return FShape; }
  // Where the last shape entered and left.
  const TLatLng& EnterPoint() const noexcept { return FEnterPoint; }
  const TLatLng& ExitPoint() const noexcept { return FExitPoint; }

  // The box (degrees); a circle across the antimeridian has SWLng > NELng.
  double SWLat() const noexcept { return FlatSW; }
  double SWLng() const noexcept { return FlngSW; }
  double NELat() const noexcept { return FlatNE; }
  double NELng() const noexcept { return FlngNE; }
  // The point lies in the box, edges included.
  bool InBox(double Lat, double Lng) const noexcept;

protected:
  friend class TLWGeofences;
  // The shape is made by the kind's constructor; then SetShape binds it.
  explicit TLWBaseGeofence(TLWShapes* Group);
  void SetShape(TLWShape* Shape);
  // No duration, active, fading.
  void BaseSettings();
  // The box changed: the owning list renews its index.
  void BoxChanged();
  // The fields common to every kind: name;active;fading;duration;colour;hover colour.
  void writeCommon(std::string& Out) const;
  // Reads them from the fields (at least six); the next field index.
  size_t readCommon(const std::vector<std::string_view>& Fields);
  // The shape follows Active while the fences' group is visible.
  void showShape();
  // Attaches or removes the fading as Active, ActiveDuration and DurationFading ask.
  void applyFading();
  // Where the shape entered or left; the kinds that have an outline give its nearest point.
  virtual TLatLng NearestPoint(double Lat, double Lng);
  // The exit point of a shape at (Lat, Lng).
  virtual TLatLng LeavePoint(double Lat, double Lng);

  TLatLng FEnterPoint{-77, -77}, FExitPoint{-77, -77};
  TLWShapes* FGroup = nullptr;
  TLWShape* FShape = nullptr;
  TObject* FItem = nullptr;
  int32_t FTag = 0;
  double FlatSW = 0, FlngSW = 0, FlatNE = 0, FlngNE = 0;
  std::string FName;
  int64_t FActiveDuration = 0;
  int64_t FActiveStart = 0;
  bool FDurationFading = true;
  bool FActive = true;
  std::vector<TLWShape*> FShapes;
  // The ids of the shapes inside (parallel to FShapes): an address that a freed shape left and a
  // new shape took is not taken for the shape that was inside.
  std::vector<int64_t> FShapeIds;
  TLWGeofences* FOwner = nullptr;
  int32_t FIndex = -1;  // position in the owner's list
};

// A circle of RadiusMeter metres around (Lat, Lng), drawn as an ellipse point of interest sized
// in metres.
class TLWCirclegeoFence : public TLWBaseGeofence {
public:
  TLWCirclegeoFence(TLWShapes* Group, double Lat, double Lng, int32_t RadiusMeter);
  // Hit: the great-circle distance to the centre in metres, rounded, is below the radius.
  bool isHit(double Lat, double Lng) override;
  // The box of the circle (boundingCoordinates).
  void Bounds() override;
  std::string getToTxt() const override;
  // Latitude and longitude default to -77, the radius to 0 and the opacity to 100; then the box,
  // the shape's position and size are renewed.
  void setToTxt(std::string_view Value) override;

  double Lat() const noexcept { return FLat; }
  double Lng() const noexcept { return FLng; }
  void setCenter(double Lat, double Lng);
  int32_t RadiusMeter() const noexcept { return FRadiusMeter; }
  void setRadiusMeter(int32_t Value);

private:
  void placeShape();
  double FLat = 0, FLng = 0;
  int32_t FRadiusMeter = 0;
};

// One vertex of a polygon or line fence.
class TLWPointGeofence : public TObject {
public:
  TLWPointGeofence(double Lat, double Lng) : FLat(Lat), FLng(Lng) {}
  double FLat = 0, FLng = 0;
};

// A polygon, drawn as a polygon shape; hit by the even-odd test of the shape.
class TLWPolygonGeofence : public TLWBaseGeofence {
public:
  explicit TLWPolygonGeofence(TLWShapes* Group);
  bool isHit(double Lat, double Lng) override;
  // The vertices' box (from two vertices on).
  void Bounds() override;
  std::string getToTxt() const override;
  // Clears the fence, reads the fields (opacity defaulting to the shape's), decodes the vertices
  // into points and shape, and computes the box. A vertex text cut short raises EGeofenceError
  // and leaves the fence cleared.
  void setToTxt(std::string_view Value) override;
  virtual void AddPoint(double Lat, double Lng);
  virtual void Clear();
  int32_t PointCount() const noexcept { return static_cast<int32_t>(FPoints.size()); }
  const TLWPointGeofence& Point(int32_t Index) const { return *FPoints.at(static_cast<size_t>(Index)); }

protected:
  // For the line fence: its own shape.
  struct TNoShape {};
  TLWPolygonGeofence(TLWShapes* Group, TNoShape);
  TLatLng NearestPoint(double Lat, double Lng) override;
  TLatLng LeavePoint(double Lat, double Lng) override;
  std::vector<std::unique_ptr<TLWPointGeofence>> FPoints;
};

// A corridor of MargingMeter metres on each side of a line, drawn as a line shape.
class TLWLineGeofence : public TLWPolygonGeofence {
public:
  explicit TLWLineGeofence(TLWShapes* Group);
  // Hit: the distance to the nearest point of the line is below the margin. A point farther than
  // the line's search reaches is not hit.
  bool isHit(double Lat, double Lng) override;
  // The vertices' box widened by the margin on every side.
  void Bounds() override;
  void setToTxt(std::string_view Value) override;
  int32_t MargingMeter() const noexcept { return FMargingMeter; }
  void setMargingMeter(int32_t Value);

protected:
  TLatLng LeavePoint(double Lat, double Lng) override;

private:
  int32_t FMargingMeter = 10;
};

// ---- The list -----------------------------------------------------------------------------------
// A fence and a shape, for the enter and leave events.
using TOnGeofenceShape = std::function<void(TLWBaseGeofence* Geofence, TLWShape* Item)>;

class TLWGeofences : public TObject {
public:
  // Makes (or takes) the manager's group "_geofences_": not saved, visible, z-index -10,
  // protected from the manager's Clear.
  explicit TLWGeofences(TLWShapesGroup* Parent);
  // Frees the fences and their shapes (those still alive); the group stays with the manager.
  ~TLWGeofences() override;
  TLWGeofences(const TLWGeofences&) = delete;
  TLWGeofences& operator=(const TLWGeofences&) = delete;

  // Each returns the new fence's index, or -1.
  // A circle.
  int32_t Add(double Lat, double Lng, int32_t RadiusMeter, std::string_view Name);
  // A polygon from latitude, longitude pairs: -1 for fewer than two pairs; an odd count of values
  // raises EIncompleteData "incomplete data".
  int32_t Add(const std::vector<double>& dLatLngs, std::string_view Name);
  // A polygon from a shape's vertices (-1 for nil).
  int32_t Add(const TLWShapePolygone* Polygone, std::string_view Name);
  // A corridor along a line's vertices (-1 for nil).
  int32_t Add(const TLWShapeLine* Line, std::string_view Name);
  // Frees the fence at the index (nothing outside the list).
  void Delete(int32_t Index);
  int32_t Count() const noexcept { return static_cast<int32_t>(FGeofences.size()); }
  void Clear();
  int32_t IndexOf(const TLWBaseGeofence* Geofence) const;
  // Nil outside the list.
  TLWBaseGeofence* getGeofence(int32_t Index) const;
  // The last fence of each kind added (nil when none, or once it went).
  TLWCirclegeoFence* CircleFence() const noexcept { return FCircleFence; }
  TLWPolygonGeofence* PolygonFence() const noexcept { return FPolygonFence; }
  TLWLineGeofence* LineFence() const noexcept { return FLineFence; }

  // One line per fence, in list order, each ended by CR LF: "P;", "L;" or "C;" and its text.
  std::string getToTxt() const;
  std::string toTxt() const { return getToTxt(); }
  // Replaces the fences by those of the text. Blank lines are skipped; a line whose kind is not
  // "C", "P" or "L", whose vertices cannot be read, or with a position off the globe (a centre or
  // a vertex), is left out and reported in LoadMessages ("line 3: ..."), the other lines are
  // read.
  void setToTxt(std::string_view Value);
  const std::vector<std::string>& LoadMessages() const noexcept { return FLoadMessages; }

  // False hides the group; true shows it again when Visible.
  bool Active() const noexcept { return FActive; }
  void setActive(bool Value);
  // Shows or hides the group; remembered.
  bool Visible() const noexcept { return FVisible; }
  void setVisible(bool Value);
  int32_t ZIndex() const;
  void setZIndex(int32_t Value);
  // The group "_geofences_".
  TLWShapes* Group() const noexcept { return FShapes; }

  // The check of one moved shape at its position: each fence, in list order, that hits it and
  // does not hold it yet takes it (EnterPoint: the nearest point of a polygon's or line's
  // outline, else the shape's position) and OnEnter is called; each fence that holds it and no
  // longer hits it lets it go (ExitPoint: the nearest point of a polygon's outline, else the
  // shape's position) and OnLeave is called. Only the fences whose box holds the position and
  // those that hold the shape are tested, and the fences with a duration, which switch
  // themselves off once it is over.
  void CheckShape(TLWShape* Shape, const TOnGeofenceShape& OnEnter, const TOnGeofenceShape& OnLeave);
  // The shape is being freed: every fence forgets it (no event).
  void ShapeFreed(const TLWShape* Shape);

private:
  friend class TLWBaseGeofence;
  int32_t append(std::unique_ptr<TLWBaseGeofence> Fence);
  void boxChanged() noexcept { FIndexDirty = true; }
  void rebuildIndex();
  void renumber();
  // The fence no longer lists the shape (both sides of the record).
  void forget(TLWBaseGeofence* Fence, const TLWShape* Shape);
  void remember(TLWBaseGeofence* Fence, TLWShape* Shape);
  // The fence goes: the shapes it held forget it.
  void forgetFence(TLWBaseGeofence* Fence);

  [[maybe_unused]] TLWShapesGroup* FParent;  // the group the fences belong to
  TLWShapes* FShapes = nullptr;
  bool FVisible = true;
  bool FActive = true;
  std::vector<std::unique_ptr<TLWBaseGeofence>> FGeofences;
  TLWCirclegeoFence* FCircleFence = nullptr;
  TLWPolygonGeofence* FPolygonFence = nullptr;
  TLWLineGeofence* FLineFence = nullptr;
  std::vector<std::string> FLoadMessages;

  // The index of the boxes (a box across the antimeridian as two), rebuilt when a box changed.
  TRtree FIndex;
  bool FIndexDirty = true;
  std::vector<TObject*> FFound;
  // The active fences with a duration, tested at every check (from the last rebuild).
  std::vector<TLWBaseGeofence*> FTimed;
  // Fences that hold each shape; guarded by FInsideLock (ShapeFreed may come from another
  // thread).
  std::unordered_map<const TLWShape*, std::vector<TLWBaseGeofence*>> FInside;
  mutable std::recursive_mutex FInsideLock;
  // Bumped by every change of the list, so that a check that calls the host sees it.
  uint64_t FGeneration = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
