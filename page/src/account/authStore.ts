import { create } from "zustand";
import { type AuthStatus, invoke, type SendCodeResponse, type UserInfo } from "@/bridge";
import { errorText } from "@/services/errorText";

export interface AuthState {
  isAuthenticated: boolean;
  isLoading: boolean;
  /** The host's message of the last failed action, shown as it came. */
  error: string | null;
  user: UserInfo | null;
  /**
   * The service refused the token, so the user was signed out without
   * asking: the work in progress stays for the next sign-in.
   */
  signInLapsed: boolean;
}

export interface AuthActions {
  sendCode(email: string): Promise<SendCodeResponse>;
  verifyCode(email: string, code: string): Promise<void>;
  logout(): Promise<void>;
  /** Never rejects: a failed query counts as signed out. */
  refreshAuthStatus(): Promise<void>;
  clearError(): void;
  /**
   * Signs out because the service refused the token: forgets it as a
   * sign-out does, and leaves the sign-in screen saying so. Never rejects.
   */
  endLapsedSignIn(): Promise<void>;
}

export type AuthStore = AuthState & AuthActions;

/**
 * True for the host's credential-store failures: the system keyring is
 * missing, locked or its prompt was dismissed.
 */
export function isKeyringError(message: string | null): boolean {
  return message?.startsWith("Keychain エラー:") ?? false;
}

/** The host's text for a token the service refused, as it ends every call with one. */
export const SIGN_IN_EXPIRED_TEXT = "認証期限切れ";

export function isSignInExpired(message: string | null): boolean {
  return message === SIGN_IN_EXPIRED_TEXT;
}

export function initialAuthState(): AuthState {
  return { isAuthenticated: false, isLoading: false, error: null, user: null, signInLapsed: false };
}

/** The signed-in account as far as the status query knows it: the host keeps only the address. */
export function userFromStatus(status: AuthStatus): UserInfo | null {
  return status.authenticated && status.email ? { id: "", email: status.email } : null;
}

export const useAuthStore = create<AuthStore>()((set) => {
  // Runs one sign-in command; a failure is kept for the sign-in screen and passed on.
  async function run<T>(command: Promise<T>, onSuccess: (reply: T) => Partial<AuthState>) {
    set({ isLoading: true, error: null });
    try {
      const reply = await command;
      set({ isLoading: false, ...onSuccess(reply) });
      return reply;
    } catch (error) {
      set({ isLoading: false, error: errorText(error) });
      throw error;
    }
  }

  return {
    ...initialAuthState(),

    sendCode: (email) => run(invoke("auth_send_code", { email }), () => ({})),

    verifyCode: async (email, code) => {
      await run(invoke("auth_verify_code", { email, code }), (reply) => ({
        isAuthenticated: true,
        user: reply.user ?? null,
        signInLapsed: false,
      }));
    },

    logout: async () => {
      await run(invoke("auth_logout", {}), () => ({ isAuthenticated: false, user: null, signInLapsed: false }));
    },

    endLapsedSignIn: async () => {
      try {
        await invoke("auth_logout", {});
      } catch (error) {
        // The token stays stored; the service refuses it all the same, and the next sign-in replaces it.
        console.error("[auth] the refused token could not be forgotten:", error);
      }
      set({ isLoading: false, isAuthenticated: false, user: null, error: SIGN_IN_EXPIRED_TEXT, signInLapsed: true });
    },

    refreshAuthStatus: async () => {
      set({ isLoading: true, error: null });
      try {
        const status = await invoke("auth_get_status");
        set({ isLoading: false, isAuthenticated: status.authenticated === true, user: userFromStatus(status) });
      } catch {
        set({ isLoading: false, isAuthenticated: false, user: null });
      }
    },

    clearError: () => set({ error: null }),
  };
});
