import { describe, expect, it } from 'vitest';
import {
	deleteRecurringPrompt,
	emptyRecurringForm,
	importBody,
	importedMessage,
	intervalName,
	thirtyDayFigures,
	type DetectionCandidate,
	type UpcomingPayment
} from './recurring';

describe('intervalName', () => {
	it.each([
		[30, 'monatlich'],
		[60, 'alle 2 Mon.'],
		[90, 'quartalsweise'],
		[180, 'halbjährlich'],
		[365, 'jährlich'],
		[14, 'alle 14 Tage'],
		[7, 'alle 7 Tage']
	])('%d days → %s', (days, name) => {
		expect(intervalName(days)).toBe(name);
	});
});

const due = (amount: number, days_until: number): UpcomingPayment => ({
	id: 1,
	label: 'x',
	amount,
	next_due: '2026-01-01',
	days_until,
	interval_days: 30
});

describe('thirtyDayFigures', () => {
	it.each([
		['nothing due', [], { income: 0, expenses: 0, balance: 0 }],
		[
			'overdue and due within 30 days count, later ones do not',
			[due(-12.5, -3), due(2500, 0), due(-800.1, 30), due(1000, 31), due(-99, 89)],
			{ income: 2500, expenses: -812.6, balance: 1687.4 }
		],
		[
			'cents add exactly',
			[due(0.1, 1), due(0.2, 2), due(-0.3, 3)],
			{ income: 0.3, expenses: -0.3, balance: 0 }
		],
		[
			'expenses above income',
			[due(100, 5), due(-150.55, 6)],
			{ income: 100, expenses: -150.55, balance: -50.55 }
		]
	])('%s', (_, upcoming, figures) => {
		expect(thirtyDayFigures(upcoming)).toEqual(figures);
	});
});

describe('forms and import', () => {
	it('starts a new payment today (UTC), monthly, without category', () => {
		expect(emptyRecurringForm(new Date('2026-03-31T23:30:00-02:00'))).toEqual({
			label: '',
			amount: 0,
			next_due: '2026-04-01',
			interval_days: 30,
			category_id: null
		});
	});

	const candidate = (label: string, selected: boolean): DetectionCandidate => ({
		label,
		amount: -9.99,
		next_due: '2026-02-01',
		interval_days: 30,
		category_id: 4,
		occurrences: 3,
		selected
	});

	it.each([
		[
			[true, false, true],
			['A', 'C']
		],
		[[false, false, false], []]
	])('imports the selected candidates in list order (%j)', (flags, labels) => {
		const body = importBody(flags.map((f, i) => candidate('ABC'[i], f)));
		expect(body.map((c) => c.label)).toEqual(labels);
		for (const c of body) {
			expect(Object.keys(c)).toEqual([
				'label',
				'amount',
				'next_due',
				'interval_days',
				'category_id'
			]);
		}
	});

	it('words the prompt and the message', () => {
		expect(deleteRecurringPrompt('Miete')).toBe('"Miete" löschen?');
		expect(importedMessage(2)).toBe('2 wiederkehrende Zahlungen importiert.');
	});
});
