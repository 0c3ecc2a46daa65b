// Tiles fetched from a loopback server and decoded into the memory cache through a tile server's
// four download pools, beside a bare fetch-and-decode loop on four threads (one plain libcurl
// easy handle each, the same decoder, no pools, no dispatcher, no tile server, not our HTTP
// client) over the same tiles in the same run.
//
// Counters: pools_tiles_per_s and bare_tiles_per_s, their ratio, the process CPU time each side
// spends per tile (pools_cpu_us_per_tile, bare_cpu_us_per_tile: every thread of the program, as
// the pools work on helper threads; the loopback server's share is in both alike) and their
// ratio, and the memory held per cached 256-pixel tile (heap growth of the filled cache divided by the tiles, and the bitmap's own
// pixel memory). The argument is the pools' interval in ms: 0 measures the machinery alone and
// is the row to compare with the bare loop; 16 is the pacing a tile server runs with (at most one
// request per pool and interval, so about 4 x 62 tiles per second whatever the machine), where
// the ratio only shows that bound.
//
// The loopback server here is a small keep-alive responder on plain sockets: the benchmark
// programs link only the library, and its cost stays out of both measurements alike.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "core/ulwMapUtil_world.h"
#include "tiles/ulwDownLoadTiles.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int32_t kTiles = 512;
constexpr int32_t kColumns = 32;  // tile i is column i % 32, row i / 32: every pool gets a quarter
constexpr int32_t kThreads = 4;

std::string ReadFixture(const char* name) {
  const auto dir = std::filesystem::path(ORVANE_TEST_DATA) / "tiles";
  std::ifstream in(dir / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Serves /t/<n>.png and /t/<n>.jpg (any n) from the fixture tiles over kept connections.
class TLoopbackTiles {
public:
  TLoopbackTiles() : FPng(ReadFixture("tile.png")), FJpeg(ReadFixture("tile.jpg")) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListener, 64);
    socklen_t len = sizeof addr;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FAccept = std::thread([this] { AcceptLoop(); });
  }

  ~TLoopbackTiles() {
    ::shutdown(FListener, SHUT_RDWR);
    ::close(FListener);
    FAccept.join();
    {
      std::lock_guard<std::mutex> lock(FMutex);
      for (int fd : FClients) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : FWorkers) t.join();
  }

  std::string Url(int32_t index) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + "/t/" + std::to_string(index) +
           (index % 2 == 0 ? ".png" : ".jpg");
  }

private:
  void AcceptLoop() {
    for (;;) {
      const int fd = ::accept(FListener, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(FMutex);
      FClients.push_back(fd);
      FWorkers.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    std::string in;
    char buf[4096];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
          ::close(fd);
          return;
        }
        in.append(buf, static_cast<size_t>(n));
      }
      const std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      const size_t line = head.find("\r\n");
      const bool jpeg = head.substr(0, line).find(".jpg") != std::string::npos;
      const std::string& body = jpeg ? FJpeg : FPng;
      std::string out = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(jpeg ? "image/jpeg" : "image/png") +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      for (size_t sent = 0; sent < out.size();) {
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          ::close(fd);
          return;
        }
        sent += static_cast<size_t>(n);
      }
    }
  }

  std::string FPng;
  std::string FJpeg;
  int FListener = -1;
  int FPort = 0;
  std::thread FAccept;
  std::mutex FMutex;
  std::vector<int> FClients;
  std::vector<std::thread> FWorkers;
};

// CPU time of every thread of the process so far, in seconds.
double ProcessCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and process CPU seconds of one side of a pair.
struct TSpent {
  double Wall = 0;
  double Cpu = 0;
  TSpent& operator+=(const TSpent& Other) {
    Wall += Other.Wall;
    Cpu += Other.Cpu;
    return *this;
  }
};

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Appends what libcurl receives to a byte vector.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<uint8_t>*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// One libcurl easy handle per thread, kept across runs (as the pools keep their clients), so
// both sides reuse their connections.
struct TCurlHandles {
  TCurlHandles() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto& h : Handles) h = curl_easy_init();
  }
  ~TCurlHandles() {
    for (auto* h : Handles) curl_easy_cleanup(h);
    curl_global_cleanup();
  }
  TCurlHandles(const TCurlHandles&) = delete;
  TCurlHandles& operator=(const TCurlHandles&) = delete;
  CURL* Handles[kThreads] = {};
};

