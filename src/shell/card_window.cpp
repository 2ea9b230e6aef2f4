#include "shell/card_window.hpp"

namespace mizzlet::shell {

config::WindowDefinition card_window_definition(const CardWindow& card) {
    config::WindowDefinition d;
    d.label = card.label;
    d.url = card.url;
    d.title = card.title;
    d.width = card.size.width;
    d.height = card.size.height;
    if (card.position) {
        d.x = card.position->x;
        d.y = card.position->y;
    }
    d.center = card.center;
    d.resizable = false;
    d.maximizable = false;
    d.minimizable = false;
    d.skip_taskbar = true;
    d.decorations = card.framed;
    d.shadow = card.framed;
    d.transparent = !card.framed;
    d.always_on_top = card.layer == CardLayer::Above;
    d.always_on_bottom = card.layer == CardLayer::Below;
    d.focus = card.focus;
    d.visible = !card.hidden;
    d.drag_drop_enabled = !card.drops_to_page;
    // No card draws WebGL, so its layers are painted by the processor: with Mesa's software GL,
    // compiling the shaders of GL drawing took seconds at each first show.
    d.gpu_drawing = false;
    return d;
}

}  // namespace mizzlet::shell
