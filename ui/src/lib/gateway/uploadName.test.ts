import { describe, expect, it } from 'vitest';
import { sanitizeUploadFileName } from './uploadName';

describe('sanitizeUploadFileName', () => {
  it.each([
    ['a Chinese stem with blanks keeps one "_" before the ending', '/home/me/我的 照片.png', '_.png'],
    ['a blank inside an ASCII name', 'my photo.jpg', 'my_photo.jpg'],
    ['a run of mixed unsafe characters', 'a  &%b.wav', 'a_b.wav'],
    ['blanks around the name are trimmed first', '  clip.mp4  ', 'clip.mp4'],
    ['only white space', '   ', 'upload.bin'],
    ['a path ending in a slash', '/tmp/dir/', 'upload.bin'],
    ['Windows directories', 'C:\\Users\\me\\voice.mp3', 'voice.mp3'],
    ['mixed slashes', 'C:\\Users/me\\x/y.webp', 'y.webp'],
    ['safe punctuation is kept', 'a-b_c.d.png', 'a-b_c.d.png'],
    ['200 ASCII letters keep the first 120', 'a'.repeat(200), 'a'.repeat(120)],
  ])('%s', (_case, path, name) => {
    expect(sanitizeUploadFileName(path)).toBe(name);
  });
});
