import { afterEach, describe, expect, it, vi } from 'vitest';
import * as commands from './commands';
import { invoke, isDesktopHost, setTransport, type Transport } from './invoke';

afterEach(() => {
  setTransport(null);
  delete window.__VANTOREL__;
});

describe('desktop host detection', () => {
  it('is false without the injected bridge and true with it', () => {
    expect(isDesktopHost()).toBe(false);
    window.__VANTOREL__ = { invoke: async () => null };
    expect(isDesktopHost()).toBe(true);
  });
});

describe('host transport', () => {
  it('passes the command and its arguments to the injected bridge and returns its value', async () => {
    const hostInvoke = vi.fn(async () => '1.3.2');
    window.__VANTOREL__ = { invoke: hostInvoke };
    await expect(invoke('get_client_version')).resolves.toBe('1.3.2');
    expect(hostInvoke).toHaveBeenCalledWith('get_client_version', {});
  });

  it.each([
    ['plain text', 'invalid_file_name', 'invalid_file_name'],
    ['an error object', new Error('boom'), 'boom'],
    ['a structured value', { code: 7 }, '{"code":7}'],
  ])('rejects with text when the host rejects with %s', async (_case, reason, text) => {
    window.__VANTOREL__ = { invoke: async () => Promise.reject(reason) };
    await expect(invoke('open_path', { path: '/x' })).rejects.toBe(text);
  });

  it('rejects with text outside the host', async () => {
    await expect(invoke('get_client_version')).rejects.toBeTypeOf('string');
  });
});

describe('command wrappers', () => {
  const state = { user_id: 'u1', access_token: 'a', refresh_token: 'r' };
  const upload = { gatewayUrl: 'g', accessToken: 'a', filePath: '/p', fileNameOverride: 'p', assetKind: 'image' };
  const post = { gatewayUrl: 'g', accessToken: 'a', path: '/api/v1/tasks', payloadJson: '{}' };

  it.each([
    ['getClientVersion', () => commands.getClientVersion(), 'get_client_version', {}],
    ['getDefaultDownloadDir', () => commands.getDefaultDownloadDir(), 'get_default_download_dir', {}],
    ['chooseDefaultDownloadDir', () => commands.chooseDefaultDownloadDir(), 'choose_default_download_dir', {}],
    ['loadAuthState', () => commands.loadAuthState(), 'load_auth_state', {}],
    ['saveAuthState', () => commands.saveAuthState(state), 'save_auth_state', { state }],
    ['clearAuthState', () => commands.clearAuthState(), 'clear_auth_state', {}],
    ['pickFile', () => commands.pickFile('参考图', ['.png']), 'pick_file', { title: '参考图', accept: ['.png'] }],
    ['saveDownloadFile', () => commands.saveDownloadFile('a.png', [0, 255]), 'save_download_file', { fileName: 'a.png', bytes: [0, 255] }],
    ['uploadAssetNative', () => commands.uploadAssetNative(upload), 'upload_asset_native', upload],
    ['postJsonNative', () => commands.postJsonNative(post), 'post_json_native', post],
  ])('%s sends %s with its named arguments and passes the answer through', async (_name, call, command, args) => {
    const answer = { any: 'value' };
    const transport = vi.fn<Transport>(async () => answer);
    setTransport(transport);
    await expect(call()).resolves.toBe(answer);
    expect(transport).toHaveBeenCalledWith(command, args);
  });

  it('passes a command failure through as the host text', async () => {
    setTransport(async () => Promise.reject('save_cancelled'));
    await expect(commands.saveDownloadFile('a.png', [])).rejects.toBe('save_cancelled');
  });
});
