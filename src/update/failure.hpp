// How an update step failed: the kind decides what the user is told, the text is for the log
// and for messages that quote it. The kind is never guessed from the text, which may quote a
// URL with any word in it.
#pragma once

#include <string>

namespace mizzlet::update {

struct UpdateFailure {
    enum class Kind {
        Timeout,   // no answer in time
        NotFound,  // HTTP 404, or a manifest without a package for this system
        Other,
    };
    Kind kind = Kind::Other;
    std::string text;
};

}  // namespace mizzlet::update