// The baseline: four threads, each with a plain libcurl easy handle, fetch their share of the
// tiles and decode them with the same decoder, keeping the bitmaps. No pools, no dispatcher, no
// tile server, not our HTTP client. Returns the wall and CPU seconds taken.
TSpent BareLoop(const TLoopbackTiles& server, TCurlHandles& curl) {
  std::atomic<int32_t> decoded{0};
  const double cpuStart = ProcessCpuSeconds();
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  std::vector<std::vector<std::unique_ptr<TBitmap>>> kept(kThreads);
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CURL* handle = curl.Handles[t];
      std::vector<uint8_t> body;
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      for (int32_t i = t; i < kTiles; i += kThreads) {
        body.clear();
        const std::string url = server.Url(i);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(handle) != CURLE_OK) continue;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) continue;
        auto bitmap = std::make_unique<TBitmap>();
        if (bitmap->LoadFromBytes(body.data(), body.size())) {
          kept[t].push_back(std::move(bitmap));
          ++decoded;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  const TSpent spent{std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpuStart};
  if (decoded.load() != kTiles) throw std::runtime_error("the bare loop lost tiles");
  return spent;
}

// The same tiles through the tile server's pools into its memory cache. Returns the wall and CPU
// seconds taken, and the heap held per cached tile.
TSpent ThroughPools(TOrvaneServer& tiles, double& bytesPerTile) {
  int32_t loaded = 0;
  tiles.OnLoadTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t t) {
    if (t > 0) ++loaded;
  };
  tiles.ClearCache();
  const size_t heapBefore = HeapInUse();
  // The requests of each pool, in the order a paint would ask for them.
  std::vector<std::vector<int32_t>> perPool(4);
  for (int32_t i = 0; i < kTiles; ++i) {
    const int32_t x = i % kColumns, y = i / kColumns;
    perPool[(x % 2 != 0) ? (y % 2 != 0 ? 0 : 1) : (y % 2 != 0 ? 2 : 3)].push_back(i);
  }
  std::vector<size_t> next(4, 0);
  TTileServerInfo& info = *tiles.TileServerInfo();
  const auto feed = [&] {
    for (int32_t p = 0; p < 4; ++p) {
      TThreadTilePool* pool = tiles.ThreadTilePool(p);
      while (next[p] < perPool[p].size() && pool->Count() < pool->MaxTilesPending()) {
        const int32_t i = perPool[p][next[p]++];
        const int32_t x = i % kColumns, y = i / kColumns;
        TTileInfo* t = pool->TileInfoFactory()->GetTileInfo();
        t->setZXY(tiles.TileKey(x, y, 10, true));
        t->setX(x);
        t->setY(y);
        t->setZ(10);
        t->setUrl("");
        t->setLocalFilename("");
        t->setTileServer(tiles.TileServer());
        t->setMaxDayInCache(tiles.MaxDayInCache());
        t->setGetTileFilename(info.GetTileFilename());
        t->setGetTileStream(nullptr);
        t->setOnLoadLocalStream(nullptr);
        t->setOnlyLocal(false);
        t->setServerName(info.Name());
        t->setStyle(info.Style());
        t->setData(&tiles);
        t->setCacheEpoch(tiles.CacheEpoch());  // results of an older epoch are dropped
        pool->get(t);  // taken by the pool, also when refused
      }
    }
  };
  const double cpuStart = ProcessCpuSeconds();
  const auto start = Clock::now();
  const bool done = Dispatcher().pumpUntil(
      [&] {
        feed();
        return loaded == kTiles;
      },
      120000);
  const TSpent spent{std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpuStart};
  if (!done) throw std::runtime_error("the pools did not deliver every tile");
  bytesPerTile = static_cast<double>(HeapInUse() - heapBefore) / kTiles;
  return spent;
}

void BM_TilesThroughPools(benchmark::State& state) {
  Dispatcher().setMainThread();
  TLoopbackTiles server;
  TOrvaneServer tiles(nullptr, nullptr, 16, 0);
  tiles.SetCacheSize(2 * kTiles);
  tiles.setUseWinINET(false);
  TTileServerInfo& info = *tiles.TileServerInfo();
  info.setName("Bench");
  info.setStreamType(stPng);
  info.setGetTileFilename([&server](std::string& url, int32_t x, int32_t y, int32_t) {
    url = server.Url(y * kColumns + x);
  });
  for (int32_t p = 0; p < 4; ++p) tiles.ThreadTilePool(p)->setInterval(static_cast<uint32_t>(state.range(0)));

  TCurlHandles curl;
  TSpent pools, bare;
  double bytesPerTile = 0;
  for (auto _ : state) {
    bare += BareLoop(server, curl);
    pools += ThroughPools(tiles, bytesPerTile);
  }
  const double n = static_cast<double>(state.iterations()) * kTiles;
  state.counters["pools_tiles_per_s"] = n / pools.Wall;
  state.counters["bare_tiles_per_s"] = n / bare.Wall;
  state.counters["ratio"] = bare.Wall / pools.Wall;
  state.counters["pools_cpu_us_per_tile"] = pools.Cpu * 1e6 / n;
  state.counters["bare_cpu_us_per_tile"] = bare.Cpu * 1e6 / n;
  state.counters["cpu_ratio"] = bare.Cpu / pools.Cpu;
  state.counters["heap_per_cached_tile"] = bytesPerTile;
  TThreadStringList& cache = *tiles.CacheTile();
  if (auto* bitmap = dynamic_cast<TBitmap*>(cache.Objects(0)))
    state.counters["bitmap_memory"] = static_cast<double>(bitmap->MemorySize());
}
BENCHMARK(BM_TilesThroughPools)
    ->Arg(0)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);

