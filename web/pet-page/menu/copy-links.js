// @ts-check
// The two things the menu copies for the user: the OBS address of this pet (with its private
// key) and the MCP client configuration for coding agents.

/**
 * What an agent's client needs when the native side cannot say where the program lives (its
 * `get_mcp_config` names the running executable): the installed program, found on PATH.
 */
export const DEFAULT_MCP_CONFIG = JSON.stringify({ mcpServers: { mizzlet: { command: 'mizzlet', args: ['--mcp'] } } }, null, 2);
export const TOAST_MS = 3600;

/**
 * Puts text on the clipboard: the asynchronous clipboard, else a hidden text area and the
 * document's copy command. Never throws.
 * @param {string} text @param {{win: Window, doc: Document}} env @returns {Promise<boolean>}
 */
export async function copyTextSafe(text, { win, doc }) {
  try {
    if (win.navigator.clipboard?.writeText) {
      await win.navigator.clipboard.writeText(text);
      return true;
    }
  } catch { /* the fallback below */ }
  try {
    const area = doc.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.cssText = 'position:fixed;left:0;top:0;opacity:0;pointer-events:none;';
    doc.body.append(area);
    area.select();
    const ok = doc.execCommand('copy');
    area.remove();
    return ok;
  } catch {
    return false;
  }
}

/**
 * @param {{win: Window, doc: Document, shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   showToast: (text: string, kind: 'latest' | 'error', ms: number) => void}} deps
 */
export function createCopyLinks({ win, doc, shell, invoke, showToast }) {
  async function copyObsUrl() {
    const url = shell ? await invoke('get_obs_url').catch(() => null) : null;
    const copied = typeof url === 'string' && url !== '' && (await copyTextSafe(url, { win, doc }));
    if (copied) showToast('已复制专属 OBS 地址，请粘贴到浏览器源', 'latest', TOAST_MS);
    else showToast('无法复制 OBS 地址，请确认桌面桥接已启动', 'error', TOAST_MS);
  }

  async function copyMcpConfig() {
    const given = shell ? await invoke('get_mcp_config').catch(() => null) : null;
    const text = typeof given === 'string' && given !== '' ? given : DEFAULT_MCP_CONFIG;
    if (await copyTextSafe(text, { win, doc })) showToast('已复制 MCP 配置 JSON（可粘贴到 Claude/Cursor）', 'latest', TOAST_MS);
    else showToast('复制 MCP 配置失败', 'error', TOAST_MS);
  }

  return { copyObsUrl, copyMcpConfig };
}
