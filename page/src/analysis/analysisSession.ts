import { invoke } from "@/bridge";

// The AI service session a run pays with: opened for the trimmed minutes,
// finished after a run that produced its manual, refunded otherwise.

export interface OpenedSession {
  sessionId: string;
  apiBaseUrl: string;
}

export async function startAnalysisSession(minutes: number): Promise<OpenedSession> {
  if (!Number.isInteger(minutes) || minutes < 1) throw new Error("startAnalysisSession requires minutes >= 1");
  const reply = await invoke("start_analysis_session", { minutes });
  return { sessionId: reply.session_id, apiBaseUrl: reply.api_base_url };
}

export async function finishAnalysisSession(sessionId: string): Promise<void> {
  await invoke("finish_analysis_session", { sessionId });
}

export function cancelAnalysisSession(sessionId: string): Promise<unknown> {
  return invoke("refund_analysis_session", { sessionId });
}

// Sessions that opened only after their run had stopped waiting for them.
const lateRefunds = new Set<Promise<unknown>>();

/** Refunds the session that `opening` yields, whenever it does; a session that fails to open needs nothing. */
export function refundWhenOpened(opening: Promise<OpenedSession>): void {
  const refund = opening
    .then(
      (session) =>
        cancelAnalysisSession(session.sessionId).catch(() =>
          console.error("[analysis] a session that opened after its run stopped could not be refunded"),
        ),
      () => {},
    )
    .finally(() => lateRefunds.delete(refund));
  lateRefunds.add(refund);
}

/** Resolves once every refund of a late session has been answered. */
export async function lateRefundsSettled(): Promise<void> {
  await Promise.all(lateRefunds);
}
