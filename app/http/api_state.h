#pragma once

#include <memory>
#include <string>

#include "app/http/app_handle.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::http {

// Router state: every member is a shared reference fixed at start, so copies are cheap and consistent.
struct ApiState {
  std::shared_ptr<AppHandle> app_handle;
  std::shared_ptr<store::DbState> db;
  std::shared_ptr<const std::string> api_token;
};

}  // namespace quorvelline::http
