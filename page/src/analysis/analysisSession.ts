import { invoke } from "@/bridge";

// The AI service session a run pays with: opened for the trimmed minutes,
// finished after a run that produced its manual, refunded otherwise.

export interface OpenedSession {
  sessionId: string;
  apiBaseUrl: string;
}

export async function startAnalysisSession(minutes: number): Promise<OpenedSession> {
  if (!Number.isInteger(minutes) || minutes < 1) throw new Error("startAnalysisSession requires minutes >= 1");
  const reply = await invoke<{ session_id: string; api_base_url: string }>("start_analysis_session", { minutes });
  return { sessionId: reply.session_id, apiBaseUrl: reply.api_base_url };
}

export async function finishAnalysisSession(sessionId: string): Promise<void> {
  await invoke("finish_analysis_session", { sessionId });
}

export function cancelAnalysisSession(sessionId: string): Promise<unknown> {
  return invoke("refund_analysis_session", { sessionId });
}
