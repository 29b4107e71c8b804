import { describe, expect, it } from 'vitest';
import { readWorkflowSummaries, readWorkflowSummary } from './workflows';

describe('reading the gateway workflow list', () => {
  it('keeps a well-formed summary as sent', () => {
    const sent = {
      workflow_key: 'custom',
      display_name: '定制',
      entry_title: '定制流程',
      entry_subtitle: '副标题',
      description: '说明',
      sort_order: 7,
      task_type: 'image_generation',
      result_kind: 'image',
      timeout_sec: 600,
      complexity_label: '高阶',
      asset_slots: { ref: { kind: 'image', required: true, label: '参考', help_text: '帮助', accept: ['.png'] } },
      param_schema: [
        { key: 'style', label: '风格', control: 'select', required: true, placeholder: '', default: 'a', options: [{ label: 'A', value: 'a' }], step: 1, visible_when: { mode: ['x'] } },
      ],
      required_params: ['style'],
      credit_cost: 12,
      client_visible: true,
      extra_member: 'ignored',
    };
    const expected: Partial<typeof sent> = { ...sent };
    delete expected.extra_member;
    expect(readWorkflowSummary(sent)).toEqual(expected);
  });

  it('fills what pages rely on when the gateway leaves it out', () => {
    expect(readWorkflowSummary({ workflow_key: 'bare' })).toEqual({
      workflow_key: 'bare',
      display_name: '',
      entry_title: '',
      entry_subtitle: '',
      description: '',
      sort_order: 0,
      task_type: '',
      result_kind: '',
      timeout_sec: 0,
      asset_slots: {},
      param_schema: [],
      required_params: [],
    });
  });

  it.each([
    ['slots that are not a map', { asset_slots: [1] }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.asset_slots).toEqual({})],
    ['a slot without accept list', { asset_slots: { a: { kind: 'audio' } } }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.asset_slots.a).toEqual({ kind: 'audio', required: false, label: 'a', help_text: '', accept: [] })],
    ['fields without key are dropped', { param_schema: [{ label: 'x' }, 'y', { key: 'k' }] }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.param_schema.map((f) => f.key)).toEqual(['k'])],
    ['a numeric default becomes text', { param_schema: [{ key: 'steps', default: 30 }] }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.param_schema[0]).toMatchObject({ default: '30', control: 'input', label: 'steps' })],
    ['option values become text', { param_schema: [{ key: 'n', control: 'select', options: [{ label: '一', value: 1 }, null] }] }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.param_schema[0]?.options).toEqual([{ label: '一', value: '1' }])],
    ['a price of the wrong type is no price', { credit_cost: '30' }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.credit_cost).toBeNull()],
    ['a visibility flag of the wrong type is no flag', { client_visible: 'false' }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.client_visible).toBeNull()],
    ['a sort order that is not a number', { sort_order: 'first' }, (s: ReturnType<typeof readWorkflowSummary>) => expect(s?.sort_order).toBe(0)],
  ])('%s', (_case, members, check) => {
    check(readWorkflowSummary({ workflow_key: 'w', ...members }));
  });

  it.each([
    ['not a list', { workflows: [] }, []],
    ['null', null, []],
    ['entries without key or of the wrong kind', [{ display_name: 'x' }, 3, null, { workflow_key: '' }, { workflow_key: 'ok' }], ['ok']],
  ])('drops what is unusable: %s', (_case, value, keys) => {
    expect(readWorkflowSummaries(value).map((summary) => summary.workflow_key)).toEqual(keys);
  });

  it('keeps a slot, a visibility rule or a field named "__proto__" as an ordinary entry', () => {
    // JSON.parse makes "__proto__" an own member, as the gateway's answer would.
    const sent = JSON.parse(
      '{"workflow_key":"w","asset_slots":{"__proto__":{"kind":"image","label":"图"},"constructor":{"kind":"video"}},' +
        '"param_schema":[{"key":"__proto__","visible_when":{"__proto__":["on"]}}]}',
    );
    const summary = readWorkflowSummary(sent);
    expect(Object.keys(summary?.asset_slots ?? {})).toEqual(['__proto__', 'constructor']);
    expect(summary?.asset_slots['__proto__']).toMatchObject({ kind: 'image', label: '图' });
    expect(summary?.asset_slots['toString']).toBeUndefined();
    expect(Object.getPrototypeOf(summary?.asset_slots)).toBeNull();
    const rule = summary?.param_schema[0]?.visible_when;
    expect(rule && Object.keys(rule)).toEqual(['__proto__']);
    expect(rule?.['__proto__']).toEqual(['on']);
    expect(({} as Record<string, unknown>).kind).toBeUndefined();
  });
});
