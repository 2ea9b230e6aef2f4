// A test-only helper process for the quota tests.
//   quota_helper save-loop   saves one new item after another into $HOME's store, through the
//                            save command's job, and reports each finished save on stdout
//                            ("<n>\n"), until it is killed
//   quota_helper opaque-id X prints this process's opaque id of X
#include <cstdio>
#include <string>

#include <unistd.h>

#include "ai_quota/bridge_view.hpp"
#include "ai_quota/commands.hpp"
#include "ai_quota/store.hpp"
#include "common/paths.hpp"

using namespace mizzlet::ai_quota;

namespace {

int save_loop() {
    auto home = mizzlet::common::home_dir();
    if (!home) return 2;
    std::size_t next = 0;
    {
        auto lock = lock_quota_store(*home);
        if (!lock) return 3;
        auto store = load_quota_store(*home);
        if (!store) return 4;
        next = store->items.size();
    }
    for (;; ++next) {
        QuotaItem item;
        item.id = "item-" + std::to_string(next);
        item.note = std::string(next % 700, 'n');  // stores of varied sizes
        if (!save_quota_item_job(item, 0, 1'700'000'000'000)) return 5;
        std::string line = std::to_string(next) + "\n";
        if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 6;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save-loop") return save_loop();
    if (mode == "opaque-id" && argc > 2) {
        std::fputs(opaque_quota_id(argv[2]).c_str(), stdout);
        return 0;
    }
    return 1;
}
