// TOrvaneServer: the session of the Google 2D map tiles and the settings that renew it.
#include <memory>
#include <string>
#include <utility>

#include "core/ulwHttp.h"
#include "core/ulwHttp_background.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_readers.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {

namespace {

// A JSON string: the value between double quotes, with quotes, backslashes and control
// characters escaped (a value without them is written as it is).
std::string jsonString(const std::string& Value) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : Value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string TOrvaneServer::GoogleSessionRequest() const {
  std::string mapType = FTileServerInfo->Style();
  if (mapType.empty()) mapType = "roadmap";
  std::string json = "{\"mapType\": " + jsonString(mapType);
  json += ",\"language\": " + jsonString(FGoogleLang.get());
  json += ",\"region\": " + jsonString(FGoogleRegion.get());
  json += ",\"layerTypes\": [\"layerRoadmap\"";
  if (FGoogleTraffic) json += ",\"layerTraffic\"";
  json += "]";
  // The styles are a JSON text of the application's, passed as given.
  if (const std::string styles = FGoogleStyles.get(); !styles.empty()) json += ",\"styles\":" + styles;
  json += "}";
  return json;
}

void TOrvaneServer::UpdateGoogleSession() {
  if (FTileServer != tsGoogle) return;
  ClearCache();
  const std::string url = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_GOOGLE.get() +
                          "/v1/createSession?key=" + doURLEncode(FGoogleKey.get());
  TServiceCall call;
  call.Method = hmPost;
  call.Url = url;
  call.Body = GoogleSessionRequest();
  call.ContentType = "application/json";
  // Personalised tiles (traffic, styles) are not cached on disk. The disk cache comes back as
  // soon as they are off again.
  if (FGoogleTraffic || !FGoogleStyles.empty())
    switchDiskCacheOff();
  else if (FLocalCache.empty())
    restoreDiskCache();
  if (!FGoogleSessionRequest) FGoogleSessionRequest = std::make_unique<TBackgroundRequest>();
  // A newer request abandons the older one: its session never replaces this one's.
  FGoogleSessionRequest->Start(skTileSetup, "Google tile session", call, [this](const TServiceAnswer& Got) {
    // An error answer never gives a token, whatever its body holds.
    int32_t endPos = 0;
    std::string session = Got.Ok() ? ExtractQuote(GetJSONParam(Got.Text(), "session", endPos)) : std::string();
    FGoogleSessionError = !Got.Ok()         ? Got.Error
                          : session.empty() ? std::string("Google tile session: the answer holds no session")
                                            : std::string();
    FGoogleSession = std::move(session);
    Repaint();
  });
}

void TOrvaneServer::setGoogleTraffic(bool Value) {
  if (FGoogleTraffic == Value) return;
  FGoogleTraffic = Value;
  UpdateGoogleSession();
}

void TOrvaneServer::setGoogleStyles(const std::string& Value) {
  if (FGoogleStyles.get() == Value) return;
  FGoogleStyles = Value;
  UpdateGoogleSession();
}

void TOrvaneServer::setGoogleLang(const std::string& Value) {
  if (FGoogleLang.get() == Value) return;
  FGoogleLang = Value;
  UpdateGoogleSession();
}

void TOrvaneServer::setGoogleRegion(const std::string& Value) {
  if (FGoogleRegion.get() == Value) return;
  FGoogleRegion = Value;
  UpdateGoogleSession();
}

}  // namespace orvane
