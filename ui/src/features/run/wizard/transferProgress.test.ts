import { describe, expect, it } from 'vitest';
import { formatRate, noProgress, progressPercent, recordProgress, transferSpeed, uploadingText } from './transferProgress';

const MiB = 1024 * 1024;

describe('upload progress', () => {
  it('reads only "加入中..." before the host has reported anything', () => {
    expect(uploadingText(noProgress)).toBe('加入中...');
  });

  it('shows the percentage first, then the speed once two reports span some time', () => {
    const first = recordProgress(noProgress, 10 * MiB, 100 * MiB, 0);
    expect(uploadingText(first)).toBe('加入中... 10%');
    const second = recordProgress(first, 40 * MiB, 100 * MiB, 2000);
    expect(uploadingText(second)).toBe('加入中... 40% · 15.0 MB/s');
  });

  it('takes the speed over the last seconds only, so a stall shows', () => {
    let progress = recordProgress(noProgress, 0, 4 * 1024 * MiB, 0);
    progress = recordProgress(progress, 1024 * MiB, 4 * 1024 * MiB, 1000);
    progress = recordProgress(progress, 1024 * MiB, 4 * 1024 * MiB, 5000);
    progress = recordProgress(progress, 1024 * MiB, 4 * 1024 * MiB, 6000);
    expect(transferSpeed(progress)).toBe(0);
    expect(progress.samples.length).toBeLessThanOrEqual(3);
  });

  it.each([
    [0, 0, null],
    [5, 0, null],
    [1, 3, 33],
    [3, 3, 100],
    [4, 3, 100],
  ])('%i of %i bytes is %s percent', (sent, total, expected) => {
    expect(progressPercent({ ...noProgress, sentBytes: sent, totalBytes: total })).toBe(expected);
  });

  it.each([
    [512, '512 B/s'],
    [1536, '1.5 KB/s'],
    [250 * 1024, '250 KB/s'],
    [3.25 * MiB, '3.3 MB/s'],
    [2.5 * 1024 * MiB, '2.5 GB/s'],
    [4096 * 1024 * MiB, '4096 GB/s'],
  ])('%i bytes per second reads %s', (rate, expected) => {
    expect(formatRate(rate)).toBe(expected);
  });
});
