// Background loaders of a shape group: one worker thread per load that reads a geodata text or
// file and creates the group's shapes on the worker, while the main thread keeps pumping and
// painting.
//
// Threading contract.
// - A loader is created on the main thread by its group (TLWShapes::ASyncLoadFromFile,
//   ASyncLoadFromGeoJSONStream, ASyncToTxt, or a setTo... call while a GeoJSON or WKT loader of
//   the group runs), which owns it. Creating it sets the group's loading mark and, for every
//   loader but the GPX one, opens the group's update; the draw, style and hover passes skip the
//   group until the completion.
// - The worker only reads its input and adds shapes to the group (the lists lock their adds).
//   It never sets or clears the loading mark, never leaves the update, never posts a message and
//   never touches the control: its last act is to queue the completion to the main thread.
//   The host's OnCreateJSONPoint, OnFilterCSV, OnCreateCSVPoint, OnCreateWKTObject and
//   OnConvertLatLng handlers run on the worker.
// - The completion (main thread) takes the loader from its group, clears the loading mark,
//   leaves the update, recomputes the bounds and then: removes a group marked for removal;
//   otherwise reports a failure through the manager's OnLoadError (sender: the group, text: the
//   reason) and, unless the load was aborted, posts the group-loaded message 3027 (also after a
//   failure: what was read stays), has the manager repaint and restyles. A vector-tile group
//   (z-index -120) is only repainted.
// - Abort() asks the worker to stop at its next record or feature; an aborted load announces
//   nothing. A group that is removed, recycled or freed, and so a manager or control that is
//   freed, aborts its loaders and joins them first: a completion still queued is dropped with its
//   loader, so nothing runs against freed memory.
// - The KML loader converts the document outside the shape manager's lock and takes the lock
//   only while it adds the shapes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapes;
class TlwCSV;
class TStream;

// ---- Common part -------------------------------------------------------------------------------
class TThreadShapes : public TThread, public TObject {
public:
  ~TThreadShapes() override;

  // Any thread: the worker stops at its next record or feature; no announcement follows.
  virtual void Abort();
  bool Aborted() const noexcept { return FAbort.load(); }
  TLWShapes* Shapes() const noexcept { return FShapes; }
  // Why the load failed; empty when it did not (read on the main thread once the worker ended).
  const std::string& Error() const noexcept { return FError; }
  // The loader opened the group's update (every loader but the GPX one).
  bool OpensUpdate() const noexcept { return FUpdate; }

protected:
  // Main thread. Sets the group's loading mark and, with BeginUpdate, opens its update.
  TThreadShapes(TLWShapes* Shapes, bool BeginUpdate);
  void Execute() override;
  void TerminatedSet() override { Abort(); }
  // The worker's reading; an exception is the load's failure reason.
  virtual void Load() = 0;
  // Main thread, after the common completion steps, before the announcement.
  virtual void Completed() {}
  // The manager's being destroyed or Abort was called.
  bool Stopping() const;
  // The text of "!" + a file or address: the file's bytes, else the download; raises with the
  // reason when neither gives anything.
  static std::string ReadNamed(const std::string& Name);
  // Adds a reason to the failure, joined with "; ".
  void Fail(const std::string& Reason);

  TLWShapes* const FShapes;
  std::string FTxt;
  std::atomic<bool> FAbort{false};

private:
  // Main thread: the completion (see the top of this file).
  void Finish();
  const bool FUpdate;
  std::string FError;
};

// ---- KML: the document, or "!" + a file or address -----------------------------------------
class TThreadShapesKml : public TThreadShapes {
public:
  TThreadShapesKml(bool ACreateSuspended, const std::string& BaseDir, const std::string& txt, TLWShapes* Shapes);
  ~TThreadShapesKml() override;

protected:
  void Load() override;

private:
  std::string FBaseDir;
};

// ---- A loader with a queue of further inputs, read in order by the same worker -------------
class TThreadShapesQueue : public TThreadShapes {
public:
  // Any thread: queues another input; false once the worker took its last input or the load
  // was aborted (the caller then starts another loader).
  bool Add(const std::string& value);
  // Also empties the queue.
  void Abort() override;

protected:
  using TThreadShapes::TThreadShapes;
  // The worker's next input, first in first out; false (for good) when there is none left or
  // the load stops.
  bool next(std::string& Value);

private:
  std::mutex FLock;
  std::deque<std::string> FData;
  bool FClosed = false;
};

// ---- GeoJSON: a document, "!" + a file or address, "@" + a GeoJSON-lines file, or a stream's
// text; further inputs queue on the same worker (Add).
class TThreadShapesgeoJson : public TThreadShapesQueue {
public:
  // Stream (may be null) is read at creation, on the calling thread: the caller may free it
  // once the constructor returns.
  TThreadShapesgeoJson(bool ACreateSuspended, TStream* Stream, const std::string& txt, TLWShapes* Shapes);
  ~TThreadShapesgeoJson() override;

protected:
  void Load() override;
  void Completed() override;
};

// ---- WKT: a text of one geometry (or of one geometry a line), or "!" + a file or address;
// further inputs queue (Add).
class TThreadShapesWKT : public TThreadShapesQueue {
public:
  TThreadShapesWKT(bool ACreateSuspended, const std::string& txt, TLWShapes* Shapes);
  ~TThreadShapesWKT() override;

protected:
  void Load() override;
  void Completed() override;

private:
  void loadText(const std::string& Text);
};

// ---- Map-data section text of the group ("#GENERIC#" in front is left out) -----------------
class TThreadShapesTXT : public TThreadShapes {
public:
  TThreadShapesTXT(bool ACreateSuspended, const std::string& txt, TLWShapes* Shapes);
  ~TThreadShapesTXT() override;

protected:
  void Load() override;
};

// ---- GPX: the document, or "!" + a file or address (no update of its own) ----------------
class TThreadShapesGPX : public TThreadShapes {
public:
  TThreadShapesGPX(bool ACreateSuspended, const std::string& txt, TLWShapes* Shapes);
  ~TThreadShapesGPX() override;

protected:
  void Load() override;
};

// ---- Sections of a whole-map text that name the group; Event runs on the main thread once the
// group is loaded (sender: the loader).
class TThreadShapeList : public TThreadShapes {
public:
  TThreadShapeList(bool ACreateSuspended, TNotifyEvent Event, const std::string& txt, TLWShapes* Shapes);
  ~TThreadShapeList() override;

protected:
  void Load() override;
  void Completed() override;

private:
  TNotifyEvent FEvent;
};

// ---- CSV: the load of a group's CSV reader, opened on the main thread ----------------------
class TThreadCSV : public TThreadShapes {
public:
  TThreadCSV(TlwCSV* CSV, TLWShapes* Shapes);
  ~TThreadCSV() override;
  void Abort() override;

protected:
  void Load() override;
  void Completed() override;

private:
  TlwCSV* const FCSV;
};

}  // namespace orvane
ORVANE_PUBLIC_END
