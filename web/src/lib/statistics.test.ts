import { describe, expect, it } from 'vitest';
import {
	balanceChart,
	categoryChart,
	exportHref,
	formatWholeEuro,
	monthLabel,
	monthlyChart,
	reportPaths,
	yearCells
} from './statistics';

const NBSP = '\u00a0';

describe('formatWholeEuro', () => {
	it.each([
		[1234.5, `1.235${NBSP}€`],
		[-12.4, `-12${NBSP}€`],
		[0, `0${NBSP}€`],
		[-0.4, `0${NBSP}€`],
		[1234567.89, `1.234.568${NBSP}€`],
		['99.5', `100${NBSP}€`],
		['abc', '–']
	])('%j → %s', (value, text) => {
		expect(formatWholeEuro(value)).toBe(text);
	});
});

describe('monthLabel', () => {
	it.each([
		['2026-03', '03/26'],
		['2024-12', '12/24'],
		['1999-01', '01/99']
	])('%s → %s', (month, label) => {
		expect(monthLabel(month)).toBe(label);
	});
});

describe('yearCells', () => {
	it('writes whole euros and leaves zero and missing months empty', () => {
		const cells = yearCells({
			name: 'Miete',
			color: null,
			months: { '01': 1200, '02': 0, '03': 99.6, '12': -45.2 },
			total: 1254.4
		});
		expect(cells).toEqual([
			`1.200${NBSP}€`,
			null,
			`100${NBSP}€`,
			...Array(8).fill(null),
			`-45${NBSP}€`
		]);
	});
});

describe('reportPaths', () => {
	it.each([
		[
			'no filter',
			{ scope: 'both', direction: 'out', year: 2026, days: 180, accountIds: [] },
			[
				'/reports/monthly-summary?year=2026',
				'/reports/category-breakdown?direction=out',
				'/reports/year-matrix?year=2026&direction=out',
				'/reports/balance-history?days=180'
			]
		],
		[
			'scope and selection first',
			{ scope: 'private', direction: 'in', year: 2024, days: 30, accountIds: [7, 3] },
			[
				'/reports/monthly-summary?scope=private&account_ids=7&account_ids=3&year=2024',
				'/reports/category-breakdown?scope=private&account_ids=7&account_ids=3&direction=in',
				'/reports/year-matrix?scope=private&account_ids=7&account_ids=3&year=2024&direction=in',
				'/reports/balance-history?scope=private&account_ids=7&account_ids=3&days=30'
			]
		]
	] as const)('%s', (_, filters, paths) => {
		const p = reportPaths(filters);
		expect([p.monthly, p.breakdown, p.matrix, p.balance]).toEqual(paths);
	});

	it.each([
		[2026, 'both', '/api/export/datev?year=2026&scope=both'],
		[2024, 'business', '/api/export/datev?year=2024&scope=business']
	] as const)('exports %d %s', (year, scope, href) => {
		expect(exportHref(year, scope)).toBe(href);
	});
});

describe('charts', () => {
	it('bars show expenses as positive heights', () => {
		const config = monthlyChart([
			{ month: '2026-01', income: 100, expense: -40 },
			{ month: '2026-02', income: 0, expense: 25 }
		]);
		expect(config.data.labels).toEqual(['01/26', '02/26']);
		expect(config.data.datasets.map((d) => [d.label, d.data])).toEqual([
			['Einnahmen', [100, 0]],
			['Ausgaben', [40, 25]]
		]);
	});

	it('the doughnut takes the first twelve, grey where there is no colour', () => {
		const totals = Array.from({ length: 13 }, (_, i) => ({
			name: `K${i}`,
			total: 100 - i,
			color: i === 1 ? null : '#ff0000',
			count: i
		}));
		const config = categoryChart(totals);
		expect(config.data.labels).toHaveLength(12);
		expect((config.data.datasets[0].backgroundColor as string[]).slice(0, 2)).toEqual([
			'#ff0000',
			'#64748b'
		]);
	});

	it('the line follows the points in order', () => {
		const config = balanceChart([
			{ date: '2026-01-01', balance: 5 },
			{ date: '2026-01-02', balance: -3 }
		]);
		expect(config.data.labels).toEqual(['2026-01-01', '2026-01-02']);
		expect(config.data.datasets[0].data).toEqual([5, -3]);
	});
});