// ----- Offline area download ---------------------------------------------------------------------
// Tiles stored per second by an offline download job (one tile at a time, each report waited for
// on the main thread, then the job's 10 ms pause per tile) from the loopback server, beside a bare
// loop on one thread with one libcurl easy handle writing the same tiles to files in the same run.
// The job's own pacing caps it at 100 tiles per second; the ratio is the bare loop's time over the
// job's. The job downloads on a thread of its own: each side's process CPU time per tile is
// reported beside the wall time.

// A box of 16 x 8 tiles at zoom 14.
constexpr int32_t kAreaZoom = 14;
constexpr int32_t kAreaX = 8290, kAreaY = 5630, kAreaColumns = 16, kAreaRows = 8;

TSpent BareDownload(const TLoopbackTiles& server, CURL* handle, const std::filesystem::path& folder) {
  std::vector<uint8_t> body;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  const double cpuStart = ProcessCpuSeconds();
  const auto start = Clock::now();
  for (int32_t x = kAreaX; x < kAreaX + kAreaColumns; ++x)
    for (int32_t y = kAreaY; y < kAreaY + kAreaRows; ++y) {
      body.clear();
      const std::string url = server.Url(2 * ((y - kAreaY) * kAreaColumns + (x - kAreaX)));
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      long status = 0;
      if (curl_easy_perform(handle) != CURLE_OK) throw std::runtime_error("bare download failed");
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) throw std::runtime_error("bare download failed");
      const auto dir = folder / std::to_string(kAreaZoom) / std::to_string(x);
      std::filesystem::create_directories(dir);
      std::ofstream(dir / std::to_string(y), std::ios::binary)
          .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
  return {std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpuStart};
}

void BM_OfflineDownload(benchmark::State& state) {
  Dispatcher().setMainThread();
  TLoopbackTiles server;
  const auto root = std::filesystem::temp_directory_path() / ("orvane-bench-download-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  TLWDownLoadTiles job(16);
  job.setDirectoryTiles((root / "job").string());
  TTileServerInfo& info = *job.TileServerInfo();
  info.setName("Bench");
  info.setStreamType(stPng);
  info.setGetTileFilename([&server](std::string& url, int32_t x, int32_t y, int32_t) {
    url = server.Url(2 * ((y - kAreaY) * kAreaColumns + (x - kAreaX)));
  });
  double north, west, south, east;
  TileXY2LatLon(kAreaX, kAreaY, kAreaZoom, north, west);
  TileXY2LatLon(kAreaX + kAreaColumns, kAreaY + kAreaRows, kAreaZoom, south, east);
  const double inset = 1e-7;
  int ends = 0;
  job.OnEndDownLoad = [&](TObject*) { ++ends; };
  TCurlHandles curl;
  TSpent jobSpent, bare;
  const int64_t tiles = int64_t{kAreaColumns} * kAreaRows;
  for (auto _ : state) {
    bare += BareDownload(server, curl.Handles[0], root / "bare");
    const int before = ends;
    const double cpuStart = ProcessCpuSeconds();
    const auto start = Clock::now();
    job.DownLoadTiles(kAreaZoom, kAreaZoom, north - inset, east - inset, south + inset, west + inset);
    if (!Dispatcher().pumpUntil([&] { return ends > before; }, 120000)) throw std::runtime_error("job did not end");
    jobSpent += {std::chrono::duration<double>(Clock::now() - start).count(), ProcessCpuSeconds() - cpuStart};
    if (job.CountDownLoadTiles() != tiles) throw std::runtime_error("the job lost tiles");
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(tiles);
  state.counters["job_tiles_per_s"] = n / jobSpent.Wall;
  state.counters["bare_tiles_per_s"] = n / bare.Wall;
  state.counters["ratio"] = bare.Wall / jobSpent.Wall;
  state.counters["job_cpu_us_per_tile"] = jobSpent.Cpu * 1e6 / n;
  state.counters["bare_cpu_us_per_tile"] = bare.Cpu * 1e6 / n;
  state.counters["pause_ms_per_tile"] = TLWDownLoadTiles::TilePauseMs;
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OfflineDownload)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

}  // namespace
