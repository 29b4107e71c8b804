import { afterEach, describe, expect, it, vi } from 'vitest';
import { dictionary } from '@/lib/dictionary';
import { gatewaySummary } from '@/test/summaries';
import { canRunAgain, runAgainRoute } from './runAgain';
import { readTaskRecipes, recipeForTask, recipeLimit, recipeStoreBudget, saveTaskRecipe, taskRecipesKey, type TaskRecipe } from './taskRecipes';

const recipe = (taskId: string, overrides: Partial<TaskRecipe> = {}): TaskRecipe => ({
  taskId,
  entryKey: 'all_in_one_text_to_image',
  workflowKey: 'text_to_image',
  values: dictionary([
    ['prompt', '霓虹街区'],
    ['engine_mode', 'fast'],
  ]),
  assets: dictionary([['reference_image', { id: 0, file_name: 'ref.png' }]]),
  savedAt: 1000,
  ...overrides,
});

const stored = () => JSON.parse(window.localStorage.getItem(taskRecipesKey) ?? 'null');

afterEach(() => {
  vi.restoreAllMocks();
});

describe('task recipe store', () => {
  it('keeps a recipe per user and gives it back with its values and assets', () => {
    saveTaskRecipe('u-1', recipe('t1'));
    saveTaskRecipe(7, recipe('t1', { values: dictionary([['prompt', '别人的']]) }));
    expect(recipeForTask('u-1', 't1')).toEqual(recipe('t1'));
    expect(recipeForTask('7', 't1')?.values.prompt).toBe('别人的');
    expect(recipeForTask('u-2', 't1')).toBeNull();
    expect(recipeForTask('u-1', 'missing')).toBeNull();
    expect(stored()['u-1'][0]).toEqual({
      task_id: 't1',
      entry_key: 'all_in_one_text_to_image',
      workflow_key: 'text_to_image',
      values: { prompt: '霓虹街区', engine_mode: 'fast' },
      assets: { reference_image: { id: 0, file_name: 'ref.png' } },
      saved_at: 1000,
    });
  });

  it('keeps the price the task was started at, and reads recipes kept before it without one', () => {
    saveTaskRecipe('u-1', recipe('priced', { price: '4-9 积分' }));
    saveTaskRecipe('u-1', recipe('older'));
    expect(recipeForTask('u-1', 'priced')?.price).toBe('4-9 积分');
    expect(stored()['u-1'][1].price).toBe('4-9 积分');
    expect(recipeForTask('u-1', 'older')).not.toHaveProperty('price');
    expect(stored()['u-1'][0]).not.toHaveProperty('price');
  });

  it('keeps the newest 500 per user, newest first, and a task saved again only once', () => {
    for (let index = 0; index < recipeLimit + 3; index += 1) saveTaskRecipe('u-1', recipe(`t${index}`, { savedAt: index }));
    saveTaskRecipe('u-2', recipe('other'));
    saveTaskRecipe('u-1', recipe('t300', { savedAt: 9999 }));
    const kept = readTaskRecipes('u-1');
    expect(kept).toHaveLength(recipeLimit);
    expect(kept.slice(0, 3).map(({ taskId }) => taskId)).toEqual(['t300', 't502', 't501']);
    expect(kept.filter(({ taskId }) => taskId === 't300')).toHaveLength(1);
    expect(recipeForTask('u-1', 't2')).toBeNull();
    expect(recipeForTask('u-1', 't3')).not.toBeNull();
    expect(readTaskRecipes('u-2')).toHaveLength(1);
  });

  it('gives way to the oldest recipes of any user when the budget is reached', () => {
    const long = 'a'.repeat(recipeStoreBudget / 4);
    saveTaskRecipe('u-1', recipe('old', { savedAt: 1, values: dictionary([['prompt', long]]) }));
    saveTaskRecipe('u-2', recipe('mid', { savedAt: 2, values: dictionary([['prompt', long]]) }));
    saveTaskRecipe('u-1', recipe('new', { savedAt: 3, values: dictionary([['prompt', long]]) }));
    saveTaskRecipe('u-2', recipe('newest', { savedAt: 4, values: dictionary([['prompt', long]]) }));
    expect(window.localStorage.getItem(taskRecipesKey)?.length).toBeLessThanOrEqual(recipeStoreBudget);
    expect(recipeForTask('u-1', 'old')).toBeNull();
    expect(readTaskRecipes('u-1').map(({ taskId }) => taskId)).toEqual(['new']);
    expect(readTaskRecipes('u-2').map(({ taskId }) => taskId)).toEqual(['newest', 'mid']);
  });

  it('halves what it keeps while the storage is full, down to the newest recipe', () => {
    for (let index = 0; index < 8; index += 1) saveTaskRecipe('u-1', recipe(`t${index}`, { savedAt: index }));
    const realSetItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (value.length > 1200) throw new DOMException('full', 'QuotaExceededError');
      realSetItem.call(this, key, value);
    });
    saveTaskRecipe('u-1', recipe('t8', { savedAt: 8 }));
    const kept = readTaskRecipes('u-1').map(({ taskId }) => taskId);
    expect(kept[0]).toBe('t8');
    expect(kept.length).toBeLessThan(9);
    expect(kept).toEqual(['t8', 't7', 't6', 't5', 't4'].slice(0, kept.length));
  });

  it('reads and writes nothing without usable storage, failing nowhere', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    expect(() => saveTaskRecipe('u-1', recipe('t1'))).not.toThrow();
    expect(recipeForTask('u-1', 't1')).toBeNull();
  });

  it.each([
    ['a blank user', '  '],
    ['an empty user', ''],
  ])('keeps nothing for %s', (_case, userId) => {
    saveTaskRecipe(userId, recipe('t1'));
    expect(window.localStorage.getItem(taskRecipesKey)).toBeNull();
    expect(readTaskRecipes(userId)).toEqual([]);
  });
});

