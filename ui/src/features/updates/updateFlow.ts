import type { StatusBanner } from '@/shared';
import type { DesktopUpdate } from './api/update';
import { checkFailedBanner, installFailedBanner, noUpdateToInstallText, phaseBanner, preparingBanner, waitingBanner } from './banners';
import { decideUpdate, type UpdateCheckState, type UpdateSituation } from './updateDecision';

export interface UpdateFlowInput {
  session: UpdateSituation['session'];
  check: UpdateCheckState & { update: DesktopUpdate | null | undefined };
}

export interface UpdateFlowDependencies {
  setBanner: (banner: StatusBanner | null) => void;
  /** Loads the update check again, whatever its freshness; resolves when the load has ended. */
  reloadCheck: () => Promise<unknown>;
}

export interface DesktopUpdateFlow {
  /** Takes the latest session value and check state and acts on them. */
  evaluate: (input: UpdateFlowInput) => void;
  /** Installs the offered version; while one installation runs, answers that one. Never rejects. */
  install: () => Promise<void>;
  /** "重新尝试": forgets the attempted version and installs again. */
  retry: () => Promise<void>;
  /** "重新检查": forgets the attempted version and loads the check again. */
  recheck: () => Promise<void>;
  readonly attemptedVersion: string | null;
  readonly installing: boolean;
}

/**
 * The update decision and the installation, for the life of the document. The attempted version
 * is set before the download begins and the running installation is held until it ends, so no
 * re-evaluation during or after an installation starts another one.
 */
export function createDesktopUpdateFlow({ setBanner, reloadCheck }: UpdateFlowDependencies): DesktopUpdateFlow {
  let input: UpdateFlowInput | null = null;
  let attemptedVersion: string | null = null;
  let running: Promise<void> | null = null;

  function act() {
    if (!input) return;
    const step = decideUpdate({ ...input, installing: running !== null, attemptedVersion });
    switch (step.kind) {
      case 'check-failed':
        setBanner(checkFailedBanner(step.error, recheck));
        return;
      case 'clear':
        setBanner(null);
        return;
      case 'wait':
        setBanner(waitingBanner(step.version, step.activeTasks));
        return;
      case 'install':
        setBanner(preparingBanner(step.version));
        void install();
        return;
      case 'leave':
        return;
    }
  }

  async function runInstallation(): Promise<void> {
    try {
      const update = input?.check.update;
      if (!update) throw new Error(noUpdateToInstallText);
      attemptedVersion = update.version;
      await update.install(({ phase }) => setBanner(phaseBanner(phase, update.version)));
    } catch (error) {
      setBanner(installFailedBanner(error, retry));
    }
  }

  function install(): Promise<void> {
    if (running) return running;
    running = runInstallation().finally(() => {
      running = null;
      act();
    });
    act();
    return running;
  }

  function retry(): Promise<void> {
    if (running) return running;
    attemptedVersion = null;
    return install();
  }

  async function recheck(): Promise<void> {
    if (!running) attemptedVersion = null;
    await reloadCheck();
  }

  return {
    evaluate(next) {
      input = next;
      act();
    },
    install,
    retry,
    recheck,
    get attemptedVersion() {
      return attemptedVersion;
    },
    get installing() {
      return running !== null;
    },
  };
}
