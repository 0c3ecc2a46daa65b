// A real MapServer on the loopback address: each request runs the mapserv CGI program.
#include "support/lwMapServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/lwTestSupport.h"

namespace orvane::test {

namespace {

// Run() sends this name as map= and ServiceUrl() shows it to clients, so it has to be a name the
// MapServer configuration knows.
constexpr const char* kMapName = "PLACES";
// Bounds the exchange with one mapserv process; when it is used up, Run() kills the process.
constexpr int kRunTimeoutMs = 30000;

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Splits the CGI output into its headers and body.
void ParseCgi(const std::string& out, TMapServerAnswer& answer) {
  // The headers end at the first blank line, written with either CRLF or LF; the earlier one wins,
  // so a blank line in the body is not taken for it. "Content-Type: text/plain", two line feeds
  // and "abc" give end 24, skip 2 and a body from 26.
  size_t end = out.find("\r\n\r\n"), skip = 4;
  const size_t lf = out.find("\n\n");
  if (lf != std::string::npos && (end == std::string::npos || lf < end)) end = lf, skip = 2;
  // Without a blank line there are no headers to read, so the whole output is kept as the body of
  // a 502.
  if (end == std::string::npos) {
    answer.Status = 502;
    answer.Body = out;
    return;
  }
  answer.Status = 200;
  size_t start = 0;
  const std::string head = out.substr(0, end);
  // The last line has no line feed; stop then becomes the size and start passes it, which ends the
  // loop. Trim removes the carriage return that splitting at line feeds leaves.
  while (start <= head.size()) {
    size_t stop = head.find('\n', start);
    if (stop == std::string::npos) stop = head.size();
    const std::string line = Trim(head.substr(start, stop - start));
    if (StartsWithNoCase(line, "Content-Type:")) answer.ContentType = Trim(line.substr(13));
    // atoi skips the blank and stops after the digits: "Status: 404 Not Found" gives 404.
    if (StartsWithNoCase(line, "Status:")) answer.Status = std::atoi(line.c_str() + 7);
    start = stop + 1;
  }
  answer.Body = out.substr(end + skip);
}

// An unset variable gives "", because a null pointer must not be made into a std::string.
const char* Inherited(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Starts the program with pipes on its three standard streams, feeds the body and collects both
// outputs in one poll loop, then parses the result. Each return before ParseCgi leaves Status at
// 0, by which callers know that there is no answer.
TMapServerAnswer TMapServer::Run(const std::string& Query, const std::string& Method, const std::string& Body,
                                 const std::string& Host) {
  TMapServerAnswer answer;
  const std::filesystem::path folder = DataFile("mapserver");
  const size_t colon = Host.rfind(':');
  std::vector<std::string> env = {
      "MAPSERVER_CONFIG_FILE=" + (folder / "mapserver.conf").string(),
      "REQUEST_METHOD=" + Method,
      "QUERY_STRING=map=" + std::string(kMapName) + (Query.empty() ? "" : "&" + Query),
      "SERVER_NAME=" + Host.substr(0, colon),
      "SERVER_PORT=" + (colon == std::string::npos ? std::string("80") : Host.substr(colon + 1)),
      "HTTP_HOST=" + Host,
      "SCRIPT_NAME=/mapserv",
      "SERVER_PROTOCOL=HTTP/1.1",
      std::string("PATH=") + Inherited("PATH"),
      "LANG=C.UTF-8",
  };
  // The child gets only the environment built here, so the data folders of PROJ and GDAL have to
  // be handed on, where they are set.
  for (const char* name : {"PROJ_DATA", "PROJ_LIB", "GDAL_DATA"})
    if (std::getenv(name)) env.push_back(std::string(name) + "=" + std::getenv(name));
  if (Method == "POST") {
    env.push_back("CONTENT_LENGTH=" + std::to_string(Body.size()));
    env.push_back("CONTENT_TYPE=application/xml");
  }
  // These pointers lead into the strings of env, so env must not change from here until the
  // program is started.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends when the child executes, while the copies made by dup2
  // stay open. Otherwise the child would hold the writing end of its own input and never see its
  // end.
  if (pipe2(in, O_CLOEXEC) != 0) return answer;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return answer;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return answer;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The folder changes in the child alone; the test process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char program[] = "mapserv";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up the child's ends: while it held a writing end, reading the output
  // would never reach its end.
  close(in[0]), close(out[1]), close(err[1]);
  if (spawned != 0) {
    close(in[1]), close(out[0]), close(err[0]);
    answer.Errors = "mapserv could not be started";
    return answer;
  }

  std::string output;
  size_t written = 0;
  int inFd = in[1];
  // With no body the input ends at once. Otherwise writing must not block, as the child may itself
  // be waiting for its output to be read.
  if (Body.empty()) close(inFd), inFd = -1;
  else fcntl(inFd, F_SETFL, O_NONBLOCK);
  bool outOpen = true, errOpen = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  char buffer[65536];
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < until) {
    // poll ignores negative descriptors and reports no events for them, so closed streams drop out
    // of the set.
    pollfd p[3] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
    // Waking at least every 100 ms lets the loop check the deadline while the program is silent.
    if (poll(p, 3, 100) <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, a hang-up included; the read then returns 0 and marks the
      // stream as finished.
      if (!p[k].revents) continue;
      const ssize_t n = read(p[k].fd, buffer, sizeof buffer);
      if (n > 0) (k == 0 ? output : answer.Errors).append(buffer, static_cast<size_t>(n));
      else (k == 0 ? outOpen : errOpen) = false;
    }
    if (inFd >= 0 && p[2].revents) {
      const ssize_t n = write(inFd, Body.data() + written, Body.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing the pipe tells the program that the body is complete.
      if (n <= 0 || written == Body.size()) close(inFd), inFd = -1;
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]), close(err[0]);
  // Has to come before waitpid, which would otherwise wait for a program that is still running.
  // waitpid is needed in both cases, to leave no zombie process.
  if (outOpen || errOpen) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (outOpen || errOpen) {
    answer.Errors += "mapserv did not finish in time";
    return answer;
  }
  ParseCgi(output, answer);
  return answer;
}

const std::string& TMapServer::Unavailable() {
  // The static is initialised by the first call only, so later calls cost no further run. Finding
  // the program is not enough: a real capabilities request also shows whether it can load the map.
  static const std::string reason = [] {
    if (!HaveTool("mapserv")) return std::string("the mapserv program is not installed (Debian package cgi-mapserver)");
    const TMapServerAnswer a = Run("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities");
    if (a.Status != 200 || a.Body.find("<Name>places</Name>") == std::string::npos)
      return "mapserv did not serve the test map (status " + std::to_string(a.Status) + "): " + a.Errors +
             a.Body.substr(0, 400);
    return std::string();
  }();
  return reason;
}

TMapServer::TMapServer() : FServer(std::make_unique<TestServer>()) {
  const std::string host = "127.0.0.1:" + std::to_string(FServer->Port());
  // The host is captured by value because the handler outlives this constructor; with it mapserv
  // names this server's own port in its answers.
  FServer->On("/mapserv", [host](const TRecordedRequest& request, TTestResponse& response) {
    // The map is always ours: a map= of the request is dropped.
    std::string query;
    size_t start = 0;
    // Rebuilds the query without map= and empty items: "map=x&SERVICE=WMS&&A=1" becomes
    // "SERVICE=WMS&A=1". Run() puts its own map= in front.
    while (start <= request.Query.size()) {
      size_t stop = request.Query.find('&', start);
      if (stop == std::string::npos) stop = request.Query.size();
      const std::string item = request.Query.substr(start, stop - start);
      if (!item.empty() && !StartsWithNoCase(item, "map="))
        query += (query.empty() ? "" : "&") + item;
      start = stop + 1;
    }
    const TMapServerAnswer a = Run(query, request.Method, request.Body, host);
    // Status 0 means that no answer came, so the client gets a 500 with the error text as its
    // body.
    response.Status = a.Status == 0 ? 500 : a.Status;
    response.ContentType = a.ContentType.empty() ? "text/plain" : a.ContentType;
    response.Body = a.Status == 0 ? a.Errors : a.Body;
  });
}

TMapServer::~TMapServer() = default;

TPatientRequests::TPatientRequests()
    : FRead(_IDHTTP_READTIMEOUT, 120000),
      FTileDeadline(_TILE_REQUEST_DEADLINE, 300000),
      FLimits([](TServiceKind Kind) {
        // Only the deadline is raised, to 300 s; the other limits of each service kind keep their
        // defaults.
        TServiceLimits limits = DefaultServiceLimits(Kind);
        limits.DeadlineMs = 300000;
        return limits;
      }) {}

std::string TMapServer::ServiceUrl() const { return FServer->Url("/mapserv?map=" + std::string(kMapName)); }

std::string TMapServer::Url(const std::string& Query) const { return ServiceUrl() + "&" + Query; }

}  // namespace orvane::test
