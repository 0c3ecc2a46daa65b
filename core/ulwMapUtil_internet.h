// Internet helpers: downloads, stream types, Base64, URLs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One-shot downloads, the WinINet-style helpers, stream sniffing, Base64, URL parsing and
// encoding, data URIs, temporary files and opening a URL in the browser. The downloads run on
// the library's HTTP client (core/ulwHttp.h): only http and https addresses are fetched, and a
// status outside 200..299 is a failed download (no error page is handed over as data). Each
// download is a service request (core/ulwHttp_service.h) with the limits of its kind: a picture
// (skPicture) for LoadBitmapFromUrl and UrlImageToDataUri, a tile source's setup (skTileSetup)
// for Https_Post, map data (skMapData) for the others; each records why it failed, or "" after a
// 2xx answer, as LastServiceError. None of these functions raises but LWMapTempFileName.



class TStream;  // platform/lwStreams.h

// ---- Stream sniffing -----------------------------------------------------------------------------
// The kind of a tile stream by its first bytes: "JFIF" or "Exif" at offset 6, or FF D8 FF
// followed by DB, E0 or E1: stJpeg; a first byte 1A (the layers field of a vector tile): stVMT;
// "PNG" at offsets 1 to 3: stPng; anything else (GeoJSON included) and a null stream: stNone.
// The stream's position is 0 afterwards.
TStreamType GetStreamType(TStream* Stream);

// ---- Downloads through the HTTP client ----------------------------------------------------------
// GETs Url into Stream (at its position) with user agent _IDHTTP_REQUEST_USERAGENT and the
// package time-outs. TimeOut, when above 0, is the read time-out in milliseconds. Headers holds
// custom header lines "Name: value" (separated by CR LF or LF). True for a 2xx answer; otherwise
// false, with Stream cut back to its former size and position.
bool DownloadToStream(const std::string& Url, TStream* Stream, int32_t TimeOut = 0,
                      const std::string& Headers = "");
// False for a null stream; else empties the stream, downloads into it and rewinds it.
bool UrlToStream(const std::string& Url, TMemoryStream* Stream);
// Decodes a PNG or JPEG from the stream's position into the bitmap; false for null arguments
// and undecodable data.
bool LoadBitmapFromStream(TBitmap* Bitmap, TStream* Stream);
// Downloads an image and loads it; true only when both the download and the decoding
// succeeded. False for a null bitmap or an empty URL.
bool LoadBitmapFromUrl(TBitmap* Bitmap, const std::string& Url);
// The text of an existing file, else (isUrl) the body of a successful download, also saved
// byte for byte to SaveTo when that is not empty; otherwise the empty text. Texts are read as
// UTF-8, or as Windows-1252 when they are not valid UTF-8 (byte-order marks honoured). A
// download has the limits of a map-data request (skMapData, core/ulwHttp_service.h) and records
// why it failed, or "" after a 2xx answer, as LastServiceError.
std::string DownloadToString(const std::string& FileOrUrl, const std::string& SaveTo = "");
// From position 0, each byte becomes the character of the same code (U+0000..U+00FF), up to
// the end of the stream or the first 0 byte. Empty for a null stream.
std::string UTFStreamToString(TStream* Stream);

// ---- WinINet-style helpers ------------------------------------------------------------------------
// The session of the WinINet-style helpers: the agent name their requests send. hSession is
// empty until OpenInternet; it may be opened and closed from any thread, and a request keeps
// the session it started with.
struct TInternetSession {
  std::string Agent;
};
extern std::atomic<std::shared_ptr<TInternetSession>> hSession;
// Opens hSession (agent "TLWOrvane/5.5", the proxy of the environment) unless it is open.
void OpenInternet();
// Closes hSession; the connections its requests keep are closed (those of other threads at
// their next request).
void CloseInternet();
// Always true.
bool DetectionConnexion();
// GETs Url through the session (opened when needed) into Stream from position 0, with the
// custom header lines of Headers ("Name: value", separated by CR LF or LF). The connect
// time-out is _IDHTTP_CONNECTTIMEOUT; the read time-out is TimeOut when above 0, else
// _WINDOWS_INTERNET_TIMEOUT. True for a 2xx answer, the stream then holding exactly the body;
// otherwise false and the stream is emptied. The stream is at position 0 afterwards. False for
// a null stream.
bool WinInetDownloadToStream(const std::string& Url, TStream* Stream, int32_t TimeOut = 0,
                             const std::string& Headers = "");
// POSTs Data (UTF-8) over TLS to the host and path of Url ("://" and what precedes it dropped;
// port 443 unless the host names one) with HTTP/1.0 and a new session; Headers are extra header
// lines; the time-outs are the package's, the other limits skTileSetup's. Response is the answer's text when the status is 2xx,
// else empty. Nothing happens for an empty URL.
void Https_Post(const std::string& Url, const std::string& Headers, const std::string& Data,
                std::string& Response);
