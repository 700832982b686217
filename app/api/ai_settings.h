#pragma once

// The AI settings routes: one GET and one POST per section of ai_config.json.

#include "app/http/router.h"
#include "core/model/error.h"

namespace quorvelline::http {
struct AiServices;
}

namespace quorvelline::api {

// The process's AI services, or VALIDATION_ERROR "Failed to open store: ..." when it has none.
Result<http::AiServices*> ai_services(const http::ApiState& state);

http::Response get_ai_config_handler(const http::RouteInput& in);
http::Response set_ai_config_handler(const http::RouteInput& in);
http::Response get_ai_tags_config_handler(const http::RouteInput& in);
http::Response set_ai_tags_config_handler(const http::RouteInput& in);
http::Response get_ai_summary_config_handler(const http::RouteInput& in);
http::Response set_ai_summary_config_handler(const http::RouteInput& in);
http::Response get_ai_folder_config_handler(const http::RouteInput& in);
http::Response set_ai_folder_config_handler(const http::RouteInput& in);
http::Response get_ai_title_config_handler(const http::RouteInput& in);
http::Response set_ai_title_config_handler(const http::RouteInput& in);

}  // namespace quorvelline::api
