// The axe-core rules run inside the real page. The page's script policy
// forbids eval, so the library's source goes in as the body of a script call
// of its own, once per document.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const blocking = new Set(['serious', 'critical']);

// Every violation of the page as it stands: { id, impact, help, nodes: [{ target, summary }] }.
export async function axeViolations(driver) {
  if (!(await driver.executeScript('return typeof window.axe === "object"'))) await driver.executeScript(axeSource);
  const answer = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      (result) => done({ violations: result.violations.map((violation) => ({
        id: violation.id,
        impact: violation.impact,
        help: violation.help,
        nodes: violation.nodes.map((node) => ({ target: node.target.join(' '), summary: node.failureSummary })),
      })) }),
      (error) => done({ error: String(error) }),
    );`);
  if (answer.error) throw new Error(`axe-core failed: ${answer.error}`);
  return answer.violations;
}

export const seriousOrCritical = (violations) => violations.filter((violation) => blocking.has(violation.impact));

// One line per rule, then one per element, so a failure says what to fix and where.
export function describeViolations(violations) {
  return violations
    .map((violation) =>
      [`${violation.impact} ${violation.id}: ${violation.help}`,
        ...violation.nodes.map((node) => `    ${node.target}\n      ${String(node.summary).replace(/\n/g, '\n      ')}`)].join('\n'))
    .join('\n');
}
