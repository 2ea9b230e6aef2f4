// Installing the update a check found: the package is fetched from the download candidates in
// order until one arrives and verifies, put in place, and the program restarts. Every step is
// kept in PendingUpdate and sent to the pages as "update-progress":
//   each piece received      downloading, running count, announced total, percent
//   all bytes received       downloading, 0, null, 100  (the page shows its signature-check line)
//   verified, installing     installing, 0, null, 100
//   installed                restarting, 0, null, 100, finished
#pragma once

#include "common/result.hpp"
#include "shell/app.hpp"
#include "update/pending_update.hpp"
#include "update/updater.hpp"

namespace mizzlet::update {

// Without a stored update it checks the routes first. Ends with the application's restart;
// otherwise the text the page shows:
//   for an installation the updater leaves alone, the reason of manual_update_reason (nothing
//   is checked or downloaded then),
//   the check's own failure text, "当前已是最新版本",
//   "安装包下载或校验失败: <last download failure>",
//   "自动安装失败: <install failure>",
//   "更新已安装，但无法重新启动 Mizzlet: <restart failure>".
// After a failure nothing is installing and a found update stays for another try.
common::Result<void> install_update(shell::App& app, PendingUpdate& pending, const Updater& updater);

}  // namespace mizzlet::update
