import { api, errorMessage } from './api';
import {
	stepForStatus,
	TRANSFER_POLL_MS,
	type ProtocolEntry,
	type TransferRequest,
	type TransferStatus,
	type TransferStep,
	type ValidationAnswer
} from './transfer';
import type { Account } from './types';

export interface TransferCalls {
	get<T>(path: string): Promise<T>;
	post<T>(path: string, body?: unknown): Promise<T>;
}

/**
 * One credit transfer from the form to its result: validation, start, the status poll while
 * the bank and the user's banking app work, and the protocol of the service.
 */
export class TransferFlow {
	accounts = $state.raw<Account[]>([]);
	accountId = $state<number | null>(null);
	recipientIban = $state('');
	recipientName = $state('');
	amount = $state('');
	purpose = $state('');

	step = $state<TransferStep>('form');
	errors = $state.raw<string[]>([]);
	formattedIban = $state('');
	transferId = $state<number | string | null>(null);
	lastStatus = $state.raw<TransferStatus | null>(null);
	protocol = $state.raw<ProtocolEntry[]>([]);
	busy = $state(false);

	#timer: ReturnType<typeof setInterval> | undefined;

	constructor(
		private readonly calls: TransferCalls = api,
		private readonly pollMs = TRANSFER_POLL_MS
	) {}

	get account(): Account | undefined {
		return this.accounts.find((a) => a.id === this.accountId);
	}

	request(): TransferRequest | null {
		if (this.accountId === null) return null;
		return {
			account_id: this.accountId,
			recipient_iban: this.recipientIban,
			recipient_name: this.recipientName,
			amount: this.amount,
			purpose: this.purpose
		};
	}

	async loadAccounts(): Promise<void> {
		const accounts = await this.calls.get<Account[]>('/accounts');
		this.accounts = Array.isArray(accounts) ? accounts : [];
		if (this.accounts.length > 0) this.accountId = this.accounts[0].id;
	}

	/** "Weiter →": the service checks the data; valid data lead to the confirmation. */
	async validate(): Promise<void> {
		const request = this.request();
		if (!request || this.busy) return;
		this.busy = true;
		this.errors = [];
		try {
			const answer = await this.calls.post<ValidationAnswer>('/transfer/validate', request);
			if (answer?.valid) {
				this.formattedIban = answer.iban_formatted || this.recipientIban;
				this.step = 'confirm';
			} else {
				this.errors = Array.isArray(answer?.errors) ? answer.errors.map(String) : [];
			}
		} catch (error) {
			this.errors = [errorMessage(error)];
		} finally {
			this.busy = false;
		}
	}

	back(): void {
		this.step = 'form';
	}

	/** "Überweisung absenden": the service starts the transfer; its status is then polled. */
	async initiate(): Promise<void> {
		const request = this.request();
		if (!request || this.busy) return;
		this.busy = true;
		try {
			const answer = await this.calls.post<{ id: number | string }>('/transfer/initiate', request);
			this.transferId = answer.id;
			this.step = 'processing';
			this.#startPolling();
		} catch (error) {
			this.errors = [errorMessage(error)];
			this.step = 'error';
		} finally {
			this.busy = false;
		}
	}

	/** Asks the service to stop the transfer; the poll shows the outcome. */
	async cancel(): Promise<void> {
		if (this.transferId === null) return;
		try {
			await this.calls.post(`/transfer/${this.transferId}/cancel`);
		} catch (error) {
			console.error('Abbruch-Fehler:', error);
		}
	}

	async loadProtocol(): Promise<void> {
		const id = this.transferId;
		if (id === null) return;
		try {
			const answer = await this.calls.get<{ protocol: ProtocolEntry[] }>(
				`/transfer/${id}/protocol`
			);
			if (this.transferId === id && Array.isArray(answer?.protocol)) {
				this.protocol = answer.protocol;
			}
		} catch {
			// The protocol shown so far stays.
		}
	}

	/** "Neue Überweisung", "Zurück zum Formular": an empty form; the accounts stay. */
	reset(): void {
		this.stop();
		this.step = 'form';
		this.recipientIban = '';
		this.recipientName = '';
		this.amount = '';
		this.purpose = '';
		this.errors = [];
		this.transferId = null;
		this.lastStatus = null;
		this.protocol = [];
	}

	/** Stops the status poll (final status, reset, page left). */
	stop(): void {
		clearInterval(this.#timer);
		this.#timer = undefined;
	}

	#startPolling(): void {
		this.stop();
		this.#timer = setInterval(() => void this.#poll(), this.pollMs);
		void this.#poll();
	}

	async #poll(): Promise<void> {
		const id = this.transferId;
		if (id === null) return;
		let status: TransferStatus;
		try {
			status = await this.calls.get<TransferStatus>(`/transfer/${id}/status`);
		} catch (error) {
			console.error('Poll-Fehler:', error);
			return;
		}
		// Polls overlap: an answer that arrives after the end or after a reset is stale.
		if (this.transferId !== id || this.step !== 'processing') return;
		this.lastStatus = status;
		const next = stepForStatus(String(status?.status));
		if (next === 'processing') return;
		this.stop();
		this.step = next;
		await this.loadProtocol();
	}
}
