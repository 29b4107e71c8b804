// User-timing marks that let a benchmark read, from outside, when the wall first stood complete
// and how many cards a task-list update made React commit again. Readers take them with a
// performance observer as they are made; the timeline keeps none, so a gallery left open all day
// does not pile up one mark per card render.

export const wallMark = 'gallery:wall';
export const cardCommitMark = 'gallery:card-commit';

function emit(name: string, detail?: unknown): void {
  performance.mark(name, detail === undefined ? undefined : { detail });
  performance.clearMarks(name);
}

export function markWall(cards: number): void {
  emit(wallMark, { cards });
}

export function markCardCommit(): void {
  emit(cardCommitMark);
}
