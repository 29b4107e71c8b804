import { useState, type FormEvent } from 'react';
import {
  canSendCode,
  canSubmit,
  emptySignInFields,
  fieldsForModeChange,
  type OtpPurpose,
  type SignInFields,
  type SignInMode,
} from '../signInForm';

export interface SignInPageProps {
  defaultMode?: SignInMode;
  isSubmitting: boolean;
  errorMessage?: string | null;
  onSendOtp: (email: string, purpose: OtpPurpose) => Promise<void>;
  onLogin: (account: string, password: string) => Promise<void>;
  onRegister: (username: string, email: string, password: string, otpCode: string) => Promise<void>;
  onResetPassword: (email: string, otpCode: string, newPassword: string) => Promise<void>;
}

const modeLines: Record<SignInMode, string> = { login: '登录后继续。', register: '创建账号。', forgot: '重置密码。' };
const modeTitles: Record<SignInMode, string> = { login: '登录', register: '注册', forgot: '重置密码' };

interface FieldSpec {
  name: keyof SignInFields;
  caption: string;
  type: 'text' | 'password';
  placeholder: string;
  autoComplete: string;
}

const modeFields: Record<SignInMode, FieldSpec[]> = {
  login: [
    { name: 'account', caption: '账号', type: 'text', placeholder: '输入用户名或邮箱', autoComplete: 'username' },
    { name: 'loginPassword', caption: '密码', type: 'password', placeholder: '输入密码', autoComplete: 'current-password' },
  ],
  register: [
    { name: 'username', caption: '用户名', type: 'text', placeholder: '用户名', autoComplete: 'username' },
    { name: 'registerEmail', caption: '邮箱', type: 'text', placeholder: '邮箱地址', autoComplete: 'email' },
    { name: 'registerPassword', caption: '密码', type: 'password', placeholder: '设置密码', autoComplete: 'new-password' },
    { name: 'registerCode', caption: '验证码', type: 'text', placeholder: '6 位验证码', autoComplete: 'one-time-code' },
  ],
  forgot: [
    { name: 'resetEmail', caption: '邮箱', type: 'text', placeholder: '注册邮箱', autoComplete: 'email' },
    { name: 'resetCode', caption: '验证码', type: 'text', placeholder: '6 位验证码', autoComplete: 'one-time-code' },
    { name: 'resetPassword', caption: '新密码', type: 'password', placeholder: '输入新密码', autoComplete: 'new-password' },
  ],
};

const submitTexts: Record<SignInMode, [idle: string, busy: string]> = {
  login: ['登录账号', '登录中...'],
  register: ['注册账号', '注册中...'],
  forgot: ['重置密码', '提交中...'],
};

// The root shows every failure through `errorMessage`; the page only has to keep the promise handled.
const ignoreFailure = () => {};

export function SignInPage({
  defaultMode = 'login',
  isSubmitting,
  errorMessage,
  onSendOtp,
  onLogin,
  onRegister,
  onResetPassword,
}: SignInPageProps) {
  const [mode, setMode] = useState<SignInMode>(defaultMode);
  const [fields, setFields] = useState<SignInFields>(emptySignInFields);
  // Each change of mode opens a new visit; a notice belongs to the visit in which its request was
  // made, so an answer that arrives after the user moved on shows nowhere.
  const [visit, setVisit] = useState(0);
  const [notice, setNotice] = useState<{ text: string; visit: number } | null>(null);

  const submitEnabled = canSubmit(mode, fields, isSubmitting);
  const codeEnabled = canSendCode(mode, fields, isSubmitting);

  const changeMode = (next: SignInMode) => {
    setMode(next);
    setFields(fieldsForModeChange);
    setVisit((current) => current + 1);
    setNotice(null);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!submitEnabled) return;
    const f = fields;
    const action =
      mode === 'login'
        ? onLogin(f.account, f.loginPassword)
        : mode === 'register'
          ? onRegister(f.username, f.registerEmail, f.registerPassword, f.registerCode)
          : onResetPassword(f.resetEmail, f.resetCode, f.resetPassword);
    action.catch(ignoreFailure);
  };

  const sendCode = () => {
    if (!codeEnabled) return;
    const request = mode === 'register' ? onSendOtp(fields.registerEmail, 'register') : onSendOtp(fields.resetEmail, 'forgot_password');
    request.then(() => setNotice({ text: '验证码已发送。', visit }), ignoreFailure);
  };

  const [idleText, busyText] = submitTexts[mode];

  return (
    <main className="boot-shell auth-shell">
      <section className="auth-panel">
        <div className="auth-intro">
          <p className="eyebrow">VANTOREL</p>
          <h1>进入创作</h1>
          <p className="muted">{modeLines[mode]}</p>
        </div>
        <form className="activation-card auth-form" onSubmit={submit} noValidate>
          <div className="auth-form-header">
            <h2>{modeTitles[mode]}</h2>
          </div>
          {modeFields[mode].map((spec) => (
            <label className="field" key={spec.name}>
              <span>{spec.caption}</span>
              <input
                type={spec.type}
                name={spec.name}
                placeholder={spec.placeholder}
                autoComplete={spec.autoComplete}
                value={fields[spec.name]}
                onChange={(event) => {
                  const value = event.target.value;
                  setFields((current) => ({ ...current, [spec.name]: value }));
                }}
              />
            </label>
          ))}
          <div className="auth-actions">
            {mode !== 'login' ? (
              <button type="button" className="button-secondary" disabled={!codeEnabled} onClick={sendCode}>
                发送验证码
              </button>
            ) : null}
            <button type="submit" className="button-primary" disabled={!submitEnabled}>
              {isSubmitting ? busyText : idleText}
            </button>
          </div>
          {mode === 'login' ? (
            <div className="auth-secondary-links" role="group" aria-label="辅助入口">
              <button type="button" className="text-link-button" onClick={() => changeMode('register')}>
                还没有账号？注册
              </button>
              <button type="button" className="text-link-button" onClick={() => changeMode('forgot')}>
                忘记密码？
              </button>
            </div>
          ) : (
            <div className="auth-secondary-links auth-secondary-links-single">
              <button type="button" className="text-link-button" onClick={() => changeMode('login')}>
                返回登录
              </button>
            </div>
          )}
          {mode !== 'login' && notice?.visit === visit ? <p className="message">{notice.text}</p> : null}
          {errorMessage ? <p className="message error">{errorMessage}</p> : null}
        </form>
      </section>
    </main>
  );
}
