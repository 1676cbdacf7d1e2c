// Why a request URL was refused, told to the person in one phrase: not a request URL,
// an unknown action, a missing or malformed item, or the wrong token. The request
// parser only answers yes or no; this is asked only after it has said no, and never
// repeats the token the URL carries.
#pragma once

#include <string>

#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane::app {

// The rule that url breaks as a request carrying token, as a phrase that follows
// "refused the request: " ("its token is not this user's …").
std::string whyRefused(const URL& url, const UUID& token);

}  // namespace orvane::app
