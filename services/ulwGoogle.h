// The Google settings of a map: the key, language, region and map styles that the Google tiles
// of its servers and its street-view fetcher use.
//
// The key goes to the street-view fetcher, to the server of every overlay and to the base tile
// server (overlays added later receive it from the map). Language and region are those of the
// base server's Google session; the styles (a JSON array of the service's style rules, passed as
// given) are kept here and reach the base server when they are set while its provider is Google.
// A change of language, region or styles renews the server's session.
//
// Failures. Nothing raises; a session the service refuses leaves the Google tiles missing.
//
// Lifetime: made with the map, freed with it. Threads: main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TlwGoogleStreetViewBitmap;

class TLWGoogle : public TObject {
public:
  explicit TLWGoogle(TOrvaneControl* Map);
  ~TLWGoogle() override;
  TLWGoogle(const TLWGoogle&) = delete;
  TLWGoogle& operator=(const TLWGoogle&) = delete;

  const std::string& APiKey() const noexcept { return FKey; }
  void setKey(const std::string& Value);
  void setAPiKey(const std::string& Value) { setKey(Value); }
  // The base server's Google language and region ("" without a server).
  std::string Lang() const;
  void setLang(const std::string& Value);
  std::string Region() const;
  void setRegion(const std::string& Value);
  const std::string& Styles() const noexcept { return FStyles; }
  void setStyles(const std::string& Value);
  // The street-view fetcher (owned), with the key.
  TlwGoogleStreetViewBitmap* StreetView() const noexcept { return FGoogleStreetViewBitmap.get(); }

  TOrvaneControl* Map() const noexcept { return FMap; }

private:
  TOrvaneControl* FMap;
  std::string FKey;
  std::string FStyles;
  std::unique_ptr<TlwGoogleStreetViewBitmap> FGoogleStreetViewBitmap;
};

}  // namespace orvane
ORVANE_PUBLIC_END
