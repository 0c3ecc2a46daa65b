// Internet helpers of ulwMapUtil: downloads, WinINet-style session helpers, stream sniffing,
// Base64, URLs, data URIs, temporary files and opening a URL.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwStreams.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::TestServer;

// Copies the whole content whatever the stream position is, so a check sees all bytes even when
// the position stands at the end.
std::string InternetStreamText(TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

// Reads in binary mode so line ends arrive unchanged. A file that cannot be opened gives an empty
// string and no error, so a caller that depends on a fixture has to check for that itself.
std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// The position is left behind the last byte written, 4 for "keep". Callers that want the content
// read from its start must set the position to 0 first; callers that test appending rely on it
// standing at the end.
TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return s;
}

// ---- Base64 ------------------------------------------------------------------------------------

TEST(Base64, Rfc4648VectorsBothWays) {
  // Lengths 0 to 6 cover each remainder of a division by three: one byte over ends in two "=", two
  // bytes over in one, none over in no filling.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(Encode64String(plain), encoded);
    EXPECT_EQ(Decode64String(encoded), plain);
    TMemoryStream s = StreamOf(plain);
    // The encoder starts at the stream position, so without this step it would find nothing left
    // to encode.
    s.setPosition(0);
    EXPECT_EQ(EncodeStreamTo64(&s), encoded);
  }
  // Text is encoded as UTF-8; the alphabet's last two characters are "+" and "/".
  EXPECT_EQ(Encode64String("\xC3\xA9t\xC3\xA9"), "w6l0w6k=");
  // The two bytes are not UTF-8 and are still encoded as they stand: 11111011 11111111 splits into
  // 62, 63 and 60 (the last four bits padded with zeros), which are "+", "/" and "8".
  EXPECT_EQ(Encode64String("\xFB\xFF"), "+/8=");
}

TEST(Base64, InvalidTextIsRefused) {
  // The rows break one rule or more each: a length that is no multiple of four, filling that is
  // missing, surplus, leading or in the middle, a blank or tab inside the text, and the "-" and
  // "_" of the URL alphabet.
  const std::string invalid[] = {"not base64!", "Zg=",      "Zm9v=", "Z",        "Zg==Zg==",
                                 "Zm 9v",       "Zm9v\tYg", "=Zm9", "Zm9vYg===", "Zm9v-_"};
  for (const auto& text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Decode64String(text), "");
    // A refusal must come before the target is touched, so its old content serves as the witness.
    TMemoryStream out = StreamOf("keep");
    EXPECT_FALSE(Decode64ToStream(text, &out));
    EXPECT_EQ(InternetStreamText(out), "keep");
  }
  // Valid Base64 of bytes that are not UTF-8 text.
  EXPECT_EQ(Decode64String("/w=="), "");
  EXPECT_FALSE(Decode64ToStream("Zg==", nullptr));
  EXPECT_EQ(EncodeStreamTo64(nullptr), "");
}

TEST(Base64, DecodeToStreamAcceptsLineBreaksAndLeavesExactlyTheBytes) {
  // The old content is longer than the seven decoded bytes; a decoder that only overwrote the
  // front would leave a tail behind.
  TMemoryStream out = StreamOf("a much longer previous content");
  // Both CR LF and a lone LF are skipped, which leaves Zm9v, YmFy and Yg==, that is "foo", "bar"
  // and "b".
  ASSERT_TRUE(Decode64ToStream("Zm9v\r\nYmFy\nYg==\r\n", &out));
  EXPECT_EQ(InternetStreamText(out), "foobarb");
  EXPECT_EQ(out.Position(), 0);
}

TEST(Base64, StreamIsEncodedFromItsPositionAcrossBlocks) {
  // Longer than two of the encoder's blocks, read from position 4.
  std::string bytes(12000, '\0');
  // Content that depends on the index makes a lost, repeated or swapped block visible in the
  // comparison at the end.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(TestServer::PatternByte(i));
  TMemoryStream s = StreamOf(bytes);
  s.setPosition(4);
  // 11996 is 3 * 3998 + 2, so two bytes remain and need one "=". An encoder that closed each block
  // by itself could put filling earlier, and the search for the first "=" would find it there.
  const std::string encoded = EncodeStreamTo64(&s);
  // 11996 bytes: only the very last character is filling.
  EXPECT_EQ(encoded.find('='), encoded.size() - 1);
  TMemoryStream back;
  ASSERT_TRUE(Decode64ToStream(encoded, &back));
  EXPECT_EQ(InternetStreamText(back), bytes.substr(4));
}

