// RequestHandler: carries out the requests that the extension hands to the app
// (launch a favourite, open a terminal, show or hide hidden files, go to a folder).
// Each has been read from a request URL against the stored token before it gets here.
#pragma once

#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/status.h"
#include "shared/configuration/finder_context_menu_configuration.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane::app {

// One line that says what the request asks for ("open a terminal in /home/ann").
std::string describeRequest(const FinderContextMenuRequest& request);

// Why the stored configuration does not let the request run, or none: a favourite
// is launched only when it is one of the stored favourites.
std::optional<std::string> refusal(const FinderContextMenuRequest& request,
                                   const FinderContextMenuConfiguration& configuration);

// Carries the request out (refusing it as refusal() says); what it did is told on context.out.
// configuration is the stored one the request was checked against (a favourite's stored location).
Status carryOut(const FinderContextMenuRequest& request,
                const FinderContextMenuConfiguration& configuration, AppContext& context);

}  // namespace orvane::app
