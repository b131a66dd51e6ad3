import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("@/bridge", () => bridge);

import { initialAuthState, useAuthStore } from "./authStore";
import { cleanCode, LoginScreen } from "./LoginScreen";

type Reply = unknown | { reject: string };

/** Answers the sign-in commands in order, one queued reply per call. */
function hostAnswers(...replies: Reply[]) {
  const queue = [...replies];
  bridge.invoke.mockImplementation(async () => {
    const reply = queue.shift();
    if (reply && typeof reply === "object" && "reject" in reply) throw reply.reject;
    return reply;
  });
}

const sent = (expires_in?: number) => ({ message: "sent", ...(expires_in === undefined ? {} : { expires_in }) });

const emailField = () => screen.getByLabelText("メールアドレス") as HTMLInputElement;
const codeField = () => screen.getByLabelText("確認コード") as HTMLInputElement;
const verifyButton = () => screen.getByRole("button", { name: "コードを確認" });

async function reachCodeStep(user: ReturnType<typeof userEvent.setup>, expiresIn?: number) {
  hostAnswers(sent(expiresIn));
  await user.type(emailField(), "a@example.com");
  await user.click(screen.getByRole("button", { name: "確認コードを送信" }));
  await screen.findByLabelText("確認コード");
}

beforeEach(async () => {
  await act(() => i18n.changeLanguage("ja"));
  bridge.invoke.mockReset();
  useAuthStore.setState(initialAuthState());
});

describe("code field", () => {
  it.each([
    ["123456", "123456"],
    ["12 34 56", "123456"],
    ["123-456", "123456"],
    ["1234567", "123456"],
    ["code: 98a76", "9876"],
    ["", ""],
  ])("keeps only the first six digits of %j", (typed, kept) => {
    expect(cleanCode(typed)).toBe(kept);
  });

  it("cleans a pasted code before the length limit can cut it", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user);
    await user.click(codeField());
    await user.paste("12 34-56");
    expect(codeField().value).toBe("123456");
  });

  it("drops a seventh typed digit", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user);
    await user.type(codeField(), "1234567");
    expect(codeField().value).toBe("123456");
  });

  it("enables the verify button at the sixth digit without submitting", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user);
    await user.type(codeField(), "12345");
    expect(verifyButton()).toBeDisabled();
    await user.type(codeField(), "6");
    expect(verifyButton()).toBeEnabled();
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it("carries the attributes that let the system offer a received code", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    expect(emailField()).toHaveAttribute("autocomplete", "email");
    await reachCodeStep(user);
    expect(codeField()).toHaveAttribute("autocomplete", "one-time-code");
    expect(codeField()).toHaveAttribute("inputmode", "numeric");
    expect(codeField()).toHaveAttribute("maxlength", "6");
    expect(codeField()).toHaveAttribute("pattern", "\\d{6}");
  });
});

describe("code lifetime", () => {
  it.each([
    [300, "有効期限: 5分"],
    [301, "有効期限: 6分"],
    [59, "有効期限: 1分"],
    [0, "有効期限: 0分"],
  ])("states %i seconds as %j", async (seconds, text) => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user, seconds);
    expect(screen.getByTestId("login-code-expiry")).toHaveTextContent(text);
  });

  it("shows no lifetime line when the reply names none", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user);
    expect(screen.queryByTestId("login-code-expiry")).not.toBeInTheDocument();
  });
});

describe("sign-in steps", () => {
  it("stays on the e-mail step and shows the host's message when sending fails", async () => {
    const user = userEvent.setup();
    hostAnswers({ reject: "ネットワークエラー: Couldn't connect to server" });
    render(<LoginScreen />);
    await user.type(emailField(), "a@example.com");
    await user.click(screen.getByRole("button", { name: "確認コードを送信" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^ネットワークエラー: Couldn't connect to server$/);
    expect(emailField()).toHaveValue("a@example.com");
  });

  it.each([
    ["ja", "認証期限切れ"],
    ["en", "Sign-in expired"],
  ])("says a refused sign-in has expired in the interface language (%s)", async (language, text) => {
    await act(() => i18n.changeLanguage(language));
    useAuthStore.setState({ error: "認証期限切れ", signInLapsed: true });
    render(<LoginScreen />);
    expect(screen.getByRole("alert")).toHaveTextContent(new RegExp(`^${text}$`));
  });

  it("keeps the code and the step when the code is wrong", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user, 600);
    hostAnswers({ reject: "認証エラー: 認証コードが正しくありません" });
    await user.type(codeField(), "000000{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("認証エラー: 認証コードが正しくありません");
    expect(codeField()).toHaveValue("000000");
    expect(bridge.invoke).toHaveBeenLastCalledWith("auth_verify_code", { email: "a@example.com", code: "000000" });
  });

  it("says the keyring is unavailable and waits for a new code instead of resending the spent one", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user, 600);
    const failure = "Keychain エラー: JWT 保存失敗: Object does not exist at path “/org/freedesktop/secrets/collection/login”";
    hostAnswers({ reject: failure });
    await user.type(codeField(), "123456{Enter}");

    expect(await screen.findByTestId("login-keyring-error")).toHaveTextContent("システムのキーリングを利用できない");
    expect(screen.getByRole("alert")).toHaveTextContent(failure);
    expect(codeField()).toHaveValue("");
    expect(codeField()).toHaveAttribute("placeholder", "新しいコードを請求してください");
    expect(verifyButton()).toBeDisabled();

    hostAnswers(sent(600));
    await user.click(screen.getByRole("button", { name: "コードを再送信" }));
    await vi.waitFor(() => expect(codeField()).toHaveAttribute("placeholder", "6桁のコードを入力"));
    expect(bridge.invoke.mock.calls.filter(([command]) => command === "auth_verify_code")).toHaveLength(1);
  });

  it("shows a failed resend, empties the code and keeps the old lifetime", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user, 600);
    await user.type(codeField(), "123");
    hostAnswers({ reject: "認証エラー: 送信回数の上限です" });
    await user.click(screen.getByRole("button", { name: "コードを再送信" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("認証エラー: 送信回数の上限です");
    expect(codeField()).toHaveValue("");
    expect(screen.getByTestId("login-code-expiry")).toHaveTextContent("有効期限: 10分");
  });

  it("replaces the lifetime with that of a successful resend", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user, 600);
    hostAnswers(sent(120));
    await user.click(screen.getByRole("button", { name: "コードを再送信" }));
    expect(await screen.findByText("有効期限: 2分")).toBeInTheDocument();
  });

  it("goes back with the address kept, and a corrected address gets the new code", async () => {
    const user = userEvent.setup();
    render(<LoginScreen />);
    await reachCodeStep(user, 600);
    await user.type(codeField(), "12");
    await user.click(screen.getByTestId("login-back"));

    expect(emailField()).toHaveValue("a@example.com");
    await user.clear(emailField());
    hostAnswers(sent());
    await user.type(emailField(), "b@example.com{Enter}");
    expect(bridge.invoke).toHaveBeenLastCalledWith("auth_send_code", { email: "b@example.com" });
    expect(await screen.findByLabelText("確認コード")).toHaveValue("");
    expect(screen.queryByTestId("login-code-expiry")).not.toBeInTheDocument();
  });

  it("disables the send button while the address is empty", () => {
    render(<LoginScreen serviceName="Quorvalent Beta" />);
    expect(screen.getByRole("heading", { name: "Quorvalent Beta" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "確認コードを送信" })).toBeDisabled();
  });
});
