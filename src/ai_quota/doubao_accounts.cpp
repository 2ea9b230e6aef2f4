#include "ai_quota/doubao_accounts.hpp"

#include "ai_quota/discovery_files.hpp"

namespace mizzlet::ai_quota {

DiscoveredAccounts discover_doubao(const DiscoveryInput& input) {
    if (!app_data_dir(input.home, "Doubao") && !app_data_dir(input.home, "DoubaoWork")) return {};
    QuotaItem item = observed_item(input.now_ms);
    item.id = "doubao";
    item.provider = "doubao";
    item.account_id = "local";
    item.account_label = "豆包桌面端";
    item.name = "豆包";
    item.plan = "本地已安装";
    item.color = "#60a5fa";
    item.cycle = "daily";
    item.window_label = "纯本地观测";
    item.strengths = "日常对话 / 长文档辅助";
    item.note = "豆包桌面端未在本地写入数字额度，点选加入后可手动记录";
    item.is_active = true;
    DiscoveredAccounts found;
    found.candidates.push_back(std::move(item));
    return found;
}

}  // namespace mizzlet::ai_quota
