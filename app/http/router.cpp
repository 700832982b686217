/*
 * Turns a request head into a Prepared plan: prepare either answers from the head alone (Host,
 * target form, token, method, id, content type) or returns a finish step that runs once the body
 * is in. The constructor groups routes by path into patterns, each with the method list for its
 * Allow header, and match picks the pattern for a path under /api/ and captures its :id segment.
 * Other paths go to the fallback, which serves only GET and HEAD. Answers built after the OPTIONS
 * check get CORS headers here; handle runs both steps for a request held whole.
 */
#include "app/http/router.h"

#include <algorithm>

#include "app/http/guards.h"

namespace quorvelline::http {

namespace {

constexpr std::string_view kApiPrefix = "/api/";

// Splits at every "/" and keeps empty segments: "a//b" gives a, "" and b, "a/" gives a and "", and
// "" gives one empty segment, so a trailing slash changes the count and stops a match with a
// pattern that has none.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    out.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool is_param(std::string_view segment) { return !segment.empty() && segment.front() == ':'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

Response unsupported_media_type() {
  return text_response(415, "Expected request with `Content-Type: application/json`");
}

Response body_too_large() {
  return text_response(413, "Failed to buffer the request body: length limit exceeded");
}

// The origin form ("/path?query") of an absolute-form target ("http://authority/path?query"), and
// whether its authority names this server as a Host line must. Nothing for a target of another form,
// another scheme or with user information.
struct AbsoluteTarget {
  std::string origin_form;
  bool names_this_server = false;
};
std::optional<AbsoluteTarget> absolute_target(std::string_view target, std::uint16_t port) {
  constexpr std::string_view kScheme = "http://";
  if (target.size() < kScheme.size() || !iequals_ascii(target.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  const std::string_view rest = target.substr(kScheme.size());
  const auto end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  // With no authority, or one holding "@", the target is not absolute, and prepare refuses it with
  // 400.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  const std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  AbsoluteTarget out;
  if (path.empty() || path.front() == '?') out.origin_form = "/";
  out.origin_form += path;
  out.names_this_server = host_allowed(authority, port);
  return out;
}

Response method_not_allowed(std::string allow) {
  Response res = empty_response(405);
  res.set_header("allow", std::move(allow));
  return res;
}

}  // namespace

// Unlike the query decoder, "+" stays "+" and the bytes are not made UTF-8 here; prepare checks
// them with valid_utf8 instead.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Each lead byte sets the length (110xxxxx two, 1110xxxx three, 11110xxx four), and every
// continuation byte must be 10xxxxxx; a lone continuation byte or a byte from 0xF8 up fails at
// once.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string fails.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      // For example, C0 80 decodes to 0 with length 2 and is refused as overlong, and ED A0 80
      // decodes to U+D800 and is refused as a surrogate.
      return false;
    }
    i += len;
  }
  return true;
}

bool is_json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  // A control character other than tab, or any byte outside printable ASCII, refuses the value
  // before it is parsed.
  for (char c : *value) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  std::string_view v = trim_ows(*value);
  auto semi = v.find(';');
  // The essence is what comes before the first ";", trimmed only at its ends, so "application/
  // json" fails: the space makes the subtype no token.
  std::string_view essence = trim_ows(v.substr(0, semi));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = essence.substr(0, slash);
  std::string_view subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  // Parameters must at least have the name=value shape.
  while (semi != std::string_view::npos) {
    // Each pass takes the text after the current ";" up to the next one. Empty parameters, as in
    // "a/b;;", are skipped. A value is a token or starts and ends with a double quote, and
    // "charset=" with nothing after the "=" fails.
    std::string_view rest = v.substr(semi + 1);
    semi = rest.find(';');
    std::string_view param = trim_ows(rest.substr(0, semi));
    v = rest;
    if (param.empty()) continue;
    auto eq = param.find('=');
    if (eq == std::string_view::npos || !is_token(param.substr(0, eq)) || eq + 1 == param.size())
      return false;
    std::string_view pv = param.substr(eq + 1);
    if (pv.front() == '"') {
      if (pv.size() < 2 || pv.back() != '"') return false;
    } else if (!is_token(pv)) {
      return false;
    }
  }
  // The shape is checked for any type first, then only application/json or a "+json" subtype
  // passes: "Application/Vnd.X+JSON" passes, "text/json" does not.
  if (!iequals_ascii(type, "application")) return false;
  return iequals_ascii(subtype, "json") || ends_with_ci(subtype, "+json");
}

