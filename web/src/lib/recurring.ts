/** Recurring payments: interval names, the 30-day outlook and what the forms send. */
import { sumMoney, toNumber } from './money';

/** A recurring payment as the service delivers it. */
export interface RecurringPayment {
	id: number;
	label: string;
	amount: number;
	next_due: string;
	interval_days: number;
	category_id: number | null;
}

/** An occurrence due soon, as the upcoming call delivers it. */
export interface UpcomingPayment {
	id: number;
	label: string;
	amount: number;
	next_due: string;
	/** Days from today; negative when overdue. */
	days_until: number;
	interval_days: number;
}

/** A pattern the service found in the bookings. */
export interface DetectionCandidate {
	label: string;
	amount: number;
	next_due: string;
	interval_days: number;
	category_id: number | null;
	occurrences: number;
	selected: boolean;
}

export interface RecurringForm {
	label: string;
	amount: number;
	next_due: string;
	interval_days: number;
	category_id: number | null;
}

/** The intervals the form offers, with their names in tables and in the form. */
export const INTERVALS: readonly { days: number; short: string; long: string }[] = [
	{ days: 30, short: 'monatlich', long: 'monatlich' },
	{ days: 60, short: 'alle 2 Mon.', long: 'alle 2 Monate' },
	{ days: 90, short: 'quartalsweise', long: 'quartalsweise' },
	{ days: 180, short: 'halbjährlich', long: 'halbjährlich' },
	{ days: 365, short: 'jährlich', long: 'jährlich' }
];

/** Name of an interval in tables. */
export function intervalName(days: number): string {
	return INTERVALS.find((i) => i.days === days)?.short ?? `alle ${days} Tage`;
}

/** Today's date in UTC as YYYY-MM-DD. */
export function utcDate(now: Date = new Date()): string {
	return now.toISOString().slice(0, 10);
}

export function emptyRecurringForm(now: Date = new Date()): RecurringForm {
	return { label: '', amount: 0, next_due: utcDate(now), interval_days: 30, category_id: null };
}

export function recurringFormOf(payment: RecurringPayment): RecurringForm {
	return {
		label: payment.label,
		amount: payment.amount,
		next_due: payment.next_due,
		interval_days: payment.interval_days,
		category_id: payment.category_id
	};
}

/** The five fields a save sends. */
export function recurringBody(form: RecurringForm): RecurringForm {
	return {
		label: form.label,
		amount: form.amount,
		next_due: form.next_due,
		interval_days: form.interval_days,
		category_id: form.category_id
	};
}

export interface ThirtyDayFigures {
	income: number;
	expenses: number;
	balance: number;
}

/** Income, expenses and their balance of what falls due within 30 days, overdue included. */
export function thirtyDayFigures(upcoming: readonly UpcomingPayment[]): ThirtyDayFigures {
	const amounts = upcoming.filter((p) => p.days_until <= 30).map((p) => toNumber(p.amount));
	const income = sumMoney(amounts.filter((a) => a > 0));
	const expenses = sumMoney(amounts.filter((a) => a < 0));
	return { income, expenses, balance: sumMoney([income, expenses]) };
}

/** The selected candidates in list order, reduced to what the import takes. */
export function importBody(candidates: readonly DetectionCandidate[]) {
	return candidates
		.filter((c) => c.selected)
		.map(({ label, amount, next_due, interval_days, category_id }) => ({
			label,
			amount,
			next_due,
			interval_days,
			category_id
		}));
}

export function deleteRecurringPrompt(label: string): string {
	return `"${label}" löschen?`;
}

export function importedMessage(created: number): string {
	return `${created} wiederkehrende Zahlungen importiert.`;
}
