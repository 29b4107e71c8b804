import type { QueryClient } from '@tanstack/react-query';
import { defaultDownloadDirQuery } from '@/features/account';
import { creditLedgerQuery, paymentOrdersQuery } from '@/features/activity';
import { bootstrapSessionQuery, reconnectSessionQuery, type OtpPurpose } from '@/features/session';
import { chooseDefaultDownloadDir } from '@/lib/bridge';
import {
  createPaymentOrder,
  describeError,
  getPaymentOrder,
  login,
  normalizeOrder,
  redeemCoupon,
  register,
  resetPassword,
  sendOtp,
  signOut,
  type Identifier,
} from '@/lib/gateway';
import type { StatusBanner } from '@/shared';

export type SignInInput =
  | { mode: 'login'; account: string; password: string }
  | { mode: 'register'; username: string; email: string; password: string; otpCode: string }
  | { mode: 'forgot'; email: string; otpCode: string; newPassword: string };

export interface RootActionDependencies {
  setBanner: (banner: StatusBanner | null) => void;
  openPaymentWindow: (url: string, orderId: Identifier) => Promise<void>;
}

export interface RootActions {
  signIn: (input: SignInInput) => Promise<void>;
  sendOtp: (email: string, purpose: OtpPurpose) => Promise<void>;
  signOut: () => Promise<void>;
  /** "重新连接" on the unreachable screen: the session read again, as the user's own action. */
  reconnect: () => Promise<void>;
  chooseDownloadDir: () => Promise<void>;
  refreshOverview: () => Promise<void>;
  refreshActivity: () => Promise<void>;
  redeemCoupon: (code: string) => Promise<void>;
  createPaymentOrder: (packageId: Identifier, paymentChannel: string) => Promise<void>;
}

export const paymentWindowFailedTitle = '支付页打开失败';

const ignore = () => {};

/**
 * The actions that touch more than one page. Each runs its call, then re-reads a fixed list of
 * keys one after another. A re-read's failure stays with its query (a failed session read shows
 * the unreachable screen); it does not fail the action that already succeeded.
 */
export function createRootActions(client: QueryClient, { setBanner, openPaymentWindow }: RootActionDependencies): RootActions {
  // A re-read runs the keyed read at once, even where its own options keep a value fresh.
  const settled = (read: Promise<unknown>): Promise<void> => read.then(ignore, ignore);
  const currentSession = () => client.getQueryData(bootstrapSessionQuery().queryKey) ?? null;

  const reReadSession = () => settled(client.fetchQuery({ ...bootstrapSessionQuery(), staleTime: 0 }));
  // The ledger and the orders are read only while someone is signed in.
  const reReadLedger = async () => {
    if (currentSession()) await settled(client.fetchQuery({ ...creditLedgerQuery(), staleTime: 0 }));
  };
  const reReadOrders = async () => {
    const session = currentSession();
    if (session) await settled(client.fetchQuery({ ...paymentOrdersQuery(session.me.user_id), staleTime: 0 }));
  };

  // The one check of an order whose payment page was opened; a failure is of no consequence.
  const checkOrder = async (orderId: Identifier) => {
    const order = normalizeOrder(await getPaymentOrder(orderId));
    await reReadOrders();
    if (order.status === 'paid') {
      await reReadSession();
      await reReadLedger();
    }
  };

  return {
    async signIn(input) {
      if (input.mode === 'login') await login(input.account, input.password);
      else if (input.mode === 'register') await register(input.username, input.email, input.password, input.otpCode);
      else await resetPassword(input.email, input.otpCode, input.newPassword);
      await reReadSession();
      await reReadLedger();
      await reReadOrders();
    },

    async sendOtp(email, purpose) {
      await sendOtp(email, purpose);
    },

    async signOut() {
      await signOut();
      await reReadSession();
      await reReadLedger();
    },

    reconnect: () => settled(client.fetchQuery(reconnectSessionQuery())),

    async chooseDownloadDir() {
      await chooseDefaultDownloadDir();
      await settled(client.fetchQuery({ ...defaultDownloadDirQuery(), staleTime: 0 }));
    },

    refreshOverview: reReadSession,

    async refreshActivity() {
      await reReadOrders();
      await reReadLedger();
      await reReadSession();
    },

    async redeemCoupon(code) {
      await redeemCoupon(code);
      await reReadSession();
      await reReadLedger();
      await reReadSession();
      await reReadLedger();
    },

    async createPaymentOrder(packageId, paymentChannel) {
      const created = await createPaymentOrder(packageId, paymentChannel);
      await reReadSession();
      await reReadLedger();
      const order = normalizeOrder(created);
      if (order.pay_url) {
        try {
          await openPaymentWindow(order.pay_url, order.id);
        } catch (error) {
          setBanner({ tone: 'danger', title: paymentWindowFailedTitle, detail: describeError(error) });
          throw error;
        }
        void checkOrder(order.id).catch(ignore);
      }
      await reReadSession();
      await reReadOrders();
    },
  };
}