// Routes with the same path string share one Pattern, found by the path of its first route. The
// leading "/" is cut before splitting because match receives paths after "/api/". Allow lists the
// methods in registration order, and GET adds HEAD: GET then POST on one path gives
// "GET,HEAD,POST".
Router::Router(ApiState state, std::uint16_t port, std::vector<Route> routes, FallbackHandler fallback)
    : state_(std::move(state)), port_(port), routes_(std::move(routes)), fallback_(std::move(fallback)) {
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    auto it = std::find_if(patterns_.begin(), patterns_.end(), [&](const Pattern& p) {
      return p.routes.empty() ? false : routes_[p.routes.front()].path == routes_[i].path;
    });
    if (it == patterns_.end()) {
      patterns_.push_back(Pattern{split_segments(routes_[i].path.substr(1)), {}, {}});
      it = std::prev(patterns_.end());
    }
    it->routes.push_back(i);
    if (!it->allow.empty()) it->allow += ",";
    it->allow += routes_[i].method;
    if (routes_[i].method == "GET") it->allow += ",HEAD";
  }
}

// Only patterns with as many segments as the path are tried; a ":" segment takes any non-empty
// segment, and the last such segment is the one captured. id_raw is written only on a match.
const Router::Pattern* Router::match(std::string_view rel_path, std::string& id_raw) const {
  const auto segments = split_segments(rel_path);
  const Pattern* best = nullptr;
  std::string_view best_id;
  for (const auto& p : patterns_) {
    if (p.segments.size() != segments.size()) continue;
    bool ok = true;
    std::string_view id;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      if (is_param(p.segments[i])) {
        ok = !segments[i].empty();
        id = segments[i];
      } else {
        ok = p.segments[i] == segments[i];
      }
    }
    if (!ok) continue;
    // Of two matching patterns, the one with a fixed segment where they first differ wins:
    // "items/new" beats "items/:id" for "items/new" whatever their order; with no difference the
    // earlier pattern stays.
    if (best) {
      // A fixed segment wins over a parameter at the first position where the two differ.
      for (std::size_t i = 0; i < segments.size(); ++i) {
        bool bp = is_param(best->segments[i]);
        bool pp = is_param(p.segments[i]);
        if (bp == pp) continue;
        if (bp) {
          best = &p;
          best_id = id;
        }
        break;
      }
    } else {
      best = &p;
      best_id = id;
    }
  }
  if (best) id_raw = std::string(best_id);
  return best;
}

// Methods other than GET and HEAD get 405 with Allow "GET,HEAD" even without a fallback handler;
// with none, GET and HEAD get 404.
Response Router::fallback(const RequestHead& head) const {
  if (head.method == "GET" || head.method == "HEAD") {
    if (fallback_) return fallback_(state_, head.target);
    return empty_response(404);
  }
  return method_not_allowed("GET,HEAD");
}

