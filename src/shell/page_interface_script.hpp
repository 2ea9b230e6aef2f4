// The script that defines the page interface global, window.__MIZZLET__, in every page:
//   invoke(cmd, args) -> Promise, listen(event, handler) -> Promise<unlisten>,
//   emit(event, payload), emitTo(label, event, payload), core(module, op, args),
//   window { label, outerPosition, scaleFactor, setPosition, close, startDragging, theme,
//            onMoved, onThemeChanged, ... }, monitors { current, primary, all }.
#pragma once

namespace mizzlet::shell {

extern const char* const kPageInterfaceScript;

}  // namespace mizzlet::shell
