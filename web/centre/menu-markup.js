// @ts-check
// The menu's markup, one copy for the two pages that show it: the pet page's in-page preview
// and the control centre window. Each page keeps its own #menu element (its classes and
// whether it starts hidden) and fills it before its main script looks anything up in it.
import { APP_VERSION } from '../shared/version.js';

/** The children of #menu on both pages, white space included. */
export const MENU_MARKUP = `
  <div class="menu-head">
    <span class="brand"><img src="logo.png" alt="" width="18" height="18">Mizzlet</span>
    <button type="button" class="pill" id="app-version" data-act="update" title="点击检查更新">v${APP_VERSION}</button>
  </div>

  <div class="skin-picker" id="skin-picker">
    <div class="skin-grid">
      <button type="button" class="skin-btn" data-act="skin" data-skin="cat" title="切换为小黑"><span class="swatch"></span>小黑</button>
      <button type="button" class="skin-btn" data-act="skin" data-skin="didi" title="切换为迪莫"><span class="swatch"></span>迪莫</button>
      <button type="button" class="skin-btn" data-act="skin" data-skin="doll" title="切换为帽兜娃娃"><span class="swatch"></span>帽兜娃娃</button>
      <button type="button" class="skin-btn" data-act="skin" data-skin="usagi" title="切换为乌萨奇（配套动态鼠标指针）"><span class="swatch"></span>乌萨奇</button>
      <button type="button" class="skin-btn" data-act="skin" data-skin="hellokitty" title="切换为 Hello Kitty（配套动态鼠标指针）"><span class="swatch"></span>Kitty</button>
      <button type="button" class="skin-btn" data-act="skin" data-skin="rilakkuma" title="切换为轻松熊（配套动态鼠标指针）"><span class="swatch"></span>轻松熊</button>
      <button type="button" class="skin-btn" data-act="skin" data-skin="capybara" title="切换为水豚噜噜（配套动态鼠标指针）"><span class="swatch"></span>水豚噜噜</button>
      <button type="button" class="skin-btn skin-more-btn" id="skin-more-btn" data-act="toggle-skins" title="展开全部角色" hidden><span class="skin-more-label">更多</span></button>
    </div>
    <div class="custom-pets-bar" id="custom-pets-bar" hidden></div>
    <button type="button" class="skin-collapse-bar" id="skin-collapse-btn" data-act="toggle-skins" hidden><span class="skin-collapse-label">收起角色</span></button>
  </div>
  <div class="workshop-bar">
    <button type="button" data-act="workshop-open" title="在浏览器零代码捏出你的专属 3D 键鼠宠">🎨 3D 创意工坊</button>
    <button type="button" id="ws-import-toggle" data-act="toggle-import" title="粘贴工坊链接、分享文案或导入 .mizzlet-pet.json">📥 导入自创宠</button>
  </div>
  <div class="workshop-import" id="workshop-import-panel" hidden>
    <div class="ws-imp-hint" id="ws-imp-hint">粘贴工坊链接 (#pet=mz1...)、微信分享文案或 JSON：</div>
    <textarea id="ws-imp-text" rows="2" placeholder="可直接 Ctrl+V 粘贴链接、短码或 JSON…"></textarea>
    <div class="workshop-import-actions">
      <button type="button" data-act="import-submit">✨ 立即变身</button>
      <button type="button" data-act="import-clip" title="读取剪贴板自动识别导入">📋 读剪贴板</button>
      <button type="button" data-act="theme-import" title="选择本地 .mizzlet-pet.json 文件">📁 选文件</button>
    </div>
  </div>

  <div class="menu-group">
    <button type="button" class="menu-item warm" data-act="kelo-card" title="生成 960×600 高清「今日 Kelo 战报」海报并一键晒图"><span class="label">生成今日战报</span><span class="tag">一键晒图</span></button>
    <button type="button" class="menu-item pink" data-act="cursor-studio" title="水豚噜噜 / 轻松熊 / Hello Kitty / 乌萨奇 17 种动态鼠标指针，作为 Xcursor 动画主题装入桌面，一键美化与恢复"><span class="label">鼠标指针美化</span><span class="tag">水豚噜噜等4款</span></button>
    <div class="tile-row">
      <button type="button" class="tile" data-act="quota-widget" title="打开 AI 额度规划与重置倒计时卡片（窗口内可切换悬浮或贴桌）"><strong>AI 额度组件</strong><small>规划防浪费</small></button>
      <button type="button" class="tile" data-act="kelo-widget" title="打开今日战况实时卡片，查看敲键、Token 与 6 维成果换算"><strong>今日战况组件</strong><small>实时算成果</small></button>
    </div>
  </div>

  <div class="switch-bar">
    <button type="button" class="quick" data-act="keyboard" data-toggle="keyboard" role="switch" aria-checked="false" title="切换键盘显示"><span class="icon">⌨</span>键盘</button>
    <button type="button" class="quick" data-act="privacy" data-toggle="privacy" role="switch" aria-checked="false" title="隐私模式：隐藏具体按键字符"><span class="icon">⊘</span>隐私</button>
    <button type="button" class="quick" data-act="sfx" data-toggle="sfx" role="switch" aria-checked="false" title="打字/完成治愈机械音效"><span class="icon">♪</span>音效</button>
    <button type="button" class="quick" data-act="lock" data-toggle="lock" role="switch" aria-checked="false" title="开启后鼠标点击穿透宠物；可在托盘菜单「点击穿透」关闭，没有托盘时再次启动 Mizzlet 即可打开控制中心关闭"><span class="icon">⇣</span>穿透</button>
  </div>

  <div class="menu-group">
    <button type="button" class="menu-item" data-act="peek" data-toggle="peek" role="switch" aria-checked="false" title="一键贴到屏幕边缘躲猫猫，随时再按恢复"><span class="label">贴边躲猫猫</span><kbd class="shortcut" id="peek-kbd">Ctrl+Shift+H</kbd></button>
    <button type="button" class="menu-item" data-act="ai" data-toggle="ai" role="switch" aria-checked="false" title="实时监控本地 9+ AI 助手运行进度并在完成后提醒"><span class="label">AI 进度提醒</span><span class="count-badge" id="ai-menu-count" hidden></span></button>
    <div class="encourage-box">
      <div class="encourage-title">暖心鼓励</div>
      <div class="encourage-modes">
        <button type="button" data-act="encourage-mode" data-encourage-mode="gentle" role="radio" title="默认温柔开启：AI 完工欢呼、敲字里程碑、久坐提醒与摸头夸夸（绝不打断打字）">温柔开启</button>
        <button type="button" data-act="encourage-mode" data-encourage-mode="ai_only" role="radio" title="仅在 AI 助手完成任务时弹出简短欢呼气泡">仅 AI 完工</button>
        <button type="button" data-act="encourage-mode" data-encourage-mode="off" role="radio" title="完全关闭所有鼓励与提醒气泡">关闭</button>
      </div>
      <button type="button" class="menu-item" id="encourage-break-btn" data-act="encourage-break" data-toggle="breakReminder" role="switch" aria-checked="false"><span class="label">久坐喝水提醒 (50m)</span><span class="switch-knob"></span></button>
    </div>
    <div class="size-row" title="双击百分比可恢复按屏幕比例自动缩放">
      <span>大小</span>
      <button type="button" data-act="size-down">−</button>
      <span id="scale-value" title="双击恢复屏幕自适应大小">100%</span>
      <button type="button" data-act="size-up">+</button>
      <button type="button" data-act="recenter" title="回到屏幕右下角">归位</button>
    </div>
  </div>

  <div class="ai-menu-list" id="ai-menu-list" hidden>
    <div id="ai-active-list"></div>
    <button type="button" class="menu-item" id="ai-tools-toggle" data-act="toggle-ai-tools" title="单独开启或关闭各 AI 助手监控开关"><span class="label" id="ai-tools-summary">监控子项 · 10/10</span><span class="hint" id="ai-tools-hint">Orca 等</span></button>
    <div class="ai-tools-grid" id="ai-tools-grid" hidden></div>
  </div>

  <div class="menu-group">
    <button type="button" class="menu-item warn" data-act="perm" hidden>让 Wayland 窗口的打字也传给桌宠…</button>
    <button type="button" class="menu-item" id="menu-autostart" data-act="autostart" role="switch" aria-checked="false" title="开启后登录系统时自动在桌角静默启动 Mizzlet"><span class="label" id="autostart-label">开机自启动</span><span class="switch-knob"></span></button>
    <div class="autostart-notice" id="autostart-notice" hidden></div>
    <button type="button" class="menu-item" id="menu-update" data-act="update" title="检查 Mizzlet 新版本并支持国内加速升级"><span class="label" id="update-label">检查更新</span><span class="update-badge" id="update-badge" hidden>NEW</span></button>
    <button type="button" class="menu-item" data-act="toggle-more"><span class="label">更多工具</span><span class="hint">工坊 / OBS / MCP</span></button>
    <div class="menu-more" id="menu-more" hidden>
      <button type="button" class="menu-item" data-act="both-widgets" title="同时贴桌显示 AI 额度（右上）与今日战况（左下），避开系统左上角区域"><span class="label">双小组件同屏显示</span><kbd>2合1</kbd></button>
      <button type="button" class="menu-item" data-act="close-widgets" title="一键关闭所有已打开的桌面卡片"><span class="label">关闭全部桌面小组件</span><kbd>清理</kbd></button>
      <button type="button" class="menu-item" data-act="workshop-open" title="在浏览器打开 3D 角色创意工坊，零代码捏宠分享"><span class="label">3D 角色创意工坊</span><kbd>DIY</kbd></button>
      <button type="button" class="menu-item" data-act="workshop-paste" title="从剪贴板导入好友发来的工坊链接或 .mizzlet-pet.json"><span class="label">粘贴工坊链接导入</span><kbd id="paste-kbd">Ctrl+V</kbd></button>
      <button type="button" class="menu-item" data-act="theme-import" title="导入本地 .mizzlet.json 主题或 .mizzlet-pet.json 角色文件"><span class="label" id="theme-label">导入角色 / 主题文件</span><kbd id="theme-kbd">JSON</kbd></button>
      <button type="button" class="menu-item" id="menu-theme-reset" data-act="theme-reset" title="恢复为宠物默认主题配色" hidden><span class="label">恢复默认主题配色</span></button>
      <button type="button" class="menu-item" data-act="obs-copy" title="复制本地 OBS 零抠像透明浏览器推流地址"><span class="label">复制 OBS 透明源</span><kbd>OBS</kbd></button>
      <button type="button" class="menu-item" data-act="mcp-copy" title="复制 Claude Code / Cursor / Codex MCP 接入 JSON 配置"><span class="label">复制 MCP 配置</span><kbd>MCP</kbd></button>
      <button type="button" class="menu-item" data-act="github" title="喜欢 Mizzlet 的话，欢迎去 GitHub 点个 Star 支持开源"><span class="label">给 Mizzlet 点个 Star</span><kbd>★</kbd></button>
    </div>
    <button type="button" class="menu-item" data-act="quit"><span class="label">退出 Mizzlet</span><kbd class="shortcut" id="quit-kbd">Ctrl+Shift+Q</kbd></button>
  </div>
`;

/** Fills `menu` with the menu's controls; a missing element is left alone. @param {HTMLElement | null} menu */
export function fillMenu(menu) {
  if (menu) menu.innerHTML = MENU_MARKUP;
}
