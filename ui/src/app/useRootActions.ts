import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { openPaymentWindow } from '@/features/account';
import type { OtpPurpose } from '@/features/session';
import { describeError } from '@/lib/gateway';
import type { StatusBanner } from '@/shared';
import { createRootActions, type SignInInput } from './rootActions';

/** The root's actions with the busy and error states the pages are handed. */
export function useRootActions(setBanner: (banner: StatusBanner | null) => void) {
  const client = useQueryClient();
  const actions = useMemo(() => createRootActions(client, { setBanner, openPaymentWindow }), [client, setBanner]);

  const signIn = useMutation({ mutationFn: (input: SignInInput) => actions.signIn(input) });
  const otp = useMutation({ mutationFn: ({ email, purpose }: { email: string; purpose: OtpPurpose }) => actions.sendOtp(email, purpose) });
  const chooseDir = useMutation({ mutationFn: () => actions.chooseDownloadDir() });

  // The sign-in failure wins over a code failure; each stays until its own kind runs again.
  const failure = signIn.error ?? otp.error;

  return {
    actions,
    signInPage: {
      isSubmitting: signIn.isPending || otp.isPending,
      errorMessage: failure ? describeError(failure) : null,
      onSendOtp: (email: string, purpose: OtpPurpose) => otp.mutateAsync({ email, purpose }),
      onLogin: (account: string, password: string) => signIn.mutateAsync({ mode: 'login', account, password }),
      onRegister: (username: string, email: string, password: string, otpCode: string) =>
        signIn.mutateAsync({ mode: 'register', username, email, password, otpCode }),
      onResetPassword: (email: string, otpCode: string, newPassword: string) =>
        signIn.mutateAsync({ mode: 'forgot', email, otpCode, newPassword }),
    },
    isChoosingDownloadDir: chooseDir.isPending,
    onChooseDownloadDir: () => chooseDir.mutateAsync(),
  };
}
