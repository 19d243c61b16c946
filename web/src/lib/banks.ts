/** Bank accesses and their synchronisation: records, texts and list order of the banks page. */

/** A bank access as the banks page reads it. */
export interface BankAccess {
	id: number;
	name: string;
	kind: 'fints' | 'paypal' | string;
	blz: string | null;
	login: string | null;
	has_sca: boolean;
	/** 0 or null: no automatic synchronisation. */
	sync_interval_minutes: number | null;
	sort_order: number;
}

/** The form of a new access; it is sent whole, also the FinTS fields of a PayPal access. */
export interface BankForm {
	name: string;
	kind: 'fints' | 'paypal';
	blz: string;
	fints_url: string;
	tan_method: string;
	login: string;
	password: string;
}

export function newBankForm(): BankForm {
	return {
		name: 'VR Bank Westküste',
		kind: 'fints',
		blz: '21762550',
		// The FinTS server the Volks- and Raiffeisenbanken share.
		fints_url: 'https://fints1.atruvia.de/cgi-bin/hbciservlet',
		tan_method: 'SecureGo Plus',
		login: '',
		password: ''
	};
}

export const AUTO_SYNC_OPTIONS: readonly { label: string; minutes: number }[] = [
	{ label: 'aus', minutes: 0 },
	{ label: 'stündlich', minutes: 60 },
	{ label: 'alle 4 h', minutes: 240 },
	{ label: 'alle 12 h', minutes: 720 },
	{ label: 'täglich', minutes: 1440 }
];

/** The accesses in ascending `sort_order`; equal positions keep the delivered order. */
export function sortedBanks(banks: readonly BankAccess[]): BankAccess[] {
	return [...banks].sort((a, b) => a.sort_order - b.sort_order);
}

/**
 * The ids of all accesses after moving one by `step` (-1 up, +1 down), or null when the
 * move would leave the list.
 */
export function movedBankOrder(
	banks: readonly BankAccess[],
	id: number,
	step: -1 | 1
): number[] | null {
	const ids = sortedBanks(banks).map((b) => b.id);
	const from = ids.indexOf(id);
	const to = from + step;
	if (from < 0 || to < 0 || to >= ids.length) return null;
	[ids[from], ids[to]] = [ids[to], ids[from]];
	return ids;
}

/** The small line under an access's name, e.g. "FINTS · BLZ 21762550 · anna". */
export function bankDetails(bank: Pick<BankAccess, 'kind' | 'blz' | 'login'>): string {
	let line = String(bank.kind ?? '').toUpperCase();
	if (bank.blz) line += ` · BLZ ${bank.blz}`;
	if (bank.login) line += ` · ${bank.login}`;
	return line;
}

/** Value of the Auto-Sync selector; null counts as off. */
export function autoSyncValue(minutes: number | null | undefined): string {
	return String(minutes ?? 0);
}

/** Status of a synchronisation run, as the status call answers it. */
export interface SyncStatus {
	status: string;
	message: string | null;
	tan_challenge: string | null;
	new_transactions: number | null;
}

const SYNC_LABELS: Record<string, string> = {
	starting: 'Starte…',
	connecting: 'Verbinde mit Bank…',
	tan_required: 'Freigabe in VR-BankingApp erforderlich',
	fetching_accounts: 'Konten werden geladen…',
	fetching_transactions: 'Buchungen werden geladen…',
	fetching_statements: 'Kontoauszüge werden geladen…',
	done: 'Fertig',
	error: 'Fehler'
};

/** The status text of the sync dialog; an unknown status is shown as it is. */
export function syncStatusLabel(status: string): string {
	return Object.hasOwn(SYNC_LABELS, status) ? SYNC_LABELS[status] : status;
}

export function syncFinished(status: string): boolean {
	return status === 'done' || status === 'error';
}

/** Milliseconds between the end of one status call and the start of the next. */
export const SYNC_POLL_MS = 1500;
