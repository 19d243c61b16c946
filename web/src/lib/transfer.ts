/** Credit transfers: records, texts and amount display of the transfer page. */
import type { Account } from './types';

export type TransferStep = 'form' | 'confirm' | 'processing' | 'done' | 'error';

/** The body of the validation and of the start: the fields exactly as typed. */
export interface TransferRequest {
	account_id: number;
	recipient_iban: string;
	recipient_name: string;
	amount: string;
	purpose: string;
}

export interface ValidationAnswer {
	valid: boolean;
	iban_formatted?: string | null;
	errors?: string[];
}

export interface TransferStatus {
	status: string;
	tan_challenge?: string | null;
	amount?: string | null;
	recipient_name?: string | null;
	recipient_iban?: string | null;
	message?: string | null;
}

export interface ProtocolEntry {
	ts: string;
	step: string;
	detail: string;
}

export const IBAN_MAX = 40;
export const NAME_MAX = 70;
export const PURPOSE_MAX = 140;
export const TRANSFER_POLL_MS = 2000;
/** The step name with which the service marks an error in the protocol. */
export const ERROR_STEP = 'FEHLER';

const STATUS_LABELS: Record<string, string> = {
	initiated: 'Vorbereitung...',
	connecting: 'Verbinde mit Bank...',
	tan_requested: 'Warte auf TAN-Freigabe',
	tan_polling: 'Warte auf TAN-Freigabe',
	completed: 'Erfolgreich ausgeführt',
	failed: 'Fehlgeschlagen',
	cancelled: 'Abgebrochen'
};

/** Heading of the waiting view; an unknown status is shown as it is. */
export function transferStatusLabel(status: string): string {
	return Object.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status] : status;
}

/** The user has to approve the transfer in the banking app. */
export function awaitsApproval(status: string | undefined): boolean {
	return status === 'tan_requested' || status === 'tan_polling';
}

/** The step a status leads to: final statuses end the waiting. */
export function stepForStatus(status: string): TransferStep {
	if (status === 'completed') return 'done';
	if (status === 'failed' || status === 'cancelled') return 'error';
	return 'processing';
}

// German grouping before a decimal comma, e.g. "1.234,5" or "-12.000.000,75".
const GROUPED = /^(\s*[+-]?\d{1,3}(?:\.\d{3})+),/;
const LEADING_NUMBER = /^\s*([+-]?)(\d+)(?:\.(\d*))?/;

/**
 * The typed amount as "12,50 EUR": the number at the start of the text, with "," or "." as the
 * decimal mark, rounded half up to cents. A text that does not begin with a number is shown
 * unchanged.
 */
export function amountDisplay(text: string): string {
	const source = String(text ?? '');
	// Points that group thousands before a decimal comma are no decimal points.
	const grouped = GROUPED.exec(source);
	const plain = grouped ? grouped[1].replaceAll('.', '') + source.slice(grouped[1].length) : source;
	const match = LEADING_NUMBER.exec(plain.replace(',', '.'));
	if (!match) return source;
	const [, sign, whole, fraction = ''] = match;
	// Whole cents, counted in decimal digits so that 1,005 rounds to 1,01.
	let cents = BigInt(whole) * 100n + BigInt(fraction.padEnd(2, '0').slice(0, 2));
	if ((fraction[2] ?? '0') >= '5') cents += 1n;
	const euros = (cents / 100n).toString();
	const rest = (cents % 100n).toString().padStart(2, '0');
	const negative = sign === '-' && cents > 0n;
	return `${negative ? '-' : ''}${euros},${rest} EUR`;
}

/** The time of day of a protocol entry: characters 12 to 19 of its ISO timestamp. */
export function protocolTime(ts: string): string {
	return String(ts ?? '').slice(11, 19);
}

/** An option of the source account selector, e.g. "Giro (DE12…) — 1234.50 EUR". */
export function accountOption(account: Pick<Account, 'label' | 'iban' | 'balance'>): string {
	const balance = Number(account.balance);
	const shown = Number.isFinite(balance) ? balance.toFixed(2) : String(account.balance ?? '');
	return `${account.label} (${account.iban ?? ''}) — ${shown} EUR`;
}

/** The explanation in the error view: the service's message, the errors, or a fallback. */
export function failureText(status: TransferStatus | null, errors: readonly string[]): string {
	if (status?.message) return status.message;
	if (errors.length > 0) return errors.join(', ');
	return 'Unbekannter Fehler';
}
