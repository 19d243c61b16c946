// Local calendar days are what the period steps back by; Berlin has a daylight saving change.
process.env.TZ = 'Europe/Berlin';

import { describe, expect, it } from 'vitest';
import {
	dateFrom,
	eligibleCategories,
	eligibleCategoriesFor,
	initialListMode,
	LatestOnly,
	listQuery,
	monthGroups,
	offersRule,
	pageTotals,
	ruleCreatedMessage,
	ruleFromBooking,
	staysAfterChoice,
	type Category,
	type Transaction
} from './bookings';

function tx(
	id: number,
	booking_date: string,
	amount: number | string,
	extra: Partial<Transaction> = {}
): Transaction {
	return {
		id,
		account_id: 1,
		booking_date,
		amount,
		counterparty: 'Firma',
		purpose: null,
		category_id: null,
		reviewed: false,
		related_tx_id: null,
		...extra
	};
}

describe('monthGroups', () => {
	it('groups by month, newest first, keeping the answer order inside a month', () => {
		const groups = monthGroups([
			tx(1, '2026-04-28', '-12.50'),
			tx(2, '2026-03-31', 100),
			tx(3, '2026-04-02', 2500.1),
			tx(4, '2025-12-24', 0),
			tx(5, '2026-04-01', -0.1)
		]);
		expect(
			groups.map((g) => [g.key, g.label, g.bookings.map((b) => b.id), g.income, g.expense])
		).toEqual([
			['2026-04', 'April 2026', [1, 3, 5], 2500.1, -12.6],
			['2026-03', 'März 2026', [2], 100, 0],
			['2025-12', 'Dezember 2025', [4], 0, 0]
		]);
	});

	it('answers no groups for no bookings', () => {
		expect(monthGroups([])).toEqual([]);
	});
});

describe('pageTotals', () => {
	it.each([
		[[], { income: 0, expense: 0, balance: 0, count: 0 }],
		[[0.1, 0.2, '-0.3', 0], { income: 0.3, expense: -0.3, balance: 0, count: 4 }],
		[['1234.56', -2000], { income: 1234.56, expense: -2000, balance: -765.44, count: 2 }]
	])('%j → %j', (amounts, expected) => {
		expect(pageTotals(amounts.map((a, i) => tx(i, '2026-01-01', a)))).toEqual(expected);
	});
});

describe('eligibleCategories', () => {
	const categories: Category[] = [
		{ id: 1, name: 'Umsatz', direction: 'in', scope: 'business' },
		{ id: 2, name: 'Büro', direction: 'out', scope: 'business' },
		{ id: 3, name: 'Gehalt', direction: 'in', scope: 'private' },
		{ id: 4, name: 'Lebensmittel', direction: 'out', scope: 'private' },
		{ id: 5, name: 'Umbuchung', direction: 'both', scope: 'both' },
		{ id: 6, name: 'Spende', direction: 'out', scope: 'both' }
	];
	const accounts = [
		{ id: 1, scope: 'business' },
		{ id: 2, scope: 'private' },
		{ id: 3, scope: '' }
	];
	it.each([
		['income of a business account', 1, 50, [1, 5]],
		['expense of a business account', 1, '-5', [2, 5, 6]],
		['income of a private account', 2, 1, [3, 5]],
		['expense of a private account', 2, -1, [4, 5, 6]],
		['zero amount counts as an expense', 2, 0, [4, 5, 6]],
		['unknown account counts as business', 99, 10, [1, 5]],
		['account without scope counts as business', 3, -10, [2, 5, 6]]
	])('%s', (_, account_id, amount, ids) => {
		const booking = { account_id, amount };
		expect(eligibleCategories(booking, categories, accounts).map((c) => c.id)).toEqual(ids);
		expect(eligibleCategoriesFor(categories, accounts)(booking).map((c) => c.id)).toEqual(ids);
	});
});

