import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("@/bridge", () => bridge);

import { initialAuthState, useAuthStore } from "./authStore";

const state = () => useAuthStore.getState();

function signedIn() {
  useAuthStore.setState({ isAuthenticated: true, user: { id: "u1", email: "a@example.com" } });
}

beforeEach(() => {
  bridge.invoke.mockReset();
  useAuthStore.setState(initialAuthState());
});

describe("status query", () => {
  it.each([
    ["a stored token with its address", { authenticated: true, email: "a@example.com" }, true, { id: "", email: "a@example.com" }],
    ["a stored token without an address", { authenticated: true, email: null }, true, null],
    ["a stored token with an empty address", { authenticated: true, email: "" }, true, null],
    ["no token, though a row still names an address", { authenticated: false, email: "a@example.com" }, false, null],
  ])("maps %s", async (_case, reply, isAuthenticated, user) => {
    bridge.invoke.mockResolvedValue(reply);
    await state().refreshAuthStatus();
    expect(bridge.invoke).toHaveBeenCalledWith("auth_get_status");
    expect(state()).toMatchObject({ isAuthenticated, user, isLoading: false, error: null });
  });

  it("counts a failed query as signed out, without a message and without rejecting", async () => {
    signedIn();
    bridge.invoke.mockRejectedValue("データベースエラー: disk I/O error");
    await expect(state().refreshAuthStatus()).resolves.toBeUndefined();
    expect(state()).toMatchObject({ isAuthenticated: false, user: null, isLoading: false, error: null });
  });
});

describe("actions", () => {
  it("sends the address as typed and hands back the reply", async () => {
    bridge.invoke.mockResolvedValue({ message: "sent", expires_in: 600 });
    await expect(state().sendCode(" A@Example.com ")).resolves.toEqual({ message: "sent", expires_in: 600 });
    expect(bridge.invoke).toHaveBeenCalledWith("auth_send_code", { email: " A@Example.com " });
    expect(state()).toMatchObject({ isLoading: false, error: null, isAuthenticated: false });
  });

  it("signs in with the user of the verify reply", async () => {
    bridge.invoke.mockResolvedValue({ token: "jwt", user: { id: "u7", email: "a@example.com" } });
    await state().verifyCode("a@example.com", "123456");
    expect(bridge.invoke).toHaveBeenCalledWith("auth_verify_code", { email: "a@example.com", code: "123456" });
    expect(state()).toMatchObject({ isAuthenticated: true, user: { id: "u7", email: "a@example.com" } });
  });

  it("signs out", async () => {
    signedIn();
    bridge.invoke.mockResolvedValue(null);
    await state().logout();
    expect(bridge.invoke).toHaveBeenCalledWith("auth_logout", {});
    expect(state()).toMatchObject({ isAuthenticated: false, user: null, isLoading: false });
  });

  it.each([
    ["sendCode", () => state().sendCode("a@example.com")],
    ["verifyCode", () => state().verifyCode("a@example.com", "000000")],
    ["logout", () => state().logout()],
  ])("%s keeps the host's message unchanged and passes the failure on", async (_action, act) => {
    signedIn();
    bridge.invoke.mockRejectedValue("認証エラー: 認証コードが正しくありません");
    await expect(act()).rejects.toBe("認証エラー: 認証コードが正しくありません");
    expect(state().error).toBe("認証エラー: 認証コードが正しくありません");
    expect(state().isLoading).toBe(false);
  });

  it.each([
    ["forgotten", () => bridge.invoke.mockResolvedValue(null)],
    ["that cannot be forgotten", () => bridge.invoke.mockRejectedValue("Keychain エラー: JWT 削除失敗: locked")],
  ])("ends a refused sign-in with the token %s, saying so and keeping the work", async (_case, answer) => {
    signedIn();
    answer();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(state().endLapsedSignIn()).resolves.toBeUndefined();
    expect(bridge.invoke).toHaveBeenCalledWith("auth_logout", {});
    expect(state()).toMatchObject({ isAuthenticated: false, user: null, isLoading: false, error: "認証期限切れ", signInLapsed: true });
  });

  it.each([
    ["signing in again", () => state().verifyCode("a@example.com", "000000")],
    ["a sign-out of the user's own", () => state().logout()],
  ])("forgets a lapsed sign-in on %s", async (_case, act) => {
    useAuthStore.setState({ signInLapsed: true });
    bridge.invoke.mockResolvedValue({ token: "t", user: { id: "u1", email: "a@example.com" } });
    await act();
    expect(state().signInLapsed).toBe(false);
  });

  it("keeps the user signed in when signing out fails", async () => {
    signedIn();
    bridge.invoke.mockRejectedValue("Keychain エラー: JWT 削除失敗: locked");
    await expect(state().logout()).rejects.toBeDefined();
    expect(state()).toMatchObject({
      isAuthenticated: true,
      user: { id: "u1", email: "a@example.com" },
      error: "Keychain エラー: JWT 削除失敗: locked",
    });
  });

  it("takes the message of an Error rejection", async () => {
    bridge.invoke.mockRejectedValue(new Error("The desktop host is not available"));
    await expect(state().sendCode("a@example.com")).rejects.toThrow();
    expect(state().error).toBe("The desktop host is not available");
  });

  it("is loading while a command runs and clears the last error when it starts", async () => {
    useAuthStore.setState({ error: "old" });
    let answer!: (value: unknown) => void;
    bridge.invoke.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const sending = state().sendCode("a@example.com");
    expect(state()).toMatchObject({ isLoading: true, error: null });
    answer({ message: "sent", expires_in: 60 });
    await sending;
    expect(state().isLoading).toBe(false);
  });
});
