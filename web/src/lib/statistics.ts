/** The statistics page: report queries, the export address, whole-euro figures, chart setups. */
import type { ChartConfiguration } from 'chart.js';

export type ReportScope = 'both' | 'business' | 'private';
export type ReportDirection = 'out' | 'in';

export interface MonthEntry {
	/** YYYY-MM */
	month: string;
	income: number;
	expense: number;
}

export interface CategoryTotal {
	name: string;
	total: number;
	color: string | null;
	count: number;
}

export interface YearMatrixRow {
	name: string;
	color: string | null;
	/** Keys "01" to "12"; a missing month counts as 0. */
	months: Record<string, number>;
	total: number;
}

export interface YearMatrix {
	categories: YearMatrixRow[];
}

export interface BalancePoint {
	date: string;
	balance: number;
}

export const SCOPE_OPTIONS: readonly { value: ReportScope; label: string }[] = [
	{ value: 'both', label: 'Alle Konten' },
	{ value: 'business', label: '💼 Geschäft' },
	{ value: 'private', label: '🏠 Privat' }
];

export const DIRECTION_OPTIONS: readonly { value: ReportDirection; label: string }[] = [
	{ value: 'out', label: 'Ausgaben' },
	{ value: 'in', label: 'Einnahmen' }
];

export const YEARS: readonly number[] = [2024, 2025, 2026, 2027];

export const SPANS: readonly { days: number; label: string }[] = [
	{ days: 30, label: '30 Tage' },
	{ days: 90, label: '90 Tage' },
	{ days: 180, label: '6 Monate' },
	{ days: 365, label: '1 Jahr' },
	{ days: 730, label: '2 Jahre' }
];

export const MONTH_HEADERS = [
	'Jan',
	'Feb',
	'Mär',
	'Apr',
	'Mai',
	'Jun',
	'Jul',
	'Aug',
	'Sep',
	'Okt',
	'Nov',
	'Dez'
] as const;

/** The category list and the doughnut show this many entries. */
export const TOP_CATEGORIES = 12;
export const DEFAULT_CATEGORY_COLOR = '#64748b';

export function directionLabel(direction: ReportDirection): string {
	return direction === 'in' ? 'Einnahmen' : 'Ausgaben';
}

export interface ReportFilters {
	scope: ReportScope;
	direction: ReportDirection;
	year: number;
	days: number;
	accountIds: readonly number[];
}

/** Paths of the four report calls, each with the common parameters first. */
export function reportPaths(filters: ReportFilters) {
	const common = new URLSearchParams();
	if (filters.scope !== 'both') common.append('scope', filters.scope);
	for (const id of filters.accountIds) common.append('account_ids', String(id));
	const path = (name: string, extra: [string, string][]) => {
		const query = new URLSearchParams(common);
		for (const [key, value] of extra) query.append(key, value);
		return `/reports/${name}?${query}`;
	};
	const year = String(filters.year);
	return {
		monthly: path('monthly-summary', [['year', year]]),
		breakdown: path('category-breakdown', [['direction', filters.direction]]),
		matrix: path('year-matrix', [
			['year', year],
			['direction', filters.direction]
		]),
		balance: path('balance-history', [['days', String(filters.days)]])
	};
}

/** The accounting export of a year and scope (all accounts of the scope, not the selection). */
export function exportHref(year: number, scope: ReportScope): string {
	return `/api/export/datev?${new URLSearchParams({ year: String(year), scope })}`;
}

const wholeEuro = new Intl.NumberFormat('de-DE', {
	style: 'currency',
	currency: 'EUR',
	minimumFractionDigits: 0,
	maximumFractionDigits: 0
});

/** Euros rounded to whole euros, e.g. "1.235 €"; amounts that round to zero carry no minus. */
export function formatWholeEuro(value: unknown): string {
	const number = typeof value === 'number' ? value : Number(value);
	if (!Number.isFinite(number)) return '–';
	return wholeEuro.format(Math.round(number) === 0 ? 0 : number);
}

/** "2026-03" → "03/26". */
export function monthLabel(month: string): string {
	return `${month.slice(-2)}/${month.slice(2, 4)}`;
}

/** The twelve month cells of a year table row: null where the month is 0 or missing. */
export function yearCells(row: YearMatrixRow): (string | null)[] {
	return MONTH_HEADERS.map((_, index) => {
		const value = row.months?.[String(index + 1).padStart(2, '0')];
		const number = typeof value === 'number' ? value : Number(value);
		return !value || !Number.isFinite(number) || number === 0 ? null : formatWholeEuro(number);
	});
}

const LEGEND = '#cbd5e1';
const TICKS = '#94a3b8';
const GRID = '#1f2937';

const axis = { ticks: { color: TICKS }, grid: { color: GRID } };

export function monthlyChart(months: readonly MonthEntry[]): ChartConfiguration<'bar'> {
	return {
		type: 'bar',
		data: {
			labels: months.map((m) => monthLabel(m.month)),
			datasets: [
				{
					label: 'Einnahmen',
					data: months.map((m) => Number(m.income)),
					backgroundColor: '#4ade80'
				},
				{
					label: 'Ausgaben',
					data: months.map((m) => Math.abs(Number(m.expense))),
					backgroundColor: '#f87171'
				}
			]
		},
		options: {
			responsive: true,
			maintainAspectRatio: false,
			plugins: { legend: { labels: { color: LEGEND } } },
			scales: { x: axis, y: axis }
		}
	};
}

export function categoryChart(totals: readonly CategoryTotal[]): ChartConfiguration<'doughnut'> {
	const top = totals.slice(0, TOP_CATEGORIES);
	return {
		type: 'doughnut',
		data: {
			labels: top.map((c) => c.name),
			datasets: [
				{
					data: top.map((c) => Number(c.total)),
					backgroundColor: top.map((c) => c.color || DEFAULT_CATEGORY_COLOR),
					borderColor: '#1a2028'
				}
			]
		},
		options: {
			responsive: true,
			maintainAspectRatio: false,
			plugins: { legend: { position: 'right', labels: { color: LEGEND, font: { size: 11 } } } }
		}
	};
}

export function balanceChart(points: readonly BalancePoint[]): ChartConfiguration<'line'> {
	return {
		type: 'line',
		data: {
			labels: points.map((p) => p.date),
			datasets: [
				{
					label: 'Gesamt-Guthaben',
					data: points.map((p) => Number(p.balance)),
					borderColor: '#4ade80',
					backgroundColor: 'rgba(74,222,128,.1)',
					fill: true,
					tension: 0.2,
					pointRadius: 0
				}
			]
		},
		options: {
			responsive: true,
			maintainAspectRatio: false,
			plugins: { legend: { labels: { color: LEGEND } } },
			scales: {
				x: { ticks: { color: TICKS, maxTicksLimit: 8 }, grid: { color: GRID } },
				y: axis
			}
		}
	};
}
