/*
 * Turns a failed body read into a plain-text rejection.
 */
#include "app/http/body.h"

namespace quorvelline::http {

Response body_rejection(const json::ReadError& error) {
  // A body that parsed but did not fit the record's fields gives 422; a syntax error gives 400.
  if (error.is_data()) {
    return text_response(422, "Failed to deserialize the JSON body into the target type: " + error.detail());
  }
  return text_response(400, "Failed to parse the request body as JSON: " + error.detail());
}

}  // namespace quorvelline::http
