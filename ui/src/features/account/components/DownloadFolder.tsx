import { useState } from 'react';
import { describeError } from '@/lib/gateway';

export interface DownloadFolderProps {
  downloadDir: string | null;
  isChoosingDownloadDir: boolean;
  onChooseDownloadDir: () => Promise<void>;
}

/** Where the save dialog for results opens, and the way to change it. */
export function DownloadFolder({ downloadDir, isChoosingDownloadDir, onChooseDownloadDir }: DownloadFolderProps) {
  const [failure, setFailure] = useState<string | null>(null);
  const choose = async () => {
    setFailure(null);
    try {
      await onChooseDownloadDir();
    } catch (error) {
      setFailure(describeError(error));
    }
  };
  return (
    <div className="account-download-dir">
      <span className="account-download-dir-caption">下载文件夹</span>
      {downloadDir ? (
        <p className="account-download-dir-path" title={downloadDir}>
          {downloadDir}
        </p>
      ) : (
        <p className="account-download-dir-path is-unset">尚未设置，保存时由系统选择位置。</p>
      )}
      <button type="button" className="button-secondary" disabled={isChoosingDownloadDir} onClick={() => void choose()}>
        {isChoosingDownloadDir ? '选择中...' : '更改文件夹'}
      </button>
      {failure ? <p className="message error">{failure}</p> : null}
    </div>
  );
}
