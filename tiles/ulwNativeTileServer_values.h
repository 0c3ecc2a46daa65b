// Small values of the tile engine that the control's layout, the overlays and the imagery
// clients hold without the engine's classes (tiles/ulwNativeTileServer.h): where a WMS legend is
// drawn, and a text that download threads read while the main thread may set it.
//
// Threads: TLegendPosition is a plain value; TSharedText, any (see below).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Where a WMS legend is drawn.
enum TLegendPosition : uint8_t {
  lpTopLeft,
  lpTopRight,
  lpBottomLeft,
  lpBottomRight,
  lpTopCenter,
  lpBottomCenter,
  lpLeftCenter,
  lpRightCenter
};

// A text that download threads read while the main thread may set it. Reads return a copy.
class TSharedText {
public:
  TSharedText() = default;
  explicit TSharedText(std::string Value) : FValue(std::move(Value)) {}
  TSharedText(const TSharedText&) = delete;
  TSharedText& operator=(const TSharedText& Other) {
    if (this != &Other) set(Other.get());
    return *this;
  }
  TSharedText& operator=(std::string Value) {
    set(std::move(Value));
    return *this;
  }

  std::string get() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FValue;
  }
  void set(std::string Value) {
    std::lock_guard<std::mutex> lock(FLock);
    FValue = std::move(Value);
  }
  operator std::string() const { return get(); }
  bool empty() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FValue.empty();
  }
  // Appends Prefix and the text to Out when the text is not empty; no copy of the text is made.
  void appendTo(std::string& Out, std::string_view Prefix) const {
    std::lock_guard<std::mutex> lock(FLock);
    if (FValue.empty()) return;
    Out += Prefix;
    Out += FValue;
  }

private:
  mutable std::mutex FLock;
  std::string FValue;
};

}  // namespace orvane
ORVANE_PUBLIC_END