describe('reading a store that was tampered with', () => {
  const good = { task_id: 't1', entry_key: 'e', workflow_key: 'w', values: { prompt: 'p' }, assets: { s: { id: 'a1', file_name: 'a.png' } }, saved_at: 5 };

  it.each<[string, string, string[]]>([
    ['text that is not JSON', '{not json', []],
    ['a list instead of users', JSON.stringify([good]), []],
    ['a user whose recipes are not a list', JSON.stringify({ 'u-1': good }), []],
    ['recipes without a task or entry', JSON.stringify({ 'u-1': [{ ...good, task_id: '' }, { ...good, task_id: 't2', entry_key: 3 }, null, 'x', good] }), ['t1']],
    ['the same task twice', JSON.stringify({ 'u-1': [good, { ...good, entry_key: 'later' }] }), ['t1']],
  ])('%s', (_case, text, taskIds) => {
    window.localStorage.setItem(taskRecipesKey, text);
    expect(readTaskRecipes('u-1').map(({ taskId }) => taskId)).toEqual(taskIds);
  });

  it('drops values and assets of the wrong shape and keeps the rest, in objects without a prototype', () => {
    window.localStorage.setItem(
      taskRecipesKey,
      JSON.stringify({
        'u-1': [
          {
            ...good,
            values: { prompt: 'p', size: 3, constructor: 'c' },
            assets: { s: { id: 0, file_name: 'a.png' }, bad: { id: null, file_name: 'b.png' }, nameless: { id: 4 } },
            saved_at: 'yesterday',
          },
        ],
      }),
    );
    const [read] = readTaskRecipes('u-1');
    expect(Object.getPrototypeOf(read?.values)).toBeNull();
    expect(Object.getPrototypeOf(read?.assets)).toBeNull();
    expect(Object.keys(read?.values ?? {})).toEqual(['prompt', 'constructor']);
    expect(read?.assets).toEqual(dictionary([['s', { id: 0, file_name: 'a.png' }]]));
    expect(read?.savedAt).toBe(0);
  });

  it.each([
    ['a number', 7],
    ['null', null],
    ['an object', { credits: 7 }],
  ])('reads a price that is %s as none, keeping the recipe', (_case, price) => {
    window.localStorage.setItem(taskRecipesKey, JSON.stringify({ 'u-1': [{ ...good, price }] }));
    const read = recipeForTask('u-1', 't1');
    expect(read?.values.prompt).toBe('p');
    expect(read).not.toHaveProperty('price');
  });

  it('reads a "__proto__" field as an ordinary value', () => {
    window.localStorage.setItem(taskRecipesKey, `{"u-1":[{"task_id":"t1","entry_key":"e","workflow_key":"w","values":{"__proto__":"v"},"assets":{}}]}`);
    const values = recipeForTask('u-1', 't1')?.values;
    expect(values && Object.hasOwn(values, '__proto__')).toBe(true);
    expect(Object.prototype).not.toHaveProperty('v');
  });
});

describe('running a task again', () => {
  it.each<[string, TaskRecipe | null, string | null]>([
    ['a built-in entry opens its run page', recipe('t1'), '/workflows/all-in-one-text-to-image?again=t1'],
    ['a gateway workflow opens under its key', recipe('t2', { entryKey: 'custom_flow' }), '/workflows/custom_flow?again=t2'],
    ['a task id is carried safely', recipe('a&b=c'), '/workflows/all-in-one-text-to-image?again=a%26b%3Dc'],
    ['an entry that no longer exists offers nothing', recipe('t3', { entryKey: 'retired_flow' }), null],
    ['a task without a recipe offers nothing', null, null],
  ])('%s', (_case, saved, route) => {
    if (saved) saveTaskRecipe('u-1', saved);
    const workflows = [gatewaySummary({ workflow_key: 'custom_flow' })];
    const taskId = saved?.taskId ?? 'made-elsewhere';
    expect(runAgainRoute('u-1', taskId, workflows)).toBe(route);
    expect(canRunAgain('u-1', taskId, workflows)).toBe(route !== null);
    expect(runAgainRoute('u-2', taskId, workflows)).toBeNull();
  });
});
