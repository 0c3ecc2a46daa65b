// TTileServerInfo: the settings of one tile source, its change notifications and its batch.
#include <string>
#include <utility>

#include "tiles/ulwNativeTileServer.h"

namespace orvane {

// Holds one tile source's settings and tells its owner when they change. Most setters store the
// value and then call doUpdate, which raises FRevision and fires FUpdate; connection settings use
// FUpdateSSL or FUpdateTimeout instead, and WMS legend settings only repaint. Between beginupdate
// and endupdate, FUpdate and FChangeServerTiles are set aside, so those setters stay silent until
// the outermost endupdate fires FUpdate once.
TTileServerInfo::TTileServerInfo(TLWWorldInfo* WorldInfo)
    : FWorldInfo(WorldInfo), FVersionWMS("1.1.1"), FMapStyles(std::make_unique<TStringList>()) {}

TTileServerInfo::~TTileServerInfo() = default;

void TTileServerInfo::doUpdate() {
  // Counts even when no callback is set, so FRevision also moves during a batch.
  ++FRevision;
  if (FUpdate) FUpdate(this);
}

void TTileServerInfo::doChangeServerTiles() {
  ++FRevision;
  if (FChangeServerTiles) FChangeServerTiles(this);
}

void TTileServerInfo::setName(const std::string& Value) {
  if (FName.get() == Value) return;
  FName = Value;
  doUpdate();
}

// There is no equality check: setting the same style again still notifies and, for Google, asks
// for a session again.
void TTileServerInfo::setStyle(const std::string& Value) {
  FStyle = Value;
  const std::string name = FName.get();
  if (name == "GOOGLE" && FServer != nullptr) {
    // The session names the map type: a new style needs a new session (the server asks for one
    // only while it serves the Google source).
    FServer->UpdateGoogleSession();
  }
  if (name == "MAPTILER") {
    if (Value.find("satellite") != std::string::npos) {
      // Written directly rather than through setStreamType, so the whole style change ends in the
      // single doUpdate below.
      StreamType = stJpeg;
      MaxZoom = 22;
    } else {
      StreamType = stPng;
      MaxZoom = 20;
    }
  } else if (name == "GOOGLE") {
    StreamType = Value == "roadmap" ? stPng : stJpeg;
  } else if (name == "IGN") {
    MaxZoom = (Value.empty() || Value == "SCAN25" || Value == "SCAN") ? 18 : 19;
    StreamType = Value == "IMAGERY" ? stJpeg : stPng;
  }
  doUpdate();
}

void TTileServerInfo::setStreamType(TStreamType Value) {
  StreamType = Value;
  doUpdate();
}

void TTileServerInfo::setSSL(bool Value) {
  FSSL = Value;
  // The scheme text must be in place before FUpdateSSL runs, as URL builders read it at every
  // call. A batch does not hold this callback back.
  FHttp_Https = Value ? "https" : "http";
  if (FUpdateSSL) FUpdateSSL(this);
}

void TTileServerInfo::setConnexionTimout(int32_t Value) {
  FConnexionTimeout = Value;
  if (FUpdateTimeout) FUpdateTimeout(this);
}

void TTileServerInfo::setResponseTimeout(int32_t Value) {
  FResponseTimeout = Value;
  if (FUpdateTimeout) FUpdateTimeout(this);
}

void TTileServerInfo::setUserAgent(const std::string& Value) {
  FUserAgent = Value;
  if (FUpdateTimeout) FUpdateTimeout(this);
}

void TTileServerInfo::setMaxTilesPending(int32_t Value) {
  // At least one pending tile is kept: 0 or -5 becomes 1, 8 stays 8.
  FMaxTilesPending = Value <= 0 ? 1 : Value;
  if (FUpdateTimeout) FUpdateTimeout(this);
}

void TTileServerInfo::setErrorTile(const TBitmap* Value) {
  // Null is ignored rather than clearing the tile, and the source's own bitmap is not assigned to
  // itself.
  if (FErrorTile == nullptr || Value == nullptr || Value == FErrorTile) return;
  FErrorTile->Assign(*Value);
}

void TTileServerInfo::setGetTileFilename(TOnMapServerTilePath Value) {
  // Fires while the old builder is still in place; doUpdate follows once the new one is stored.
  doChangeServerTiles();
  // No builder of its own: the source uses its server's OpenStreetMap builder.
  if (!Value && FServer != nullptr) Value = FServer->getOSMBuilder();
  FGetTileFilename = std::move(Value);
  doUpdate();
}

void TTileServerInfo::setGetTileStream(TOnMapServerTileStream Value) {
  doChangeServerTiles();
  FGetTileStream = std::move(Value);
  doUpdate();
}

void TTileServerInfo::setOnLoadLocalStream(TOnLoadLocalStream Value) {
  doChangeServerTiles();
  FOnLoadLocalStream = std::move(Value);
  doUpdate();
}

void TTileServerInfo::setOnSaveLocalStream(TOnSaveLocalStream Value) {
  doChangeServerTiles();
  FOnSaveLocalStream = std::move(Value);
  doUpdate();
}

// A batch saves the two notifications aside and holds the server's guard. Batches nest: only
// the outermost pair saves, restores and fires.
void TTileServerInfo::beginupdate() {
  if (FUpdateCount++ > 0) return;
  FSaveUpdate = std::move(FUpdate);
  FSaveChangeServerTiles = std::move(FChangeServerTiles);
  // A moved-from callback is not guaranteed to be empty, so it is cleared explicitly; otherwise
  // doUpdate could still call it.
  FUpdate = nullptr;
  FChangeServerTiles = nullptr;
  if (FServer) FServer->setInCheckCacheSize(true);
}

void TTileServerInfo::endupdate() {
  // Without an open batch this is a plain doUpdate, and the count never drops below zero.
  if (FUpdateCount == 0) {
    doUpdate();
    return;
  }
  if (--FUpdateCount > 0) return;
  if (FSaveUpdate) FUpdate = std::move(FSaveUpdate);
  if (FSaveChangeServerTiles) FChangeServerTiles = std::move(FSaveChangeServerTiles);
  FSaveUpdate = nullptr;
  FSaveChangeServerTiles = nullptr;
  // The guard is released before the final notification, so FUpdate's handler runs with it off.
  if (FServer) FServer->setInCheckCacheSize(false);
  doUpdate();
}

// ----- WMS settings -----------------------------------------------------------------------------
// "Notifications are on" means: no batch is running (FUpdate is in place).

void TTileServerInfo::setVersionWMS(const std::string& Value) {
  FVersionWMS = Value;
  // During a batch the value is stored without raising FRevision; endupdate's doUpdate does that.
  if (IsWMS() && FUpdate) doUpdate();
}

void TTileServerInfo::setStyleWMS(const std::string& Value) {
  FStyleWMS = Value;
  if (IsWMS() && FUpdate) doUpdate();
}

// Redraws without touching FRevision or firing FUpdate.
void TTileServerInfo::repaintWMS() {
  if (IsWMS() && FUpdate && FServer) FServer->Repaint();
}

void TTileServerInfo::setLegendWMS(bool Value) {
  FLegendWMS = Value;
  repaintWMS();
}

void TTileServerInfo::setLegendXMarginWMS(int32_t Value) {
  FLegendXMarginWMS = Value;
  repaintWMS();
}

void TTileServerInfo::setLegendYMarginWMS(int32_t Value) {
  FLegendYMarginWMS = Value;
  repaintWMS();
}

void TTileServerInfo::setOpacityLegendWMS(uint8_t Value) {
  FOpacityLegendWMS = Value;
  repaintWMS();
}

void TTileServerInfo::setLegendPosition(TLegendPosition Value) {
  FLegendPosition = Value;
  repaintWMS();
}

}  // namespace orvane
