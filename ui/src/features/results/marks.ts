// User-timing marks that let a benchmark read, from outside, when the wall first stood complete
// and how many cards a task-list update made React commit again.

export const wallMark = 'gallery:wall';
export const cardCommitMark = 'gallery:card-commit';

export function markWall(cards: number): void {
  performance.mark(wallMark, { detail: { cards } });
}

export function markCardCommit(): void {
  performance.mark(cardCommitMark);
}

/** A page that is gone leaves no marks behind to pile up over a long session. */
export function clearGalleryMarks(): void {
  performance.clearMarks(wallMark);
  performance.clearMarks(cardCommitMark);
}
