import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { HashRouter, Route, Routes } from 'react-router';
import { accountTasksQuery, creditPackagesQuery, defaultDownloadDirQuery } from '@/features/account';
import { creditLedgerQuery, paymentOrdersQuery } from '@/features/activity';
import { useFinishNotifications } from '@/features/notifications';
import { bootstrapSessionQuery, SignInPage } from '@/features/session';
import { useDesktopUpdateFlow } from '@/features/updates';
import { describeError, type LedgerEntry } from '@/lib/gateway';
import { BootScreen } from '@/shared';
import { bootDecision } from './bootDecision';
import { bootingDetail, bootingTitle } from './bootTexts';
import { documentTitle } from './documentTitle';
import { clientVersionQuery } from './queries';
import { RootBoundary } from './PageBoundary';
import { SignedInRoutes } from './SignedInRoutes';
import { useRootActions } from './useRootActions';
import { useStatusBanner } from './useStatusBanner';

const none: never[] = [];

function RootContent() {
  const session = useQuery(bootstrapSessionQuery());
  const clientVersion = useQuery(clientVersionQuery());
  const overview = session.data ?? null;
  const userId = overview?.me.user_id ?? '';
  const signedIn = overview !== null;

  const downloadDir = useQuery(defaultDownloadDirQuery());
  const packages = useQuery(creditPackagesQuery());
  const ledger = useQuery({ ...creditLedgerQuery(), enabled: signedIn });
  // Orders arrive normalised from the gateway library: pages never see "pending".
  const orders = useQuery({ ...paymentOrdersQuery(userId), enabled: signedIn });
  const accountTasks = useQuery({ ...accountTasksQuery(userId), enabled: signedIn });

  const [banner, setBanner] = useStatusBanner();
  useDesktopUpdateFlow({ session: session.data, setBanner });
  useFinishNotifications({ userId: signedIn ? String(userId) : null, workflows: overview?.workflows ?? none });
  const { actions, signInPage, isChoosingDownloadDir, onChooseDownloadDir } = useRootActions(setBanner);

  const version = clientVersion.data;
  useEffect(() => {
    document.title = documentTitle(version);
  }, [version]);

  const state = bootDecision(session, clientVersion);
  switch (state.kind) {
    case 'booting':
      return <BootScreen title={bootingTitle} detail={bootingDetail} banner={banner} />;
    case 'unreachable':
      return (
        <BootScreen
          title="暂时无法连接创作服务"
          detail={describeError(state.error)}
          banner={banner}
          actionLabel="重新连接"
          onAction={() => void actions.reconnect()}
        />
      );
    case 'signed-out':
      return (
        <Routes>
          <Route path="*" element={<SignInPage defaultMode="register" {...signInPage} />} />
        </Routes>
      );
    case 'signed-in': {
      const { me, workflows } = state.overview;
      const ledgerEntries: LedgerEntry[] = ledger.data ?? none;
      return (
        <SignedInRoutes
          shell={{ me, ledger: ledgerEntries, statusBanner: banner, onSignOut: actions.signOut }}
          workflows={workflows}
          onRefreshOverview={actions.refreshOverview}
          activity={{
            orders: orders.data ?? none,
            ledger: ledgerEntries,
            isRefreshing: orders.isFetching || ledger.isFetching,
            onRefresh: actions.refreshActivity,
          }}
          account={{
            me,
            downloadDir: downloadDir.data ?? null,
            tasks: accountTasks.data ?? none,
            packages: packages.data ?? none,
            ledger: ledgerEntries,
            isChoosingDownloadDir,
            onChooseDownloadDir,
            onSignOut: actions.signOut,
            onCreatePaymentOrder: actions.createPaymentOrder,
            onRedeemCoupon: actions.redeemCoupon,
          }}
        />
      );
    }
  }
}

export function AppRoot({ queryClient }: { queryClient: QueryClient }) {
  return (
    <QueryClientProvider client={queryClient}>
      <HashRouter>
        <RootBoundary>
          <RootContent />
        </RootBoundary>
      </HashRouter>
    </QueryClientProvider>
  );
}
