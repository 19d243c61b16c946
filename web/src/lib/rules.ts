/** Categorisation rules: form defaults, labels and the texts of the live match preview. */
import type { Category, Transaction } from './bookings';

export type RuleField = 'counterparty' | 'purpose' | 'iban';
export type ApplyMode = 'none' | 'unreviewed' | 'all';

export interface Rule {
	id: number;
	pattern: string;
	field: RuleField | string;
	category_id: number;
	priority: number | null;
}

export const FIELDS: readonly { value: RuleField; label: string }[] = [
	{ value: 'counterparty', label: 'Empfänger' },
	{ value: 'purpose', label: 'Verwendungszweck' },
	{ value: 'iban', label: 'Gegenpartei-IBAN' }
];

export const APPLY_MODES: readonly { value: ApplyMode; label: string }[] = [
	{ value: 'none', label: 'Nur zukünftige' },
	{ value: 'unreviewed', label: 'Unkontierte' },
	{ value: 'all', label: 'Alle (überschreibt)' }
];

/** Delay after the last keystroke in the pattern field before the preview is asked for. */
export const PREVIEW_DELAY_MS = 300;
export const DEFAULT_PRIORITY = 100;

export function fieldLabel(field: string): string {
	return FIELDS.find((f) => f.value === field)?.label ?? field;
}

/** Category as offered in the form: its name and the sign of its direction, "Miete (A)". */
export function categoryOption(category: Pick<Category, 'name' | 'direction'>): string {
	const sign = category.direction === 'in' ? 'E' : category.direction === 'out' ? 'A' : '∞';
	return `${category.name} (${sign})`;
}

export interface RuleForm {
	pattern: string;
	field: RuleField;
	category_id: number;
	/** null when the field was emptied */
	priority: number | null;
	apply_to: ApplyMode;
}

/** A fresh form: the first category (0 when there is none), priority 100, "Unkontierte". */
export function emptyForm(categories: readonly Pick<Category, 'id'>[]): RuleForm {
	return {
		pattern: '',
		field: 'counterparty',
		category_id: categories[0]?.id ?? 0,
		priority: DEFAULT_PRIORITY,
		apply_to: 'unreviewed'
	};
}

/** The form for editing a rule: existing bookings stay as they are unless asked otherwise. */
export function editForm(rule: Rule): RuleForm {
	return {
		pattern: rule.pattern,
		field: (rule.field as RuleField) ?? 'counterparty',
		category_id: rule.category_id,
		priority: rule.priority,
		apply_to: 'none'
	};
}

/** A number field's value as sent: an emptied field is null. */
export function priorityValue(value: unknown): number | null {
	if (value === null || value === undefined || value === '') return null;
	const number = Number(value);
	return Number.isFinite(number) ? number : null;
}

/** Body of the save calls. */
export function ruleBody(form: RuleForm) {
	return {
		pattern: form.pattern,
		field: form.field,
		category_id: form.category_id,
		priority: priorityValue(form.priority)
	};
}

/** Bookings the preview looks at: all of them only when the rule is to overwrite all. */
export function previewScope(mode: ApplyMode): 'all' | 'unreviewed' {
	return mode === 'all' ? 'all' : 'unreviewed';
}

export interface Preview {
	count: number;
	sample: Pick<Transaction, 'booking_date' | 'counterparty' | 'amount'>[];
}

/** "1 Buchung würden matchen", "25 Buchungen würden matchen". */
export function previewHeadline(count: number): string {
	return `${count} Buchung${count === 1 ? '' : 'en'} würden matchen`;
}

/** "· 2026-04-28 — Musterfirma (-12.50 €)": plain decimal point, two decimals. */
export function sampleLine(booking: Preview['sample'][number]): string {
	const amount = Number(booking.amount);
	const shown = Number.isFinite(amount) ? amount.toFixed(2) : String(booking.amount);
	return `· ${booking.booking_date} — ${booking.counterparty ?? '—'} (${shown} €)`;
}

/** "… und 15 weitere" when the sample does not show every match, else null. */
export function moreLine(preview: Preview): string | null {
	const rest = preview.count - preview.sample.length;
	return rest > 0 ? `… und ${rest} weitere` : null;
}

export function appliedMessage(applied: unknown): string {
	return `${Number(applied) || 0} Buchungen zugewiesen.`;
}

export function pairedMessage(paired: unknown): string {
	return `${Number(paired) || 0} interne Umbuchungen erkannt und verknüpft.`;
}

export function deletePrompt(rule: Pick<Rule, 'pattern'>): string {
	return `Regel "${rule.pattern}" löschen?`;
}
