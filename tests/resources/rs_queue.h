// The names waiting in the image fetcher's request queue, for its tests.
#pragma once

#include "resources/rsglue.h"

#include <string>
#include <vector>

inline std::vector<std::string> rsQueuedNames() {
    std::vector<std::string> names;
    if (rsRequestQueue())
        rsRequestQueue()->Walk(
            [](void *list, void *value, const char *) {
                static_cast<std::vector<std::string> *>(list)->push_back(
                    static_cast<RRequest *>(value)->name);
            },
            &names);
    return names;
}
