/**
 * Bookings as the transactions page and the overview show them: the list query, month groups
 * and totals, the categories a booking may receive, and the texts of a rule made from a booking.
 */
import type { Account } from './types';
import { toNumber } from './money';

/** A booking as the service delivers it (only the fields the interface reads or writes). */
export interface Transaction {
	id: number;
	account_id: number;
	/** YYYY-MM-DD, shown as delivered. */
	booking_date: string;
	/** Euros, signed; a JSON number or a numeric text. */
	amount: number | string;
	counterparty: string | null;
	purpose: string | null;
	category_id: number | null;
	reviewed: boolean;
	/** The counter-booking of an internal transfer. */
	related_tx_id: number | null;
}

export interface Category {
	id: number;
	name: string;
	direction: 'in' | 'out' | 'both' | string;
	scope: 'business' | 'private' | 'both' | string;
	color?: string | null;
}

export type ListMode = 'unreviewed' | 'all';
export type Period = '30' | '90' | '365' | 'all';

export const PERIODS: readonly { value: Period; label: string }[] = [
	{ value: '30', label: '30 Tage' },
	{ value: '90', label: '90 Tage' },
	{ value: '365', label: '1 Jahr' },
	{ value: 'all', label: 'Alle' }
];

/** The service never answers more bookings than this for one list. */
export const LIST_LIMIT = 1000;

/** The list mode an address starts in: "Alle" only when it asks for `filter=all`. */
export function initialListMode(search: URLSearchParams): ListMode {
	return search.get('filter') === 'all' ? 'all' : 'unreviewed';
}

/**
 * First day of the period as YYYY-MM-DD: `days` local calendar days before `now` at the same
 * local time, as a UTC date. Stepping calendar days (not 24-hour blocks) keeps a daylight
 * saving change inside the period from moving the cut-off by an hour.
 */
export function dateFrom(now: Date, days: number): string {
	const start = new Date(now.getTime());
	start.setDate(start.getDate() - days);
	return start.toISOString().slice(0, 10);
}

export interface ListQueryInput {
	mode: ListMode;
	search: string;
	period: Period;
	accountIds: readonly number[];
	now: Date;
}

/** Query of one list load; the parameter order is fixed. */
export function listQuery({ mode, search, period, accountIds, now }: ListQueryInput): string {
	const params = new URLSearchParams();
	if (mode === 'unreviewed') params.append('reviewed', 'false');
	const q = search.trim();
	if (q) params.append('q', q);
	if (period !== 'all') params.append('date_from', dateFrom(now, Number(period)));
	for (const id of accountIds) params.append('account_ids', String(id));
	params.append('limit', String(LIST_LIMIT));
	return params.toString();
}

/** Whole cents, so that totals of many bookings stay exact. */
function cents(amount: unknown): number {
	const value = toNumber(amount);
	return Number.isFinite(value) ? Math.round(value * 100) : 0;
}

export interface MonthGroup {
	/** YYYY-MM */
	key: string;
	/** e.g. "April 2026" */
	label: string;
	income: number;
	expense: number;
	bookings: Transaction[];
}

const monthFormat = new Intl.DateTimeFormat('de-DE', {
	month: 'long',
	year: 'numeric',
	timeZone: 'UTC'
});

/** German label of a month key: "2026-04" → "April 2026". */
export function monthLabel(key: string): string {
	const [year, month] = key.split('-').map(Number);
	const first = new Date(Date.UTC(year, month - 1, 1));
	return Number.isNaN(first.getTime()) ? key : monthFormat.format(first);
}

/**
 * Bookings by calendar month, newest month first; within a month the answer's order stays.
 * A month's bookings form one group even where they are not next to each other in the answer.
 */
export function monthGroups(bookings: readonly Transaction[]): MonthGroup[] {
	const groups = new Map<string, { bookings: Transaction[]; income: number; expense: number }>();
	for (const booking of bookings) {
		const key = String(booking.booking_date ?? '').slice(0, 7);
		let group = groups.get(key);
		if (!group) {
			group = { bookings: [], income: 0, expense: 0 };
			groups.set(key, group);
		}
		group.bookings.push(booking);
		const amount = cents(booking.amount);
		if (amount > 0) group.income += amount;
		else group.expense += amount;
	}
	return [...groups]
		.sort(([a], [b]) => (a < b ? 1 : a > b ? -1 : 0))
		.map(([key, g]) => ({
			key,
			label: monthLabel(key),
			income: g.income / 100,
			expense: g.expense / 100,
			bookings: g.bookings
		}));
}

export interface PageTotals {
	income: number;
	expense: number;
	balance: number;
	count: number;
}

export function pageTotals(bookings: readonly Transaction[]): PageTotals {
	let income = 0;
	let expense = 0;
	for (const booking of bookings) {
		const amount = cents(booking.amount);
		if (amount > 0) income += amount;
		else if (amount < 0) expense += amount;
	}
	return {
		income: income / 100,
		expense: expense / 100,
		balance: (income + expense) / 100,
		count: bookings.length
	};
}

