#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/store/postgres/pg_connection_internal.h"

namespace platform::store::postgres {

namespace {

std::uint64_t bigEndian(std::uint64_t v) {
  unsigned char b[8];
  for (int i = 7; i >= 0; --i, v >>= 8) b[i] = static_cast<unsigned char>(v);
  std::uint64_t out;
  std::memcpy(&out, b, 8);
  return out;
}

}  // namespace

std::string serverUri() {
  const char *store = std::getenv("ALERTDB_STORE");
  if (!store) return {};
  std::string uri = store;
  if (uri.rfind("postgresql://", 0) == 0 || uri.rfind("postgres://", 0) == 0) return uri;
  return {};
}

std::string uriForMessages(const std::string &uri) {
  // postgresql://user:password@host/... and ...?password=... alike.
  std::string out = uri;
  std::size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    std::size_t start = scheme + 3;
    std::size_t at = out.find('@', start);
    std::size_t slash = out.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      std::size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
  }
  for (std::size_t p = out.find("password="); p != std::string::npos;
       p = out.find("password=", p + 1)) {
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    std::size_t end = out.find('&', p);
    out.erase(p, (end == std::string::npos ? out.size() : end) - p);
    if (p > 0 && p == out.size()) out.erase(p - 1, 1);
  }
  return out;
}

std::int64_t Result::int64(int row, int column) const {
  const auto *b = reinterpret_cast<const unsigned char *>(value(row, column));
  std::uint64_t v = 0;
  if (length(row, column) != 8) return 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return static_cast<std::int64_t>(v);
}

std::string Result::state() const {
  const char *s = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

long Result::changed() const {
  const char *n = r_ ? PQcmdTuples(r_) : nullptr;
  return n && *n ? std::strtol(n, nullptr, 10) : 0;
}

void Params::addInt64(std::int64_t v) {
  numberOf_.push_back(static_cast<int>(numbers_.size()));
  numbers_.push_back(bigEndian(static_cast<std::uint64_t>(v)));
  values_.push_back(nullptr);
  lengths_.push_back(8);
}

void Params::addBytes(const void *bytes, std::size_t size) {
  static const char empty = 0;
  numberOf_.push_back(-1);
  values_.push_back(size ? static_cast<const char *>(bytes) : &empty);
  lengths_.push_back(static_cast<int>(size));
}

const char *const *Params::values() {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (numberOf_[i] >= 0) {
      values_[i] =
          reinterpret_cast<const char *>(&numbers_[static_cast<std::size_t>(numberOf_[i])]);
    }
  }
  return values_.data();
}

const int *Params::formats() {
  if (formats_.size() < values_.size()) formats_.assign(values_.size(), 1);
  return formats_.data();
}

bool Connection::open(const std::string &uri) {
  PQfinish(conn_);
  conn_ = PQconnectdb(uri.c_str());
  return configure();
}

bool Connection::reconnect() {
  if (!conn_) return false;
  // The connection stays, broken, for the next try when the server is away.
  PQreset(conn_);
  return PQstatus(conn_) == CONNECTION_OK && configure();
}

bool Connection::configure() {
  if (PQstatus(conn_) != CONNECTION_OK) {
    PQfinish(conn_);
    conn_ = nullptr;
    return false;
  }
  // Server messages are not printed; statements wait for locks as long as
  // they must, except a writer stuck behind a lock for a minute.
  PQsetNoticeProcessor(
      conn_, [](void *, const char *) {}, nullptr);
  Result r(PQexec(conn_, "SET lock_timeout = '60s'; SET client_min_messages = warning"));
  if (!r.ok()) return false;
  // Every prepared statement walks an index in its order up to a LIMIT given
  // as a parameter, so its generic plan is the right one; left to choose,
  // the server would plan each run afresh, since an unknown LIMIT makes the
  // generic plan look dearer than it is. (Servers before 12 lack the
  // setting and keep their own choice.)
  Result plans(PQexec(conn_, "SET plan_cache_mode = force_generic_plan"));
  return true;
}

Result Connection::execute(const std::string &sql) { return Result(PQexec(conn_, sql.c_str())); }

Result Connection::execute(const std::string &sql, Params &params) {
  const char *const *values = params.values();
  return Result(PQexecParams(conn_, sql.c_str(), params.count(), nullptr, values, params.lengths(),
                             params.formats(), 1));
}

bool Connection::prepare(std::string &slot, const std::string &sql) {
  if (!slot.empty()) return true;
  std::string name = "s" + std::to_string(++prepared_);
  Result r(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
  if (!r.ok()) return false;
  slot = std::move(name);
  return true;
}

Result Connection::run(const std::string &name, Params &params) {
  const char *const *values = params.values();
  return Result(PQexecPrepared(conn_, name.c_str(), params.count(), values, params.lengths(),
                               params.formats(), 1));
}

Connection *threadConnection(const std::string &uri) {
  struct Kept {
    std::string uri;
    std::unique_ptr<Connection> conn;
  };
  thread_local Kept kept;
  if (kept.conn && kept.uri == uri && kept.conn->alive()) return kept.conn.get();
  kept.conn = std::make_unique<Connection>();
  kept.uri = uri;
  if (kept.conn->open(uri)) return kept.conn.get();
  kept.conn.reset();
  return nullptr;
}

std::string quoted(const std::string &identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace platform::store::postgres
