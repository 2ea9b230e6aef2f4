// The app scheme on the web context: every page of the program is served from the embedded page
// set, and no web view navigates away from it.
#pragma once

#include <webkit2/webkit2.h>

#include "config/page_set.hpp"

namespace mizzlet::shell {

// Registers the scheme on `context`, served from `pages` (none: every request fails), as secure
// and CORS-enabled: the pages are ES modules importing each other. `pages` lives as long as the
// process, not the app: a request still under way when the app ends finds nothing freed.
void register_app_scheme(WebKitWebContext* context, const config::EmbeddedPageSet* pages);

// The web views' "decide-policy" handler: a navigation away from the app scheme (a dropped file,
// a link) and every new window are refused.
gboolean refuse_foreign_navigation(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);

}  // namespace mizzlet::shell
