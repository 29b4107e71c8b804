import { useState } from 'react';
import { describeError } from '@/lib/gateway';
import { savedFolder } from '../gallery';

export interface SaveNoticeProps {
  /** Where the file was saved. */
  path: string;
  onReveal: (path: string) => Promise<unknown>;
}

/** Says where a saved result went and offers to show it there. */
export function SaveNotice({ path, onReveal }: SaveNoticeProps) {
  const [failure, setFailure] = useState<string | null>(null);
  const reveal = () => {
    setFailure(null);
    onReveal(path).catch((error: unknown) => setFailure(describeError(error)));
  };
  return (
    <div className="gallery-lightbox-notice" role="status">
      <span className="gallery-lightbox-notice-text">
        已保存到 <span className="gallery-lightbox-notice-folder">{savedFolder(path)}</span>
      </span>
      <button type="button" className="gallery-lightbox-notice-action" onClick={reveal}>
        在文件夹中显示
      </button>
      {failure !== null ? (
        <span className="gallery-lightbox-notice-error" role="alert">
          {failure}
        </span>
      ) : null}
    </div>
  );
}
