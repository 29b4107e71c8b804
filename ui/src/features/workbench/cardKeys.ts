// A gateway workflow may use a built-in key (its card then stands beside the built-in one), and a
// list may name a key twice, so a card's identity is its key and how often that key came before.
// A count holds no colon, so the text before the first one tells the keys apart.
export function cardKeys(workflows: readonly { workflow_key: string }[]): string[] {
  const seen = new Map<string, number>();
  return workflows.map(({ workflow_key: key }) => {
    const count = seen.get(key) ?? 0;
    seen.set(key, count + 1);
    return `${count}:${key}`;
  });
}
