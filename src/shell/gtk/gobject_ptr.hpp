// A GObject reference held by its owner: released with g_object_unref when the owner goes.
#pragma once

#include <memory>

#include <glib-object.h>

namespace mizzlet::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// Takes over a reference the caller already holds (a `_new` result); it does not add one.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace mizzlet::shell
