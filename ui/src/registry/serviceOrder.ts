/**
 * Keeps the device list to the devices present whatever the order of the host's events. An announcement waits
 * (for its device query) before it adds or merges; the host's events arrive in batches run as one script, so a
 * removal of the same service may be handled during that wait, find nothing yet, and be overtaken. The wait is
 * therefore registered here, and an announcement whose service was removed after it began is dropped.
 */
export class ServiceOrder {
  private readonly waiting = new Map<string, { count: number; removals: number }>();

  /** An announcement of `service` begins to wait; call the result after the wait: true when it is overtaken. */
  begin(service: string): () => boolean {
    let state = this.waiting.get(service);
    if (!state) {
      state = { count: 0, removals: 0 };
      this.waiting.set(service, state);
    }
    state.count += 1;
    const removalsBefore = state.removals;
    const waited = state;
    let ended = false;
    return () => {
      if (!ended) {
        ended = true;
        waited.count -= 1;
        if (waited.count === 0) this.waiting.delete(service);
      }
      return waited.removals !== removalsBefore;
    };
  }

  /** The host reported `service` gone. */
  removed(service: string): void {
    const state = this.waiting.get(service);
    if (state) state.removals += 1;
  }
}