Prepared Router::prepare(const RequestHead& request) const {
  Prepared out;

  // One Host line only: with two, something in between might read the other one.
  const auto host_lines = std::count_if(request.headers.begin(), request.headers.end(),
                                        [](const Header& h) { return iequals_ascii(h.first, "host"); });
  // There must be exactly one Host line, counted without regard to case, and host_allowed must
  // accept it, or the answer is 403 before anything else, OPTIONS included.
  if (host_lines != 1 || !host_allowed(request.header("host"), port_)) {
    out.immediate = empty_response(403);
    return out;
  }

  // Targets come in the forms of RFC 9112 section 3.2. Browsers send the origin form "/path?query".
  // The absolute form "http://authority/path?query" is taken too: its authority must name this server
  // as the Host line must (and the Host line is still checked), then it is served by its path, guards
  // and all. "*" is for OPTIONS alone, answered below as any OPTIONS is. Any other target (the
  // authority form, another scheme, user information) is refused.
  std::optional<RequestHead> rewritten;
  if (request.target.empty() || request.target.front() != '/') {
    auto absolute = absolute_target(request.target, port_);
    if (absolute && !absolute->names_this_server) {
      out.immediate = empty_response(403);
      return out;
    }
    if (absolute) {
      // The copy leaves the caller's head as sent; head refers to it from here on, and the finish
      // closures copy head.
      rewritten = request;
      rewritten->target = std::move(absolute->origin_form);
    } else if (request.target != "*" || request.method != "OPTIONS") {
      out.immediate = empty_response(400);
      out.close_after = true;
      return out;
    }
  }
  const RequestHead& head = rewritten ? *rewritten : request;

  // Refusals from here on carry CORS headers; out is moved out, so each path calls this once and
  // returns.
  auto immediate = [&](Response r) {
    add_cors_headers(head, port_, r);
    out.immediate = std::move(r);
    return std::move(out);
  };
  // Preflight is answered for any path, before the token, method and content-type checks.
  if (head.method == "OPTIONS") {
    out.immediate = cors_preflight(head, port_);
    return out;
  }

  const std::string_view path = head.path();
  const Pattern* pattern = nullptr;
  std::string id_raw;
  // Only paths starting with "/api/" are matched, after the prefix; "/api" itself goes to the
  // fallback.
  if (path.substr(0, kApiPrefix.size()) == kApiPrefix)
    pattern = match(path.substr(kApiPrefix.size()), id_raw);

  if (!pattern) {
    // The page handler needs no body; whatever was sent is drained.
    out.finish = [this, head](BodyOutcome) {
      Response r = fallback(head);
      add_cors_headers(head, port_, r);
      return r;
    };
    return out;
  }

  // The token check runs only on matched API paths and before the method check, so a refused
  // request gets auth_middleware's answer rather than 405.
  if (auto refused = auth_middleware(state_, head)) return immediate(std::move(*refused));

  const std::string_view method =
      head.method == "HEAD" ? std::string_view("GET") : std::string_view(head.method);
  const Route* route = nullptr;
  for (auto i : pattern->routes) {
    // If one path has the same method twice, the later route wins.
    if (routes_[i].method == method) route = &routes_[i];
  }
  if (!route) return immediate(method_not_allowed(pattern->allow));

  // The id is decoded only after matching, so "%2F" stays within one segment; "%FF" decodes to a
  // byte that is not UTF-8 and gives 400.
  std::string id = percent_decode(id_raw);
  if (!valid_utf8(id)) return immediate(text_response(400, "Invalid URL: Invalid UTF-8 in `id`"));

  if (route->body == BodyUse::kJson) {
    // The type is checked before the body is read, so a JSON route with a wrong type gets 415 and
    // its body is never waited for.
    if (!is_json_content_type(head.header("content-type"))) return immediate(unsupported_media_type());
    out.reads_body = true;
  }
  out.blocking = route->blocking;

  out.finish = [this, head, route, id = std::move(id)](BodyOutcome body) mutable {
    Response r;
    // Body errors count only on JSON routes: a route that ignores its body runs its handler even
    // when that body was too large or failed.
    if (route->body == BodyUse::kJson && body.too_large) {
      r = body_too_large();
    } else if (route->body == BodyUse::kJson && body.failure) {
      r = text_response(400, "Failed to buffer the request body: " + *body.failure);
    } else if (!route->handler) {
      r = empty_response(501);
    } else {
      RouteInput in{state_,       head,
                    route->name,  std::move(id),
                    head.query(), route->body == BodyUse::kJson ? std::move(body.body) : std::string()};
      r = route->handler(in);
    }
    add_cors_headers(head, port_, r);
    return r;
  };
  return out;
}

// Sets too_large by the whole body's size against kMaxJsonBody, only on routes that read a body;
// finish passes an empty string to the other routes.
Response Router::handle(const RequestHead& head, std::string body) const {
  Prepared p = prepare(head);
  if (p.immediate) return std::move(*p.immediate);
  BodyOutcome outcome;
  if (p.reads_body && body.size() > kMaxJsonBody) {
    outcome.too_large = true;
  } else {
    outcome.body = std::move(body);
  }
  return p.finish(std::move(outcome));
}

}  // namespace quorvelline::http
