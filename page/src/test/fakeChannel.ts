/**
 * The bridge's Channel for unit tests: the host side of a test calls
 * `onmessage` itself, as the desktop host would deliver its messages.
 */
export class FakeChannel<T> {
  constructor(public onmessage: (message: T) => void = () => {}) {}
  toJSON() {
    return { $channel: 1 };
  }
  close() {}
}