// ---- URLs --------------------------------------------------------------------------------------

TEST(Url, ParseUrlTable) {
  // The expected parts show the rules: a missing protocol means http, a missing port is 80, 443 or
  // 21 by protocol, and a missing host is localhost. The password starts after the first colon, so
  // "ann:pa:ss" gives "pa:ss". An "@" behind the first slash belongs to the path, and a second "?"
  // to the query. Letter case is kept, and the brackets of an IPv6 host are dropped.
  struct Case {
    std::string url, protocol, user, password, host, port, path, query, fullPath;
  } cases[] = {
      {"https://ann:pa:ss@[2001:db8::1]:8443/tiles/1/2/3.png?key=abc&x=1", "https", "ann", "pa:ss", "2001:db8::1",
       "8443", "/tiles/1/2/3.png", "key=abc&x=1", "/tiles/1/2/3.png?key=abc&x=1"},
      {"example.com", "http", "", "", "example.com", "80", "/", "", "/"},
      {"HTTPS://Tiles.Example.org/a/b", "HTTPS", "", "", "Tiles.Example.org", "443", "/a/b", "", "/a/b"},
      {"ftp://files.example.org/pub/x.zip", "ftp", "", "", "files.example.org", "21", "/pub/x.zip", "",
       "/pub/x.zip"},
      {"http://host:8080", "http", "", "", "host", "8080", "/", "", "/"},
      {"http://[::1]/x", "http", "", "", "::1", "80", "/x", "", "/x"},
      {"http://a.org/b@c?d=e?f", "http", "", "", "a.org", "80", "/b@c", "d=e?f", "/b@c?d=e?f"},
      {"bob@host.net", "http", "bob", "", "host.net", "80", "/", "", "/"},
      {"http:///only/path", "http", "", "", "localhost", "80", "/only/path", "", "/only/path"},
      {"https://h.org/?q", "https", "", "", "h.org", "443", "/", "q", "/?q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Each output starts as "x", so one that ParseURL leaves unset, where an empty string is
    // expected, fails the comparison.
    std::string protocol = "x", user = "x", password = "x", host = "x", port = "x", path = "x", query = "x",
                fullPath = "x";
    ParseURL(c.url, protocol, user, password, host, port, path, query, fullPath);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(query, c.query);
    EXPECT_EQ(fullPath, c.fullPath);
  }
  // Only protocol and host remain; user, password, port, path and query are dropped, and http is
  // put in front when the address names no protocol.
  EXPECT_EQ(UrlHostName("https://u:p@tiles.example.org:8443/a?b"), "https://tiles.example.org");
  EXPECT_EQ(UrlHostName("example.com/style.json"), "http://example.com");
}

TEST(Url, IsUrlTable) {
  const std::pair<std::string, bool> cases[] = {
      {"http://x.org", true}, {"HTTPS://x.org", true}, {"WWW.example.org", true}, {"www.x", true},
      {"ftp://x.org", false}, {"/home/me/file.json", false}, {"", false}, {"wwwx.org", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(isUrl(text), expected) << text;
}

TEST(Url, EncodeTable) {
  // Escapes are made per UTF-8 byte, so one four-byte character becomes four escapes. The comma is
  // escaped here, whereas EncodeQueryValue below leaves it alone.
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a%20b"},
      {"/", "%2F"},
      {"\xC3\xA9", "%C3%A9"},
      {"AZaz09", "AZaz09"},
      {"!'()*-._~", "!'()*-._~"},
      {",+?#%:@", "%2C%2B%3F%23%25%3A%40"},
      {"\xF0\x9F\x97\xBA", "%F0%9F%97%BA"},
      {"", ""},
      // A value cannot end its query parameter or add another one.
      {"Smith & Sons", "Smith%20%26%20Sons"},
      {"a=b", "a%3Db"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(doURLEncode(text), encoded) << text;
}

// A search text goes out as the value of one parameter: whatever it holds ("&", "=", "+", "#"),
// it cannot end that value or add a parameter; only the marker the caller means as a boundary
// stays a boundary, and an escape the caller already made is not escaped twice.
TEST(Url, QueryValueTable) {
  // In the second row the marker "&label=" is kept while the "&" on either side of it becomes %26;
  // in the row with an empty marker the same "&label=" is escaped like other text. In "100%25
  // sure, 50% off" the finished escape %25 stays, but the lone "%" has no hex digits behind it and
  // becomes %25.
  const struct {
    const char* Text;
    const char* Marker;
    const char* Encoded;
  } cases[] = {
      {"Marks & Spencer, Oxford Street, London", "", "Marks%20%26%20Spencer,%20Oxford%20Street,%20London"},
      {"Marks & Spencer&label=M&S", "&label=", "Marks%20%26%20Spencer&label=M%26S"},
      {"x&label=y&label=z", "&label=", "x&label=y&label=z"},
      {"&label=", "&label=", "&label="},
      {"a=b+c#d;e?f", "", "a%3Db%2Bc%23d%3Be%3Ff"},
      {"100%25 sure, 50% off", "", "100%25%20sure,%2050%25%20off"},
      {"Caf\xC3\xA9 \"Le Lys\"", "", "Caf%C3%A9%20%22Le%20Lys%22"},
      {"a&label=b", "", "a%26label%3Db"},
      {"", "&label=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQueryValue(c.Text, c.Marker), c.Encoded) << c.Text;
}

// ---- Stream sniffing -----------------------------------------------------------------------------

TEST(StreamType, SniffsTheFirstBytesAndRewinds) {
  // Byte strings with zeros are given an explicit length, because construction from a plain
  // literal would stop at the first zero. The "\x10" stands in a literal of its own before "Exif",
  // since a hex escape would otherwise take the "E" as a further digit.
  struct Case {
    std::string name;
    std::string bytes;
    TStreamType expected;
  } cases[] = {
      {"png fixture", FileBytes(test::DataFile("images/rgb8.png")), stPng},
      {"jpeg fixture (JFIF)", FileBytes(test::DataFile("images/baseline.jpg")), stJpeg},
      {"vector tile fixture", FileBytes(test::DataFile("mvt-fixtures/009/tile.mvt")), stVMT},
      {"jpeg without JFIF", std::string("\xFF\xD8\xFF\xDB\x00\x43", 6), stJpeg},
      {"Exif", std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif\x00\x00", 12), stJpeg},
      {"other jpeg marker", std::string("\xFF\xD8\xFF\xEE", 4), stNone},
      {"GeoJSON", "{\"type\":\"FeatureCollection\",\"features\":[]}", stNone},
      {"empty", "", stNone},
      {"truncated PNG signature", "\x89PN", stNone},
      {"JFIF cut short", std::string("\xFF\xD8\xFF\xEE\x00\x10JFI", 9), stNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture that cannot be read comes back empty; stopping here reports that as a fixture
    // problem and not as a wrong stream type.
    ASSERT_FALSE(c.name.find("fixture") != std::string::npos && c.bytes.empty());
    TMemoryStream s = StreamOf(c.bytes);
    // The stream stands at its end after StreamOf, so the sniffer has to go to the start by
    // itself, and the check below wants it back at 0.
    EXPECT_EQ(GetStreamType(&s), c.expected);
    EXPECT_EQ(s.Position(), 0);
  }
  EXPECT_EQ(GetStreamType(nullptr), stNone);
}

// ---- Text of streams -----------------------------------------------------------------------------

TEST(Internet, UtfStreamToStringReadsBytesAsCharactersUpToAZero) {
  // The length 5 keeps the zero and the "B" in the string. Each byte is read as one character, so
  // E9 becomes C3 A9 and FF becomes C3 BF; reading ends at the zero and "B" is lost.
  TMemoryStream s = StreamOf(std::string("A\xE9\xFF\x00" "B", 5));
  EXPECT_EQ(UTFStreamToString(&s), "A\xC3\xA9\xC3\xBF");
  TMemoryStream plain = StreamOf("abc");
  EXPECT_EQ(UTFStreamToString(&plain), "abc");
  EXPECT_EQ(UTFStreamToString(nullptr), "");
}

// ---- Downloads -------------------------------------------------------------------------------------

TEST(Internet, ErrorPagesAreNeverSuccessfulDownloads) {
  TestServer server;
  test::TempDir dir;
  for (const int status : {401, 404, 500}) {
    SCOPED_TRACE(status);
    const std::string url = server.Url("/status/" + std::to_string(status));

    // The helpers differ in what a failure leaves behind: DownloadToStream keeps old content and
    // position, while UrlToStream and WinInetDownloadToStream below leave an empty stream. Callers
    // may depend on either, so both are pinned here.
    TMemoryStream s = StreamOf("kept");
    EXPECT_FALSE(DownloadToStream(url, &s, 0, ""));
    EXPECT_EQ(InternetStreamText(s), "kept");
    EXPECT_EQ(s.Position(), 4);

    TMemoryStream m = StreamOf("old");
    EXPECT_FALSE(UrlToStream(url, &m));
    EXPECT_EQ(m.Size(), 0);

    // The server does send a body with these statuses, so an empty result shows that the text of
    // an error page is neither returned nor saved.
    EXPECT_EQ(DownloadToString(url, dir.file("saved.txt")), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("saved.txt")));

    TMemoryStream w = StreamOf("previous content");
    EXPECT_FALSE(WinInetDownloadToStream(url, &w, 0, ""));
    EXPECT_EQ(w.Size(), 0);
    EXPECT_EQ(w.Position(), 0);

    std::string response = "x";
    EXPECT_FALSE(DownloadURL(url, response));
    EXPECT_EQ(response, "");

    EXPECT_FALSE(DownloadFile(url, dir.file("file.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("file.bin")));

    TBitmap bitmap;
    EXPECT_FALSE(LoadBitmapFromUrl(&bitmap, url));
    // The function has no separate sign of failure: the caller gets the prefix with nothing after
    // it.
    EXPECT_EQ(UrlStreamToDataUri(url), "data:Application/json;base64,");
  }
  // No partial files were left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // The WinINet-style calls leave their session open; closing it keeps it from being carried into
  // another test.
  CloseInternet();
}

TEST(Internet, DownloadHelpersDeliverTheBody) {
  TestServer server;
  test::TempDir dir;
  const std::string url = server.Url("/files/http/style.json");
  const std::string json = FileBytes(test::DataFile("http/style.json"));

  TMemoryStream s = StreamOf("head:");
  s.Seek(0, soFromEnd);
  // Header lines may end in CR LF or LF, blanks around a value are cut off, and a line without a
  // colon is skipped without spoiling the request. The body is written at the stream position,
  // here behind "head:".
  EXPECT_TRUE(DownloadToStream(url, &s, 2000, "X-Tile-Key: abc\r\nX-Other:  two words \nnot a header\r\n"));
  EXPECT_EQ(InternetStreamText(s), "head:" + json);
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].HeaderValue("X-Tile-Key"), "abc");
  EXPECT_EQ(seen[0].HeaderValue("X-Other"), "two words");
  EXPECT_EQ(seen[0].HeaderValue("User-Agent"), _IDHTTP_REQUEST_USERAGENT.get());

  // In contrast to DownloadToStream, this helper replaces the old content and leaves the stream at
  // position 0, ready to be read.
  TMemoryStream m = StreamOf("old");
  EXPECT_TRUE(UrlToStream(url, &m));
  EXPECT_EQ(InternetStreamText(m), json);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_FALSE(UrlToStream(url, nullptr));
  EXPECT_FALSE(DownloadToStream(url, nullptr));

  EXPECT_EQ(DownloadToString(url, dir.file("copy.json")), json);
  EXPECT_EQ(FileBytes(dir.file("copy.json")), json);
  // A local path is read like an address, and bytes that are not UTF-8 are taken as Windows-1252:
  // E9 becomes C3 A9, and 80 becomes the three bytes of the euro sign.
  EXPECT_EQ(DownloadToString(test::DataFile("http/cp1252.txt")), "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 1\r\n");
  EXPECT_EQ(DownloadToString("no such file or address"), "");

  // A file is replaced only by a complete download.
  const std::string target = dir.file("tile.png");
  EXPECT_TRUE(DownloadFile(server.Url("/files/images/rgb8.png"), target));
  EXPECT_EQ(FileBytes(target), FileBytes(test::DataFile("images/rgb8.png")));
  // The target already holds a good picture, so a helper that opened or cleared it before knowing
  // the status would be caught by the comparison below.
  EXPECT_FALSE(DownloadFile(server.Url("/status/404"), target));
  EXPECT_EQ(FileBytes(target), FileBytes(test::DataFile("images/rgb8.png")));
}

TEST(Internet, BitmapLoadsOnlyFromDecodableImages) {
  TestServer server;
  TBitmap bitmap;
  EXPECT_TRUE(LoadBitmapFromUrl(&bitmap, server.Url("/files/images/rgb8.png")));
  EXPECT_FALSE(bitmap.IsEmpty());
  // A successful download that is not an image.
  EXPECT_FALSE(LoadBitmapFromUrl(&bitmap, server.Url("/files/http/style.json")));
  EXPECT_FALSE(LoadBitmapFromUrl(nullptr, server.Url("/files/images/rgb8.png")));
  EXPECT_FALSE(LoadBitmapFromUrl(&bitmap, ""));

  // The variable is called png but holds JPEG bytes. The loader is given no file name, so it can
  // go only by the content.
  TMemoryStream png = StreamOf(FileBytes(test::DataFile("images/baseline.jpg")));
  png.setPosition(0);
  EXPECT_TRUE(LoadBitmapFromStream(&bitmap, &png));
  TMemoryStream junk = StreamOf("not an image");
  junk.setPosition(0);
  EXPECT_FALSE(LoadBitmapFromStream(&bitmap, &junk));
  EXPECT_FALSE(LoadBitmapFromStream(nullptr, &junk));
  EXPECT_FALSE(LoadBitmapFromStream(&bitmap, nullptr));
}

TEST(Internet, WinInetHelpersUseTheSessionAndRealHeaderLines) {
  TestServer server;
  // A session left open by an earlier test would hide whether the download below opens one, so the
  // test starts from a closed state.
  CloseInternet();
  EXPECT_EQ(hSession.load(), nullptr);

  // The stream holds exactly the body afterwards, from position 0.
  TMemoryStream s = StreamOf(std::string(40000, 'x'));
  ASSERT_TRUE(WinInetDownloadToStream(server.Url("/files/http/style.json"), &s, 0,
                                      "X-First: 1\r\nX-Second: second value\r\n"));
  EXPECT_EQ(InternetStreamText(s), FileBytes(test::DataFile("http/style.json")));
  EXPECT_EQ(s.Position(), 0);
  // The first request opens the session and leaves it open for later calls, until CloseInternet
  // sets the pointer back to null.
  ASSERT_NE(hSession.load(), nullptr);
  EXPECT_EQ(hSession.load()->Agent, "TLWOrvane/5.5");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].HeaderValue("X-First"), "1");
  EXPECT_EQ(seen[0].HeaderValue("X-Second"), "second value");
  EXPECT_EQ(seen[0].HeaderValue("User-Agent"), "TLWOrvane/5.5");

  // The headers of one call do not stay for the next.
  server.ClearRequests();
  std::string response;
  EXPECT_TRUE(DownloadURL(server.Url("/files/http/style.json"), response));
  EXPECT_EQ(response, FileBytes(test::DataFile("http/style.json")));
  EXPECT_FALSE(server.Requests().at(0).HasHeader("X-First"));

  EXPECT_FALSE(WinInetDownloadToStream(server.Url("/status/200"), nullptr, 0, ""));
  EXPECT_TRUE(DetectionConnexion());
  CloseInternet();
  EXPECT_EQ(hSession.load(), nullptr);

  // The session's read time-out applies.
  const int32_t old = _WINDOWS_INTERNET_TIMEOUT.exchange(300);
  TMemoryStream slow;
  EXPECT_FALSE(WinInetDownloadToStream(server.Url("/slow/30000"), &slow, 0, ""));
  _WINDOWS_INTERNET_TIMEOUT.store(old);
  // The session opened under the short time-out must not serve later tests, so it goes once the
  // old setting is back.
  CloseInternet();
}

// A listening socket on the loopback address, its port in Port; -1 when none could be made.
int LoopbackListener(int& Port) {
  // Close-on-exec keeps the descriptor from being passed on to programs this process starts. On
  // success the caller owns the socket and has to close it.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  // Zeroing the structure leaves the port at 0, which makes bind choose a free one; getsockname
  // then fills in the port actually given, in network byte order.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    return -1;
  }
  Port = ntohs(addr.sin_port);
  return listener;
}

// Every download helper is a service request with the limits of its kind (map data, or a
// picture for an image): a faulty answer ends with nothing delivered, no file left, and the
// transport's reason as LastServiceError.
TEST(Internet, DownloadHelpersEndAFaultyAnswerByTheirKindsLimitsWithTheReason) {
  TestServer faults;
  test::TempDir dir;
  // Got reduces the differing results of the helpers to one answer. It is true if the call reports
  // success, and for the streams and the string also if bytes were left behind despite a reported
  // failure. The data URI helpers count as empty-handed when only their prefix comes back.
  struct THelper {
    const char* Name;
    TServiceKind Kind;
    std::function<bool(const std::string& Url)> Got;  // whether anything was delivered
  };
  const THelper helpers[] = {
      {"DownloadToStream", skMapData,
       [](const std::string& Url) {
         TMemoryStream s;
         return DownloadToStream(Url, &s) || s.Size() != 0;
       }},
      {"UrlToStream", skMapData,
       [](const std::string& Url) {
         TMemoryStream s;
         return UrlToStream(Url, &s) || s.Size() != 0;
       }},
      {"WinInetDownloadToStream", skMapData,
       [](const std::string& Url) {
         TMemoryStream s;
         return WinInetDownloadToStream(Url, &s) || s.Size() != 0;
       }},
      {"DownloadURL", skMapData,
       [](const std::string& Url) {
         std::string response;
         return DownloadURL(Url, response) || !response.empty();
       }},
      {"DownloadFile", skMapData, [&](const std::string& Url) { return DownloadFile(Url, dir.file("file.bin")); }},
      {"UrlStreamToDataUri", skMapData,
       [](const std::string& Url) { return UrlStreamToDataUri(Url) != "data:Application/json;base64,"; }},
      {"LoadBitmapFromUrl", skPicture,
       [](const std::string& Url) {
         TBitmap bitmap;
         return LoadBitmapFromUrl(&bitmap, Url);
       }},
      {"UrlImageToDataUri", skPicture,
       [](const std::string& Url) { return UrlImageToDataUri(Url + ".png") != "data:image/png;base64,"; }},
  };
  {
    // The block ends the life of these limits before the kind deadlines are set below, so the two
    // sets are not in force together.
    test::TTightServiceLimits tight;
    for (const THelper& h : helpers)
      for (const test::TServiceFault& f : test::kServiceFaults) {
        SCOPED_TRACE(std::string(h.Name) + " " + f.Path);
        // The old text is replaced first, so a helper that fails without recording its reason
        // leaves "stale" and is caught.
        SetLastServiceError("stale");
        EXPECT_FALSE(h.Got(faults.Url(std::string(f.Path) + "/data")));
        EXPECT_NE(LastServiceError().find(f.Reason), std::string::npos) << LastServiceError();
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the host that failed.
        EXPECT_EQ(LastServiceError().rfind("no answer from 127.0.0.1:", 0), 0u) << LastServiceError();
      }
  }
  // Here the answer drips, and the reason must be the one for the deadline of the helper's own
  // kind. A picture helper that ran under the map data limits would fail this check.
  test::TKindDeadlines deadlines;
  for (const THelper& h : helpers) {
    SCOPED_TRACE(h.Name);
    EXPECT_FALSE(h.Got(faults.Url("/drip/data")));
    EXPECT_NE(LastServiceError().find(test::TKindDeadlines::Reason(h.Kind)), std::string::npos) << LastServiceError();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no part of a file is left";
  CloseInternet();
}

// A POST over TLS that never gets its handshake answered ends at the deadline of a tile
// source's setup (it is asked on the caller's thread), with the reason as LastServiceError.
TEST(Internet, HttpsPostEndsASilentServerByTheLimitsOfATileSourcesSetup) {
  int port = 0;
  const int listener = LoopbackListener(port);  // connections are taken by the system, never answered
  ASSERT_GE(listener, 0);
  test::TKindDeadlines deadlines;
  // Https_Post returns nothing, so the emptied response and LastServiceError are the only signs of
  // failure; both start with other text to show that they were really set.
  std::string response = "x";
  SetLastServiceError("stale");
  Https_Post("https://127.0.0.1:" + std::to_string(port) + "/v1/createSession", "", "{}", response);
  // The listener has to stay open until the call returns: with it gone the connection would be
  // refused, and the wait in the handshake would not be tested.
  close(listener);
  EXPECT_EQ(response, "");
  EXPECT_NE(LastServiceError().find(test::TKindDeadlines::Reason(skTileSetup)), std::string::npos) << LastServiceError();
}

TEST(Internet, HttpsPostSpeaksTlsToThePortOfTheAddress) {
  std::string response = "x";
  // An address of nothing but blanks ends with the response emptied.
  Https_Post("   ", "", "{}", response);
  EXPECT_EQ(response, "");

  // A bare listener that reads the first byte of the connection and hangs up.
  int port = 0;
  const int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);

  response = "x";
  // Https_Post blocks until the other side acts, and this thread plays that side, so the call runs
  // in its own thread. It writes to response by reference, so response must not be read until the
  // future is ready. The future is destroyed before the variables it refers to, and its destructor
  // waits for the call even when an ASSERT returns early.
  auto post = std::async(std::launch::async, [&] {
    Https_Post("  https://127.0.0.1:" + std::to_string(port) + "/v1/createSession  ", "Content-Type: application/json",
               "{}", response);
  });
  // Waiting with a bound before accept and again before read turns a client that never connects or
  // stays silent into a failure after 10 s instead of a hang.
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  const int connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  unsigned char first = 0;
  pollfd c{connection, POLLIN, 0};
  ASSERT_EQ(poll(&c, 1, 10000), 1);
  ASSERT_EQ(read(connection, &first, 1), 1);
  EXPECT_EQ(first, 0x16);  // a TLS handshake record
  // Hanging up in the middle of the handshake is what lets the client's call end, with the
  // response emptied.
  close(connection);
  close(listener);
  ASSERT_EQ(post.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(response, "");
}

// ---- Data URIs -------------------------------------------------------------------------------------

TEST(Internet, DataUrisOfFilesAndDownloads) {
  TestServer server;
  const std::string pngBytes = FileBytes(test::DataFile("http/MARKER.PNG"));
  // An upper-case extension still gives image/png, and the bytes go into the URI unchanged,
  // without being encoded as an image again.
  EXPECT_EQ(UrlImageToDataUri(test::DataFile("http/MARKER.PNG")),
            "data:image/png;base64," + Encode64String(pngBytes));
  const std::string jpgBytes = FileBytes(test::DataFile("images/baseline.jpg"));
  EXPECT_EQ(UrlImageToDataUri(test::DataFile("images/baseline.jpg")),
            "data:image/jpeg;base64," + Encode64String(jpgBytes));
  EXPECT_EQ(UrlImageToDataUri(server.Url("/files/http/MARKER.PNG")),
            "data:image/png;base64," + Encode64String(pngBytes));

  const std::string json = FileBytes(test::DataFile("http/style.json"));
  const std::string expected = "data:Application/json;base64," + Encode64String(json);
  EXPECT_EQ(UrlStreamToDataUri(test::DataFile("http/style.json")), expected);
  EXPECT_EQ(UrlStreamToDataUri(server.Url("/files/http/style.json")), expected);
}

// ---- Temporary files -----------------------------------------------------------------------------

// Sets an environment variable for the life of the object.
class TEnvVar {
public:
  TEnvVar(const char* name, const std::string& value) : FName(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. FHad
    // tells a variable that was empty from one that was not set, so the destructor can restore
    // either state.
    if (const char* old = std::getenv(name)) FOld = old, FHad = true;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvVar() {
    if (FHad)
      setenv(FName, FOld.c_str(), 1);
    else
      unsetenv(FName);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* FName;
  std::string FOld;
  bool FHad = false;
};

TEST(Internet, TempFileNamesAreNewUniqueFiles) {
  test::TempDir dir;
  TEnvVar tmp("TMPDIR", dir.path().string());
  const std::string a = LWMapTempFileName();
  const std::string b = LWMapTempFileName();
  EXPECT_NE(a, b);
  for (const auto& name : {a, b}) {
    const std::filesystem::path p(name);
    EXPECT_EQ(p.parent_path(), dir.path());
    EXPECT_EQ(p.filename().string().rfind("lwmap", 0), 0u);
    // The file already exists when its name is returned, which reserves the name and keeps the
    // second call from choosing it again.
    EXPECT_TRUE(std::filesystem::is_regular_file(p));
    EXPECT_EQ(std::filesystem::file_size(p), 0u);
  }

  // Objects for the same variable may be nested: they are destroyed in reverse order, so this one
  // restores the directory set by tmp, and tmp then restores the original value.
  TEnvVar missing("TMPDIR", dir.file("missing"));
  try {
    LWMapTempFileName();
    // Without this line a call that returned normally would skip the handler and the test would
    // pass.
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "GetTempFileName API failed. No such file or directory");
  }
}

// ---- Opening a URL ---------------------------------------------------------------------------------

// Records what OpenUrl would start, for the life of the object.
class TSpawnRecorder {
public:
  // The function holds a pointer to this object, so the recorder must stay where it was built.
  // Returning true reports a successful start although no program runs.
  TSpawnRecorder() {
    setOpenUrlSpawner([this](const std::vector<std::string>& argv) {
      FCalls.push_back(argv);
      return true;
    });
  }
  // Removing the function before the object dies avoids calls through a dead pointer and brings
  // back the real start, which the next test needs.
  ~TSpawnRecorder() { setOpenUrlSpawner(nullptr); }
  std::vector<std::vector<std::string>> FCalls;
};

TEST(OpenUrl, OnlyHttpAndHttpsReachTheBrowser) {
  TSpawnRecorder spawn;
  // The scheme may be in upper case, and shell characters do not lead to a refusal: the address is
  // handed on unchanged as a single element of the argument list.
  const std::string accepted[] = {"https://www.example.org/map?x=1&y=2", "HTTP://example.org",
                                  "https://x.org/$(touch owned);rm -rf ~"};
  for (const auto& url : accepted) {
    spawn.FCalls.clear();
    OpenUrl(url);
    ASSERT_EQ(spawn.FCalls.size(), 1u) << url;
    EXPECT_EQ(spawn.FCalls[0], (std::vector<std::string>{"xdg-open", url}));
  }
  // Besides other schemes, the rows cover an https address without a host, a line break inside, a
  // leading blank, a missing scheme, and text that a program could take for a path or an option.
  const std::string refused[] = {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.org/f", "",
                                 "https://",           "/usr/bin/xterm",      "--help",
                                 "http://x.org/\nsecond line", "www.example.org", " https://x.org"};
  spawn.FCalls.clear();
  for (const auto& url : refused) OpenUrl(url);
  EXPECT_TRUE(spawn.FCalls.empty());
}

TEST(OpenUrl, TheProgramGetsTheAddressAsOneArgumentWithoutAShell) {
  // A stand-in "xdg-open" first on the PATH writes the arguments it received.
  test::TempDir dir;
  const std::string out = dir.file("args.txt");
  {
    std::ofstream script(dir.file("xdg-open"));
    // Each argument is written in brackets on its own line, so an address split in two would show
    // as two lines. The text goes to a .tmp file that is then renamed, so the file the test waits
    // for appears only when complete. The enclosing block closes the script before it is run.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" << out << ".tmp\"\nmv \"" << out
           << ".tmp\" \"" << out << "\"\n";
  }
  ASSERT_EQ(chmod(dir.file("xdg-open").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  // The new directory comes first so that its xdg-open is found, and the old PATH stays behind it
  // because the script needs mv.
  TEnvVar newPath("PATH", dir.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

  // If a shell ever read this address, the ";" or the "$(...)" would run touch and create one of
  // the two files checked for at the end.
  const std::string url = "https://x.org/a b;touch " + dir.file("owned") + "&$(touch " + dir.file("owned2") + ")";
  OpenUrl(url);
  // The started program may still be running when OpenUrl returns, so its output is awaited for up
  // to 500 * 10 ms, about 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FileBytes(out), "[" + url + "]\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("owned")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("owned2")));
}

}  // namespace
}  // namespace orvane
