import { isSignInExpired } from "@/account/authStore";
import { ApiError } from "./proxy/retry";

/**
 * True when the service refused the user's token: a host session command
 * rejects with the host's text for it, a proxy request with its ApiError.
 * Such a failure ends the sign-in, not only the call.
 */
export function isSignInRefused(error: unknown): boolean {
  if (error instanceof ApiError) return error.tokenRefused;
  return typeof error === "string" && isSignInExpired(error);
}
