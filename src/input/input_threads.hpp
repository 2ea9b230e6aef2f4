// Starting the input pipeline: the two channels, the input context and four threads, in this
// order: the input dispatcher (pointer channel), the key thread (key channel, focus policy),
// the pointer poller and the hook thread (the desktop's raw input: the kernel's devices where
// the user may read them, else the X server's). None has a stop signal;
// all run for the life of the process. Without a display the hook thread ends at once and the
// others idle.
#pragma once

#include <functional>

#include "platform/raw_input.hpp"
#include "shell/app.hpp"

namespace mizzlet::input {

// Starts one detached thread; an error when it cannot.
using SpawnThread = std::function<shell::Result<void>(std::function<void()> body)>;

// Runs on the main thread for each key the keyboard's devices press while Ctrl, Alt or Super is
// held (see platform::RawInputHandlers::chord): the global shortcuts read from the devices.
using ShortcutChord = std::function<void(std::uint16_t code, platform::ChordModifiers held)>;

// Needs the managed BridgeState and PetHitState. A second call starts nothing. A thread that
// cannot be started is an error ("failed to spawn thread: ..."), which start-up treats as fatal.
// Returns once the hook thread listens (a key pressed from then on is heard) or has given up.
// `chord` hears the devices' chords where the devices are the source.
shell::Result<void> start_input_threads(shell::App& app, const SpawnThread& spawn, ShortcutChord chord = {});

}  // namespace mizzlet::input