describe('listQuery', () => {
	const now = new Date(2026, 3, 28, 12, 0);
	const base = {
		mode: 'unreviewed' as const,
		search: '',
		period: '90' as const,
		accountIds: [],
		now
	};
	it.each([
		['default', {}, 'reviewed=false&date_from=2026-01-28&limit=1000'],
		[
			'spaces-only search sends no q',
			{ search: '   ' },
			'reviewed=false&date_from=2026-01-28&limit=1000'
		],
		[
			'trimmed search, all bookings, no period',
			{ mode: 'all', search: '  Möller & Söhne ', period: 'all' },
			'q=M%C3%B6ller+%26+S%C3%B6hne&limit=1000'
		],
		[
			'three selected accounts, in order',
			{ mode: 'all', period: '365', accountIds: [7, 2, 5] },
			'date_from=2025-04-28&account_ids=7&account_ids=2&account_ids=5&limit=1000'
		],
		['30 days', { period: '30' }, 'reviewed=false&date_from=2026-03-29&limit=1000']
	] as const)('%s', (_, input, expected) => {
		expect(listQuery({ ...base, ...input })).toBe(expected);
	});
});

describe('dateFrom', () => {
	it.each([
		// 01:30 summer time on 30 March is 23:30 UTC the day before; 30 calendar days back it is
		// 01:30 winter time on 28 February, 00:30 UTC. Counting 30 × 24 hours would give the 27th.
		[new Date(2026, 2, 30, 1, 30), 30, '2026-02-28'],
		// Back into summer time: 01:30 on 26 September is 23:30 UTC on the 25th (24-hour blocks
		// would give 00:30 UTC on the 26th).
		[new Date(2026, 9, 26, 1, 30), 30, '2026-09-25'],
		[new Date(2026, 9, 26, 12, 0), 365, '2025-10-26'],
		[new Date(2026, 0, 15, 12, 0), 90, '2025-10-17']
	])('%s minus %i days → %s', (now, days, expected) => {
		expect(dateFrom(now, days)).toBe(expected);
	});
});

describe('initialListMode', () => {
	it.each([
		['?filter=all', 'all'],
		['?filter=ALL', 'unreviewed'],
		['', 'unreviewed'],
		['?x=all', 'unreviewed']
	])('%s → %s', (search, mode) => {
		expect(initialListMode(new URLSearchParams(search))).toBe(mode);
	});
});

describe('choosing a category', () => {
	it.each([
		['unreviewed', 5, false],
		['unreviewed', null, true],
		['all', 5, true],
		['all', null, true]
	] as const)('in %s with %j the row stays: %s', (mode, id, stays) => {
		expect(staysAfterChoice(mode, id)).toBe(stays);
	});
});

describe('rule from booking', () => {
	const categories = [{ id: 4, name: 'Büro' }];
	it('needs a category first', () => {
		expect(ruleFromBooking({ category_id: null, counterparty: 'X' }, categories)).toEqual({
			ok: false,
			message: 'Erst Kategorie zuweisen, dann kann ich daraus eine Regel bauen.'
		});
	});

	it('needs a counterparty that is more than spaces, though spaces still offer the button', () => {
		const booking = { category_id: 4, counterparty: '   ' };
		expect(offersRule(booking)).toBe(true);
		expect(ruleFromBooking(booking, categories)).toEqual({
			ok: false,
			message: 'Keine Empfängerbezeichnung vorhanden.'
		});
		expect(offersRule({ category_id: 4, counterparty: null })).toBe(false);
		expect(offersRule({ category_id: null, counterparty: 'X' })).toBe(false);
	});

	it('asks in four lines with the trimmed counterparty and the category name', () => {
		expect(
			ruleFromBooking({ category_id: 4, counterparty: ' Bürobedarf Schmidt ' }, categories)
		).toEqual({
			ok: true,
			pattern: 'Bürobedarf Schmidt',
			categoryId: 4,
			confirm:
				'Regel anlegen: Empfänger enthält „Bürobedarf Schmidt" → Kategorie Büro\n\n' +
				'OK = auch rückwirkend auf unkontierte Buchungen anwenden\n' +
				'Abbrechen = nur für zukünftige Abrufe'
		});
		expect(ruleCreatedMessage(true, 3)).toBe('Regel angelegt. 3 weitere Buchungen zugewiesen.');
		expect(ruleCreatedMessage(false, 0)).toBe('Regel angelegt.');
	});
});

describe('LatestOnly', () => {
	it('lets only the newest of overlapping loads store its answer', () => {
		const loads = new LatestOnly();
		const first = loads.begin();
		const second = loads.begin();
		expect([loads.isCurrent(first), loads.isCurrent(second)]).toEqual([false, true]);
	});
});
