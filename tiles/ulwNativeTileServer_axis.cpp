// The axis order of coordinate systems, asked of PROJ's database. PROJ is loaded at the first
// question (it brings libcurl and libcrypto along), so a program that never asks a WMS service for
// a projected system does not load it.
#include "tiles/ulwNativeTileServer_axis.h"

#include <proj.h>

#include "platform/lwRuntimeLibrary.h"

#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orvane {

namespace {

bool contains(std::string_view Text, std::string_view Word) {
  if (Word.size() > Text.size()) return false;
  for (size_t i = 0; i + Word.size() <= Text.size(); ++i) {
    size_t k = 0;
    while (k < Word.size() &&
           std::tolower(static_cast<unsigned char>(Text[i + k])) == static_cast<unsigned char>(Word[k]))
      ++k;
    if (k == Word.size()) return true;
  }
  return false;
}

// The functions of PROJ the lookup calls, bound once; nullptr when PROJ cannot be loaded.
struct TProjApi {
  decltype(&proj_context_create) context_create;
  decltype(&proj_context_destroy) context_destroy;
  decltype(&proj_log_level) log_level;
  decltype(&proj_context_set_enable_network) set_enable_network;
  decltype(&proj_create_from_database) create_from_database;
  decltype(&proj_get_type) get_type;
  decltype(&proj_crs_get_sub_crs) crs_get_sub_crs;
  decltype(&proj_get_source_crs) get_source_crs;
  decltype(&proj_crs_get_coordinate_system) crs_get_coordinate_system;
  decltype(&proj_cs_get_axis_count) cs_get_axis_count;
  decltype(&proj_cs_get_axis_info) cs_get_axis_info;
  decltype(&proj_destroy) destroy;
};

const TProjApi* projApi() {
  static TProjApi api;
  static const TProjApi* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    TRuntimeLibrary lib;
    if (!lib.Load({"libproj.so.25", "libproj.so"}, "PROJ")) return;
    bool complete = true;
    complete &= lib.Bind(api.context_create, "proj_context_create");
    complete &= lib.Bind(api.context_destroy, "proj_context_destroy");
    complete &= lib.Bind(api.log_level, "proj_log_level");
    complete &= lib.Bind(api.set_enable_network, "proj_context_set_enable_network");
    complete &= lib.Bind(api.create_from_database, "proj_create_from_database");
    complete &= lib.Bind(api.get_type, "proj_get_type");
    complete &= lib.Bind(api.crs_get_sub_crs, "proj_crs_get_sub_crs");
    complete &= lib.Bind(api.get_source_crs, "proj_get_source_crs");
    complete &= lib.Bind(api.crs_get_coordinate_system, "proj_crs_get_coordinate_system");
    complete &= lib.Bind(api.cs_get_axis_count, "proj_cs_get_axis_count");
    complete &= lib.Bind(api.cs_get_axis_info, "proj_cs_get_axis_info");
    complete &= lib.Bind(api.destroy, "proj_destroy");
    if (complete) loaded = &api;
  });
  return loaded;
}

// The first axis of the system's (horizontal) coordinate system, by its name, else its
// direction; nothing when PROJ cannot be loaded or does not know the code.
std::optional<bool> projNorthingFirst(int32_t Code) {
  const TProjApi* proj = projApi();
  if (proj == nullptr) return std::nullopt;
  PJ_CONTEXT* ctx = proj->context_create();
  if (ctx == nullptr) return std::nullopt;
  proj->log_level(ctx, PJ_LOG_NONE);
  proj->set_enable_network(ctx, 0);
  std::optional<bool> answer;
  const std::string code = std::to_string(Code);
  PJ* crs = proj->create_from_database(ctx, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
  PJ* horizontal = nullptr;
  if (crs != nullptr) {
    const PJ_TYPE type = proj->get_type(crs);
    if (type == PJ_TYPE_COMPOUND_CRS)
      horizontal = proj->crs_get_sub_crs(ctx, crs, 0);
    else if (type == PJ_TYPE_BOUND_CRS)
      horizontal = proj->get_source_crs(ctx, crs);
  }
  PJ* cs = crs != nullptr ? proj->crs_get_coordinate_system(ctx, horizontal != nullptr ? horizontal : crs) : nullptr;
  if (cs != nullptr && proj->cs_get_axis_count(ctx, cs) >= 2) {
    const char* name = nullptr;
    const char* abbreviation = nullptr;
    const char* direction = nullptr;
    if (proj->cs_get_axis_info(ctx, cs, 0, &name, &abbreviation, &direction, nullptr, nullptr, nullptr, nullptr)) {
      const std::string_view n = name != nullptr ? name : "";
      const std::string_view d = direction != nullptr ? direction : "";
      // Polar systems name an "Easting" whose direction is "north" along a meridian: the name
      // decides.
      if (contains(n, "latitude") || contains(n, "northing"))
        answer = true;
      else if (contains(n, "longitude") || contains(n, "easting"))
        answer = false;
      else if (contains(d, "north") || contains(d, "south"))
        answer = true;
      else if (contains(d, "east") || contains(d, "west"))
        answer = false;
    }
  }
  if (cs != nullptr) proj->destroy(cs);
  if (horizontal != nullptr) proj->destroy(horizontal);
  if (crs != nullptr) proj->destroy(crs);
  proj->context_destroy(ctx);
  return answer;
}

}  // namespace

bool CRSNorthingFirst(int32_t Code) {
  if (Code == 3857 || Code == 900913) return false;  // also where PROJ's database is missing
  static std::mutex lock;
  static std::unordered_map<int32_t, bool> known;
  std::lock_guard<std::mutex> guard(lock);
  if (const auto it = known.find(Code); it != known.end()) return it->second;
  const bool northing = projNorthingFirst(Code).value_or(Code >= 4000 && Code <= 4999);
  known.emplace(Code, northing);
  return northing;
}

bool WMSUsesAxisOrder(const std::string& Version) {
  int32_t major = 0, minor = 0;
  size_t i = 0;
  while (i < Version.size() && std::isdigit(static_cast<unsigned char>(Version[i])))
    major = major * 10 + (Version[i++] - '0');
  if (i < Version.size() && Version[i] == '.') ++i;
  while (i < Version.size() && std::isdigit(static_cast<unsigned char>(Version[i])))
    minor = minor * 10 + (Version[i++] - '0');
  return major > 1 || (major == 1 && minor >= 3);
}

}  // namespace orvane
