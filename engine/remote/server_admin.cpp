#include "engine/remote/server_admin.h"

#include <array>
#include <stdexcept>
#include <string>

#include "engine/storage/session/engine_instance.h"

namespace korval {
namespace {

// Listeners have no remote counterpart; they take and give nothing.
constexpr std::array<std::string_view, 4> LISTENER_METHODS = {"StartAdminServer", "StopAdminServer",
                                                              "StartMainServer", "StopMainServer"};

// Remote methods without a local one: the settings serve for them, or they
// only make sense across a connection.
constexpr std::array<std::string_view, 12> REMOTE_ONLY = {
    "GetRemoteDateTime",     "GetRemoteServerName", "GetRemoteServerDescription",
    "GetRemoteMainAddress",  "GetRemoteMainPort",   "GetRemoteMainThreadCacheSize",
    "GetRemoteAdminAddress", "GetRemoteAdminPort",  "GetRemoteAdminThreadCacheSize",
    "StartRemoteServer",     "StopRemoteServer",    "RemoveAllRemoteMemoryTables"};

bool Contains(std::span<const std::string_view> list, std::string_view name) {
  for (std::string_view item : list)
    if (item == name) return true;
  return false;
}

// "GetServerUser" -> "GetRemoteUser"; empty when the name has no "Server".
std::string RemoteName(std::string_view method) {
  const size_t at = method.find("Server");
  if (at == std::string_view::npos) return {};
  std::string name(method);
  name.replace(at, 6, "Remote");
  return name;
}

}  // namespace

bool IsServerAdminMethod(std::string_view method) {
  if (Contains(LISTENER_METHODS, method)) return true;
  const std::string remote = RemoteName(method);
  return !remote.empty() && FindAdminRequest(remote) != nullptr && !Contains(REMOTE_ONLY, remote);
}

std::vector<TAdminValue> CallServerAdmin(TKORVALEngineInstance& instance, std::string_view method,
                                         std::span<const TAdminValue> args) {
  if (!IsServerAdminMethod(method)) throw std::invalid_argument("unknown administration method");
  instance.CheckActive();
  if (Contains(LISTENER_METHODS, method)) {
    if (!args.empty()) throw std::invalid_argument("listeners take no values");
    return {};
  }
  // Without a server, the answers of a session that sends nothing.
  return CallRemoteAdmin(nullptr, RemoteName(method), args);
}

}  // namespace korval
