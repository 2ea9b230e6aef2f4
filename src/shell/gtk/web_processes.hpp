// Ending the web processes of ours that outlive the web views they served.
#pragma once

namespace mizzlet::shell {

// Sends SIGKILL to every web process this process started that is still there. WebKit tells a
// web process to end once its view goes or its program's connection closes, but one busy
// drawing (WebGL in software on a loaded machine) hears that late: it went on drawing for
// seconds after its program had gone, until WebKit's own limit stopped it with a crash. A web
// process keeps nothing that needs saving (storage lives in the network process, which is left
// to end by itself). Safe from any thread at any moment, even while another holds the
// allocator's lock: system calls only, nothing allocated. A process of a sandbox (bubblewrap)
// is no child of ours; the sandbox ends it with its parent.
void end_web_processes();

// From the first app on, a normal exit (std::exit, a return from main) ends them last: after
// the windows were released, or where a start-up failure left them.
void end_web_processes_at_exit();

}  // namespace mizzlet::shell
