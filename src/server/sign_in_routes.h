#pragma once

#include "platform/app.h"
#include "server/http_server.h"

// The local API's sign-in relay routes: the provider's redirect, the relay
// page's token post and the extension's poll for a finished sign-in.
namespace quillo::server {

// GET /auth/callback: the provider's redirect, guarded by a live relay value.
HttpResponse answer_auth_callback(const platform::App& app, const HttpRequest& request);
// POST /auth/token: the relay page's form with the code or the tokens.
HttpResponse answer_auth_token(const platform::App& app, const HttpRequest& request);
// GET /auth/pending: takes the sign-in result stored for the front end, once.
HttpResponse answer_auth_pending(const platform::App& app, const HttpRequest& request);

}  // namespace quillo::server