// GETs Url through the session (time-outs as WinInetDownloadToStream with TimeOut 0); true and
// Response the body's text for a 2xx answer, else false and Response empty.
bool DownloadURL(const std::string& Url, std::string& Response);
// Downloads Url into the file FileName; true for a 2xx answer. The file is written under a
// temporary name next to it and renamed at the end, so a failed download leaves no file and an
// existing file is replaced only by a complete download.
bool DownloadFile(const std::string& Url, const std::string& FileName);

// ---- Browser and temporary files -----------------------------------------------------------------
// Opens an http or https address in the user's browser: "xdg-open" is started with the address
// as its only argument, without a shell, and not waited for. Any other address (another scheme,
// control characters) is refused: nothing is started.
void OpenUrl(const std::string& Url);
// The program start behind OpenUrl, given the argument vector ({"xdg-open", Url}); true when
// the program was started. setOpenUrlSpawner replaces it (an empty function restores the
// default), so tests can see what would be started.
using TOpenUrlSpawner = std::function<bool(const std::vector<std::string>& Argv)>;
void setOpenUrlSpawner(TOpenUrlSpawner Spawner);
// Creates a new, empty, unique file "lwmapXXXXXX.tmp" in the user's temporary folder ($TMPDIR,
// else /tmp) and returns its path. Raises Exception "GetTempFileName API failed. " followed by
// the system's message when that fails.
std::string LWMapTempFileName();

// ---- Base64 ---------------------------------------------------------------------------------------
// Standard Base64 (RFC 4648, "=" filling, no line breaks) of the UTF-8 bytes of Text.
std::string Encode64String(const std::string& Text);
// Text decoded from Base64 (line breaks allowed); the empty text when that is not Base64 or
// the bytes are not valid UTF-8.
std::string Decode64String(const std::string& Text);
// Decodes Base64 text (line breaks allowed) into Output from position 0, Output then holding
// exactly the decoded bytes, at position 0. False (Output unchanged) for a null Output or text
// that is not Base64.
bool Decode64ToStream(const std::string& Text, TStream* Output);
// Base64 of the stream from its position to its end (empty for a null stream).
std::string EncodeStreamTo64(TStream* Stream);

// ---- URLs -----------------------------------------------------------------------------------------
// Splits a URL: Protocol (default "http") before "://"; user information before an "@" that
// comes before the first "/" (User, and Password after its first ":"); Host (without the
// brackets of an IPv6 address; "localhost" when empty) and Port (default "80", "443" for https,
// "21" for ftp, else the one written after the host); Path ("/" + the path without the query),
// Query (after the first "?") and FullPath ("/" + path and query).
void ParseURL(const std::string& Url, std::string& Protocol, std::string& User, std::string& Password,
              std::string& Host, std::string& Port, std::string& Path, std::string& Query,
              std::string& FullPath);
// Protocol + "://" + Host, by ParseURL.
std::string UrlHostName(const std::string& Url);
// True when the text, in lower case, begins with "http" or "www.".
bool isUrl(const std::string& Text);
// "data:Application/json;base64," + the Base64 of the file's bytes (an existing file) or of
// the downloaded bytes (nothing after the comma when the download fails).
std::string UrlStreamToDataUri(const std::string& FileOrUrl);
// The same with "data:image/png;base64," when the name in lower case contains ".png", else
// "data:image/jpeg;base64,".
std::string UrlImageToDataUri(const std::string& FileOrUrl);
// Percent-encoding of the UTF-8 bytes of Text: digits, ASCII letters and ! ' ( ) * - . _ ~ stay;
// every other byte (also "&" and "=", so that a value cannot end or add a query parameter)
// becomes "%" and two upper-case hexadecimal digits.
std::string doURLEncode(const std::string& Text);
// Percent-encoding of the bytes of Text: ASCII letters, digits, the characters of Kept and, with
// KeepEscapes, a "%" followed by two hexadecimal digits (an escape already made) stay; every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view Text, std::string_view Kept, bool KeepEscapes);
// Percent-encoding of Text as the value of one query parameter. The pieces between the
// occurrences of Marker (a parameter boundary the caller means, such as "&label="; none when
// empty) are encoded whole, so that an "&", "=", "+", "#", ";" or "?" in them cannot end the
// value or add a parameter; each Marker stays as written. ASCII letters, digits, "-._~", ",",
// ":", "/", "|", "@" and "%" followed by two hexadecimal digits (an escape already made) stay.
std::string EncodeQueryValue(std::string_view Text, std::string_view Marker = {});

// ---- Why the calling thread's last service request failed ---------------------------------------
// A web-service client that answers only with a Boolean, a count or an empty text (a geocoder,
// for instance) records here why its request failed on the calling thread: no answer, an error
// status, an answer that is no answer of that service. It records the empty text when the
// service answered, whether or not the answer found anything. A caller reads it right after the
// call, on the same thread; a caller that wants to know whether a call recorded anything clears
// it first.
void SetLastServiceError(std::string Reason);
const std::string& LastServiceError() noexcept;

}  // namespace orvane
ORVANE_PUBLIC_END
