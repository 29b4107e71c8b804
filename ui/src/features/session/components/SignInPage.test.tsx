import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { SignInPage, type SignInPageProps } from './SignInPage';

function renderPage(props: Partial<SignInPageProps> = {}) {
  const callbacks = {
    onSendOtp: vi.fn(async () => {}),
    onLogin: vi.fn(async () => {}),
    onRegister: vi.fn(async () => {}),
    onResetPassword: vi.fn(async () => {}),
  };
  const view = render(<SignInPage defaultMode="register" isSubmitting={false} {...callbacks} {...props} />);
  return { ...callbacks, ...view };
}

const field = (caption: string) => screen.getByRole('textbox', { name: caption });
const password = (caption: string) => screen.getByLabelText(caption);

describe('sign-in page', () => {
  it('opens in register mode with its intro, fields and hints', () => {
    renderPage();
    expect(screen.getByRole('heading', { level: 1, name: '进入创作' })).toBeInTheDocument();
    expect(screen.getByText('创建账号。')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '注册' })).toBeInTheDocument();
    expect(field('用户名')).toHaveAttribute('placeholder', '用户名');
    expect(field('邮箱')).toHaveAttribute('autocomplete', 'email');
    expect(password('密码')).toHaveAttribute('type', 'password');
    expect(field('验证码')).toHaveAttribute('placeholder', '6 位验证码');
    expect(screen.getByRole('button', { name: '注册账号' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '发送验证码' })).toBeDisabled();
  });

  it.each(['login', 'register', 'forgot'] as const)('in %s mode holds everything inside its one main landmark, under one title', (mode) => {
    const { container } = renderPage({ defaultMode: mode, errorMessage: '网络异常' });
    const main = screen.getByRole('main');
    expect(container.children).toHaveLength(1);
    expect(container.firstElementChild).toBe(main);
    expect(screen.getAllByRole('heading', { level: 1 }).map((heading) => heading.textContent)).toEqual(['进入创作']);
    expect(screen.getAllByRole('heading', { level: 2 })).toHaveLength(1);
  });

  it('opens in login mode when the root names no mode', () => {
    render(<SignInPage isSubmitting={false} onSendOtp={vi.fn()} onLogin={vi.fn()} onRegister={vi.fn()} onResetPassword={vi.fn()} />);
    expect(screen.getByText('登录后继续。')).toBeInTheDocument();
    expect(within(screen.getByRole('group', { name: '辅助入口' })).getAllByRole('button').map((b) => b.textContent)).toEqual([
      '还没有账号？注册',
      '忘记密码？',
    ]);
  });

  it('sends the values exactly as typed, and a password of blanks counts', async () => {
    const { onRegister } = renderPage();
    await userEvent.type(field('用户名'), ' lin ');
    await userEvent.type(field('邮箱'), ' lin@example.cn');
    await userEvent.type(password('密码'), '   ');
    await userEvent.type(field('验证码'), '123456');
    await userEvent.click(screen.getByRole('button', { name: '注册账号' }));
    expect(onRegister).toHaveBeenCalledWith(' lin ', ' lin@example.cn', '   ', '123456');
  });

  it('a user name of blanks keeps registration disabled', async () => {
    renderPage();
    await userEvent.type(field('用户名'), '   ');
    await userEvent.type(field('邮箱'), 'l@x.cn');
    await userEvent.type(password('密码'), 'pw');
    await userEvent.type(field('验证码'), '1');
    expect(screen.getByRole('button', { name: '注册账号' })).toBeDisabled();
  });

  it('Enter submits a complete form and does nothing while the button is disabled', async () => {
    const { onLogin } = renderPage({ defaultMode: 'login' });
    await userEvent.type(field('账号'), 'lin{Enter}');
    expect(onLogin).not.toHaveBeenCalled();
    await userEvent.type(password('密码'), 'pw{Enter}');
    expect(onLogin).toHaveBeenCalledWith('lin', 'pw');
  });

  it('while busy, every button that acts is disabled and the submit shows its busy text', () => {
    renderPage({ isSubmitting: true, defaultMode: 'forgot' });
    expect(screen.getByRole('button', { name: '提交中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '发送验证码' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '返回登录' })).toBeEnabled();
  });

  it('a sent code shows the notice; a change of mode and back clears it and the code but keeps the e-mail', async () => {
    const { onSendOtp } = renderPage();
    await userEvent.type(field('邮箱'), 'lin@example.cn');
    await userEvent.type(field('验证码'), '654321');
    await userEvent.click(screen.getByRole('button', { name: '发送验证码' }));
    expect(onSendOtp).toHaveBeenCalledWith('lin@example.cn', 'register');
    expect(await screen.findByText('验证码已发送。')).toHaveClass('message');
    await userEvent.click(screen.getByRole('button', { name: '返回登录' }));
    await userEvent.click(screen.getByRole('button', { name: '还没有账号？注册' }));
    expect(screen.queryByText('验证码已发送。')).not.toBeInTheDocument();
    expect(field('验证码')).toHaveValue('');
    expect(field('邮箱')).toHaveValue('lin@example.cn');
  });

  it.each([
    ['another mode that shows notices', ['返回登录', '忘记密码？']],
    ['the same mode opened again', ['返回登录', '还没有账号？注册']],
  ])('a code request that answers after a change of mode shows no notice in %s', async (_case, links) => {
    let answer = () => {};
    const onSendOtp = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
    renderPage({ onSendOtp });
    await userEvent.type(field('邮箱'), 'lin@example.cn');
    await userEvent.click(screen.getByRole('button', { name: '发送验证码' }));
    for (const link of links) await userEvent.click(screen.getByRole('button', { name: link }));
    await act(async () => answer());
    expect(screen.queryByText('验证码已发送。')).not.toBeInTheDocument();
  });

  it('the reset form asks for a code for "forgot_password" with its own e-mail', async () => {
    const { onSendOtp, onResetPassword } = renderPage({ defaultMode: 'forgot' });
    await userEvent.type(field('邮箱'), 'l@x.cn');
    await userEvent.click(screen.getByRole('button', { name: '发送验证码' }));
    expect(onSendOtp).toHaveBeenCalledWith('l@x.cn', 'forgot_password');
    await userEvent.type(field('验证码'), '1');
    await userEvent.type(password('新密码'), 'n');
    await userEvent.click(screen.getByRole('button', { name: '重置密码' }));
    expect(onResetPassword).toHaveBeenCalledWith('l@x.cn', '1', 'n');
  });

  it('a failed code request leaves no notice, and the error comes from the root', async () => {
    const { rerender } = renderPage({ onSendOtp: vi.fn(async () => Promise.reject(new Error('x'))) });
    await userEvent.type(field('邮箱'), 'l@x.cn');
    await userEvent.click(screen.getByRole('button', { name: '发送验证码' }));
    expect(screen.queryByText('验证码已发送。')).not.toBeInTheDocument();
    rerender(
      <SignInPage defaultMode="register" isSubmitting={false} errorMessage="当前账号已被冻结，请联系管理员处理。" onSendOtp={vi.fn()} onLogin={vi.fn()} onRegister={vi.fn()} onResetPassword={vi.fn()} />,
    );
    expect(screen.getByText('当前账号已被冻结，请联系管理员处理。')).toHaveClass('message', 'error');
    expect(field('邮箱')).toHaveValue('l@x.cn');
  });
});
