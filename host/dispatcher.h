#pragma once

#include <functional>
#include <string>

#include "core/model/records.h"
#include "core/store/sql.h"
#include "host/request.h"
#include "host/response.h"

namespace quorvelline::host {

namespace ai {
struct AiServices;
}

// Whether answering the request reads or writes the store; the other requests use the AI
// settings file or nothing, and are answered without a connection.
bool uses_store(const NativeRequest& request);

// Answers one request. Never fails: every failure it does not only log becomes success=false.
// An AI action blocks until its one chat exchange is over. `store_done`, when given, is called
// by a request that goes on after its store work (to the credential store and the chat service),
// before it does; the others are done with the store when they return.
NativeResponse handle_request(store::Connection& db, ai::AiServices& ai, NativeRequest request,
                              const std::function<void()>& store_done = {});

// The requested space when it exists, else the default space, else the literal "default".
std::string get_space_id_or_default(store::Connection& db, model::OptString space_id);

}  // namespace quorvelline::host
