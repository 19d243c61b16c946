import { describe, expect, it } from 'vitest';
import {
	appliedMessage,
	categoryOption,
	deletePrompt,
	editForm,
	emptyForm,
	moreLine,
	pairedMessage,
	previewHeadline,
	previewScope,
	priorityValue,
	ruleBody,
	sampleLine
} from './rules';

describe('preview texts', () => {
	it.each([
		[0, '0 Buchungen würden matchen'],
		[1, '1 Buchung würden matchen'],
		[2, '2 Buchungen würden matchen']
	])('count %i → %s', (count, text) => {
		expect(previewHeadline(count)).toBe(text);
	});

	it.each([
		[
			{ booking_date: '2026-04-28', counterparty: 'Musterfirma', amount: '-12.5' },
			'· 2026-04-28 — Musterfirma (-12.50 €)'
		],
		[
			{ booking_date: '2026-01-02', counterparty: null, amount: 1234 },
			'· 2026-01-02 — — (1234.00 €)'
		]
	])('sample %j → %s', (booking, line) => {
		expect(sampleLine(booking)).toBe(line);
	});

	const sample = (n: number) =>
		Array.from({ length: n }, () => ({ booking_date: '2026-01-01', counterparty: 'X', amount: 1 }));
	it.each([
		[25, 10, '… und 15 weitere'],
		[11, 10, '… und 1 weitere'],
		[10, 10, null],
		[0, 0, null]
	])('count %i with %i samples → %j', (count, n, line) => {
		expect(moreLine({ count, sample: sample(n) })).toBe(line);
	});
});

describe('rule form', () => {
	it('starts with the first category, priority 100 and "Unkontierte"', () => {
		expect(emptyForm([{ id: 7 }, { id: 3 }])).toEqual({
			pattern: '',
			field: 'counterparty',
			category_id: 7,
			priority: 100,
			apply_to: 'unreviewed'
		});
		expect(emptyForm([]).category_id).toBe(0);
	});

	it('edits a rule without touching existing bookings unless asked', () => {
		const form = editForm({
			id: 1,
			pattern: 'REWE',
			field: 'purpose',
			category_id: 4,
			priority: 5
		});
		expect(form).toEqual({
			pattern: 'REWE',
			field: 'purpose',
			category_id: 4,
			priority: 5,
			apply_to: 'none'
		});
		expect(previewScope(form.apply_to)).toBe('unreviewed');
		expect(previewScope('all')).toBe('all');
	});

	it.each([
		[null, null],
		[undefined, null],
		['', null],
		[0, 0],
		['12', 12]
	])('priority %j is sent as %j', (value, sent) => {
		expect(priorityValue(value)).toBe(sent);
	});

	it('sends the pattern as typed', () => {
		expect(ruleBody({ ...emptyForm([]), pattern: ' Rewe ', priority: null })).toEqual({
			pattern: ' Rewe ',
			field: 'counterparty',
			category_id: 0,
			priority: null
		});
	});

	it.each([
		[{ name: 'Miete', direction: 'out' }, 'Miete (A)'],
		[{ name: 'Umsatz', direction: 'in' }, 'Umsatz (E)'],
		[{ name: 'Umbuchung', direction: 'both' }, 'Umbuchung (∞)']
	])('category %j is offered as %s', (category, label) => {
		expect(categoryOption(category)).toBe(label);
	});
});

describe('messages', () => {
	it('reads applied, paired and the delete prompt', () => {
		expect(appliedMessage(3)).toBe('3 Buchungen zugewiesen.');
		expect(pairedMessage(2)).toBe('2 interne Umbuchungen erkannt und verknüpft.');
		expect(deletePrompt({ pattern: 'REWE' })).toBe('Regel "REWE" löschen?');
	});
});
