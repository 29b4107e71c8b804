import { describe, expect, it } from 'vitest';
import { GatewayError, describeError, errorText, rawErrorText } from './errors';

describe('GatewayError', () => {
  it('carries its name, status and detail, the detail also being its message', () => {
    const error = new GatewayError(500, 'quota_exhausted');
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: 'GatewayError', status: 500, detail: 'quota_exhausted', message: 'quota_exhausted' });
    expect(error.debug).toBeUndefined();
  });
});

describe('rawErrorText', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ['an error object', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['a text', 'save_cancelled', 'save_cancelled'],
    ['a structure', { code: 7 }, '{"code":7}'],
    ['a number', 42, '42'],
    ['undefined', undefined, 'undefined'],
    ['a value JSON cannot write', cyclic, '[object Object]'],
  ])('of %s', (_case, value, text) => {
    expect(rawErrorText(value)).toBe(text);
  });
});

describe('errorText', () => {
  const emptyWithCause = new Error('', { cause: '  user_suspended ' });
  it.each([
    ['a text, trimmed', '  boom  ', 'boom'],
    ['a blank text', '   ', undefined],
    ['an error with a message', new Error(' bad '), 'bad'],
    ['an error without message falls to its cause', emptyWithCause, 'user_suspended'],
    ['an error without message or cause', new Error(''), undefined],
    ['message wins over later members', { reason: 'r', message: 'm' }, 'm'],
    ['members in order: msg before error', { error: 'e', msg: 'm' }, 'm'],
    ['only reason', { reason: 'because' }, 'because'],
    ['a nested structure', { error: { detail: 'deep' } }, 'deep'],
    ['no telling member gives its JSON', { code: 3 }, '{"code":3}'],
    ['an empty structure', {}, undefined],
    ['blank members only give the JSON text', { message: ' ' }, '{"message":" "}'],
    ['a number', 12, undefined],
    ['null', null, undefined],
  ])('of %s', (_case, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it('survives a structure that contains itself', () => {
    const value: Record<string, unknown> = {};
    value.error = value;
    expect(errorText(value)).toBeUndefined();
  });
});

describe('describeError', () => {
  const signInAgain = '本地登录信息已过期或格式不兼容，请重新注册或登录账号。';
  const unreachable = '无法连接创作服务，请检查服务地址、网络连接或稍后重试。';
  it.each([
    ['invalid_token', '登录状态已失效，请重新登录账号。'],
    ['invalid_token_type', '登录状态已失效，请重新登录账号。'],
    ['user_not_found', '当前账号不存在，请重新登录。'],
    ['user_suspended', '当前账号已被冻结，请联系管理员处理。'],
    ['concurrency_limit', '任务提交被服务端拒绝，请检查服务端并发配置后重试。'],
    ['quota_exhausted', '当前积分不足，请先充值后再试。'],
    ['gpu_resources_unavailable', '当前所需 GPU 型号暂时没有空闲资源，请稍后刷新或换个时间再试。'],
    ['save_cancelled', '你已取消保存操作。'],
  ])('translates the code %s', (code, sentence) => {
    expect(describeError(new GatewayError(400, code))).toBe(sentence);
    expect(describeError(code)).toBe(sentence);
  });

  it.each([
    ['a decoder text with "missing field"', 'invalid args `state` for command `save_auth_state`: missing field `user_id`', signInAgain],
    ['a parser text with "at line"', 'expected value at line 1 column 1', signInAgain],
    ['a text containing "column"', 'bad column', signInAgain],
    ['exactly "Failed to fetch"', new TypeError('Failed to fetch'), unreachable],
    ['a text containing "NetworkError"', 'NetworkError when attempting to fetch resource.', unreachable],
    ['"Failed to fetch" inside a longer text', 'Failed to fetch twice', 'Failed to fetch twice'],
    ['a code inside a longer text', 'quota_exhausted today', 'quota_exhausted today'],
    ['a code with blanks around it', '  quota_exhausted ', '当前积分不足，请先充值后再试。'],
    ['any other text', '兑换码已被使用', '兑换码已被使用'],
    ['an empty error with a code as cause', new Error('', { cause: 'user_suspended' }), '当前账号已被冻结，请联系管理员处理。'],
    ['a structure with only reason', { reason: '余额不足' }, '余额不足'],
    ['an empty structure', {}, '发生未知错误，请稍后重试。'],
    ['nothing', undefined, '发生未知错误，请稍后重试。'],
    ['a number', 500, '发生未知错误，请稍后重试。'],
  ])('of %s', (_case, value, sentence) => {
    expect(describeError(value)).toBe(sentence);
  });
});
