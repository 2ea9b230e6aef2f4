// Loaded by WebKit into every web process of ours (the web context's extensions folder).
//
// The pages' WebGL frames free and take again large buffers all the time. The web processes use
// the system allocator (see display.cpp), and glibc keeps what is freed inside its heaps for the
// next allocation instead of handing it back: over hours of typing at the pet the free space in
// its arenas grows by tens of MB that nothing uses again. A trim every half minute hands the free
// pages back. It is cheap at that rate (a walk of the free lists and a few madvise calls), and
// not on every frame, which is what the system allocator was chosen to avoid.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr guint kTrimIntervalSeconds = 30;

gboolean trim_freed_memory(gpointer) {
    ::malloc_trim(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_timeout_add_seconds(kTrimIntervalSeconds, &trim_freed_memory, nullptr);
}
