import { api, errorMessage } from './api';
import { SYNC_POLL_MS, syncFinished, type SyncStatus } from './banks';

export interface SyncCalls {
	post(path: string): Promise<unknown>;
	get<T>(path: string): Promise<T>;
}

/**
 * One manual synchronisation of a bank access as the sync dialog follows it: the start call,
 * then one status call after another with a pause between them, until the run ends or the
 * user cancels.
 */
export class SyncRun {
	status = $state('starting');
	message = $state('');
	challenge = $state<string | null>(null);
	newTransactions = $state(0);

	#polling = true;
	#cancelled = false;
	#timer: ReturnType<typeof setTimeout> | undefined;
	#wake: (() => void) | undefined;

	constructor(
		readonly bankId: number,
		private readonly calls: SyncCalls = api,
		private readonly pauseMs = SYNC_POLL_MS
	) {}

	get finished(): boolean {
		return syncFinished(this.status);
	}

	/** Starts the run and follows it; resolves when polling has ended. */
	async run(): Promise<void> {
		try {
			await this.calls.post(`/banks/${this.bankId}/sync`);
		} catch (error) {
			this.#polling = false;
			this.status = 'error';
			this.message = errorMessage(error);
			return;
		}
		// Cancelled while the start was under way: the cancel may have come too early.
		if (this.#cancelled) this.#sendCancel();
		while (this.#polling) {
			try {
				const answer = await this.calls.get<SyncStatus>(`/banks/${this.bankId}/sync/status`);
				// The dialog may have been cancelled or closed while the call was out.
				if (!this.#polling) return;
				this.status = String(answer.status);
				this.message = answer.message ?? '';
				this.challenge = answer.tan_challenge ?? null;
				this.newTransactions = answer.new_transactions ?? 0;
				if (this.finished) {
					this.#polling = false;
					return;
				}
			} catch {
				// A failed status call is retried after the pause.
			}
			await this.#pause();
		}
	}

	/** Ends polling at once, also a pause in progress. */
	stop(): void {
		this.#polling = false;
		clearTimeout(this.#timer);
		this.#wake?.();
	}

	/** Stops following the run and asks the service to stop it; a refusal does not matter. */
	cancel(): void {
		this.#cancelled = true;
		this.stop();
		this.#sendCancel();
	}

	#sendCancel(): void {
		this.calls.post(`/banks/${this.bankId}/sync/cancel`).catch(() => {});
	}

	#pause(): Promise<void> {
		return new Promise((resolve) => {
			this.#wake = resolve;
			this.#timer = setTimeout(resolve, this.pauseMs);
		});
	}
}