/** Colour class of a booking's amount in a list: received money accent, everything else danger. */
export function bookingAmountClass(amount: unknown): 'positive' | 'negative' {
	return toNumber(amount) > 0 ? 'positive' : 'negative';
}

/** Colour class of "Saldo": accent from zero up, danger below. */
export function balanceClass(value: number): 'positive' | 'negative' {
	return cents(value) >= 0 ? 'positive' : 'negative';
}

/**
 * The categories a booking may receive: direction by the amount's sign (zero counts as an
 * expense), scope by the booking's account (business when the account is unknown or has no
 * scope); in the order of the categories list.
 */
export function eligibleCategories(
	booking: Pick<Transaction, 'amount' | 'account_id'>,
	categories: readonly Category[],
	accounts: readonly Pick<Account, 'id' | 'scope'>[]
): Category[] {
	const direction = toNumber(booking.amount) > 0 ? 'in' : 'out';
	const scope = accounts.find((a) => a.id === booking.account_id)?.scope || 'business';
	return categories.filter(
		(c) =>
			(c.direction === direction || c.direction === 'both') &&
			(c.scope === scope || c.scope === 'both')
	);
}

/**
 * The same as `eligibleCategories`, for many bookings at once: bookings of the same direction
 * and scope share one list, so a long page builds at most a handful of them.
 */
export function eligibleCategoriesFor(
	categories: readonly Category[],
	accounts: readonly Pick<Account, 'id' | 'scope'>[]
): (booking: Pick<Transaction, 'amount' | 'account_id'>) => Category[] {
	const scopes = new Map(accounts.map((a) => [a.id, a.scope || 'business']));
	const lists = new Map<string, Category[]>();
	return (booking) => {
		const direction = toNumber(booking.amount) > 0 ? 'in' : 'out';
		const scope = scopes.get(booking.account_id) ?? 'business';
		const key = `${direction} ${scope}`;
		let list = lists.get(key);
		if (!list) {
			list = eligibleCategories(booking, categories, accounts);
			lists.set(key, list);
		}
		return list;
	};
}

/** Body of PATCH /transactions/{id} for a choice in a row's selector (null: "— wählen —"). */
export function categoryPatch(categoryId: number | null): {
	category_id: number | null;
	reviewed: boolean;
} {
	return { category_id: categoryId, reviewed: categoryId !== null };
}

/** Whether a row stays on the page after its category was set: not in "Zu kontieren". */
export function staysAfterChoice(mode: ListMode, categoryId: number | null): boolean {
	return mode !== 'unreviewed' || categoryId === null;
}

export const RULE_NEEDS_CATEGORY =
	'Erst Kategorie zuweisen, dann kann ich daraus eine Regel bauen.';
export const RULE_NEEDS_COUNTERPARTY = 'Keine Empfängerbezeichnung vorhanden.';

export type RuleFromBooking =
	| { ok: false; message: string }
	| { ok: true; pattern: string; categoryId: number; confirm: string };

/** What a rule made from a booking would be, or why none can be made. */
export function ruleFromBooking(
	booking: Pick<Transaction, 'category_id' | 'counterparty'>,
	categories: readonly Pick<Category, 'id' | 'name'>[]
): RuleFromBooking {
	if (booking.category_id === null || booking.category_id === undefined) {
		return { ok: false, message: RULE_NEEDS_CATEGORY };
	}
	const pattern = (booking.counterparty ?? '').trim();
	if (!pattern) return { ok: false, message: RULE_NEEDS_COUNTERPARTY };
	const name = categories.find((c) => c.id === booking.category_id)?.name ?? '';
	const confirm = [
		`Regel anlegen: Empfänger enthält „${pattern}" → Kategorie ${name}`,
		'',
		'OK = auch rückwirkend auf unkontierte Buchungen anwenden',
		'Abbrechen = nur für zukünftige Abrufe'
	].join('\n');
	return { ok: true, pattern, categoryId: booking.category_id, confirm };
}

/** Message after a rule was made from a booking. */
export function ruleCreatedMessage(appliedBack: boolean, applied: unknown): string {
	return appliedBack
		? `Regel angelegt. ${Number(applied) || 0} weitere Buchungen zugewiesen.`
		: 'Regel angelegt.';
}

/**
 * Orders overlapping loads: each load takes a ticket, and only the newest ticket's answer may
 * be stored, so an older answer arriving late never overwrites a newer one.
 */
export class LatestOnly {
	#newest = 0;

	begin(): number {
		return ++this.#newest;
	}

	isCurrent(ticket: number): boolean {
		return ticket === this.#newest;
	}
}

/** The "⚡" button needs a category and some counterparty (even one of only spaces). */
export function offersRule(booking: Pick<Transaction, 'category_id' | 'counterparty'>): boolean {
	return (
		booking.category_id !== null && booking.category_id !== undefined && !!booking.counterparty
	);
}
