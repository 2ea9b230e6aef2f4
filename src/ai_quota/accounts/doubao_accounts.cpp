#include "ai_quota/accounts/doubao_accounts.hpp"

#include "ai_quota/accounts/discovery_files.hpp"

namespace mizzlet::ai_quota {

namespace {

using ai_monitor::kDoubao;
using ai_monitor::kDoubaoWork;

}  // namespace

DiscoveredAccounts discover_doubao(const DiscoveryInput& input) {
    if (!app_data_dir(input.home, kDoubao.app_folder()) && !app_data_dir(input.home, kDoubaoWork.app_folder()))
        return {};
    QuotaItem item = observed_item(kDoubao, kDoubao.local, input.now_ms);
    item.id = kDoubao.id;
    item.account_id = "local";
    item.account_label = "豆包桌面端";
    item.plan = "本地已安装";
    item.window_label = "纯本地观测";
    item.is_active = true;
    return one_account(std::move(item), false);
}

}  // namespace mizzlet::ai_quota
